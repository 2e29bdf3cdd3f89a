// format.cpp: the runtime's printf formatter (see format.h).
#include "platform/format.h"

namespace {

// The parsed form of one % sequence. formatText fills a fresh one each time, so no flag carries
// over to the next conversion, and putNumber and putString derive their padding from it.
struct Conversion {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

void putRepeated(char byte, int count, FormatSink put, void* context) {
    for (int i = 0; i < count; ++i) put(byte, context);
}

// A number's sign, its digits (at least `precision` of them) and the padding to `width`.
void putNumber(unsigned long magnitude, bool negative, unsigned base, bool upper, const Conversion& c,
               FormatSink put, void* context) {
    // Digits are collected lowest first and written out backwards. A 64-bit value in octal, the
    // longest case, takes 22 of the 24 places.
    char digits[24];
    int count = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    while (magnitude != 0) {
        digits[count++] = alphabet[magnitude % base];
        magnitude /= base;
    }
    // Zero leaves the loop above with no digits, so the default precision of 1 supplies its single
    // '0'; with an explicit precision of 0, a zero value prints no digit at all.
    int precision = c.precision < 0 ? 1 : c.precision;
    int zeros = precision > count ? precision - count : 0;
    char sign = negative ? '-' : c.plus ? '+' : c.space ? ' ' : 0;
    int length = count + zeros + (sign ? 1 : 0);
    // For example, "%+6.3d" with 42 has 2 digits, 1 zero and a sign, so length 4 and padding 2:
    // two spaces, then "+042".
    int padding = c.width > length ? c.width - length : 0;
    // The 0 flag pads with zeros after the sign, unless a precision is given or - is.
    bool zeroPad = c.zero && !c.left && c.precision < 0;
    if (!c.left && !zeroPad) putRepeated(' ', padding, put, context);
    if (sign) put(sign, context);
    if (zeroPad) putRepeated('0', padding, put, context);
    putRepeated('0', zeros, put, context);
    while (count > 0) put(digits[--count], context);
    if (c.left) putRepeated(' ', padding, put, context);
}

void putString(const char* text, const Conversion& c, FormatSink put, void* context) {
    if (!text) text = "(null)";
    int length = 0;
    while (text[length] && (c.precision < 0 || length < c.precision)) ++length;
    int padding = c.width > length ? c.width - length : 0;
    if (!c.left) putRepeated(' ', padding, put, context);
    for (int i = 0; i < length; ++i) put(text[i], context);
    if (c.left) putRepeated(' ', padding, put, context);
}

// Moves the caller's pointer past the digits. With no digit there it returns 0, so "%.d" means
// precision 0, not "none given".
int readNumber(const char*& p) {
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return value;
}

}  // namespace

void formatText(const char* format, va_list args, FormatSink put, void* context) {
    for (const char* p = format; *p;) {
        if (*p != '%') {
            put(*p++, context);
            continue;
        }
        // One conversion: %[flags][width][.precision][length]type
        const char* start = p++;
        Conversion c;
        // Flags may come in any order and repeat. A leading 0 is taken here, before the width is
        // read: "%08d" gives the zero flag and width 8.
        for (;; ++p) {
            if (*p == '-') c.left = true;
            else if (*p == '0') c.zero = true;
            else if (*p == '+') c.plus = true;
            else if (*p == ' ') c.space = true;
            else if (*p == '#') continue;
            else break;
        }
        c.width = readNumber(p);
        if (*p == '.') {
            ++p;
            c.precision = readNumber(p);
        }
        // An h is skipped without effect, since a short is passed through variable arguments as an
        // int.
        bool isLong = false;
        while (*p == 'l' || *p == 'h') isLong = (*p++ == 'l') || isLong;
        // At the end of the format p stays on the terminator, so the outer loop stops; a lone
        // trailing "%" is then written as text.
        char type = *p ? *p++ : '\0';
        switch (type) {
            case 'd':
            case 'i': {
                long value = isLong ? va_arg(args, long) : long(va_arg(args, int));
                // Negating in unsigned arithmetic keeps the most negative long defined, where
                // -value would overflow.
                unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                                    : static_cast<unsigned long>(value);
                putNumber(magnitude, value < 0, 10, false, c, put, context);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                unsigned long value = isLong ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                unsigned base = type == 'u' ? 10 : type == 'o' ? 8 : 16;
                putNumber(value, false, base, type == 'X', c, put, context);
                break;
            }
            case 'c':
                // "%lc" takes a wint_t, "%c" an int; both arrive as an int-sized value.
                put(char(static_cast<unsigned char>(va_arg(args, unsigned))), context);
                break;
            case 's':
                putString(va_arg(args, const char*), c, put, context);
                break;
            case '%':
                put('%', context);
                break;
            default:  // not a conversion: the text itself
                // No argument is consumed here, so later conversions still match theirs.
                for (const char* q = start; q < p; ++q) put(*q, context);
                break;
        }
    }
}
