#!/usr/bin/env bash
# Installs the Debian packages of the sanitizer, fuzzing and leak-check runs
# when missing: clang with its sanitizer and libFuzzer runtimes, valgrind.
set -euo pipefail
bash "$(dirname "$0")/install-deps.sh" "$@"
