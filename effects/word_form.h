// word_form.h: which form of the effects' fast kernels a target takes, decided here
// for every effect at once.
//   wideWords    64-bit words, with the compiler's vectors where SSE2 is there: the
//                native build (and any target not named below).
//   registers32  a 32-bit register machine without vector or floating-point
//                registers, whose cost is the number of instructions it runs: the
//                386 of the DOS program. Its forms keep a value in a register from one
//                pixel to the next and take one step per pixel, in one chain.
// Every form is compiled on every target, so the tests hold each to the plain
// reference wherever they run; only the choice of the one the show calls is made here.
#pragma once

enum class WordForm { wideWords, registers32 };

#if defined(__i386__) && !defined(__SSE2__)
inline constexpr WordForm fastWordForm = WordForm::registers32;
#else
inline constexpr WordForm fastWordForm = WordForm::wideWords;
#endif
