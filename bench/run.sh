#!/usr/bin/env bash
# Times the programs against their floors, a batch against a loop, rule files against C++: `bench/run.sh [--smoke]`.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=false
case "${1:-}" in
"") ;;
--smoke) smoke=true ;; # one quick pass, to see that everything runs
*)
    echo "usage: bench/run.sh [--smoke]" >&2
    exit 64
    ;;
esac

bash scripts/deps.sh cmake ninja-build make g++ libgtest-dev hyperfine libbenchmark-dev valgrind
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" \
    --target assignment assignment-trace anbncn-trace 2sa empty-program write-bytes step_bench >/dev/null
bin=build/dev
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if $smoke; then
    short_runs=(--warmup 1 --runs 3)
    deep_runs=(--warmup 1 --runs 3)
    steps_at_20=1000
    steps_at_990=1000
    floor_time=(--benchmark_min_time=0.01)
    statements=20
    batch_runs=(--warmup 1 --runs 2)
else
    short_runs=(--warmup 100 --runs 2000)
    deep_runs=(--warmup 20 --runs 300)
    steps_at_20=5000000
    steps_at_990=1000000
    floor_time=()
    statements=2000
    batch_runs=(--warmup 1 --runs 10)
fi

show() {
    echo "\$ $*"
    "$@"
}

# The figures with a target, for the summary at the end: what, figure, target, met.
summary=()
# Adds a line to the summary: $1 what, $2 the figure, $3 the target as "<= X" or ">= X".
judge() {
    local met
    met="$(awk -v f="$2" -v op="${3%% *}" -v t="${3#* }" 'BEGIN {
        print (op == "<=" ? f <= t : f >= t) ? "met" : "NOT met" }')"
    summary+=("$(printf '%-58s %8s  (target %s)  %s' "$1" "$2" "$3" "$met")")
}

# The median in seconds of the benchmark named $2 in hyperfine's CSV file $1.
median() { awk -F, -v name="$2" '$1 == name { print $4 }' "$1"; }

# A quotient of two numbers, with $3 decimals.
ratio() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { printf "%.*f", d, a / b }'; }

echo "== $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
if $smoke; then
    echo "== --smoke: a few runs of each, to see that everything runs; the figures mean nothing"
fi
echo

echo "== 1. The built-in run against a floor that writes the same bytes"
cmp <("$bin/assignment") tests/golden/builtin.tex
# On one CPU, since CPUs of a shared virtual machine differ in speed.
cpu=$(($(nproc) - 1))
show taskset -c "$cpu" hyperfine -N --style basic "${short_runs[@]}" --export-csv "$work/builtin.csv" \
    -n assignment "$bin/assignment" \
    -n assignment-trace "$bin/assignment-trace" \
    -n cat "cat tests/golden/builtin.tex" \
    -n empty-program "$bin/bench/empty-program"
own="$(median "$work/builtin.csv" assignment)"
floor="$(median "$work/builtin.csv" cat)"
empty="$(median "$work/builtin.csv" empty-program)"
trace="$(median "$work/builtin.csv" assignment-trace)"
echo "medians: assignment $(ratio "$own" 0.001 3) ms, assignment-trace $(ratio "$trace" 0.001 3) ms," \
    "cat $(ratio "$floor" 0.001 3) ms, empty-program $(ratio "$empty" 0.001 3) ms"
echo "figure: median of assignment / median of cat = $(ratio "$own" "$floor" 2) (target: at most 1.00)"
echo "figure: median of assignment-trace / median of empty-program = $(ratio "$trace" "$empty" 2)" \
    "(target: at most 1.1)"
judge "the built-in run: assignment-trace / empty program" "$(ratio "$trace" "$empty" 2)" "<= 1.1"
echo

echo "== 2. A deep run: the target declared at the bottom of a stack of 987 symbols"
# R_0 \# X Y \beta, then 196 declarations of other identifiers above it, J K
# the topmost; with Z_0 and Z_1 the stack holds 987 symbols. The look-up of
# X Y walks the whole stack down and the type's way back up.
stack='R_0 \# X Y \beta'
count=0
for a in A B C D E F G H I; do
    for b in A B C D E F G H I J K L M N O P Q R S T U V W; do
        if [ "$count" -lt 195 ]; then
            stack+=" I_0 \\# $a $b \\beta"
            count=$((count + 1))
        fi
    done
done
stack+=' I_0 \# J K \beta Z_1'
deep=(--input '; X Y := J K ;' --stack "$stack")
"$bin/assignment-trace" "${deep[@]}" >"$work/deep.tex"
bytes="$(wc -c <"$work/deep.tex")"
rows="$(wc -l <"$work/deep.tex")"
echo "the trace: $rows rows, $bytes bytes"
# write-bytes copies rows as long as these from memory into a 64 KiB buffer and writes it out.
echo "\$ taskset -c $cpu hyperfine -N --style basic ${deep_runs[*]} \\"
echo "    -n assignment-trace \"$bin/assignment-trace --input '; X Y := J K ;' --stack '\$stack'\" \\"
echo "    -n cat \"cat deep.tex\" \\"
echo "    -n write-bytes \"$bin/bench/write-bytes $bytes $rows\""
taskset -c "$cpu" hyperfine -N --style basic "${deep_runs[@]}" --export-csv "$work/deep.csv" \
    -n assignment-trace "$bin/assignment-trace --input '; X Y := J K ;' --stack '$stack'" \
    -n cat "cat $work/deep.tex" \
    -n write-bytes "$bin/bench/write-bytes $bytes $rows"
own="$(median "$work/deep.csv" assignment-trace)"
floor="$(median "$work/deep.csv" cat)"
memory="$(median "$work/deep.csv" write-bytes)"
megabytes="$(ratio "$bytes" 1000000 6)"
echo "seconds per MB: assignment-trace $(ratio "$own" "$megabytes" 6)," \
    "cat $(ratio "$floor" "$megabytes" 6), write-bytes $(ratio "$memory" "$megabytes" 6)"
echo "figure: ratio to cat $(ratio "$own" "$floor" 2) (target: at most 3)"
echo "figure: ratio to write-bytes $(ratio "$own" "$memory" 2) (target: at most 1.8)"
judge "the deep run, rows to /dev/null / write-bytes" "$(ratio "$own" "$memory" 2)" "<= 1.8"
# Instructions, which the machine's load does not move as it moves times.
valgrind --tool=callgrind --callgrind-out-file="$work/deep.callgrind" \
    "$bin/assignment-trace" "${deep[@]}" >/dev/null 2>"$work/callgrind.log"
echo "figure: the deep run takes $(grep -o 'refs: *[0-9,]*' "$work/callgrind.log" | tr -dc 0-9)" \
    "instructions (valgrind --tool=callgrind)"
echo

echo "== 3. The step at three stack heights, its trace to /dev/null"
for run in "20 $steps_at_20" "500 $steps_at_990" "990 $steps_at_990"; do
    # The report is on standard error, the trace on standard output.
    read -r height steps <<<"$run"
    show "$bin/bench/step_bench" "${floor_time[@]}" --benchmark_out="$work/step_$height.csv" \
        --benchmark_out_format=csv "$height" "$steps" 2>&1 >/dev/null | grep -v '^\*\*\*WARNING'
done
# Nanoseconds per iteration of the benchmark named $2... in Google Benchmark's CSV file $1.
real_time() { awk -F, -v name="$2" 'index($1, name) == 2 { print $3 }' "$1"; }
for height in 20 500 990; do
    step="$(real_time "$work/step_$height.csv" step/)"
    row="$(real_time "$work/step_$height.csv" print_row/)"
    unseen="$(real_time "$work/step_$height.csv" unprinted_step/)"
    awk -v h="$height" -v s="$step" -v r="$row" -v u="$unseen" 'BEGIN {
        printf "figure: height %d: %.0f ns per step, of which printing its row alone takes %.0f ns;", h, s, r
        printf " the rest of the step %.0f ns; a step whose row no one sees %.1f ns\n", s - r, u }'
done
printed="$(ratio "$(real_time "$work/step_990.csv" step/)" "$(real_time "$work/step_20.csv" step/)" 2)"
unprinted="$(ratio "$(real_time "$work/step_990.csv" unprinted_step/)" \
    "$(real_time "$work/step_20.csv" unprinted_step/)" 2)"
awk -v l="$(real_time "$work/step_20.csv" step/)" -v h="$(real_time "$work/step_990.csv" step/)" \
    'BEGIN { printf "figure: from height 20 to 990 a step costs %.1f times as much, %.2f ns more per symbol (target: at most 1.3 times)\n",
             h / l, (h - l) / 970 }'
echo "figure: from height 20 to 990 a step whose row no one sees costs $unprinted times as much"
judge "a step at height 990 / at 20, its row printed" "$printed" "<= 1.3"
judge "a step at height 990 / at 20, its row seen by no one" "$unprinted" "<= 1.3"

echo
echo "== 4. The page of the deep run (--html) against its plain rows"
# The page holds the first configuration and then what each step changed; its
# writer is handed every configuration in the run's own process.
"$bin/assignment-trace" --html "${deep[@]}" >"$work/deep.html"
page_bytes="$(wc -c <"$work/deep.html")"
echo "the page: $page_bytes bytes for the rows' $bytes"
echo "figure: page / rows = $(ratio "$((page_bytes * 100))" "$bytes" 2) % (target: at most 5 %)"
# Every page carries the same Graphviz, whatever its run, to lay its diagram out.
graphviz_bytes="$(wc -c <"$bin/src/modes/generated/graphviz.js")"
echo "figure: without the pages' Graphviz ($graphviz_bytes bytes), page / rows =" \
    "$(ratio "$(((page_bytes - graphviz_bytes) * 100))" "$bytes" 2) %"
# The document's run goes on in a child process, which the scheduler tends to put
# on another CPU; on a shared virtual machine CPUs differ in speed by half, so all
# three are measured on one CPU, where the child runs while its parent waits.
cpu=$(($(nproc) - 1))
echo "\$ taskset -c $cpu hyperfine -N --style basic ${deep_runs[*]} \\"
echo "    -n rows \"$bin/assignment-trace --input '; X Y := J K ;' --stack '\$stack'\" \\"
echo "    -n page \"$bin/assignment-trace --html --input '; X Y := J K ;' --stack '\$stack'\" \\"
echo "    -n document \"$bin/assignment-trace --document --input '; X Y := J K ;' --stack '\$stack'\""
taskset -c "$cpu" hyperfine -N --style basic "${deep_runs[@]}" --export-csv "$work/page.csv" \
    -n rows "$bin/assignment-trace --input '; X Y := J K ;' --stack '$stack'" \
    -n page "$bin/assignment-trace --html --input '; X Y := J K ;' --stack '$stack'" \
    -n document "$bin/assignment-trace --document --input '; X Y := J K ;' --stack '$stack'"
own="$(median "$work/page.csv" page)"
floor="$(median "$work/page.csv" rows)"
echo "medians: rows $(ratio "$floor" 0.001 3) ms, page $(ratio "$own" 0.001 3) ms," \
    "document $(ratio "$(median "$work/page.csv" document)" 0.001 3) ms"
echo "figure: median of page / median of rows = $(ratio "$own" "$floor" 2) (target: at most 1.2)"
echo

echo "== 5. $statements statements: one --batch against a shell loop of single runs"
# Accepted and rejected statements alike, against the built-in declarations.
ids=(XY JK IK X PQ)
for ((i = 0; i < statements; i++)); do
    echo "${ids[i % 5]} := ${ids[(i / 5) % 5]}"
done >"$work/statements.txt"
cat >"$work/loop.sh" <<'LOOP'
while read -r statement; do
    "$1" --statement "$statement" >/dev/null 2>&1 || true
done <"$2"
LOOP
show hyperfine -N --style basic "${batch_runs[@]}" --export-csv "$work/batch.csv" \
    -n batch "$bin/assignment-trace --batch $work/statements.txt" \
    -n loop "bash $work/loop.sh $bin/assignment-trace $work/statements.txt"
own="$(median "$work/batch.csv" batch)"
loop="$(median "$work/batch.csv" loop)"
echo "medians: batch $(ratio "$own" 0.001 0) ms, loop $(ratio "$loop" 0.001 0) ms;" \
    "per statement $(ratio "$own" "$(ratio "$statements" 1000000 9)" 0) us and" \
    "$(ratio "$loop" "$(ratio "$statements" 1000000 9)" 0) us"
echo "figure: median of batch / median of loop = $(ratio "$own" "$loop" 3) (target: at most 0.04)"
echo

echo "== 6. Rule files: assignment.2sa against the compiled program, and reading 500 lines"
rules=src/assignment/assignment.2sa
cmp <("$bin/2sa" "$rules" "${deep[@]}") "$work/deep.tex"
echo "\$ hyperfine -N --style basic ${deep_runs[*]} \\"
echo "    -n assignment-trace \"$bin/assignment-trace --input '; X Y := J K ;' --stack '\$stack'\" \\"
echo "    -n 2sa \"$bin/2sa $rules --input '; X Y := J K ;' --stack '\$stack'\""
hyperfine -N --style basic "${deep_runs[@]}" --export-csv "$work/rules.csv" \
    -n assignment-trace "$bin/assignment-trace --input '; X Y := J K ;' --stack '$stack'" \
    -n 2sa "$bin/2sa $rules --input '; X Y := J K ;' --stack '$stack'"
own="$(median "$work/rules.csv" 2sa)"
floor="$(median "$work/rules.csv" assignment-trace)"
echo "medians: 2sa $(ratio "$own" 0.001 3) ms, assignment-trace $(ratio "$floor" 0.001 3) ms"
echo "figure: median of 2sa / median of assignment-trace = $(ratio "$own" "$floor" 2) (target: at most 1.5)"

# Five copies of the assignment compiler's states under its declarations, and a
# first state that picks one: 500 lines as a teacher writes them, comments and all.
first="$(grep -n '^# ---- Main line' "$rules" | cut -d: -f1)"
{
    head -n $((first - 1)) "$rules"
    echo "# Five copies of the assignment compiler; the first state picks one."
    echo "state choose"
    echo "  IP Semicolon -> go assignment_1_a"
    echo "  IP Becomes -> go assignment_1_b"
    echo "  IP A -> go assignment_1_c"
    echo "  IP B -> go assignment_1_d"
    echo "  always -> go assignment_1_e"
    for copy in a b c d e; do
        echo
        tail -n +"$first" "$rules" |
            sed -E "s/\b((assignment|identifier|look_up_idf|becomes_symbol|code_assignment)_[0-9]+)\b/\1_$copy/g"
    done
} >"$work/500.2sa"
for ((line = $(wc -l <"$work/500.2sa"); line < 500; line++)); do
    echo "# padding" >>"$work/500.2sa"
done
"$bin/2sa" --check "$work/500.2sa"
echo "the rule file: $(wc -l <"$work/500.2sa") lines, $(wc -c <"$work/500.2sa") bytes"
show hyperfine -N --style basic "${short_runs[@]}" --export-csv "$work/check.csv" \
    -n check "$bin/2sa --check $work/500.2sa" \
    -n 2sa-builtin "$bin/2sa $rules" \
    -n assignment "$bin/assignment"
own="$(median "$work/check.csv" check)"
echo "medians: 2sa --check $(ratio "$own" 0.001 3) ms," \
    "2sa assignment.2sa $(ratio "$(median "$work/check.csv" 2sa-builtin)" 0.001 3) ms," \
    "assignment $(ratio "$(median "$work/check.csv" assignment)" 0.001 3) ms"
echo "figure: median of 2sa --check / median of 2sa assignment.2sa =" \
    "$(ratio "$own" "$(median "$work/check.csv" 2sa-builtin)" 2) (target: below 1)"
echo "figure: median of 2sa --check / median of assignment =" \
    "$(ratio "$own" "$(median "$work/check.csv" assignment)" 2)"
echo

echo "== 7. A check: a copy of anbncn.2sa against anbncn.2sa on every word up to length 10"
# 88,573 words, each run by both: 177,146 runs, against 1,000 single runs of
# anbncn-trace, a process each.
cp examples/anbncn/anbncn.2sa "$work/copy.2sa"
cat >"$work/runs.sh" <<'RUNS'
for ((i = 0; i < 1000; i++)); do
    "$1" --word aabbcc >/dev/null
done
RUNS
if $smoke; then check_runs=(--warmup 1 --runs 2); else check_runs=(--warmup 2 --runs 10); fi
show hyperfine -N --style basic "${check_runs[@]}" --export-csv "$work/against.csv" \
    -n check "$bin/2sa $work/copy.2sa --against examples/anbncn/anbncn.2sa --up-to 10" \
    -n runs "bash $work/runs.sh $bin/anbncn-trace"
own="$(median "$work/against.csv" check)"
floor="$(median "$work/against.csv" runs)"
echo "medians: check $(ratio "$own" 0.001 0) ms, 1,000 runs $(ratio "$floor" 0.001 0) ms"
echo "figure: median of the check / median of 1,000 runs = $(ratio "$own" "$floor" 3) (target: at most 1)"
echo

echo "== 8. A batch of 20,000 words: every core against one (taskset -c 0)"
# Words of a^n b^n c^n, every third one with a c left out, as a teacher's list has them.
awk 'BEGIN { for (i = 0; i < 20000; i++) { n = 1 + i % 7; w = ""
                 for (k = 0; k < n; k++) w = w "a"; for (k = 0; k < n; k++) w = w "b"
                 for (k = 0; k < n - (i % 3 == 0); k++) w = w "c"; print w } }' >"$work/words.txt"
show hyperfine -N --style basic "${batch_runs[@]}" --export-csv "$work/cores.csv" \
    -n all "$bin/anbncn-trace --batch $work/words.txt" \
    -n one "taskset -c 0 $bin/anbncn-trace --batch $work/words.txt"
all="$(median "$work/cores.csv" all)"
one="$(median "$work/cores.csv" one)"
echo "medians: all cores $(ratio "$all" 0.001 1) ms, one core $(ratio "$one" 0.001 1) ms;" \
    "one core runs $(ratio 20000 "$one" 0) lines a second"
echo "figure: median on one core / median on all cores = $(ratio "$one" "$all" 2)" \
    "(target: at least 8 with 15 cores)"
judge "--batch of 20,000 words: one core / all cores" "$(ratio "$one" "$all" 2)" ">= 8"
# The batch as it was when the figure was set: 57 to 75 thousand lines a second.
judge "--batch on one core: lines a second / 75,000" "$(ratio "$(ratio 20000 "$one" 0)" 75000 2)" ">= 2"
echo

echo "== 9. A check of a copy of anbncn.2sa against it up to 12 letters: every core against one"
# 797,161 words; and a check of 13 words, which one worker does as fast as many.
show hyperfine -N --style basic "${check_runs[@]}" --export-csv "$work/check_cores.csv" \
    -n all "$bin/2sa $work/copy.2sa --against examples/anbncn/anbncn.2sa --up-to 12" \
    -n one "taskset -c 0 $bin/2sa $work/copy.2sa --against examples/anbncn/anbncn.2sa --up-to 12"
all="$(median "$work/check_cores.csv" all)"
one="$(median "$work/check_cores.csv" one)"
echo "medians: all cores $(ratio "$all" 0.001 0) ms, one core $(ratio "$one" 0.001 0) ms"
echo "figure: median on one core / median on all cores = $(ratio "$one" "$all" 2)" \
    "(target: at least 10 with 15 cores)"
judge "--against up to 12 letters: one core / all cores" "$(ratio "$one" "$all" 2)" ">= 10"
show hyperfine -N --style basic "${short_runs[@]}" --export-csv "$work/few.csv" \
    -n all "$bin/2sa $work/copy.2sa --against examples/anbncn/anbncn.2sa --up-to 2" \
    -n one "taskset -c 0 $bin/2sa $work/copy.2sa --against examples/anbncn/anbncn.2sa --up-to 2"
echo "medians: 13 words, all cores $(ratio "$(median "$work/few.csv" all)" 0.001 3) ms," \
    "one core $(ratio "$(median "$work/few.csv" one)" 0.001 3) ms"
echo "figure: 13 words, median on all cores / median on one core =" \
    "$(ratio "$(median "$work/few.csv" all)" "$(median "$work/few.csv" one)" 2) (target: at most 1)"
judge "--against of 13 words: all cores / one core" \
    "$(ratio "$(median "$work/few.csv" all)" "$(median "$work/few.csv" one)" 2)" "<= 1"

# What the machine could give at once, for reading the figures of every core: 15 copies of a
# loop side by side against one alone.
spin='i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done'
start=$(date +%s%N)
bash -c "$spin"
alone=$(($(date +%s%N) - start))
start=$(date +%s%N)
for ((k = 0; k < $(nproc); k++)); do bash -c "$spin" & done
wait
together=$(($(date +%s%N) - start))
echo
echo "== $(nproc) copies of a loop side by side do $(ratio "$((alone * $(nproc)))" "$together" 1) times the work of one" \
    "in the same time (load average $(cut -d' ' -f1 /proc/loadavg))"
echo
echo "== Summary: the figures with a target, all from this run"
printf '%s\n' "${summary[@]}"
