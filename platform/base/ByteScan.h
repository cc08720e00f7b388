#pragma once
// Scans of short texts eight bytes at a time, for the settings layer's key and value checks and
// the readers that cut a value at its line break.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/base/Untraced.h"

namespace plat {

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
    uint64_t x = 0;
    std::memcpy(&x, p + i, n - i);
    // The bytes past the tail are zeros: where zero is one of the three, the first of them
    // marks index n, the answer for none.
    const uint64_t m = marks(x);
    return m ? i + size_t(std::countr_zero(m) / 8) : n;
}

}  // namespace plat
