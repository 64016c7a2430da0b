#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing;
# packages named as arguments are installed with them.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libbenchmark-dev python3)
# The tool reads PNG, TIFF, JPEG, BMP and JPEG 2000 and draws with cairo (text
# needs a font).
packages+=(pkgconf libpng-dev libtiff-dev libjpeg-dev libleptonica-dev libopenjp2-7-dev
           libcairo2-dev fonts-dejavu-core)
# Python module and its tests (Debian's python3), the .deb and pkg-config checks.
packages+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
           python3-dask python3-distributed dpkg-dev file)
# The C# and Pascal callers of the Windows declarations, run against the Linux
# libraries.
packages+=(mono-mcs mono-runtime fp-compiler fp-units-rtl)
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
