#!/bin/sh
# run-wine.sh <exe> [args...]: runs a Windows program under Wine and exits
# with its exit code. Its stdout and stderr go to files and are printed after
# wineserver has exited: Wine's services inherit the program's handles, so a
# pipe would keep its reader waiting.
#
# ZARVO_WINEPREFIX  the prefix (default: build/wineprefix of this checkout);
#                   created on first use, HOME sits beside it
# ZARVO_WINE_SEED   the prefix that new prefixes are copied from (default:
#                   wine-seed beside the prefix; make test has one for the
#                   whole run); made on first use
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

# A prefix takes Wine several seconds and some 700 MB to make; the tests use
# one each, so that parallel runs don't wait on each other's wineserver.
# Wine makes one, the seed, once per Wine version; every other prefix is its
# copy, the Windows system files hard links (Wine only reads them), the rest
# (registry, .ini and .inf files) copied. Parallel first runs would race:
# each step holds a lock.
make_seed() {
    seed_runs="$seed.runs"
    mkdir -p "$seed_runs" "$seed.home"
    rm -rf "$seed"
    WINEPREFIX="$seed" HOME="$seed.home" "$wine" wineboot --init >"$seed_runs/wineboot.log" 2>&1 </dev/null || true
    WINEPREFIX="$seed" wineserver -w || true
    # No display here: Wine's null display driver still lets a test
    # create a window of its own and bring it to the foreground.
    WINEPREFIX="$seed" HOME="$seed.home" "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        >>"$seed_runs/wineboot.log" 2>&1 </dev/null || true
    WINEPREFIX="$seed" wineserver -w || true
}

if [ ! -f "$prefix/system.reg" ]; then
    seed=${ZARVO_WINE_SEED:-$(dirname "$prefix")/wine-seed}
    case $seed in /*) ;; *) seed=$(pwd)/$seed ;; esac
    version=$("$wine" --version 2>/dev/null || echo unknown)
    mkdir -p "$(dirname "$seed")"
    (
        flock 9
        if [ ! -f "$seed/system.reg" ] || [ "$(cat "$seed.version" 2>/dev/null)" != "$version" ]; then
            make_seed
            echo "$version" >"$seed.version"
        fi
    ) 9>"$seed.lock"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            rm -rf "$prefix" "$prefix.copy"
            # Links need the one file system; elsewhere a copy of the whole.
            cp -al "$seed" "$prefix.copy" 2>/dev/null || { rm -rf "$prefix.copy" && cp -a "$seed" "$prefix.copy"; }
            find "$prefix.copy" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
                -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' -o -iname '*.tlb' \
                -o -iname '*.nls' -o -iname '*.ttf' -o -iname '*.msstyles' \) \
                -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} +
            mv "$prefix.copy" "$prefix"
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
