/*
 * Reduces sample words to 16-bit extremes, and rearranges or widens them, in single passes over
 * the caller's buffers. The peak scans differ only in how they fetch a value: each feeds 16-bit
 * values to Extremes, the mono forms directly, the stereo forms through ScanPairs. The widening
 * functions share WidenShift, which takes the shift from the sample's bit depth.
 */
#include "core/PeakScan.h"

#include "core/FastMem.h"
#include "core/SampleInfo.h"

namespace {

// Upper 16 bits of a packed 24-bit value.
inline int32_t High16Of24(const uint8_t* p) { return int16_t(uint16_t(p[1] | (p[2] << 8))); }
// The low half is dropped, not rounded: 0x7FFF1234 gives 0x7FFF, and -1 stays -1.
inline int32_t High16Of32(int32_t v) { return int16_t(uint16_t(uint32_t(v) >> 16)); }

// The limits start crossed over, so the first value added replaces both; Add therefore tests both
// for each value.
struct Extremes {
    int32_t lo = 32767;
    int32_t hi = -32768;
    void Add(int32_t v) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    // -32768 has no positive 16-bit counterpart, hence the special case. With lo -20000 and hi
    // 15000 the peak is 20000. With no value added the starting limits would give -32767, so the
    // block scans need at least one value.
    int32_t Peak() const {
        const int32_t negMin = lo == -32768 ? 32767 : -lo;
        return hi > negMin ? hi : negMin;
    }
};

template <class Get>
void ScanPairs(int32_t n, Get get, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax, int32_t* rightMin) {
    Extremes l, r;
    // An odd last value has no partner and is left out: n = 5 reads two pairs.
    for (int32_t i = 0; i + 1 < n; i += 2) {
        l.Add(get(i));
        r.Add(get(i + 1));
    }
    *leftMax = l.hi;
    *leftMin = l.lo;
    *rightMax = r.hi;
    *rightMin = r.lo;
}

// Shifts outside 0..15 would be undefined; a sample of 16 bits or more is not widened.
inline int32_t WidenShift(const SampleInfo* si) {
    // 12 bits give a shift of 4, 24 bits give -8 and so 0.
    const int32_t shift = 16 - si->si_Bits;
    return shift < 0 ? 0 : (shift > 15 ? 15 : shift);
}

// Works on the unsigned word so that the right shift brings in zeros instead of copies of the sign
// bit.
inline int16_t Swap16(int16_t v) {
    const uint16_t u = uint16_t(v);
    return int16_t(uint16_t((u >> 8) | (u << 8)));
}

} // namespace

int32_t PeakOf16BitBlock(const int16_t* buffer, int32_t n) {
    Extremes e;
    for (int32_t i = 0; i < n; ++i) e.Add(buffer[i]);
    return e.Peak();
}

int32_t PeakOf24BitBlock(const uint8_t* buffer, int32_t n) {
    Extremes e;
    // Packed values are three bytes apart, so the index is scaled to a byte offset.
    for (int32_t i = 0; i < n; ++i) e.Add(High16Of24(buffer + 3 * i));
    return e.Peak();
}

int32_t PeakOf32BitBlock(const int32_t* buffer, int32_t n) {
    Extremes e;
    for (int32_t i = 0; i < n; ++i) e.Add(High16Of32(buffer[i]));
    return e.Peak();
}

void ScanPeakStereo16(const int16_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin) {
    ScanPairs(n, [&](int32_t i) { return int32_t(buffer[i]); }, leftMax, leftMin, rightMax, rightMin);
}

void ScanPeakStereo24(const uint8_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin) {
    ScanPairs(n, [&](int32_t i) { return High16Of24(buffer + 3 * i); }, leftMax, leftMin, rightMax, rightMin);
}

void ScanPeakStereo32(const int32_t* buffer, int32_t n, int32_t* leftMax, int32_t* leftMin, int32_t* rightMax,
                      int32_t* rightMin) {
    ScanPairs(n, [&](int32_t i) { return High16Of32(buffer[i]); }, leftMax, leftMin, rightMax, rightMin);
}

void SplitPairs32(const int32_t* pairs, int32_t* left, int32_t* right, int32_t n) {
    for (int32_t i = 0; i < n / 2; ++i) {
        left[i] = pairs[2 * i];
        right[i] = pairs[2 * i + 1];
    }
}

// `out` must not overlap the inputs: writing the first pair would already overwrite the second
// value of an input that starts at the same place.
void InterleavePairs32(int32_t* out, const int32_t* left, const int32_t* right, int32_t n) {
    for (int32_t i = 0; i < n / 2; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

void InterleaveSwapped16(int16_t* out, const int16_t* left, const int16_t* right, int32_t n) {
    for (int32_t i = 0; i < n / 2; ++i) {
        out[2 * i] = Swap16(left[i]);
        out[2 * i + 1] = Swap16(right[i]);
    }
}

// For 8-bit samples the shift is 8, so 100 becomes 25600 and -128 becomes -32768.
void Signed8To16(const SampleInfo* si, const int8_t* source, int16_t* destination, int32_t n) {
    const int32_t shift = WidenShift(si);
    for (int32_t i = 0; i < n; ++i) destination[i] = int16_t(int32_t(source[i]) << shift);
}

// Taking off 128 moves the midpoint to zero before scaling: at 8 bits, 0 gives -32768, 128 gives 0
// and 255 gives 32512.
void Unsigned8To16(const SampleInfo* si, const uint8_t* source, int16_t* destination, int32_t n) {
    const int32_t shift = WidenShift(si);
    for (int32_t i = 0; i < n; ++i) destination[i] = int16_t((int32_t(source[i]) - 128) << shift);
}

void ShortTo16(const SampleInfo* si, const int16_t* source, int16_t* destination, int32_t n) {
    // Must come before the copy, where a negative n cast to size_t would turn into a huge byte
    // count.
    if (n <= 0) return;
    if (si->si_Bits == 16) {
        FastMemCopy(destination, source, size_t(n) * 2);
        return;
    }
    // A 12-bit 2047 becomes 32752; above 16 bits the shift is 0 and the words pass unchanged.
    const int32_t shift = WidenShift(si);
    for (int32_t i = 0; i < n; ++i) destination[i] = int16_t(int32_t(source[i]) << shift);
}
