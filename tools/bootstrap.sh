#!/usr/bin/env bash
# bootstrap.sh: sets up a fresh Debian machine for Nocturn, builds it, and then
#   play   plays the show in a window (any further arguments go to the program)
#   test   runs every test (unit, whole-show, window under Xvfb, terminal under tmux,
#          capture, browser, NOCTURN.COM in DOSBox and in FreeDOS on Bochs and QEMU),
#          and the unit tests and the trace again under the sanitizers and as clang
#          builds them
# It installs only what is missing, with apt-get (through sudo when not root).
# The test mode's functions are called through phase, which shellcheck cannot follow.
# shellcheck disable=SC2317
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-play}
[ $# -gt 0 ] && shift

build_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libchafa-dev zlib1g-dev)
test_packages=(googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool file ffmpeg procps time g++-multilib dosbox
  tmux screen bochs bochsbios vgabios bochs-x mtools qemu-system-x86 xterm mlterm kitty desktop-file-utils appstream
  groff-base openbox shellcheck clang-14 x11-utils libxtst-dev)

missing=()
wanted=("${build_packages[@]}")
[ "$mode" = test ] && wanted+=("${test_packages[@]}")
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNOCTURN_TESTS=ON -DNOCTURN_BENCHMARKS=ON >/dev/null
if [ "$mode" = play ]; then
  cmake --build build -j"$(nproc)" --target nocturn
else
  cmake --build build -j"$(nproc)"
fi

case "$mode" in
  play)
    exec build/nocturn "$@"
    ;;
  test)
    # The phases run side by side, each writing into its own log in build/test-logs,
    # printed in this order once all are done: the plain build's tests (CTest, on the
    # screen as they run), the page's tests, and the same code under the sanitizers,
    # each build in a directory of its own: the unit tests, the trace and the terminal
    # tests under AddressSanitizer with UndefinedBehaviorSanitizer, and those and the
    # window tests under ThreadSanitizer. Any failure, and any sanitizer report, fails
    # the run (tests/sanitizers/defaults.cpp sends reports to the build's
    # sanitizer-reports/). The sanitizer builds, and their tests that do not play in
    # real time, run at a low priority beside the plain tests, the two builds one after
    # the other (memory); their real-time tests (label realtime) wait for the plain
    # tests to end, so no more of those play at once than in the plain run. Beside
    # them, at a low priority too, clang builds every target, NOCTURN.COM too, into
    # build-clang/ and runs its unit tests, the trace, and NOCTURN.COM's build test and
    # whole show in DOSBox there.
    logs=build/test-logs
    rm -rf "$logs"
    mkdir -p "$logs"
    # phase NAME COMMAND...: COMMAND's output into $logs/NAME.log, its exit code into
    # $logs/NAME.code.
    phase() {
      local name=$1 code=0
      shift
      "$@" >"$logs/$name.log" 2>&1 || code=$?
      echo $code >"$logs/$name.code"
      return $code
    }
    # The terminal's show, keys and refusals, and the window whose display is lost
    # (Xlib's exit used freed memory there); the terminal's long real-time cases (sizes, stalled
    # links, other terminal emulators: minutes each) run in the plain build only.
    # capture_window is left out of the thread build: its moments are real time, which
    # that build cannot keep up with.
    sanitizer_tests() {
      local tests='^[A-Za-z]+\.[A-Za-z]|^trace_regression$|^terminal_(show|keys|refusals)$|^window_display_lost$'
      [ "$1" = thread ] && tests="$tests|^window_"
      echo "$tests"
    }
    sanitizer_build() {
      cmake -S . -B "build-$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTURN_SANITIZE="$1" -DNOCTURN_TESTS=ON \
        -DNOCTURN_BENCHMARKS=OFF -DNOCTURN_DOS=OFF >/dev/null &&
        nice -n 10 cmake --build "build-$1" -j"$(nproc)" &&
        rm -rf "build-$1/sanitizer-reports" && mkdir -p "build-$1/sanitizer-reports"
    }
    # sanitizer_ctest SANITIZER NICENESS CTEST-OPTION...
    sanitizer_ctest() {
      local sanitizer=$1 niceness=$2
      shift 2
      nice -n "$niceness" ctest --test-dir "build-$sanitizer" --output-on-failure -j"$(nproc)" \
        -R "$(sanitizer_tests "$sanitizer")" "$@"
    }
    clang_build() {
      CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DNOCTURN_TESTS=ON \
        -DNOCTURN_BENCHMARKS=ON >/dev/null &&
        nice -n 10 cmake --build build-clang -j"$(nproc)"
    }
    clang_tests() {
      nice -n 10 ctest --test-dir build-clang --output-on-failure -j"$(nproc)" -R '^[A-Za-z]+\.[A-Za-z]|^trace_regression$|^dos_(build|show_auto)$'
    }
    clang_phases() {
      trap 'exit 143' TERM
      phase clang-build clang_build && phase clang-tests clang_tests || true
      return 0
    }
    sanitizers_early() {
      local early=""
      trap 'exit 143' TERM
      if phase address-build sanitizer_build address; then
        phase address-tests sanitizer_ctest address 10 -LE realtime &
        early=$!
      fi
      phase thread-build sanitizer_build thread && phase thread-tests sanitizer_ctest thread 10 -LE realtime || true
      [ -z "$early" ] || wait "$early"
      return 0
    }

    # Stopped (Ctrl+C, a CI's timeout), the run stops every phase it started too: all
    # its descendants, a few rounds over (a phase may start its next step meanwhile).
    descendants() {
      local child
      for child in $(ps -o pid= --ppid "$1"); do
        [ "$child" = "$BASHPID" ] && continue
        echo "$child"
        descendants "$child"
      done
    }
    stop_phases() {
      local pids
      for _ in 1 2 3 4 5; do
        pids=$(descendants $$)
        [ -n "$pids" ] || return 0
        # shellcheck disable=SC2086  # one process id a word
        kill $pids 2>/dev/null
        sleep 0.2
      done
    }
    trap 'trap - INT TERM; stop_phases; exit 130' INT
    trap 'trap - INT TERM; stop_phases; exit 143' TERM

    # With fewer cores, the phases that play in real time (the page's, each sanitizer's
    # real-time tests) run one after the other, after the plain tests.
    side_by_side=1
    [ "$(nproc)" -ge 12 ] || side_by_side=0
    page=""
    if [ -f web/test.sh ] && [ $side_by_side = 1 ]; then
      phase page bash web/test.sh &
      page=$!
    fi
    sanitizers_early &
    early=$!
    clang_phases &
    clang=$!
    status=0
    # (In the background, so that a signal's trap runs at once.)
    ctest --test-dir build --output-on-failure -j"$(nproc)" &
    wait $! || status=$?
    if [ -f web/test.sh ] && [ $side_by_side = 0 ]; then
      phase page bash web/test.sh &
      page=$!
      wait $page || true
    fi
    wait "$early" || true
    wait "$clang" || true
    realtime=()
    for sanitizer in address thread; do
      if [ "$(cat "$logs/$sanitizer-build.code")" = 0 ]; then
        phase $sanitizer-realtime sanitizer_ctest $sanitizer 0 -L realtime &
        realtime+=($!)
        [ $side_by_side = 1 ] || wait $! || true
      fi
    done
    for job in ${page:+"$page"} ${realtime[@]+"${realtime[@]}"}; do wait "$job" || true; done

    if [ -n "$page" ]; then
      echo "The page's tests:"
      cat "$logs/page.log"
      [ "$(cat "$logs/page.code")" = 0 ] || status=1
    fi
    echo "Built by clang:"
    for part in build tests; do
      [ -f "$logs/clang-$part.log" ] || continue
      if [ $part != build ] || [ "$(cat "$logs/clang-$part.code")" != 0 ]; then cat "$logs/clang-$part.log"; fi
      [ "$(cat "$logs/clang-$part.code")" = 0 ] || status=1
    done
    for sanitizer in address thread; do
      echo "Under the $sanitizer sanitizer:"
      for part in build tests realtime; do
        [ -f "$logs/$sanitizer-$part.log" ] || continue
        # The build's own lines only when it failed.
        if [ $part != build ] || [ "$(cat "$logs/$sanitizer-$part.code")" != 0 ]; then cat "$logs/$sanitizer-$part.log"; fi
        [ "$(cat "$logs/$sanitizer-$part.code")" = 0 ] || status=1
      done
      dir=build-$sanitizer
      if [ -d "$dir/sanitizer-reports" ] && [ -n "$(ls -A "$dir/sanitizer-reports")" ]; then
        cat "$dir/sanitizer-reports"/*
        echo "the $sanitizer sanitizer reported the above ($dir/sanitizer-reports)" >&2
        status=1
      fi
    done
    exit $status
    ;;
  *)
    echo "usage: tools/bootstrap.sh play|test" >&2
    exit 2
    ;;
esac
