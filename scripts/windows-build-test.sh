#!/usr/bin/env bash
# Builds the Windows libraries Vamor.dll and VamorExtract.dll for 32-bit and
# 64-bit Windows with MinGW-w64 and tests each under Wine (a 32-bit and a
# 64-bit prefix) against the Linux library built from the same sources.
# Installs the cross compilers and Wine (scripts/windows-deps.sh) when missing.
#   bash scripts/windows-build-test.sh [BUILD_DIR [ARCH...]]
# BUILD_DIR (default build-windows) holds the 32-bit build and BUILD_DIR64
# the 64-bit one; ARCH is x86, x64 or both (the default). VAMOR_JOBS sets
# the number of parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(x86 x64)
jobs=${VAMOR_JOBS:-$(nproc)}

# Host compiler, CMake and the libraries of the Linux build, the MinGW-w64
# cross compilers, Wine, and clang and lld for the MSVC-style caller.
bash scripts/windows-deps.sh clang lld

for arch in "${arches[@]}"; do
  case $arch in
    x86) dir=$build toolchain=cmake/i686-w64-mingw32.cmake ;;
    x64) dir=${build}64 toolchain=cmake/x86_64-w64-mingw32.cmake ;;
    *) echo "unknown architecture $arch (x86 or x64)" >&2; exit 2 ;;
  esac
  echo "== Windows $arch in $dir"
  configure=(-S . -B "$dir" -DCMAKE_BUILD_TYPE=Release)
  [ -f "$dir/CMakeCache.txt" ] || configure+=(--toolchain "$toolchain")
  cmake "${configure[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
  # The kit: the install tree zipped, dir/kit/vamor-VERSION-windows-ARCH.zip.
  cmake --build "$dir" --target vamor_windows_kit >/dev/null
done
