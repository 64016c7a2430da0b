#!/usr/bin/env bash
# Builds the Windows libraries Vamor.dll and VamorExtract.dll for 32-bit and
# 64-bit Windows with MinGW-w64 and tests each under Wine (a 32-bit and a
# 64-bit prefix) against the Linux library built from the same sources.
# Installs the cross compilers and Wine with apt-get when they are missing.
#   bash scripts/windows-build-test.sh [BUILD_DIR [ARCH...]]
# BUILD_DIR (default build-windows) holds the 32-bit build and BUILD_DIR64
# the 64-bit one; ARCH is x86, x64 or both (the default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(x86 x64)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Host compiler, CMake and the libraries of the Linux build.
bash scripts/install-deps.sh

if ! command -v i686-w64-mingw32-g++ >/dev/null 2>&1 ||
   ! command -v i686-w64-mingw32-dlltool >/dev/null 2>&1 ||
   ! command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1 ||
   ! command -v x86_64-w64-mingw32-dlltool >/dev/null 2>&1; then
  echo "Installing the MinGW-w64 cross compilers"
  $sudo apt-get update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq g++-mingw-w64-i686 \
    binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 >/dev/null
fi

# clang and lld-link build the MSVC-style caller of the tests.
if ! command -v clang >/dev/null 2>&1 || ! command -v lld-link >/dev/null 2>&1; then
  echo "Installing clang and lld"
  $sudo apt-get update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq clang lld >/dev/null
fi

# 32-bit programs need Wine's i386 half, 64-bit ones wine64.
if ! command -v wine >/dev/null 2>&1 || ! dpkg -s wine32:i386 >/dev/null 2>&1 ||
   ! dpkg -s wine64 >/dev/null 2>&1; then
  echo "Installing Wine (32-bit and 64-bit)"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq wine wine32:i386 wine64 >/dev/null
fi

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
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
  # The kit: the install tree zipped, dir/kit/vamor-VERSION-windows-ARCH.zip.
  cmake --build "$dir" --target vamor_windows_kit >/dev/null
done
