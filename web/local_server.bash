# local_server.bash: the built page served on a free port of 127.0.0.1 for a script
# that drives a browser (sourced, not run; web/serve.sh serves it for a person).
#   source web/local_server.bash; serve_page BUILD_DIR
# serve_page starts Python's http.server on BUILD_DIR in the background and returns
# once it answers; page_url is then http://127.0.0.1:PORT/ and page_server its process
# id. The server is stopped when the shell exits (after what the EXIT trap did
# already, which it keeps: set that trap first).
page_url="" page_server=""

serve_page() {
  local port previous
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
  page_server=$!
  eval "set -- $(trap -p EXIT)"
  previous=${3:-}
  trap "$previous
kill $page_server 2>/dev/null || true" EXIT
  page_url="http://127.0.0.1:$port/"
  for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('$page_url')" 2>/dev/null && break
    sleep 0.1
  done
}
