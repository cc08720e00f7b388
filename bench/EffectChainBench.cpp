// A chain of 8 gain effects pulled block by block over 10 minutes of float stereo at
// 44.1 kHz, against two baselines on the same data in the same run: a plain loop of the eight
// gain passes (the compiler may merge them into one pass, which no chain of eight effects can
// do), and the same eight effects' passes called one after the other on the block, as a user
// of the effects would write them without a chain. Targets: the pulled chain at most 1.1
// times the baseline in 8000-frame blocks, 1.5 times in 256-frame blocks. Also shown: the
// track walk (each effect processed on its own, mode 0x80).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"

namespace {

constexpr int32_t kGainType = 900;
constexpr int kEffects = 8;
constexpr size_t kFrames = size_t(44100) * 600;

// The smallest useful effect: one multiplication per float, in place, so that the cost of the
// chain around it shows. The gain is read once per block and the channel count does not matter,
// since bytes / 4 covers every float.
class BenchGain : public CAudioEffect {
public:
    BenchGain() : CAudioEffect(0, kAttrRender | kAttrInPlace) { AddParameter(0, "gain", 0, 4, 1, 0); }
    int32_t GetTypeId() override { return kGainType; }
    int32_t CalcBlock(void* buffer, int32_t bytes) override {
        const float g = m_Params[0]->Value;
        float* f = static_cast<float*>(buffer);
        for (int32_t i = 0, n = bytes / 4; i < n; ++i) f[i] *= g;
        return 0;
    }
};

float GainOf(int i) { return 1.0f + 0.001f * float(i); }

// Builds the ten minutes on the first call and shares them between the cases, about 212 MB. The
// cases call it outside the timed part.
const std::vector<float>& Input() {
    static const std::vector<float> data = [] {
        std::vector<float> v(kFrames * 2);
        // A sawtooth from -0.5 to just under 0.5. The remainder is cast to int before 1000 is
        // taken off, as the unsigned type would wrap below zero.
        for (size_t i = 0; i < v.size(); ++i) v[i] = float(int(i % 2000) - 1000) / 2000.0f;
        return v;
    }();
    return data;
}

// The read position of a pull; pos counts floats, not frames or bytes.
struct Source {
    const float* data;
    size_t pos;
};

// Delivers the next r->Bytes of input and moves on: 64000 bytes for 8000 frames advance pos by
// 16000. It does not test for the end, so a case must not pull more than Input() holds.
int32_t Fill(EffectSourceReader* r) {
    auto* s = static_cast<Source*>(r->Source->Data);
    std::memcpy(r->Destination, s->data + s->pos, size_t(r->Bytes));
    s->pos += size_t(r->Bytes) / 4;
    return 1;
}

void PlainLoop(benchmark::State& state) {
    const size_t block = size_t(state.range(0));
    const std::vector<float>& in = Input();
    std::vector<float> out(block * 2);
    for (auto _ : state) {
        // Runs whole blocks only, as the other cases do, so they cover the same frames. At 8000
        // frames that is 3307 blocks, with the last 4000 frames left out.
        for (size_t f = 0; f + block <= kFrames; f += block) {
            // A frame is two 4-byte floats, hence block * 8. The gains work in place, so every
            // block needs a fresh copy of the input.
            std::memcpy(out.data(), in.data() + 2 * f, block * 8);
            for (int e = 0; e < kEffects; ++e) {
                const float g = GainOf(e);
                float* p = out.data();
                for (size_t i = 0, n = block * 2; i < n; ++i) p[i] *= g;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
}

void EffectPasses(benchmark::State& state) {
    const size_t block = size_t(state.range(0));
    // Registered in each case that needs it, because a filter can run one case without the others.
    RegisterAudioEffectType(kGainType, [](int32_t) -> CAudioEffect* { return new BenchGain; });
    std::vector<CAudioEffect*> gains;
    for (int e = 0; e < kEffects; ++e) {
        gains.push_back(CreateAudioEffect(kGainType, nullptr));
        gains.back()->SetParameterValue(0, GainOf(e), false, false);
    }
    const std::vector<float>& in = Input();
    std::vector<float> out(block * 2);
    for (auto _ : state) {
        for (size_t f = 0; f + block <= kFrames; f += block) {
            std::memcpy(out.data(), in.data() + 2 * f, block * 8);
            // Calls the passes directly, with no locking, format or play state, so the difference
            // to PulledChain is the cost of the chain.
            for (CAudioEffect* g : gains) g->CalcBlock(out.data(), int32_t(block * 8));
            benchmark::DoNotOptimize(out.data());
        }
    }
    for (CAudioEffect* g : gains) g->Release();
}

void PulledChain(benchmark::State& state) {
    const int32_t block = int32_t(state.range(0));
    RegisterAudioEffectType(kGainType, [](int32_t) -> CAudioEffect* { return new BenchGain; });
    std::vector<float> out(size_t(block) * 2);
    for (auto _ : state) {
        // Building and releasing the chain is not timed, and each iteration starts with a new
        // chain and the source at zero.
        state.PauseTiming();
        // Type 1 has to be the chain, since the static cast does not check it.
        auto* chain = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        for (int e = 0; e < kEffects; ++e) {
            CAudioEffect* g = CreateAudioEffect(kGainType, nullptr);
            g->SetParameterValue(0, GainOf(e), false, false);
            chain->AppendEffect(g);
        }
        AudioEffectPlaySettings s{kPlayPull, block * 8, -1, 44100};
        chain->GlobalPlayStart(&s);
        // The record keeps the address of src, so src must live until the last pull.
        Source src{Input().data(), 0};
        EffectSourceRecord rec{4, &src, int32_t(sizeof src), 0, nullptr};
        state.ResumeTiming();
        int32_t pos = 0;
        // pos follows f in frames; its end, below 26.5 million, fits in 32 bits.
        for (size_t f = 0; f + size_t(block) <= kFrames; f += size_t(block), pos += block) {
            chain->RenderFromSource(out.data(), block * 8, &rec, pos, 7, 7, Fill);
            benchmark::DoNotOptimize(out.data());
        }
        state.PauseTiming();
        chain->Release();
        state.ResumeTiming();
    }
}

// Walks the effects one by one over a shared block instead of pulling through the chain, including
// the locks and state tests that are repeated for every block.
void TrackWalk(benchmark::State& state) {
    const int32_t block = int32_t(state.range(0));
    RegisterAudioEffectType(kGainType, [](int32_t) -> CAudioEffect* { return new BenchGain; });
    const std::vector<float>& in = Input();
    std::vector<float> out(size_t(block) * 2);
    for (auto _ : state) {
        state.PauseTiming();
        auto* chain = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
        for (int e = 0; e < kEffects; ++e) {
            CAudioEffect* g = CreateAudioEffect(kGainType, nullptr);
            g->SetParameterValue(0, GainOf(e), false, false);
            chain->AppendEffect(g);
        }
        EffectSourceRecord track{3, nullptr, 0, 0, nullptr};
        state.ResumeTiming();
        for (size_t f = 0; f + size_t(block) <= kFrames; f += size_t(block)) {
            std::memcpy(out.data(), in.data() + 2 * f, size_t(block) * 8);
            // A block whose lock is refused is passed over. The locks are taken from the chain
            // inward and given back in reverse.
            if (!chain->Lock(0, true)) continue;
            chain->LockSubEffects();
            for (CAudioEffect* e = chain->FindFirstEffect(0, 0x80); e; e = chain->FindNextEffect(0, 0x80)) {
                // Starts an effect the first time it is met: the global start, then both formats,
                // then the local start. While the flags stay set, later blocks pay just for the
                // two tests.
                if (!e->TestFlags(EFFECT_GLOBAL_PLAYING)) {
                    AudioEffectPlaySettings s{kPlayAsyncFifo, block * 8, -1, 44100};
                    e->GlobalPlayStart(&s);
                }
                if (!e->TestFlags(EFFECT_LOCAL_PLAYING)) {
                    e->SetFormat(4, 7);
                    e->SetFormat(5, 7);
                    e->LocalPlayStart();
                }
                // Works in place, so each effect takes the result of the one before it.
                e->ProcessBuffer(out.data(), block * 8, -1, &track);
            }
            chain->UnlockSubEffects();
            chain->Unlock(0);
            benchmark::DoNotOptimize(out.data());
        }
        state.PauseTiming();
        chain->Release();
        state.ResumeTiming();
    }
}

} // namespace

// The argument is the block size in frames. One iteration is the full ten minutes, so three fixed
// iterations keep the run short.
BENCHMARK(PlainLoop)->Arg(8000)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EffectPasses)->Arg(8000)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PulledChain)->Arg(8000)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TrackWalk)->Arg(8000)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
