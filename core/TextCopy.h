#pragma once
// A text put into a buffer of `size` bytes as snprintf(to, size, "%s", from) puts it: cut to
// size - 1 characters and always ended, without the format machinery (which a checked build
// parses and checks again at every call). A null text puts an empty one.
#include <cstddef>
#include <cstring>
#include <initializer_list>

inline void CopyText(char* to, size_t size, const char* from) {
    if (size == 0) return;
    const size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) std::memmove(to, from, n);
    to[n] = '\0';
}

// Texts put one after another as snprintf(to, size, "%s%s...", ...) puts them: cut to size - 1
// characters and always ended (nothing is written for size 0). The length of the whole, as
// snprintf returns it. No text is null; none lies in `to`.
inline size_t JoinTexts(char* to, size_t size, std::initializer_list<const char*> texts) {
    size_t length = 0;
    for (const char* t : texts) {
        const size_t n = std::strlen(t);
        if (length + 1 < size) std::memmove(to + length, t, n < size - 1 - length ? n : size - 1 - length);
        length += n;
    }
    if (size) to[length < size ? length : size - 1] = '\0';
    return length;
}

// A number as snprintf's "%ld" writes it, or "%0<width>ld" with a width: zeros between the
// sign and the digits up to `width` characters. A width is at most 2; `out` holds 24 characters and is returned.
inline const char* DecimalText(char* out, long value, int width = 0) {
    char digits[24];
    int n = 0;
    unsigned long m = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = char('0' + m % 10);
        m /= 10;
    } while (m);
    char* at = out;
    if (value < 0) *at++ = '-';
    for (int pad = width - n - (value < 0 ? 1 : 0); pad > 0; --pad) *at++ = '0';
    while (n) *at++ = digits[--n];
    *at = '\0';
    return out;
}
