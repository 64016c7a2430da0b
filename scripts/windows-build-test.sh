#!/usr/bin/env bash
# Builds the 32-bit Windows library Vamor.dll with MinGW-w64 and tests it
# under Wine against the Linux library built from the same sources.
# Installs the cross compiler and Wine with apt-get when they are missing.
#   bash scripts/windows-build-test.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Host compiler, CMake and the libraries of the Linux build.
bash scripts/install-deps.sh

if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1 ||
   ! command -v i686-w64-mingw32-dlltool >/dev/null 2>&1; then
  echo "Installing the MinGW-w64 cross compiler"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq g++-mingw-w64-i686 binutils-mingw-w64-i686 >/dev/null
fi

# clang and lld-link build the MSVC-style caller of the tests.
if ! command -v clang >/dev/null 2>&1 || ! command -v lld-link >/dev/null 2>&1; then
  echo "Installing clang and lld"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq clang lld >/dev/null
fi

# 32-bit programs need Wine's i386 half.
if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  echo "Installing Wine (32-bit)"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq wine wine32:i386 >/dev/null
fi

configure=(-S . -B "$build" -DCMAKE_BUILD_TYPE=Release)
[ -f "$build/CMakeCache.txt" ] || configure+=(--toolchain cmake/i686-w64-mingw32.cmake)
cmake "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
