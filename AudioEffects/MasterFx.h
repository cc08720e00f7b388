#pragma once
// The master-section placeholders: one effect per built-in processor of a master section, so
// that the order of the master chain decides where that processor runs. They hold no
// settings; a block pulled through one goes to the master section's own processor, and the
// editor opens the mixer's dialog for it.
#include <cstdint>

#include "AudioEffects/AudioEffect.h"

constexpr int32_t kEffectTypeKorWrapper = 300;
constexpr int32_t kEffectTypeMasterFxWrapper = 301;
constexpr int32_t kEffectTypeMasterEQ = 302;
constexpr int32_t kEffectTypeMasterDistortion = 303;
constexpr int32_t kEffectTypeMasterVolume = 304;
constexpr int32_t kEffectTypeMasterPluginsPre = 305;
constexpr int32_t kEffectTypeMasterPluginsPost = 306;

inline bool IsMasterPlaceholderType(int32_t type) {
    return type >= kEffectTypeMasterEQ && type <= kEffectTypeMasterPluginsPost;
}

class CKorWrapper : public CAudioEffect {
public:
    explicit CKorWrapper(uint16_t attributes) : CAudioEffect(0, attributes) {}
    const char* GetName() override { return "Koravant 6.0 wrapper basis class"; }
    int32_t GetTypeId() override { return kEffectTypeKorWrapper; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

class CKorMasterFXWrapper : public CKorWrapper {
public:
    CKorMasterFXWrapper(int32_t effectNumber, uint16_t attributes)
        : CKorWrapper(attributes), m_EffectNumber(effectNumber) {}
    const char* GetName() override { return "Koravant 6.0. master fx wrapper basis class"; }
    int32_t GetTypeId() override { return kEffectTypeMasterFxWrapper; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
    // thread: audio (the master stage's pull). Hands the block to the processor of the
    // played project's current master section, in place; always 0.
    int32_t CalcBlock(void* buffer, int32_t bytes) override;
    // parent: the virtual project. -2 unless it is an open VIP; else the mixer's dialog, 2.
    int32_t ShowEditor(void* parent) override;
    int32_t GetEffectNumber() const { return m_EffectNumber; }

private:
    int32_t m_EffectNumber;
};

class CKorMasterEQ : public CKorMasterFXWrapper {
public:
    CKorMasterEQ() : CKorMasterFXWrapper(2, 0x7) {}
    const char* GetName() override { return "Equalizer"; }
    int32_t GetTypeId() override { return kEffectTypeMasterEQ; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

class CKorMasterDistortionFX : public CKorMasterFXWrapper {
public:
    CKorMasterDistortionFX() : CKorMasterFXWrapper(69, 0x7) {}
    const char* GetName() override { return "Distortion"; }
    int32_t GetTypeId() override { return kEffectTypeMasterDistortion; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

// Never paused, never switched off: the master volume always runs.
class CKorMasterVolumeFX : public CKorMasterFXWrapper {
public:
    CKorMasterVolumeFX() : CKorMasterFXWrapper(71, 0x303) {}
    const char* GetName() override { return "Volume"; }
    int32_t GetTypeId() override { return kEffectTypeMasterVolume; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

class CKorMasterDirectXPreFX : public CKorMasterFXWrapper {
public:
    CKorMasterDirectXPreFX() : CKorMasterFXWrapper(70, 0x7) {}
    const char* GetName() override { return "DirectX / VST Plugin (Pre)"; }
    int32_t GetTypeId() override { return kEffectTypeMasterPluginsPre; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

class CKorMasterDirectXPostFX : public CKorMasterFXWrapper {
public:
    CKorMasterDirectXPostFX() : CKorMasterFXWrapper(38, 0x7) {}
    const char* GetName() override { return "DirectX / VST Plugin (Post)"; }
    int32_t GetTypeId() override { return kEffectTypeMasterPluginsPost; }
    int32_t GetObjectSize() override { return int32_t(sizeof(*this)); }
};

// The factory's maker of the five placeholders (null for other ids).
CAudioEffect* MakeMasterPlaceholder(int32_t typeId);
