// The plug-in host's overhead in one run: four installed VST effects over 256-frame float stereo
// buffers through ProcessVstTable against a plain processReplacing loop over the same instances,
// and three LV2 effects through a filter graph against a plain run loop over the same instances.
// The ratios (host / plain) are the figures: at most 1.10 for the table, 1.15 for the graph.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/devices/EngineState.h"
#include "engine/render/VipMix.h"
#include "platform/lv2/Lv2Host.h"
#include "plugins/FilterGraph.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"

namespace {

// One number serves as engine buffer, plug-in block size and length of each processing call.
// Interleaved buffers need twice as many floats.
constexpr int32_t kFrames = 256;
const char* const kVst[] = {"gate-stereo", "compressor-stereo", "para-equalizer-x16-stereo", "limiter-stereo"};
// The same effect three times gives three separate graph nodes, so the graph is a chain rather
// than one node.
const char* const kLv2[] = {"http://plugin.org.uk/swh-plugins/amp", "http://plugin.org.uk/swh-plugins/amp",
                            "http://plugin.org.uk/swh-plugins/amp"};

// Loads the effects once and keeps each pointer both in the table and in the vector, so both VST
// benchmarks run the same instances. One that fails to load is left out, and the benchmarks then
// see fewer than four and skip.
struct VstSet {
    VstPluginTable* table = nullptr;
    std::vector<VSTPlugin*> plugins;
    VstSet() {
        // The engine's buffer is the plug-ins' block, so the table runs every plug-in.
        PlaySettings.StudioBuffer = kFrames;
        // Has to come before the plug-ins are loaded, since GetVstBlockSize is read for each of
        // them below.
        SetVstBufferSettings(0, kFrames);
        for (const char* name : kVst) {
            auto* p = new VSTFX();
            const std::string path = std::string("/usr/lib/vst/lsp-plugins/") + name + ".so";
            if (p->Load(path.c_str(), nullptr) != 0) {
                delete p;
                continue;
            }
            p->SetBlockSizeAndRate(GetVstBlockSize(), 44100);
            VstSlotTableAdd(&table, p, -1);
            plugins.push_back(p);
        }
    }
};
// Built on first use and shared by both VST benchmarks; plug-in state therefore carries over from
// one to the other.
VstSet& Vst() {
    static VstSet s;
    return s;
}

// A sine of amplitude 0.3 with a period of about 126 samples. Used for an interleaved buffer,
// neighbouring points of the one sine fall on left and right.
std::vector<float> Signal(int32_t samples) {
    std::vector<float> v(static_cast<size_t>(samples), 0.f);
    for (int32_t i = 0; i < samples; ++i) v[size_t(i)] = 0.3f * std::sin(float(i) * 0.05f);
    return v;
}

void BM_VstTable(benchmark::State& state) {
    VstSet& s = Vst();
    if (s.plugins.size() != 4) return state.SkipWithError("the lsp VST effects are not installed");
    std::vector<float> buf = Signal(2 * kFrames);
    // An effect that is not running or has another block size would make the table look faster
    // than the plain loop, so the run is refused instead of measured.
    for (VSTPlugin* p : s.plugins)
        if (!(p->LoadFlags() & kVstRunning) || p->blockSize != GetVstBlockSize())
            return state.SkipWithError("a plug-in would be passed by");
    for (auto _ : state) {
        // Works in place, so each pass processes the output of the one before.
        ProcessVstTable(s.table, buf.data(), kFrames, kVstNoMidi, nullptr);
        benchmark::DoNotOptimize(buf.data());
    }
}

void BM_VstPlainLoop(benchmark::State& state) {
    VstSet& s = Vst();
    if (s.plugins.size() != 4) return state.SkipWithError("the lsp VST effects are not installed");
    std::vector<float> il = Signal(kFrames), ir = Signal(kFrames), ol(kFrames), orr(kFrames);
    for (auto _ : state) {
        // The pointers are set afresh in each pass. Four effects mean four swaps, so the last one
        // writes back into il and ir, which feed the next pass as in the table run.
        float* in[2] = {il.data(), ir.data()};
        float* out[2] = {ol.data(), orr.data()};
        for (VSTPlugin* p : s.plugins) {
            p->effect->processReplacing(p->effect, in, out, kFrames);
            std::swap(in[0], out[0]);
            std::swap(in[1], out[1]);
        }
        benchmark::DoNotOptimize(ol.data());
    }
}

// A node is stored only if the effect is found and its node is created, so count stays below three
// on failure and both LV2 benchmarks skip.
struct Lv2Set {
    FilterGraph graph;
    Lv2Set() {
        for (const char* uri : kLv2)
            if (const plat::lv2::PluginInfo* info = plat::lv2::FindPlugin(uri))
                if (GraphNode* n = CreateGraphNode(*info, 44100)) graph.nodes[graph.count++] = n;
    }
};
Lv2Set& Lv2() {
    static Lv2Set s;
    return s;
}

void BM_Lv2Graph(benchmark::State& state) {
    Lv2Set& s = Lv2();
    if (s.graph.count != 3) return state.SkipWithError("the LV2 effects are not installed");
    std::vector<float> buf = Signal(2 * kFrames);
    std::vector<int16_t> buf16(2 * kFrames, 1000);
    // The graph works in the engine's current mix format, so the buffer is chosen to match: 16-bit
    // values for kMix16, floats otherwise. The length passed below is in bytes, not frames.
    void* data = MixFormat() == kMix16 ? static_cast<void*>(buf16.data()) : static_cast<void*>(buf.data());
    for (auto _ : state) {
        ProcessFilterGraphBuffer(&s.graph, data, kFrames * MixFrameBytes());
        benchmark::DoNotOptimize(data);
    }
}

// The baseline calls the nodes' own instances directly on separate channel buffers, without the
// graph's handling of the mix buffer.
void BM_Lv2PlainLoop(benchmark::State& state) {
    Lv2Set& s = Lv2();
    if (s.graph.count != 3) return state.SkipWithError("the LV2 effects are not installed");
    std::vector<float> a[2] = {Signal(kFrames), Signal(kFrames)}, b[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    for (auto _ : state) {
        float* in[2] = {a[0].data(), a[1].data()};
        float* out[2] = {b[0].data(), b[1].data()};
        for (int32_t k = 0; k < s.graph.count; ++k) {
            GraphNode* n = s.graph.nodes[k];
            // Instance c handles channel c, so a node may have at most two instances here.
            for (int32_t c = 0; c < n->instanceCount; ++c) {
                // The ports are connected again for every run because the swap below exchanges the
                // input and output buffers. With three nodes the data goes from a to b, back to a,
                // and ends in b.
                plat::lv2::ConnectPort(n->instances[c], n->info->audioIn[0], in[c]);
                plat::lv2::ConnectPort(n->instances[c], n->info->audioOut[0], out[c]);
                plat::lv2::Run(n->instances[c], kFrames);
            }
            std::swap(in[0], out[0]);
            std::swap(in[1], out[1]);
        }
        benchmark::DoNotOptimize(b[0].data());
    }
}

BENCHMARK(BM_VstTable);
BENCHMARK(BM_VstPlainLoop);
BENCHMARK(BM_Lv2Graph);
BENCHMARK(BM_Lv2PlainLoop);

}  // namespace

BENCHMARK_MAIN();
