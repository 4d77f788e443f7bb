#!/bin/sh
# Builds the program and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time. Installs missing build dependencies first.
set -eu
SRC=$(cd "$(dirname "$0")" && pwd)
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen

"$SRC/scripts/deps.sh" test

step() {
    name=$1
    shift
    echo "=== $name"
    cmake -S "$SRC" -B "$SRC/build-$name" "$@" >/dev/null
    cmake --build "$SRC/build-$name" -j "$JOBS"
    ctest --test-dir "$SRC/build-$name" --output-on-failure -j "$JOBS"
}

step release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    step sanitize -DCMAKE_BUILD_TYPE=Debug -DKZ_SANITIZE=ON
CC=clang CXX=clang++ step fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ_STORE_ONLY=ON -DKZ_FUZZ=ON
