/*
 * Runs a chain of LV2 plug-ins in place over audio buffers and looks after the nodes that chains
 * share. The processing entry points differ only in sample format and channel layout; they all go
 * through RunGraph, which cuts the buffer into blocks, to RunGraphBlock, which converts to two
 * float sides, runs the nodes in order and converts back. Node states, instance pointers and the
 * running flag go through atomics where the render meets the ui thread. Reference counts are plain
 * integers, so copying and releasing must not happen on two threads at once.
 */
#include "plugins/FilterGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/CrashGuard.h"
#include "core/RtRetire.h"
#include "core/UserServices.h"
#include "engine/render/VipMix.h"
#include "platform/lv2/Lv2Host.h"

namespace {

// A graph runs over blocks of at most this many frames: the plug-ins see bounded buffers and the
// scratch is the thread's own from its start, so no caller's first long buffer allocates.
constexpr int32_t kGraphBlockFrames = int32_t(plat::lv2::kMaxBlockFrames);
struct Scratch {
    float buf[4][kGraphBlockFrames];
};
thread_local Scratch t_Scratch;

}  // namespace

// The ports vector must not be resized after this: the instances keep pointers into it, not copies
// of the values.
GraphNode* CreateGraphNode(const plat::lv2::PluginInfo& info, double rate) {
    auto* n = new GraphNode();
    n->info = &info;
    n->rate = rate;
    n->ports.assign(info.portCount, 0.f);
    for (const plat::lv2::ControlPort& c : info.controls) n->ports[c.index] = c.defaultValue;
    // A mono plug-in gets one instance per side, so that left and right keep separate histories,
    // but both are connected to the same control values.
    n->instanceCount = info.channels == 1 ? 2 : 1;
    for (int32_t i = 0; i < n->instanceCount; ++i) {
        n->instances[i] = plat::lv2::Instantiate(info, rate);
        if (!n->instances[i]) {
            // The node still has its first reference, so this release deletes it along with an
            // instance already made for the other side.
            ReleaseGraphNode(n);
            char text[400];
            std::snprintf(text, sizeof text, "Failed to create the plug-in:\n\n%s", info.name.c_str());
            ShowMessage(text, kMbOk);
            return nullptr;
        }
        for (const plat::lv2::ControlPort& c : info.controls)
            plat::lv2::ConnectPort(n->instances[i], c.index, &n->ports[c.index]);
        plat::lv2::Activate(n->instances[i]);
    }
    return n;
}

namespace {
void (*g_WindowCloser)(GraphNode*) = nullptr;
}

void SetGraphNodeWindowCloser(void (*close)(GraphNode* node)) { g_WindowCloser = close; }

// Drops one reference; the node goes with the last one. The window closer runs first because it is
// handed the node and needs it whole.
void ReleaseGraphNode(GraphNode* n) {
    if (!n || --n->refs > 0) return;
    if (n->window && g_WindowCloser) g_WindowCloser(n);
    for (plat::lv2::Instance* i : n->instances) plat::lv2::FreeInstance(i);
    delete n;
}

// The copy shares the nodes, so a control value or state set through one graph acts in the other
// too. The running flag comes along because the shared instances may already hold history, which
// HaltFilterGraph would otherwise skip.
FilterGraph* CopyFilterGraph(const FilterGraph* g) {
    if (!g) return nullptr;
    auto* c = new FilterGraph();
    c->count = g->count;
    std::copy_n(g->nodes, kMaxGraphNodes, c->nodes);
    // The render may mark the source as playing meanwhile.
    c->running = __atomic_load_n(&g->running, __ATOMIC_ACQUIRE);
    for (int32_t i = 0; i < c->count; ++i) ++c->nodes[i]->refs;
    return c;
}

void FreeFilterGraph(FilterGraph* g) {
    if (!g) return;
    for (int32_t i = 0; i < g->count; ++i) ReleaseGraphNode(g->nodes[i]);
    delete g;
}

namespace {

// The graph over frames of interleaved 16-bit or float samples, stereo or mono (a mono block
// runs as an equal pair, its left side kept).
void RunGraphBlock(FilterGraph* g, void* buffer, int32_t frames, bool k16, int32_t channels) {
    bool any = false;
    bool solo = false;
    // One solo node silences the choice of all others: with states active, solo, bypassed only the
    // second runs. When no node is to run, the buffer is left untouched, without even a conversion
    // to float and back.
    for (int32_t i = 0; i < g->count; ++i) solo = solo || __atomic_load_n(&g->nodes[i]->state, __ATOMIC_ACQUIRE) == kGraphNodeSolo;
    for (int32_t i = 0; i < g->count && !any; ++i) {
        const int32_t st = __atomic_load_n(&g->nodes[i]->state, __ATOMIC_ACQUIRE);
        any = solo ? st == kGraphNodeSolo : st != kGraphNodeBypassed;
    }
    if (!any) return;
    Scratch& s = t_Scratch;
    // a holds the input of the next node and b takes its output. The pointers swap after each node
    // that ran, so a always ends up with the result, also when nodes were skipped.
    float* a[2] = {s.buf[0], s.buf[1]};
    float* b[2] = {s.buf[2], s.buf[3]};
    // channels -1: the left side of interleaved stereo alone, run as a mono block.
    const bool leftOnly = channels < 0;
    if (leftOnly) {
        for (int32_t i = 0; i < frames; ++i)
            a[0][i] = a[1][i] = k16 ? float(static_cast<const int16_t*>(buffer)[2 * i]) * (1.f / 32768.f)
                                    : static_cast<const float*>(buffer)[2 * i];
    } else if (k16) {
        const int16_t* in = static_cast<const int16_t*>(buffer);
        // Mono reads the same sample for both sides (step 1, offset 0), stereo reads neighbours
        // (step 2, offset 1). The scale turns -32768 into -1.0 and 16384 into 0.5.
        const int32_t step = channels == 1 ? 1 : 2, right = channels == 1 ? 0 : 1;
        for (int32_t i = 0; i < frames; ++i) {
            a[0][i] = float(in[step * i]) * (1.f / 32768.f);
            a[1][i] = float(in[step * i + right]) * (1.f / 32768.f);
        }
    } else if (channels == 1) {
        const float* in = static_cast<const float*>(buffer);
        std::copy_n(in, frames, a[0]);
        std::copy_n(in, frames, a[1]);
    } else {
        const float* in = static_cast<const float*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            a[0][i] = in[2 * i];
            a[1][i] = in[2 * i + 1];
        }
    }
    for (int32_t k = 0; k < g->count; ++k) {
        GraphNode* n = g->nodes[k];
        const int32_t st = __atomic_load_n(&n->state, __ATOMIC_ACQUIRE);
        if (solo ? st != kGraphNodeSolo : st == kGraphNodeBypassed) continue;
        const plat::lv2::PluginInfo& info = *n->info;
        // Marks the plug-in's URI as the outside code now running; the earlier mark is put back
        // after the run.
        const char* outside = SetCrashOutsideCode(info.uri.c_str());
        if (info.channels == 2) {
            // The acquire pairs with the release store in HaltFilterGraph, so a fresh instance is
            // seen with its controls connected and activated. The audio ports are connected for
            // every block, since a and b trade places and a fresh instance has none yet.
            plat::lv2::Instance* in = __atomic_load_n(&n->instances[0], __ATOMIC_ACQUIRE);
            plat::lv2::ConnectPort(in, info.audioIn[0], a[0]);
            plat::lv2::ConnectPort(in, info.audioIn[1], a[1]);
            plat::lv2::ConnectPort(in, info.audioOut[0], b[0]);
            plat::lv2::ConnectPort(in, info.audioOut[1], b[1]);
            plat::lv2::Run(in, uint32_t(frames));
        } else {
            for (int32_t c = 0; c < 2; ++c) {
                plat::lv2::Instance* in = __atomic_load_n(&n->instances[c], __ATOMIC_ACQUIRE);
                plat::lv2::ConnectPort(in, info.audioIn[0], a[c]);
                plat::lv2::ConnectPort(in, info.audioOut[0], b[c]);
                plat::lv2::Run(in, uint32_t(frames));
            }
        }
        SetCrashOutsideCode(outside);
        std::swap(a[0], b[0]);
        std::swap(a[1], b[1]);
    }
    if (leftOnly) {
        for (int32_t i = 0; i < frames; ++i) {
            // Only the even samples are written, which keeps the right side as it was. 1.0 scales
            // to 32768 and is clamped to 32767; the lower bound is -32767, so an input of -32768
            // comes back as -32767.
            if (k16) static_cast<int16_t*>(buffer)[2 * i] = int16_t(std::clamp(std::nearbyint(a[0][i] * 32768.f), -32767.f, 32767.f));
            else static_cast<float*>(buffer)[2 * i] = a[0][i];
        }
    } else if (k16) {
        int16_t* out = static_cast<int16_t*>(buffer);
        const int32_t sides = channels == 1 ? 1 : 2;
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < sides; ++c)
                out[sides * i + c] = int16_t(std::clamp(std::nearbyint(a[c][i] * 32768.f), -32767.f, 32767.f));
    } else if (channels == 1) {
        std::copy_n(a[0], frames, static_cast<float*>(buffer));
    } else {
        float* out = static_cast<float*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            out[2 * i] = a[0][i];
            out[2 * i + 1] = a[1][i];
        }
    }
}

// The whole buffer, block by block.
void RunGraph(FilterGraph* g, void* buffer, int32_t frames, bool k16, int32_t channels) {
    if (!g || !buffer || g->count <= 0 || frames <= 0) return;
    // Looks before it writes, so the shared flag is stored once after a halt rather than for every
    // buffer.
    if (!__atomic_load_n(&g->running, __ATOMIC_RELAXED)) __atomic_store_n(&g->running, 1, __ATOMIC_RELEASE);
    // A stereo frame takes 4 bytes in 16-bit and 8 in float, a mono frame half of that. The
    // left-only mode (-1) steps over whole stereo frames.
    const size_t frameBytes = size_t(channels == 1 ? 1 : 2) * (k16 ? 2 : 4);
    auto* at = static_cast<uint8_t*>(buffer);
    for (int32_t done = 0; done < frames; done += kGraphBlockFrames)
        RunGraphBlock(g, at + size_t(done) * frameBytes, std::min(kGraphBlockFrames, frames - done), k16, channels);
}

}  // namespace

void ProcessFilterGraphBuffer(FilterGraph* g, void* buffer, int32_t bytes) {
    // The size is in bytes: 4096 bytes are 1024 frames of 16-bit stereo or 512 of float. Bytes
    // short of a whole frame are not processed.
    const bool k16 = MixFormat() == kMix16;
    RunGraph(g, buffer, bytes / (k16 ? 4 : 8), k16, 2);
}

void ProcessFilterGraphBlock(FilterGraph* g, void* buffer, int32_t frames, int32_t channels, bool isFloat) {
    RunGraph(g, buffer, frames, !isFloat, channels == 1 ? 1 : 2);
}

void ProcessFilterGraphFloat(FilterGraph* g, float* buffer, int32_t frames, int32_t channels) {
    RunGraph(g, buffer, frames, false, channels == 1 ? 1 : 2);
}

void ProcessFilterGraphLeft(FilterGraph* g, void* buffer, int32_t bytes) {
    const bool k16 = MixFormat() == kMix16;
    RunGraph(g, buffer, bytes / (k16 ? 4 : 8), k16, -1);
}

void HaltFilterGraph(FilterGraph* g) {
    // A graph that has not played since it was made or halted has no history to lose.
    if (!g || !__atomic_load_n(&g->running, __ATOMIC_ACQUIRE)) return;
    for (int32_t k = 0; k < g->count; ++k) {
        GraphNode* n = g->nodes[k];
        for (int32_t i = 0; i < n->instanceCount; ++i) {
            plat::lv2::Instance* old = __atomic_load_n(&n->instances[i], __ATOMIC_ACQUIRE);
            plat::lv2::Instance* fresh = plat::lv2::Instantiate(*n->info, n->rate);
            // Without a replacement the old instance stays in place, so the node still plays but
            // keeps its history.
            if (!old || !fresh) {
                plat::lv2::FreeInstance(fresh);
                continue;  // it keeps running as it is
            }
            // The fresh instance is connected to the same port values, which is how the control
            // settings survive. Connecting, activating and restoring the state must all come
            // before the pointer is published, as the render may run the instance right after.
            for (const plat::lv2::ControlPort& c : n->info->controls) plat::lv2::ConnectPort(fresh, c.index, &n->ports[c.index]);
            plat::lv2::Activate(fresh);
            if (n->info->hasState) plat::lv2::RestoreState(fresh, plat::lv2::SaveState(old));
            __atomic_store_n(&n->instances[i], fresh, __ATOMIC_RELEASE);
            // The render may have loaded the old pointer just before the swap and still be inside
            // its run, so the instance is retired rather than freed here.
            RtRetire(old, [](void* p) { plat::lv2::FreeInstance(static_cast<plat::lv2::Instance*>(p)); });
        }
    }
    __atomic_store_n(&g->running, 0, __ATOMIC_RELEASE);
}

// Adds up what the latency ports hold, each cut to a whole number: 64.9 and 32.0 give 96. A
// negative port index means the plug-in has none; a null graph gives 0.
int32_t GetGraphLatency(const FilterGraph* g) {
    int32_t latency = 0;
    for (int32_t i = 0; g && i < g->count; ++i) {
        const GraphNode* n = g->nodes[i];
        if (n->info->latencyPort >= 0 && n->state != kGraphNodeBypassed)
            latency += int32_t(n->ports[size_t(n->info->latencyPort)]);
    }
    return latency;
}

// Writes straight into the value the instances are connected to, so both sides of a mono plug-in
// take it. Output ports are refused, and the value is stored as given, with no range check.
bool SetGraphNodeControl(GraphNode* n, const char* symbol, float value) {
    if (!n) return false;
    for (const plat::lv2::ControlPort& c : n->info->controls)
        if (!c.output && c.symbol == symbol) {
            __atomic_store(&n->ports[c.index], &value, __ATOMIC_RELEASE);
            return true;
        }
    return false;
}
