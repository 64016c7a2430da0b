#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a separate project
# against it, once through find_package(vamor) and once through pkg-config
# after the installed tree was moved. The scoring program must print the
# scores the tool prints for the sample images, the feature program the
# minutia counts and templates of 'vamor extract --json'.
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
for f in bin/vamor include/vamor.h include/vamor_extract.h share/man/man1/vamor.1.gz; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
pc=$(find "$prefix" -name vamor.pc)
config=$(find "$prefix" -name vamorConfig.cmake)
lib=$(find "$prefix" -name 'libvamor.so.*.*.*')
[ -n "$pc" ] && [ -n "$config" ] && [ -n "$lib" ] || fail "vamor.pc, vamorConfig.cmake or libvamor.so missing"
[ "$(readlink "$(dirname "$lib")/libvamor.so")" = libvamor.so.1 ] ||
  fail "libvamor.so does not link to the soname libvamor.so.1"
[ "$(readlink "$(dirname "$lib")/libvamor-extract.so")" = libvamor-extract.so.1 ] ||
  fail "libvamor-extract.so does not link to the soname libvamor-extract.so.1"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$prefix/share/man/man1/vamor.1.gz" 2>/dev/null | grep -q 'GetImgQuality' ||
    fail "the man page does not render"
fi

images=("$root"/samples/*.pgm)
expected=$("$tool" quality "${images[@]}")
# file, minutia count and template of every sample, from the tool's JSON.
features=$(for image in "${images[@]}"; do
  json=$("$tool" extract --json "$image")
  minutiae=$(sed 's/.*"minutiae":\[\([^]]*\)\].*/\1/' <<<"$json" | grep -o '{"x"' | wc -l)
  printf '%s\t%d\t%s\n' "$image" "$minutiae" "$(sed 's/.*"template":"\([0-9a-f]*\)".*/\1/' <<<"$json")"
done)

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
got=$("$scratch/cmake-consumer/extract_features" "${images[@]}")
[ "$got" = "$features" ] || fail "find_package feature consumer printed"$'\n'"$got"$'\n'"instead of"$'\n'"$features"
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
# shellcheck disable=SC2046
"${CC:-cc}" -Wall -Wextra -Werror -o "$scratch/pc-features" \
  "$root/packaging/consumer/extract_features.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs vamor-extract) ||
  fail "building with pkg-config vamor-extract"
got=$(LD_LIBRARY_PATH=$libdir "$scratch/pc-features" "${images[@]}")
[ "$got" = "$features" ] || fail "pkg-config feature consumer printed"$'\n'"$got"
echo "installed tree: find_package, pkg-config${VAMOR_PYTHON:+ and Python} consumers score ${#images[@]} images and extract their features as the tool does"
