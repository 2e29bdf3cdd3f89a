#!/usr/bin/env bash
# measure-page-cpu.sh: how much processor time the page costs in Chromium.
#
# Serves the built page (web/build.sh) on localhost, opens it in Debian's Chromium
# in a real window on an Xvfb display of its own (960x720, the window's default
# size), starts the show and adds up the user plus system time (/proc/PID/stat,
# with the times of exited children) of every process of the browser over the wall
# time, split into the renderer (the page's JavaScript and WebAssembly, the canvas),
# the GPU process (compositing, in software here), the browser process and the rest
# (utility processes, zygotes). Xvfb's own time is given apart. Windows, on the
# show's clock: 5 s to 35 s (the graphics scenes: logo, twist, fire, captions,
# particles; the same span as the window's figure in bench/README.md) and the plasmas,
# then the greetings (to the scenes' marks); for scale, first a blank page and then
# the page's start screen, in the same browser. Then all of it again with Chromium
# headless. The page's viewport is 960x720 CSS pixels in both.
#
#   tools/measure-page-cpu.sh [--display N] [--no-headless] [--shots DIR] [BUILD_DIR]
#
#   --display N    the Xvfb display to use (default: a free one Xvfb picks)
#   --no-headless  measure the window only
#   --shots DIR    keep pictures of the page taken while the show plays (the
#                  window's from the X display, at 20 s and 47 s; the headless
#                  browser's from the browser after the greetings, so that it
#                  costs nothing measured)
#   BUILD_DIR      the built page (default: build-web)
#
# The browser is driven through its DevTools port (a page target, one evaluation at
# each window's edge; nothing polls while a window is measured). It is a measuring
# tool, not a test: the figures move with the machine's load, printed beside them.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
display=""
headless=1
shots=""
build=""
while [ $# -gt 0 ]; do
  case $1 in
    --display) display=${2:?--display needs a number}; shift 2 ;;
    --no-headless) headless=0; shift ;;
    --shots) shots=${2:?--shots needs a folder}; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    -*) echo "measure-page-cpu.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
build=${build:-$source/build-web}
fail() { echo "measure-page-cpu.sh: $*" >&2; exit 1; }

command -v chromium >/dev/null || fail "chromium not found (apt-get install chromium; bash web/test.sh installs it)"
command -v Xvfb >/dev/null || fail "Xvfb not found (apt-get install xvfb; tools/bootstrap.sh test installs it)"
command -v node >/dev/null || fail "node not found (apt-get install nodejs; bash web/test.sh installs it)"
command -v python3 >/dev/null || fail "python3 not found (apt-get install python3)"
[ -f "$build/index.html" ] && [ -f "$build/nocturn.wasm" ] || fail "no built page in $build (run web/build.sh first)"
[ -z "$display" ] || [[ $display =~ ^[0-9]+$ ]] || fail "--display needs a number, not $display"
[ -z "$display" ] || [ ! -e "/tmp/.X$display-lock" ] || fail "display :$display is in use"
if [ -n "$shots" ]; then
  mkdir -p "$shots" 2>/dev/null && [ -w "$shots" ] || fail "cannot write pictures into $shots"
  command -v ffmpeg >/dev/null || fail "ffmpeg not found, needed for --shots (apt-get install ffmpeg)"
fi
node --no-warnings --experimental-websocket -e 'if (typeof WebSocket !== "function") process.exit(1)' 2>/dev/null ||
  fail "this node has no WebSocket (node 20.10 or later is needed)"

work=$(mktemp -d)
xvfb="" server="" browser=""
# Ends the browser (and the processes of its tree), the server and Xvfb.
stopBrowser() {
  [ -n "$browser" ] || return 0
  local tree
  tree=$(treePids "$browser")
  kill "$browser" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$browser" 2>/dev/null || break; sleep 0.1; done
  # shellcheck disable=SC2086
  kill -9 $tree 2>/dev/null || true
  wait "$browser" 2>/dev/null || true
  browser=""
}
cleanUp() {
  stopBrowser
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanUp EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ticksPerSecond=$(getconf CLK_TCK)

# The processes of the tree under pid $1 (itself included), one a line.
treePids() {
  local root=$1 path line pid rest
  local -A parentOf=()
  local -a fields
  for path in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$path" || continue
    pid=${line%% *}
    rest=${line##*) }
    read -ra fields <<<"$rest"
    parentOf[$pid]=${fields[1]}
  done
  for pid in "${!parentOf[@]}"; do
    local up=$pid
    while [ -n "$up" ] && [ "$up" != 0 ] && [ "$up" != 1 ] && [ "$up" != "$root" ]; do up=${parentOf[$up]:-}; done
    [ "$up" != "$root" ] || echo "$pid"
  done
}

# One line per kind of process in the tree under pid $1: KIND TICKS, the ticks being
# user + system time of the processes and of their exited (reaped) children.
kindTicks() {
  local pid line rest kind cmdline
  local -a fields
  local -A sum=([browser]=0 [renderer]=0 [gpu]=0 [other]=0)
  for pid in $(treePids "$1"); do
    read -r line 2>/dev/null <"/proc/$pid/stat" || continue
    cmdline=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    rest=${line##*) }
    read -ra fields <<<"$rest"
    case $cmdline in
      *--type=renderer*) kind=renderer ;;
      *--type=gpu-process*) kind=gpu ;;
      *--type=*) kind=other ;;
      *) kind=browser ;;
    esac
    sum[$kind]=$((sum[$kind] + fields[11] + fields[12] + fields[13] + fields[14]))
  done
  for kind in browser renderer gpu other; do echo "$kind ${sum[$kind]}"; done
}

# User + system ticks of pid $1 alone.
ownTicks() {
  local line rest
  local -a fields
  read -r line <"/proc/$1/stat"
  rest=${line##*) }
  read -ra fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}

# The DevTools client: evaluates an expression in the page target (and prints its
# value as JSON), navigates it, or saves a screenshot of it.
cat >"$work/devtools.mjs" <<'EOF'
const [port, action, argument] = process.argv.slice(2);
const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
const target = targets.find((t) => t.type === 'page');
if (!target) throw new Error('no page in the browser');
const socket = new WebSocket(target.webSocketDebuggerUrl);
await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = () => reject(new Error('no DevTools connection')); });
let id = 0;
const waiting = new Map();
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (waiting.has(message.id)) waiting.get(message.id)(message);
};
const call = (method, params = {}) => new Promise((resolve, reject) => {
  waiting.set(++id, (message) => (message.error ? reject(new Error(message.error.message)) : resolve(message.result)));
  socket.send(JSON.stringify({ id, method, params }));
});
if (action === 'eval') {
  const { result, exceptionDetails } = await call('Runtime.evaluate', { expression: argument, returnByValue: true, awaitPromise: true });
  if (exceptionDetails) throw new Error(exceptionDetails.exception?.description || exceptionDetails.text);
  console.log(JSON.stringify(result.value ?? null));
} else if (action === 'size') {
  // The page's viewport to WIDTHxHEIGHT CSS pixels: the window grows by what its
  // frame and bars take.
  const [width, height] = argument.split('x').map(Number);
  const { result } = await call('Runtime.evaluate', { expression: '[outerWidth - innerWidth, outerHeight - innerHeight]', returnByValue: true });
  const { windowId } = await call('Browser.getWindowForTarget', { targetId: target.id });
  await call('Browser.setWindowBounds', { windowId, bounds: { width: width + result.value[0], height: height + result.value[1] } });
} else if (action === 'go') {
  await call('Page.navigate', { url: argument });
} else if (action === 'shot') {
  const { data } = await call('Page.captureScreenshot', { format: 'png' });
  (await import('node:fs')).writeFileSync(argument, Buffer.from(data, 'base64'));
}
socket.close();
EOF
devtools() { node --no-warnings --experimental-websocket "$work/devtools.mjs" "$port" "$@"; }
# Evaluates $1 in the page until it is true (at most $2 seconds).
waitFor() {
  local until=$((SECONDS + ${2:-30}))
  while [ "$(devtools eval "Boolean($1)" 2>/dev/null)" != true ]; do
    [ $SECONDS -lt $until ] || fail "the page did not get to: $1"
    sleep 0.2
  done
}

# Xvfb, on the display asked for or on a free one.
if [ -n "$display" ]; then
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
else
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=$(tr -dc 0-9 <"$work/display")
fi
kill -0 "$xvfb" 2>/dev/null && [ -n "$display" ] && [ -e "/tmp/.X11-unix/X$display" ] ||
  fail "Xvfb did not start: $(tail -1 "$work/xvfb.log")"

# The page, served as web/serve.sh does, on a free port.
source "$source/web/local_server.bash"
serve_page "$build"
server=$page_server
pageUrl="${page_url}?seed=1"

# One window of measuring: NAME, then the clock readings are taken by the caller.
declare -A startTicks=()
startWall=0 startXvfb=0
beginWindow() {
  local kind ticks
  startWall=$(date +%s.%N)
  while read -r kind ticks; do startTicks[$kind]=$ticks; done < <(kindTicks "$browser")
  startXvfb=$(ownTicks "$xvfb")
}
# Prints the window's line: NAME and a note (e.g. the show's clock and frame rate).
endWindow() {
  local name=$1 note=$2 kind ticks wall total=0 line
  local -A delta=()
  wall=$(date +%s.%N)
  while read -r kind ticks; do
    delta[$kind]=$((ticks - startTicks[$kind]))
    total=$((total + delta[$kind]))
  done < <(kindTicks "$browser")
  local xvfbTicks=$(($(ownTicks "$xvfb") - startXvfb))
  read -r load _ </proc/loadavg
  line=$(awk -v w="$wall" -v s="$startWall" -v hz="$ticksPerSecond" -v t="$total" -v r="${delta[renderer]}" \
           -v g="${delta[gpu]}" -v b="${delta[browser]}" -v o="${delta[other]}" -v x="$xvfbTicks" \
    'BEGIN { d = w - s; c = hz * d;
             printf "%5.1f s  %5.3f  %5.3f  %5.3f  %5.3f  %5.3f  %5.3f", d, t / c, r / c, g / c, b / c, o / c, x / c }')
  printf '%-30s %s  %5s  %s\n' "$name" "$line" "$load" "$note"
}

# The show's clock in seconds and its presents so far, as "SECONDS PRESENTS".
showClock() {
  devtools eval '[window.nocturn.seconds(), window.nocturn.presents()].join(" ")' | tr -d '"'
}
# Sleeps until the show's clock reads $1 seconds.
sleepUntilShow() {
  local now
  read -r now _ < <(showClock)
  sleep "$(awk -v t="$1" -v n="$now" 'BEGIN { d = t - n; print (d > 0 ? d : 0) }')"
}
# The note of a show window: the clock's span and the show's presents per second.
showNote() {
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" \
    'BEGIN { printf "show %.1f-%.1f s, %.1f presents/s", a, c, (d - b) / (c - a) }'
}

# A picture of the page into the shots folder: from the X display (the window) or
# from the browser (headless).
shot() {
  [ -n "$shots" ] || return 0
  if [ "$mode" = window ]; then
    ffmpeg -loglevel error -y -f x11grab -video_size 960x720 -i ":$display+0,0" -frames:v 1 "$shots/$1.png" </dev/null
  else
    devtools shot "$shots/$1.png"
  fi
}

# The blank page, in the window as an application window (no tabs, no address bar),
# the page then taking its place.
blank='data:text/html,<title>blank</title>'
flags=(--user-data-dir="$work/profile" --no-first-run --no-default-browser-check --disable-background-networking
       --disable-component-update --disable-sync --remote-debugging-port=0 --window-position=0,0 --window-size=960,720)
# As root Chromium runs only without its sandbox; --test-type keeps the warning bar
# about it off the page, so the page has the whole window.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox --test-type)

version=$(chromium --version 2>/dev/null | tail -1)
echo "$version; $(nproc) processors; Xvfb :$display"
echo "cores (processor seconds per second): all of Chromium, then renderer, GPU process, browser process, other; Xvfb apart"
printf '%-30s %7s  %5s  %5s  %5s  %5s  %5s  %5s  %5s\n' window wall all render gpu browse other Xvfb load

modes=(window)
[ "$headless" -eq 0 ] || modes+=(headless)
for mode in "${modes[@]}"; do
  rm -rf "$work/profile"
  if [ "$mode" = window ]; then
    DISPLAY=":$display" chromium "${flags[@]}" --app="$blank" >"$work/chromium.log" 2>&1 &
  else
    chromium "${flags[@]}" --headless "$blank" >"$work/chromium.log" 2>&1 &
  fi
  browser=$!
  for _ in $(seq 100); do [ -s "$work/profile/DevToolsActivePort" ] && break; sleep 0.1; done
  [ -s "$work/profile/DevToolsActivePort" ] || fail "Chromium did not start: $(tail -1 "$work/chromium.log")"
  port=$(head -1 "$work/profile/DevToolsActivePort")
  waitFor 'document.readyState === "complete"'
  devtools size 960x720
  waitFor 'innerWidth === 960 && innerHeight === 720' 5
  sleep 3

  beginWindow
  sleep 10
  endWindow "$mode: blank page" ""

  devtools go "$pageUrl"
  waitFor 'window.nocturn && window.nocturn.state === "ready"'
  # The scenes' first moments, from the seek bar's marks: "SECONDS NAME" a line.
  devtools eval '[...document.querySelectorAll("#marks span")].map((mark) =>
    (parseFloat(mark.style.left) / 100 * Number(document.getElementById("seek").getAttribute("aria-valuemax"))).toFixed(2) +
    " " + mark.title).join("\n")' | sed 's/^"//; s/"$//; s/\\n/\n/g' >"$work/marks"
  sceneAt() { awk -v name="$1" '{ at = $1; $1 = ""; if (substr($0, 2) == name) { print at; exit } }' "$work/marks"; }
  plasmaAt=$(sceneAt plasma) greetingsAt=$(sceneAt greetings) endAt=$(sceneAt END)
  [ -n "$plasmaAt" ] && [ -n "$greetingsAt" ] && [ -n "$endAt" ] || fail "the page's scene marks lack plasma, greetings or END"
  [ "$mode" != window ] || echo "scenes: $(awk '{ at = $1; $1 = ""; printf "%s%s %s", (NR > 1 ? ", " : ""), substr($0, 2), at }' "$work/marks")"
  sleep 2
  beginWindow
  sleep 10
  endWindow "$mode: start screen" ""

  devtools eval 'document.getElementById("start").click()' >/dev/null
  waitFor 'window.nocturn.state === "running"' 5
  sleepUntilShow 5
  read -r s1 p1 < <(showClock)
  beginWindow
  if [ "$mode" = window ]; then sleepUntilShow 20; shot "$mode-20s"; fi
  sleepUntilShow 35
  read -r s2 p2 < <(showClock)
  endWindow "$mode: graphics scenes" "$(showNote "$s1" "$p1" "$s2" "$p2")"
  # The plasmas begin before 35 s: their window starts where the first one ends.
  if awk -v a="$plasmaAt" -v b="$s2" 'BEGIN { exit !(a > b) }'; then
    sleepUntilShow "$plasmaAt"
    read -r s2 p2 < <(showClock)
  fi
  beginWindow
  if [ "$mode" = window ]; then sleepUntilShow 47; shot "$mode-47s"; fi
  sleepUntilShow "$greetingsAt"
  read -r s3 p3 < <(showClock)
  endWindow "$mode: plasmas" "$(showNote "$s2" "$p2" "$s3" "$p3")"
  beginWindow
  sleepUntilShow "$endAt"
  read -r s4 p4 < <(showClock)
  endWindow "$mode: greetings" "$(showNote "$s3" "$p3" "$s4" "$p4")"
  [ "$mode" = window ] || shot "$mode-greetings"
  stopBrowser
done
