#!/bin/sh
# run-wine.sh <exe> [args...]: runs a Windows program under Wine and exits
# with its exit code. Its stdout and stderr go to files and are printed after
# wineserver has exited: Wine's services inherit the program's handles, so a
# pipe would keep its reader waiting.
#
# ZARVO_WINEPREFIX  the prefix (default: build/wineprefix of this checkout);
#                   created on first use, HOME sits beside it
# ZARVO_WINE_TIMEOUT  seconds before the program is killed (default 300)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: run-wine.sh <exe> [args...]" >&2
    exit 2
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${ZARVO_WINEPREFIX:-$root/build/wineprefix}
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
limit=${ZARVO_WINE_TIMEOUT:-300}

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

export WINEPREFIX="$prefix"
export HOME="$prefix.home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

runs="$prefix.runs"
mkdir -p "$runs"
out=$(mktemp "$runs/out.XXXXXX")
err=$(mktemp "$runs/err.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT

# The first run builds the prefix (several seconds); parallel first runs
# would race on it.
if [ ! -f "$prefix/system.reg" ]; then
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            "$wine" wineboot --init >"$runs/wineboot.log" 2>&1 </dev/null || true
            wineserver -w || true
            # No display here: Wine's null display driver still lets a test
            # create a window of its own and bring it to the foreground.
            "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
                >>"$runs/wineboot.log" 2>&1 </dev/null || true
            wineserver -w || true
        fi
    ) 9>"$prefix.lock"
fi

status=0
timeout --kill-after=10 "$limit" "$wine" "$@" >"$out" 2>"$err" </dev/null || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run-wine.sh: $1 killed after $limit s" >>"$err"
    wineserver -k || true
fi
wineserver -w || true

cat "$out"
cat "$err" >&2
exit "$status"
