#pragma once
// A stand-in for the spectral filterbank while it is not built: one block of the compound's
// input, scaled by the first value of the FFT filter's stored curve while the filter is on and
// by 0.5 while the dehisser is on, written where the adapter points the stream. Enough to
// see which parts the compound runs and that its blocks reach the engine unchanged.
#include <cstdint>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/RealTimeEffect.h"

namespace dsptest {

inline int32_t FixtureFilterbank(CDSPAEngine* e, int32_t, CAudioEffect* input, const void*, int32_t reset) {
    if (!e || !e->stream || reset) return 1;
    StreamState& s = *e->stream;
    const int32_t frames = s.blockLength / 2;
    const bool isFloat = s.frameFormat == 1;
    const uint8_t* in = GetEffectInput(input, frames * (isFloat ? 8 : 4), false);
    if (!in) return 0;
    float g = 1.0f;
    if (CAudioEffect* f = e->fftFilterEffect; f && f->NeedsProcessing())
        if (const auto* c = static_cast<const float*>(f->GetParameterBufferData(10, 4))) g *= c[0];
    if (CAudioEffect* h = e->dehisserEffect; h && h->NeedsProcessing()) g *= 0.5f;
    if (isFloat && s.floatOut) {
        const auto* x = reinterpret_cast<const float*>(in);
        for (int32_t i = 0; i < 2 * frames; ++i) s.floatOut[i] = g * x[i];
    } else if (!isFloat && s.shortOut) {
        const auto* x = reinterpret_cast<const int16_t*>(in);
        for (int32_t i = 0; i < 2 * frames; ++i) s.shortOut[i] = int16_t(g * float(x[i]));
    }
    return 1;
}

}  // namespace dsptest
