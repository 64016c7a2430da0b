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
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = vamor ] || fail "package name"
[ "vamor $(dpkg-deb -f "$deb" Version)" = "$("$tool" --version)" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends lacks libc6: $(dpkg-deb -f "$deb" Depends)"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/vamor ./usr/include/vamor.h ./usr/share/man/man1/vamor.1.gz \
  ./usr/lib/pkgconfig/vamor.pc ./usr/lib/cmake/vamor/vamorConfig.cmake \
  ./usr/lib/cmake/vamor/vamorTargets.cmake; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done
grep -q '^./usr/lib/libvamor.so.1' <<<"$contents" || fail "libvamor.so.1 is not in the package"

# A dpkg database of its own under the scratch root; nothing of this machine's
# is touched, and the package's dependencies are taken as present.
r=$scratch/root
mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers"
: >"$r/var/lib/dpkg/status"
dpkg_root() {
  dpkg --root="$r" --force-not-root --force-depends --force-script-chrootless --no-triggers \
    --log=/dev/null "$@"
}
dpkg_root -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
dpkg_root -s vamor | grep -q '^Status: install ok installed' || fail "vamor is not installed"

images=("$root"/samples/*.pgm)
expected=$("$tool" quality "${images[@]}")
[ "$("$r/usr/bin/vamor" --version)" = "$("$tool" --version)" ] || fail "installed tool --version"
got=$("$r/usr/bin/vamor" quality "${images[@]}")
[ "$got" = "$expected" ] || fail "installed tool printed"$'\n'"$got"

pcdir=$r/usr/lib/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$scratch/consumer" "$root/packaging/consumer/score_images.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs vamor) || fail "building against the package"
got=$(LD_LIBRARY_PATH=$r/usr/lib "$scratch/consumer" "${images[@]}")
[ "$got" = "$expected" ] || fail "program against the package printed"$'\n'"$got"

dpkg_root -r vamor >"$scratch/remove.log" 2>&1 || { cat "$scratch/remove.log"; fail "dpkg -r"; }
[ ! -e "$r/usr/bin/vamor" ] && [ ! -e "$r/usr/include/vamor.h" ] || fail "dpkg -r left files behind"
echo "$(basename "$deb"): installed into a scratch root, its tool and library score ${#images[@]} images as the build does, removed cleanly"
