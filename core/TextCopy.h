#pragma once
// A text put into a buffer of `size` bytes as snprintf(to, size, "%s", from) puts it: cut to
// size - 1 characters and always ended, without the format machinery (which a checked build
// parses and checks again at every call). A null text puts an empty one.
#include <cstddef>
#include <cstring>

inline void CopyText(char* to, size_t size, const char* from) {
    if (size == 0) return;
    const size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) std::memmove(to, from, n);
    to[n] = '\0';
}
