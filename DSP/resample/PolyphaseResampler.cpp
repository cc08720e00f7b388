/*
 * Converts between two fixed integer rates with one windowed-sinc low-pass designed at their least
 * common multiple. On that time scale an input advances by L and an output by M; each output is
 * the dot product of the filter row for its offset with the latest inputs in a ring. Setup must
 * run in order: Init allocates and designs, Align places the outputs so that the filter delay is a
 * whole number of them, then Run converts blocks, keeping phases and rings in between. The stream
 * class does this, discards the delay at the start and feeds silence to bring out the tail.
 */
#include "DSP/resample/PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/ProgramState.h"

namespace {

constexpr MemType kMemResampler = 26;  // zero-filled: the rings start as silence
constexpr double kPi = 3.14159265358979323846;

template <typename T>
bool Alloc(T** p, int32_t bytes) {
    *p = static_cast<T*>(MyGlobalAlloc(bytes, kMemResampler));
    return *p != nullptr;
}
// The byte count must equal the one used at allocation. Sizes are recomputed from the records, so
// the tap and phase counts may not change while buffers are held.
template <typename T>
void Release(T** p, int32_t bytes) {
    if (*p) MyGlobalFree(*p, bytes, kMemResampler);
    *p = nullptr;
}

int32_t PhaseBytes(const PolyphaseResampler* s, const PolyphaseBuffers* b) {
    return int32_t(sizeof(float)) * b->pb_PhaseCount * s->pr_TapsPerPhase;
}
// Twice the taps, because each input is stored in two places.
int32_t RingBytes(const PolyphaseResampler* s) { return int32_t(sizeof(float)) * 2 * s->pr_TapsPerPhase; }

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 200; ++k) {
        // Each term follows from the last by (x² / 4) / k², so no factorial is formed. For x = 2
        // the terms are 1, 1, 0.25, 0.0278 and so on, summing to about 2.2796.
        term *= q / (double(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Kaiser's beta for a stop-band attenuation in dB.
double KaiserBeta(double attenuation) {
    // 60 dB gives 0.1102 × 51.3 = 5.65. At 21 dB or less beta is 0, which makes the window
    // rectangular.
    if (attenuation > 50.0) return 0.1102 * (attenuation - 8.7);
    if (attenuation > 21.0) return 0.5842 * std::pow(attenuation - 21.0, 0.4) + 0.07886 * (attenuation - 21.0);
    return 0.0;
}

// The taps meeting the history for each lcm offset k, in history order (oldest first) and
// scaled by L, so a run is one dot product per output and channel.
void BuildPhases(const PolyphaseResampler* s, PolyphaseBuffers* b) {
    const int32_t taps = s->pr_TapsPerPhase, L = s->pr_L, n = s->pr_FilterLength;
    for (int32_t k = 0; k < b->pb_PhaseCount; ++k) {
        float* c = b->pb_Phases + size_t(k) * size_t(taps);
        for (int32_t j = 0; j < taps; ++j) {
            // j counts back from the newest input, so it is written from the end of the row. With
            // L = 2 and 3 taps, row 1 holds filter values 5, 3, 1 and row 3 holds 0, 5, 3 by
            // index, the 0 standing for a position past the filter's end.
            const int64_t at = int64_t(k) + int64_t(j) * L;
            c[taps - 1 - j] = at < n ? b->pb_Filter[at] * float(L) : 0.0f;
        }
    }
}

// The dot products of one phase with the history of each channel, in float lanes of eight
// (the history is short enough that float sums stay far below the filter's stop band). The
// coefficients are loaded once for both channels. Built twice on x86-64: the wider clone
// runs where the processor has it.
// Lanes never cross a call by value: that would change the calling convention between the
// two builds.
using Lanes = float __attribute__((vector_size(32)));
using LanesU = float __attribute__((vector_size(32), aligned(4)));  // an unaligned load
#define KOR_LOAD(p) (*reinterpret_cast<const LanesU*>(p))
inline float Sum(const Lanes& v) {
    return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KOR_NO_TARGET_CLONES)
#define KOR_PHASE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KOR_PHASE_CLONES
#endif

KOR_PHASE_CLONES
void DotPhase(const float* c, const float* x0, const float* x1, int32_t n, float* out) {
    Lanes a0 = {}, a1 = {}, b0 = {}, b1 = {};
    int32_t i = 0;
    // A null x1 means mono, and out[1] is then not written.
    if (x1) {
        for (; i + 16 <= n; i += 16) {
            const Lanes c0 = KOR_LOAD(c + i), c1 = KOR_LOAD(c + i + 8);
            a0 += c0 * KOR_LOAD(x0 + i);
            a1 += c1 * KOR_LOAD(x0 + i + 8);
            b0 += c0 * KOR_LOAD(x1 + i);
            b1 += c1 * KOR_LOAD(x1 + i + 8);
        }
        float l = Sum(a0 + a1), r = Sum(b0 + b1);
        // Takes the taps left over from the blocks of 16: of 40 taps, 32 go through the lanes and
        // 8 through here.
        for (; i < n; ++i) l += c[i] * x0[i], r += c[i] * x1[i];
        out[0] = l;
        out[1] = r;
        return;
    }
    for (; i + 16 <= n; i += 16) {
        a0 += KOR_LOAD(c + i) * KOR_LOAD(x0 + i);
        a1 += KOR_LOAD(c + i + 8) * KOR_LOAD(x0 + i + 8);
    }
    float l = Sum(a0 + a1);
    for (; i < n; ++i) l += c[i] * x0[i];
    out[0] = l;
}

inline int16_t Saturate16(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(v);  // toward zero
}

} // namespace

// Euclid's algorithm: 44100 and 48000 leave 3900, 1200, 300 and then 0, so the result is 300.
int64_t GreatestCommonDivisor64(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a < 0 ? -a : a;
}

int32_t LeastCommonMultiple(int32_t a, int32_t b) {
    if (a <= 0 || b <= 0) return 0;
    // Dividing first keeps the product small: 44100 / 300 × 48000 = 7056000. A result of 0 stands
    // for a rate that is not positive or a multiple beyond 32 bits.
    const int64_t l = int64_t(a) / GreatestCommonDivisor64(a, b) * int64_t(b);
    return l > INT32_MAX ? 0 : int32_t(l);
}

bool PolyphaseRatesSupported(int32_t inputRate, int32_t outputRate, int32_t taps) {
    if (taps < 2 || taps > 1024) return false;
    const int32_t lcm = LeastCommonMultiple(inputRate, outputRate);
    if (lcm == 0) return false;
    // For 44100 to 48000, L = 160 and M = 147.
    const int32_t L = lcm / inputRate, M = lcm / outputRate;
    return L <= kPolyphaseMaxPhases && M <= kPolyphaseMaxPhases && int64_t(L) * taps <= kPolyphaseMaxCoefficients;
}

// The share of the band below the cut-off that is kept flat. More taps allow a narrower
// transition, so the share rises with them.
double PolyphasePassBand(int32_t taps) {
    if (taps >= 1024) return 0.97;
    if (taps >= 256) return 0.95;
    if (taps >= 64) return 0.90;
    return 0.85;
}

void DesignResamplerFilter(float* filter, int32_t n, double cutoff, int32_t taps) {
    if (n <= 0) return;
    std::fill(filter, filter + n, 0.0f);
    // The transition runs from the pass band's edge up to the cut-off; its width in cycles per
    // lcm sample gives the attenuation the window can reach over n coefficients.
    const double pass = PolyphasePassBand(taps);
    // For L = 160, M = 147 and 64 taps the cut-off is 1 / 160 and the pass band 0.90: width
    // 0.0003125 over 10240 coefficients gives about 53.9 dB and a beta of about 4.98. The sinc is
    // centred in the middle of the transition, not at the cut-off.
    const double width = cutoff * (1.0 - pass) / 2.0;
    const double centre = cutoff * (1.0 + pass) / 2.0;
    const double attenuation = 14.36 * width * double(n - 1) + 7.95;
    const double beta = KaiserBeta(attenuation);
    const double i0Beta = BesselI0(beta);
    const int32_t half = n / 2;
    double sum = 0.0;
    std::vector<double> h(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // The peak is at n / 2, the delay that AlignPolyphaseResampler later compensates.
        const double t = double(i - half);
        const double r = t / double(std::max(half, 1));
        const double w = std::fabs(r) <= 1.0 ? BesselI0(beta * std::sqrt(1.0 - r * r)) / i0Beta : 0.0;
        const double x = kPi * centre * t;
        const double sinc = std::fabs(x) < 1e-50 ? 1.0 : std::sin(x) / x;
        h[size_t(i)] = sinc * w;
        sum += h[size_t(i)];
    }
    // The coefficients sum to 0.9999, a gain just under 1 at DC. BuildPhases multiplies by L
    // because each row uses only about one in L of them.
    const double scale = sum != 0.0 ? 0.9999 / sum : 0.0;
    for (int32_t i = 0; i < n; ++i) filter[i] = float(h[size_t(i)] * scale);
}

int32_t InitPolyphaseResampler(PolyphaseResampler* s, PolyphaseBuffers* b, int32_t use16) {
    // Rates, taps and block size must be set beforehand, and the buffer pointers must be null or
    // come from an earlier Init, since they are released here.
    FreePolyphaseResampler(s, b);
    s->pr_FirstBlock = 1;
    s->pr_OutputCount = 0;
    if (!PolyphaseRatesSupported(s->pr_InputRate, s->pr_OutputRate, s->pr_TapsPerPhase) || b->pb_BlockSize <= 0)
        return 0;
    const int32_t lcm = LeastCommonMultiple(s->pr_InputRate, s->pr_OutputRate);
    s->pr_L = lcm / s->pr_InputRate;
    s->pr_M = lcm / s->pr_OutputRate;
    s->pr_Ratio = double(s->pr_OutputRate) / double(s->pr_InputRate);
    s->pr_FilterLength = s->pr_L * s->pr_TapsPerPhase;
    // The first input of an upsampling run yields up to one ratio more than later ones.
    const int64_t capacity = int64_t(double(b->pb_BlockSize) * s->pr_Ratio) + int64_t(std::ceil(s->pr_Ratio)) + 8;
    // The limit keeps the sizes of 8 bytes per frame below within 32 bits.
    if (capacity > INT32_MAX / 16 || int64_t(b->pb_BlockSize) > INT32_MAX / 16) return 0;
    b->pb_OutputCapacity = int32_t(capacity);
    // Offsets in RunPolyphaseResampler stay below 2 L, so one row per offset needs twice L.
    b->pb_PhaseCount = 2 * s->pr_L;

    // Stored before allocating, so that a later free passes the right size. A failure further down
    // returns with the earlier buffers still held; FreePolyphaseResampler must still be called.
    s->pr_AllocatedFilterLength = s->pr_FilterLength;
    if (!Alloc(&b->pb_Filter, int32_t(sizeof(float)) * s->pr_FilterLength)) return 0;
    if (!Alloc(&b->pb_Phases, PhaseBytes(s, b))) return 0;
    for (float*& r : b->pb_Ring)
        if (!Alloc(&r, RingBytes(s))) return 0;
    if (use16) {
        b->pb_SetBytes[2] = b->pb_BlockSize * 4;
        b->pb_SetBytes[3] = b->pb_OutputCapacity * 4;
        if (!Alloc(&b->pb_In16, b->pb_SetBytes[2]) || !Alloc(&b->pb_Out16, b->pb_SetBytes[3])) return 0;
    } else {
        b->pb_SetBytes[0] = b->pb_BlockSize * 8;
        b->pb_SetBytes[1] = b->pb_OutputCapacity * 8;
        if (!Alloc(&b->pb_FloatIn, b->pb_SetBytes[0]) || !Alloc(&b->pb_FloatOut, b->pb_SetBytes[1])) return 0;
    }
    const double cutoff = 1.0 / double(std::max(s->pr_L, s->pr_M));
    DesignResamplerFilter(b->pb_Filter, s->pr_FilterLength, cutoff, s->pr_TapsPerPhase);
    BuildPhases(s, b);
    s->pr_InputPhase = 0;
    // When the rate does not go up, starting at -M puts the first output at lcm time 0.
    s->pr_OutputPhase = s->pr_OutputRate > s->pr_InputRate ? 0 : -int64_t(s->pr_M);
    b->pb_RingPos[0] = b->pb_RingPos[1] = 0;
    return 1;
}

int32_t RunPolyphaseResampler(PolyphaseResampler* s, PolyphaseBuffers* b, int32_t frames, const float* floatIn,
                              const int16_t* in16, float* floatOut, int16_t* out16, int32_t outCapacity,
                              int32_t channels) {
    s->pr_OutputCount = 0;
    if (!b->pb_Phases || !b->pb_Ring[0] || !b->pb_Ring[1] || (!floatIn && !in16)) return 0;
    const bool stereo = channels != 1;
    const int32_t ch = stereo ? 2 : 1;
    const int32_t taps = s->pr_TapsPerPhase, L = s->pr_L, M = s->pr_M;
    const int32_t lastPhase = b->pb_PhaseCount - 1;
    int32_t made = 0;
    auto produce = [&](int64_t k) {
        // A full output buffer discards the result, but the caller has already advanced the phase,
        // so timing stays right.
        if (made >= outCapacity) return;
        // On the first frame of an upsampling run the offset can be negative, M - L for instance,
        // as the output lies before the first input; the clamp gives it row 0.
        const float* c = b->pb_Phases + size_t(std::clamp<int64_t>(k, 0, lastPhase)) * size_t(taps);
        float sums[2];
        DotPhase(c, b->pb_Ring[0] + b->pb_RingPos[0], stereo ? b->pb_Ring[1] + b->pb_RingPos[1] : nullptr, taps, sums);
        for (int32_t side = 0; side < ch; ++side) {
            const double v = sums[side];
            const size_t at = size_t(made) * size_t(ch) + size_t(side);
            if (floatOut) floatOut[at] = float(v);
            if (out16) out16[at] = Saturate16(v);
        }
        ++made;
    };
    for (int32_t f = 0; f < frames; ++f) {
        // Checked per frame, so a cleared flag ends the block early with the outputs made so far.
        if (!ContinueProcessing) break;
        s->pr_InputPhase += L;
        for (int32_t side = 0; side < ch; ++side) {
            const size_t at = size_t(f) * size_t(ch) + size_t(side);
            const float x = floatIn ? floatIn[at] : float(in16[at]);
            float* ring = b->pb_Ring[side];
            int32_t& pos = b->pb_RingPos[side];
            // Writing each input twice, taps apart, makes the window starting at pos contiguous
            // and oldest first without a wrap. With 4 taps, after writing slots 0 and 4 pos is 1,
            // and slots 1 to 4 end with the newest input.
            ring[pos] = ring[pos + taps] = x;
            pos = pos + 1 == taps ? 0 : pos + 1;
        }
        if (L > M) {
            // Makes every output due before one more input period has passed. Once running,
            // offsets go from M to L + M - 1: 147 to 306 for 160 / 147, inside the 320 rows.
            while (s->pr_OutputPhase < s->pr_InputPhase + L) {
                s->pr_OutputPhase += M;
                produce(s->pr_OutputPhase - s->pr_InputPhase);
            }
        } else if (s->pr_OutputPhase + M - s->pr_InputPhase < L) {
            // At most one output per input, as M is at least L. The added L in the offset shortens
            // the delay by one input period, which is why AlignPolyphaseResampler uses half - L in
            // this case.
            s->pr_OutputPhase += M;
            produce(s->pr_OutputPhase - s->pr_InputPhase + L);
        }
    }
    s->pr_OutputCount = made;
    return made;
}

// Can be called again at once: released pointers are null and are skipped.
void FreePolyphaseResampler(PolyphaseResampler* s, PolyphaseBuffers* b) {
    Release(&b->pb_Filter, int32_t(sizeof(float)) * s->pr_AllocatedFilterLength);
    Release(&b->pb_Phases, PhaseBytes(s, b));
    for (float*& r : b->pb_Ring) Release(&r, RingBytes(s));
    Release(&b->pb_FloatIn, b->pb_SetBytes[0]);
    Release(&b->pb_FloatOut, b->pb_SetBytes[1]);
    Release(&b->pb_In16, b->pb_SetBytes[2]);
    Release(&b->pb_Out16, b->pb_SetBytes[3]);
    std::memset(b->pb_SetBytes, 0, sizeof b->pb_SetBytes);
    s->pr_AllocatedFilterLength = 0;
}

int32_t PolyphaseDelayFrames(const PolyphaseResampler* s) {
    if (s->pr_M <= 0) return 0;
    // Half the taps, in output frames and rounded down: 64 taps at 160 / 147 give 34.
    return int32_t(double(s->pr_L) / double(s->pr_M) * double(s->pr_TapsPerPhase / 2));
}

int32_t AlignPolyphaseResampler(PolyphaseResampler* s) {
    const int64_t L = s->pr_L, M = s->pr_M;
    if (L <= 0 || M <= 0) return 0;
    // An output made at lcm time t stands for the input at t - lag; input frame n is at
    // (n + 1) L. Output q of the stream must stand at q M + L.
    const int64_t half = int64_t(s->pr_FilterLength / 2);
    const int64_t lag = L > M ? half : half - L;
    // Call after Init, which resets the output phase, and before the first run. With L = 160, M =
    // 147 and 64 taps, target is 5120 + 160 = 5280: 35 outputs are to be dropped and the phase
    // starts at -12, so outputs fall at 135, 282 and so on, and the first one kept at 5280.
    const int64_t target = L + lag;
    s->pr_OutputPhase = target % M - M;
    return int32_t(target / M);
}

// ---- stream ----

PolyphaseStream::~PolyphaseStream() { FreePolyphaseResampler(&state_, &buffers_); }

int32_t PolyphaseStream::Init(int32_t inputRate, int32_t outputRate, int32_t taps, int32_t channels, int32_t blockSize) {
    // Must come before the records are reset, as the sizes to release are computed from their old
    // values.
    FreePolyphaseResampler(&state_, &buffers_);
    state_ = PolyphaseResampler{};
    buffers_ = PolyphaseBuffers{};
    state_.pr_InputRate = inputRate;
    state_.pr_OutputRate = outputRate;
    state_.pr_TapsPerPhase = taps;
    buffers_.pb_BlockSize = std::max(blockSize, 1);
    // Anything but 1 counts as stereo, matching RunPolyphaseResampler.
    channels_ = channels == 1 ? 1 : 2;
    ok_ = InitPolyphaseResampler(&state_, &buffers_, 0) != 0;
    toDrop_ = ok_ ? AlignPolyphaseResampler(&state_) : 0;
    return ok_ ? 1 : 0;
}

bool PolyphaseStream::Convert(const float* frames, int32_t count, std::vector<float>* out) {
    if (!ok_) return false;
    for (int32_t done = 0; done < count;) {
        // pb_FloatOut is sized for one block of pb_BlockSize frames, so longer input is cut up.
        const int32_t n = std::min(count - done, buffers_.pb_BlockSize);
        const int32_t made = RunPolyphaseResampler(&state_, &buffers_, n, frames + size_t(done) * size_t(channels_),
                                                   nullptr, buffers_.pb_FloatOut, nullptr, buffers_.pb_OutputCapacity,
                                                   channels_);
        // The delay is dropped wherever it ends, also beyond a short first block.
        const int32_t drop = std::min(made, toDrop_);
        toDrop_ -= drop;
        if (toDrop_ == 0) state_.pr_FirstBlock = 0;
        out->insert(out->end(), buffers_.pb_FloatOut + size_t(drop) * size_t(channels_),
                    buffers_.pb_FloatOut + size_t(made) * size_t(channels_));
        done += n;
        // No output alone is normal, as a short block may yield none when the rate goes down; only
        // with the flag cleared does it mean a stop.
        if (made == 0 && !ContinueProcessing) return false;
    }
    return true;
}

bool PolyphaseStream::Flush(int32_t inputFrames, std::vector<float>* out) {
    // Silence from a fixed block, so that the end of a real-time stream allocates nothing.
    static constexpr float kZeros[1024] = {};
    // The block holds 1024 samples, which is 1024 mono frames or 512 stereo ones.
    const int32_t most = 1024 / channels_;
    for (int32_t done = 0; done < inputFrames;) {
        const int32_t n = std::min(most, inputFrames - done);
        if (!Convert(kZeros, n, out)) return false;
        done += n;
    }
    return true;
}
