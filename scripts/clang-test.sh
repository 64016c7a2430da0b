#!/usr/bin/env bash
# Builds the whole tree with Clang in its own build folder (build-clang), any
# warning an error, and runs the whole suite there: the tree must build and
# pass with both GCC (scripts/test.sh) and Clang.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang
build=${1:-build-clang}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DVAMOR_WARNINGS_AS_ERRORS=ON >/dev/null
jobs=${VAMOR_JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
