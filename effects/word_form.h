// word_form.h: which form of the effects' fast kernels a target takes, decided here
// for every effect at once.
//   wideWords    64-bit words (NOCTURN_WORDS_64) with the compiler's vectors where SSE2
//                is there: the native build and the page (and any target not named below).
//   registers32  a 32-bit register machine without vector or floating-point
//                registers, whose cost is the number of instructions it runs: the
//                386 of the DOS program. Its forms keep a value in a register from one
//                pixel to the next and take one step per pixel, in one chain.
// The 32-bit forms are compiled on every target, so the tests hold them to the plain
// references wherever they run; the choice of the one the show calls is made here.
#pragma once

#include <cstdint>

enum class WordForm { wideWords, registers32 };

// Whether the wide form's words are 64 bits: where the target computes with 64-bit
// integers, whatever the width of its pointers (WebAssembly's are 32 bits, its
// integers 64). The turns' words and their 8-byte blocks hang on it.
#if UINTPTR_MAX > 0xFFFFFFFFu || defined(__wasm__)
#define NOCTURN_WORDS_64 1
#else
#define NOCTURN_WORDS_64 0
#endif

#if defined(__i386__) && !defined(__SSE2__)
// Where the 32-bit form is the target's own, the other is not built at all.
#define NOCTURN_REGISTERS_32 1
inline constexpr WordForm fastWordForm = WordForm::registers32;
#else
inline constexpr WordForm fastWordForm = WordForm::wideWords;
#endif
