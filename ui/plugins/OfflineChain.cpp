/*
 * Runs interleaved float audio through one program-wide chain, held as a filter graph and a VST
 * table in g_Slots. The dispatcher's entry gives out the dialog step, which edits the chain and
 * can restore it, and a processor that carries the work range through it pass by pass. The looping
 * preview takes a third path: PlayStop opens g_Preview on the ui thread and raises its ready flag,
 * then the audio thread fills buffers from it. Both audio paths end in RunChain. The preview unit
 * must be stopped before g_Preview is released, because the fill reads its sample pointers without
 * a lock.
 */
#include "ui/plugins/OfflineChain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "controls/services/AppService.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "edit/EffectProcess.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "plugins/FilterGraph.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/plugins/ChainEditor.h"
#include "ui/plugins/PluginProperties.h"
#include "ui/plugins/VstEditor.h"

namespace {

// The one bit of UndoFunctionFlags this dialog changes; the other bits are written back as they
// were read.
constexpr uint32_t kCreateCopyBit = 0x200000;

// Kept untyped because OfflinePluginChain gives out the addresses of these fields and the chain is
// replaced through them. Read them anew through Graph() and Table() instead of holding a pointer
// across an edit.
struct OfflineSlots {
    void* graph = nullptr;  // FilterGraph
    void* table = nullptr;  // VstPluginTable
};
OfflineSlots g_Slots;

FilterGraph* Graph() { return static_cast<FilterGraph*>(g_Slots.graph); }
VstPluginTable* Table() { return static_cast<VstPluginTable*>(g_Slots.table); }

// Zero makes Prepare return -1, and the dialog step return 0 even after OK.
int32_t PluginCount() {
    const FilterGraph* g = Graph();
    return (g ? g->count : 0) + VstSlotTableCount(Table(), 0);
}

// The VST effects (re)started at the host's block size and the rate, each from a clean state, so
// a run on this thread hears them from its first block.
void RestartVstEffects(int32_t rate) {
    const VstPluginTable* t = Table();
    const int32_t block = GetVstBlockSize();
    // Slots can be empty in between, so the scan covers the capacity, not a count. A null table
    // skips the loop.
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        VSTPlugin* p = t->slots[i];
        if (p && p->effect && !(p->LoadFlags() & kVstBypassed)) p->SetBlockSizeAndRate(block, rate);
    }
}

// In frames. Bypassed effects and those flagged kVstPre add nothing, and a negative delay counts
// as 0: a graph of 256 with effects of 64 and -1 gives 320.
int32_t ChainLatency() {
    int32_t latency = GetGraphLatency(Graph());
    const VstPluginTable* t = Table();
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        const VSTPlugin* p = t->slots[i];
        if (p && p->effect && !(p->LoadFlags() & kVstBypassed) && !(p->LoadFlags() & kVstPre))
            latency += std::max(p->effect->initialDelay, 0);
    }
    return latency;
}

// The chain over interleaved float frames (1.0 full scale) in place: the DirectX plug-ins, then
// the VST effects.
void RunChain(FilterGraph* graph, VstPluginTable* table, float* frames, int32_t count, int32_t channels) {
    // The pointers come from the caller: the processor passes the slots' present ones, the audio
    // thread those it latched for the whole buffer.
    if (graph) ProcessFilterGraphFloat(graph, frames, count, channels);
    if (table) ProcessVstTable(table, frames, count, kVstNoMidi | (channels == 1 ? kVstBufferMono : 0u), nullptr);
}

void TellHost(const ProjektInfo* pi) {
    SetVstHostTiming(pi->pi_Rate, pi->pi_Tempo, pi->pi_TimeSigNum, pi->pi_TimeSigDen);
}

// The run over the work range: the chain's latency dropped at the start of each pass and made up
// by silence fed at its end.
class OfflineChainProcessor : public EffectProcessor {
public:
    // The result is as long as the range, since Flush feeds as many frames as Run drops. Any
    // channel count but 1 is handled as stereo.
    int64_t Prepare(const EffectRunInfo& info) override {
        if (PluginCount() == 0) return -1;
        channels_ = info.channels == 1 ? 1 : 2;
        rate_ = info.rate;
        TellHost(info.project);
        return info.end - info.start;
    }
    void BeginPass(int32_t, int32_t, int32_t) override {
        RestartVstEffects(rate_);
        // Read after the restart, so a delay that an effect changes while restarting is counted.
        latency_ = ChainLatency();
        skip_ = owed_ = latency_;
    }
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min(frames, capacity);
        std::copy_n(in, size_t(frames) * size_t(channels_), out);
        return Run(out, frames);
    }
    int32_t Flush(float* out, int32_t capacity) override {
        // A block that skip_ swallows whole gives 0 frames, so the loop feeds the next one instead
        // of returning a 0 while silence is still owed.
        while (owed_ > 0) {
            const int32_t n = int32_t(std::min<int64_t>({owed_, capacity, kEffectBlockFrames}));
            if (n <= 0) return 0;
            owed_ -= n;
            std::fill_n(out, size_t(n) * size_t(channels_), 0.0f);
            if (const int32_t got = Run(out, n)) return got;
        }
        return 0;
    }

private:
    // May return fewer frames than it was given, even none. With a latency of 700 and blocks of
    // 512, the first call returns 0 and leaves skip_ at 188; the second drops 188 and returns 324.
    int32_t Run(float* out, int32_t frames) {
        RunChain(Graph(), Table(), out, frames, channels_);
        const int32_t drop = int32_t(std::min<int64_t>(skip_, frames));
        skip_ -= drop;
        // The kept part overlaps its destination when less than half the block is dropped, hence
        // memmove.
        if (drop > 0)
            std::memmove(out, out + size_t(drop) * size_t(channels_), sizeof(float) * size_t(frames - drop) * size_t(channels_));
        return frames - drop;
    }

    int32_t channels_ = 2, rate_ = 44100;
    int32_t latency_ = 0;
    int64_t skip_ = 0, owed_ = 0;
};

// ---- the preview of "Play / Stop" -------------------------------------------------------------

// The looping range the preview reads: one track (mono or stereo) or two mono tracks. Made on the
// ui thread before the unit starts, released after it stopped.
struct PreviewRange {
    // Raised once the other fields are filled; the audio thread must see 1 here before it touches
    // them.
    std::atomic<int32_t> ready{0};
    ProjektInfo* project = nullptr;
    SampleInfo* si[2] = {};
    VPointer* vp[2] = {};
    float scale[2] = {1, 1};
    int32_t tracks = 0, channels = 0;
    // Project frames; end is exclusive.
    int32_t start = 0, end = 0, pos = 0;
    std::vector<float> block;
    // The block is allocated for this many stereo frames in Open, so the audio thread allocates
    // nothing; Read must not be asked for more.
    static constexpr int32_t kChunk = 1024;

    void Release() {
        ready = 0;
        for (VPointer*& p : vp) {
            if (p) FreeVPointer(p, __FILE__, __LINE__);
            p = nullptr;
        }
        project = nullptr;
    }
    bool Open(ProjektInfo* pi) {
        Release();
        SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
        if (!first) return false;
        // A stereo first track plays alone. Otherwise up to two tracks become left and right: a
        // mono first track in a project of five gives 2 tracks and 2 channels, a lone one 1 and 1.
        tracks = first->si_Channels == 2 ? 1 : std::min(TrackCount(pi), 2);
        channels = first->si_Channels == 2 || tracks == 2 ? 2 : 1;
        for (int32_t t = 0; t < tracks; ++t) {
            si[t] = TrackAt(pi, t);
            if (!si[t] || si[t]->si_Size <= 0) return Release(), false;
            // Brings samples to 1.0 full scale: a 16-bit 16384 becomes 0.5.
            scale[t] = si[t]->si_SampleBytes == 1 ? 1.0f / 128 : si[t]->si_SampleBytes == 2 ? 1.0f / 32768 : 1.0f;
            vp[t] = CreateSamplePointer(si[t], 0, kVpRead, __FILE__, __LINE__, 0);
            if (!vp[t]) return Release(), false;
        }
        // The range marks may stand in either order.
        start = std::clamp(std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
        end = std::clamp(std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
        // An empty range means the whole project: marks at 300 and 300 in a length of 1000 give 0
        // to 1000.
        if (start == end) start = 0, end = pi->pi_Length;
        if (start >= end) return Release(), false;
        pos = start;
        block.assign(size_t(kChunk) * 2, 0.0f);
        project = pi;
        return true;
    }
    void Read(int32_t n) {
        for (int32_t f = 0; f < n; ++f) {
            // The loop can wrap inside a chunk: with start 100, end 103 and pos 102, four frames
            // read 102, 100, 101, 102.
            if (pos >= end || pos < start) pos = start;
            // The pointers are set at the start of a call and at each wrap; in between, the reads
            // advance them. They count samples, so the frame is multiplied by the track's
            // channels.
            if (pos == start || f == 0)
                for (int32_t t = 0; t < tracks; ++t) MovePointer(vp[t], uint32_t(pos * si[t]->si_Channels));
            if (tracks == 1) {
                block[size_t(f * channels)] = ReadSampleFwd(vp[0]) * scale[0];
                if (channels == 2) block[size_t(f * 2 + 1)] = ReadSampleFwd(vp[0]) * scale[0];
            } else {
                for (int32_t t = 0; t < 2; ++t) block[size_t(f * 2 + t)] = ReadSampleFwd(vp[t]) * scale[t];
            }
            ++pos;
        }
    }
};
PreviewRange g_Preview;

void StopPreview(ProjektInfo* pi) {
    if (PlaybackRunning) StopEffectPreview(pi, kOfflinePluginEffect);
    g_Preview.Release();
}

void PlayStop(ProjektInfo* pi) {
    if (PlaybackRunning) {
        StopPreview(pi);
        return;
    }
    if (!g_Preview.Open(pi)) return;
    TellHost(pi);
    RestartVstEffects(pi->pi_Rate);
    // Raised before the unit starts, or its first buffers would be silence, and after the restart,
    // so no fill runs the effects while they are being set up.
    g_Preview.ready = 1;
    if (!StartEffectPreview(pi, kOfflinePluginPreviewKind, 2)) g_Preview.Release();
}

void Preview(ProjektInfo* pi) {
    StopPreview(pi);
    StartOfflinePreview(pi, kOfflinePluginEffect, pi);
}

// The dialog closes: the preview ends, the chain's windows go.
void Closing(ProjektInfo* pi) {
    StopPreview(pi);
    if (const FilterGraph* g = Graph())
        for (int32_t i = 0; i < g->count; ++i) ClosePluginPropertyPage(g->nodes[i]);
    const VstPluginTable* t = Table();
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (t->slots[i]) CloseVstEditor(t->slots[i]);
}

// The dialog step: the chain editor on the offline chain. Cancel puts the chain back as it was.
int32_t RunOfflineDialog(EffectCall& call) {
    ProjektInfo* pi = call.target ? call.target : call.project;
    if (!pi) return 0;
    // Copies taken before the editor can change anything. On Cancel they go back into the slots;
    // after OK they are freed here.
    FilterGraph* keptGraph = CopyFilterGraph(Graph());
    VstPluginTable* keptTable = VstSlotTableCopy(Table());
    OfflineChainCalls calls;
    calls.playStop = PlayStop;
    calls.preview = Preview;
    calls.stop = Closing;
    const uint32_t flags = uint32_t(int32_t(svc::app::GetProgramSetting("Factors", "UndoFunctionFlags", 0)));
    calls.createCopy = (flags & kCreateCopyBit) != 0;
    calls.crossfade = CrossfadeSwitch(kOfflinePluginEffect) != 0;
    const PluginChain chain = OfflinePluginChain();
    if (!RunOfflineChainEditor(pi, chain, &calls)) {
        PublishChainGraph(chain.graphs[0], keptGraph);
        PublishChainVstTable(chain, keptTable);
        return 0;
    }
    FreeFilterGraph(keptGraph);
    VstSlotTableFree(&keptTable);
    // Stored as the double of a signed value, which is why it is read back through int32_t.
    svc::app::SetProgramSetting("Factors", "UndoFunctionFlags",
                                double(int32_t(calls.createCopy ? flags | kCreateCopyBit : flags & ~kCreateCopyBit)));
    SetCrossfadeSwitch(kOfflinePluginEffect, calls.crossfade ? 1 : 0);
    return PluginCount() > 0 ? 1 : 0;
}

EffectProcessor* MakeOfflineProcessor(EffectCall&) { return new OfflineChainProcessor(); }

}  // namespace

void InstallOfflinePluginEntry() { SetEffectEntry(kOfflinePluginEffect, {RunOfflineDialog, MakeOfflineProcessor, 0}); }

PluginChain OfflinePluginChain() {
    PluginChain c;
    c.graphs[0] = &g_Slots.graph;
    c.table = &g_Slots.table;
    return c;
}

void FreeOfflinePluginChain() {
    g_Preview.Release();
    // No render runs any more: freed at once.
    FreeFilterGraph(Graph());
    g_Slots.graph = nullptr;
    // Both slots end up null, which the loops over the table and RunChain take as an empty chain.
    VstPluginTable* t = Table();
    g_Slots.table = nullptr;
    VstSlotTableFree(&t);
}

int32_t FillOfflineChainPreview(PlayUnit* unit) {
    if (!unit) return 0;
    RtBufferScope scope;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    // Handles 16-bit buffers; for others it returns 0 and leaves the buffer untouched.
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    PreviewRange& p = g_Preview;
    const int32_t ch = std::max(unit->pu_Channels, 1);
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    // The acquire pairs with the store in PlayStop, so what Open wrote is visible once ready reads
    // 1.
    if (!p.ready.load(std::memory_order_acquire) || unit->pu_Project != p.project) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    // Read once per buffer, so all its chunks pass through the same graph and table.
    auto* graph = static_cast<FilterGraph*>(RtLatchedPointer(&g_Slots.graph));
    auto* table = static_cast<VstPluginTable*>(RtLatchedPointer(&g_Slots.table));
    auto* out = reinterpret_cast<int16_t*>(buffer);
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(PreviewRange::kChunk, frames - done);
        p.Read(n);
        RunChain(graph, table, p.block.data(), n, p.channels);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) {
                // Output channels beyond the block's repeat its last one: mono goes to all of
                // them, and stereo on four gives left, right, right, right.
                const float v = p.block[size_t(f * p.channels + std::min(k, p.channels - 1))] * 32768.0f;
                // Clamped after rounding, as 1.0 scales to 32768, one above the largest int16_t.
                out[size_t(done + f) * size_t(ch) + size_t(k)] = int16_t(std::clamp(std::lrint(v), -32768L, 32767L));
            }
        done += n;
    }
    unit->pu_ReadPos = p.pos;
    return 1;
}
