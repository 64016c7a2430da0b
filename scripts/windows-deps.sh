#!/usr/bin/env bash
# Installs what the Windows builds need, when missing: the MinGW-w64 cross
# compilers for 32-bit and 64-bit Windows and Wine for both (the 32-bit half
# needs Debian's i386 architecture). Packages named as arguments are
# installed with them.
#   bash scripts/windows-deps.sh [PACKAGE...]
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
bash "$(dirname "$0")/install-deps.sh" g++-mingw-w64-i686 binutils-mingw-w64-i686 \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine32:i386 wine64 "$@"
