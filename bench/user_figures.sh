#!/bin/sh
# The figures a user meets, at 1,000,000 short articles: the real window and the
# store held to 2 and to 4 processors and unrestricted, each run a median of
# fresh rounds after the page cache was dropped (run as root for that), with
# the real program's close and its merging close (after another program
# changed one article on disk) each in a fresh process, and the store's save
# that merges (merge_bench); and on 2 processors the start-up at 10,000,000
# short articles and a file over the memory limit (the time until the box).
# Usage: bench/user_figures.sh [BUILD_DIR] [OUTPUT_FILE]
# (default build and bench-figures.txt; BUILD_DIR built with -DBUILD_TESTING=ON).
# Held runs use processors 0-1 and 0-3: keep other work off them meanwhile.
set -eu
Build=${1:-build}
Out=${2:-bench-figures.txt}
: >"$Out"

# Runs "$@" held to the processors $1 ("all": unrestricted), noting the time and load.
held() {
    Cpus=$1
    shift
    {
        echo
        echo "==== $* on processors $Cpus; $(date -u '+%Y-%m-%d %H:%M UTC'); uptime:$(uptime)"
    } >>"$Out"
    if [ "$Cpus" = all ]; then
        "$@" >>"$Out"
    else
        taskset -c "$Cpus" "$@" >>"$Out"
    fi
}

for Cpus in 0-1 0-3 all; do
    held "$Cpus" "$Build/bench/window_bench" --shape short 1000000
    held "$Cpus" "$Build/bench/store_bench" --shape short 1000000
done
# The store's save that merges, with its peak memory.
held 0-1 "$Build/bench/merge_bench"
# The load on one processor beside two: two must not be slower.
held 0 "$Build/bench/store_bench" --shape short 1000000
# The format's largest collection: 10,000,000 short articles opened.
held 0-1 "$Build/bench/window_bench" --start-up-only --shape short 10000000
held 0-1 "$Build/bench/window_bench" --over-limit 10000000
echo "figures in $Out; the unrestricted ones share the machine with other work (see uptime)"
