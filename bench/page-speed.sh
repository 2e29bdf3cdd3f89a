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

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$page_build" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
NOCTURN_PAGE_URL="http://127.0.0.1:$port/" NOCTURN_NATIVE="$native_build/nocturn" CHROMIUM="$(command -v chromium)" \
  node "$source/bench/page_speed.mjs"
