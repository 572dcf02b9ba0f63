#!/usr/bin/env bash
# example_routes.sh <example dll from find_package> <menu movie> <work folder>:
# the example mod built again, taking the framework with add_subdirectory in
# a build folder of its own, is the same DLL byte for byte.
set -euo pipefail
expected=$1 movie=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
cmake -S "$root/examples/reminder" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DZARVO_CHECKOUT="$root" \
      -DZARVO_MOVIE_FILE="$movie" > "$work.log" 2>&1 || { cat "$work.log"; exit 1; }
cmake --build "$work" -j 2 >> "$work.log" 2>&1 || { cat "$work.log"; exit 1; }
cmp "$work/zarvo_reminder.dll" "$expected" || { echo "FAIL: the two routes give different DLLs"; exit 1; }
echo "example: add_subdirectory and find_package give the same $(stat -c %s "$expected")-byte DLL"
