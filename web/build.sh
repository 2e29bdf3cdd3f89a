#!/bin/bash
# build.sh: builds the page with Debian's Emscripten into build-web/ (or the folder
# given): index.html, page_tools.js, page.js, page.css, nocturn.js and nocturn.wasm side by side.
#   web/build.sh [BUILD_DIR]
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$source/build-web}"
# Debian's emcc runs its JavaScript tools on the system's Node.js, which finds
# their modules (acorn and friends) only in Debian's own module folder.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
command -v emcmake >/dev/null || { echo "build.sh: emcmake not found; install Debian's emscripten package" >&2; exit 1; }
emcmake cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
echo "The page is in $build (serve it with web/serve.sh)."
