#!/usr/bin/env bash
# Builds the .deb with CPack, installs it with dpkg into a scratch root and
# runs what it installed: the tool, and a program built against the
# package's header, pkg-config file and library. Then removes it again.
# usage: deb_install_test.sh BUILD_DIR TOOL
set -euo pipefail
build=$1
tool=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$scratch/out/vamor_$(dpkg-deb -f "$scratch"/out/vamor_*.deb Version)_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no vamor package: $(ls "$scratch/out")"
debs=("$deb")
[ "vamor $(dpkg-deb -f "$deb" Version)" = "$("$tool" --version)" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends lacks libc6: $(dpkg-deb -f "$deb" Depends)"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/vamor ./usr/include/vamor.h ./usr/share/man/man1/vamor.1.gz \
  ./usr/lib/pkgconfig/vamor.pc ./usr/lib/cmake/vamor/vamorConfig.cmake \
  ./usr/lib/cmake/vamor/vamorTargets.cmake; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done
grep -q '^./usr/lib/libvamor.so.1' <<<"$contents" || fail "libvamor.so.1 is not in the package"
if [ -n "${VAMOR_PYTHON:-}" ]; then
  pydeb=$(ls "$scratch"/out/python3-vamor_*.deb) || fail "cpack made no python3-vamor package"
  dpkg-deb -f "$pydeb" Depends | grep -q 'python3-numpy' || fail "python3-vamor does not depend on NumPy"
  debs+=("$pydeb")
fi

# A dpkg database of its own under the scratch root; nothing of this machine's
# is touched, and the package's dependencies are taken as present.
r=$scratch/root
mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers"
: >"$r/var/lib/dpkg/status"
dpkg_root() {
  dpkg --root="$r" --force-not-root --force-depends --force-script-chrootless --no-triggers \
    --log=/dev/null "$@"
}
dpkg_root -i "${debs[@]}" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
for p in "${debs[@]}"; do
  name=$(dpkg-deb -f "$p" Package)
  dpkg_root -s "$name" | grep -q '^Status: install ok installed' || fail "$name is not installed"
done

images=("$root"/samples/*.pgm)
expected=$("$tool" quality "${images[@]}")
[ "$("$r/usr/bin/vamor" --version)" = "$("$tool" --version)" ] || fail "installed tool --version"
got=$("$r/usr/bin/vamor" quality "${images[@]}")
[ "$got" = "$expected" ] || fail "installed tool printed"$'\n'"$got"
# The modules the tool loads on demand: `inspect` and, through it, a picture.
if [ -f "$(dirname "$tool")/../lib/vamor/inspect.so" ]; then
  for m in png-reader tiff-reader jpeg-reader jpeg2000-reader inspect; do
    grep -qx -- "./usr/lib/vamor/$m.so" <<<"$contents" || fail "module $m.so is not in the package"
  done
  "$r/usr/bin/vamor" inspect "${images[0]}" -o "$scratch/inspect.png" ||
    fail "installed tool inspect"
  "$r/usr/bin/vamor" quality "$scratch/inspect.png" >/dev/null ||
    fail "installed tool reading a PNG"
fi

pcdir=$r/usr/lib/pkgconfig
# shellcheck disable=SC2046
"${CC:-cc}" -Wall -Wextra -Werror -o "$scratch/consumer" "$root/packaging/consumer/score_images.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs vamor) || fail "building against the package"
got=$(LD_LIBRARY_PATH=$r/usr/lib "$scratch/consumer" "${images[@]}")
[ "$got" = "$expected" ] || fail "program against the package printed"$'\n'"$got"

if [ -n "${VAMOR_PYTHON:-}" ]; then
  # Python writes byte code beside the modules; removal must take it away too.
  got=$(PYTHONDONTWRITEBYTECODE= PYTHONPATH=$r/usr/lib/python3/dist-packages "$VAMOR_PYTHON" "$here/score_with_python.py" \
    "$r/usr" "${images[@]}") || fail "the packaged Python module"
  [ "$got" = "$expected" ] || fail "the packaged Python module printed"$'\n'"$got"
  [ -d "$r/usr/lib/python3/dist-packages/vamor/__pycache__" ] || fail "no byte code was written"
fi

names=()
for p in "${debs[@]}"; do names+=("$(dpkg-deb -f "$p" Package)"); done
dpkg_root -r "${names[@]}" >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "dpkg -r"; }
leftover=""
if [ -d "$r/usr" ]; then leftover=$(find "$r/usr" ! -type d); fi
[ -z "$leftover" ] || fail "dpkg -r left files behind: $leftover"
echo "${names[*]}: installed into a scratch root; the tool, the library${VAMOR_PYTHON:+ and the Python module} score ${#images[@]} images as the build does; removed cleanly"
