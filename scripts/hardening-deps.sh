#!/usr/bin/env bash
# Installs the Debian packages of the sanitizer, fuzzing and leak-check runs
# when missing: clang with its sanitizer and libFuzzer runtimes, valgrind.
set -euo pipefail
bash "$(dirname "$0")/install-deps.sh"
packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
