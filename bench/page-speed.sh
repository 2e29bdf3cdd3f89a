#!/bin/bash
# page-speed.sh: the page's speed in Debian's Chromium beside the native program's:
# the whole show on the virtual clock, and seek latency on the desktop and with the
# CPU throttled 6x (bench/page_speed.mjs says what is measured and how).
#   bench/page-speed.sh [NATIVE_BUILD [PAGE_BUILD]]   (defaults: build, build-web)
# Needs what web/test.sh installs (Chromium, Node.js, web/'s npm packages) and the
# two builds; PAGE_SPEED_RUNS=N sets the repetitions.
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
native_build="${1:-$source/build}"
page_build="${2:-$source/build-web}"
fail() { echo "page-speed.sh: $*" >&2; exit 1; }
[ -x "$native_build/nocturn" ] || fail "no native program in $native_build (build it first)"
[ -f "$page_build/index.html" ] && [ -f "$page_build/nocturn.wasm" ] || fail "no built page in $page_build (run web/build.sh first)"
[ -d "$source/web/node_modules/playwright-core" ] || fail "no playwright-core in web/node_modules (run: cd web && npm ci)"
command -v chromium >/dev/null || fail "chromium not found (bash web/test.sh installs it)"

source "$source/web/local_server.bash"
serve_page "$page_build"
NOCTURN_PAGE_URL="$page_url" NOCTURN_NATIVE="$native_build/nocturn" CHROMIUM="$(command -v chromium)" \
  node "$source/bench/page_speed.mjs"
