#!/usr/bin/env bash
# Builds the library without its AVX2 and AVX-512 forms and runs the library
# tests, so the SSE2 baseline (all that older processors run) is checked
# against the same expected results on this machine too; then runs them again
# with the plain forms alone (VAMOR_TEST_SIMD=plain).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sse2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVAMOR_AVX2=OFF -DVAMOR_BUILD_TOOLS=OFF \
  -DVAMOR_BUILD_BENCH=OFF -DVAMOR_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
# The same suite once more on the plain forms alone, every vector form off.
VAMOR_TEST_SIMD=plain ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
