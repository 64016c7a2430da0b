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
