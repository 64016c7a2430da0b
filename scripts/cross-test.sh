#!/usr/bin/env bash
# Builds the library and its tests for another Linux processor with Debian's
# cross compiler and runs them under qemu-user: every unit test, and every
# development image under every setting against the reference outputs.
#   bash scripts/cross-test.sh ARCH [BUILD_DIR]   (ARCH: aarch64, s390x, ...; default build-ARCH)
# VAMOR_JOBS sets the number of parallel jobs (default: every processor).
# Only the plain forms of the vector loops exist for these processors.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: cross-test.sh ARCH [BUILD_DIR]}
build=${2:-build-$arch}
bash scripts/portability-deps.sh cross "$arch"

cmake -S . -B "$build" --toolchain cmake/linux-cross.cmake -DVAMOR_CROSS_ARCH="$arch" \
  -DCMAKE_BUILD_TYPE=Release -DVAMOR_BUILD_TOOLS=OFF -DVAMOR_BUILD_BENCH=OFF \
  -DVAMOR_BUILD_PYTHON=OFF >/dev/null
jobs=${VAMOR_JOBS:-$(nproc)}
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
# The comparison counts of each setting, as the reference tests printed them.
echo "$arch: reference comparisons (sample images, then development images)"
grep -E '^[a-z0-9]+: quality=[0-9]+/[0-9]+' "$build/Testing/Temporary/LastTest.log"
