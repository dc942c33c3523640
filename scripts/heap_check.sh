#!/usr/bin/env bash
# Runs the programs under valgrind: no memory errors, and no more heap than an empty C++ program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake make g++ valgrind

# valgrind cannot follow the heap of a statically linked C library, so this
# build links dynamically; the flags are otherwise those of the dev preset.
build=build/valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSA_STATIC=OFF -DBUILD_TESTING=OFF \
    >/dev/null
cmake --build "$build" --target assignment assignment-trace anbncn-trace 2sa empty-program -j "$(nproc)" \
    >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs a program under memcheck, which fails on any error; prints its heap
# summary line, and leaves the allocation count and bytes in $allocs and $bytes.
# A status other than 0 is a failure unless it is $expected.
memcheck() {
    local log="$work/valgrind.log" status=0
    echo "\$ valgrind --error-exitcode=99 $* >/dev/null"
    valgrind --error-exitcode=99 --log-file="$log" "$@" >"$work/out" || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne "${expected:-0}" ]; then
        cat "$log" >&2
        echo "heap_check: $* failed under valgrind" >&2
        exit 1
    fi
    local summary
    # A check's workers are forks, each with its own summary: the one with most allocations.
    summary="$(grep -o 'total heap usage: .*' "$log" | sort -n -k4,4 | tail -n 1)"
    echo "  $summary"
    read -r allocs bytes < <(tr -cd '0-9 ' <<<"$summary" | awk '{ print $1, $3 }')
}

memcheck "$build/bench/empty-program"
floor_allocs=$allocs
floor_bytes=$bytes
# 2sa links the C++ library for its class check and its exercise page, whose start
# allocates the library's exception pool: 2sa's runs are held to its start with a file
# read and nothing written (--check), the other programs' to the empty program.
memcheck "$build/2sa" --check examples/anbncn/anbncn.2sa
start_allocs=$allocs
start_bytes=$bytes
# Whether the last run of `program` allocated more than its floor.
allocates_more() {
    if [ "$1" = 2sa ]; then
        [ "$allocs" -gt "$start_allocs" ] || [ "$bytes" -gt "$start_bytes" ]
    else
        [ "$allocs" -gt "$floor_allocs" ] || [ "$bytes" -gt "$floor_bytes" ]
    fi
}

status=0
# A program, its golden trace, and the rule file it runs, if any.
for run in "assignment builtin" "assignment-trace builtin" "anbncn-trace anbncn_builtin" \
    "2sa builtin src/assignment/assignment.2sa" "2sa anbncn_builtin examples/anbncn/anbncn.2sa"; do
    read -r program trace file <<<"$run"
    memcheck "$build/$program" ${file:+"$file"}
    if ! cmp -s "$work/out" "tests/golden/$trace.tex"; then
        echo "heap_check: $program did not print the built-in trace under valgrind" >&2
        status=1
    fi
    if allocates_more "$program"; then
        echo "heap_check: $program allocates more than its floor" >&2
        status=1
    fi
done
# A batch: its workers run the lines in process, with fixed buffers only.
printf 'XY := JK\nXY := IK\n# skipped\nXY := := JK\n' >"$work/statements.txt"
printf 'abc\naabbcc\naabbc\n' >"$work/words.txt"
for run in "assignment-trace statements.txt" "anbncn-trace words.txt"; do
    read -r program file <<<"$run"
    memcheck "$build/$program" --batch "$work/$file"
    if [ "$(tail -n 1 "$work/out" | cut -d' ' -f1)" != 3 ]; then
        echo "heap_check: $program --batch did not run its three lines under valgrind" >&2
        status=1
    fi
    if allocates_more "$program"; then
        echo "heap_check: $program --batch allocates more than its floor" >&2
        status=1
    fi
done
# A run's page, and the page of a check's first disagreement (status 1: they disagree).
sed 's/^  IP End_input, SP Top_counter          -> OK$/  IP End_input                          -> OK/' \
    examples/anbncn/anbncn.2sa >"$work/student.2sa"
for run in "0 assignment-trace --html" \
    "1 2sa $work/student.2sa --against examples/anbncn/anbncn.2sa --html"; do
    read -r expected program args <<<"$run"
    # shellcheck disable=SC2086 # the arguments are words
    memcheck "$build/$program" $args
    if ! grep -q 'complete: true};' "$work/out"; then
        echo "heap_check: $program $args did not write a whole page under valgrind" >&2
        status=1
    fi
    if allocates_more "$program"; then
        echo "heap_check: $program $args allocates more than its floor" >&2
        status=1
    fi
done
expected=0
[ "$status" -eq 0 ] && echo "no memory errors; no more heap than the empty program ($floor_allocs allocations, $floor_bytes bytes), 2sa no more than its start ($start_allocs, $start_bytes)"
exit "$status"
