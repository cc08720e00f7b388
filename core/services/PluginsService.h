#pragma once
// Service: Plug-ins. The plug-in host: filter graphs and plug-in latencies.
// Provider: plug-in host
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;
class ChunkWriter;

struct PluginsService {
    // The filter graphs and plug-ins of the master and the surround outputs as chunks. none:
    // nothing written, 1.
    int32_t (*WriteGraphChunks)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // Plug-ins before playback. none: nothing.
    void (*PreparePlugins)(ProjektInfo* pi) = nullptr;
    // Plug-in latencies. none: nothing, latency 0.
    void (*ComputePluginLatencies)(ProjektInfo* pi) = nullptr;
    // The latency in samples of a track's or master's plug-in graph (before or after its
    // stages). none: 0, a graph delays nothing.
    int32_t (*GetGraphLatency)(void* graph) = nullptr;
    // The object copy gets its own copy of the source's filter graph (copy flags as given).
    // none: the copy has no graph.
    void (*CopyObjectFilterGraph)(PlayListEntry* from, PlayListEntry* to, uint32_t flags) = nullptr;
    // The object's filter graph is stopped. none: nothing.
    void (*StopObjectFilterGraph)(PlayListEntry* ple) = nullptr;
    // 1 when the two objects' graphs hold the same plug-ins in the same order, switches and
    // values (no graph and an empty one are the same). none: 1.
    int32_t (*SameObjectGraphs)(const PlayListEntry* a, const PlayListEntry* b) = nullptr;
    // thread: audio. A filter graph over a block in place (bytes of whole frames). none: the block
    // passes unchanged.
    void (*ProcessFilterGraphBuffer)(void* graph, void* buffer, int32_t bytes) = nullptr;
    // thread: audio. An object's filter graph over its block in place: frames of 1 or 2 interleaved
    // channels, float when isFloat, else 16-bit. none: the block passes unchanged.
    void (*ProcessObjectGraph)(void* graph, void* buffer, int32_t frames, int32_t channels, int32_t isFloat) = nullptr;
    // thread: audio. The plug-ins of a VST table over a stereo block with the pass flags; stage is
    // the track's stage record on float blocks, else null. none: the block passes unchanged.
    void (*ProcessVstTable)(void* table, void* buffer, int32_t frames, uint32_t passFlags, void* stage) = nullptr;
    // thread: audio. Surround graph slot 0..3 of the project over bytes from start, when the slot
    // is switched on and holds a graph. none: nothing.
    void (*RunSurroundGraph)(ProjektInfo* pi, int32_t slot, void* start, int32_t bytes) = nullptr;
    // The project's DirectX plug-ins are stopped and its VST instruments told to stop. none:
    // nothing.
    void (*StopProjectPlugins)(ProjektInfo* pi) = nullptr;
    // Frees an owner's two graphs and VST table (type as the owner's release gives it) and clears
    // the pointers. none: nothing; the pointers stay as they are.
    void (*FreeOwnerPlugins)(void** preGraph, void** postGraph, void** vstTable, int32_t type) = nullptr;
    // Clones an owner's graphs and VST table into another's (copy flags as given). none: the
    // destination gets none.
    void (*CloneOwnerPlugins)(void* const* from, void** to, uint32_t flags) = nullptr;
    // The VST table of a master section is emptied. none: nothing.
    void (*EmptyVstTable)(void** vstTable) = nullptr;
    // A track's "vstx" record read from a project: 1 when its plug-in was made and added to the
    // track's table, 0 when the record is to be kept as read (the plug-in is not installed).
    // none: 0, kept.
    int32_t (*LoadTrackVstRecord)(SampleInfo* si, const uint8_t* data, int32_t size) = nullptr;
    // One "vstx" chunk per plug-in of the track's table, in slot order; 0 on a write error.
    // none: nothing written, 1.
    int32_t (*WriteTrackVstRecords)(SampleInfo* si, ChunkWriter* writer) = nullptr;
    // A track's stored graph read from a project (pre 1: "1tdx", else the post graph): 1 when the
    // host made it the track's, 0 when the chunk and its header chunks are to be kept as read.
    // none: 0, kept.
    int32_t (*LoadTrackGraphChunk)(SampleInfo* si, int32_t pre, const uint8_t* data, int32_t size) = nullptr;
    // The track's graphs, post then pre, each as "idrx", "id2x" and its "2tdx" or "1tdx"; 0 on a
    // write error. none: nothing written, 1.
    int32_t (*WriteTrackGraphChunks)(SampleInfo* si, ChunkWriter* writer) = nullptr;
    // The first master section's "vstx" record read from a project: 1 when its plug-in was made
    // and added to the section's table, 0 when the record is to be kept as read. none: 0, kept.
    int32_t (*LoadMasterVstRecord)(ProjektInfo* pi, const uint8_t* data, int32_t size) = nullptr;
    // The first master section's stored graph (pre 1: "nmdx" or "mdrx", else "2mdx"): 1 when the
    // host made it the section's, 0 when the chunk and its header chunks are to be kept as read.
    // none: 0, kept.
    int32_t (*LoadMasterGraphChunk)(ProjektInfo* pi, int32_t pre, const uint8_t* data, int32_t size) = nullptr;
    // An object's stored graph ("obdx") read from a project: 1 when the host made it the object's,
    // 0 when the chunk and its header chunks are to be kept as read. none: 0, kept.
    int32_t (*LoadObjectGraphChunk)(PlayListEntry* ple, const uint8_t* data, int32_t size) = nullptr;
    // The object's graph as "idrx", "id2x" and "obdx"; 0 on a write error. none: nothing
    // written, 1.
    int32_t (*WriteObjectGraphChunks)(PlayListEntry* ple, ChunkWriter* writer) = nullptr;
    // A surround master's stored graph (slot 0 "nxsf" front, 1 "nxsr" rear, 2 "nxsl" LFE, 3 "nxsc"
    // centre): 1 when the host made it the project's, 0 when the chunk and its header chunks are
    // to be kept as read. none: 0, kept.
    int32_t (*LoadSurroundGraphChunk)(ProjektInfo* pi, int32_t slot, const uint8_t* data, int32_t size) = nullptr;
    // The surround masters' graphs, each as "idrx", "id2x" and its chunk; 0 on a write error.
    // none: nothing written, 1.
    int32_t (*WriteSurroundGraphChunks)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // thread: audio. Before the tracks of a span: the project's VST instruments hear their tracks'
    // MIDI and their outputs go into the input buffers of the tracks routed to them. none:
    // nothing, no instrument is heard.
    void (*RenderInstruments)(ProjektInfo* pi, int32_t position, int32_t frames) = nullptr;
    // A "vsti" record (ordinal: the how-manieth of the file, from 0): 1 when its instrument went
    // into the project's table at that place, 0 to keep the chunk as read. none: 0, kept.
    int32_t (*LoadProjectInstrument)(ProjektInfo* pi, const uint8_t* data, int32_t size, int32_t ordinal) = nullptr;
    // A track's "vsir" chunk (its instrument and routes): 1 when taken. none: 0, kept as read.
    int32_t (*LoadTrackInstrumentChunk)(SampleInfo* si, const uint8_t* data, int32_t size) = nullptr;
    // The track's "vsir" chunk when it plays an instrument or takes an instrument's outputs; 0 on
    // a write error. none: nothing written, 1.
    int32_t (*WriteTrackInstrumentChunk)(SampleInfo* si, ChunkWriter* writer) = nullptr;
    // After a load: a track naming an instrument the project does not hold plays none. none:
    // nothing.
    void (*ValidateTrackInstruments)(ProjektInfo* pi) = nullptr;
    // Live instruments (the project's instruments marked monitored), each owning as many rows
    // of the monitor matrix as it has outputs. Their rows. none: 0, no live instrument.
    int32_t (*NumberLiveInstrumentRows)(ProjektInfo* pi) = nullptr;
    // The rows of a route key's output pair (left returned, right in *right) when its
    // instrument is live; -1 otherwise. none: -1.
    int32_t (*LiveInstrumentRow)(ProjektInfo* pi, int32_t routeKey, int32_t* right) = nullptr;
    // The matrix of the project was built (null: withdrawn): its live instruments made ready for
    // buffers of frames and the MIDI inputs of the armed tracks carrying them opened. none:
    // nothing.
    void (*UpdateLiveInstruments)(ProjektInfo* pi, int32_t frames) = nullptr;
    // thread: audio, real-time safe. A driver buffer begins: the live input that came since the
    // last one is taken. none: nothing.
    void (*BeginLiveInstrumentBuffer)(ProjektInfo* pi, int64_t samplePosition, int32_t frames) = nullptr;
    // thread: audio, real-time safe. The output channel of a live row, its instrument rendered at
    // its first use in the buffer. none: null, the row is silent.
    const float* (*LiveInstrumentOutput)(ProjektInfo* pi, int32_t row, int32_t frames) = nullptr;
    // thread: audio, real-time safe. The driver buffer ends: the live input is let go. none:
    // nothing.
    void (*EndLiveInstrumentBuffer)() = nullptr;
};
KOR_SERVICE(PluginsService, plugins)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::plugins {
int32_t WriteGraphChunks(ProjektInfo* pi, ChunkWriter* writer);
void PreparePlugins(ProjektInfo* pi);
void ComputePluginLatencies(ProjektInfo* pi);
int32_t GetGraphLatency(void* graph);
void CopyObjectFilterGraph(PlayListEntry* from, PlayListEntry* to, uint32_t flags);
void StopObjectFilterGraph(PlayListEntry* ple);
int32_t SameObjectGraphs(const PlayListEntry* a, const PlayListEntry* b);
void ProcessFilterGraphBuffer(void* graph, void* buffer, int32_t bytes);
void ProcessObjectGraph(void* graph, void* buffer, int32_t frames, int32_t channels, int32_t isFloat);
void ProcessVstTable(void* table, void* buffer, int32_t frames, uint32_t passFlags, void* stage);
void RunSurroundGraph(ProjektInfo* pi, int32_t slot, void* start, int32_t bytes);
void StopProjectPlugins(ProjektInfo* pi);
void FreeOwnerPlugins(void** preGraph, void** postGraph, void** vstTable, int32_t type);
void CloneOwnerPlugins(void* const* from, void** to, uint32_t flags);
void EmptyVstTable(void** vstTable);
int32_t LoadTrackVstRecord(SampleInfo* si, const uint8_t* data, int32_t size);
int32_t WriteTrackVstRecords(SampleInfo* si, ChunkWriter* writer);
int32_t LoadTrackGraphChunk(SampleInfo* si, int32_t pre, const uint8_t* data, int32_t size);
int32_t WriteTrackGraphChunks(SampleInfo* si, ChunkWriter* writer);
int32_t LoadMasterVstRecord(ProjektInfo* pi, const uint8_t* data, int32_t size);
int32_t LoadMasterGraphChunk(ProjektInfo* pi, int32_t pre, const uint8_t* data, int32_t size);
int32_t LoadObjectGraphChunk(PlayListEntry* ple, const uint8_t* data, int32_t size);
int32_t WriteObjectGraphChunks(PlayListEntry* ple, ChunkWriter* writer);
int32_t LoadSurroundGraphChunk(ProjektInfo* pi, int32_t slot, const uint8_t* data, int32_t size);
int32_t WriteSurroundGraphChunks(ProjektInfo* pi, ChunkWriter* writer);
void RenderInstruments(ProjektInfo* pi, int32_t position, int32_t frames);
int32_t LoadProjectInstrument(ProjektInfo* pi, const uint8_t* data, int32_t size, int32_t ordinal);
int32_t LoadTrackInstrumentChunk(SampleInfo* si, const uint8_t* data, int32_t size);
int32_t WriteTrackInstrumentChunk(SampleInfo* si, ChunkWriter* writer);
void ValidateTrackInstruments(ProjektInfo* pi);
int32_t NumberLiveInstrumentRows(ProjektInfo* pi);
int32_t LiveInstrumentRow(ProjektInfo* pi, int32_t routeKey, int32_t* right);
void UpdateLiveInstruments(ProjektInfo* pi, int32_t frames);
void BeginLiveInstrumentBuffer(ProjektInfo* pi, int64_t samplePosition, int32_t frames);
const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t row, int32_t frames);
void EndLiveInstrumentBuffer();
}  // namespace svc::plugins
