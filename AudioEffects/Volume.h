#pragma once
// The two-channel volume setting: left and right level in dB (the two declared parameters,
// ids 0 and 1) linked with left and right gain, balance and volume (ids 2 to 5). It
// processes no audio; other code reads and writes its values.
#include "AudioEffects/AudioEffect.h"

class CVolume : public CAudioEffect {
public:
    CVolume(float leftGain, float rightGain);
    int32_t GetTypeId() override { return 192; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    bool GetParameterRange(int32_t id, float* minimum, float* maximum, float* def, int32_t type = 0,
                           int32_t occurrence = 0) override;
    float GetParameterValue(int32_t id, int32_t type = 0, int32_t occurrence = 0) override;
    void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t type = 0,
                           int32_t occurrence = 0) override;
    void SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t type = 0,
                             int32_t occurrence = 0) override;
    int32_t CalcBlock(void*, int32_t) override { return 0; }

    void SyncVolumeParameters(int32_t id);
    void UpdateBalanceAndVolume();
    void UpdateDecibelsFromBalance();

private:
    float m_LeftGain = 1.0f;
    float m_RightGain = 1.0f;
    float m_Balance = 0.0f;
    int32_t m_Volume = 65535;
};
