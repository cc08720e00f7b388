/*
 * Runs a dynamics effect whose named parameters reach the running block through one flag word. A
 * parameter change stores 1 in an engine control word; the block exchanges that word for 0 at a
 * boundary and, if it was set, reads the parameters through the bridge into band record 0 and
 * remakes its coefficients. A restart comes through the host table instead: it clears the flag,
 * loads the same record and resets its running state. The flag carries no values, so several
 * changes before one boundary end in a single load of the latest settings.
 */
#include "DSP/dynamics/OldDynamics.h"

#include <algorithm>
#include <new>

#include "AudioEffects/EffectFactory.h"
#include "DSP/DspEngine.h"
#include "DSP/Dynamics.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/ParamBridge.h"
#include "core/services/DspHostService.h"

static_assert(kCwOldDynamicsPushed < kDspControlWords, "the push word lies inside the control words");

namespace {

struct ParamRow {
    int32_t id;
    const char* name;
    float minimum, maximum, def;
};
// GetParameterValue takes the ids and the bridge takes the names, so a change to either has to be
// followed in the functions below.
constexpr ParamRow kParams[] = {
    {0, "center", -60, 0, -0.2f},     {1, "ratio", 0, 10, 1},        {2, "threshold", -200, 0, -100},
    {3, "thresgain", 0, 200, 100},    {4, "attack", 0, 10000, 2},    {5, "release", 0, 10000, 6},
    {6, "typ", 0, 7, 3},              {7, "volband", -20, 20, 0},    {16, "DisPrevFlag", 0, 1, 0},
    {30, "PrevLen", 0, 12000, 12000},
};

void (*g_NextLoad)(CDSPAEngine*, int32_t) = nullptr;

}  // namespace

CKorOldDynamics::CKorOldDynamics() : CRealTimeEffect(RtGroup::OldDynamics) {
    for (const ParamRow& p : kParams) AddParameter(p.id, p.name, p.minimum, p.maximum, p.def, 0);
    ResetToDefaults();
}

LookAheadReport CKorOldDynamics::GetLookAhead() {
    int32_t rate = 0, channels = 0;
    GetFormat(1, &rate);
    GetFormat(2, &channels);
    const CAECInterface* a = GetAdapter();
    const CDSPAEngine* e = a ? a->Engine() : nullptr;
    const int32_t open = e && e->controlWords ? e->controlWords[kCwOldDynamicsOpen] : 0;
    LookAheadReport r;
    // Parameter 16 is inverted here: below 0.5 it passes 1, which turns the look-ahead on.
    LookAheadLength(GetParameterValue(16) < 0.5f ? 1 : 0, GetParameterValue(4), GetParameterValue(5),
                    rate > 0 ? rate : 44100, channels > 0 ? channels : 2, int32_t(GetParameterValue(30)), open,
                    &r.lookAhead, &r.preview);
    return r;
}

int32_t CKorOldDynamics::OnParameterChanged(int32_t id) {
    // Ids 4, 5 and 30 feed LookAheadLength, so they can alter the latency only while the
    // look-ahead is on.
    if (id == 16 || ((id == 4 || id == 5 || id == 30) && GetParameterValue(16) < 0.5f)) RequestParameterUpdate(0x2);
    if (CAECInterface* a = GetAdapter())
        if (CDSPAEngine* e = a->Engine()) PushOldDynamicsParams(*e);
    return 1;
}

int32_t LoadOldDynamicsParams(CDSPAEngine& e, bool playing) {
    CAudioEffect* fx = e.oldDynamicsEffect;
    if (!fx || !e.bridge || !e.dynamicsBands) return 0;
    const CDSPAParamBridge& b = *e.bridge;
    DynamicsRecord& r = e.dynamicsBands[0];
    r.thresholdDb = b.GetOldDynamicsParam("center");
    r.ratio = b.GetOldDynamicsParam("ratio");
    r.attackMs = b.GetOldDynamicsParam("attack");
    r.releaseMs = b.GetOldDynamicsParam("release");
    r.gateDb = b.GetOldDynamicsParam("threshold");
    // The value is truncated before the clamp: 3.9 gives 3, and 0, which the parameter range
    // allows, gives 1.
    r.type = std::clamp(int32_t(b.GetOldDynamicsParam("typ")), 1, 7);
    r.outputGainDb = b.GetOldDynamicsParam("volband");
    int32_t rate = 0;
    fx->GetFormat(1, &rate);
    // The block works on the 16-bit scale whatever the chain's format.
    UpdateDynamicsCoefficients(r, rate > 0 ? rate : 44100, false, playing);
    return 1;
}

void PushOldDynamicsParams(CDSPAEngine& e) {
    if (e.controlWords) __atomic_store_n(&e.controlWords[kCwOldDynamicsPushed], 1, __ATOMIC_RELEASE);
}

void TakeOldDynamicsPush(CDSPAEngine& e) {
    // Reading and clearing in one step means that a push arriving just afterwards sets the word
    // again and is loaded at the next boundary.
    if (e.controlWords && __atomic_exchange_n(&e.controlWords[kCwOldDynamicsPushed], 0, __ATOMIC_ACQ_REL))
        LoadOldDynamicsParams(e, true);
}

void RegisterOldDynamicsEffectType() {
    RegisterAudioEffectType(kEffectTypeOldDynamics,
                            [](int32_t) -> CAudioEffect* { return new (std::nothrow) CKorOldDynamics(); });
}

void FillOldDynamicsHostEntries(DspHostService& host) {
    // Install this once per table: a second call would save the lambda below as its own successor,
    // and another family would then recurse without end.
    g_NextLoad = host.LoadEngineParams;
    host.LoadEngineParams = [](CDSPAEngine* e, int32_t family) {
        if (family != kParamsOldDynamics) {
            if (g_NextLoad) g_NextLoad(e, family);
            return;
        }
        if (!e) return;
        // A restart: the settings and a fresh running state; a pending push is in them.
        if (e->controlWords) __atomic_store_n(&e->controlWords[kCwOldDynamicsPushed], 0, __ATOMIC_RELEASE);
        if (LoadOldDynamicsParams(*e, false)) ResetDynamicsState(e->dynamicsBands[0]);
    };
}
