#!/usr/bin/env bash
# make demo <dll build> <native build>: plays one chase with the built DLL in
# the test host under Wine, heard through a private Pulse null sink. Leaves
# build/demo/chase.wav (what the sink played), build/demo/chase.tsv (its
# level and tone per 50 ms) and build/demo/chase.png (those over time beside
# the wanted level). Builds nothing.
set -euo pipefail
dll_dir=$1
native_dir=$2
root=$(cd "$(dirname "$0")/.." && pwd)
demo=$root/build/demo
game=$demo/game
tracks=$game/mods/zarvo-velmora/tracks
rm -rf "$demo"
mkdir -p "$tracks"

# One tone per tier: calm (root) 440 Hz, low 330 Hz, high 660 Hz, 8 s each.
"$native_dir/demo_audio" tones "$tracks"
if command -v lame >/dev/null; then
    lame --quiet -b 192 "$tracks/high/high.wav" "$tracks/high/high.mp3"
    rm "$tracks/high/high.wav"
    echo "demo: tracks calm.wav, low/low.wav, high/high.mp3 (lame)"
else
    echo "demo: no lame to encode an MP3 with: the tracks are WAV only"
fi

export ZARVO_WINEPREFIX=$root/build/wine/demo
export ZARVO_PULSE_CAPTURE=$demo/capture.raw
status=0
# Wine sees the Linux root as drive Z:.
"$root/testing/audio/with-pulse.sh" "$root/testing/wine/run-wine.sh" "$dll_dir/zarvo_demo_host.exe" \
    "Z:${dll_dir//\//\\}\\zarvo_velmora.dll" "Z:${game//\//\\}" "Z:${demo//\//\\}\\timeline.txt" || status=$?
"$native_dir/demo_audio" render "$demo/capture.raw" "$demo/timeline.txt" "$demo/chase.wav" "$demo/chase.tsv"
rm -f "$demo/capture.raw"
# Debian's matplotlib (scripts/setup-deps.sh), whatever python3 comes first on PATH.
/usr/bin/python3 "$root/testing/audio/chase_chart.py" "$demo/chase.tsv" "$demo/timeline.txt" "$demo/chase.png"
exit "$status"
