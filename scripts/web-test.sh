#!/usr/bin/env bash
# Tests the scoring page in headless Chromium (Debian's, driven by
# playwright-core from npm; no browser is downloaded): every sample and
# development image fed to the page must show the native tool's score.
#   bash scripts/web-test.sh        writes a screenshot to build-wasm/web-page.png
# Installs Emscripten, Chromium and the test's npm package when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/portability-deps.sh browser
bash scripts/wasm-build.sh build-wasm
if [ ! -x build/tools/vamor ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target vamor_cli -j"${VAMOR_JOBS:-$(nproc)}"
fi
(cd web/test && npm ci --no-audit --no-fund --loglevel=error)
VAMOR_WEB_DIR="$PWD/build-wasm/web" VAMOR_TOOL="$PWD/build/tools/vamor" \
  VAMOR_SCREENSHOT="$PWD/build-wasm/web-page.png" node --test web/test/
