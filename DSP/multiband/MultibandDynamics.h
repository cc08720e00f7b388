#pragma once
// The multiband dynamics effect (type 234): up to four bands split by linear-phase
// crossovers, a look-ahead gain computer per band, the bands summed again. Its output is
// its input delayed by GetLatency frames (the look-ahead, the engine's lead and the
// crossovers' alignment).
#include <cstdint>

#include "DSP/RealTimeEffect.h"

constexpr int32_t kEffectTypeMultibandDynamics = 234;

class CMultibandDynamics : public CRealTimeEffect {
public:
    CMultibandDynamics();
    const char* GetName() override { return "Multiband Dynamics"; }
    int32_t GetTypeId() override { return kEffectTypeMultibandDynamics; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CMultibandDynamics)); }
    int32_t GetLatency() override;
    LookAheadReport GetLookAhead() override;
    int32_t OnParameterChanged(int32_t id) override;
    int32_t OnGlobalInit() override;

    // The largest min(attack, release) over the band groups the layout uses (ms).
    float GetLongestBandTime();
    // The crossovers' share of the latency: half of each used filter's half length.
    int32_t CrossoverDelay();
    // Off the audio thread: the crossovers made anew when the settings changed.
    void UpdateCrossovers();
};

// Registers the makers of the real-time effect types built in this tier.
void RegisterRealTimeEffectTypes();
