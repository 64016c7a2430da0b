#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a separate project
# against it, once through find_package(vamor) and once through pkg-config
# after the installed tree was moved. Both programs must print the scores
# the tool prints for the sample images.
# usage: install_consumer_test.sh BUILD_DIR TOOL
set -euo pipefail
build=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
for f in bin/vamor include/vamor.h share/man/man1/vamor.1.gz; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
pc=$(find "$prefix" -name vamor.pc)
config=$(find "$prefix" -name vamorConfig.cmake)
lib=$(find "$prefix" -name 'libvamor.so.*.*.*')
[ -n "$pc" ] && [ -n "$config" ] && [ -n "$lib" ] || fail "vamor.pc, vamorConfig.cmake or libvamor.so missing"
[ "$(readlink "$(dirname "$lib")/libvamor.so")" = libvamor.so.1 ] ||
  fail "libvamor.so does not link to the soname libvamor.so.1"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/vamor.1.gz" 2>/dev/null | grep -q 'GetImgQuality' ||
    fail "the man page does not render"
fi

images=("$root"/samples/*.pgm)
expected=$("$tool" quality "${images[@]}")

# The Python package, imported from the installed tree.
if [ -n "${VAMOR_PYTHON:-}" ]; then
  got=$(PYTHONPATH=$prefix/lib/python3/dist-packages "$VAMOR_PYTHON" "$here/score_with_python.py" \
    "$prefix" "${images[@]}") || fail "the installed Python package"
  [ "$got" = "$expected" ] || fail "the installed Python package printed"$'\n'"$got"
fi

# CMake package.
cmake -S "$root/packaging/consumer" -B "$scratch/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "find_package(vamor)"; }
cmake --build "$scratch/cmake-consumer" >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; fail "building against vamor::vamor"; }
got=$("$scratch/cmake-consumer/score_images" "${images[@]}")
[ "$got" = "$expected" ] || fail "find_package consumer printed"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
if cmake -S "$root/packaging/consumer" -B "$scratch/cmake-v2" -DCMAKE_PREFIX_PATH="$prefix" \
  -DVAMOR_REQUIRED_VERSION=2.0 >/dev/null 2>&1; then
  fail "find_package(vamor 2.0) accepted version 1"
fi

if ! command -v pkg-config >/dev/null; then
  echo "installed tree: the find_package consumer scores ${#images[@]} images as the tool does (pkg-config absent)"
  exit 0
fi
# pkg-config, from a tree moved elsewhere: the .pc file finds its prefix itself.
mv "$prefix" "$scratch/moved"
pcdir=$(dirname "${pc/#$prefix/$scratch/moved}")
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir vamor)
[ "$(cd "$libdir" && pwd)" = "$(dirname "${lib/#$prefix/$scratch/moved}")" ] ||
  fail "pkg-config libdir $libdir is not the moved tree's"
version=$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion vamor)
[ "vamor $version" = "$("$tool" --version)" ] || fail "pkg-config version $version"
# shellcheck disable=SC2046
"${CC:-cc}" -Wall -Wextra -Werror -o "$scratch/pc-consumer" "$root/packaging/consumer/score_images.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs vamor) || fail "building with pkg-config"
got=$(LD_LIBRARY_PATH=$libdir "$scratch/pc-consumer" "${images[@]}")
[ "$got" = "$expected" ] || fail "pkg-config consumer printed"$'\n'"$got"
echo "installed tree: find_package, pkg-config${VAMOR_PYTHON:+ and Python} consumers score ${#images[@]} images as the tool does"
