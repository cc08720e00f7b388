#pragma once
// An effect pulled in blocks as the master chain pulls it, timed against a plain implementation
// of the same work that ran first in the same program (compound_bench, room_bench): the plain
// case stores its seconds with PlainDone, the effect's case reports "seconds" and
// "share_of_plain". The transforms are planned by measuring, as the program plans them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "platform/dsp/Fft.h"

namespace effectbench {

struct MeasuredPlans {
    MeasuredPlans() { plat::dsp::InitFft(true); }
};
inline MeasuredPlans g_MeasuredPlans;

inline double& PlainSeconds() {
    static double seconds = 0;
    return seconds;
}

inline double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The plain case's time, one iteration of it.
inline void PlainDone(benchmark::State& state, std::chrono::steady_clock::time_point t0) {
    PlainSeconds() = Since(t0);
    state.counters["seconds"] = PlainSeconds();
}

// The effect's source: interleaved stereo floats, silence after their end.
struct Input {
    const float* data;
    size_t count, pos;
};
inline int32_t Fill(EffectSourceReader* r) {
    auto* in = static_cast<Input*>(r->Source->Data);
    auto* d = static_cast<float*>(r->Destination);
    for (size_t i = 0; i < size_t(r->Bytes) / 4; ++i, ++in->pos) d[i] = in->pos < in->count ? in->data[in->pos] : 0.0f;
    return 1;
}

// Pulls all of `in` through fx in blocks of `block` frames, each iteration from a fresh play
// start; ready(), after the start, tells whether the effect can run (false: the case is skipped
// with `why`).
template <class Ready>
void PullThrough(benchmark::State& state, CAudioEffect* fx, const std::vector<float>& in, int32_t block, Ready ready,
                 const char* why) {
    std::vector<float> out(2 * size_t(block));
    for (auto _ : state) {
        Input input{in.data(), in.size(), 0};
        EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        fx->GlobalPlayStart(&s);
        fx->SetSource(&record, 0, Fill);
        fx->SetFormat(4, 7);
        fx->SetFormat(5, 7);
        fx->LocalPlayStart();
        if (!ready()) {
            state.SkipWithError(why);
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < in.size() / 2; at += size_t(block)) fx->RenderBlock(out.data(), 8 * block, nullptr);
        const double t = Since(t0);
        fx->LocalPlayStop();
        fx->GlobalPlayStop();
        state.counters["seconds"] = t;
        if (PlainSeconds() > 0) state.counters["share_of_plain"] = t / PlainSeconds();
    }
}

}  // namespace effectbench
