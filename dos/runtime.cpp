// runtime.cpp: the four memory routines the compiler calls, for the DOS program.
// The copies and fills move four bytes at a time, then the rest one by one.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
    void* d = destination;
    std::size_t words = count / 4, rest = count % 4;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(source), "+c"(words)
                 : "r"(rest)
                 : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    void* d = destination;
    std::size_t words = count / 4, rest = count % 4;
    unsigned fill = (unsigned char)value * 0x01010101u;
    asm volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
                 : "+D"(d), "+c"(words)
                 : "a"(fill), "r"(rest)
                 : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    auto* s = static_cast<const unsigned char*>(source);
    if (d < s) return memcpy(destination, source, count);
    while (count--) d[count] = s[count];
    return destination;
}

int memcmp(const void* a, const void* b, std::size_t count) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}
}
