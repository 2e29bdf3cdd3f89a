#!/usr/bin/env bash
# bootstrap.sh: sets up a fresh Debian machine for Nocturn, builds it, and then
#   play   plays the show in a window (any further arguments go to the program)
#   test   runs every test (unit, whole-show, window under Xvfb, terminal under tmux,
#          capture, browser, NOCTURN.COM in DOSBox and in FreeDOS on Bochs and QEMU)
# It installs only what is missing, with apt-get (through sudo when not root).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-play}
[ $# -gt 0 ] && shift

build_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libchafa-dev zlib1g-dev)
test_packages=(googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool file ffmpeg procps g++-multilib dosbox
  tmux bochs bochsbios vgabios bochs-x mtools qemu-system-x86 xterm mlterm kitty desktop-file-utils appstream
  groff-base openbox)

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
    ctest --test-dir build --output-on-failure -j"$(nproc)"
    if [ -f web/test.sh ]; then bash web/test.sh; fi
    # The same code under the sanitizers, each build in a directory of its own: the unit
    # tests, the trace and the terminal tests under AddressSanitizer with
    # UndefinedBehaviorSanitizer, and those and the window tests under
    # ThreadSanitizer. Any report fails the run (tests/sanitizers/defaults.cpp sends
    # them to the build's sanitizer-reports/).
    for sanitizer in address thread; do
      dir=build-$sanitizer
      # The terminal's show, keys and refusals; its long real-time cases (sizes, stalled
      # links, other terminal emulators: minutes each) run in the plain build only.
      tests='^[A-Za-z]+\.[A-Za-z]|^trace_regression$|^terminal_(show|keys|refusals)$'
      # capture_window is left out: its moments are real time, which the thread build
      # cannot keep up with.
      [ $sanitizer = thread ] && tests="$tests|^window_"
      cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOCTURN_SANITIZE=$sanitizer -DNOCTURN_TESTS=ON \
        -DNOCTURN_BENCHMARKS=OFF -DNOCTURN_DOS=OFF >/dev/null
      cmake --build "$dir" -j"$(nproc)"
      rm -rf "$dir/sanitizer-reports"
      mkdir -p "$dir/sanitizer-reports"
      echo "Under the $sanitizer sanitizer:"
      status=0
      ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -R "$tests" || status=$?
      if [ -n "$(ls -A "$dir/sanitizer-reports")" ]; then
        cat "$dir/sanitizer-reports"/*
        echo "the $sanitizer sanitizer reported the above ($dir/sanitizer-reports)" >&2
        status=1
      fi
      [ $status -eq 0 ] || exit $status
    done
    ;;
  *)
    echo "usage: tools/bootstrap.sh play|test" >&2
    exit 2
    ;;
esac
