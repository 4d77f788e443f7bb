#!/bin/sh
# Finds include cycles among the project's own files under the folders given
# (src/ by default). A header and its source are one unit ("unMain"): a.cpp including
# b.h while b.cpp includes a.h is the cycle a <-> b. Quoted includes of files
# that are not there (generated ui_*.h) are skipped. tsort reports each loop;
# prints them and exits 1, or exits 0 when there is none.
set -eu
[ $# -gt 0 ] || set -- src
Names=$(find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -printf '%f\n')
unit() { printf '%s\n' "${1%%.*}"; }
Pairs=$(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) | while read -r File; do
    From=$(unit "$(basename "$File")")
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$File" |
        while read -r Included; do
            Name=$(basename "$Included")
            printf '%s\n' "$Names" | grep -qxF "$Name" || continue
            To=$(unit "$Name")
            [ "$To" = "$From" ] || printf '%s %s\n' "$From" "$To"
        done
done)
if Loops=$(printf '%s\n' "$Pairs" | tsort 2>&1 >/dev/null) && [ -z "$Loops" ]; then
    exit 0
fi
printf 'include cycle among:\n%s\n' "$Loops" >&2
exit 1
