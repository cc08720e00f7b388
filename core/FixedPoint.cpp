/*
 * Turns blocks of audio values into resampled, gain-scaled or pan-mixed blocks. The public
 * functions check their arguments, work out fixed-point or float gains, and choose a template
 * kernel by value format, copy or add mode, and mono or stereo source, so the inner loops carry no
 * such decisions. Resampling goes through a ResampleState: the positions are set first, the kernel
 * then advances them and saves the fraction and previous frame, and the distance the input pointer
 * moved gives the frames consumed. The shared data are ClipCounters, fed only by CountClips, and
 * the two recording states, which the recording functions use without any locking.
 */
#include "core/FixedPoint.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/RenderWords.h"

int32_t ClipCounters[2] = {0, 0};
// All zero means fraction 0 and a silent previous frame, so a stream with a step below 65536 fades
// in from 0: with step 32768 the first output is half of the first input frame and the second is
// that frame itself.
ResampleState RecordResampleState16 = {};
ResampleState RecordResampleStateWide = {};

namespace {

// Several render threads count into the same two words.
void CountClips(int32_t left, int32_t right) {
    // Skipping zero keeps a block without clips from touching the word that other threads are also
    // writing.
    if (left) RenderFetchAdd(ClipCounters[kClipLeft], left);
    if (right) RenderFetchAdd(ClipCounters[kClipRight], right);
}

// ---- value access (memcpy: callers' blocks need no particular alignment) ----

struct Fmt16 {
    using Value = int32_t;
    static constexpr size_t kBytes = 2;
    static Value Load(const uint8_t* p) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static void Store(uint8_t* p, Value v) {
        int16_t s = static_cast<int16_t>(v);
        std::memcpy(p, &s, 2);
    }
};

// Packs a signed value into 3 bytes, built byte by byte because no 3-byte integer type exists to
// copy through.
struct Fmt24 {
    using Value = int32_t;
    static constexpr size_t kBytes = 3;
    static Value Load(const uint8_t* p) {
        uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        // Flipping bit 23 and then subtracting it extends the sign: 0xFFFFFF becomes 0x7FFFFF, and
        // minus 0x800000 gives -1; 0x000001 becomes 0x800001 and gives 1.
        return static_cast<int32_t>(u ^ 0x800000u) - 0x800000;
    }
    // Keeps only the low 24 bits, so the value must already be in range; RampLoop clamps first and
    // Lerp stays between two loaded values.
    static void Store(uint8_t* p, Value v) {
        uint32_t u = static_cast<uint32_t>(v);
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
    }
};

struct Fmt32 {
    using Value = int32_t;
    static constexpr size_t kBytes = 4;
    static Value Load(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store(uint8_t* p, Value v) { std::memcpy(p, &v, 4); }
};

struct FmtFloat {
    using Value = float;
    static constexpr size_t kBytes = 4;
    static Value Load(const uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static void Store(uint8_t* p, Value v) { std::memcpy(p, &v, 4); }
};

// ---- resampling ----

// The difference is taken at 64 bits so that 32-bit extremes cannot wrap; the result lies
// between prev and next, so it fits the format again. >> on a negative int64 is arithmetic.
inline int32_t Lerp(int32_t prev, int32_t next, uint32_t frac) {
    int64_t d = int64_t(next) - int64_t(prev);
    // The shift rounds down, not toward zero: from 0 to -1 at a fraction of 1 the result is -1.
    // The product stays below 2^48 in magnitude because frac is at most 65535.
    return static_cast<int32_t>(prev + ((d * int64_t(frac)) >> 16));
}
inline float Lerp(float prev, float next, uint32_t frac) {
    // Computed in double so that a small difference between two large floats keeps its precision
    // until the final rounding.
    return static_cast<float>(double(prev) + (double(next) - double(prev)) * double(frac) / 65536.0);
}

// The unused pointer only selects the overload, since functions cannot be overloaded by return
// type alone. It is passed as null and not read.
inline int32_t PrevFromState(int32_t s, int32_t*) { return s; }
inline float PrevFromState(int32_t s, float*) { return std::bit_cast<float>(s); }
inline int32_t PrevToState(int32_t v) { return v; }
inline int32_t PrevToState(float v) { return std::bit_cast<int32_t>(v); }

// Moves the position by step before producing each output frame, then interpolates between prev
// and the frame at `in`. With fraction 0 and step 98304 (1.5 frames), the first output has prev =
// frame 0, in = frame 1 and fraction 32768, so it is their midpoint; the second moves two frames
// on to prev = frame 2, in = frame 3 and fraction 0, giving frame 2.
template <class F, int Ch>
void ResampleLinear(ResampleState* st, int32_t frames, uint32_t step) {
    using V = typename F::Value;
    constexpr size_t kFrame = F::kBytes * Ch;
    if (!st || frames <= 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(st->rs_Input);
    uint8_t* out = static_cast<uint8_t*>(st->rs_Output);
    // Held in 64 bits because the leftover fraction plus a step near 2^32 would wrap in 32.
    uint64_t frac = st->rs_Fraction;
    V prev[2] = {PrevFromState(st->rs_PrevLeft, static_cast<V*>(nullptr)),
                 PrevFromState(st->rs_PrevRight, static_cast<V*>(nullptr))};
    for (int32_t i = 0; i < frames; ++i) {
        frac += step;
        // Same as stepping one frame per 65536 of fraction, without the loop.
        if (uint64_t advance = frac >> 16) {
            in += (advance - 1) * kFrame;
            // The new previous frame is the one just before the final position, so `in` stops
            // there for the load and then moves one more. Frames skipped by a large step are not
            // read at all.
            for (int c = 0; c < Ch; ++c) prev[c] = F::Load(in + c * F::kBytes);
            in += kFrame;
            frac &= 0xFFFF;
        }
        // The frame at `in` is loaded even when the fraction is 0 and it adds nothing, so the
        // input block must hold one readable frame beyond those reported as consumed.
        for (int c = 0; c < Ch; ++c)
            F::Store(out + c * F::kBytes, Lerp(prev[c], F::Load(in + c * F::kBytes), uint32_t(frac)));
        out += kFrame;
    }
    // Saving the fraction and previous frame is what lets the next block continue mid-interval;
    // the next call may point at a different buffer because the previous frame is kept by value.
    st->rs_Input = in;
    st->rs_Output = out;
    st->rs_Fraction = uint32_t(frac);
    st->rs_PrevLeft = PrevToState(prev[0]);
    // Mono leaves the right value in the state as it was.
    if (Ch == 2) st->rs_PrevRight = PrevToState(prev[1]);
}

// ratio * 65536 truncated toward zero, kept inside the step's range (no UB on conversion).
uint32_t StepFromRatio(double ratio) {
    double s = ratio * 65536.0;
    // Written as a negated test so that NaN, for which each ordered comparison is false, also ends
    // up as 0.
    if (!(s > 0.0)) return 0;
    if (s >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(s);
}

// Valid only after the resampler has run on a state whose input position was set to this same
// `input`; a kernel that returned early leaves the distance at 0.
int32_t FramesConsumed(const ResampleState* st, const void* input, int32_t channels, int32_t valueBytes) {
    ptrdiff_t bytes = static_cast<const uint8_t*>(st->rs_Input) - static_cast<const uint8_t*>(input);
    return static_cast<int32_t>(bytes / channels / valueBytes);
}

// Leaves the fraction and previous frame alone, since resetting them would break the join between
// blocks.
inline void SetPositions(ResampleState* st, void* output, const void* input) {
    st->rs_Input = input;
    st->rs_Output = output;
}

// ---- saturation ----

inline int32_t Sat16(int64_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : int32_t(v)); }

// Float to 16 bits, truncated toward zero, saturated; NaN gives 0.
inline int16_t SatTrunc16(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    // NaN fails both range tests above, so it has to be caught here, before a conversion that
    // would be undefined for it.
    if (v != v) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// ---- gain ramps ----

struct RampSetup {
    int64_t whole;     // integer part of the per-value step
    uint32_t fraction; // fractional part in units of 2^-32
    bool falling;
};

// Splits the step into sign, whole part and 32-bit fraction so the loop can run on integers
// without accumulating float error. From 0 to 3 over 2 values the step is 1.5: whole 1, fraction
// 2147483648. `values` must be above 0, which Ramp ensures.
RampSetup SetupRamp(uint32_t gain0, uint32_t gain1, int32_t values) {
    double step = (double(gain1) - double(gain0)) / double(values);
    RampSetup r;
    r.falling = step < 0.0;
    double mag = r.falling ? -step : step;
    double whole = std::trunc(mag);
    r.whole = static_cast<int64_t>(whole);
    r.fraction = static_cast<uint32_t>((mag - whole) * 4294967296.0);
    return r;
}

// Applies the current gain, clamps, stores, then moves the gain. For the ramp from 0 to 3 over 2
// values the gains used are 0 and 1; 3 is reached only after the last value, so a following block
// should start at gain1 to continue smoothly.
template <class F, bool Falling, bool Count>
int32_t RampLoop(uint8_t* block, int32_t values, uint32_t gain0, const RampSetup& r, int64_t lo, int64_t hi) {
    int64_t gain = gain0;
    uint32_t acc = 0;
    int32_t clips = 0;
    for (int32_t i = 0; i < values; ++i) {
        uint8_t* p = block + size_t(i) * F::kBytes;
        // The 64-bit product cannot overflow: the largest case is 2^31 times a gain below 2^32.
        // The clamp must come before the store, which narrows the value.
        int64_t v = (int64_t(F::Load(p)) * gain) >> 16;
        if (v > hi) {
            v = hi;
            if (Count) ++clips;
        } else if (v < lo) {
            v = lo;
            if (Count) ++clips;
        }
        F::Store(p, static_cast<int32_t>(v));
        if (Falling) {
            uint32_t next = acc - r.fraction;
            // A result larger than before the subtraction means the unsigned accumulator wrapped,
            // so one more whole unit is borrowed. From 3 down by 1.5, acc goes 0 to 2^31 with a
            // borrow and the gain becomes 1; the next step has no borrow and reaches 0.
            gain -= r.whole + (next > acc ? 1 : 0);
            acc = next;
        } else {
            uint32_t next = acc + r.fraction;
            // A sum smaller than before means the accumulator wrapped, and the carry goes into the
            // whole gain.
            gain += r.whole + (next < acc ? 1 : 0);
            acc = next;
        }
    }
    return clips;
}

// Rejects empty input before SetupRamp divides by the count, then picks the loop. A falling ramp
// takes the loop without counting whatever countRising says; a constant gain has step 0 and goes
// with the rising ones.
template <class F>
int32_t Ramp(uint8_t* block, int32_t values, uint32_t gain0, uint32_t gain1, int64_t lo, int64_t hi,
             bool countRising) {
    if (!block || values <= 0) return 0;
    RampSetup r = SetupRamp(gain0, gain1, values);
    if (r.falling) return RampLoop<F, true, false>(block, values, gain0, r, lo, hi);
    if (countRising) return RampLoop<F, false, true>(block, values, gain0, r, lo, hi);
    return RampLoop<F, false, false>(block, values, gain0, r, lo, hi);
}

uint32_t ScaledGain(uint32_t level, uint32_t factor) {
    // Double avoids overflow of the 32-bit product; level 65536 with factor 8192 gives 32768. The
    // limit in the next line is needed because the quotient can exceed 32 bits.
    double g = std::trunc(double(level) * double(factor) / 16384.0);
    return g >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(g);
}

// ---- 16-bit pan kernels ----

inline int32_t Shifted(int16_t v, int32_t shift) { return int32_t(v) >> (shift & 31); }

// 1.15 attenuation; 32768 passes the value unchanged and still fits 32 bits.
inline int32_t Attenuate(int32_t shifted, int32_t gain) { return (shifted * gain) >> 15; }

inline int32_t ClampPan(int32_t pan) { return pan < -32768 ? -32768 : (pan > 32767 ? 32767 : pan); }

// Expects a clamped pan. At 16384 the left gain is 16384, one half, while the right stays at
// 32768; at 32767 the left gain is still 1, not 0.
inline int32_t LeftPanGain(int32_t pan) { return pan > 0 ? 32768 - pan : 32768; }
inline int32_t RightPanGain(int32_t pan) { return pan < 0 ? pan + 32768 : 32768; }

// Writes or adds one value, saturating; returns 1 when the sum left the range.
template <bool Add>
inline int32_t Put16(int16_t* d, int32_t v) {
    // Both terms are 16-bit sized, so the 32-bit sum cannot wrap before it is saturated. In copy
    // mode such a value always fits and the result is 0.
    int32_t s = Add ? int32_t(*d) + v : v;
    int32_t c = Sat16(s);
    *d = static_cast<int16_t>(c);
    return c != s;
}

// Clips are tallied in locals and added to the shared counters once per block, which avoids a
// shared update for each clipped value.
template <bool Add, bool Count>
void PanStereo16Loop(const int16_t* src, int16_t* dst, int32_t frames, int32_t gl, int32_t gr, int32_t shift) {
    int32_t clipsL = 0, clipsR = 0;
    for (int32_t i = 0; i < frames; ++i) {
        clipsL += Put16<Add>(dst + 2 * i, Attenuate(Shifted(src[2 * i], shift), gl));
        clipsR += Put16<Add>(dst + 2 * i + 1, Attenuate(Shifted(src[2 * i + 1], shift), gr));
    }
    if (Count) {
        CountClips(clipsL, clipsR);
    }
}

// Stereo (Mono = false) or mono source; the channel Ramped (0 left, 1 right) follows the
// held gain, the other passes after the shift.
template <bool Add, bool Mono, int Ramped>
void PanRampLoop(const int16_t* src, int16_t* dst, int32_t frames, int32_t gain0, int32_t gain1, int32_t shift) {
    // Clamping to 0..32768 keeps the scaled value within 16 bits.
    gain0 = gain0 < 0 ? 0 : (gain0 > 32768 ? 32768 : gain0);
    gain1 = gain1 < 0 ? 0 : (gain1 > 32768 ? 32768 : gain1);
    // The gain carries 16 extra fraction bits so that slow ramps still move. The division
    // truncates toward zero, so the held gain cannot run past gain1; the last frame gets a gain
    // about one increment short of it.
    int64_t held = int64_t(gain0) << 16;
    int64_t inc = (int64_t(gain1 - gain0) * 65536) / frames;
    for (int32_t i = 0; i < frames; ++i) {
        int32_t s[2];
        s[0] = Shifted(Mono ? src[i] : src[2 * i], shift);
        s[1] = Mono ? s[0] : Shifted(src[2 * i + 1], shift);
        // Doubling the value makes up for 1.15 gain plus 16 bits being 31 bits while the shift is
        // 32: 1000 at gain 16384 is 2000 * 2^30 >> 32 = 500.
        s[Ramped] = static_cast<int32_t>((int64_t(2 * s[Ramped]) * held) >> 32);
        Put16<Add>(dst + 2 * i, s[0]);
        Put16<Add>(dst + 2 * i + 1, s[1]);
        held += inc;
    }
}

// Guards the division by `frames` in PanRampLoop and turns the run-time mode into a template
// argument, non-zero meaning copy.
template <bool Mono, int Ramped>
void PanRamp(const int16_t* src, int16_t* dst, int32_t frames, int32_t gain0, int32_t gain1, int32_t shift,
             int32_t mode) {
    if (!src || !dst || frames <= 0) return;
    if (mode)
        PanRampLoop<false, Mono, Ramped>(src, dst, frames, gain0, gain1, shift);
    else
        PanRampLoop<true, Mono, Ramped>(src, dst, frames, gain0, gain1, shift);
}

template <bool Add>
void MixGains16Loop(const int16_t* src, int16_t* dst, int32_t frames, float gl, float gr) {
    for (int32_t i = 0; i < frames; ++i) {
        double l = double(src[2 * i]) * gl, r = double(src[2 * i + 1]) * gr;
        if (Add) {
            // Adding before the conversion truncates the sum, not the contribution: a destination
            // of -1 plus 0.6 gives -0.4 and stores 0.
            l += dst[2 * i];
            r += dst[2 * i + 1];
        }
        dst[2 * i] = SatTrunc16(l);
        dst[2 * i + 1] = SatTrunc16(r);
    }
}

// Nothing is limited here, so float sums may go beyond full scale.
template <bool Add>
void MixGainsFloatLoop(const float* src, float* dst, int32_t frames, float gl, float gr) {
    for (int32_t i = 0; i < frames; ++i) {
        float l = src[2 * i] * gl, r = src[2 * i + 1] * gr;
        dst[2 * i] = Add ? dst[2 * i] + l : l;
        dst[2 * i + 1] = Add ? dst[2 * i + 1] + r : r;
    }
}

// Saturates through Put16 but drops its clip result, so mono mixing leaves the counters unchanged.
template <bool Add>
void PanMono16Loop(const int16_t* src, int16_t* dst, int32_t frames, int32_t gl, int32_t gr, int32_t shift) {
    for (int32_t i = 0; i < frames; ++i) {
        int32_t s = Shifted(src[i], shift);
        Put16<Add>(dst + 2 * i, Attenuate(s, gl));
        Put16<Add>(dst + 2 * i + 1, Attenuate(s, gr));
    }
}

// Mono pan gains: a gain of 0 stands for "this channel receives nothing", which in copy
// mode writes 0 and in add mode leaves the destination as it is.
void MonoPanGains(int32_t pan, int32_t* gl, int32_t* gr) {
    // The upper end is the one that needs its own case: LeftPanGain(32767) is 1, and with rounding
    // down a source value of -5 would still send -1 to the left channel.
    if (pan == -32768) {
        *gl = 32768;
        *gr = 0;
    } else if (pan == 32767) {
        *gl = 0;
        *gr = 32768;
    } else {
        *gl = LeftPanGain(pan);
        *gr = RightPanGain(pan);
    }
}

} // namespace

// ---- resamplers ----

void ResampleLinear16Stereo(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<Fmt16, 2>(state, count / 2, step);
}
// Takes frames directly, so ResampleUnitBlock and ResampleRecord16 halve their count before
// calling it.
void ResampleLinear16Mono(ResampleState* state, int32_t frames, uint32_t step) {
    ResampleLinear<Fmt16, 1>(state, frames, step);
}
void ResampleLinear24Stereo(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<Fmt24, 2>(state, count / 2, step);
}
void ResampleLinear24Mono(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<Fmt24, 1>(state, count / 2, step);
}
void ResampleLinear32Stereo(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<Fmt32, 2>(state, count / 2, step);
}
void ResampleLinear32Mono(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<Fmt32, 1>(state, count / 2, step);
}
void ResampleLinearFloatStereo(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<FmtFloat, 2>(state, count / 2, step);
}
void ResampleLinearFloatMono(ResampleState* state, int32_t count, uint32_t step) {
    ResampleLinear<FmtFloat, 1>(state, count / 2, step);
}

// Points the format's state at the new buffers, runs the matching kernel and measures how far the
// input moved. A count below 2 makes no frames and returns 0 for a known format with valid
// channels.
int32_t ResampleUnitBlock(PlayUnitResampling* unit, void* output, const void* input, int32_t count, double ratio,
                          int32_t channels) {
    if (!unit) return 0;
    uint32_t step = StepFromRatio(ratio);
    int32_t format = unit->pr_SampleFormat;
    if (format == kPlayFormat16) {
        if (channels < 1) return 0;
        ResampleState* st = &unit->pr_State16;
        SetPositions(st, output, input);
        if (channels == 2)
            ResampleLinear16Stereo(st, count, step);
        else
            ResampleLinear16Mono(st, count / 2, step);
        return FramesConsumed(st, input, channels, 2);
    }
    // Tested before a state is chosen, so an unknown format leaves both states and their positions
    // as they were.
    if (format != kPlayFormat24 && format != kPlayFormat32 && format != kPlayFormatFloat) return count;
    if (channels != 1 && channels != 2) return 0;
    // The 24-bit, 32-bit and float formats share this state, and its previous frame is in the
    // encoding of whichever wrote it. A stream that changes format must start from a zeroed state,
    // or integer bits could be read as a float.
    ResampleState* st = &unit->pr_StateOther;
    SetPositions(st, output, input);
    if (format == kPlayFormat24) {
        if (channels == 2)
            ResampleLinear24Stereo(st, count, step);
        else
            ResampleLinear24Mono(st, count, step);
        return FramesConsumed(st, input, channels, 3);
    }
    if (format == kPlayFormat32) {
        if (channels == 2)
            ResampleLinear32Stereo(st, count, step);
        else
            ResampleLinear32Mono(st, count, step);
    } else {
        if (channels == 2)
            ResampleLinearFloatStereo(st, count, step);
        else
            ResampleLinearFloatMono(st, count, step);
    }
    // 32-bit integers and floats are both 4 bytes wide, so one return serves both.
    return FramesConsumed(st, input, channels, 4);
}

int32_t ResampleRecord16(int16_t* output, const int16_t* input, int32_t count, double ratio, int32_t channels) {
    if (count < 2 || channels < 1) return 0;
    // The state lives across calls, so consecutive calls are treated as one stream; a new
    // recording needs it zeroed first to avoid blending in the old last frame.
    ResampleState* st = &RecordResampleState16;
    SetPositions(st, output, input);
    if (channels == 2)
        ResampleLinear16Stereo(st, count, StepFromRatio(ratio));
    else
        ResampleLinear16Mono(st, count / 2, StepFromRatio(ratio));
    return FramesConsumed(st, input, channels, 2);
}

int32_t ResampleRecord24Stereo(uint8_t* output, const uint8_t* input, int32_t count, double ratio,
                               int32_t channels) {
    if (channels < 1) return 0;
    ResampleState* st = &RecordResampleStateWide;
    SetPositions(st, output, input);
    ResampleLinear24Stereo(st, count, StepFromRatio(ratio));
    return FramesConsumed(st, input, channels, 3);
}

int32_t ResampleRecord32Stereo(int32_t* output, const int32_t* input, int32_t count, double ratio,
                               int32_t channels) {
    if (channels < 1) return 0;
    // Shared with the 24-bit form, whose previous frame is on a scale 256 times smaller, so the
    // state has to be zeroed between the two.
    ResampleState* st = &RecordResampleStateWide;
    SetPositions(st, output, input);
    ResampleLinear32Stereo(st, count, StepFromRatio(ratio));
    return FramesConsumed(st, input, channels, 4);
}

// ---- gain ----

void ApplyGain16(int16_t* block, int32_t values, uint32_t gain) {
    if (!block || values <= 0) return;
    int32_t clips[2] = {0, 0};
    for (int32_t i = 0; i < values; ++i) {
        // Needs 64 bits because gains go up to 2^32 - 1. A value of 20000 at gain 131072 gives
        // 40000, is stored as 32767 and counts one clip.
        int64_t v = (int64_t(block[i]) * int64_t(gain)) >> 16;
        int32_t c = Sat16(v);
        // Left and right are told apart by index parity, so the block must begin with a left
        // value.
        clips[i & 1] += c != v;
        block[i] = static_cast<int16_t>(c);
    }
    CountClips(clips[0], clips[1]);
}

void RampGain16(int16_t* block, int32_t values, uint32_t gain0, uint32_t gain1) {
    int32_t clips = Ramp<Fmt16>(reinterpret_cast<uint8_t*>(block), values, gain0, gain1, -32768, 32767, true);
    // The ramp loop does not separate channels, so one total goes to both counters.
    CountClips(clips, clips);
}

void RampGain24(uint8_t* block, int32_t values, uint32_t gain0, uint32_t gain1) {
    Ramp<Fmt24>(block, values, gain0, gain1, -8388608, 8388607, false);
}

void RampGain32(int32_t* block, int32_t values, uint32_t gain0, uint32_t gain1) {
    Ramp<Fmt32>(reinterpret_cast<uint8_t*>(block), values, gain0, gain1, INT32_MIN, INT32_MAX, false);
}

void RampGain16Scaled(int16_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor) {
    // Both ends are scaled before the ramp is set up, so the ramp is linear between the scaled
    // gains.
    RampGain16(block, values, ScaledGain(level0, factor), ScaledGain(level1, factor));
}
void RampGain24Scaled(uint8_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor) {
    RampGain24(block, values, ScaledGain(level0, factor), ScaledGain(level1, factor));
}
void RampGain32Scaled(int32_t* block, int32_t values, uint32_t level0, uint32_t level1, uint32_t factor) {
    RampGain32(block, values, ScaledGain(level0, factor), ScaledGain(level1, factor));
}

// ---- stereo source ----

void PanMixStereo16(const int16_t* source, int16_t* destination, int32_t count, int32_t pan, int32_t shift,
                    int32_t mode) {
    int32_t frames = count / 2;
    if (!source || !destination || frames <= 0) return;
    // The clamp keeps both gains within 0..32768, which Attenuate relies on to stay inside 32
    // bits.
    pan = ClampPan(pan);
    int32_t gl = LeftPanGain(pan), gr = RightPanGain(pan);
    // Only add mode counts clips, because an attenuated 16-bit value copied on its own cannot
    // leave the range.
    if (mode)
        PanStereo16Loop<false, false>(source, destination, frames, gl, gr, shift);
    else
        PanStereo16Loop<true, true>(source, destination, frames, gl, gr, shift);
}

void PanMixStereoFloat(const float* source, float* destination, int32_t count, int32_t pan, int32_t, int32_t mode) {
    int32_t frames = count / 2;
    if (!source || !destination || frames <= 0) return;
    pan = ClampPan(pan);
    // The same pan law as the 16-bit kernels, as a factor: pan 16384 gives the left channel 0.5
    // and the right 1.0.
    float gl = pan > 0 ? float(32768 - pan) / 32768.0f : 1.0f;
    float gr = pan < 0 ? float(pan + 32768) / 32768.0f : 1.0f;
    if (mode)
        MixGainsFloatLoop<false>(source, destination, frames, gl, gr);
    else
        MixGainsFloatLoop<true>(source, destination, frames, gl, gr);
}

void PanRampLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                   int32_t shift, int32_t mode) {
    PanRamp<false, 0>(source, destination, frames, gain0, gain1, shift, mode);
}
void PanRampRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                    int32_t shift, int32_t mode) {
    PanRamp<false, 1>(source, destination, frames, gain0, gain1, shift, mode);
}

void MixStereoGains16(const int16_t* source, int16_t* destination, int32_t frames, float gainLeft, float gainRight,
                      int32_t mode) {
    if (!source || !destination || frames <= 0) return;
    // Scaled once here, so that 32768.0 becomes a factor of exactly 1.0 in the loop.
    float gl = gainLeft * (1.0f / 32768.0f), gr = gainRight * (1.0f / 32768.0f);
    if (mode)
        MixGains16Loop<false>(source, destination, frames, gl, gr);
    else
        MixGains16Loop<true>(source, destination, frames, gl, gr);
}

void MixStereoGainsFloat(const float* source, float* destination, int32_t frames, float gainLeft, float gainRight,
                         int32_t mode) {
    if (!source || !destination || frames <= 0) return;
    float gl = gainLeft * (1.0f / 32768.0f), gr = gainRight * (1.0f / 32768.0f);
    if (mode)
        MixGainsFloatLoop<false>(source, destination, frames, gl, gr);
    else
        MixGainsFloatLoop<true>(source, destination, frames, gl, gr);
}

// ---- mono source ----

void PanMixMono16(const int16_t* source, int16_t* destination, int32_t count, int32_t pan, int32_t shift,
                  int32_t mode) {
    // Counts destination values, so only half as many source values are read.
    int32_t frames = count / 2;
    if (!source || !destination || frames <= 0) return;
    int32_t gl, gr;
    MonoPanGains(ClampPan(pan), &gl, &gr);
    if (mode)
        PanMono16Loop<false>(source, destination, frames, gl, gr, shift);
    else
        PanMono16Loop<true>(source, destination, frames, gl, gr, shift);
}

void PanRampMonoLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                       int32_t shift, int32_t mode) {
    PanRamp<true, 0>(source, destination, frames, gain0, gain1, shift, mode);
}
void PanRampMonoRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t gain0, int32_t gain1,
                        int32_t shift, int32_t mode) {
    PanRamp<true, 1>(source, destination, frames, gain0, gain1, shift, mode);
}

void PanMixMonoFloat(const float* source, float* destination, int32_t count, int32_t pan, int32_t, int32_t) {
    int32_t frames = count / 2;
    if (!source || !destination || frames <= 0) return;
    pan = ClampPan(pan);
    // At either end the silent channel is skipped entirely; without the left flag, pan 32767 would
    // still add 1/32768 of the source.
    bool toLeft = pan != 32767, toRight = pan != -32768;
    float gl = pan > 0 ? float(32768 - pan) / 32768.0f : 1.0f;
    float gr = pan < 0 ? float(pan + 32768) / 32768.0f : 1.0f;
    for (int32_t i = 0; i < frames; ++i) {
        if (toLeft) destination[2 * i] += source[i] * gl;
        if (toRight) destination[2 * i + 1] += source[i] * gr;
    }
}

// ---- channel operations ----

void InvertLeft16(int16_t* block, int32_t frames) {
    if (!block) return;
    for (int32_t i = 0; i < frames; ++i) {
        int32_t v = block[2 * i];
        // 32768 does not fit 16 bits and the cast would turn it back into -32768, hence the
        // special case.
        block[2 * i] = static_cast<int16_t>(v == -32768 ? 32767 : -v);
    }
}

void SumToMono16(int16_t* block, int32_t values) {
    if (!block) return;
    for (int32_t i = 0; i < values / 2; ++i) {
        // Halving first keeps the sum within -32768..32766, so no saturation is needed. The low
        // bits are lost: 1 and 1 give 0.
        int16_t m = static_cast<int16_t>((block[2 * i] >> 1) + (block[2 * i + 1] >> 1));
        block[2 * i] = m;
        block[2 * i + 1] = m;
    }
}

// The destination must not overlap the sources: were it the same as leftBlock, writing
// destination[1] would destroy leftBlock[1] before it is read.
void InterleaveStereo16(const int16_t* leftBlock, const int16_t* rightBlock, int16_t* destination, int32_t values) {
    if (!leftBlock || !rightBlock || !destination) return;
    for (int32_t i = 0; i < values / 2; ++i) {
        destination[2 * i] = leftBlock[i];
        destination[2 * i + 1] = rightBlock[i];
    }
}

// Either output, but not both, may be the source block itself, because writes at i do not get
// ahead of the reads at 2 * i. A trailing odd value is ignored.
void DeinterleaveStereo16(const int16_t* source, int16_t* leftBlock, int16_t* rightBlock, int32_t values) {
    if (!source || !leftBlock || !rightBlock) return;
    for (int32_t i = 0; i < values / 2; ++i) {
        leftBlock[i] = source[2 * i];
        rightBlock[i] = source[2 * i + 1];
    }
}
