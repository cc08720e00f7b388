#pragma once
// The multiband stereo enhancer (type 235): the stereo width and balance of one band, or of
// three bands split by two crossovers ("twochannel"), summed again. Both paths delay the
// input by exactly the 6144 frames the effect reports.
#include <cstdint>

#include "DSP/RealTimeEffect.h"

struct CDSPAEngine;

constexpr int32_t kEffectTypeEnhancer = 235;
constexpr int32_t kEnhancerLatency = 6144;

class CMultibandEnhancer : public CRealTimeEffect {
public:
    CMultibandEnhancer();
    const char* GetName() override { return "MB Stereo Enhancer"; }
    int32_t GetTypeId() override { return kEffectTypeEnhancer; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CMultibandEnhancer)); }
    int32_t GetLatency() override { return kEnhancerLatency; }
    int32_t OnParameterChanged(int32_t id) override;
    int32_t OnGlobalInit() override;
    // Off the audio thread: the crossovers made anew when their settings changed.
    void UpdateCrossovers();
};

// thread: not audio. The engine's enhancer set made anew when stale; 1 when it has one.
int32_t UpdateEnhancerCrossovers(CDSPAEngine& e, int32_t rate);
// thread: audio, real-time safe. One block; 1 processed, 0 passed through.
int32_t ProcessEnhancerBlock(CDSPAEngine& e, int32_t isFloat, int32_t first, int32_t n);
