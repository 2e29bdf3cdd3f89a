#!/usr/bin/env bash
# kernels.sh: instructions per call of each effect kernel as the DOS program runs
# them: the effects compiled for a 32-bit x86 host with NOCTURN.COM's processor and
# optimisation flags (-march=i386 -Os, no vector or floating-point registers in the
# kernels), counted with callgrind. The DOS program runs the same instructions, each
# with its operand-size and address-size prefixes (which Bochs's clock does not count).
#   bash bench/dos/kernels.sh [BUILD-DIR] [KERNEL...]   (default build-dos-kernels; all kernels)
# Needs g++-multilib and valgrind.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-dos-kernels}
shift || true
mkdir -p "$build"
build=$(cd "$build" && pwd)
cd "$source_dir"
command -v valgrind >/dev/null || { echo "kernels: valgrind is not installed" >&2; exit 2; }
CXX=${CXX:-g++}
"$CXX" -std=c++20 -O2 -I. -o "$build/make_trig_tables" dos/make_trig_tables.cpp effects/trig.cpp
"$build/make_trig_tables" "$build/trig_tables.cpp"
"$CXX" -std=c++20 -O2 -o "$build/bake_assets" tools/bake_assets.cpp -lpng
"$build/bake_assets" glyphs assets/glyphs.txt "$build/glyphs.cpp"
kernel_flags=(-std=c++20 -m32 -march=i386 -mgeneral-regs-only -ffreestanding -mpreferred-stack-boundary=2 -fno-pic -fno-pie
              -fno-exceptions -fno-rtti -fno-stack-protector -fcf-protection=none -Os -I.)
objects=()
for source in effects/fire.cpp effects/fire32.cpp effects/plasma.cpp effects/plasma_rotation.cpp effects/double_plasma_rotation.cpp \
              effects/turn.cpp effects/twist.cpp effects/particles.cpp effects/font.cpp display/video.cpp \
              "$build/trig_tables.cpp" "$build/glyphs.cpp"; do
  object=$build/$(basename "$source" .cpp).o
  "$CXX" "${kernel_flags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done
"$CXX" -std=c++20 -m32 -O1 -fno-pie -no-pie -I. -o "$build/kernels" bench/dos/kernels.cpp "${objects[@]}"

kernels=("$@")
[ ${#kernels[@]} -gt 0 ] || kernels=(fire plasmaField turnField sampleGrids twistFrame particlesWander particlesFall wanderFrame
                                     fireOnPicture captionFrame presentFrame clearBackBuffer)
calls=10
printf '%-18s %12s\n' kernel 'instructions'
for kernel in "${kernels[@]}"; do
  out=$build/callgrind.$kernel
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*measuredCalls*' \
    "$build/kernels" "$kernel" $calls >/dev/null 2>&1
  total=$(awk '/^summary:/ { print $2 }' "$out")
  printf '%-18s %12d\n' "$kernel" $(( total / calls ))
done
