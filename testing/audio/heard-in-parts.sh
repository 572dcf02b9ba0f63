#!/bin/sh
# heard-in-parts.sh <filter>... -- <test program> [args...]: runs the Wine
# test program once per GoogleTest filter, all at once, each part with a
# Pulse server (testing/audio/with-pulse.sh) and a Wine prefix of its own,
# so that tests which wait on real-time playback wait side by side instead
# of one after the other. Each part's output is printed whole, in the order
# of the filters; the exit code is the first failing part's, else 0.
#
# Part n (from 1) takes the caller's ZARVO_WINEPREFIX and ZARVO_PULSE_DIR
# with "-n" appended; when ZARVO_PULSE_CAPTURE is set, the part records into
# capture.raw in its own Pulse folder.
set -eu

filters=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    filters="$filters $1"
    shift
done
if [ $# -lt 2 ] || [ -z "$filters" ]; then
    echo "usage: heard-in-parts.sh <filter>... -- <test program> [args...]" >&2
    exit 2
fi
shift

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
prefix=${ZARVO_WINEPREFIX:-$root/build/wineprefix}
logs=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-parts.XXXXXX")
trap 'rm -rf "$logs"' EXIT
pulse=${ZARVO_PULSE_DIR:-$logs/pulse}

n=0
pids=
for filter in $filters; do
    n=$((n + 1))
    (
        export ZARVO_WINEPREFIX="$prefix-$n" ZARVO_PULSE_DIR="$pulse-$n"
        if [ -n "${ZARVO_PULSE_CAPTURE:-}" ]; then export ZARVO_PULSE_CAPTURE="$pulse-$n/capture.raw"; fi
        status=0
        "$here/with-pulse.sh" "$root/testing/wine/run-wine.sh" "$@" "--gtest_filter=$filter" \
            >"$logs/$n.out" 2>&1 </dev/null || status=$?
        echo "$status" >"$logs/$n.status"
    ) &
    pids="$pids $!"
done
for pid in $pids; do wait "$pid" || true; done

result=0
n=0
for filter in $filters; do
    n=$((n + 1))
    status=$(cat "$logs/$n.status" 2>/dev/null || echo 1)
    echo "heard-in-parts.sh: part $n ($filter): exit $status"
    cat "$logs/$n.out"
    if [ "$status" -ne 0 ] && [ "$result" -eq 0 ]; then result=$status; fi
done
exit "$result"
