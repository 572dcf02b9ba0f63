#!/usr/bin/env bash
# fuzz-smoke.sh <fuzz build folder> <seconds> <jobs> <target>...: a short run
# of each libFuzzer target on a throw-away copy of its committed corpus (the
# corpus never grows), <jobs> targets at a time: a run is one process that
# keeps one core busy, so on a machine of N cores N runs take the time of
# one. Every target runs even after another crashed; any failure fails the
# whole run, the crashing inputs kept in <fuzz build folder>/crashes. Each
# run's output is printed whole, in the order of the targets.
set -uo pipefail
dir=$(cd "$1" && pwd) seconds=$2 jobs=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir/crashes"
logs=$(mktemp -d "$dir/smoke-logs.XXXXXX")

run() {
    local target=$1 work
    work=$(mktemp -d "$dir/smoke.XXXXXX")
    {
        cp "$root/fuzz/corpus/$target"/* "$work/" &&
            "$dir/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
                -dict="$root/fuzz/$target.dict" -artifact_prefix="$dir/crashes/$target-" "$work"
    } >"$logs/$target.log" 2>&1
    echo $? >"$logs/$target.status"
    rm -rf "$work"
}

for target in "$@"; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
    run "$target" &
done
wait

failed=
for target in "$@"; do
    echo "fuzz-smoke: $target for $seconds s"
    cat "$logs/$target.log"
    [ "$(cat "$logs/$target.status" 2>/dev/null)" = 0 ] || failed="$failed $target"
done
rm -rf "$logs"
[ -z "$failed" ] || { echo "fuzz-smoke: failed:$failed (inputs in $dir/crashes)"; exit 1; }
echo "fuzz-smoke: all $# targets ran clean"
