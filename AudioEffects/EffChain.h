#pragma once
// An effect holding an ordered list of child effects that behaves like one effect. Driven
// either effect by effect (the track walk finds each child and processes it) or as one
// effect that pulls each block through its children in list order, each child taking its
// input from the one before it; a chain that works in place runs its children one after
// the other on the caller's buffer.
//
// The chain holds one reference on each child. Lock order: PlayLock (when the caller holds
// it), the chain's effect lock, the child list's critical section, the children's locks.
#include "AudioEffects/AudioEffect.h"

class CAudioEffChain : public CAudioEffect {
public:
    struct ChainSourcePair {
        CAudioEffChain* Chain;
        CAudioEffect* Child;
    };

    CAudioEffChain();
    ~CAudioEffChain() override;

    CAudioEffect* Duplicate(uint32_t flags) override;
    bool LockSubEffects() override;
    void UnlockSubEffects() override;
    CAudioEffect* FindFirstEffect(int32_t typeOrClass, uint32_t flags) override;
    CAudioEffect* FindNextEffect(int32_t typeOrClass, uint32_t flags) override;
    int32_t GetTypeId() override { return 1; }
    int32_t GetKind() override { return 2; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    bool SetEnabled(bool enable, bool selfOnly, bool remember) override;
    bool RestoreEnabled() override;
    bool IsEnabled(bool deep = false) override;
    bool SetPaused(bool pause, bool selfOnly, bool remember) override;
    bool RestorePaused() override;
    bool IsPaused(bool deep = false) override;
    bool TestModified(bool clear, bool deep) override;
    bool NeedsProcessing() override;
    bool CanProcessLocally() override;

    int32_t GetParameterCount(int32_t type = 0, int32_t occurrence = 0) override;
    const char* GetParameterName(int32_t id, int32_t type = 0, int32_t occurrence = 0) override;
    const char* GetParameterNameAt(int32_t index, int32_t type = 0, int32_t occurrence = 0) override;
    bool GetParameterRange(int32_t id, float* mn, float* mx, float* def, int32_t type = 0, int32_t occurrence = 0) override;
    bool GetParameterRangeAt(int32_t index, float* mn, float* mx, float* def, int32_t type = 0,
                             int32_t occurrence = 0) override;
    float GetParameterValue(int32_t id, int32_t type = 0, int32_t occurrence = 0) override;
    float GetParameterValueAt(int32_t index, int32_t type = 0, int32_t occurrence = 0) override;
    void SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t type = 0,
                           int32_t occurrence = 0) override;
    void SetParameterValueAt(int32_t index, float value, bool notify, bool clamp, int32_t type = 0,
                             int32_t occurrence = 0) override;

    int32_t GlobalPlayStart(AudioEffectPlaySettings* settings) override;
    // Each child's (and a sub-chain's children's), the list's lock held only to take them.
    void PrepareForPlayStart(const AudioEffectPlaySettings* settings) override;
    int32_t GlobalPlayStop() override;
    int32_t LocalPlayStart() override;
    int32_t LocalPlayStop() override;
    void ResetToDefaults() override;
    int32_t CalcBlock(void* buffer, int32_t bytes) override;
    int32_t PullBlock(void* buffer, int32_t bytes, float* consumeAll) override;
    bool RenderUnlocked(void* buffer, int32_t bytes, EffectSourceRecord* source, int32_t position,
                        int32_t* result) override;
    int32_t* GetStateBlock(int32_t* words) override;
    int32_t SetStateBlock(const int32_t* block, int32_t rule = kStateByIndex) override;
    int32_t GetCategory() override;
    int32_t CopySettingsFromChain(CAudioEffect* source, uint32_t flags) override;
    // A copy of `running` (its leaves of the same types in the same order) takes over the play
    // state of each of its children from the running chain's child of that type and place.
    void TakeOverPlayState(CAudioEffect* running) override;

    virtual int32_t AppendEffect(CAudioEffect* effect) { return InsertEffect(effect, nullptr, true); }
    virtual int32_t InsertEffectOfType(int32_t typeId, CAudioEffect* reference, bool after);
    virtual int32_t InsertEffect(CAudioEffect* effect, CAudioEffect* reference, bool after);
    virtual int32_t KeepEffectsOfTypes(const int32_t* typeIds, int32_t count);
    virtual int32_t PurgeUnusedEffects();
    virtual CAudioEffect* ReplaceEffect(CAudioEffect* old, CAudioEffect* with, bool releaseOld);
    virtual CAudioEffect* ReplaceEffectWithType(CAudioEffect* old, int32_t typeId, bool releaseOld);
    virtual CAudioEffect* ReplaceEffectAt(int32_t index, int32_t typeId, bool releaseOld);

    int32_t RemoveEffect(CAudioEffect* effect, bool release);
    int32_t RemoveAllEffects();
    int32_t GetEffectCount() { return m_Children.Count(); }
    CAudioEffect* GetEffectAt(int32_t index) { return m_Children.At(index); }
    int32_t SwapEffects(CAudioEffect* a, CAudioEffect* b);
    int32_t PullFromPreviousEffect(EffectSourceReader* reader);
    static int32_t DeriveChildPlaySettings(AudioEffectPlaySettings* out, const AudioEffectPlaySettings* given);
    // Whether the chain pulls its blocks through its children (else they work in place).
    bool Pulls();

protected:
    void ReleaseChildren() override { RemoveAllEffects(); }
    CAudioEffect* Search(int32_t typeOrClass, uint32_t flags, bool first);
    // The child at `occurrence` among those matching `type` (under LockSubEffects).
    CAudioEffect* ChildFor(int32_t type, int32_t occurrence);
    // Hands the chain's link to a pulling child.
    void BindChainSource(CAudioEffect* child);
    bool HoldsEffect(CAudioEffect* e);
    // Renders a child's block; a child held by another thread is passed through.
    int32_t RenderChild(CAudioEffect* child, void* buffer, int32_t bytes);
    int32_t PullBefore(CAudioEffect* child, void* buffer, int32_t bytes);

    // Room for a block in a wider type than the chain's, made when the chain is prepared
    // (never on the audio thread); none while no child needs it.
    void SizeScratch(int32_t widestType);
    // The block through children that all render in place on the chain's type, the input
    // read once (false, nothing done: some child must pull).
    bool RunInPlace(void* buffer, int32_t bytes, int32_t* result);
    static constexpr int32_t kInPlaceChildren = 64;
    // The children as the audio thread walks them without the list or a lock: made anew by
    // the thread that changes the list, under the chain's lock (so no unlocked block is
    // inside and the old one is freed there), read only inside an unlocked block; none while
    // some child can never take a block in place.
    struct InPlaceRun {
        int32_t Count;
        CAudioEffect* Children[kInPlaceChildren];
    };
    void RebuildRun();
    InPlaceRun* m_Run = nullptr;
    void FreeScratch();
    CMRList<CAudioEffect> m_Children;
    uint8_t* m_Scratch = nullptr;
    int32_t m_ScratchBytes = 0;
};

// The source routine that a pulling chain binds to its children.
int32_t ChainSourceCallback(EffectSourceReader* reader);
