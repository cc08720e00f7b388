/*
 * Connects the advanced dynamics processor to the real-time effect interface: it registers
 * parameters and presets, reports look-ahead, maps controllers and turns three simple knobs into
 * settings of the full curve. Knob methods write curve parameters through the engine's bridge and
 * then call PushDynamicsParams, which sets up a complete set and publishes it to the running
 * block. Changed parameters take the same push from OnParameterChanged. Parameter 24 is shared by
 * both knob methods and remembers how much knob gain comp_gain already contains.
 */
#include "DSP/dynamics/AdvancedDynamicsEffect.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "AudioEffects/EffectFactory.h"
#include "DSP/DspEngine.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/ParamBridge.h"
#include "DSP/dynamics/AdvancedDynamics.h"

namespace {

struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
// Rows stand in registration order, not id order. The ids are what the methods below and
// kPresetIds refer to, so renumbering a row means changing those as well.
constexpr ParamRow kParams[] = {
    {0, "center", -80, 0, -20},         {1, "ratio", 0, 10, 1},            {2, "threshold", -200, 0, -100},
    {3, "thresgain", 0, 200, 100},      {4, "attack", 0, 10000, 20},       {5, "release", 0, 10000, 50},
    {6, "typ", 0, 7, 3},                {10, "limit_thres", -80, 0, -0.1f}, {11, "comp_gain", -80, 80, 0},
    {12, "expan_thres", -100, 0, -40},  {13, "expan_ratio", 0, 10, 1},     {14, "time_mode", 1, 6, 1},
    {9, "soft", 1, 20, 1},              {15, "comp_mode", 1, 3, 3},        {7, "volband", 1, 3, 2},
    {16, "DisPrevFlag", 0, 3, 1},       {30, "PrevLen", 0, 12000, 12000},  {21, "KnobThreshOld", -60, 0, -20},
    {22, "KnobRatioOld", 0.2f, 5, 1},   {23, "KnobGainOld", -25, 25, 0},   {24, "KnobGainOldTemp", -25, 25, 0},
};

// Gives the parameter id for each column of PresetRow::v, so both must keep the same order. In
// "Soft", column 4 (value 1) is id 6, typ, and column 5 (-19.959) is id 0, center. Ids 3, 7, 16
// and 30 have no column.
constexpr int32_t kPresetIds[17] = {21, 22, 23, 24, 6, 0, 1, 4, 5, 2, 10, 11, 12, 13, 14, 15, 9};
struct PresetRow {
    const char* name;
    float v[17];
};
constexpr PresetRow kPresets[] = {
    {"Default", {-20, 1, 0, 0, 3, -20, 1, 20, 50, -96, -0.1f, 0, -40, 1, 1, 3, 1}},
    {"Soft", {-12, 2.5f, 0, 0, 1, -19.959f, 2.092f, 75, 250, -100, 0, 8, -10.3124f, 0.739587f, 3, 2, 1.53f}},
    {"Medium", {-6, 2, 0, 0, 1, -12.021f, 2.654f, 20, 100, -100, 0, 6, -6.71136f, 0.598005f, 3, 2, 1.19f}},
    {"Strong", {-4.5f, 3, 0, 0, 1, -14.042f, 4.641f, 5, 6, -100, 0, 9.5f, -7.39868f, 0.41951f, 3, 2, 1.15f}},
    {"Limiter", {-20, 1, 0, 0, 3, -20, 1, 20, 50, -100, -0.1f, 0, -40, 1, 1, 3, 1}},
    {"Leveler_Classic_Soft", {-30, 0.571429f, 0, 0, 3, -30, 1.75f, 10000, 10000, -100, 0, 3.6f, -60, 1.1f, 2, 3, 5}},
    {"Leveler_Classic_Medium",
     {-27.5f, 0.266667f, 0, 0, 3, -27.5f, 3.75f, 10000, 10000, -100, 0, 3.6f, -58, 1.185f, 2, 3, 5}},
    {"Leveler_Pop_Soft", {-41.5f, 0.5f, 0, 0, 3, -41.5f, 2, 10000, 10000, -100, 0, -2, -54, 2.25f, 2, 3, 5}},
    {"Leveler_Pop_Medium", {-43, 0.285714f, 0, 0, 3, -43, 3.5f, 10000, 10000, -100, 0, -2, -57.5f, 2.6f, 2, 3, 5}},
    {"Leveler_Pop_Strong", {-43, 0.2f, 0, 0, 3, -43.5f, 5, 10000, 10000, -100, 0, 4.6f, -84, 1.5f, 2, 3, 9}},
    {"Leveler_Noisy_Tracks", {-30, 0.2f, 0, 0, 3, -30, 5, 10000, 10000, -100, 0, -6.4f, -54, 1.87f, 2, 3, 5}},
    {"Leveler_Strong_Noisy_Tracks",
     {-31.4f, 0.2f, 0, 0, 3, -31.4f, 5, 10000, 10000, -100, 0, -6.7f, -45, 2.51f, 2, 3, 5}},
};
// The values and name handed out point into the static table, so the caller must not free them.
// The index is used as given and has to be below the row count.
const StoredPresetTable kStoredPresets{int32_t(std::size(kPresets)), 17, kPresetIds, [](int32_t n, const float** values) {
    *values = kPresets[n].v;
    return kPresets[n].name;
}};

// Controller 0 drives the ratio knob, 1 the threshold knob.
int32_t KnobOfController(int32_t controller) { return controller == 0 ? 22 : controller == 1 ? 21 : -1; }

CDSPAEngine* EngineOf(CKorDynamics& fx) {
    CAECInterface* a = fx.EnsureAdapter();
    return a ? a->Engine() : nullptr;
}

}  // namespace

// Parameters are registered before ResetToDefaults, which needs their default values.
CKorDynamics::CKorDynamics() : CRealTimeEffect(RtGroup::Dynamics) {
    ReserveParameters(int32_t(std::size(kParams)), 0);
    for (const ParamRow& p : kParams) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    SetStoredPresets(&kStoredPresets);
    ResetToDefaults();
}

LookAheadReport CKorDynamics::GetLookAhead() {
    int32_t rate = 0, channels = 0;
    GetFormat(1, &rate);
    GetFormat(2, &channels);
    const int32_t mode = int32_t(GetParameterValue(14));
    const CAECInterface* a = GetAdapter();
    const CDSPAEngine* e = a ? a->Engine() : nullptr;
    const int32_t open = e && e->controlWords ? e->controlWords[kCwDynamicsOpen] : 0;
    LookAheadReport r;
    // Modes 3 and 6 measure their times in interleaved values, hence the channel count as a
    // factor; the other modes pass 1. A missing format falls back to 44100 Hz and two channels.
    LookAheadLength(mode < 4 ? 1 : 0, GetParameterValue(4), GetParameterValue(5), rate > 0 ? rate : 44100,
                    mode == 3 || mode == 6 ? (channels > 0 ? channels : 2) : 1, int32_t(GetParameterValue(30)), open,
                    &r.lookAhead, &r.preview);
    return r;
}

// Returns a two-entry list of changed parameter ids, with -1 for unused entries. The effect owns
// the list and frees it on the next call, so callers must not keep the pointer.
int32_t* CKorDynamics::SetControllerValue(int32_t controller, float value) {
    delete[] m_ControllerList;
    m_ControllerList = new (std::nothrow) int32_t[2];
    if (!m_ControllerList) return nullptr;
    m_ControllerList[0] = m_ControllerList[1] = -1;
    float cmin = 0, cmax = 0;
    const int32_t id = KnobOfController(controller);
    if (id < 0 || !GetControllerRange(controller, &cmin, &cmax, nullptr) || cmax <= cmin) return m_ControllerList;
    m_Controllers[controller] = value;
    float pmin = 0, pmax = 0;
    GetParameterRange(id, &pmin, &pmax, nullptr);
    m_ControllerList[0] = id;
    // Linear map from controller range to knob range: a controller at its midpoint sets the
    // threshold knob to -60 + 0.5 * 60 = -30 dB.
    SetParameterValue(id, pmin + (value - cmin) * (pmax - pmin) / (cmax - cmin), true, true);
    return m_ControllerList;
}

float CKorDynamics::GetControllerValue(int32_t controller) {
    float cmin = 0, cmax = 0, pmin = 0, pmax = 0;
    const int32_t id = KnobOfController(controller);
    if (id < 0 || !GetControllerRange(controller, &cmin, &cmax, nullptr)) return 0.0f;
    GetParameterRange(id, &pmin, &pmax, nullptr);
    if (pmax <= pmin) return cmin;
    // Inverse of the map in SetControllerValue, but truncated to whole controller steps. With a
    // controller range of 0..127, a threshold of -20 gives 40 * 127 / 60 = 84.67, returned as 84;
    // setting 84 again yields about -20.3 dB.
    return float(int32_t((GetParameterValue(id) - pmin) * (cmax - cmin) / (pmax - pmin))) + cmin;
}

int32_t CKorDynamics::Command(int32_t code, void*) {
    if (code == 1) {
        ApplyKnobSettings(GetParameterValue(21), GetParameterValue(22), GetParameterValue(23));
        return 0;
    }
    if (code == 2) {
        ApplyKnobGain();
        return 0;
    }
    return -1;
}

void CKorDynamics::ApplyKnobSettings(float thresholdKnob, float ratioKnob, float gainKnob) {
    CDSPAEngine* e = EngineOf(*this);
    if (!e || !e->bridge) return;
    const CDSPAParamBridge& b = *e->bridge;
    switch (int32_t(GetParameterValue(6))) {
    case 1: {
        // Read before comp_mode is overwritten with 1 below, since the fit then leaves 2 there.
        const bool hard = int32_t(GetParameterValue(15)) == 3;
        b.SetDynamicsParam("typ", 1, false);
        b.SetDynamicsParam("center", thresholdKnob, false);
        b.SetDynamicsParam("ratio", ratioKnob, false);
        b.SetDynamicsParam("threshold", -100, false);
        b.SetDynamicsParam("comp_mode", 1, false);
        b.SetDynamicsParam("expan_thres", 0, false);
        b.SetDynamicsParam("expan_ratio", 1, false);
        b.SetDynamicsParam("limit_thres", 0, false);
        b.SetDynamicsParam("time_mode", 3, false);
        b.SetDynamicsParam("soft", 1, false);
        b.SetDynamicsParam("comp_gain", 0, false);
        // This push runs the fit and writes the results back, comp_gain included. The next line
        // reads that fitted gain, so the knob's gain must be added after this push, not before.
        PushDynamicsParams(*e);
        b.SetDynamicsParam("comp_gain", b.GetDynamicsParam("comp_gain") + gainKnob, false);
        // Records the gain just added, so that ApplyKnobGain later applies only the difference.
        SetParameterValue(24, gainKnob, false, false);
        // Puts back the mode found on entry. The fit runs only for comp_mode 1, so the second push
        // keeps the fitted curve and just takes in the final gain.
        if (hard) SetParameterValue(15, 3, true, false);
        PushDynamicsParams(*e);
        break;
    }
    case 3: {
        b.SetDynamicsParam("center", thresholdKnob, false);
        // Above 1 the knob acts at a quarter of its travel, below 1 as a plain reciprocal: 4 gives
        // 1 / 1.75 = 0.571 and 0.5 gives 2. Both branches meet at 1, and the knob's minimum of 0.2
        // keeps the division finite.
        b.SetDynamicsParam("ratio", ratioKnob > 1.0f ? 1.0f / ((ratioKnob - 1.0f) * 0.25f + 1.0f) : 1.0f / ratioKnob,
                           false);
        PushDynamicsParams(*e);
        break;
    }
    default: break;
    }
}

void CKorDynamics::ApplyKnobGain() {
    CDSPAEngine* e = EngineOf(*this);
    if (!e || !e->bridge) return;
    const CDSPAParamBridge& b = *e->bridge;
    // Swaps the old knob gain for the new one and keeps the rest of comp_gain. With comp_gain 6,
    // old knob 2 and new knob 5 the result is 9; parameter 24 then becomes 5, so a repeated call
    // changes nothing.
    b.SetDynamicsParam("comp_gain", b.GetDynamicsParam("comp_gain") - GetParameterValue(24) + GetParameterValue(23),
                       false);
    SetParameterValue(24, GetParameterValue(23), false, false);
    PushDynamicsParams(*e);
}

int32_t CKorDynamics::OnParameterChanged(int32_t id) {
    // These parameters feed GetLookAhead. The times and id 30 request an update only in modes
    // below 4, while a mode change always does because it can switch between the two cases.
    if (id == 14 || ((id == 4 || id == 5 || id == 30) && GetParameterValue(14) < 4.0f)) RequestParameterUpdate(0x2);
    // The curve is set up off the audio thread; a restart there loads it anew.
    if (id != 30 && !IsEffectAudioThread())
        if (CAECInterface* a = GetAdapter())
            if (CDSPAEngine* e = a->Engine()) PushDynamicsParams(*e);
    return 1;
}

void RegisterDynamicsEffectType() {
    // The factory returns null when allocation fails.
    RegisterAudioEffectType(kEffectTypeDynamics,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CKorDynamics(); });
}
