#!/usr/bin/env bash
# dist_test.sh <dll build> <native build> <work folder>: the players' zip,
# packed twice from the same commit, is the same bytes, even when the files
# it packs carry other times and permissions; unpacked by another zip reader
# (CMake's) it gives back exactly the files it was made of.
set -euo pipefail
dll_dir=$1 native_dir=$2 work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work" && mkdir -p "$work/inputs" "$work/unpacked"

"$root/scripts/dist.sh" "$dll_dir" "$native_dir" "$work/first.zip" >/dev/null

# The same build outputs with other times and permissions.
cp "$dll_dir/zarvo_velmora.dll" "$dll_dir/velmora-doctor.exe" "$work/inputs/"
touch -d '2001-02-03 04:05:06' "$work/inputs/"*
chmod 600 "$work/inputs/"*
"$root/scripts/dist.sh" "$work/inputs" "$native_dir" "$work/second.zip" >/dev/null
cmp "$work/first.zip" "$work/second.zip" || { echo "FAIL: two packings differ"; exit 1; }

(cd "$work/unpacked" && cmake -E tar xf "$work/first.zip")
tracks=mods/zarvo-velmora/tracks
expected="README-players.md
menu-main.png
$tracks/README.txt
$tracks/high/README.txt
$tracks/low/README.txt
$tracks/mid/README.txt
velmora-doctor.exe
zarvo.toml
zarvo_velmora.dll"
found=$(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$found" = "$expected" ] || { printf 'FAIL: the zip holds\n%s\n' "$found"; exit 1; }

same() { cmp "$work/unpacked/$1" "$2" || { echo "FAIL: $1 differs from $2"; exit 1; }; }
same zarvo_velmora.dll "$dll_dir/zarvo_velmora.dll"
same velmora-doctor.exe "$dll_dir/velmora-doctor.exe"
same zarvo.toml "$root/package/zarvo.toml"
same README-players.md "$root/package/README-players.md"
same menu-main.png "$root/docs/menu-main.png"
same "$tracks/README.txt" "$root/package/tracks/README.txt"
for tier in low mid high; do same "$tracks/$tier/README.txt" "$root/package/tracks/$tier/README.txt"; done
echo "dist: $(stat -c %s "$work/first.zip") bytes, packed twice alike"
