#pragma once
// The effect classes the effect-chunk target can make besides the framework's own (chain,
// null, volume): a gain with a parameter and a float buffer. Every other type id is opaque
// to it. The corpus writer uses the same classes.
#include <cstdint>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"

namespace fuzz {

constexpr int32_t kFuzzGainType = 500;

class FuzzGain : public CAudioEffect {
public:
    explicit FuzzGain(int32_t type = kFuzzGainType) : CAudioEffect(0, kAttrRender | kAttrInPlace), m_Type(type) {
        AddParameter(0, "gain", 0, 16, 1, 0);
        AddFloatBuffer(10, "curve", 16, nullptr, 0);
    }
    int32_t GetTypeId() override { return m_Type; }

private:
    int32_t m_Type;
};

inline void RegisterFuzzEffects() {
    RegisterAudioEffectType(kEffectTypeChain, [](int32_t) -> CAudioEffect* { return new CAudioEffChain(); });
    RegisterAudioEffectType(kEffectTypeNull, [](int32_t) -> CAudioEffect* { return new CNULLEffect(); });
    RegisterAudioEffectType(kFuzzGainType, [](int32_t) -> CAudioEffect* { return new FuzzGain(); });
}

} // namespace fuzz
