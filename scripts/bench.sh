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
# CG_TOGGLE names another function to count inside instead.
callgrind_figures() {
    local name=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/$name.cg" --toggle-collect="${CG_TOGGLE:-zarvo::frame_tick(*}" \
        "$@" >"$out/$name.stdout" 2>"$out/$name.log"
    local tree inclusive
    tree=$(callgrind_annotate --inclusive=no --auto=no --threshold=100 --tree=caller "$out/$name.cg")
    inclusive=$(callgrind_annotate --inclusive=yes --auto=no --threshold=100 "$out/$name.cg")
    local framework allocator total
    # Each function's own cost comes after the lines of its callers ("<");
    # the C library's routines count for the framework as far as it calls them.
    framework=$(awk '
        # A template instance is named after its return type.
        function framework(fn) { sub(/^[^ (]+ /, "", fn); return fn ~ /^zarvo::/ && fn !~ /^zarvo::(testing|sim|win_host)::/ }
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

# Per-tick figures: the difference of a run of 11 n ticks and one of n
# (n = 1,000 unless given) divided by 10 n, so that start-up and the first
# ticks cancel out. The longer run's output is kept as $out/<name>.stdout.
per_tick() {  # name, program, arguments before the tick count, arguments after it [, n]
    local name=$1 program=$2 before=$3 after=$4 n=${5:-1000}
    # shellcheck disable=SC2086
    read -r f1 a1 t1 < <(callgrind_figures "$name.short" "$program" $before "$n" $after)
    # shellcheck disable=SC2086
    read -r f2 a2 t2 < <(callgrind_figures "$name.long" "$program" $before $((11 * n)) $after)
    cp "$out/$name.long.stdout" "$out/$name.stdout"
    local d=$((10 * n))
    echo "$(((f2 - f1) / d)) $(((a2 - a1) / d)) $(((t2 - t1) / d))"
}
per_tick_calls() { sed -n 's/.*allocator calls [0-9]* (\([0-9.]*\) per tick).*/\1/p' "$out/$1.stdout"; }

verdict() { (($1 <= $2)) && echo "met" || echo "NOT MET"; }

echo "== native build under callgrind (framework instructions per tick inside frame_tick, fakes apart)"
# The idle tick shaped like the shipped mod: six actions (`menu` on F10), the
# chase's 100 ms timer, one closed menu, a bus slot; the game behind another
# window unless said. The floor is the frame's key snapshot alone, from the
# same build: what every tick must pay before any step.
read -r floor_fw _ _ < <(CG_TOGGLE='*snapshot_tick(*' per_tick floor "$native/frame_tick_bench" "" "snapshot=1")
read -r idle_fw idle_alloc idle_total < <(per_tick idle "$native/frame_tick_bench" "" "")
sed -n 1p "$out/idle.stdout"
printf '%-58s %8s   target %-10s floor %-6s %s\n' "idle tick, game behind, focus asked by the frame" "$idle_fw" \
    "<= 400" "$floor_fw" "$(verdict "$idle_fw" 400)"
printf '%-58s %8s\n' "  host allocator instructions" "$idle_alloc"
printf '%-58s %8s   target 0          %s\n' "  allocator calls per tick" "$(per_tick_calls idle)" \
    "$([[ $(per_tick_calls idle) == 0.000 ]] && echo met || echo "NOT MET")"
printf '%-58s %8s\n' "  everything, fakes included" "$idle_total"
read -r front_fw _ _ < <(per_tick front "$native/frame_tick_bench" "" "focus=front")
read -r front_floor _ _ < <(CG_TOGGLE='*snapshot_tick(*' per_tick front.floor "$native/frame_tick_bench" "" "focus=front snapshot=1")
front_keys=$(sed -n 's/.*GetAsyncKeyState calls \([0-9.]*\) per tick.*/\1/p' "$out/front.stdout")
printf '%-58s %8s   target %-10s floor %-6s %s\n' "idle tick, game in front, focus asked by the frame" "$front_fw" \
    "<= 400" "$front_floor" "$(verdict "$front_fw" 400)"
# The keys something reads: F10 and the nine Shift, Ctrl and Alt codes.
printf '%-58s %8s   target <= 10      floor 10     %s\n' "  GetAsyncKeyState calls per tick" "$front_keys" \
    "$(verdict "${front_keys%.*}" 10)"
# The same two as the DLL runs them, with the thread functions it finds: the
# frame reads the focus watcher's last answer (the watcher's own looks run on its thread,
# outside frame_tick, and are not counted).
for focus in back front; do
    [[ $focus == back ]] && where="game behind" floor=$floor_fw || where="game in front" floor=$front_floor
    read -r threads_fw _ _ < <(per_tick "threads.$focus" "$native/frame_tick_bench" "" "focus=$focus threads=1")
    printf '%-58s %8s   target %-10s floor %-6s %s\n' "idle tick, shipped shape (DLL's threads), $where" \
        "$threads_fw" "<= 400" "$floor" "$(verdict "$threads_fw" 400)"
done
read -r bare_fw _ _ < <(per_tick bare "$native/frame_tick_bench" "" "focus=none menus=0 bus=0")
printf '%-58s %8s\n' "idle tick, no focus test, no menu, no bus: framework" "$bare_fw"

# Growth: the idle tick with 10 and with 1,000 of one thing (the shipped
# shape otherwise), and what each one past the tenth adds.
growth() {  # what, program, arguments before the count, argument prefix, target per item, [small, large]
    local what=$1 program=$2 before=$3 prefix=$4 target=$5 small=${6:-10} large=${7:-1000}
    read -r g1 _ _ < <(per_tick "growth.$what.small" "$program" "$before" "$prefix$small" 100)
    read -r g2 _ _ < <(per_tick "growth.$what.large" "$program" "$before" "$prefix$large" 100)
    local each=$(((g2 - g1) / (large - small)))
    printf '%-58s %8s   target %-10s %s\n' "growth, 10 -> 1,000 $what: $g1 -> $g2, per item" "$each" "$target" \
        "$( [[ $target == - ]] && echo "" || verdict "$each" "${target#<= }")"
}
growth "actions (bound)" "$native/frame_tick_bench" "" "actions=" -
growth "timers (1 s)" "$native/frame_tick_bench" "" "timers=" -
growth "closed menus" "$native/frame_tick_bench" "" "menus=" "<= 0"
growth "subscriptions" "$native/frame_tick_bench" "" "subscriptions=" -
growth "zones (sampling tick)" "$native/events_bench" "sample" "zones=" - 7 997

for mode in open nav; do
    read -r fw alloc total < <(per_tick "menu.$mode" "$native/menu_bench" "$mode" "")
    calls=$(per_tick_calls "menu.$mode")
    sed -n 1p "$out/menu.$mode.stdout"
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
"$native/images_bench" 10000

# Under Wine, on the real DLL: the idle tick beside the bare platform calls,
# and a rescan of 10,000 files beside the bare enumeration.
echo "== under Wine"
dll_dir=${2:-$(dirname "$native")/dll}
root=$(cd "$(dirname "$0")/.." && pwd)
export ZARVO_WINEPREFIX=$root/build/wine/bench
win_dll="Z:${dll_dir//\//\\}\\zarvo_velmora.dll"
# The shipped module's size: the parts a mod never calls are not linked.
dll_size=$(stat -c %s "$dll_dir/zarvo_velmora.dll")
printf '%-58s %8s   target %-10s %s\n' "shipped DLL, bytes (the menu movie included)" "$dll_size" "<= 340000" \
    "$(verdict "$dll_size" 340000)"
for focus in back front; do
    "$root/testing/wine/run-wine.sh" "$dll_dir/tick_bench_wine.exe" "$win_dll" 20000 "$focus"
done
if [[ -x "$dll_dir/track_scan_bench.exe" ]]; then
    "$root/testing/wine/run-wine.sh" "$dll_dir/track_scan_bench.exe"
fi
echo "== game events and the bus (callgrind, native)"
for mode in sample scan; do
    read -r ev_fw ev_alloc ev_total < <(per_tick "events.$mode" "$native/events_bench" "$mode" "")
    sed -n 1p "$out/events.$mode.stdout"
    printf '%-58s %8s\n' "event tick with handlers, $mode: framework" "$ev_fw"
    printf '%-58s %8s\n' "  host allocator instructions" "$ev_alloc"
    printf '%-58s %8s\n' "  allocator calls per tick" "$(per_tick_calls "events.$mode")"
    printf '%-58s %8s\n' "  everything, the simulated game's fakes included" "$ev_total"
done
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
# A scripted chase on real MCI: every stretch's longest frame and 99th
# percentile beside the idle stretch's, every frame counted.
ZARVO_PULSE_DIR=$root/build/bench-pulse "$root/testing/audio/with-pulse.sh" \
    "$root/testing/wine/run-wine.sh" "$dll_dir/chase_frames_bench_wine.exe" "$win_dll" 2>/dev/null

echo "== store.txt and settings.toml, loaded and saved (native, in-memory files, best of three)"
"$native/storage_bench"
echo "== the same 16 MiB files under Wine (real files, the process heap, best of three)"
"$root/testing/wine/run-wine.sh" "$dll_dir/storage_bench_wine.exe" "$win_dll"
