#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests.
# VAMOR_WARNINGS_AS_ERRORS=ON (as CI sets it) fails the build on any warning.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
  -DVAMOR_WARNINGS_AS_ERRORS="${VAMOR_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The suite runs at the highest level the processor offers; where that is
# AVX-512, once more at AVX2, the level of most other x86 machines.
if grep -qw avx512f /proc/cpuinfo 2>/dev/null; then
  VAMOR_TEST_SIMD=avx2 ctest --test-dir build --output-on-failure -j"$(nproc)"
fi
