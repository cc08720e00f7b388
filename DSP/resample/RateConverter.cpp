/*
 * Takes each block through scratch buffers: the input is copied or deinterleaved into rc_In,
 * low-pass filtered, interpolated into rc_Out, filtered again and copied out to the caller. Init
 * has to come before the first Process, because it also nulls the scratch pointers that Grow and
 * Free rely on. Each channel has its own filters and interpolator, and a mono block uses just the
 * left set.
 */
#include "DSP/resample/RateConverter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Old contents are dropped, since Process refills the scratch on each call. On failure both
// channels end up null with capacity 0, so a later call tries again.
bool Grow(float** buffers, int32_t* capacity, int32_t needed) {
    if (needed <= *capacity) return true;
    for (int c = 0; c < 2; ++c) {
        std::free(buffers[c]);
        buffers[c] = static_cast<float*>(std::malloc(sizeof(float) * size_t(needed)));
    }
    if (!buffers[0] || !buffers[1]) {
        for (int c = 0; c < 2; ++c) {
            std::free(buffers[c]);
            buffers[c] = nullptr;
        }
        *capacity = 0;
        return false;
    }
    *capacity = needed;
    return true;
}

void InitCascade(LowpassCascade* c, int32_t sections, float tolerance, bool* ok) {
    *c = LowpassCascade{};
    c->lc_Sections = sections;
    c->lc_Tolerance = tolerance;
    if (!InitLowpassCascade(c)) *ok = false;
}

} // namespace

int32_t RateConverter::Init(int32_t highQuality, int32_t wideRatio) {
    // Zeroing first gives Free null pointers to work on if a later step fails. It also forgets
    // buffers already held, so a converter in use needs Free first.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    rc_Correction = 1.0;
    bool ok = true;
    InitCascade(&rc_PreLeft, wideRatio ? 8 : 4, 0.05f, &ok);
    InitCascade(&rc_PreRight, wideRatio ? 8 : 4, 0.05f, &ok);
    InitCascade(&rc_PostLeft, 4, 0.1f, &ok);
    InitCascade(&rc_PostRight, 4, 0.1f, &ok);
    const int32_t L = highQuality ? 20 : 3;
    const int32_t kind = highQuality ? 8 : 4, variant = highQuality ? 8 : 0;
    if (!InitInterpolator(L, kind, variant, &rc_Left) || !InitInterpolator(L, kind, variant, &rc_Right)) ok = false;
    if (!ok) {
        Free();
        rc_Correction = 1.0;
        return 0;
    }
    return 1;
}

void RateConverter::Free() {
    FreeLowpassCascade(&rc_PreLeft);
    FreeLowpassCascade(&rc_PreRight);
    FreeLowpassCascade(&rc_PostLeft);
    FreeLowpassCascade(&rc_PostRight);
    FreeInterpolator(&rc_Left);
    FreeInterpolator(&rc_Right);
    for (int c = 0; c < 2; ++c) {
        std::free(rc_In[c]);
        std::free(rc_Out[c]);
        rc_In[c] = rc_Out[c] = nullptr;
    }
    rc_InCapacity = rc_OutCapacity = 0;
}

int32_t RateConverter::Process(const float* source, float* destination, int32_t frames, int32_t maxOutFrames,
                               int32_t mono, double factor) {
    // Written as a negation so that a NaN factor is refused too.
    if (!(factor > 0.01) || frames < 0 || !source || !destination) return 0;
    const double inverse = 1.0 / factor;
    // Twice the expected output plus a margin: 480 frames at factor 0.5 give 2 * (960 + 16) =
    // 1952.
    const int32_t outCapacity = 2 * int32_t(frames * inverse + 16);
    // Asks for at least one frame, since a request for 0 would pass at capacity 0 and leave null
    // buffers.
    if (!Grow(rc_In, &rc_InCapacity, std::max(frames, 1)) || !Grow(rc_Out, &rc_OutCapacity, outCapacity)) return 0;
    const int32_t room = std::max(0, maxOutFrames);
    if (mono) {
        std::memcpy(rc_In[0], source, sizeof(float) * size_t(frames));
        FilterLowpassCascade(rc_In[0], frames, factor, &rc_PreLeft);
        const int32_t made = InterpolateMono(rc_In[0], frames, rc_Out[0], outCapacity, factor, &rc_Left);
        FilterLowpassCascade(rc_Out[0], made, inverse, &rc_PostLeft);
        // With 976 frames made and room for 960, 960 are copied and 976 returned; the other 16 are
        // not kept for the next call.
        std::memcpy(destination, rc_Out[0], sizeof(float) * size_t(std::min(made, room)));
        return made;
    }
    for (int32_t i = 0; i < frames; ++i) {
        rc_In[0][i] = source[2 * i];
        rc_In[1][i] = source[2 * i + 1];
    }
    FilterLowpassCascade(rc_In[0], frames, factor, &rc_PreLeft);
    FilterLowpassCascade(rc_In[1], frames, factor, &rc_PreRight);
    const int32_t made =
        InterpolateStereo(rc_In[0], rc_In[1], frames, rc_Out[0], rc_Out[1], outCapacity, factor, &rc_Left, &rc_Right);
    FilterLowpassCascade(rc_Out[0], made, inverse, &rc_PostLeft);
    FilterLowpassCascade(rc_Out[1], made, inverse, &rc_PostRight);
    const int32_t n = std::min(made, room);
    for (int32_t i = 0; i < n; ++i) {
        destination[2 * i] = rc_Out[0][i];
        destination[2 * i + 1] = rc_Out[1][i];
    }
    return made;
}
