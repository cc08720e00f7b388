#pragma once
// The vocoder effect (type 242): the spectral envelope of the played signal imposed on a
// carrier through the spectral filterbank. The carrier is one channel of the input
// ("StereoZuTraeger" 1) or the carrier sample; without either its input passes. It reads
// GetLatency frames ahead from its input queue, so pulled, its output is its input's vocoded
// form at the input's own frame, switched off or not; the latency is the lag a queue in front
// of it gives.
#include <cstdint>

#include "DSP/RealTimeEffect.h"

constexpr int32_t kEffectTypeVocoder = 242;

class CVocoder : public CRealTimeEffect {
public:
    CVocoder();
    const char* GetName() override { return "Vocoder"; }
    int32_t GetTypeId() override { return kEffectTypeVocoder; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CVocoder)); }
    // The filterbank's latency at FFT length 2048 for the window mode "modefftfilter" selects.
    int32_t GetLatency() override;
    // 1 and 2 need data; 1 stores the adapter there. -1 for every code not refused.
    int32_t Command(int32_t code, void* data) override;
    void OnReset() override {}
    int32_t OnParameterChanged(int32_t id) override;
};

void RegisterVocoderEffectType();
