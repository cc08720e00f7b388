#pragma once
// The base of compound effects: one entry of a track, object or master chain made of
// sub-effects (forwarding parts) that share one engine. It starts, stops and processes as
// one plain effect and counts once when an enclosing chain is walked with flag 0x80.
#include "AudioEffects/EffChain.h"

class CCompoundEffChain : public CAudioEffChain {
public:
    CAudioEffect* FindFirstEffect(int32_t typeOrClass, uint32_t flags) override;
    CAudioEffect* FindNextEffect(int32_t typeOrClass, uint32_t flags) override;
    const char* GetName() override { return "compound effect base class"; }
    int32_t GetTypeId() override { return 3; }
    int32_t GetKind() override { return 3; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    bool IsEnabled(bool = false) override { return CAudioEffChain::IsEnabled(true); }
    bool IsPaused(bool = false) override { return CAudioEffChain::IsPaused(true); }
    int32_t GlobalPlayStart(AudioEffectPlaySettings* s) override { return CAudioEffect::GlobalPlayStart(s); }
    int32_t GlobalPlayStop() override { return CAudioEffect::GlobalPlayStop(); }
    int32_t LocalPlayStart() override { return CAudioEffect::LocalPlayStart(); }
    int32_t LocalPlayStop() override { return CAudioEffect::LocalPlayStop(); }
    int32_t GetCategory() override { return CAudioEffect::GetCategory(); }
    int32_t CopySettingsFromChain(CAudioEffect* source, uint32_t flags) override;
    int32_t KeepEffectsOfTypes(const int32_t*, int32_t) override { return 0; }
    int32_t PurgeUnusedEffects() override { return 0; }
};
