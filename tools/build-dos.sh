#!/usr/bin/env bash
# build-dos.sh: builds NOCTURN.COM, the show as a DOS program, from the same sources
# as the native build: show/ display/ effects/ report/ and the baked assets, on the
# DOS machine of dos/ instead of the emulated PC.
#   bash tools/build-dos.sh [BUILD-DIR]        (default build-dos; NOCTURN.COM lands there)
# Needs Debian's g++ with g++-multilib (the 32-bit headers) and binutils, and libpng-dev
# for the asset baker, which runs on the build machine. NOCTURN_WEB_ADDRESS sets the
# farewell's web address, as the CMake setting of the same name does.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-dos}
mkdir -p "$build"
rm -f "$build/NOCTURN.COM"
build=$(cd "$build" && pwd)
cd "$source_dir"
web_address=${NOCTURN_WEB_ADDRESS:-$(sed -n 's/^set(NOCTURN_WEB_ADDRESS "\([^"]*\)".*/\1/p' CMakeLists.txt)}

CXX=${CXX:-g++}
generated=$build/generated
objects=$build/objects
mkdir -p "$build/host" "$generated/show" "$objects"

# ---- On the build machine: the assets and the trigonometric tables ----------------------
"$CXX" -std=c++20 -O2 -o "$build/host/bake_assets" tools/bake_assets.cpp -lpng
"$build/host/bake_assets" palette assets/showPalette.txt "$generated/show_palette.cpp"
"$build/host/bake_assets" glyphs assets/glyphs.txt "$generated/glyphs.cpp"
"$build/host/bake_assets" logo assets/logo.png "$generated/logo.cpp"
"$CXX" -std=c++20 -O2 -I. -o "$build/host/make_trig_tables" dos/make_trig_tables.cpp effects/trig.cpp
"$build/host/make_trig_tables" "$generated/trig_tables.cpp"
sed "s|@NOCTURN_WEB_ADDRESS@|$web_address|" show/settings.h.in >"$generated/show/settings.h"

# ---- For the DOS machine: 32-bit protected-mode 386 code, no floating point, no C library
flags=(-std=c++20 -m32 -march=i386 -mgeneral-regs-only -mpreferred-stack-boundary=2 -ffreestanding
       -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
       -fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections
       -Os -Wall -Wextra -I. -I"$generated" -fcallgraph-info=su)
# -fcallgraph-info=su: each object's calls and frame sizes (a .ci file beside it), from
# which tools/dos-stack.awk finds the deepest chain of calls the stack must hold. clang
# builds it too (a second compiler's warnings and code), with its own name for the
# stack's alignment and without the call graph, which is GCC's alone.
clang=0
"$CXX" --version 2>/dev/null | grep -q clang && clang=1
if [ $clang = 1 ]; then
  for i in "${!flags[@]}"; do
    case ${flags[$i]} in
      -mpreferred-stack-boundary=2) flags[i]=-mstack-alignment=4 ;;
      -fcallgraph-info=su) unset 'flags[i]' ;;
      # clang's takes long double away from the library's headers; no vector
      # registers, and the build test finds any coprocessor instruction instead.
      -mgeneral-regs-only) flags[i]=-mno-mmx; flags+=(-mno-sse) ;;
    esac
  done
  flags=("${flags[@]}")
fi
# The memory routines must not be compiled into calls of themselves.
no_builtin_loops=(-fno-tree-loop-distribute-patterns)
[ $clang = 1 ] && no_builtin_loops=(-fno-builtin)
rm -f "$objects"/*.ci
# The sources, from dos/sources.txt; then the generated ones.
sources=$(
  include=() exclude=()
  while read -r pattern; do
    case $pattern in '' | '#'*) ;; '!'*) exclude+=("${pattern#!}") ;; *) include+=("$pattern") ;; esac
  done <dos/sources.txt
  for pattern in "${include[@]}"; do
    for file in $pattern; do
      keep=1
      for left_out in ${exclude[@]+"${exclude[@]}"}; do [[ $file == "$left_out" ]] && keep=0; done
      [ $keep = 1 ] && [ -f "$file" ] && echo "$file"
    done
  done)
sources="$sources $generated/show_palette.cpp $generated/glyphs.cpp $generated/logo.cpp $generated/trig_tables.cpp"
object_list=()
for source in $sources; do
  object=$objects/$(echo "${source#"$build/"}" | tr / _).o
  "$CXX" "${flags[@]}" -c "$source" -o "$object"
  object_list+=("$object")
done
# The memory routines must not be compiled into calls of themselves.
"$CXX" "${flags[@]}" "${no_builtin_loops[@]}" -c dos/runtime.cpp -o "$objects/runtime.o"
for part in start switch gates; do
  "$CXX" -m32 -march=i386 -I. -c dos/$part.S -o "$objects/$part.o"
done
object_list=("$objects/start.o" "$objects/switch.o" "$objects/gates.o" "${object_list[@]}" "$objects/runtime.o")

# ---- Linking -------------------------------------------------------------------------------
# Video memory sits at linear address A0000h, which is a different offset for every
# segment DOS loads the program at. It is linked twice, with videoSegmentA000 at 0
# and at 1000000h: the words that differ are the references, which the start-up moves
# by A0000h minus the segment's base (dos/main.cpp).
link() {
  ld -m elf_i386 -T dos/nocturn.ld --gc-sections --no-warn-rwx-segments --defsym=videoSegmentA000="$1" -Map="$2.map" \
     -o "$2.elf" "${object_list[@]}"
  objcopy -O binary -j .text -j .rodata -j .data "$2.elf" "$2.bin"
}
link 0 "$build/nocturn"
link 0x1000000 "$build/nocturn-moved"
symbol() { nm "$build/nocturn.elf" | awk -v name="$1" '$3 == name { print $1 }'; }
symbol_size() { printf '%d' "0x$(nm -S "$build/nocturn.elf" | awk -v name="$1" '$4 == name { print $2 }')"; }

# Each reference differs in its top byte only, 00h against 01h (cmp -l: the 1-based
# position, then the two bytes in octal); anything else is not a word this can move.
differences=$(cmp -l "$build/nocturn.bin" "$build/nocturn-moved.bin" || true)
if ! awk '$2 != 0 || $3 != 1 { exit 1 }' <<<"$differences"; then
  echo "build-dos: a reference to video memory that is not a 32-bit word" >&2
  exit 1
fi
mapfile -t sites < <(awk 'NF { print $1 - 1 - 3 + 256 }' <<<"$differences")
if [ ${#sites[@]} -eq 0 ] || [ ${#sites[@]} -gt 31 ]; then
  echo "build-dos: ${#sites[@]} references to video memory; expected 1 to 31" >&2
  exit 1
fi
# The table: the count, then the words' offsets, each 32 bits, least significant byte first.
little_endian() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)); }
table=$(( 0x$(symbol vgaRelocations) - 0x100 ))
{
  printf '%b' "$(little_endian ${#sites[@]})"
  for site in "${sites[@]}"; do printf '%b' "$(little_endian "$site")"; done
} | dd of="$build/nocturn.bin" bs=1 seek=$table conv=notrunc status=none

# ---- Limits and sizes -------------------------------------------------------------------
size=$(stat -c %s "$build/nocturn.bin")
bss_end=$(( 0x$(symbol __bss_end) ))
stack_room=$(( 0xFFFC - bss_end ))
if [ "$size" -gt 65280 ]; then
  echo "build-dos: NOCTURN.COM is $size bytes, more than a .COM may have (65280)" >&2
  exit 1
fi
# The stack holds the deepest chain of the program's calls and, on top of any of them,
# what interrupts put there: the hardware interrupts' handlers and the BIOS's video
# services run on it (DOS switches to stacks of its own), 2 KB by a wide margin.
interrupt_room=2048
if [ $clang = 1 ]; then
  stack_chain="0 not measured: clang gives no call graph; a GCC build checks the stack"
else
  stack_chain=$(awk -v entry=dosMain -f tools/dos-stack.awk "$objects"/*.ci)
fi
stack_need=${stack_chain%% *}
if [ $stack_room -lt $((stack_need + interrupt_room)) ]; then
  echo "build-dos: only $stack_room bytes are left for the stack in the program's segment; the deepest calls" \
       "need $stack_need (${stack_chain#* }) and the interrupts $interrupt_room more" >&2
  exit 1
fi
mv "$build/nocturn.bin" "$build/NOCTURN.COM"
rm -f "$build/nocturn-moved.bin"

code=$(( 0x$(symbol __text_end) - 0x100 ))
logo=$(symbol_size logoPicture)
font=$(symbol_size glyphTable)
palettes=$(( $(symbol_size showPalette) + $(symbol_size plasmaPalette) ))
data=$(( size - code - logo - font - palettes ))
bss=$(( bss_end - 0x$(symbol __bss_start) ))
printf 'NOCTURN.COM: %d bytes (%d free of 65280)\n' "$size" $(( 65280 - size ))
printf '  code %d, data %d, logo %d, font %d, palettes %d; then .bss %d and %d for the stack\n' \
  "$code" "$data" "$logo" "$font" "$palettes" "$bss" "$stack_room"
printf '  the deepest calls need %d bytes of stack (%s), %d with the interrupts'"'"' room\n' \
  "$stack_need" "${stack_chain#* }" $((stack_need + interrupt_room))
