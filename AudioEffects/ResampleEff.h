#pragma once
// The real-time resample effect: plays its pulled input faster or slower by linear
// interpolation, speed and pitch together. Playback puts one at the end of a master
// section's processing while the speed differs from 1 and sets "resample factor" (input
// frames per output frame) before every buffer.
//
// thread: made and configured on the main thread; PullBlock runs on the playback thread and
// allocates nothing once the framework's async buffer has its size.
#include <cstdint>

#include "AudioEffects/AudioEffect.h"

constexpr int32_t kEffectTypeResample = 149;
constexpr int32_t kEffectTypeResampleAlias = 147;

class CResampleEff : public CAudioEffect {
public:
    enum : int32_t { kParamFactor = 0, kParamPitch = 1, kParamAlgorithm = 3, kParamLowCut = 7 };

    CResampleEff();
    const char* GetName() override { return "Resample Effect"; }
    int32_t GetTypeId() override { return kEffectTypeResample; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    int32_t OnLocalInit() override;
    int32_t OnLocalExit() override;
    void OnReset() override;
    // thread: audio. Fills `bytes` of interleaved stereo output and reports the factor used;
    // 0, -3 no buffer, -2 no source, not stereo or missing input.
    int32_t PullBlock(void* buffer, int32_t bytes, float* factorOut) override;
    int32_t ShowEditor(void*) override { return 4; }  // no editor of its own
    int32_t OnParameterChanged(int32_t id) override;
    // 5 when the interpolation state was rebuilt.
    int32_t ApplyChanges(uint32_t formatMask, uint32_t parameterMask) override;

private:
    int32_t LinearReset();
    int32_t LinearFloat(float* out, int32_t bytes, float factor);
    int32_t Linear16(int16_t* out, int32_t bytes, float factor);

    bool m_HighQuality = false;
    float m_Phase = 1.0f;
    int32_t m_Phase16 = 65536;
    float m_Last[2] = {0, 0};
    int32_t m_Last16[2] = {0, 0};
};

CAudioEffect* MakeResampleEffect(int32_t typeId);
