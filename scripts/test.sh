#!/usr/bin/env bash
# Builds everything and runs the whole test suite: `scripts/test.sh [dev|sanitize]`.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
bash scripts/deps.sh cmake ninja-build make g++ libgtest-dev texlive-latex-base poppler-utils man-db \
    libgraphviz-dev graphviz texlive-pictures \
    chromium chromium-driver python3-selenium \
    clang wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld-14 llvm-14
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
