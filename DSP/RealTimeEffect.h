#pragma once
// The shape every plain real-time effect shares: a thin effect that declares its parameters,
// owns one adapter and forwards the playback hooks, the per-block processing and the editor
// to it. The effect classes derive from it with their group.
//
// thread: hooks and editor ui (the preparing thread); PullBlock/CalcBlock the thread that
// pulls the chain, real-time safe once the adapter exists (it is made at the global init).
#include <cstdint>

#include "AudioEffects/AudioEffect.h"
#include "DSP/EffectAdapters.h"

enum class RtGroup : int32_t { Multiband, OldDynamics, Dynamics, Enhancer, Vocoder };

class CRealTimeEffect : public CAudioEffect, public CLookAheadSource {
public:
    // Made switched off (options 0x2) with attributes 0x5, stereo at 44100 Hz; the class then
    // declares its parameters and resets them to their defaults.
    explicit CRealTimeEffect(RtGroup group);
    ~CRealTimeEffect() override;

    int32_t OnGlobalInit() override;
    int32_t OnLocalInit() override;
    int32_t OnGlobalExit() override;
    int32_t OnLocalExit() override;
    // parent: the editor's placement record (two 32-bit words) or null. 2, or 3 when the
    // editor's result is 2; -2 without an adapter.
    int32_t ShowEditor(void* parent) override;
    int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll) override;
    // Only the old dynamics and the vocoder process in place; the others refuse with -2.
    int32_t CalcBlock(void* buffer, int32_t bytes) override;
    // Parameter-mask bit 1 (0x2) asks the dynamics-type adapters to refresh.
    int32_t ApplyChanges(uint32_t formatMask, uint32_t parameterMask) override;
    int32_t OnParameterChanged(int32_t id) override;
    // The input the running effect queued ahead (its engine reads its latency ahead of its
    // output) goes on in this copy, whose engine starts again on it rather than after a silence
    // of its latency: the restart an edit in the chain makes too (the engine's lines are not
    // handed over). thread: ui, under both effects' locks.
    void TakeOverPlayState(CAudioEffect* running) override;
    // The dynamics effects report theirs; the default needs no delay.
    LookAheadReport GetLookAhead() override { return LookAheadReport{}; }
    // Every engine of the group reads its latency ahead of its output from the queue.
    bool LagsThroughQueue() override { return true; }

    CAECInterface* GetAdapter() const { return m_Adapter; }
    RtGroup GetGroup() const { return m_Group; }
    // Makes and binds the adapter when missing; null when it cannot be made.
    CAECInterface* EnsureAdapter();
    // The width code (1 16-bit, 2 float) and layout code (4 + 2 stereo + 1 float) of the format.
    void GetBlockCodes(int32_t* width, int32_t* layout);

private:
    int32_t Start();
    int32_t StopAdapter();
    int32_t Process(void* buffer, int32_t bytes);

    RtGroup m_Group;
    CAECInterface* m_Adapter = nullptr;
};

// The effect's input for an engine's block reader: null for 0 bytes, else the effect's async
// data of that many bytes.
uint8_t* GetEffectInput(CAudioEffect* effect, int32_t bytes, bool rewindFirst);
