#pragma once
// A zlib stream of stored blocks: what a compressor may write for any data, made without the
// compressor's costly set-up. The fuzz harnesses keep inputs as snapshots with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/Untraced.h"

namespace fuzz {

// The stream's check (adler32), summed 16 bytes at a step where zlib's adds a byte at a time:
// the same value for a quarter of the work. Over a run of n bytes the second sum grows by n
// times the first plus each byte weighted by the count of bytes from it to the run's end; for
// runs of 4,096 bytes every partial sum stays within 32 bits.
[[gnu::noinline]] KOR_UNTRACED inline uint32_t StoredCheck(const uint8_t* data, size_t size) {
    constexpr uint64_t kBase = 65521;
    uint64_t a = 1, b = 0;
    while (size > 0) {
        const size_t n = std::min<size_t>(size, 4096);
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i weightsLo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i weightsHi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        // Per lane: the bytes' sum, the sums before each step, and the bytes weighted within it.
        __m128i sums = zero, before = zero, weighted = zero;
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            before = _mm_add_epi32(before, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(x, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weightsLo));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weightsHi));
        }
        alignas(16) uint32_t s[4], p[4], w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(p), before);
        _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
        b += i * a + w[0] + w[1] + w[2] + w[3] + 16 * (uint64_t(p[0]) + p[2]);
        a += uint64_t(s[0]) + s[2];
#endif
        for (; i < n; ++i) {
            a += data[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        data += n;
        size -= n;
    }
    return uint32_t((b << 16) | a);
}

// Its size for size > 0 bytes: a header, a block header per 65,535 bytes, the data, the check.
inline size_t StoredSize(size_t size) { return 2 + 5 * ((size + 65534) / 65535) + size + 4; }

// Writes the stream into out (StoredSize bytes); the bytes written.
inline size_t PutStored(const uint8_t* data, size_t size, uint8_t* out) {
    uint8_t* at = out;
    *at++ = 0x78;
    *at++ = 0x01;
    size_t done = 0;
    do {
        const size_t n = std::min<size_t>(size - done, 65535);
        *at++ = done + n == size ? 1 : 0;
        for (uint32_t v : {uint32_t(n), uint32_t(~n & 0xFFFF)}) {
            *at++ = uint8_t(v);
            *at++ = uint8_t(v >> 8);
        }
        std::memcpy(at, data + done, n);
        at += n;
        done += n;
    } while (done < size);
    const uint32_t check = StoredCheck(data, size);
    for (int shift : {24, 16, 8, 0}) *at++ = uint8_t(check >> shift);
    return size_t(at - out);
}

} // namespace fuzz
