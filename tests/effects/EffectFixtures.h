#pragma once
// Small effects and a sample source for the framework tests.
#include <cstring>
#include <utility>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/CompoundEffChain.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"

namespace fxtest {

// Applies its gain (parameter 0) to float stereo blocks in place.
template <int Type>
class GainFx : public CAudioEffect {
public:
    GainFx() : CAudioEffect(0, kAttrRender | kAttrInPlace) { AddParameter(0, "gain", 0, 16, 1, 0); }
    int32_t GetTypeId() override { return Type; }
    int32_t CalcBlock(void* buffer, int32_t bytes) override {
        const float g = m_Params[0]->Value;
        auto* f = static_cast<float*>(buffer);
        for (int32_t i = 0, n = bytes / 4; i < n; ++i) f[i] *= g;
        return 0;
    }
};
constexpr int32_t kGain = 500, kGainB = 501, kGainC = 502;
using Gain = GainFx<kGain>;

// Registers the fixture types for one test's lifetime; the makers they replaced come back
// after it, so later tests in the same process still make the program's own effects.
struct Registered {
    std::vector<std::pair<int32_t, AudioEffectMaker>> replaced;
    Registered& Add(int32_t id, AudioEffectMaker m) {
        replaced.emplace_back(id, RegisterAudioEffectType(id, m));
        return *this;
    }
    ~Registered() {
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) RegisterAudioEffectType(it->first, it->second);
    }
};
template <class T>
CAudioEffect* Make(int32_t) {
    return new T();
}

inline CAudioEffect* NewGain(float g, int32_t type = kGain) {
    CAudioEffect* e = CreateAudioEffect(type, nullptr);
    if (e) e->SetParameterValue(0, g, false, false);
    return e;
}

// Interleaved float samples read from a position that advances with each read.
struct FloatSource {
    const float* data = nullptr;
    size_t count = 0;
    size_t pos = 0;
    int reads = 0;
};

inline int32_t FillFromFloatSource(EffectSourceReader* r) {
    auto* s = static_cast<FloatSource*>(r->Source->Data);
    const size_t n = size_t(r->Bytes) / 4;
    auto* d = static_cast<float*>(r->Destination);
    for (size_t i = 0; i < n; ++i) d[i] = s->pos + i < s->count ? s->data[s->pos + i] : 0.0f;
    s->pos += n;
    ++s->reads;
    return 1;
}

inline EffectSourceRecord RecordOf(FloatSource* s) { return EffectSourceRecord{4, s, int32_t(sizeof *s), 0, nullptr}; }

} // namespace fxtest
