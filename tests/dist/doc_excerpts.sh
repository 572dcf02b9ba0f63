#!/usr/bin/env bash
# doc_excerpts.sh: every line of the C++ excerpts in docs/mod-authors.md
# (the blocks that start with "// From examples/reminder/reminder_mod.cpp";
# but elisions, "...") stands in the example mod's source, so the document
# cannot drift from the code it quotes. The other blocks are compiled
# (tests/kit/doc_blocks.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
doc="$root/docs/mod-authors.md" source="$root/examples/reminder/reminder_mod.cpp"
trimmed_source=$(sed 's/^[[:space:]]*//; s/[[:space:]]*$//' "$source")
missing=0 checked=0
while IFS= read -r line; do
    line=$(printf '%s' "$line" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    [ -z "$line" ] && continue
    case $line in *...*) continue ;; esac
    checked=$((checked + 1))
    if ! grep -qxF -- "$line" <<<"$trimmed_source"; then
        echo "not in $source: $line"
        missing=$((missing + 1))
    fi
done < <(awk '/^```cpp$/ {start = 1; next} start && /^\/\/ From examples\/reminder\/reminder_mod.cpp$/ {inside = 1; start = 0; next}
            {start = 0} /^```$/ {inside = 0} inside' "$doc")
[ "$checked" -gt 0 ] || { echo "FAIL: no C++ excerpts found in $doc"; exit 1; }
[ "$missing" -eq 0 ] || { echo "FAIL: $missing of $checked excerpt lines are not in the example"; exit 1; }
echo "docs: $checked excerpt lines, all in the example"
