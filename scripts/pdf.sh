#!/usr/bin/env bash
# Makes the PDF of a trace: `scripts/pdf.sh OUT.pdf [assignment-trace options]`.
set -euo pipefail
out="$(realpath -m "$1")"
shift
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build make g++ libgtest-dev texlive-latex-base
trace="${ASSIGNMENT_TRACE:-}"
if [ -z "$trace" ]; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target assignment-trace -j "$(nproc)" >/dev/null
    trace=build/dev/assignment-trace
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A run that stops through KO or a compiler error still makes its document.
status=0
"$trace" --document "$@" >"$work/trace.tex" || status=$?
[ "$status" -le 2 ] || exit "$status"
# The table's column widths settle in the second pass.
for pass in 1 2; do
    if ! pdflatex -halt-on-error -interaction=nonstopmode -output-directory="$work" \
        "$work/trace.tex" >/dev/null; then
        cat "$work/trace.log" >&2
        exit 1
    fi
done
cp "$work/trace.pdf" "$out"
echo "wrote $out" >&2
