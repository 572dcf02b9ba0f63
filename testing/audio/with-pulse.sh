#!/bin/sh
# with-pulse.sh <command> [args...]: runs the command against a private,
# user-mode PulseAudio server whose only sink is a null sink, then stops the
# server and removes its files. Exits with the command's exit code.
#
# ZARVO_PULSE_DIR      the server's folder: socket, state, log (default: a new
#                      temporary folder); emptied first, removed afterwards
# ZARVO_PULSE_CAPTURE  when set, the sink's monitor is recorded into this file
#                      (raw s16le, 44100 Hz, 2 channels) while the command runs
#
# The command sees PULSE_SERVER and ZARVO_PULSE_SINK.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: with-pulse.sh <command> [args...]" >&2
    exit 2
fi

dir=${ZARVO_PULSE_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zarvo-pulse.XXXXXX")}
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
socket=$dir/native
# A Unix socket's path has at most 107 bytes.
if [ ${#socket} -gt 100 ]; then
    echo "with-pulse.sh: socket path too long: $socket" >&2
    exit 2
fi
sink=zarvo_sink

rm -rf "$dir"
mkdir -p "$dir/home" "$dir/runtime"
chmod 700 "$dir/runtime"

pulse_pid=
parec_pid=
cleanup() {
    set +e
    for pid in $parec_pid $pulse_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap 'cleanup' EXIT
trap 'exit 130' INT TERM

# The server's own state stays in its folder, not in the caller's home.
HOME=$dir/home XDG_RUNTIME_DIR=$dir/runtime XDG_CONFIG_HOME=$dir/home \
PULSE_RUNTIME_PATH=$dir/runtime PULSE_STATE_PATH=$dir/home \
    pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disable-shm=yes \
        -F /dev/null --log-target=stderr --log-level=warning \
        --load="module-null-sink sink_name=$sink" \
        --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
        </dev/null >"$dir/pulse.log" 2>&1 &
pulse_pid=$!

export PULSE_SERVER=unix:$socket
export ZARVO_PULSE_SINK=$sink
tries=0
until pactl info >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$pulse_pid" 2>/dev/null; then
        echo "with-pulse.sh: the Pulse server did not start:" >&2
        cat "$dir/pulse.log" >&2
        exit 1
    fi
    sleep 0.1
done

if [ -n "${ZARVO_PULSE_CAPTURE:-}" ]; then
    rm -f "$ZARVO_PULSE_CAPTURE"
    parec -d "$sink.monitor" --format=s16le --rate=44100 --channels=2 --latency-msec=20 --raw \
        >"$ZARVO_PULSE_CAPTURE" </dev/null 2>"$dir/parec.log" &
    parec_pid=$!
    # Recording once the stream exists, so the command's first sound is kept.
    tries=0
    until pactl list short source-outputs 2>/dev/null | grep -q .; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then
            echo "with-pulse.sh: parec did not start recording:" >&2
            cat "$dir/parec.log" >&2
            exit 1
        fi
        sleep 0.05
    done
fi

status=0
"$@" || status=$?
exit "$status"
