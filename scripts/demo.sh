#!/usr/bin/env bash
# make demo: runs the built DLL in the test host under Wine for one session
# and prints the log the module wrote.
set -euo pipefail
dll_dir=$1
root=$(cd "$(dirname "$0")/.." && pwd)
game=$root/build/demo/game
rm -rf "$game"
mkdir -p "$game"
export ZARVO_WINEPREFIX=$root/build/wine/demo
# Wine sees the Linux root as drive Z:.
exec "$root/testing/wine/run-wine.sh" "$dll_dir/zarvo_demo_host.exe" \
    "Z:${dll_dir//\//\\}\\zarvo_velmora.dll" "Z:${game//\//\\}"
