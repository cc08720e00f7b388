#pragma once
// The classic real-time dynamics effect (type 236, "Dynamics"): compressor, expander, gate and
// limiter of the dynamics dialogs' law over a look-ahead delay line. Its settings are named
// parameters; the engine's band record runs them. Its editor is the window tier's, made through
// svc::dsphost's dialog entries for the old-dynamics slot.
//
// thread: parameters and Push on the ui thread; the block takes pushed settings at its next
// boundary on the thread that pulls the chain (nothing written under a running block).
#include <cstdint>

#include "DSP/RealTimeEffect.h"

struct CDSPAEngine;
struct DspHostService;

constexpr int32_t kEffectTypeOldDynamics = 236;
// A control word of the kind-7 context: settings pushed, the next block loads them.
constexpr int32_t kCwOldDynamicsPushed = 49;

class CKorOldDynamics : public CRealTimeEffect {
public:
    CKorOldDynamics();
    const char* GetName() override { return "Dynamics"; }
    int32_t GetTypeId() override { return kEffectTypeOldDynamics; }
    int32_t GetObjectSize() override { return int32_t(sizeof(CKorOldDynamics)); }
    // The look-ahead in frames (0 with "DisPrevFlag" set or "PrevLen" 0).
    int32_t GetLatency() override { return GetLookAhead().lookAhead; }
    LookAheadReport GetLookAhead() override;
    // The look-ahead switch, and the times and length while it is on, ask for a restart;
    // every change is pushed to the running block.
    int32_t OnParameterChanged(int32_t id) override;
};

// The engine's band record from the effect's named parameters (threshold "center", ratio,
// attack, release, gate "threshold", mode "typ" truncated, output gain "volband"), its working
// values made for the effect's rate. playing: the running state is kept. 0 without effect.
int32_t LoadOldDynamicsParams(CDSPAEngine& engine, bool playing);
// thread: ui. The settings as they stand now reach the block from its next boundary (or at
// the next start).
void PushOldDynamicsParams(CDSPAEngine& engine);
// thread: the block's. Loads pushed settings; called by the block before its gain.
void TakeOldDynamicsPush(CDSPAEngine& engine);

void RegisterOldDynamicsEffectType();
// The old-dynamics family of LoadEngineParams in front of what the table held.
void FillOldDynamicsHostEntries(DspHostService& host);
