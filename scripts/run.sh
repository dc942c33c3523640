#!/usr/bin/env bash
# Builds the programs and prints the trace of the built-in assignment.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh cmake ninja-build make g++ libgtest-dev
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" >/dev/null
exec build/dev/assignment
