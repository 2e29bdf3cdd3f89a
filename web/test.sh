#!/bin/bash
# test.sh: the page's test. Installs what it needs (Debian's Emscripten and
# Chromium, the npm packages of web/package-lock.json), builds the native program
# (for the reference traces) and the page, serves the page on localhost and runs
# web/page.test.mjs and web/page_phone.test.mjs in headless Chromium.
#   web/test.sh            (NOCTURN_SHOTS=DIR keeps the test's screenshots)
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
web="$source/web"
native_build="${NOCTURN_NATIVE_BUILD:-$source/build}"
page_build="${NOCTURN_PAGE_BUILD:-$source/build-web}"

missing=()
command -v emcmake >/dev/null || missing+=(emscripten)
command -v chromium >/dev/null || missing+=(chromium)
command -v npm >/dev/null || missing+=(npm)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "test.sh: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

if [ ! -x "$native_build/nocturn" ]; then
  cmake -S "$source" -B "$native_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native_build" --target nocturn -j"$(nproc)" >/dev/null
"$web/build.sh" "$page_build" >/dev/null
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

source "$web/local_server.bash"
serve_page "$page_build"

cd "$web"
NOCTURN_PAGE_URL="$page_url" NOCTURN_PAGE_DIR="$page_build" NOCTURN_NATIVE="$native_build/nocturn" \
  CHROMIUM="$(command -v chromium)" node --test page.test.mjs page_phone.test.mjs
