#!/bin/bash
# serve.sh: serves the built page on http://localhost:PORT/ (default 8000).
#   web/serve.sh [PORT] [BUILD_DIR]
set -euo pipefail
source="$(cd "$(dirname "$0")/.." && pwd)"
port="${1:-8000}"
build="${2:-$source/build-web}"
[ -f "$build/index.html" ] || { echo "serve.sh: no page in $build; run web/build.sh first" >&2; exit 1; }
echo "Serving $build on http://localhost:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build"
