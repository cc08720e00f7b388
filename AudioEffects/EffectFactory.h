#pragma once
// Effects by type id: the registration table that each effect class plugs into, the
// factory, the type names, type classes and categories, and the small classes of the
// framework itself (null effect, the two converters, the forwarding part of a compound).
#include <cstdint>

#include "AudioEffects/AudioEffect.h"

class CAudioEffChain;

// Makes a new effect of a registered type (reference count 1), or null.
using AudioEffectMaker = CAudioEffect* (*)(int32_t typeId);
// Installs (or, with null, removes) the maker of a type id; an id without one is a type
// the factory cannot make. thread: main, before effects of the type are asked for.
// Returns the maker it replaced.
AudioEffectMaker RegisterAudioEffectType(int32_t typeId, AudioEffectMaker maker);

CAudioEffect* CreateAudioEffect(int32_t typeId, const AudioEffectPlaySettings* settings);
CAudioEffChain* CreateEffectChainFromIds(const int32_t* ids, int32_t count, const AudioEffectPlaySettings* settings);
// "unknown Effect ID" for ids without a name.
const char* GetEffectTypeName(int32_t typeId);
bool GetEffectTypeClassMatch(int32_t typeId, int32_t typeClass);
int32_t GetEffectCategory(int32_t typeId);

constexpr int32_t kEffectTypeChain = 1;
constexpr int32_t kEffectTypeNull = 3;
constexpr int32_t kEffectTypeShortFloat = 15;
constexpr int32_t kEffectTypeMonoStereo = 17;
constexpr int32_t kEffectTypeVolume = 192;
constexpr int32_t kEffectTypeRoomSim = 240;

class CNULLEffect : public CAudioEffect {
public:
    CNULLEffect() : CAudioEffect(kOptDisabled, kAttrRender | kAttrInPlace) {}
    int32_t GetTypeId() override { return kEffectTypeNull; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

// The converters run no kernel: their float or stereo requirement widens the processing
// type, and rendering widens the block.
class CAFXShortFloatConverter : public CAudioEffect {
public:
    CAFXShortFloatConverter() : CAudioEffect(0, 0x2393) {}
    int32_t GetTypeId() override { return kEffectTypeShortFloat; }
    const char* GetName() override { return "short to float converter"; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

class CAFXMonoStereoConverter : public CAudioEffect {
public:
    CAFXMonoStereoConverter() : CAudioEffect(0, 0x238B) {}
    int32_t GetTypeId() override { return kEffectTypeMonoStereo; }
    const char* GetName() override { return "mono to stereo converter"; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

// A part of a compound effect: never processed on its own; play state, locking and
// editing go to the owner compound.
class CVirtualAudioEffect : public CAudioEffect {
public:
    CVirtualAudioEffect(CAudioEffect* owner, uint16_t attributes) : CAudioEffect(kOptDisabled, attributes), m_Owner(owner) {}
    int32_t GetKind() override { return 1; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    int32_t OnGlobalInit() override { return kFxNoMemory; }
    int32_t OnGlobalExit() override { return kFxNoMemory; }
    int32_t OnLocalInit() override { return kFxNoMemory; }
    int32_t OnLocalExit() override { return kFxNoMemory; }
    int32_t PullBlock(void*, int32_t, float*) override { return kFxNoMemory; }
    CAudioEffect* GetRef(bool addReference) override;
    int32_t CommitEdit() override;
    CAudioEffect* RevertEdit(CAudioEffect** slot) override;
    bool IsEditCopy() override;
    bool Lock(int32_t id, bool avoidDeadlock) override;
    void Unlock(int32_t id) override;
    // A new reference to the owner, or null.
    CAudioEffect* GetOwnerRef();
    CAudioEffect* GetOwner() const { return m_Owner; }

protected:
    CAudioEffect* m_Owner;
};
