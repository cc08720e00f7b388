/*
 * Converts blocks of samples between float, 8, 16, 24 and 32-bit integers, and also interleaves,
 * downmixes and reverses them. Going from float to integer, DitherMode picks one of three paths:
 * plain rounding, noise added from a precomputed table, or CPOWrDither objects that carry filter
 * state from one sample to the next. FillDitherNoiseTable has to run before the table path has
 * noise to add, and an object needs Setup before its Process calls. Random numbers come from
 * per-thread state, which EngineRandomScope can redirect for a while. Several of the widening
 * converters run from the last sample to the first, so that a block can be expanded in its own
 * buffer.
 */
#include "engine/devices/SampleConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/ProgramState.h"

int32_t DitherMode = kDitherTriangular;

namespace {

// Ties to even (the default rounding mode), computed in extended precision.
inline int64_t Nearest(long double v) { return llrintl(v); }

// Takes 64 bits so that a value beyond the int32 range is limited instead of wrapping before the
// comparison.
inline int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(v, lo, hi)); }
inline int32_t Sat32(int64_t v) { return Clamp(v, INT32_MIN, INT32_MAX); }

// The run-time generator's 0..32767 range from a private state, so that drawing a table
// offset on the playback thread takes no library lock.
// Each thread draws from its own state unless a scope hands it a unit's.
thread_local uint32_t g_RandomState = 1;
// Null means that the thread uses its own g_RandomState.
thread_local uint32_t* t_RandomState = nullptr;

// Longest run of samples that reads one table window. A start can be as high as 40000, so the last
// entry read is 79999 and the table must hold at least 80000.
constexpr int32_t kTableChunk = 40000;

// Start of a table window for one chunk.
inline int32_t TableStart(int32_t span) { return int32_t(int64_t(EngineRandom()) * span / 32767); }

// Lowest byte first; bits 24 to 31 are dropped, so the caller limits or shifts the value
// beforehand.
inline void Store24(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// Runs the objects over a block: mono with one, interleaved stereo with two.
template <class Out, class Fn>
void WithObjects(const float* src, Out* dst, int32_t count, CPOWrDither* left, CPOWrDither* right, int32_t width,
                 Fn process) {
    // count covers the values of both channels, so each object gets half of it and steps over the
    // other's samples. width is the distance from left to right in dst elements: 3 for packed
    // 24-bit bytes, otherwise 1.
    if (right) {
        const int32_t frames = count / 2;
        process(left, src, dst, frames, 2);
        process(right, src + 1, dst + width, frames, 2);
    } else {
        process(left, src, dst, count, 1);
    }
}

} // namespace

// A linear congruential step whose bits 16 to 30 are the result. From state 1 the new state is
// 2745024, which gives 41.
int32_t EngineRandom() {
    uint32_t& state = t_RandomState ? *t_RandomState : g_RandomState;
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
}

// The former pointer is kept so that scopes can nest. The pointer is thread-local, so a scope must
// end on the thread that began it, and the state it names must outlive it.
EngineRandomScope::EngineRandomScope(uint32_t* state) : previous_(t_RandomState) { t_RandomState = state; }
EngineRandomScope::~EngineRandomScope() { t_RandomState = previous_; }

// Seeds the calling thread's own state only; a state handed in by a scope and those of other
// threads stay as they are.
void SeedEngineRandom(uint32_t seed) { g_RandomState = seed; }

// Fills the table in units of 1/256 of a 16-bit step. With ditherBits 0 the scale is 1/128, so the
// noise spans about -128 to 128, half a 16-bit step either way; each further bit doubles it.
void FillDitherNoiseTable(int32_t mode, double ditherBits) {
    if (mode <= kDitherNone) {
        std::fill(DitherNoiseTable, DitherNoiseTable + kDitherNoiseTableSize, 0.0f);
        return;
    }
    const double scale = std::pow(2.0, ditherBits - 7.0);
    double sum = 0;
    for (float& v : DitherNoiseTable) {
        double n;
        if (mode == kDitherRectangular) {
            n = double(EngineRandom() - 16384) * scale;
        } else {
            // Two draws added give a triangular distribution. Halving the sum keeps the same peak
            // range as the rectangular case, -16384 to 16383 before scaling. The shaped modes get
            // this noise too, for conversions called without an object.
            const int32_t r1 = EngineRandom();
            const int32_t r2 = EngineRandom();
            n = double(r1 + r2 - 32768) / 2.0 * scale;
        }
        v = float(n);
        sum += v;
    }
    // The mean is taken out so that the noise adds no constant offset to the signal.
    const float mean = float(sum / kDitherNoiseTableSize);
    for (float& v : DitherNoiseTable) v -= mean;
}

// --- CPOWrDither ---

CPOWrDither::CPOWrDither(int32_t s)
    : seed(s), mask(-1), type(1), bits(0), half(0), shift(0), coefficients{}, order(0), feedback(0), history{},
      lastNoise(0), noiseState(uint32_t(s)) {
    Reset();
}

// Returns 0, or 1, 2 or 3 for a bad bit depth, type or rate, in which case the object is
// unchanged. Feedback and history are not cleared here; Reset does that.
int32_t CPOWrDither::Setup(int32_t b, int32_t t, int32_t rate) {
    if (b < 8 || b > 24) return 1;
    if (t < 1 || t > 6) return 2;
    if (rate < 44000 || rate > 98000) return 3;
    bits = b;
    type = t;
    // Samples are handled left-aligned in 32 bits. For 16 bits the mask is 0xFFFF0000, half a step
    // is 0x8000 and shift is 16.
    mask = int32_t(0xFFFFFFFFu << (32 - b));
    half = int32_t(1u << (31 - b));
    shift = 32 - b;
    std::fill(std::begin(coefficients), std::end(coefficients), 0);
    order = 0;
    const bool high = rate >= 60000;
    auto load = [this](const double* c, int32_t n, double q) {
        for (int32_t i = 0; i < n; ++i) coefficients[i] = int32_t(c[i] * q);
    };
    // Fixed-point scales for the coefficients. Type 3 needs the smaller one: its largest value,
    // 4.403745, would be about 2.36e9 at 29 fractional bits and not fit an int32. The shifts in
    // Step must match these scales.
    constexpr double kQ29 = 536870911.0, kQ28 = 268435455.0;
    if (t == 1) {
        static const double lo[5] = {1.564645, 0.7301, -0.411287, -0.25, 0.0233};
        static const double hi[5] = {2.234, 0.553, 0.528, -0.273, 0.0233};
        load(high ? hi : lo, 5, kQ29);
    } else if (t == 2) {
        static const double lo[5] = {1.45, -1.25, 0.67, -0.2, 0.06};
        static const double hi[3] = {2.065, -1.597, 0.445};
        // order counts the past errors used in addition to the current one, so it is one less than
        // the number of coefficients.
        order = high ? 2 : 4;
        load(high ? hi : lo, order + 1, kQ28);
    } else if (t == 3) {
        static const double lo[9] = {2.202739, -3.209792, 3.970114, -4.403745, 3.667517,
                                     -2.65633, 1.644083, -0.767123, 0.117737};
        static const double hi[5] = {2.84847, -3.81317, 2.86369, -1.17808, 0.20538};
        order = high ? 4 : 8;
        load(high ? hi : lo, order + 1, kQ28);
    }
    return 0;
}

// Restarts the noise from the seed as well, so the same input gives the same output again. Setup's
// values are kept. Two objects with equal seeds and bit depth draw identical noise.
void CPOWrDither::Reset() {
    feedback = 0;
    std::fill(std::begin(history), std::end(history), 0);
    lastNoise = 0;
    noiseState = uint32_t(seed);
}

// Quantises one sample to a left-aligned word. False means that the type has no filter here and
// the word was not written.
bool CPOWrDither::Step(float x, int32_t* word) {
    // Full scale 1.0 becomes 2147483648, one more than an int32 holds, hence the 64-bit value and
    // the saturation further down.
    const int64_t X = Nearest((long double)x * 2147483648.0L);
    auto next = [this] {
        // The signed shift leaves noise one output step wide: at 16 bits it runs from -32768 to
        // 32767, where a step is 65536.
        noiseState = noiseState * 1664525u + 32767u;
        return int32_t(noiseState) >> bits;
    };
    if (type == 1) {
        // In this type only the noise goes through the filter. The rounding error never enters the
        // feedback, unlike in types 2 and 3.
        const int64_t u = int64_t(next()) - feedback;
        // The mask rounds down, so adding half a step first makes it round to nearest. Saturating
        // before the mask turns full scale into 0x7FFF0000 at 16 bits, where wrapping would give a
        // negative peak.
        const int32_t t = Sat32(X + u + half);
        *word = t & mask;
        const int64_t h1 = history[0], h2 = history[1];
        const int64_t w = u + ((int64_t(coefficients[2]) * h1) >> 29) + ((int64_t(coefficients[3]) * h2) >> 29);
        int64_t g = ((int64_t(coefficients[0]) * w) >> 29) + ((int64_t(coefficients[1]) * h1) >> 29);
        history[1] = history[0];
        history[0] = Sat32(w);
        // g times its own magnitude keeps the sign, so this term works against g and grows with
        // its square. With shift 16 and g at 65536 it takes off about 1527.
        g -= (int64_t(coefficients[4]) * ((g * (g < 0 ? -g : g)) >> shift)) >> 29;
        feedback = Sat32(g);
        return true;
    }
    if (type == 2 || type == 3) {
        // Error feedback: the filtered earlier errors are subtracted before quantising, which
        // moves the noise to other frequencies.
        const int32_t v = Sat32(X - feedback);
        const int32_t d1 = next();
        const int32_t d2 = next();
        const int64_t d = int64_t(d1) + d2;
        lastNoise = Sat32(d);
        const int32_t y = Sat32(int64_t(v) + d + half) & mask;
        *word = y;
        // Measured against v, the input after feedback, so the error includes the dither as well
        // as the rounding.
        const int64_t e = int64_t(y) - v;
        int64_t sum = int64_t(coefficients[0]) * e;
        // Must run before the history moves: history[0] still holds the previous sample's error
        // here, while the current one is weighted by coefficients[0].
        for (int32_t k = 1; k <= order; ++k) sum += int64_t(coefficients[k]) * history[k - 1];
        feedback = Sat32(sum >> 28);
        for (int32_t k = 7; k > 0; --k) history[k] = history[k - 1];
        history[0] = Sat32(e);
        return true;
    }
    return false;
}

// The Process methods take the top bits of the word; resolution beyond the output format, if Setup
// was given more bits, is cut off. The added 128 turns the signed value into unsigned 8-bit, where
// silence is 128.
void CPOWrDither::Process8(const float* src, uint8_t* dst, int32_t count, int32_t step) {
    int32_t w;
    for (int32_t i = 0; i < count; ++i, src += step, dst += step)
        if (Step(*src, &w)) *dst = uint8_t((w >> 24) + 128);
}

void CPOWrDither::Process16(const float* src, int16_t* dst, int32_t count, int32_t step) {
    int32_t w;
    for (int32_t i = 0; i < count; ++i, src += step, dst += step)
        if (Step(*src, &w)) *dst = int16_t(w >> 16);
}

// step counts samples, so dst moves on by three bytes for each of them.
void CPOWrDither::Process24(const float* src, uint8_t* dst, int32_t count, int32_t step) {
    int32_t w;
    for (int32_t i = 0; i < count; ++i, src += step, dst += 3 * step)
        if (Step(*src, &w)) Store24(dst, w >> 8);
}

void CPOWrDither::Process32(const float* src, int32_t* dst, int32_t count, int32_t step) {
    int32_t w;
    for (int32_t i = 0; i < count; ++i, src += step, dst += step)
        if (Step(*src, &w)) *dst = w;
}

// --- float block converters ---

void ConvertFloatToPcm8(const float* src, uint8_t* dst, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!src || !dst || count <= 0) return;
    // A shaped mode without a left object falls through to the table noise below.
    if (DitherMode >= kDitherShaped1 && left) {
        WithObjects(src, dst, count, left, right, 1,
                    [](CPOWrDither* d, const float* s, uint8_t* o, int32_t n, int32_t st) { d->Process8(s, o, n, st); });
        return;
    }
    if (DitherMode <= kDitherNone) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = uint8_t(Clamp(Nearest((long double)src[i] * 128.0L), -128, 127) + 128);
        return;
    }
    // Each chunk draws a new start in the table, so long blocks do not repeat one noise sequence
    // in step.
    for (int32_t done = 0; done < count; done += kTableChunk) {
        const int32_t n = std::min(kTableChunk, count - done);
        const float* table = DitherNoiseTable + TableStart(kTableChunk);
        for (int32_t i = 0; i < n; ++i) {
            const long double v = ((long double)src[done + i] * 8388608.0L + table[i]) / 65536.0L;
            dst[done + i] = uint8_t(Clamp(Nearest(v), -128, 127) + 128);
        }
    }
}

void ConvertFloatToPcm16(const float* src, int16_t* dst, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!src || !dst || count <= 0) return;
    if (DitherMode >= kDitherShaped1 && left) {
        WithObjects(src, dst, count, left, right, 1,
                    [](CPOWrDither* d, const float* s, int16_t* o, int32_t n, int32_t st) { d->Process16(s, o, n, st); });
        return;
    }
    if (DitherMode <= kDitherNone) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = int16_t(Clamp(Nearest((long double)src[i] * 32768.0L), -32768, 32767));
        return;
    }
    for (int32_t done = 0; done < count; done += kTableChunk) {
        const int32_t n = std::min(kTableChunk, count - done);
        const float* table = DitherNoiseTable + TableStart(kTableChunk);
        for (int32_t i = 0; i < n; ++i) {
            // The sum is formed at 24-bit scale, where 256 units are one 16-bit step. A sample of
            // 0.5 with noise 100 gives 4194404 / 256 = 16384.39 and rounds to 16384.
            const long double v = ((long double)src[done + i] * 8388608.0L + table[i]) / 256.0L;
            dst[done + i] = int16_t(Clamp(Nearest(v), -32768, 32767));
        }
    }
}

void ConvertFloatToPcm24(const float* src, uint8_t* dst, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!src || !dst || count <= 0) return;
    if (DitherMode >= kDitherShaped1 && left) {
        WithObjects(src, dst, count, left, right, 3,
                    [](CPOWrDither* d, const float* s, uint8_t* o, int32_t n, int32_t st) { d->Process24(s, o, n, st); });
        return;
    }
    if (DitherMode <= kDitherNone) {
        for (int32_t i = 0; i < count; ++i)
            Store24(dst + 3 * i, Clamp(Nearest((long double)src[i] * 8388608.0L), -8388608, 8388607));
        return;
    }
    for (int32_t done = 0; done < count; done += kTableChunk) {
        const int32_t n = std::min(kTableChunk, count - done);
        // Half the span: the window is walked in sample pairs.
        const float* table = DitherNoiseTable + TableStart(kTableChunk / 2);
        for (int32_t i = 0; i < n; ++i) {
            // Here the table is divided by 256 before it is added, so the same noise is measured
            // in 24-bit steps, not 16-bit ones.
            const long double v = (long double)src[done + i] * 8388608.0L + table[i] / 256.0L;
            Store24(dst + 3 * (done + i), Clamp(Nearest(v), -8388608, 8388607));
        }
    }
}

void ConvertFloatToPcm32(const float* src, int32_t* dst, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!src || !dst || count <= 0) return;
    if (DitherMode >= kDitherShaped1 && left) {
        WithObjects(src, dst, count, left, right, 1,
                    [](CPOWrDither* d, const float* s, int32_t* o, int32_t n, int32_t st) { d->Process32(s, o, n, st); });
        return;
    }
    // Works on 31 bits and doubles the result, so the lowest bit is 0. Input 1.0 is limited to
    // 1073741823 and stored as 2147483646. The shift is done unsigned because the value may be
    // negative.
    constexpr int32_t lo = -(1 << 30), hi = (1 << 30) - 1;
    if (DitherMode <= kDitherNone) {
        for (int32_t i = 0; i < count; ++i)
            dst[i] = int32_t(uint32_t(Clamp(Nearest((long double)src[i] * 1073741824.0L), lo, hi)) << 1);
        return;
    }
    for (int32_t done = 0; done < count; done += kTableChunk) {
        const int32_t n = std::min(kTableChunk, count - done);
        const float* table = DitherNoiseTable + TableStart(kTableChunk);
        for (int32_t i = 0; i < n; ++i) {
            const long double v = (long double)src[done + i] * 1073741824.0L + table[i] / 256.0L;
            dst[done + i] = int32_t(uint32_t(Clamp(Nearest(v), lo, hi)) << 1);
        }
    }
}

// --- integer and float conversions of source samples ---

void Convert8To16(const void* src, int16_t* dst, int32_t count, int32_t isSigned) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    // Backwards, so src and dst may start at the same address: sample i fills bytes 2i and 2i+1,
    // and the bytes still to be read lie below them.
    for (int32_t i = count - 1; i >= 0; --i)
        dst[i] = isSigned ? int16_t(int8_t(s[i]) * 256) : int16_t((int32_t(s[i]) - 128) * 256);
}

namespace {
// Separate buffers: a forward loop the compiler can vectorise.
void Pcm16ToFloatForward(const int16_t* __restrict src, float* __restrict dst, int32_t count, float factor) {
    for (int32_t i = 0; i < count; ++i) dst[i] = float(src[i]) * factor;
}
} // namespace

void ConvertPcm16ToFloat(const int16_t* src, float* dst, int32_t count) { ConvertPcm16ToFloatScaled(src, dst, count, 1.0f); }

void ConvertPcm16ToFloatScaled(const int16_t* src, float* dst, int32_t count, float scale) {
    // Scaling by 2^-15 is exact, so one product gives what two in a row would.
    const float factor = scale * (1.0f / 32768.0f);
    const auto s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(dst);
    const uintptr_t n = count > 0 ? uintptr_t(count) : 0;
    // Compares the 2n source bytes with the 4n destination bytes, since the forward loop promises
    // the compiler that they do not overlap. A count of 0 or less also goes this way and converts
    // nothing.
    if (d + 4 * n <= s || d >= s + 2 * n) {
        Pcm16ToFloatForward(src, dst, count, factor);
        return;
    }
    // For overlapping buffers this order is right only if dst does not start before src; otherwise
    // it would overwrite samples not yet read.
    for (int32_t i = count - 1; i >= 0; --i) dst[i] = float(src[i]) * factor;
}

// left and right must not overlap src: the left value is written before the right sample of the
// same frame is read.
void ConvertStereo16ToFloatChannels(const int16_t* src, float* left, float* right, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = float(src[2 * i]) * (1.0f / 32768.0f);
        right[i] = float(src[2 * i + 1]) * (1.0f / 32768.0f);
    }
}

void Convert8ToFloat(const void* src, float* dst, int32_t count, int32_t isSigned) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (int32_t i = count - 1; i >= 0; --i)
        dst[i] = isSigned ? float(int8_t(s[i])) * (1.0f / 128.0f) : float(int32_t(s[i]) - 128) * (1.0f / 128.0f);
}

// The mix is float when mixFormat is 2 and force16 is 0, else 16-bit. Source width 1 is signed
// 8-bit, 2 is 16-bit and 4 is float; other widths leave dst untouched.
void ConvertSourceToMix(const void* src, int32_t sourceBytes, void* dst, int32_t count, int32_t mixFormat,
                        int32_t force16) {
    if (!src || !dst || count <= 0) return;
    const bool toFloat = mixFormat == 2 && !force16;
    switch (sourceBytes) {
    case 1:
        if (toFloat)
            Convert8ToFloat(src, static_cast<float*>(dst), count, 1);
        else
            Convert8To16(src, static_cast<int16_t*>(dst), count, 1);
        break;
    case 2:
        if (toFloat)
            ConvertPcm16ToFloat(static_cast<const int16_t*>(src), static_cast<float*>(dst), count);
        else if (src != dst)
            std::memmove(dst, src, size_t(count) * 2);
        break;
    case 4:
        if (!toFloat)
            ConvertFloatToPcm16(static_cast<const float*>(src), static_cast<int16_t*>(dst), count);
        else if (src != dst)
            std::memmove(dst, src, size_t(count) * 4);
        break;
    default:
        break;
    }
}

void Convert16To24(const int16_t* src, uint8_t* dst, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) {
        // The sample is read before its bytes are written, and the loop runs backwards, so
        // expanding in place works. The value -2 (0xFFFE) becomes the bytes 00 FE FF.
        const uint16_t v = uint16_t(src[i]);
        dst[3 * i] = 0;
        dst[3 * i + 1] = uint8_t(v);
        dst[3 * i + 2] = uint8_t(v >> 8);
    }
}

void Convert16To32(const int16_t* src, int32_t* dst, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i) dst[i] = int32_t(uint32_t(int32_t(src[i])) << 16);
}

void Convert16ToU8(const int16_t* src, uint8_t* dst, int32_t count) {
    // Rounds down without dither: 32767 becomes 255, 0 becomes 128 and -1 becomes 127.
    for (int32_t i = 0; i < count; ++i) dst[i] = uint8_t((src[i] >> 8) - 128);
}

// dst must be separate from both inputs. With 2-byte samples, frame 1 puts its left sample at byte
// 4 and its right one at byte 6.
void InterleaveMonoChannels(const uint8_t* left, const uint8_t* right, uint8_t* dst, int32_t frames,
                            int32_t bytesPerSample) {
    const size_t b = size_t(bytesPerSample);
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(dst + 2 * b * i, left + b * i, b);
        std::memcpy(dst + 2 * b * i + b, right + b * i, b);
    }
}

namespace {
template <class T, class Avg>
void Downmix(const T* src, T* dst, int32_t frames, int32_t mode, Avg avg) {
    // Both samples are read before writing, so dst may be src. Modes 1 to 3 write one value per
    // frame, mode 4 writes the average to both channels, and an unknown mode returns with dst
    // unchanged.
    for (int32_t i = 0; i < frames; ++i) {
        const T l = src[2 * i], r = src[2 * i + 1];
        switch (mode) {
        case 1: dst[i] = l; break;
        case 2: dst[i] = r; break;
        case 3: dst[i] = avg(l, r); break;
        case 4: dst[2 * i] = dst[2 * i + 1] = avg(l, r); break;
        default: return;
        }
    }
}
} // namespace

void DownmixStereo16(const int16_t* src, int16_t* dst, int32_t frames, int32_t mode) {
    // Added in 32 bits, so two loud samples cannot overflow; the division rounds towards zero, so
    // -3 and 0 give -1.
    Downmix(src, dst, frames, mode, [](int16_t l, int16_t r) { return int16_t((int32_t(l) + r) / 2); });
}

void DownmixStereoFloat(const float* src, float* dst, int32_t frames, int32_t mode) {
    Downmix(src, dst, frames, mode, [](float l, float r) { return (l + r) * 0.5f; });
}

// Swaps whole frames from both ends inwards, so the channel order within a frame survives and the
// middle frame of an odd count stays put. Frames above 16 bytes, the size of the swap buffer, are
// refused.
void ReverseFrameOrder(void* data, int32_t frames, int32_t frameBytes) {
    if (!data || frames < 2 || frameBytes <= 0 || frameBytes > 16) return;
    uint8_t* lo = static_cast<uint8_t*>(data);
    uint8_t* hi = lo + size_t(frames - 1) * frameBytes;
    uint8_t tmp[16];
    while (lo < hi) {
        std::memcpy(tmp, lo, frameBytes);
        std::memcpy(lo, hi, frameBytes);
        std::memcpy(hi, tmp, frameBytes);
        lo += frameBytes;
        hi -= frameBytes;
    }
}

void ReverseDeviceFrames(void* data, int32_t frames, int32_t sampleFormat, int32_t channels) {
    int32_t bytes = 0;
    switch (sampleFormat) {
    case 0: bytes = 2; break;
    case 4: bytes = 3; break;
    case 5:
    case 16: bytes = 4; break;
    default: return;
    }
    // More than one channel counts as stereo: format 4 with two channels gives frames of 6 bytes.
    ReverseFrameOrder(data, frames, bytes * (channels > 1 ? 2 : 1));
}
