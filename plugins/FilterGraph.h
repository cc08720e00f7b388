#pragma once
// The plug-in chains of the DirectX slot ("filter graphs"), run by LV2 plug-ins: a track's pre and
// post graph, a master section's and an object's over their blocks in place.
//
// A graph the render reads is never changed: the ui thread builds the new graph (its nodes
// shared by count), swaps the owner's pointer and retires the old one (core/RtRetire.h).
#include <cstdint>
#include <vector>

namespace plat::lv2 {
struct PluginInfo;
struct Instance;
}

enum : int32_t { kGraphNodeActive = 1, kGraphNodeSolo = 2, kGraphNodeBypassed = 3 };

struct GraphNode {
    const plat::lv2::PluginInfo* info = nullptr;
    plat::lv2::Instance* instances[2] = {nullptr, nullptr};  // a mono plug-in runs once per side
    int32_t instanceCount = 0;
    std::vector<float> ports;  // one value per port; the control ports are connected to theirs
    int32_t state = kGraphNodeActive;  // read by the render
    int32_t refs = 1;
    void* window = nullptr;  // the open property window (ui thread)
    double rate = 0;         // the sample rate its instances were made for
};

constexpr int32_t kMaxGraphNodes = 32;
struct FilterGraph {
    int32_t count = 0;
    GraphNode* nodes[kMaxGraphNodes] = {};
    int32_t running = 0;  // it has played since it was made or last halted
};

// A node of the plug-in (made, its controls at their defaults, activated); null after the
// message when it will not run.
GraphNode* CreateGraphNode(const plat::lv2::PluginInfo& info, double sampleRate);
void ReleaseGraphNode(GraphNode* node);
// Called (ui thread) when a node whose property window is open goes: the window closes first.
void SetGraphNodeWindowCloser(void (*close)(GraphNode* node));
// A new graph of the same nodes; null for none.
FilterGraph* CopyFilterGraph(const FilterGraph* graph);
void FreeFilterGraph(FilterGraph* graph);
// thread: audio, real-time safe. The graph over interleaved stereo of the engine's mix format.
void ProcessFilterGraphBuffer(FilterGraph* graph, void* buffer, int32_t bytes);
// The graph over frames of interleaved float samples, 1 or 2 channels, in place (any thread; on
// the audio thread real-time safe once the thread has run a block this long).
void ProcessFilterGraphFloat(FilterGraph* graph, float* buffer, int32_t frames, int32_t channels);
// thread: audio, real-time safe. An object's block: frames of 1 or 2 interleaved channels, 16-bit
// or float.
void ProcessFilterGraphBlock(FilterGraph* graph, void* buffer, int32_t frames, int32_t channels, bool isFloat);
// thread: audio, real-time safe. Only the left side of interleaved stereo in the mix format, run
// as a mono block (a surround centre or LFE graph); the right side stays as it is.
void ProcessFilterGraphLeft(FilterGraph* graph, void* buffer, int32_t bytes);
// thread: ui. Halts the graph: every plug-in gets fresh instances (its history gone, its own
// state and control values kept), swapped in whole while the render may run it; the old ones
// are retired (core/RtRetire.h). The graph counts as not started. A graph that has not played
// since it was made or halted is left as it is.
void HaltFilterGraph(FilterGraph* graph);
// The latency the graph's plug-ins report, in samples.
int32_t GetGraphLatency(const FilterGraph* graph);
// The value of a node's control port by symbol (ui thread): false when it has none.
bool SetGraphNodeControl(GraphNode* node, const char* symbol, float value);
