#!/usr/bin/env bash
# Builds the Google Benchmark programs of bench/ for 32-bit Windows, the
# library's objects compiled exactly as for Vamor.dll, and for 32-bit Linux,
# so that the DLL's stages can be timed under Wine beside the same code as
# 32-bit and as 64-bit Linux programs (the split between what 32-bit code
# costs and what MinGW's runtime and Wine cost):
#   bash scripts/windows-bench.sh [BUILD_DIR]        (default build-windows-bench)
# and then, alternating on one core:
#   python3 scripts/bench_rounds.py --core 13 linux64=build/bench/vamor_bench \
#     linux32=BUILD_DIR/linux32/bench/vamor_bench \
#     "win32=windows/wine-run.sh BUILD_DIR/wineprefix BUILD_DIR/win32/bench/vamor_bench.exe"
# (scripts/dll_timing_rounds.py times Vamor.dll itself beside the Linux library).
# Google Benchmark is not packaged for these targets: its Debian source
# package is fetched with apt-get source, through a deb-src list of this
# build's own (the system's package lists stay as they are), and built with
# each cross compiler. On Windows it needs std::mutex, which only the -posix
# thread model of Debian's MinGW-w64 compilers has; the library's code is the
# same under either model. The 32-bit Linux programs are built with Debian's
# i686 cross compiler (which, unlike gcc-multilib, can stay installed beside
# the other cross compilers) and linked statically. A measurement, run by
# hand; it takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-build-windows-bench}")
jobs=${VAMOR_JOBS:-$(nproc)}

bash scripts/windows-deps.sh g++-i686-linux-gnu dpkg-dev

# --- Google Benchmark's source from Debian's archive.
mkdir -p "$build/benchmark-source"
source_dir=$(find "$build/benchmark-source" -mindepth 1 -maxdepth 1 -type d -name 'benchmark-*' | head -n 1)
if [ -z "$source_dir" ]; then
  . /etc/os-release
  apt_dir=$build/benchmark-source/apt
  mkdir -p "$apt_dir/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
       "http://deb.debian.org/debian $VERSION_CODENAME main" >"$apt_dir/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o Dir::State::Lists="$apt_dir/lists" -o Debug::NoLocking=1)
  apt-get "${apt_options[@]}" update -qq
  (cd "$build/benchmark-source" && apt-get "${apt_options[@]}" source -qq benchmark)
  source_dir=$(find "$build/benchmark-source" -mindepth 1 -maxdepth 1 -type d -name 'benchmark-*' | head -n 1)
fi
version=${source_dir##*/benchmark-}
echo "Google Benchmark $version from $source_dir"

# benchmark ARCH TOOLCHAIN [CMAKE_ARGS...]: Google Benchmark built and
# installed into BUILD_DIR/ARCH/benchmark, then vamor_bench in BUILD_DIR/ARCH.
bench() {
  local arch=$1 toolchain=$2
  shift 2
  local dir=$build/$arch
  if [ ! -f "$dir/benchmark/lib/cmake/benchmark/benchmarkConfig.cmake" ]; then
    # The source's git version stands in for the tags it has not got.
    cmake -S "$source_dir" -B "$dir/benchmark-build" --toolchain "$root/$toolchain" "$@" \
      -DCMAKE_BUILD_TYPE=Release -DGIT_VERSION="$version" -DBUILD_SHARED_LIBS=OFF \
      -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
      -DBENCHMARK_ENABLE_WERROR=OFF -DCMAKE_INSTALL_PREFIX="$dir/benchmark" >/dev/null
    cmake --build "$dir/benchmark-build" -j"$jobs" >/dev/null
    cmake --install "$dir/benchmark-build" >/dev/null
  fi
  cmake -S . -B "$dir" --toolchain "$root/$toolchain" "$@" -DCMAKE_BUILD_TYPE=Release \
    -DVAMOR_BUILD_TESTS=OFF -DVAMOR_BUILD_TOOLS=OFF -DVAMOR_BUILD_PYTHON=OFF \
    -Dbenchmark_DIR="$dir/benchmark/lib/cmake/benchmark" >/dev/null
  cmake --build "$dir" -j"$jobs" --target vamor_bench >/dev/null
  echo "built $dir/bench/vamor_bench$([ "$arch" = win32 ] && echo .exe)"
}

bench win32 cmake/i686-w64-mingw32.cmake -DVAMOR_MINGW_THREADS=-posix
bench linux32 cmake/linux-cross.cmake -DVAMOR_CROSS_ARCH=i686 -DCMAKE_EXE_LINKER_FLAGS=-static
bash windows/wine-run.sh "$build/wineprefix" --init
