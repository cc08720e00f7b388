/*
 * Moves audio blocks between samples, real-time buffers or effect input and the float buffers of
 * the processing code, and combines band buffers. Float audio of full scale 1 is multiplied by
 * 32768 on the way in where scaling applies, so both formats share the 16-bit value range, and
 * divided again on the way out. Samples are reached through cursors that a Cursors object opens
 * for one block and frees at its end. Most loops also watch ContinueProcessing and stop partway
 * when it becomes 0, leaving the rest of their target as it was.
 */
#include "DSP/BlockIO.h"

#include <cmath>
#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

namespace {

bool Running() { return ContinueProcessing != 0; }

// 2 interleaved stereo, 1 separate channels, 0 none.
int32_t LayoutOf(const SampleInfo* a) {
    if (!a) return 0;
    return a->si_Channels == 2 ? 2 : 1;
}

bool IsFloat(const SampleInfo* si) { return si && si->si_SampleBytes == 4; }

// Cursor at value `value` when it lies inside the sample.
VPointer* CursorAt(SampleInfo* si, int64_t value, uint32_t access) {
    // value counts single values, not frames. Positions above UINT32_MAX are refused because the
    // cursor takes a 32-bit one, and the cast would wrap.
    if (!si || value < 0 || value >= si->si_Size || value > int64_t(UINT32_MAX)) return nullptr;
    return CreateSamplePointer(si, uint32_t(value), access, __FILE__, __LINE__, 0);
}

void Free(VPointer* vp) {
    if (vp) FreeVPointer(vp, __FILE__, __LINE__);
}

// The cursors of a block at frame `position`: at 0 for positions up to 0, else at the
// position's first value (interleaved: 2 x position) when it lies in range.
struct Cursors {
    VPointer* left = nullptr;
    VPointer* right = nullptr;
    int32_t layout = 0;
    // True only when every needed cursor exists: the left one, and for separate channels the right
    // one too unless mono is set.
    bool ok = false;
    Cursors(SampleInfo* a, SampleInfo* b, int64_t limit, int64_t position, int32_t mono, uint32_t access) {
        layout = LayoutOf(a);
        if (layout == 2) {
            if (position <= 0 ? position < limit : position <= limit) left = CursorAt(a, position <= 0 ? 0 : 2 * position, access);
            ok = left != nullptr;
        } else if (layout == 1 && position < limit) {
            const int64_t at = position <= 0 ? 0 : position;
            left = CursorAt(a, at, access);
            if (!mono) right = CursorAt(b, at, access);
            ok = left && (mono || right);
        }
    }
    // Frees on every way out of the using function. A copied Cursors would free the same cursors
    // twice.
    ~Cursors() {
        Free(left);
        Free(right);
    }
};

void ReadEffectInput(CAudioEffect* fx, float* buffer, int32_t n, int32_t width, int32_t first) {
    if (!fx || !buffer || n <= 0) return;
    // n counts stereo frames: 4 bytes each for width 0, 8 for any other width. Without data the
    // buffer keeps its contents.
    const int32_t bytes = width == 0 ? n * 4 : n * 8;
    const uint8_t* p = fx->GetAsyncData(bytes, first != 0);
    if (!p) return;
    if (width == 0) {
        for (int32_t i = 0; i < 2 * n; ++i) {
            int16_t v;
            std::memcpy(&v, p + 2 * i, sizeof v);
            buffer[i] = float(v);
        }
    } else {
        for (int32_t i = 0; i < 2 * n; ++i) {
            float v;
            std::memcpy(&v, p + 4 * i, sizeof v);
            buffer[i] = v * 32768.0f;
        }
    }
}

}  // namespace

void ReadBlockToFloat(float* out, SampleInfo* sampleA, SampleInfo* sampleB, int64_t limit, const void* rtBuffer,
                      int32_t sourceKind, int32_t rtFloat, int32_t s, int32_t N, int64_t position, int32_t mono,
                      int32_t scaleFloat) {
    if (!out || N <= s || s < 0) return;
    if (sourceKind == 1) {
        if (!rtBuffer) return;
        float* o = out;
        // The source index starts at frame s, but out is filled from its first element.
        for (int32_t i = 2 * s; i < 2 * N && Running(); ++i)
            *o++ = rtFloat ? static_cast<const float*>(rtBuffer)[i] * 32768.0f
                           : float(static_cast<const int16_t*>(rtBuffer)[i]);
        return;
    }
    const float scale = IsFloat(sampleA) && scaleFloat == 1 ? 32768.0f : 1.0f;
    // The number of frames before the sample's start: position -100 gives 100.
    const int64_t lead = position <= 0 ? -position : 0;
    Cursors c(sampleA, sampleB, limit, position, mono, kVpRead);
    const bool separateMono = c.layout == 1 && mono;
    // Clears room for N frames even when s is above 0, so out must hold that many. Frames past the
    // limit, or a block without cursors, are silent through this.
    std::memset(out, 0, size_t(N) * (separateMono ? 1 : 2) * sizeof(float));
    if (!c.ok) return;
    float* o = out;
    for (int32_t i = s; i < N && Running(); ++i) {
        if (position + i >= limit) continue;
        // With an rtBuffer the leading frames take no room in out; otherwise they become zeros.
        // For position -2, s 0 and N 4, out holds two silent frames and then sample frames 0 and
        // 1, or with an rtBuffer frames 0 and 1 followed by silence.
        if (i < lead) {
            if (rtBuffer) continue;
            *o++ = 0.0f;
            if (!separateMono) *o++ = 0.0f;
        } else if (c.layout == 2) {
            *o++ = ReadSampleFwd(c.left) * scale;
            *o++ = ReadSampleFwd(c.left) * scale;
        } else {
            *o++ = ReadSampleFwd(c.left) * scale;
            if (!mono) *o++ = ReadSampleFwd(c.right) * scale;
        }
    }
}

void WriteBlockFromFloat(const float* in, SampleInfo* sampleA, SampleInfo* sampleB, int64_t limit,
                         int64_t writeStart, void* rtBuffer, int32_t sinkKind, int32_t rtFloat, int32_t s, int32_t N,
                         int64_t position, int64_t skipFloor, int32_t mono, float gainDb, int32_t scaleFloat,
                         float divisor) {
    if (!in || N <= s || s < 0) return;
    const float gain = std::pow(10.0f, gainDb / 20.0f);
    if (sinkKind == 1) {
        if (!rtBuffer) return;
        const float* x = in;
        for (int32_t i = 2 * s; i < 2 * N && Running(); ++i, ++x) {
            const float v = gain * *x;
            // The limits are tested before the conversion because converting a float beyond
            // int32_t is undefined. The float form is not limited.
            if (rtFloat)
                static_cast<float*>(rtBuffer)[i] = v * (1.0f / 32768.0f);
            else
                static_cast<int16_t*>(rtBuffer)[i] = int16_t(v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : int32_t(v));
        }
        return;
    }
    const bool floatSamples = IsFloat(sampleA);
    // Float samples override the caller's divisor. With scaleFloat 1 the input is in 16-bit range,
    // so it stays as it is for rtBuffer and is divided by 32768 for the sample. Otherwise dividing
    // by 1/32768 scales it up for rtBuffer, and the sample takes it unchanged.
    if (floatSamples) divisor = rtBuffer ? (scaleFloat == 1 ? 1.0f : 1.0f / 32768.0f) : (scaleFloat == 1 ? 32768.0f : 1.0f);
    if (divisor == 0.0f) divisor = 1.0f;
    if (rtBuffer) {
        // 16-bit frames in the sample's own value range.
        const int32_t bytes = sampleA ? sampleA->si_SampleBytes : 2;
        const float lo = bytes == 1 ? -128.0f : -32768.0f, hi = bytes == 1 ? 127.0f : 32767.0f;
        const int32_t ch = mono ? 1 : 2;
        auto* o = static_cast<int16_t*>(rtBuffer);
        // This form fills rtBuffer from its first element, unlike the sinkKind 1 branch, which
        // starts at frame s.
        for (int32_t i = 0; i < (N - s) * ch && Running(); ++i) {
            const float v = gain * in[i] / divisor;
            o[i] = int16_t(v >= hi ? hi : v <= lo ? lo : std::trunc(v));
        }
        return;
    }
    if (position >= limit) return;
    Cursors c(sampleA, sampleB, limit, position, mono, kVpRead | kVpWrite);
    if (!c.ok) return;
    const bool separateMono = c.layout == 1 && mono;
    const float* x = in;
    for (int32_t i = s; i < N && Running(); ++i) {
        const int64_t p = position + i;
        // Input is consumed for every frame, written or not, so that in stays in step with p.
        const float l = gain * *x++ / divisor;
        const float r = separateMono ? 0.0f : gain * *x++ / divisor;
        // Frames before writeStart keep their sample values, but the cursor must still pass them.
        // With position 8, writeStart 10 and skipFloor -1, frames 8 and 9 are skipped and 10 is
        // the first written. From position -2 the frames below 0 move nothing, as the cursor
        // already stands at 0.
        if (p < writeStart) {
            if (p > skipFloor) {
                SkipSampleFwd(c.left);
                if (c.layout == 2) SkipSampleFwd(c.left);
                else if (c.right) SkipSampleFwd(c.right);
            }
        } else if (p < limit) {
            WriteSampleFwdDither(c.left, l);
            if (c.layout == 2)
                WriteSampleFwdDither(c.left, r);
            else if (c.right)
                WriteSampleFwdDither(c.right, r);
        }
    }
}

// This and the three readers after it differ only in the effect they pull from; a null effect
// leaves the buffer untouched.
void CDSPAEngine::ReadMultibandInput(float* buffer, int32_t n, int32_t width, int32_t first) {
    ReadEffectInput(multibandEffect, buffer, n, width, first);
}

void CDSPAEngine::ReadOldDynamicsInput(float* buffer, int32_t n, int32_t width, int32_t first) {
    ReadEffectInput(oldDynamicsEffect, buffer, n, width, first);
}

void ReadDynamicsInput(CDSPAEngine& engine, float* buffer, int32_t n, int32_t width, int32_t first) {
    ReadEffectInput(engine.dynamicsEffect, buffer, n, width, first);
}

void ReadEnhancerInput(CDSPAEngine& engine, float* buffer, int32_t n, int32_t width, int32_t first) {
    ReadEffectInput(engine.enhancerEffect, buffer, n, width, first);
}

void CDSPAEngine::WriteEngineOutput(const float* buffer, int32_t n, int32_t width) {
    if (!ioBlock || !buffer || n <= 0) return;
    // Width 0 writes limited 16-bit values and width 1 unlimited floats; other widths write
    // nothing.
    if (width == 0) {
        int16_t* o = ioBlock->shortOut;
        if (!o) return;
        for (int32_t i = 0; i < 2 * n; ++i) {
            const float v = buffer[i];
            o[i] = int16_t(v >= 32767.0f ? 32767 : v <= -32767.0f ? -32767 : int32_t(v));
        }
    } else if (width == 1) {
        float* o = ioBlock->floatOut;
        if (!o) return;
        for (int32_t i = 0; i < 2 * n; ++i) o[i] = buffer[i] * (1.0f / 32768.0f);
    }
}

void SumOrSoloBands(float* out, const float* band1, const float* band2, const float* band3, const float* band4,
                    int32_t s, int32_t N, int32_t mono, const OfflineMultibandSettings& m) {
    if (!out) return;
    const int32_t ch = mono ? 1 : 2;
    const float* bands[4] = {band1, band2, band3, band4};
    if (!m.listen) {
        // Modes 1 to 3 use 2 to 4 bands. A missing buffer among those leaves out unchanged.
        const int32_t count = m.crossoverMode == 1 ? 2 : m.crossoverMode == 2 ? 3 : m.crossoverMode == 3 ? 4 : 0;
        for (int32_t k = 0; k < count; ++k)
            if (!bands[k]) return;
        if (count == 0) return;
        for (int32_t i = s * ch; i < N * ch && Running(); ++i) {
            float v = 0.0f;
            // The sum is complete before out[i] is stored, so out may be one of the band buffers.
            for (int32_t k = 0; k < count; ++k) v += bands[k][i];
            out[i] = v;
        }
        return;
    }
    // The listened band's buffer in this mode (the top band is band 4 in every mode).
    const float* from = nullptr;
    const int32_t mode = m.crossoverMode;
    if (mode >= 1 && mode <= 3) {
        switch (m.band) {
        case 1: from = band1; break;
        case 2: from = mode >= 2 ? band2 : nullptr; break;
        case 3: from = mode == 3 ? band3 : nullptr; break;
        // Band 4 takes band2 in mode 1, band3 in mode 2 and band4 in mode 3, whereas band 3 finds
        // a buffer only in mode 3.
        case 4: from = mode == 3 ? band4 : mode == 2 ? band3 : band2; break;
        default: break;
        }
    }
    if (!from) return;
    for (int32_t i = s * ch; i < N * ch && Running(); ++i) out[i] = from[i];
}

void AlignDelayedBlocks(int32_t s, int32_t N, float* const out[4], const float* const in[4], float* const carry[4],
                        const int32_t d[4], int32_t mono) {
    const int32_t ch = mono ? 1 : 2;
    const int32_t l = N * ch;
    for (int32_t k = 0; k < 4; ++k) {
        if (!out[k] || !in[k] || !d) continue;
        const int32_t shift = 2 * d[k];
        if (shift < 0 || shift > l) continue;  // beyond the two blocks
        // Ascending order matters: out is shifted in place, and each value must be read before it
        // is overwritten.
        for (int32_t i = s * ch; i < l && Running(); ++i) {
            const int64_t j = int64_t(i) + shift;
            // Treats out followed by in as one run and takes l values from shift onwards. With l 8
            // and shift 2, out gets its own values 2 to 7, then in's 0 and 1, while carry gets
            // in's 2 to 7 and two zeros. carry must not be the same buffer as in, whose start is
            // still read for out's tail.
            out[k][i] = j < l ? out[k][j] : in[k][j - l];
            if (carry[k]) carry[k][i] = j < l ? in[k][j] : 0.0f;
        }
    }
}
