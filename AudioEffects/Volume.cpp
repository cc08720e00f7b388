/*
 * Keeps one stereo level in three linked forms: the dB pair stored by the base class, and the
 * gains and balance with volume stored in members here. A write with notify runs
 * SyncVolumeParameters, which recomputes the other forms by way of the dB pair. Those inner writes
 * pass notify false, so the linking ends after one round.
 */
#include "AudioEffects/Volume.h"

#include <cmath>

namespace {
float ToDb(float g) { return 20.0f * std::log10(g); }
float ToGain(float d) { return std::pow(10.0f, d * 0.05f); }
} // namespace

CVolume::CVolume(float leftGain, float rightGain) : CAudioEffect(0, kAttrRender | kAttrInPlace) {
    AddParameter(0, "vol left dB", -50, 12, 0, 0);
    AddParameter(1, "vol right dB", -50, 12, 0, 0);
    SetParameterValue(2, leftGain, true, false);
    SetParameterValue(3, rightGain, true, false);
}

bool CVolume::GetParameterRange(int32_t id, float* mn, float* mx, float* def, int32_t t, int32_t o) {
    if (!mn || !mx || !def) return false;
    switch (id) {
    case 2:
    case 3: *mn = 0; *mx = 4; *def = 1; return true;
    case 4: *mn = -1; *mx = 1; *def = 0; return true;
    // The top is 4 x 65535, the same limit as gain 4. That is about 12.04 dB, so the dB value
    // stops at 12 slightly earlier.
    case 5: *mn = 0; *mx = 262140; *def = 65535; return true;
    default: return CAudioEffect::GetParameterRange(id, mn, mx, def, t, o);
    }
}

float CVolume::GetParameterValue(int32_t id, int32_t t, int32_t o) {
    switch (id) {
    case 2: return m_LeftGain;
    case 3: return m_RightGain;
    case 4: return m_Balance;
    case 5: return float(m_Volume);
    default: return CAudioEffect::GetParameterValue(id, t, o);
    }
}

void CVolume::SetParameterValue(int32_t id, float value, bool notify, bool, int32_t, int32_t) {
    float mn, mx, def;
    if (GetParameterRange(id, &mn, &mx, &def)) {
        if (!(value >= mn)) value = mn;  // minus infinity and NaN come to the minimum
        if (value > mx) value = mx;
    }
    switch (id) {
    case 2: m_LeftGain = value; break;
    case 3: m_RightGain = value; break;
    case 4: m_Balance = value; break;
    case 5: m_Volume = int32_t(value); break;
    default: CAudioEffect::SetParameterValue(id, value, false, false); break;
    }
    if (notify) SyncVolumeParameters(id);
}

void CVolume::SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t t, int32_t o) {
    // Indices 2 to 5 serve directly as ids, since only two parameters are declared with the base.
    if (index >= 2 && index <= 5) {
        SetParameterValue(index, value, notify, clamp, t, o);
        return;
    }
    CAudioEffect::SetParameterValueAt(index, value, false, false);
    if (notify && index >= 0 && index < GetParameterCount()) SyncVolumeParameters(GetParameterId(index));
}

void CVolume::SyncVolumeParameters(int32_t id) {
    switch (id) {
    case 0:
        SetParameterValue(2, ToGain(GetParameterValue(0)), false, true);
        UpdateBalanceAndVolume();
        break;
    case 1:
        SetParameterValue(3, ToGain(GetParameterValue(1)), false, true);
        UpdateBalanceAndVolume();
        break;
    case 2:
        // Gain 0 becomes minus infinity dB, which is stored as -50, while m_LeftGain keeps its 0.
        SetParameterValue(0, ToDb(m_LeftGain), false, true);
        UpdateBalanceAndVolume();
        break;
    case 3:
        SetParameterValue(1, ToDb(m_RightGain), false, true);
        UpdateBalanceAndVolume();
        break;
    case 4:
    case 5:
        // The dB pair comes first because both gains are computed from it.
        UpdateDecibelsFromBalance();
        SetParameterValue(2, ToGain(GetParameterValue(0)), false, true);
        SetParameterValue(3, ToGain(GetParameterValue(1)), false, true);
        break;
    default: break;
    }
}

void CVolume::UpdateBalanceAndVolume() {
    const float l = ToGain(GetParameterValue(0)), r = ToGain(GetParameterValue(1));
    // The louder side gives the volume. Gains 1 and 0.5 make balance -0.5 and volume 65535, from
    // which UpdateDecibelsFromBalance gets 1 and 0.5 back. The -50 dB floor keeps m above 0, so
    // the division holds.
    const float m = std::fmax(l, r);
    SetParameterValue(4, (r - l) / m, false, true);
    SetParameterValue(5, m * 65535.0f, false, true);
}

void CVolume::UpdateDecibelsFromBalance() {
    const float b = m_Balance, v = float(m_Volume) / 65535.0f;
    float left = v, right = v;
    if (b > 0) left = v * (1 - b);
    if (b < 0) right = v * (1 + b);
    SetParameterValue(0, ToDb(left), false, true);
    SetParameterValue(1, ToDb(right), false, true);
}
