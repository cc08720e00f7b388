/*
 * Connects project, track, object and master code to the plug-in layer through a table of optional
 * entries. Graphs and VST tables travel as void pointers, so callers hold them without knowing
 * their types. With an entry empty, the chunk loaders answer 0 and the chunk writers 1 with
 * nothing written, while the processing calls leave the audio buffer as it was. CloneOwnerPlugins
 * is the exception among the actions: it does work of its own when no provider is there.
 */
#include "core/services/PluginsService.h"

KOR_SERVICE_STORAGE(PluginsService, plugins)

namespace svc::plugins {

int32_t WriteGraphChunks(ProjektInfo* pi, ChunkWriter* writer) {
    if (auto* f = Provider().WriteGraphChunks) return f(pi, writer);
    return 1;
}

void PreparePlugins(ProjektInfo* pi) {
    if (auto* f = Provider().PreparePlugins) f(pi);
}

void ComputePluginLatencies(ProjektInfo* pi) {
    if (auto* f = Provider().ComputePluginLatencies) f(pi);
}

int32_t GetGraphLatency(void* graph) {
    if (auto* f = Provider().GetGraphLatency) return f(graph);
    return 0;
}

// With no provider the target object keeps whatever graph it had; nothing is cleared, unlike in
// CloneOwnerPlugins.
void CopyObjectFilterGraph(PlayListEntry* from, PlayListEntry* to, uint32_t flags) {
    if (auto* f = Provider().CopyObjectFilterGraph) f(from, to, flags);
}

void StopObjectFilterGraph(PlayListEntry* ple) {
    if (auto* f = Provider().StopObjectFilterGraph) f(ple);
}

// The fallback 1 means "same" and is given without looking at either object, so it does not prove
// that their graphs match.
int32_t SameObjectGraphs(const PlayListEntry* a, const PlayListEntry* b) {
    if (auto* f = Provider().SameObjectGraphs) return f(a, b);
    return 1;
}

void ProcessFilterGraphBuffer(void* graph, void* buffer, int32_t bytes) {
    if (auto* f = Provider().ProcessFilterGraphBuffer) f(graph, buffer, bytes);
}

// Length is in frames here but in bytes for ProcessFilterGraphBuffer: 512 stereo frames of 32-bit
// float are 512 here and 512 x 2 x 4 = 4096 there.
void ProcessObjectGraph(void* graph, void* buffer, int32_t frames, int32_t channels, int32_t isFloat) {
    if (auto* f = Provider().ProcessObjectGraph) f(graph, buffer, frames, channels, isFloat);
}

void ProcessVstTable(void* table, void* buffer, int32_t frames, uint32_t passFlags, void* stage) {
    if (auto* f = Provider().ProcessVstTable) f(table, buffer, frames, passFlags, stage);
}

void RunSurroundGraph(ProjektInfo* pi, int32_t slot, void* start, int32_t bytes) {
    if (auto* f = Provider().RunSurroundGraph) f(pi, slot, start, bytes);
}

void StopProjectPlugins(ProjektInfo* pi) {
    if (auto* f = Provider().StopProjectPlugins) f(pi);
}

// Takes the addresses of the owner's three pointers, so the provider can change them. With no
// provider they stay as they are and are not set to null.
void FreeOwnerPlugins(void** preGraph, void** postGraph, void** vstTable, int32_t type) {
    if (auto* f = Provider().FreeOwnerPlugins) f(preGraph, postGraph, vstTable, type);
}

// Both arrays stand for three pointers, and to must have room for all of them. The early return
// keeps the provider's result from being wiped by the clearing below.
void CloneOwnerPlugins(void* const* from, void** to, uint32_t flags) {
    if (auto* f = Provider().CloneOwnerPlugins) {
        f(from, to, flags);
        return;
    }
    // Without this the slots would keep their old contents; if the owner had been copied as a
    // whole, those would be from's pointers, held by two owners.
    to[0] = to[1] = to[2] = nullptr;
}

void EmptyVstTable(void** vstTable) {
    if (auto* f = Provider().EmptyVstTable) f(vstTable);
}

int32_t LoadTrackVstRecord(SampleInfo* si, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadTrackVstRecord) return f(si, data, size);
    return 0;
}

int32_t WriteTrackVstRecords(SampleInfo* si, ChunkWriter* writer) {
    if (auto* f = Provider().WriteTrackVstRecords) return f(si, writer);
    return 1;
}

int32_t LoadTrackGraphChunk(SampleInfo* si, int32_t pre, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadTrackGraphChunk) return f(si, pre, data, size);
    return 0;
}

int32_t LoadMasterVstRecord(ProjektInfo* pi, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadMasterVstRecord) return f(pi, data, size);
    return 0;
}

int32_t LoadMasterGraphChunk(ProjektInfo* pi, int32_t pre, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadMasterGraphChunk) return f(pi, pre, data, size);
    return 0;
}

int32_t WriteTrackGraphChunks(SampleInfo* si, ChunkWriter* writer) {
    if (auto* f = Provider().WriteTrackGraphChunks) return f(si, writer);
    return 1;
}

int32_t LoadObjectGraphChunk(PlayListEntry* ple, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadObjectGraphChunk) return f(ple, data, size);
    return 0;
}

int32_t WriteObjectGraphChunks(PlayListEntry* ple, ChunkWriter* writer) {
    if (auto* f = Provider().WriteObjectGraphChunks) return f(ple, writer);
    return 1;
}

int32_t LoadSurroundGraphChunk(ProjektInfo* pi, int32_t slot, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadSurroundGraphChunk) return f(pi, slot, data, size);
    return 0;
}

int32_t WriteSurroundGraphChunks(ProjektInfo* pi, ChunkWriter* writer) {
    if (auto* f = Provider().WriteSurroundGraphChunks) return f(pi, writer);
    return 1;
}

void RenderInstruments(ProjektInfo* pi, int32_t position, int32_t frames) {
    if (auto* f = Provider().RenderInstruments) f(pi, position, frames);
}

int32_t LoadProjectInstrument(ProjektInfo* pi, const uint8_t* data, int32_t size, int32_t ordinal) {
    if (auto* f = Provider().LoadProjectInstrument) return f(pi, data, size, ordinal);
    return 0;
}

int32_t LoadTrackInstrumentChunk(SampleInfo* si, const uint8_t* data, int32_t size) {
    if (auto* f = Provider().LoadTrackInstrumentChunk) return f(si, data, size);
    return 0;
}

int32_t WriteTrackInstrumentChunk(SampleInfo* si, ChunkWriter* writer) {
    if (auto* f = Provider().WriteTrackInstrumentChunk) return f(si, writer);
    return 1;
}

void ValidateTrackInstruments(ProjektInfo* pi) {
    if (auto* f = Provider().ValidateTrackInstruments) f(pi);
}

int32_t NumberLiveInstrumentRows(ProjektInfo* pi) {
    if (auto* f = Provider().NumberLiveInstrumentRows) return f(pi);
    return 0;
}

// On the fallback path *right is not written, so check for -1 before reading it, or set it
// beforehand.
int32_t LiveInstrumentRow(ProjektInfo* pi, int32_t routeKey, int32_t* right) {
    if (auto* f = Provider().LiveInstrumentRow) return f(pi, routeKey, right);
    return -1;
}

void UpdateLiveInstruments(ProjektInfo* pi, int32_t frames) {
    if (auto* f = Provider().UpdateLiveInstruments) f(pi, frames);
}

// samplePosition is 64 bits wide, unlike the int32_t position of RenderInstruments, which at 48
// kHz would run out after about 12.4 hours.
void BeginLiveInstrumentBuffer(ProjektInfo* pi, int64_t samplePosition, int32_t frames) {
    if (auto* f = Provider().BeginLiveInstrumentBuffer) f(pi, samplePosition, frames);
}

// Check the result for null before reading samples. row is not range-checked here, so a -1 from
// LiveInstrumentRow would go straight to the provider.
const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t row, int32_t frames) {
    if (auto* f = Provider().LiveInstrumentOutput) return f(pi, row, frames);
    return nullptr;
}

// Takes no project, so the provider itself has to know which buffer is being ended.
void EndLiveInstrumentBuffer() {
    if (auto* f = Provider().EndLiveInstrumentBuffer) f();
}

}  // namespace svc::plugins
