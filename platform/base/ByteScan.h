#pragma once
// Scans of short texts eight bytes at a time, for the settings layer's key and value checks and
// the readers that cut a value at its line break.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/Untraced.h"

namespace plat {

// The n bytes at p (under eight) as the low bytes of a word, the rest zeros: fixed-size loads,
// as a copy of a length known only at run time is a library call in the sanitizer build.
KOR_UNTRACED inline uint64_t LoadTail(const char* p, size_t n) {
    uint64_t x = 0;
    size_t at = 0;
    if (n & 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        x = v;
        at = 4;
    }
    if (n & 2) {
        uint16_t v;
        std::memcpy(&v, p + at, 2);
        x |= uint64_t(v) << (8 * at);
        at += 2;
    }
    if (n & 1) x |= uint64_t(uint8_t(p[at])) << (8 * at);
    return x;
}

// The index of the first of the n bytes at p that is a, b or c (n when none is). Each word's
// test marks every byte equal to one of them and, after such a byte, possibly others: the
// lowest mark is exact. Untraced: its compares are of the word, never of the input's bytes.
KOR_UNTRACED inline size_t FirstOfBytes(const char* p, size_t n, char a, char b, char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t sa = uint8_t(a) * kOnes, sb = uint8_t(b) * kOnes, sc = uint8_t(c) * kOnes;
    const auto marks = [&](uint64_t x) {
        const uint64_t xa = x ^ sa, xb = x ^ sb, xc = x ^ sc;
        return (((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb) | ((xc - kOnes) & ~xc)) & kHigh;
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if (const uint64_t m = marks(x)) return i + size_t(std::countr_zero(m) / 8);
    }
    if (i == n) return n;
    const uint64_t x = LoadTail(p + i, n - i);
    // The bytes past the tail are zeros: where zero is one of the three, the first of them
    // marks index n, the answer for none.
    const uint64_t m = marks(x);
    return m ? i + size_t(std::countr_zero(m) / 8) : n;
}

}  // namespace plat
