#pragma once
// The advanced real-time dynamics effect (type 237, "Advanced Dynamics"): the two-knee curve of
// the advanced dynamics processor with three simple knobs on top (threshold, ratio, gain), its
// twelve presets and two controllers (0 the ratio knob, 1 the threshold knob). Its editor is
// the window tier's, made through svc::dsphost's dialog entries for the dynamics slot.
//
// thread: parameters, knobs and presets on the ui thread; every change is pushed to the
// running block as a whole set at its next boundary.
#include <cstdint>

#include "DSP/RealTimeEffect.h"

constexpr int32_t kEffectTypeDynamics = 237;

class CKorDynamics : public CRealTimeEffect {
public:
    CKorDynamics();
    const char* GetName() override { return "Advanced Dynamics"; }
    int32_t GetTypeId() override { return kEffectTypeDynamics; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CKorDynamics)); }
    int32_t GetLatency() override { return GetLookAhead().lookAhead; }
    LookAheadReport GetLookAhead() override;
    int32_t* SetControllerValue(int32_t controller, float value) override;
    float GetControllerValue(int32_t controller) override;
    // 1: the knob settings applied; 2: the gain knob's change applied; else -1.
    int32_t Command(int32_t code, void* data) override;
    int32_t OnParameterChanged(int32_t id) override;

    // The three knobs written into the curve by the type (1 compressor, 3 expander).
    void ApplyKnobSettings(float thresholdKnob, float ratioKnob, float gainKnob);
    // Only the change of the gain knob since the last call goes into "comp_gain".
    void ApplyKnobGain();
};

void RegisterDynamicsEffectType();
