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

build_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libchafa-dev)
test_packages=(googletest libgtest-dev libbenchmark-dev xvfb xauth xdotool file ffmpeg procps g++-multilib dosbox
  tmux bochs bochsbios vgabios bochs-x mtools qemu-system-x86 desktop-file-utils appstream groff-base openbox)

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
    ;;
  *)
    echo "usage: tools/bootstrap.sh play|test" >&2
    exit 2
    ;;
esac
