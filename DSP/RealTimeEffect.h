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
    // The running effect's engine (its lines, states and crossovers) and the input it queued
    // ahead change places with this copy's fresh ones: the copy goes on where the effect was,
    // with no restart. thread: ui, under both effects' locks.
    void TakeOverPlayState(CAudioEffect* running) override;
    // A local exit while playing (a copy being made, the effect switched off, its chain
    // exchanging another effect) keeps the engine as it is: a copy may take it over, and the next
    // local init goes on with it when the effect was not switched off or paused and nothing was
    // taken from the queue meanwhile, else restarts it. The buffers go when the play stops.
    int32_t LocalPlayStop() override;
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

    void Bind(CAECInterface* adapter);

    RtGroup m_Group;
    CAECInterface* m_Adapter = nullptr;
    // What the engine had read ahead of its output when it last left its local init; the exit
    // rewound that much of the queue.
    int32_t m_AheadAtExit = 0;
    // What the queue had passed on by then; -1 when the exit kept no engine to go on with.
    int64_t m_ConsumedAtExit = -1;
};

// The effect's input for an engine's block reader: null for 0 bytes, else the effect's async
// data of that many bytes.
uint8_t* GetEffectInput(CAudioEffect* effect, int32_t bytes, bool rewindFirst);
