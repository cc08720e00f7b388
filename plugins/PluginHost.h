#pragma once
// What the rest of the program asks of the plug-in host (svc::plugins): the owners' tables freed
// and cloned, a project's plug-ins made ready before playback, the ui thread's timer work.
#include <cstdint>

struct ProjektInfo;
struct MasterSection;
struct SampleInfo;
struct PlayListEntry;
struct VstPluginTable;
class VSTPlugin;
class ChunkWriter;
struct GraphNode;
struct FilterGraph;

// Frees an owner's graphs and VST table and clears the pointers (ui thread; the render no longer
// reads them).
void FreeOwnerPlugins(void** preGraph, void** postGraph, void** vstTable, int32_t type);
// The destination gets tables sharing the source's plug-ins.
void CloneOwnerPlugins(void* const* from, void** to, uint32_t flags);
void EmptyVstTable(void** vstTable);
// Before playback: the host's timing and settings, every plug-in of the project's tracks and
// master sections running at the current block size.
void PreparePlugins(ProjektInfo* pi);
// The ui thread's timer: the render's requests answered, idle calls for the plug-ins that ask.
void RunPluginTimer();
// Playback stopped: every graph of the project (tracks, master sections, surround masters,
// objects) is halted, so the next play starts each plug-in fresh.
void StopProjectPlugins(ProjektInfo* pi);

// A slot owner's plug-in chains: its graph slots (pre, post; a null slot: the owner has no such
// chain), its VST table slot and its plug-in switch (set when a plug-in goes in).
struct PluginChain {
    void** graphs[2] = {nullptr, nullptr};
    void** table = nullptr;
    uint32_t* switchWord = nullptr;
    uint32_t switchBit = 0;
};
PluginChain TrackPluginChain(SampleInfo* si);

// The edits below on any owner's chains, published like a track's (ui thread).
int32_t InsertChainVstEffect(const PluginChain& chain, VSTPlugin* plugin, int32_t position, bool switchOn = true);
bool RemoveChainVstEffect(const PluginChain& chain, int32_t index);
bool InsertChainGraphNode(const PluginChain& chain, bool pre, GraphNode* node, int32_t position = -1);
bool RemoveChainGraphNode(const PluginChain& chain, bool pre, int32_t index);
bool MoveChainGraphNode(const PluginChain& chain, bool fromPre, int32_t from, bool toPre, int32_t to);
bool SwapChainVstSlots(const PluginChain& chain, int32_t a, int32_t b);
void PublishChainVstTable(const PluginChain& chain, VstPluginTable* table);
// Publishes graph in the chain's slot (the old one retired).
void PublishChainGraph(void** slot, FilterGraph* graph);

// Edits of a track's table while it may play (ui thread): the track's new table is published
// whole and the old one retired. Slot numbers 1-based; 0 on failure. switchOn: the track's
// plug-in switch is set as well.
int32_t InsertTrackVstEffect(SampleInfo* si, VSTPlugin* plugin, int32_t position, bool switchOn = true);
bool RemoveTrackVstEffect(SampleInfo* si, int32_t index);
// A node put into a track's pre or post graph at position (-1: the end; the graph made when the
// track has none), taken out (an emptied graph goes), and moved within or between the two
// graphs; published like the tables.
bool InsertTrackGraphNode(SampleInfo* si, bool pre, GraphNode* node, int32_t position = -1);
bool RemoveTrackGraphNode(SampleInfo* si, bool pre, int32_t index);
bool MoveTrackGraphNode(SampleInfo* si, bool fromPre, int32_t from, bool toPre, int32_t to);
// Two used slots of the track's table (0-based) change places.
bool SwapTrackVstSlots(SampleInfo* si, int32_t a, int32_t b);
// Publishes table as the track's (the old one retired).
void PublishTrackVstTable(SampleInfo* si, VstPluginTable* table);

// A track's project record of a plug-in: 1 when made and added to its table.
int32_t LoadTrackVstRecord(SampleInfo* si, const uint8_t* data, int32_t size);
// The track's plug-ins as "vstx" chunks.
int32_t WriteTrackVstRecords(SampleInfo* si, ChunkWriter* writer);
// A track's stored graph: 1 when made the track's graph, 0 to keep the chunk as read (after the
// message naming a plug-in that is not installed).
int32_t LoadTrackGraphChunk(SampleInfo* si, int32_t pre, const uint8_t* data, int32_t size);
int32_t WriteTrackGraphChunks(SampleInfo* si, ChunkWriter* writer);

// A master section's chains (its switch kMsPlugins); the first section's plug-ins in a project:
// "vstx" records, then the graphs as "idrx", "id2x" and "2mdx" (post) or "nmdx" (pre).
PluginChain MasterPluginChain(MasterSection* ms);
int32_t LoadMasterVstRecord(ProjektInfo* pi, const uint8_t* data, int32_t size);
int32_t LoadMasterGraphChunk(ProjektInfo* pi, int32_t pre, const uint8_t* data, int32_t size);
int32_t WriteMasterPluginChunks(ProjektInfo* pi, ChunkWriter* writer);
// Every master section's graphs and VST effects taken away (retired), before a mixer setup.
void ClearMasterPlugins(ProjektInfo* pi);

// The surround masters' graphs t (0 front, 1 rear, 2 LFE, 3 centre), each a single chain with
// its switch; LFE and centre run on one side of their pair.
PluginChain SurroundPluginChain(ProjektInfo* pi, int32_t t);
// thread: audio. Graph t over its pair's bytes from start, when it is switched on.
void RunSurroundGraph(ProjektInfo* pi, int32_t t, void* start, int32_t bytes);
// The four taken away (retired) and switched off.
void ClearSurroundPlugins(ProjektInfo* pi);
// A stored surround graph ("nxsf", "nxsr", "nxsl", "nxsc"): 1 when made the project's (its
// switch on), 0 to keep the chunk as read.
int32_t LoadSurroundGraphChunk(ProjektInfo* pi, int32_t t, const uint8_t* data, int32_t size);
int32_t WriteSurroundGraphChunks(ProjektInfo* pi, ChunkWriter* writer);

// An object's one chain: its graph, no VST effects; its switch is the graph bypass, cleared by
// the callers.
struct PlayListEntry;
PluginChain ObjectPluginChain(PlayListEntry* ple);
// The object copy's graph: an undo copy (flags 0x1000, 0x2000) shares the source's plug-ins,
// any other copy gets plug-ins of its own in the same state.
void CopyObjectFilterGraph(PlayListEntry* from, PlayListEntry* to, uint32_t flags);
// 1 when both objects' graphs stream to the same bytes: the same plug-ins, states and values.
int32_t SameObjectGraphs(const PlayListEntry* a, const PlayListEntry* b);
// The object's graph goes (retired: the render may still hold it).
void FreeObjectFilterGraph(PlayListEntry* ple);
// An object's stored graph ("obdx"): 1 when made the object's, 0 to keep the chunk as read.
int32_t LoadObjectGraphChunk(PlayListEntry* ple, const uint8_t* data, int32_t size);
// The object's graph as "idrx", "id2x" and "obdx".
int32_t WriteObjectGraphChunks(PlayListEntry* ple, ChunkWriter* writer);
