/*
 * Turns the denoiser's settings into the rule for one audio block, and fits its buffers to a
 * bank's FFT size. ReadDenoiserRule gives up at the first check that fails and sets "on" last, so
 * a caller must test "on" before using the profiles. Resizing leaves the analysed size alone, so a
 * profile from another size stays off.
 */
#include "DSP/compound/DenoiserBlocks.h"

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"

#include <algorithm>
#include <cstring>
#include <vector>

float DenoiserAbsorptionFactor(int32_t strength, int32_t fine, float ampfaktor) {
    const float a = ampfaktor < 0 ? 0.0f : ampfaktor > 100 ? 100.0f : ampfaktor;
    // An ampfaktor of 25 halves the factor, 100 doubles it.
    return AbsorptionFactorOf(strength, fine) * a / 50.0f;
}

DenoiserRule ReadDenoiserRule(CDSPAEngine& e, int32_t n) {
    DenoiserRule r;
    CAudioEffect* fx = e.denoiserEffect;
    const DenoiserBlocks* b = e.denoiserBlocks;
    if (!fx || !b || !e.bridge || !fx->NeedsProcessing() || n < 16) return r;
    if (b->AnalysedFftSize.load(std::memory_order_acquire) != n) return r;
    // Without a setup or a positive mode the bank counts as mode 3, the blocks' own default.
    const int32_t mode = e.fftSetup && e.fftSetup->windowMode > 0 ? e.fftSetup->windowMode : 3;
    if (b->AnalysedWindowMode.load(std::memory_order_acquire) != mode) return r;
    const int32_t bytes = n / 2 * int32_t(sizeof(float));
    r.profile[0] = e.bridge->GetBufferById(11, bytes);
    r.profile[1] = e.bridge->GetBufferById(12, bytes);
    if (!r.profile[0] || !r.profile[1]) return r;
    NrBlockSettings& s = r.settings;
    s.factor = DenoiserAbsorptionFactor(b->Strength.load(std::memory_order_relaxed),
                                        b->StrengthFine.load(std::memory_order_relaxed), e.bridge->GetParam("ampfaktor"));
    s.attack = b->Attack.load(std::memory_order_relaxed);
    s.release = b->Release.load(std::memory_order_relaxed);
    s.smooth = b->Smooth.load(std::memory_order_relaxed);
    s.islandLevelBase = b->IslandLevelBase.load(std::memory_order_relaxed);
    const float mix = e.bridge->GetParam("mix");
    // Clamped before the cast, then rounded: 12.6 gives 13.
    s.mix = mix < 0 ? 0 : mix > 40 ? 40 : int32_t(mix + 0.5f);
    r.on = true;
    return r;
}

bool SizeDenoiserBuffers(CAudioEffect* fx, int32_t n) {
    if (!fx || n < 256 || n > 32768) return false;
    const int32_t floats = n / 2 + 1;
    bool ok = true;
    for (int32_t id = 11; id <= 16; ++id) {
        CAudioParameterBuffer* b = fx->FindParameterBuffer(id);
        if (!b) continue;
        if (b->GetByteSize() != floats * 4) {
            std::vector<float> v(size_t(floats), 0.0f);
            // Values keep their index and are not rescaled: from 2048 to 4096, 1025 stay and 1024
            // zeros follow.
            if (b->GetData()) std::memcpy(v.data(), b->GetData(), size_t(std::min(b->GetByteSize(), floats * 4)));
            // The write stands before "&& ok" so that one failure does not skip the later buffers.
            ok = b->WriteData(v.data(), floats * 4, 0, 0, true) == floats * 4 && ok;
        }
        b->Release();
    }
    return ok;
}

int32_t DenoiserResOfSize(int32_t n) { return n == 2048 ? 1 : n == 4096 ? 2 : n == 8192 ? 3 : 0; }
