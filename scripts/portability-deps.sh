#!/usr/bin/env bash
# Installs the Debian packages that the other-processor, WebAssembly and
# browser builds need, when missing:
#   bash scripts/portability-deps.sh cross ARCH   cross compiler for ARCH and qemu-user
#   bash scripts/portability-deps.sh wasm         Emscripten and Node
#   bash scripts/portability-deps.sh browser      Emscripten, Node and Chromium
set -euo pipefail
packages=()
case "${1:-}" in
  cross) packages+=("g++-${2:?usage: portability-deps.sh cross ARCH}-linux-gnu" qemu-user) ;;
  wasm) packages+=(emscripten node-acorn node-typescript) ;;
  browser) packages+=(emscripten node-acorn node-typescript chromium python3) ;;
  *) echo "usage: portability-deps.sh cross ARCH | wasm | browser" >&2; exit 2 ;;
esac
# Node and npm may come from another packaging of Node that includes npm
# (which Debian's npm package conflicts with): only a missing command is installed.
if [ "$1" != cross ]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
bash "$(dirname "$0")/install-deps.sh" "${packages[@]}"
