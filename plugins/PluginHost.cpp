/*
 * Plug-ins of tracks, master sections, objects and surround channels are edited, saved, loaded,
 * prepared and stopped here. A PluginChain holds the addresses of an owner's graph and table
 * pointers, so one set of functions serves the different owners. An edit never touches what is
 * published: it copies the graph or table, changes the copy, exchanges the pointer atomically and
 * retires the old one, because the render may still be reading it. Copy and exchange are separate
 * steps, so edits of one chain must not run at the same time or one of them is lost.
 */
#include "plugins/PluginHost.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/Lists.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "mixer/model/MasterRecords.h"
#include "platform/base/Mmio.h"
#include "core/UserServices.h"
#include "plugins/FilterGraph.h"
#include "plugins/GraphStream.h"
#include "plugins/Instruments.h"
#include "engine/render/Latency.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"
#include "project/ProjectFile.h"
#include "plugins/VstTables.h"

namespace {

// Runs once a retired table may go; freeing it also lets go of the references it held.
void ReleaseRetiredTable(void* table) {
    auto* t = static_cast<VstPluginTable*>(table);
    VstSlotTableFree(&t);
}

// The callback also gets the null of an owner without a table and has to check for it.
template <typename F>
void ForEachTable(ProjektInfo* pi, F f) {
    if (!pi) return;
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i)
        if (SampleInfo* si = TrackAt(pi, i)) f(static_cast<VstPluginTable*>(si->si_Rt.tr_VstTable));
    for (int32_t m = 0, n = MasterSectionCount(pi); m < n; ++m)
        if (MasterSection* ms = GetMasterSection(pi, m)) f(static_cast<VstPluginTable*>(ms->ms_VstTable));
}

// The next node is read after the callback returns, so the callback must not unlink or free the
// object it is given.
template <typename F>
void ForEachObject(ProjektInfo* pi, F f) {
    if (!pi) return;
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i) {
        SampleInfo* si = TrackAt(pi, i);
        for (ListNode* node = si ? ListFirst(&si->si_PlayList) : nullptr; node; node = ListNext(node))
            f(si, FromNode<PlayListEntry>(node));
    }
}

// The acquire load pairs with the exchange in PublishChainGraph, so the graph's contents are seen
// complete.
FilterGraph* ObjectGraph(const PlayListEntry* o) {
    return static_cast<FilterGraph*>(__atomic_load_n(&o->ple_FilterGraph, __ATOMIC_ACQUIRE));
}

void TakeSettings() {
    SetVstBufferSettings(svc::settings::IniGetInt("Factors", "VSTMaxBufferSize", 0),
                         svc::settings::IniGetInt("Factors", "VSTAutoBufferSize", 256));
}

}  // namespace

// Frees at once instead of retiring, so it is only for an owner the render can no longer reach.
// The pointers are cleared, which makes a second call harmless.
void FreeOwnerPlugins(void** preGraph, void** postGraph, void** vstTable, int32_t) {
    for (void** g : {preGraph, postGraph})
        if (g && *g) {
            FreeFilterGraph(static_cast<FilterGraph*>(*g));
            *g = nullptr;
        }
    if (!vstTable || !*vstTable) return;
    auto* t = static_cast<VstPluginTable*>(*vstTable);
    *vstTable = nullptr;
    VstSlotTableFree(&t);
}

// Both arrays hold two graphs and then the table. The entries of the target are overwritten
// without being freed, so they must own nothing beforehand.
void CloneOwnerPlugins(void* const* from, void** to, uint32_t) {
    if (!from || !to) return;
    to[0] = CopyFilterGraph(static_cast<const FilterGraph*>(from[0]));
    to[1] = CopyFilterGraph(static_cast<const FilterGraph*>(from[1]));
    to[2] = VstSlotTableCopy(static_cast<const VstPluginTable*>(from[2]));
}

namespace {
void ReleaseRetiredGraph(void* graph) { FreeFilterGraph(static_cast<FilterGraph*>(graph)); }
// Place 0 is the pre graph and place 1 the post graph; null means the owner has no such place, and
// callers test for it.
void** GraphSlot(const PluginChain& c, bool pre) { return c.graphs[pre ? 0 : 1]; }
VstPluginTable* TableOf(const PluginChain& c) { return c.table ? static_cast<VstPluginTable*>(*c.table) : nullptr; }
// Chains without a switch word, such as an object's, have nothing to turn on.
void SwitchOn(const PluginChain& c) {
    if (c.switchWord) *c.switchWord |= c.switchBit;
}
}  // namespace

// The slot takes ownership of the graph; null just removes the one there. The old graph is retired
// because a render that loaded it before the exchange may still be using it.
void PublishChainGraph(void** slot, FilterGraph* graph) {
    void* old = __atomic_exchange_n(slot, static_cast<void*>(graph), __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, ReleaseRetiredGraph);
}

// The chain points into the track's own fields, so it is valid only as long as the track is.
PluginChain TrackPluginChain(SampleInfo* si) {
    PluginChain c;
    if (!si) return c;
    c.graphs[0] = &si->si_Rt.tr_PreGraph;
    c.graphs[1] = &si->si_Rt.tr_PostGraph;
    c.table = &si->si_Rt.tr_VstTable;
    c.switchWord = &si->si_Rt.tr_Flags;
    c.switchBit = kRtPlugins;
    return c;
}

// On success the graph takes over the caller's count of the node; on false the caller still owns
// it, which MoveChainGraphNode relies on.
bool InsertChainGraphNode(const PluginChain& c, bool pre, GraphNode* node, int32_t position) {
    void** slot = GraphSlot(c, pre);
    if (!slot) return false;
    FilterGraph* made = CopyFilterGraph(static_cast<const FilterGraph*>(*slot));
    if (!made) made = new FilterGraph();
    if (made->count >= kMaxGraphNodes) {
        FreeFilterGraph(made);
        return false;
    }
    // A negative position or one past the end means append.
    if (position < 0 || position > made->count) position = made->count;
    // Opens the gap: with 3 nodes and position 1, the two at 1 and 2 move to 2 and 3. The full
    // check above leaves room for the extra one.
    std::memmove(&made->nodes[position + 1], &made->nodes[position], sizeof(GraphNode*) * size_t(made->count - position));
    made->nodes[position] = node;
    ++made->count;
    SwitchOn(c);
    PublishChainGraph(slot, made);
    return true;
}

// Gives false and publishes nothing when the graph is absent or the index lies outside it.
bool RemoveChainGraphNode(const PluginChain& c, bool pre, int32_t index) {
    void** slot = GraphSlot(c, pre);
    const auto* g = slot ? static_cast<const FilterGraph*>(*slot) : nullptr;
    if (!g || index < 0 || index >= g->count) return false;
    FilterGraph* made = CopyFilterGraph(g);
    ReleaseGraphNode(made->nodes[index]);  // the copy's count; the old graph keeps its own
    std::memmove(&made->nodes[index], &made->nodes[index + 1], sizeof(GraphNode*) * size_t(made->count - index - 1));
    made->nodes[--made->count] = nullptr;
    // An empty graph is stored as null. It holds no node counts any more, so deleting the bare
    // structure is enough.
    if (made->count == 0) {
        delete made;
        made = nullptr;
    }
    PublishChainGraph(slot, made);
    return true;
}

// Within one graph the target is the node's index after the move and must lie inside it; between
// pre and post, a target past the end appends.
bool MoveChainGraphNode(const PluginChain& c, bool fromPre, int32_t from, bool toPre, int32_t to) {
    void** source = GraphSlot(c, fromPre);
    const auto* g = source ? static_cast<const FilterGraph*>(*source) : nullptr;
    if (!g || from < 0 || from >= g->count || to < 0 || !GraphSlot(c, toPre)) return false;
    GraphNode* node = g->nodes[from];
    if (fromPre == toPre) {
        if (to >= g->count || to == from) return false;
        FilterGraph* made = CopyFilterGraph(g);
        // Takes the node out, then opens a gap at its new place: A B C D from 0 to 2 closes up to
        // B C D and becomes B C A D. The copy already counts the node, so no count changes.
        std::memmove(&made->nodes[from], &made->nodes[from + 1], sizeof(GraphNode*) * size_t(made->count - from - 1));
        std::memmove(&made->nodes[to + 1], &made->nodes[to], sizeof(GraphNode*) * size_t(made->count - 1 - to));
        made->nodes[to] = node;
        PublishChainGraph(source, made);
        return true;
    }
    // The target gets its own count of the node before the source lets go of its one.
    ++node->refs;
    if (!InsertChainGraphNode(c, toPre, node, to)) {
        // The target was full and nothing was published, so taking the extra count back restores
        // the state before the call.
        --node->refs;
        return false;
    }
    return RemoveChainGraphNode(c, fromPre, from);
}

// Both places must hold a plug-in; an empty or out-of-range one gives false and the published
// table stays as it was.
bool SwapChainVstSlots(const PluginChain& c, int32_t a, int32_t b) {
    VstPluginTable* made = VstSlotTableCopy(TableOf(c));
    if (!made || a < 0 || b < 0 || a >= made->capacity || b >= made->capacity || !made->slots[a] || !made->slots[b]) {
        VstSlotTableFree(&made);
        return false;
    }
    std::swap(made->slots[a], made->slots[b]);
    PublishChainVstTable(c, made);
    return true;
}

bool InsertTrackGraphNode(SampleInfo* si, bool pre, GraphNode* node, int32_t position) {
    return InsertChainGraphNode(TrackPluginChain(si), pre, node, position);
}
bool RemoveTrackGraphNode(SampleInfo* si, bool pre, int32_t index) {
    return RemoveChainGraphNode(TrackPluginChain(si), pre, index);
}
bool MoveTrackGraphNode(SampleInfo* si, bool fromPre, int32_t from, bool toPre, int32_t to) {
    return MoveChainGraphNode(TrackPluginChain(si), fromPre, from, toPre, to);
}
bool SwapTrackVstSlots(SampleInfo* si, int32_t a, int32_t b) { return SwapChainVstSlots(TrackPluginChain(si), a, b); }

// Unlike FreeOwnerPlugins this may run while the render uses the table, since the old one is
// retired after the exchange.
void EmptyVstTable(void** vstTable) {
    if (!vstTable || !*vstTable) return;
    void* old = __atomic_exchange_n(vstTable, nullptr, __ATOMIC_SEQ_CST);
    RtRetire(old, ReleaseRetiredTable);
}

// Settings and host timing are passed on first, because the block size and rate that each plug-in
// is compared with are read after them.
void PreparePlugins(ProjektInfo* pi) {
    if (!pi) return;
    TakeSettings();
    SetVstHostTiming(pi->pi_Rate, pi->pi_Tempo, pi->pi_TimeSigNum, pi->pi_TimeSigDen);
    DrainVstRequests();
    const int32_t block = GetVstBlockSize();
    ForEachTable(pi, [&](VstPluginTable* t) {
        for (int32_t i = 0; t && i < t->capacity; ++i) {
            VSTPlugin* p = t->slots[i];
            if (!p || !p->effect || (p->LoadFlags() & kVstBypassed)) continue;
            // A plug-in already running at this block size and rate is left alone, so it is not
            // restarted without need.
            if (!(p->LoadFlags() & kVstRunning) || p->blockSize != block || p->sampleRate != VstHostSampleRate())
                p->SetBlockSizeAndRate(block, VstHostSampleRate());
        }
    });
    // A span is at most a unit's work buffer; the instruments' buffers hold the longest.
    PrepareProjectInstruments(pi, std::max(16384, LargestMixBufferBytes(pi) / 4));
}

// Halts the graphs of tracks, master sections, surround channels and objects, then the
// instruments. The effects in the VST tables are not touched here.
void StopProjectPlugins(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i)
        if (SampleInfo* si = TrackAt(pi, i))
            for (void** g : {&si->si_Rt.tr_PreGraph, &si->si_Rt.tr_PostGraph})
                HaltFilterGraph(static_cast<FilterGraph*>(__atomic_load_n(g, __ATOMIC_ACQUIRE)));
    for (int32_t m = 0, n = MasterSectionCount(pi); m < n; ++m)
        if (MasterSection* ms = GetMasterSection(pi, m))
            for (void** g : {&ms->ms_PreGraph, &ms->ms_PostGraph})
                HaltFilterGraph(static_cast<FilterGraph*>(__atomic_load_n(g, __ATOMIC_ACQUIRE)));
    for (void*& g : pi->pi_SurroundGraphs) HaltFilterGraph(static_cast<FilterGraph*>(__atomic_load_n(&g, __ATOMIC_ACQUIRE)));
    ForEachObject(pi, [](SampleInfo*, PlayListEntry* o) { HaltFilterGraph(ObjectGraph(o)); });
    StopProjectInstruments(pi);
}

void RunPluginTimer() {
    DrainVstRequests();
    std::vector<int32_t> idle;
    // Requests come as ids instead of pointers, so one whose plug-in is gone by now is simply not
    // found and skipped.
    TakeVstIdleRequests(&idle);
    for (int32_t id : idle)
        if (VSTPlugin* p = FindVstPluginById(id)) p->Dispatch(vst2::effIdle);
}

// Ownership of the table passes to the chain, but only if the chain has a place for one; null
// takes the current table away.
void PublishChainVstTable(const PluginChain& c, VstPluginTable* table) {
    if (!c.table) return;
    void* old = __atomic_exchange_n(c.table, static_cast<void*>(table), __ATOMIC_SEQ_CST);
    if (old) RtRetire(old, ReleaseRetiredTable);
}

void PublishTrackVstTable(SampleInfo* si, VstPluginTable* table) {
    if (si) PublishChainVstTable(TrackPluginChain(si), table);
}

// Returns the slot counted from 1, while position counts from 0, so 0 is free to mean failure.
// After a failure the plug-in still belongs to the caller.
int32_t InsertChainVstEffect(const PluginChain& c, VSTPlugin* plugin, int32_t position, bool switchOn) {
    if (!c.table || !plugin) return 0;
    TakeSettings();
    VstPluginTable* made = VstSlotTableCopy(TableOf(c));
    int32_t slot = 0;
    // A position that is negative, past the table or on an empty slot does not insert there; the
    // plug-in is added wherever the table puts it.
    if (position >= 0 && made && position < made->capacity && made->slots[position]) {
        // In front of the plug-in at that place: the later ones move back one slot.
        if (!VstSlotTableAdd(&made, plugin, -1)) {
            VstSlotTableFree(&made);
            return 0;
        }
        VSTPlugin* moved = plugin;
        for (int32_t i = position; i < made->capacity && moved; ++i) std::swap(moved, made->slots[i]);
        slot = position + 1;
    } else {
        slot = VstSlotTableAdd(&made, plugin, -1);
        if (!slot) {
            VstSlotTableFree(&made);
            return 0;
        }
    }
    // Reached only when the insertion worked, so a failure leaves the owner's switch alone.
    if (switchOn) SwitchOn(c);
    PublishChainVstTable(c, made);
    return slot;
}

int32_t InsertTrackVstEffect(SampleInfo* si, VSTPlugin* plugin, int32_t position, bool switchOn) {
    return si ? InsertChainVstEffect(TrackPluginChain(si), plugin, position, switchOn) : 0;
}

bool RemoveChainVstEffect(const PluginChain& c, int32_t index) {
    // Asked of the current table first, so nothing is copied or published when there is no such
    // plug-in.
    if (!VstSlotTableGet(TableOf(c), index)) return false;
    VstPluginTable* made = VstSlotTableCopy(TableOf(c));
    if (!made) return false;
    // The copy's reference goes now; the old table's with the old table.
    VSTPlugin* p = VstSlotTableRemove(&made, index, 1);
    if (p) --p->refs;
    if (!VstSlotTableCount(made, 0)) VstSlotTableFree(&made);
    PublishChainVstTable(c, made);
    return true;
}

bool RemoveTrackVstEffect(SampleInfo* si, int32_t index) { return si && RemoveChainVstEffect(TrackPluginChain(si), index); }

namespace {

int32_t LoadChainVstRecord(const PluginChain& c, const uint8_t* data, int32_t size) {
    if (!c.table || !data || size <= 0) return 0;
    VSTPlugin* p = LoadVstPluginFromRecord(data, size_t(size));
    if (!p) return 0;
    // The owner's own switch, read with its settings, stays as stored.
    if (!InsertChainVstEffect(c, p, -1, false)) {
        // No table took the plug-in, so it is still owned here.
        delete p;
        return 0;
    }
    return 1;
}

// Plug-ins are written in slot order and empty slots are skipped, so gaps are not recorded. A
// chain without a table has nothing to write and counts as success.
int32_t WriteChainVstRecords(const PluginChain& c, ChunkWriter* w) {
    const VstPluginTable* t = TableOf(c);
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        VSTPlugin* p = t->slots[i];
        if (!p || !p->effect) continue;
        const std::vector<uint8_t> record = p->SaveBankOrProgram(false, true);
        if (!w->WriteChunk(plat::FourCC('v', 's', 't', 'x'), record.data(), int32_t(record.size()))) return 0;
    }
    return 1;
}

// The graph read replaces the whole current one; on failure the current one stays. The owner's
// switch is not changed here, so a caller that wants it on sets it itself.
int32_t LoadChainGraphChunk(const PluginChain& c, int32_t pre, const uint8_t* data, int32_t size) {
    void** slot = GraphSlot(c, pre != 0);
    if (!slot || !data || size <= 0) return 0;
    FilterGraph* graph = nullptr;
    std::string missing;
    if (!ReadChainStream(data, size_t(size), VstHostSampleRate(), &graph, &missing)) {
        // A stream that failed without naming a plug-in gives 0 with no message.
        if (!missing.empty()) {
            const std::string text = "Error loading DirectX filter graph !\nOne or more DirectX Plugins saved with this "
                                     "project are not installed or initialization failed !\n\nPlugin: " + missing;
            ShowMessage(text.c_str(), kMbOk);
        }
        return 0;
    }
    PublishChainGraph(slot, graph);
    return 1;
}

// The owner's graphs, post then pre, each as "idrx", "id2x" and its own chunk.
int32_t WriteChainGraphChunks(const PluginChain& c, ChunkWriter* w, uint32_t postId, uint32_t preId) {
    for (const bool pre : {false, true}) {
        void** slot = GraphSlot(c, pre);
        const auto* g = slot ? static_cast<const FilterGraph*>(*slot) : nullptr;
        // A missing or empty graph writes none of the three chunks, so a later load finds nothing
        // for it.
        if (!g || g->count == 0) continue;
        const std::string names = GraphPluginNames(g);
        const int32_t latency = GetGraphLatency(g);
        const std::vector<uint8_t> stream = WriteChainStream(g);
        // The first failed write ends the function; chunks already written stay in the file.
        if (!w->WriteChunk(plat::FourCC('i', 'd', 'r', 'x'), names.data(), int32_t(names.size())) ||
            !w->WriteChunk(plat::FourCC('i', 'd', '2', 'x'), &latency, 4) ||
            !w->WriteChunk(pre ? preId : postId, stream.data(), int32_t(stream.size())))
            return 0;
    }
    return 1;
}

// Loading and saving work on section 0 only, while ClearMasterPlugins goes through all sections.
MasterSection* FirstMaster(ProjektInfo* pi) { return pi ? GetMasterSection(pi, 0) : nullptr; }

}  // namespace

int32_t LoadTrackVstRecord(SampleInfo* si, const uint8_t* data, int32_t size) {
    return si ? LoadChainVstRecord(TrackPluginChain(si), data, size) : 0;
}

int32_t WriteTrackVstRecords(SampleInfo* si, ChunkWriter* w) {
    return si ? WriteChainVstRecords(TrackPluginChain(si), w) : 1;
}

int32_t LoadTrackGraphChunk(SampleInfo* si, int32_t pre, const uint8_t* data, int32_t size) {
    return si ? LoadChainGraphChunk(TrackPluginChain(si), pre, data, size) : 0;
}

// The post id is passed before the pre id. A null track counts as success with nothing written.
int32_t WriteTrackGraphChunks(SampleInfo* si, ChunkWriter* w) {
    return si ? WriteChainGraphChunks(TrackPluginChain(si), w, plat::FourCC('2', 't', 'd', 'x'),
                                      plat::FourCC('1', 't', 'd', 'x'))
              : 1;
}

PluginChain MasterPluginChain(MasterSection* ms) {
    PluginChain c;
    if (!ms) return c;
    c.graphs[0] = &ms->ms_PreGraph;
    c.graphs[1] = &ms->ms_PostGraph;
    c.table = &ms->ms_VstTable;
    c.switchWord = &ms->ms_Flags;
    c.switchBit = kMsPlugins;
    return c;
}

int32_t LoadMasterVstRecord(ProjektInfo* pi, const uint8_t* data, int32_t size) {
    MasterSection* ms = FirstMaster(pi);
    return ms ? LoadChainVstRecord(MasterPluginChain(ms), data, size) : 0;
}

int32_t LoadMasterGraphChunk(ProjektInfo* pi, int32_t pre, const uint8_t* data, int32_t size) {
    MasterSection* ms = FirstMaster(pi);
    return ms ? LoadChainGraphChunk(MasterPluginChain(ms), pre, data, size) : 0;
}

// The VST records come first, and the graphs are not attempted if those fail. No master section or
// no writer counts as success.
int32_t WriteMasterPluginChunks(ProjektInfo* pi, ChunkWriter* w) {
    MasterSection* ms = FirstMaster(pi);
    if (!ms || !w) return 1;
    const PluginChain c = MasterPluginChain(ms);
    return WriteChainVstRecords(c, w) &&
                   WriteChainGraphChunks(c, w, plat::FourCC('2', 'm', 'd', 'x'), plat::FourCC('n', 'm', 'd', 'x'))
               ? 1
               : 0;
}

void ClearMasterPlugins(ProjektInfo* pi) {
    for (int32_t m = 0, n = MasterSectionCount(pi); m < n; ++m) {
        const PluginChain c = MasterPluginChain(GetMasterSection(pi, m));
        // A section that was not found gives an empty chain, whose graph addresses must not be
        // published to.
        if (!c.table) continue;
        PublishChainGraph(c.graphs[0], nullptr);
        PublishChainGraph(c.graphs[1], nullptr);
        EmptyVstTable(c.table);
    }
    ClearSurroundPlugins(pi);
}

// An object has just the one graph, held in the pre place: callers must ask for pre, and the table
// functions do nothing with this chain.
PluginChain ObjectPluginChain(PlayListEntry* ple) {
    PluginChain c;
    if (ple) c.graphs[0] = &ple->ple_FilterGraph;
    return c;
}

void CopyObjectFilterGraph(PlayListEntry* from, PlayListEntry* to, uint32_t flags) {
    if (!to || to == from) return;
    const auto* g = from ? static_cast<const FilterGraph*>(from->ple_FilterGraph) : nullptr;
    FilterGraph* made = nullptr;
    if (g && g->count > 0) {
        // With either of these two flag bits the copy shares the nodes by count; otherwise the
        // graph is written to a stream and read back, which makes new plug-ins with the same
        // settings.
        if (flags & 0x3000u) {
            made = CopyFilterGraph(g);
        } else {
            // Two objects that play at once must not share a plug-in's state.
            const std::vector<uint8_t> stream = WriteChainStream(g);
            std::string missing;
            // A graph that cannot be rebuilt leaves the target without one, and the user gets no
            // message.
            if (!ReadChainStream(stream.data(), stream.size(), VstHostSampleRate(), &made, &missing)) made = nullptr;
        }
    }
    // Done even when nothing was made, so copying from an object without a graph removes the
    // target's.
    PublishChainGraph(&to->ple_FilterGraph, made);
}

// Compares the saved form and not the pointers: separate plug-ins with equal settings are the
// same, and so are two objects without graphs.
int32_t SameObjectGraphs(const PlayListEntry* a, const PlayListEntry* b) {
    auto graph = [](const PlayListEntry* o) { return o ? static_cast<const FilterGraph*>(o->ple_FilterGraph) : nullptr; };
    return WriteChainStream(graph(a)) == WriteChainStream(graph(b)) ? 1 : 0;
}

void FreeObjectFilterGraph(PlayListEntry* ple) {
    if (ple && ple->ple_FilterGraph) PublishChainGraph(&ple->ple_FilterGraph, nullptr);
}

// An object that already has a graph keeps it and the chunk is refused with 0, so the first one
// loaded stays.
int32_t LoadObjectGraphChunk(PlayListEntry* ple, const uint8_t* data, int32_t size) {
    if (!ple || ple->ple_FilterGraph) return 0;
    return LoadChainGraphChunk(ObjectPluginChain(ple), 1, data, size);
}

// The post id of 0 is only a filler, since this chain has no post place to write.
int32_t WriteObjectGraphChunks(PlayListEntry* ple, ChunkWriter* w) {
    return ple && w ? WriteChainGraphChunks(ObjectPluginChain(ple), w, 0, plat::FourCC('o', 'b', 'd', 'x')) : 1;
}

namespace {
// Switch bits by surround index: 0 uses 0x2, 1 uses 0x4, 2 uses 0x8 and 3 uses 0x1. The order is
// not that of the bits, so they cannot be had by shifting; the ids below follow the same index.
constexpr uint32_t kSurroundSwitch[4] = {0x2, 0x4, 0x8, 0x1};
constexpr uint32_t kSurroundIds[4] = {plat::FourCC('n', 'x', 's', 'f'), plat::FourCC('n', 'x', 's', 'r'),
                                      plat::FourCC('n', 'x', 's', 'l'), plat::FourCC('n', 'x', 's', 'c')};
}  // namespace

// An index outside 0 to 3 gives an empty chain. Like an object, a surround channel uses only the
// pre place, but it has a switch bit of its own.
PluginChain SurroundPluginChain(ProjektInfo* pi, int32_t t) {
    PluginChain c;
    if (!pi || t < 0 || t > 3) return c;
    c.graphs[0] = &pi->pi_SurroundGraphs[t];
    c.switchWord = &pi->pi_SurroundDirx;
    c.switchBit = kSurroundSwitch[t];
    return c;
}

void RunSurroundGraph(ProjektInfo* pi, int32_t t, void* start, int32_t bytes) {
    // The graph runs only while its switch bit is set; otherwise the buffer is left as it is.
    if (!pi || t < 0 || t > 3 || !(__atomic_load_n(&pi->pi_SurroundDirx, __ATOMIC_ACQUIRE) & kSurroundSwitch[t])) return;
    auto* g = static_cast<FilterGraph*>(__atomic_load_n(&pi->pi_SurroundGraphs[t], __ATOMIC_ACQUIRE));
    if (!g) return;
    // Indexes 2 and 3 go through the left variant, 0 and 1 through the one for the whole buffer.
    if (t >= 2) ProcessFilterGraphLeft(g, start, bytes);
    else ProcessFilterGraphBuffer(g, start, bytes);
}

void ClearSurroundPlugins(ProjektInfo* pi) {
    if (!pi) return;
    for (void*& g : pi->pi_SurroundGraphs)
        if (g) PublishChainGraph(&g, nullptr);
    // The whole word is cleared, not just the four switch bits.
    pi->pi_SurroundDirx = 0;
}

int32_t LoadSurroundGraphChunk(ProjektInfo* pi, int32_t t, const uint8_t* data, int32_t size) {
    if (!pi || t < 0 || t > 3 || pi->pi_SurroundGraphs[t]) return 0;
    if (!LoadChainGraphChunk(SurroundPluginChain(pi, t), 1, data, size)) return 0;
    // LoadChainGraphChunk does not turn the switch on, and without it RunSurroundGraph would pass
    // the graph by. It is set only after the graph was published.
    pi->pi_SurroundDirx |= kSurroundSwitch[t];
    return 1;
}

// The channels are written in index order, each under its own id, and the first failure ends it.
// Without a project or writer the loop does not run and the result is success.
int32_t WriteSurroundGraphChunks(ProjektInfo* pi, ChunkWriter* w) {
    for (int32_t t = 0; pi && w && t < 4; ++t)
        if (!WriteChainGraphChunks(SurroundPluginChain(pi, t), w, 0, kSurroundIds[t])) return 0;
    return 1;
}
