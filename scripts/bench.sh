#!/usr/bin/env bash
# make bench: prints the benchmarks' figures, each beside its target.
set -euo pipefail
native=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One callgrind run of a native benchmark, counting only inside frame_tick
# (the benchmark's own loop and the fakes' bookkeeping between ticks stay
# out). Prints "framework allocator total": the framework's own
# instructions (its functions, and the C library's memory and string
# routines it calls), the host allocator's (inclusive), and everything.
# The simulated game's and the host's fakes are in the total only.
callgrind_figures() {
    local name=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/$name.cg" --toggle-collect='zarvo::frame_tick(*' \
        "$@" >"$out/$name.stdout" 2>"$out/$name.log"
    local tree inclusive
    tree=$(callgrind_annotate --inclusive=no --auto=no --threshold=100 --tree=caller "$out/$name.cg")
    inclusive=$(callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$out/$name.cg")
    local framework allocator total
    # Each function's own cost comes after the lines of its callers ("<");
    # the C library's routines count for the framework as far as it calls them.
    framework=$(awk '
        function framework(fn) { return fn ~ /^zarvo::/ && fn !~ /^zarvo::(testing|sim|win_host)::/ }
        function c_library(fn) { return fn ~ /^_*(mem|str|wmem|wcs)[a-z0-9_]*([ @]|$)/ }
        function function_of(line) {
            sub(/^ *[0-9,]+ +\([^)]*\) +[<*] +/, "", line)
            return substr(line, index(line, ":") + 1)
        }
        / +< / && /^ *[0-9,]+ +\(/ { n = $1; gsub(",", "", n); callers++; cost[callers] = n; caller[callers] = function_of($0); next }
        / +\* / && /^ *[0-9,]+ +\(/ {
            n = $1; gsub(",", "", n); fn = function_of($0)
            if (framework(fn)) sum += n
            else if (c_library(fn)) for (i = 1; i <= callers; i++) if (framework(caller[i])) sum += cost[i]
            callers = 0; next
        }
        /^ *$/ { callers = 0 }
        END { printf "%d", sum }' <<<"$tree")
    # A function's own line names its program in brackets; the lines
    # without are per source file and would count it twice.
    allocator=$(awk '
        /fake_host\.cpp:zarvo::testing::\(anonymous namespace\)::fake_(alloc|free|realloc)\([^)]*\) \[/ {
            n = $1; gsub(",", "", n); sum += n
        }
        END { printf "%d", sum }' <<<"$inclusive")
    total=$(awk '/PROGRAM TOTALS/ { n = $1; gsub(",", "", n); print n }' <<<"$tree")
    echo "$framework $allocator $total"
}

# Per-tick figures: the difference of an 11,000-tick and a 1,000-tick run
# divided by 10,000, so that start-up and the first ticks cancel out.
per_tick() {  # name, program, arguments before the tick count, arguments after it
    local name=$1 program=$2 before=$3 after=$4
    # shellcheck disable=SC2086
    read -r f1 a1 t1 < <(callgrind_figures "$name.1000" "$program" $before 1000 $after)
    # shellcheck disable=SC2086
    read -r f2 a2 t2 < <(callgrind_figures "$name.11000" "$program" $before 11000 $after)
    echo "$(((f2 - f1) / 10000)) $(((a2 - a1) / 10000)) $(((t2 - t1) / 10000))"
}

verdict() { (($1 <= $2)) && echo "met" || echo "NOT MET"; }

echo "== native build under callgrind (instructions per tick, 11,000 minus 1,000 ticks, / 10,000)"
read -r idle_fw idle_alloc idle_total < <(per_tick idle "$native/frame_tick_bench" "" 6)
idle_calls=$(sed -n 's/.*allocator calls [0-9]* (\([0-9.]*\) per tick).*/\1/p' "$out/idle.11000.stdout")
read -r many_fw _ _ < <(per_tick idle30 "$native/frame_tick_bench" "" 30)
per_action=$(((many_fw - idle_fw) / 24))
sed -n 1p "$out/idle.11000.stdout"
printf '%-58s %8s   target %-10s %s\n' "idle tick, game and player present: framework" "$idle_fw" "<= 1,000" \
    "$(verdict "$idle_fw" 1000)"
printf '%-58s %8s\n' "  host allocator instructions" "$idle_alloc"
printf '%-58s %8s\n' "  allocator calls per tick" "$idle_calls"
printf '%-58s %8s\n' "  everything, fakes included" "$idle_total"
printf '%-58s %8s   target: modifiers read once per tick (6 -> 30 actions: %s)\n' \
    "idle tick, per registered action: framework" "$per_action" "$idle_fw -> $many_fw"

for mode in open nav; do
    read -r fw alloc total < <(per_tick "menu.$mode" "$native/menu_bench" "$mode" "")
    calls=$(sed -n 's/.*allocator calls [0-9]* (\([0-9.]*\) per tick).*/\1/p' "$out/menu.$mode.11000.stdout")
    sed -n 1p "$out/menu.$mode.11000.stdout"
    if [[ $mode == open ]]; then
        label="menu open, nothing changed: framework + allocator"
        target=10000
    else
        label="menu open, one navigation step per tick: framework + allocator"
        target=50000
    fi
    printf '%-58s %8s   target %-10s %s\n' "$label" "$((fw + alloc))" "<= $target" "$(verdict $((fw + alloc)) $target)"
    printf '%-58s %8s\n' "  framework" "$fw"
    printf '%-58s %8s\n' "  host allocator instructions" "$alloc"
    if [[ $mode == open ]]; then
        printf '%-58s %8s   target 0          %s\n' "  allocator calls per tick" "$calls" \
            "$([[ $calls == 0.000 ]] && echo met || echo "NOT MET")"
    else
        printf '%-58s %8s\n' "  allocator calls per tick" "$calls"
    fi
    printf '%-58s %8s\n' "  everything, the game's command calls included" "$total"
done
"$native/menu_bench" open 10000 | sed 's/^/menu, 10,000 ticks outside callgrind: /'

# Under Wine, on the real DLL: the idle tick beside the bare platform calls,
# and a rescan of 10,000 files beside the bare enumeration.
echo "== under Wine"
dll_dir=${2:-$(dirname "$native")/dll}
root=$(cd "$(dirname "$0")/.." && pwd)
export ZARVO_WINEPREFIX=$root/build/wine/bench
win_dll="Z:${dll_dir//\//\\}\\zarvo_velmora.dll"
"$root/testing/wine/run-wine.sh" "$dll_dir/tick_bench_wine.exe" "$win_dll"
if [[ -x "$dll_dir/track_scan_bench.exe" ]]; then
    "$root/testing/wine/run-wine.sh" "$dll_dir/track_scan_bench.exe"
fi
echo "== game events and the bus (callgrind, native)"
for mode in sample scan; do e() { valgrind --tool=callgrind --callgrind-out-file="$out/events.$mode.$1" "$native/events_bench" "$mode" "$1" >/dev/null 2>&1 && awk '/^summary:/ {print $2}' "$out/events.$mode.$1"; }; s=$(e 1000); l=$(e 11000); echo "event tick with handlers, $mode: $(( (l - s) / 10000 )) instructions per tick (callgrind, 10000 ticks)"; done
# The bus: one incoming call, and one bus-events pass over 256 new events
# (the writes into the ring are measured alone and taken off).
b() { valgrind --tool=callgrind --callgrind-out-file="$out/bus.$1.$2" "$native/bus_bench" "$1" "$2" >/dev/null 2>&1 && awk '/^summary:/ {print $2}' "$out/bus.$1.$2"; }
s=$(b call 1000); l=$(b call 11000)
echo "bus: $(( (l - s) / 10000 )) instructions per incoming call (callgrind, 10000 calls of an export adding two integers)"
es=$(b events 100); el=$(b events 1100); ws=$(b write 100); wl=$(b write 1100)
echo "bus: $(( ((el - es) - (wl - ws)) / 1000 )) instructions per bus-events pass with 256 new events (callgrind, 1000 passes; writing them: $(( (wl - ws) / 1000 )))"
# A tier whose only track real MCI cannot play (a zero-byte WAV, an MP3 of
# random bytes): the frames after the first failure.
for kind in empty random; do
    ZARVO_PULSE_DIR=$root/build/bench-pulse "$root/testing/audio/with-pulse.sh" \
        "$root/testing/wine/run-wine.sh" "$dll_dir/broken_track_bench_wine.exe" "$win_dll" "$kind" 5
done

echo "== store.txt and settings.toml, loaded and saved (native, in-memory files, best of three)"
"$native/storage_bench"
