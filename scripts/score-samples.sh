#!/usr/bin/env bash
# Installs what is missing, builds, and scores the sample fingerprints.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target vamor_cli >/dev/null
./build/tools/vamor quality samples/*.pgm
