#!/usr/bin/env bash
# make bench: prints the benchmarks' figures.
set -euo pipefail
native=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions per idle tick: the difference between two run lengths, so
# that start-up and the host's own set-up cancel out.
count() {
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" "$native/frame_tick_bench" "$1" >/dev/null 2>"$out/log.$1"
    grep -E '^summary:' "$out/cg.$1" | awk '{print $2}'
}
"$native/frame_tick_bench" 10000
small=$(count 1000)
large=$(count 11000)
echo "frame tick: $(( (large - small) / 10000 )) instructions per idle tick (callgrind, 10000 ticks)"

# Under Wine, on the real DLL: the idle tick beside the bare platform calls,
# and a rescan of 10,000 files beside the bare enumeration.
dll_dir=${2:-$(dirname "$native")/dll}
root=$(cd "$(dirname "$0")/.." && pwd)
export ZARVO_WINEPREFIX=$root/build/wine/bench
win_dll="Z:${dll_dir//\//\\}\\zarvo_velmora.dll"
"$root/testing/wine/run-wine.sh" "$dll_dir/tick_bench_wine.exe" "$win_dll"
if [[ -x "$dll_dir/track_scan_bench.exe" ]]; then
    "$root/testing/wine/run-wine.sh" "$dll_dir/track_scan_bench.exe"
fi
for mode in open nav; do m() { valgrind --tool=callgrind --callgrind-out-file="$out/menu.$mode.$1" "$native/menu_bench" "$mode" "$1" >/dev/null 2>&1 && awk '/^summary:/ {print $2}' "$out/menu.$mode.$1"; }; s=$(m 1000); l=$(m 11000); echo "menu tick, $mode: $(( (l - s) / 10000 )) instructions per tick (callgrind, 10000 ticks)"; done
# A tier whose only track real MCI cannot play (a zero-byte WAV, an MP3 of
# random bytes): the frames after the first failure.
for kind in empty random; do
    ZARVO_PULSE_DIR=$root/build/bench-pulse "$root/testing/audio/with-pulse.sh" \
        "$root/testing/wine/run-wine.sh" "$dll_dir/broken_track_bench_wine.exe" "$win_dll" "$kind" 5
done
