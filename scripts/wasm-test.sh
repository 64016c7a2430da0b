#!/usr/bin/env bash
# Builds the WebAssembly package and tests it with Node: the library's unit
# tests compiled to WebAssembly; the plain and the SIMD form against the reference outputs of every sample and development
# image under every setting and against the native tool (built in build/
# when missing), bad input, and the npm package packed and installed.
#   bash scripts/wasm-test.sh        VAMOR_JOBS sets the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/wasm-build.sh build-wasm
if [ ! -x build/tools/vamor ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target vamor_cli -j"${VAMOR_JOBS:-$(nproc)}"
fi
# The library's unit tests compiled to WebAssembly (Node's fetch cannot read
# the .wasm by path, hence the flag).
NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build-wasm -DVAMOR_WASM_TESTS=ON >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build build-wasm --target vamor_wasm_tests -j"${VAMOR_JOBS:-$(nproc)}"
node --no-experimental-fetch build-wasm/wasm/vamor_wasm_tests.js
VAMOR_WASM_PACKAGE="$PWD/build-wasm/package" VAMOR_TOOL="$PWD/build/tools/vamor" \
  node --test wasm/test/
