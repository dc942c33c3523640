#!/usr/bin/env bash
# Fuzzes the readers of text from outside: `scripts/fuzz.sh [SECONDS]` (default 60), every target at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh cmake ninja-build make clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target assignment_readers_fuzz anbncn_word_fuzz rule_file_fuzz >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each target has the whole time on a share of the cores: the seconds are not split.
# New inputs go to a corpus of the run's own; the checked-in seeds stay as they are.
# A finding is written to the work folder and shown before the script fails.
targets=(assignment_readers anbncn_word rule_file)
pids=()
for target in "${targets[@]}"; do
    seeds="tests/fuzz/corpus/${target%_readers}"
    seeds="${seeds%_word}"
    mkdir -p "$work/$target"
    build/fuzz/tests/fuzz/${target}_fuzz -max_total_time="$seconds" -artifact_prefix="$work/$target-" \
        "$work/$target" "$seeds" >"$work/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for target in "${targets[@]}"; do
    if grep -q 'ERROR\|deadly signal\|SUMMARY' "$work/$target.log"; then
        tail -n 40 "$work/$target.log" >&2
        status=1
    fi
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log" || echo 'no result')"
done
exit "$status"
