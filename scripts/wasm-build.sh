#!/usr/bin/env bash
# Builds the WebAssembly module with Emscripten and lays out the npm package
# in BUILD_DIR/package: vamor.js and vamor.d.ts with the plain and the SIMD
# module (vamor_core.mjs/.wasm, vamor_core_simd.mjs/.wasm); and the scoring
# page in BUILD_DIR/web.
#   bash scripts/wasm-build.sh [BUILD_DIR]   (default build-wasm)
# Installs Emscripten and Node when missing. VAMOR_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-wasm}

bash scripts/portability-deps.sh wasm
# Emscripten's JavaScript optimiser loads Debian's acorn from Node's module path.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${VAMOR_JOBS:-$(nproc)}"
mkdir -p "$build/package"
cp wasm/package.json wasm/vamor.js wasm/vamor.d.ts wasm/README.md "$build/wasm/vamor_core.mjs" \
  "$build/wasm/vamor_core.wasm" "$build/wasm/vamor_core_simd.mjs" "$build/wasm/vamor_core_simd.wasm" \
  "$build/package/"
# The scoring page with the package beside it (serve the folder to open it).
mkdir -p "$build/web"
cp web/index.html web/page.js "$build/package/"*.js "$build/package/"*.mjs "$build/package/"*.wasm \
  "$build/web/"
echo "npm package laid out in $build/package, the page in $build/web"
