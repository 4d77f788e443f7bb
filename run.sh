#!/bin/sh
# Builds the program and starts it in the current directory, which is where it
# keeps "Articles.txt". Installs missing build dependencies first.
set -eu
SRC=$(cd "$(dirname "$0")" && pwd)
"$SRC/scripts/deps.sh" build
cmake -S "$SRC" -B "$SRC/build-release" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$SRC/build-release" -j "$(nproc)" --target KZ_Articles
exec "$SRC/build-release/KZ_Articles"
