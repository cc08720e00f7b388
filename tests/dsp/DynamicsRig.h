#pragma once
// A classic-dynamics engine fed from a fixture effect whose input is a float stereo signal;
// the engine writes float output into `out`.
#include <cstdint>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/Dynamics.h"
#include "DSP/EngineBuffers.h"

namespace dsptest {

struct DynamicsInput {
    const float* data = nullptr;  // interleaved, +-1.0
    size_t count = 0;
    size_t pos = 0;
    std::vector<int32_t>* reads = nullptr;  // frames of each read, when given
    bool cycle = false;                     // the data again and again, else silence after it
};

inline int32_t FillDynamicsInput(EffectSourceReader* r) {
    auto* s = static_cast<DynamicsInput*>(r->Source->Data);
    const size_t n = size_t(r->Bytes) / 4;
    auto* d = static_cast<float*>(r->Destination);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = s->pos + i;
        d[i] = s->cycle ? s->data[at % s->count] : at < s->count ? s->data[at] : 0.0f;
    }
    s->pos += n;
    if (s->reads) s->reads->push_back(int32_t(n / 2));
    return 1;
}

// Pulls each block through its engine as the dynamics adapter does.
class OldDynamicsFx : public CAudioEffect {
public:
    OldDynamicsFx() : CAudioEffect(0, kAttrRender | kAttrInPlace) {
        AddParameter(16, "DisPrevFlag", 0, 1, 0, 0);
        AddParameter(30, "PrevLen", 0, 12000, 12000, 0);
        AddParameter(14, "time_mode", 1, 6, 1, 0);  // read by the advanced dynamics' block
    }
    CDSPAEngine* engine = nullptr;
    bool started = false;
    int32_t PullBlock(void* buffer, int32_t bytes, float*) override {
        engine->ioBlock->floatOut = static_cast<float*>(buffer);
        const int32_t r = engine->ProcessOldDynamicsBlock(1, started ? 0 : 1, bytes / 8);
        started = true;
        return r == 1 ? 0 : -2;
    }
};

struct DynamicsRig {
    CDSPAEngine engine{kDspKindDynamics};
    OldDynamicsFx fx;
    DynamicsInput input;
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    std::vector<float> out;
    int32_t block;

    // lookAhead: frames held in the line; the gain computer's record as given.
    DynamicsRig(const std::vector<float>& signal, int32_t lookAhead, int32_t frames, const DynamicsRecord& law)
        : block(frames) {
        input.data = signal.data();
        input.count = signal.size();
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        fx.GlobalPlayStart(&s);
        fx.SetSource(&record, 0, FillDynamicsInput);
        fx.SetFormat(4, 7);
        fx.SetFormat(5, 7);
        fx.LocalPlayStart();
        engine.oldDynamicsEffect = &fx;
        fx.engine = &engine;
        engine.dynState->lookAhead = lookAhead;
        engine.ioBlock->lines[0].delay = lookAhead;
        AllocOldDynamicsBuffers(engine);
        engine.dynamicsBands[0] = law;
        UpdateDynamicsCoefficients(engine.dynamicsBands[0], 44100, false, false);
        ResetDynamicsState(engine.dynamicsBands[0]);
        out.assign(size_t(2 * frames), 0.0f);
        engine.ioBlock->floatOut = out.data();
    }
    ~DynamicsRig() {
        fx.LocalPlayStop();
        fx.GlobalPlayStop();
    }
    // Pulls blocks through the effect (direct: calls the engine, as for a bypassed effect,
    // whose blocks the framework does not pull) and returns their output.
    std::vector<float> Run(int32_t blocks, bool direct = false) {
        std::vector<float> all;
        for (int32_t i = 0; i < blocks; ++i) {
            if (direct) {
                engine.ioBlock->floatOut = out.data();
                if (!engine.ProcessOldDynamicsBlock(1, fx.started ? 0 : 1, block)) return {};
                fx.started = true;
            } else if (fx.RenderBlock(out.data(), 8 * block, nullptr) != 0) {
                return {};
            }
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    // One block pulled through the effect; 1 done.
    int32_t Pull() { return fx.RenderBlock(out.data(), 8 * block, nullptr) == 0 ? 1 : 0; }
};

}  // namespace dsptest
