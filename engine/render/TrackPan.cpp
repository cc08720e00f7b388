/*
 * Applies volume, pan and surround position to a track's block in 16-bit or float.
 * TrackVolumeStage scales the block of the stage record in place, while TrackPanStage may write to
 * a second buffer and repoint the record, so later stages must take their buffer from it.
 * Envelopes are walked piece by piece through EnvelopeWalk under the list guard. For surround, a
 * block is either spread over the pair buffers or matrix encoded into stereo; encoding needs
 * PrepareMatrixChannel first, which leaves its filtered sum in the thread's current render
 * context. Scratch memory and the alternate track buffers belong to that context too.
 */
#include "engine/render/TrackPan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RenderWords.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/VipMix.h"
#include "mixer/model/SurroundLaw.h"

namespace {

constexpr MemType kScratchType = 12;
constexpr int32_t kVolumeEnvelope = 0;
constexpr int32_t kPanEnvelope = 1;
// Master section bits that open the front and the back pair of a surround project.
constexpr uint32_t kMasterFrontPair = 0x200;
constexpr uint32_t kMasterBackPair = 0x400;

// Null means that this thread renders with the shared playback context.
thread_local MixRenderContext* t_Context = nullptr;

// The test comes before the truncation, so 32767.4 already counts as a clip although it would
// truncate to 32767. Values in range are cut towards zero.
inline int16_t Sat16(double v, int32_t* clips) {
    if (v > 32767.0) {
        ++*clips;
        return 32767;
    }
    if (v < -32768.0) {
        ++*clips;
        return -32768;
    }
    return int16_t(v);
}
// For places that saturate without counting: the pan gains and the surround distribution.
inline int16_t Sat16(double v) {
    int32_t ignored = 0;
    return Sat16(v, &ignored);
}
// -32768 has no positive counterpart in 16 bits, so it becomes 32767.
inline int16_t Negate16(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

bool FloatStage(const TrackStageRecord* s) { return s->ts_FloatBuffer || MixFormat() == kMixFloat; }

// The block of the record: float when the record carries a float buffer or the mix is float.
void* StageBlock(const TrackStageRecord* s) {
    // A float buffer already starts at the block, so the frame offset applies only to the mix
    // buffer.
    if (s->ts_FloatBuffer) return s->ts_FloatBuffer;
    const int32_t bytes = MixFrameBytes();
    return static_cast<uint8_t*>(s->ts_Buffer) + size_t(s->ts_FrameOffset) * bytes;
}

// Stored levels are centred on 0: -32768 gives 0 (silence), 0 gives 32768 (about half) and 32767
// gives 65535, which the constant gains treat as unity.
int32_t ClampLevel(int32_t level) { return std::clamp(level + 32768, 0, 65535); }

// One envelope as the mixer plays it: implicit points at 0 and at the project length with
// the default value, linear in between.
struct EnvelopeLine {
    double x0, v0, x1, v1;
    // A line without length returns its first value, which avoids a division by zero and lets such
    // a line stand for a constant.
    double At(double x) const { return x1 > x0 ? v0 + (v1 - v0) * (x - x0) / (x1 - x0) : v0; }
};

// Keeps a plain pointer to the band and reads its list while walking, so the list must not change
// meanwhile; the callers here hold a ListAccessGuard around it. Points are expected in order of
// position.
class EnvelopeWalk {
public:
    EnvelopeWalk(RubberBand* band, int32_t projectLength, int32_t defaultValue)
        : band_(band), length_(projectLength), default_(defaultValue) {}

    // Calls f(a, b, line) for every piece [a, b) of [from, to) on one line of the envelope.
    template <class F>
    void Segments(int32_t from, int32_t to, F f) {
        // With length 1000, default 0 and one point of 800 at 400, the span 300 to 600 gives two
        // pieces: [300, 400) rising from 0 to 800, worth 600 at 300, then [400, 600) on the line
        // falling to 0 at 1000.
        int64_t x0 = 0;
        double v0 = default_;
        ListNode* n = band_ ? ListFirst(&band_->rb_Points) : nullptr;
        int64_t cursor = from;
        for (;;) {
            const bool last = n == nullptr;
            int64_t x1 = last ? std::max<int64_t>(length_, x0) : FromNode<RubberListEntry>(n)->rle_Position;
            const double v1 = last ? default_ : FromNode<RubberListEntry>(n)->rle_Value;
            // A point placed before its predecessor is moved up to it. The line then has no
            // length, no piece is emitted, and the value steps to that of the later point, as it
            // does for two points at one position.
            if (x1 < x0) x1 = x0;
            if (x1 > cursor && x1 > x0) {
                const int64_t a = cursor, b = std::min<int64_t>(x1, to);
                if (b > a) f(int32_t(a), int32_t(b), EnvelopeLine{double(x0), v0, double(x1), v1});
                cursor = b;
                if (cursor >= to) return;
            }
            if (last) break;
            // Lines that end before the cursor emit nothing, but they must still advance the start
            // point, or the first emitted piece would begin at the wrong value.
            x0 = x1;
            v0 = v1;
            n = ListNext(n);
        }
        // Frames past the last line, beyond the project length, get the default as a line without
        // length.
        if (cursor < to) f(int32_t(cursor), to, EnvelopeLine{0.0, double(default_), 0.0, double(default_)});
    }

private:
    RubberBand* band_;
    int32_t length_;
    int32_t default_;
};

// Turns a pan of -32768 to 32767 into two gains. With amount 0 it is a balance: 16384 gives left
// 0.5 and right 1. Otherwise the centre is lowered by amount and the favoured side climbs back to
// 1: with amount 8192 the centre gives 0.75 each, and 16384 gives left 0.375 and right 0.875.
void LawGains(double p, int32_t amount, double* left, double* right) {
    const double o = p / 32768.0;
    if (amount == 0) {
        *left = p > 0 ? (32768.0 - p) / 32768.0 : 1.0;
        *right = p < 0 ? (p + 32768.0) / 32768.0 : 1.0;
        return;
    }
    const double e = amount, m = 32768.0 - e;
    if (p >= 0) {
        *left = m * (1.0 - o) / 32768.0;
        *right = (m + e * o) / 32768.0;
    } else {
        *left = (m + e * -o) / 32768.0;
        *right = m * (1.0 + o) / 32768.0;
    }
}

template <class T>
void RampFrames(T* s, int32_t frames, double g1, double g2);

template <>
void RampFrames<int16_t>(int16_t* s, int32_t frames, double g1, double g2) {
    MixClipCounters& clip = ThreadClipCounters();
    // The end gain g2 is not reached inside the block, so a following ramp can start with it
    // without repeating a value: 0 to 1 over 4 frames uses 0, 0.25, 0.5 and 0.75.
    const double step = frames > 0 ? (g2 - g1) / frames : 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        // Computed from the index rather than summed up, so rounding errors do not build up over a
        // long block.
        const double g = g1 + step * i;
        s[2 * i] = Sat16(s[2 * i] * g, &clip.left);
        s[2 * i + 1] = Sat16(s[2 * i + 1] * g, &clip.right);
    }
}

template <>
void RampFrames<float>(float* s, int32_t frames, double g1, double g2) {
    const double step = frames > 0 ? (g2 - g1) / frames : 0.0;
    for (int32_t i = 0; i < frames; ++i) {
        const float g = float(g1 + step * i);
        s[2 * i] *= g;
        s[2 * i + 1] *= g;
    }
}

// Step 2 of the pan stage on the current buffer: channel mode, inverts, cross-feed.
template <class T>
void ChannelStage(T* s, int32_t frames, int32_t mode, float width) {
    // The low two bits pick at most one route, while the inverts are separate flags that act on
    // the routed result. Left to both with the right side inverted therefore gives right = -left.
    const int32_t route = mode & 3;
    auto invert = [](T v) {
        if constexpr (sizeof(T) == 2) return Negate16(v);
        else return T(-v);
    };
    // One loop per setting, so that none tests the setting per frame.
    if (route == kChannelLeftToBoth)
        for (int32_t i = 0; i < frames; ++i) s[2 * i + 1] = s[2 * i];
    else if (route == kChannelRightToBoth)
        for (int32_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1];
    else if (route == kChannelSwap)
        for (int32_t i = 0; i < frames; ++i) std::swap(s[2 * i], s[2 * i + 1]);
    if (mode & kChannelInvertLeft)
        for (int32_t i = 0; i < frames; ++i) s[2 * i] = invert(s[2 * i]);
    if (mode & kChannelInvertRight)
        for (int32_t i = 0; i < frames; ++i) s[2 * i + 1] = invert(s[2 * i + 1]);
    // The cross-feed mixes the other channel in with a negative factor, so a positive width lowers
    // what both sides share and raises what differs. A width of 0 leaves the samples untouched.
    if (width == 0.0f) return;
    if constexpr (sizeof(T) == 2) {
        // A width of 0.5 gives b = -16383: left and right at 1000 both drop to 500, while 1000 and
        // -1000 become 1499 and -1500, since the shift rounds downwards. Limiting b to 16 bits
        // keeps the products below within 32 bits.
        const int32_t b = int32_t(std::clamp(double(width) * -32767.0, -32768.0, 32767.0));
        MixClipCounters& clip = ThreadClipCounters();
        for (int32_t i = 0; i < frames; ++i) {
            // Both samples are read before either is written, because each result needs the
            // other's old value.
            const int32_t l = s[2 * i], r = s[2 * i + 1];
            s[2 * i] = Sat16(double(l + ((r * b) >> 15)), &clip.left);
            s[2 * i + 1] = Sat16(double(r + ((l * b) >> 15)), &clip.right);
        }
    } else {
        // The factor is simply -width. It is not limited here, unlike in the 16-bit branch.
        const float e = float(double(width) * -100.0 * 0.01);
        for (int32_t i = 0; i < frames; ++i) {
            const float l = s[2 * i], r = s[2 * i + 1];
            s[2 * i] = l + e * r;
            s[2 * i + 1] = r + e * l;
        }
    }
}

// Each output sample depends only on the input sample at the same index, so source and destination
// may be the same block.
template <class T>
void PanCopy(const T* src, T* dst, int32_t frames, double gl, double gr) {
    if constexpr (sizeof(T) == 2) {
        for (int32_t i = 0; i < frames; ++i) {
            dst[2 * i] = Sat16(src[2 * i] * gl);
            dst[2 * i + 1] = Sat16(src[2 * i + 1] * gr);
        }
    } else if (src == dst) {
        // In place through one pointer, which the compiler can vectorise.
        const float l = float(gl), r = float(gr);
        for (int32_t i = 0; i < frames; ++i) {
            dst[2 * i] *= l;
            dst[2 * i + 1] *= r;
        }
    } else {
        const float l = float(gl), r = float(gr);
        for (int32_t i = 0; i < frames; ++i) {
            dst[2 * i] = src[2 * i] * l;
            dst[2 * i + 1] = src[2 * i + 1] * r;
        }
    }
}

// Walks in project positions but indexes both buffers from 0 at position from. The gains are
// worked out anew for each frame, so the pan follows the envelope without steps between blocks.
template <class T>
void PanEnvelopeFrames(EnvelopeWalk& walk, int32_t amount, const T* src, T* dst, int32_t from, int32_t to) {
    walk.Segments(from, to, [&](int32_t a, int32_t b, const EnvelopeLine& line) {
        for (int32_t x = a; x < b; ++x) {
            // Envelope values are negated pans; the law's gains are linear on each side of 0.
            const double p = std::clamp(-line.At(x), -32768.0, 32767.0);
            double gl, gr;
            LawGains(p, amount, &gl, &gr);
            const int32_t i = x - from;
            PanCopy(src + 2 * i, dst + 2 * i, 1, gl, gr);
        }
    });
}

// When this holds, TrackPanStage leaves the block alone altogether, channel mode and cross-feed
// included. It takes both the project's surround switch and a track routing with the bits of 0xE
// clear.
bool SurroundHandles(ProjektInfo* project, SampleInfo* track) {
    if (!project || !(project->pi_Surround.sl_Switch & 1)) return false;
    return (GetTrackSurroundRouting(track) & 0xE) == 0;
}

// The alternate track buffer of the rendering context, or null when the current one is not one of them.
void* AlternateBuffer(const TrackStageRecord* s) {
    MixRenderContext* c = CurrentMixContext();
    // The span must also fit into the context's track buffers, since the same frame offset is used
    // in the other one. On null the caller works in place.
    if (!c || s->ts_FrameOffset + s->ts_Frames > c->mc_TrackBufferFrames) return nullptr;
    if (s->ts_Buffer == c->mc_TrackBuffers[0]) return c->mc_TrackBuffers[1];
    if (s->ts_Buffer == c->mc_TrackBuffers[1]) return c->mc_TrackBuffers[0];
    return nullptr;
}

// One section of the matrix channel's filter (the left half of a band filter's state).
void FilterSection(EqBandFilter& f, float* s, int32_t frames) {
    // The recursion is a second-order all-pass, and the output mixes its sum and difference with
    // the input. With both weights at 0.5 the all-pass part cancels and the scaled input comes out
    // unchanged; other weights raise or cut the band. The history is loaded here and stored at the
    // end, so blocks join without a break.
    float x1 = f.eq_XL1, x2 = f.eq_XL2, y1 = f.eq_YL1, y2 = f.eq_YL2;
    for (int32_t i = 0; i < frames; ++i) {
        const float x = f.eq_InGain * s[i];
        const float y = f.eq_A * x + f.eq_B * x1 + x2 - f.eq_B * y1 - f.eq_A * y2;
        // The older value has to be moved first, or the previous sample would be lost.
        x2 = x1, x1 = x;
        y2 = y1, y1 = y;
        s[i] = f.eq_SumWeight * (x + y) + f.eq_DiffWeight * (x - y);
    }
    // Tiny leftovers are set to 0 so that a fading tail does not keep the filter working on
    // denormal numbers, which are slow on many processors.
    auto flush = [](float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; };
    f.eq_XL1 = flush(x1), f.eq_XL2 = flush(x2), f.eq_YL1 = flush(y1), f.eq_YL2 = flush(y2);
}

// Adds the block to the pair buffers and then overwrites it with its mono half-sum. Gains 0 and 1
// feed the front pair, 2 and 3 the back pair, 4 and 5 the left and right of the block itself. A
// null pair is skipped, but the block is rewritten all the same.
template <class T>
void DistributeFrames(T* block, int32_t frames, const float* k, T* front, T* back, T* frontNext, T* backNext,
                      int32_t delay) {
    auto add = [](T* d, double v) {
        // The share is truncated before it is added, so the sum stays a whole number and only
        // saturation can alter it.
        if constexpr (sizeof(T) == 2) *d = Sat16(double(*d) + std::trunc(v));
        else *d += T(v);
    };
    for (int32_t i = 0; i < frames; ++i) {
        const double l = block[2 * i], r = block[2 * i + 1];
        const int32_t j = i + delay;
        // Frames delayed past the span go to the next-span buffers: with 512 frames and a delay of
        // 100, frame 450 lands at 550, which is frame 38 there. Those buffers need room for at
        // least delay frames.
        T* f = j < frames ? (front ? front + 2 * j : nullptr) : (frontNext ? frontNext + 2 * (j - frames) : nullptr);
        T* b = j < frames ? (back ? back + 2 * j : nullptr) : (backNext ? backNext + 2 * (j - frames) : nullptr);
        if (f) add(f, l * k[0]), add(f + 1, r * k[1]);
        if (b) add(b, l * k[2]), add(b + 1, r * k[3]);
        const double mono = (l + r) / 2.0;
        if constexpr (sizeof(T) == 2) {
            block[2 * i] = Sat16(k[4] * mono);
            block[2 * i + 1] = Sat16(k[5] * mono);
        } else {
            block[2 * i] = T(k[4] * mono);
            block[2 * i + 1] = T(k[5] * mono);
        }
    }
}

} // namespace

// ---------------------------------------------------------------- render context

MixRenderContext& PlaybackMixContext() {
    // Built on first use and shared by the threads that have set no context of their own.
    static MixRenderContext context{};
    return context;
}

MixRenderContext* CurrentMixContext() { return t_Context ? t_Context : &PlaybackMixContext(); }

// Only the pointer is kept, so the context must outlive its use on this thread. Null returns the
// thread to the playback context.
void SetCurrentMixContext(MixRenderContext* context) { t_Context = context; }

// Gives the context both scratch buffers, at 4 bytes per frame for 16-bit and 8 for float. A
// context that already has both is kept when its float buffer is large enough; otherwise the old
// ones go first, so pointers taken earlier become invalid. Returns 0 when no scratch is available.
int32_t AllocMatrixScratch(MixRenderContext* c, int32_t frames) {
    if (!c || frames <= 0) return 0;
    if (c->mc_Matrix16 && c->mc_MatrixFloat && c->mc_MatrixFloatBytes >= int64_t(frames) * 8) return 1;
    FreeMatrixScratch(c);
    const int64_t b16 = int64_t(frames) * 4, bf = int64_t(frames) * 8;
    // Byte counts are kept in 32 bits, so more than 268435455 frames are refused.
    if (bf > INT32_MAX) return 0;
    c->mc_Matrix16 = MyGlobalAlloc(int32_t(b16), kScratchType);
    c->mc_MatrixFloat = MyGlobalAlloc(int32_t(bf), kScratchType);
    if (!c->mc_Matrix16 || !c->mc_MatrixFloat) {
        FreeMatrixScratch(c);
        return 0;
    }
    c->mc_Matrix16Bytes = int32_t(b16);
    c->mc_MatrixFloatBytes = int32_t(bf);
    return 1;
}

void FreeMatrixScratch(MixRenderContext* c) {
    if (!c) return;
    if (c->mc_Matrix16) MyGlobalFree(c->mc_Matrix16, c->mc_Matrix16Bytes, kScratchType);
    if (c->mc_MatrixFloat) MyGlobalFree(c->mc_MatrixFloat, c->mc_MatrixFloatBytes, kScratchType);
    c->mc_Matrix16 = c->mc_MatrixFloat = nullptr;
    c->mc_Matrix16Bytes = c->mc_MatrixFloatBytes = 0;
    // The prepared sum lived in the freed memory; with 0 frames the encoders no longer read it.
    c->mc_MatrixFrames = 0;
}

// Works on the playback context, whatever context the thread has set, and keeps the buffer only if
// its size matches the current studio buffer exactly. A failed allocation shows as a null pointer
// with 0 bytes.
void AllocMatrixScratch16() {
    MixRenderContext& c = PlaybackMixContext();
    const int32_t bytes = PlaySettings.StudioBuffer * 4;
    if (c.mc_Matrix16 && c.mc_Matrix16Bytes == bytes) return;
    FreeMatrixScratch16();
    c.mc_Matrix16 = MyGlobalAlloc(bytes, kScratchType);
    c.mc_Matrix16Bytes = c.mc_Matrix16 ? bytes : 0;
}

void AllocMatrixScratchFloat() {
    MixRenderContext& c = PlaybackMixContext();
    const int32_t bytes = PlaySettings.StudioBuffer * 8;
    if (c.mc_MatrixFloat && c.mc_MatrixFloatBytes == bytes) return;
    FreeMatrixScratchFloat();
    // The size is recorded only for a buffer that exists, so the next call tries again after a
    // failure.
    c.mc_MatrixFloat = MyGlobalAlloc(bytes, kScratchType);
    c.mc_MatrixFloatBytes = c.mc_MatrixFloat ? bytes : 0;
}

void FreeMatrixScratch16() {
    MixRenderContext& c = PlaybackMixContext();
    if (c.mc_Matrix16) MyGlobalFree(c.mc_Matrix16, c.mc_Matrix16Bytes, kScratchType);
    c.mc_Matrix16 = nullptr;
    c.mc_Matrix16Bytes = 0;
    c.mc_MatrixFrames = 0;
}

void FreeMatrixScratchFloat() {
    MixRenderContext& c = PlaybackMixContext();
    if (c.mc_MatrixFloat) MyGlobalFree(c.mc_MatrixFloat, c.mc_MatrixFloatBytes, kScratchType);
    c.mc_MatrixFloat = nullptr;
    c.mc_MatrixFloatBytes = 0;
    c.mc_MatrixFrames = 0;
}

// ---------------------------------------------------------------- gain primitives

void ConstantGain16(int16_t* s, int32_t count, int32_t v) {
    // 65535 means unity and must return early, because the shift by 16 would otherwise lower
    // positive samples slightly. The level has to stay within 0 to 65535: -32768 * 65535 still
    // just fits into 32 bits.
    if (!s || count <= 0 || v == 65535) return;
    MixClipCounters& clip = ThreadClipCounters();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t y = (int32_t(s[i]) * v) >> 16;
        const int32_t c = std::clamp(y, -32768, 32767);
        // The count is in samples and starts on the left channel, so an odd index is the right
        // one.
        if (c != y) ++((i & 1) ? clip.right : clip.left);
        s[i] = int16_t(c);
    }
}

void ConstantGainFloat(float* s, int32_t count, int32_t v) {
    if (!s || count <= 0 || v == 65535) return;
    // Here 65535 is the divisor, while the 16-bit version divides by 65536, so the two differ by a
    // tiny amount.
    const float g = float(double(v) / 65535.0);
    for (int32_t i = 0; i < count; ++i) s[i] *= g;
}

void LinearRamp16(int16_t* s, int32_t frames, double g1, double g2) {
    if (s && frames > 0) RampFrames(s, frames, g1, g2);
}

void LinearRampFloat(float* s, int32_t frames, double g1, double g2) {
    if (s && frames > 0) RampFrames(s, frames, g1, g2);
}

// Out of range pans are limited first. Full left gives the right side exactly 0, but full right,
// 32767, leaves 1/32768 on the left when amount is 0.
void PanLawGains(int32_t pan, int32_t amount, double* left, double* right) {
    LawGains(std::clamp(pan, -32768, 32767), amount, left, right);
}

// ---------------------------------------------------------------- volume

void ApplyVolumeEnvelope(ProjektInfo* project, SampleInfo* track, void* buffer, int32_t startSample, int32_t frames,
                         int32_t from, int32_t to, int32_t level) {
    if (!track || !buffer || frames <= 0 || to <= from) return;
    // Caps the span at the frames of the buffer; from and to are project positions.
    to = std::min(to, from + frames);
    ListAccessGuard guard(1);
    // The track volume is the value at both ends of the project, so a band without points plays
    // the plain volume.
    EnvelopeWalk walk(&track->si_RubberBands[kVolumeEnvelope], project ? project->pi_Length : 0, RenderLoad(track->si_Volume));
    const double scale = double(std::clamp(level, 0, 65535)) / 65535.0;
    // An envelope value of 32767 gives 1 and -32768 gives 0. Lower values are held at 0, since a
    // negative gain would invert the phase.
    auto gain = [&](double v) { return std::max(0.0, (v + 32768.0) / 65535.0) * scale; };
    const bool isFloat = MixFormat() == kMixFloat;
    MixClipCounters& clip = ThreadClipCounters();
    walk.Segments(from, to, [&](int32_t a, int32_t b, const EnvelopeLine& line) {
        for (int32_t x = a; x < b; ++x) {
            const double g = gain(line.At(x));
            // startSample counts single samples while positions count frames, so a start of 64 and
            // 10 frames in gives sample 84.
            const size_t at = size_t(startSample) + 2 * size_t(x - from);
            if (isFloat) {
                float* s = static_cast<float*>(buffer) + at;
                s[0] *= float(g), s[1] *= float(g);
            } else {
                int16_t* s = static_cast<int16_t*>(buffer) + at;
                s[0] = Sat16(s[0] * g, &clip.left);
                s[1] = Sat16(s[1] * g, &clip.right);
            }
        }
    });
}

// Scales by the pre-gain si_Volume2 or by the track volume si_Volume; only the latter can follow
// an envelope.
void TrackVolumeStage(TrackStageRecord* stage, int32_t isPreGain) {
    if (!stage || !stage->ts_Track || !stage->ts_Buffer || stage->ts_Frames <= 0) return;
    SampleInfo* t = stage->ts_Track;
    const int32_t n = stage->ts_Frames;
    void* block = StageBlock(stage);
    const bool isFloat = FloatStage(stage);
    // ApplyVolumeEnvelope chooses its sample type from the mix format alone, so a record with its
    // own float buffer takes the constant volume instead.
    if (!isPreGain && (RenderLoad(t->si_Rt.tr_Flags) & kTrackVolumeEnvelope) && !stage->ts_FloatBuffer) {
        // The block pointer already includes the frame offset, hence the start sample of 0.
        ApplyVolumeEnvelope(stage->ts_Project, t, block, 0, n, stage->ts_Position, stage->ts_Position + n, 65535);
        return;
    }
    const int32_t v = ClampLevel(isPreGain ? RenderLoad(t->si_Volume2) : RenderLoad(t->si_Volume));
    if (isFloat) ConstantGainFloat(static_cast<float*>(block), 2 * n, v);
    else ConstantGain16(static_cast<int16_t*>(block), 2 * n, v);
}

// ---------------------------------------------------------------- pan

void ApplyPanEnvelope(ProjektInfo* project, SampleInfo* track, const void* source, int32_t sourceIndex,
                      void* destination, int32_t destinationIndex, int32_t from, int32_t to) {
    // The two indices count samples and mark where position from lies in each buffer. The span is
    // not capped here, so both buffers must hold 2 * (to - from) samples from their index on.
    if (!track || !source || !destination || to <= from) return;
    ListAccessGuard guard(1);
    // Envelope values are negated pans, so the default is negated as well: a pan of 8000 enters as
    // -8000 and is turned back to 8000 before the law is applied.
    EnvelopeWalk walk(&track->si_RubberBands[kPanEnvelope], project ? project->pi_Length : 0, -RenderLoad(track->si_Pan));
    const int32_t amount = RenderLoad(track->si_Rt.tr_PanLawAmount);
    if (MixFormat() == kMixFloat)
        PanEnvelopeFrames(walk, amount, static_cast<const float*>(source) + sourceIndex,
                          static_cast<float*>(destination) + destinationIndex, from, to);
    else
        PanEnvelopeFrames(walk, amount, static_cast<const int16_t*>(source) + sourceIndex,
                          static_cast<int16_t*>(destination) + destinationIndex, from, to);
}

// Returns 1 when the result lies in another buffer and the stage record has been repointed to it,
// and 0 when the record still names the same buffer.
int32_t TrackPanStage(TrackStageRecord* stage) {
    if (!stage || !stage->ts_Track || !stage->ts_Buffer || stage->ts_Frames <= 0) return 0;
    SampleInfo* t = stage->ts_Track;
    if (SurroundHandles(stage->ts_Project, t)) return 0;
    const int32_t n = stage->ts_Frames;
    const bool isFloat = FloatStage(stage);
    void* current = StageBlock(stage);
    const TrackRtBlock& rt = t->si_Rt;
    // Each setting is read once into a local, so one value holds for the whole block.
    const int32_t channelMode = RenderLoad(rt.tr_ChannelMode), panLaw = RenderLoad(rt.tr_PanLawAmount);
    const float crossFeed = RenderLoad(rt.tr_CrossFeed);
    // Runs in place and before the early exit below, so routing, inverts and cross-feed also work
    // on a track panned to the centre.
    if (isFloat) ChannelStage(static_cast<float*>(current), n, channelMode, crossFeed);
    else ChannelStage(static_cast<int16_t*>(current), n, channelMode, crossFeed);

    const bool envelope = (RenderLoad(rt.tr_Flags) & kTrackPanEnvelope) && !stage->ts_FloatBuffer;
    const int32_t pan = RenderLoad(t->si_Pan);
    // Only pan 0 together with law 0 gives gains of exactly 1. With another law the centre is
    // lowered too, so the block must still be processed.
    if (!envelope && pan == 0 && panLaw == 0) return 0;

    // Output into the alternate buffer; without one the law runs in place.
    void* out = nullptr;
    void* outBlock = current;
    if (stage->ts_FloatBuffer) {
        // The result goes directly behind the current block, so the float buffer needs room for 2
        // * n more samples after it, again for each further stage that moves it on in this way.
        out = stage->ts_FloatBuffer + 2 * size_t(n);
        outBlock = out;
    } else if ((out = AlternateBuffer(stage))) {
        // Keeps the same frame offset, because the record's offset stays valid after its buffer is
        // swapped.
        outBlock = static_cast<uint8_t*>(out) + size_t(stage->ts_FrameOffset) * MixFrameBytes();
    }
    if (envelope) {
        ApplyPanEnvelope(stage->ts_Project, t, current, 0, outBlock, 0, stage->ts_Position, stage->ts_Position + n);
    } else {
        double gl, gr;
        PanLawGains(pan, panLaw, &gl, &gr);
        if (isFloat) PanCopy(static_cast<float*>(current), static_cast<float*>(outBlock), n, gl, gr);
        else PanCopy(static_cast<int16_t*>(current), static_cast<int16_t*>(outBlock), n, gl, gr);
    }
    if (!out) return 0;
    if (stage->ts_FloatBuffer) stage->ts_FloatBuffer = static_cast<float*>(out);
    else stage->ts_Buffer = out;
    return 1;
}

// ---------------------------------------------------------------- surround

void TrackSurroundGains(SampleInfo* track, int32_t x, int32_t y, float* k) {
    // If the mixer yields no gains, the track plays at full level in the front pair only, with
    // nothing in the back pair or the mono share.
    if (GetTrackSurroundGains(track, x, y, k)) return;
    const float front[6] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(k, front, sizeof front);
}

// Adds the track to the master's pair buffers with one set of gains for the whole span and leaves
// the mono share in the track's own block.
void DistributeSurround(RenderCursor* cursor, SampleInfo* track, void* buffer, int32_t /*position*/, int32_t frames,
                        int32_t frameOffset, int32_t /*meterSlot*/, void** pairBuffers, int32_t delay) {
    if (!track || !buffer || frames <= 0) return;
    float k[6];
    TrackSurroundGains(track, -1, -1, k);
    MasterSection* ms = svc::mixer::CurrentMasterSection(cursor ? cursor->rc_Project : nullptr);
    // Without a master section both pairs count as closed, and only the mono share in the block
    // remains.
    const uint32_t mf = ms ? ms->ms_Flags : 0;
    // A delay past the span lands at (delay - frames) on in the next-span buffers, as the
    // stereo path's latency entry takes it; never cut to the span.
    delay = std::max(delay, 0);
    // Entries 1 and 2 are the front and back pair of this span, 4 and 5 the same pairs of the next
    // span.
    auto pair = [&](int32_t i) { return pairBuffers ? pairBuffers[i] : nullptr; };
    const bool front = (mf & kMasterFrontPair) != 0, back = (mf & kMasterBackPair) != 0;
    if (MixFormat() == kMixFloat) {
        auto at = [&](int32_t i, int32_t offset, bool on) {
            return on && pair(i) ? static_cast<float*>(pair(i)) + 2 * size_t(offset) : nullptr;
        };
        // The current pairs start at the same frame offset as the block, the next-span pairs at
        // frame 0.
        DistributeFrames(static_cast<float*>(buffer) + 2 * size_t(frameOffset), frames, k, at(1, frameOffset, front),
                         at(2, frameOffset, back), at(4, 0, front), at(5, 0, back), delay);
    } else {
        auto at = [&](int32_t i, int32_t offset, bool on) {
            return on && pair(i) ? static_cast<int16_t*>(pair(i)) + 2 * size_t(offset) : nullptr;
        };
        DistributeFrames(static_cast<int16_t*>(buffer) + 2 * size_t(frameOffset), frames, k, at(1, frameOffset, front),
                         at(2, frameOffset, back), at(4, 0, front), at(5, 0, back), delay);
    }
}

namespace {

constexpr int32_t kSurroundYEnvelope = 19;

// The value of an envelope at x and the next point after x (implicit ends as EnvelopeWalk).
double EnvelopeValueAt(RubberBand* band, int32_t length, int32_t def, int32_t x, int64_t* nextBreak) {
    // Walks a span of a single frame and takes the end of its line as the next break. With a point
    // at 400, position 300 reports 400; on the constant stretch past the project end the break
    // stays at INT64_MAX.
    double v = def;
    *nextBreak = INT64_MAX;
    EnvelopeWalk(band, length, def).Segments(x, x + 1, [&](int32_t, int32_t, const EnvelopeLine& l) {
        v = l.At(x);
        if (l.x1 > l.x0) *nextBreak = int64_t(l.x1);
    });
    return v;
}

// The panner's gains where envelope 1 (x) and 19 (y) stand at position p.
void GainsAt(SampleInfo* track, int32_t length, int32_t p, float* k, int64_t* nextBreak) {
    int64_t b1, b2;
    const double x = EnvelopeValueAt(&track->si_RubberBands[kPanEnvelope], length, -RenderLoad(track->si_Pan), p, &b1);
    const double y = EnvelopeValueAt(&track->si_RubberBands[kSurroundYEnvelope], length, 0, p, &b2);
    // Maps both axes to 0 to 1000. The x envelope holds negated pans, so it is subtracted: a pan
    // of 0 gives 500 and 32767 rounds to 1000. A y value of 0 gives 500.
    const int32_t px = int32_t(std::lround((32768.0 - x) / 65536.0 * 1000.0));
    const int32_t py = int32_t(std::lround((y + 32768.0) / 65536.0 * 1000.0));
    TrackSurroundGains(track, std::clamp(px, 0, 1000), std::clamp(py, 0, 1000), k);
    *nextBreak = std::min(b1, b2);
}

} // namespace

// Moves the surround position along the envelopes. The span is cut at the envelope points, the
// panner's gains are fetched at the ends of each piece, and each frame gets a linear blend of
// them. Mode 1 encodes the frames in place; other modes spread them over the pair buffers.
void SurroundEnvelopePan(ProjektInfo* project, SampleInfo* track, void* buffer, int32_t frameOffset, int32_t from,
                         int32_t to, RenderCursor* cursor, int32_t mode, void** pairBuffers, int32_t delay) {
    if (!track || !buffer || to <= from) return;
    const int32_t frames = to - from, length = project ? project->pi_Length : 0;
    MasterSection* ms = svc::mixer::CurrentMasterSection(cursor ? cursor->rc_Project : project);
    const uint32_t mf = ms ? ms->ms_Flags : 0;
    delay = std::max(delay, 0);  // past the span: into the next-span buffers, as DistributeSurround
    MixRenderContext* c = CurrentMixContext();
    // The prepared sum is used only if it covers the whole span. After a silent block its frame
    // count is 0, and encoding goes on without it.
    const float* s = c->mc_MatrixFrames >= frames ? static_cast<const float*>(c->mc_MatrixFloat) : nullptr;
    const bool isFloat = MixFormat() == kMixFloat;
    const size_t bytes = isFloat ? 8 : 4;
    auto pair = [&](int32_t i, bool on) {
        return on && pairBuffers && pairBuffers[i] ? static_cast<uint8_t*>(pairBuffers[i]) : nullptr;
    };
    uint8_t* front = pair(1, mf & kMasterFrontPair);
    uint8_t* back = pair(2, mf & kMasterBackPair);
    uint8_t* frontNext = pair(4, mf & kMasterFrontPair);
    uint8_t* backNext = pair(5, mf & kMasterBackPair);
    ListAccessGuard guard(1);
    int32_t a = from;
    float ka[6], kb[6];
    int64_t next;
    GainsAt(track, length, a, ka, &next);
    while (a < to) {
        // A piece ends at the next break or at the end of the span, but is at least one frame
        // long, so the loop always advances. With 300 to 600 and a break at 400 the pieces are
        // [300, 400) and [400, 600).
        const int32_t b = int32_t(std::min<int64_t>(std::max<int64_t>(next, a + 1), to));
        int64_t after;
        GainsAt(track, length, b, kb, &after);
        const double n = b - a;
        for (int32_t x = a; x < b; ++x) {
            float k[6];
            // t starts at 0 and stays below 1, so the end gains kb first sound on the first frame
            // of the next piece.
            const double t = (x - a) / n;
            for (int32_t j = 0; j < 6; ++j) k[j] = float(ka[j] + (kb[j] - ka[j]) * t);
            const int32_t i = x - from;
            uint8_t* frame = static_cast<uint8_t*>(buffer) + (size_t(frameOffset) + i) * bytes;
            if (mode == 1) {
                MatrixEncodeWithGains(k, frame, 1, s ? s + i : nullptr, s != nullptr);
                continue;
            }
            // The delay is resolved here for each frame, so DistributeFrames gets one frame, its
            // final target and a delay of 0, and needs no next-span pointers.
            const int32_t j = i + delay;
            auto at = [&](uint8_t* current, uint8_t* later) -> uint8_t* {
                if (j < frames) return current ? current + (size_t(frameOffset) + j) * bytes : nullptr;
                return later ? later + size_t(j - frames) * bytes : nullptr;
            };
            if (isFloat)
                DistributeFrames(reinterpret_cast<float*>(frame), 1, k, reinterpret_cast<float*>(at(front, frontNext)),
                                 reinterpret_cast<float*>(at(back, backNext)), static_cast<float*>(nullptr),
                                 static_cast<float*>(nullptr), 0);
            else
                DistributeFrames(reinterpret_cast<int16_t*>(frame), 1, k,
                                 reinterpret_cast<int16_t*>(at(front, frontNext)),
                                 reinterpret_cast<int16_t*>(at(back, backNext)), static_cast<int16_t*>(nullptr),
                                 static_cast<int16_t*>(nullptr), 0);
        }
        a = b;
        // The gains at the end of this piece are those at the start of the next, which saves a
        // second lookup.
        std::memcpy(ka, kb, sizeof ka);
        next = after;
    }
}

void PrepareMatrixChannel(SampleInfo* track, void* buffer, int32_t /*position*/, int32_t samples, int32_t sampleOffset) {
    MixRenderContext* c = CurrentMixContext();
    // Cleared first, so each early return below leaves no sum for the encoders, rather than that
    // of an earlier block.
    c->mc_MatrixFrames = 0;
    const int32_t frames = samples / 2;
    if (!track || !buffer || frames <= 0) return;
    // S is kept in float for the filter whatever the mix format; the float scratch holds it.
    if (!c->mc_MatrixFloat || int64_t(frames) * 4 > c->mc_MatrixFloatBytes) return;
    float* s = static_cast<float*>(c->mc_MatrixFloat);
    bool silent = true;
    if (MixFormat() == kMixFloat) {
        const float* b = static_cast<const float*>(buffer) + sampleOffset;
        for (int32_t i = 0; i < frames; ++i) {
            // The sum of both channels is stored as one float per frame; the 16-bit branch below
            // limits it to the 16-bit range first.
            s[i] = b[2 * i] + b[2 * i + 1];
            if (std::fabs(s[i]) > 1e-30f) silent = false;
        }
    } else {
        const int16_t* b = static_cast<const int16_t*>(buffer) + sampleOffset;
        for (int32_t i = 0; i < frames; ++i) {
            s[i] = float(std::clamp(int32_t(b[2 * i]) + b[2 * i + 1], -32768, 32767));
            if (s[i] != 0.0f) silent = false;
        }
    }
    // A silent block skips the filters, whose histories stay as they were, and the encoders then
    // work without the sum.
    if (silent) return;
    // The sections run in series over the same buffer, each taking the output of the one before.
    for (EqBandFilter& f : track->si_Rt.tr_SurroundFilters) FilterSection(f, s, frames);
    // Set only after filtering, since this count is what tells the encoders that the sum is ready.
    c->mc_MatrixFrames = frames;
}

// Folds the surround gains into two channels. The mono gain k[4] is added to both sides at 0.7,
// and the prepared sum enters in opposite phase at 0.7 times the mean of the back gains: with both
// back gains at 1 and the rest at 0, left gets -0.7 and right +0.7 of the sum. The sum is read as
// float in both mix formats.
void MatrixEncodeWithGains(const float* k, void* buffer, int32_t frames, const void* sv, int32_t hasS) {
    if (!k || !buffer || frames <= 0) return;
    const double a = 0.7 * (double(k[2]) + k[3]) / 2.0, b = 0.7 * k[4];
    const double gl = k[0] + b, gr = k[1] + b;
    const float* s = hasS && a != 0.0 ? static_cast<const float*>(sv) : nullptr;
    if (MixFormat() == kMixFloat) {
        float* x = static_cast<float*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            const double si = s ? s[i] : 0.0;
            x[2 * i] = float(gl * x[2 * i] - a * si);
            x[2 * i + 1] = float(gr * x[2 * i + 1] + a * si);
        }
    } else {
        int16_t* x = static_cast<int16_t*>(buffer);
        MixClipCounters& clip = ThreadClipCounters();
        for (int32_t i = 0; i < frames; ++i) {
            const double si = s ? s[i] : 0.0;
            // Truncating before the range test means 32767.6 passes as 32767 and is not counted as
            // a clip.
            x[2 * i] = Sat16(std::trunc(gl * x[2 * i] - a * si), &clip.left);
            x[2 * i + 1] = Sat16(std::trunc(gr * x[2 * i + 1] + a * si), &clip.right);
        }
    }
}

// Encodes a whole block with one set of gains. PrepareMatrixChannel has to run for the same block
// and on the same render context beforehand, because the frame count it leaves says only how much
// sum there is, not which block it came from.
void MatrixEncodeSurround(SampleInfo* track, void* buffer, int32_t /*position*/, int32_t samples, int32_t sampleOffset) {
    if (!track || !buffer || samples < 2) return;
    float k[6];
    TrackSurroundGains(track, -1, -1, k);
    MixRenderContext* c = CurrentMixContext();
    const int32_t frames = samples / 2;
    // sampleOffset counts single samples, so this is the size of a sample and not of a frame.
    const size_t bytes = MixFormat() == kMixFloat ? 4 : 2;
    MatrixEncodeWithGains(k, static_cast<uint8_t*>(buffer) + size_t(sampleOffset) * bytes, frames, c->mc_MatrixFloat,
                          c->mc_MatrixFrames >= frames);
}
