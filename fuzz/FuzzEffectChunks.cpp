// Fuzz entry point of the effect-chunk reader: each input is the payload of an "AUFX" list,
// read into chains (with a few registered classes and the rest opaque), written anew and
// read back.
#include <cstdint>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectChunks.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/Volume.h"

namespace {

class FuzzGain : public CAudioEffect {
public:
    FuzzGain() : CAudioEffect(0, kAttrRender | kAttrInPlace) {
        AddParameter(0, "gain", 0, 16, 1, 0);
        AddFloatBuffer(10, "curve", 16, nullptr, 0);
    }
    int32_t GetTypeId() override { return 500; }
};

bool Registered() {
    RegisterAudioEffectType(kEffectTypeChain, [](int32_t) -> CAudioEffect* { return new CAudioEffChain(); });
    RegisterAudioEffectType(kEffectTypeNull, [](int32_t) -> CAudioEffect* { return new CNULLEffect(); });
    RegisterAudioEffectType(500, [](int32_t) -> CAudioEffect* { return new FuzzGain(); });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = Registered();
    (void)registered;
    if (size > (1u << 20)) return 0;
    CAudioEffect** chains = nullptr;
    int32_t count = 0;
    if (LoadEffectChainList(data, int32_t(size), &chains, &count) == 1 && chains) {
        std::vector<uint8_t> out;
        if (SaveEffectChainList(chains, count, nullptr, 0, &out) == 1) {
            CAudioEffect** again = nullptr;
            int32_t n = 0;
            LoadEffectChainList(out.data(), int32_t(out.size()), &again, &n);
            ReleaseEffectChainArray(&again, &n);
        }
    }
    ReleaseEffectChainArray(&chains, &count);
    return 0;
}
