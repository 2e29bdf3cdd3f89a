// format.h: the runtime's printf formatter, shared by both machines.
//
// The C conversions d i u x X o c s and %%, with the flags - 0 + space, a width and
// a precision (no "*"), and the length modifiers h and l; "%lc" writes the low 8 bits
// of its argument as one byte, whatever its value, as a DOS runtime does. It needs
// nothing of a C library, so the DOS program uses it as it is. Each output byte goes
// to `put`, in order.
#pragma once

#include <cstdarg>

using FormatSink = void (*)(char byte, void* context);

void formatText(const char* format, va_list args, FormatSink put, void* context);
