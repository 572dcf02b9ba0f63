#!/usr/bin/env bash
# Packs the players' download: dist.sh <dll build folder> <native build folder> <out.zip>
# The bytes depend only on the inputs' contents: the entries are listed in a
# fixed order and every one carries the commit's time and fixed permissions.
set -euo pipefail

dll_dir=$1 native_dir=$2 out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
pkg="$root/package"

# The commit's time, so that one commit gives one archive; SOURCE_DATE_EPOCH
# wins, as usual for reproducible builds.
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}

list=$(mktemp)
trap 'rm -f "$list"' EXIT
tracks=mods/zarvo-velmora/tracks
{
    printf 'zarvo_velmora.dll\t%s\n' "$dll_dir/zarvo_velmora.dll"
    printf 'velmora-doctor.exe\t%s\n' "$dll_dir/velmora-doctor.exe"
    printf 'zarvo.toml\t%s\n' "$pkg/zarvo.toml"
    printf 'README-players.md\t%s\n' "$pkg/README-players.md"
    printf 'menu-main.png\t%s\n' "$root/docs/menu-main.png"
    printf 'mods/\nmods/zarvo-velmora/\n%s/\n' "$tracks"
    printf '%s/README.txt\t%s\n' "$tracks" "$pkg/tracks/README.txt"
    for tier in low mid high; do
        printf '%s/%s/\n' "$tracks" "$tier"
        printf '%s/%s/README.txt\t%s\n' "$tracks" "$tier" "$pkg/tracks/$tier/README.txt"
    done
} > "$list"

mkdir -p "$(dirname "$out")"
"$native_dir/zip_pack" "$out" "$list" "$stamp"
echo "packed $out"
