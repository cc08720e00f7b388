#pragma once
// Service: Plug-ins. The plug-in host: filter graphs and plug-in latencies.
// Provider: plug-in host (waiting)
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;
class ChunkWriter;

struct PluginsService {
    // The filter graphs and plug-ins of the master and the surround outputs as chunks. none:
    // nothing written, 1. [waiting]
    int32_t (*WriteGraphChunks)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // Plug-ins before playback. none: nothing. [waiting]
    void (*PreparePlugins)(ProjektInfo* pi) = nullptr;
    // Plug-in latencies. none: nothing, latency 0. [waiting]
    void (*ComputePluginLatencies)(ProjektInfo* pi) = nullptr;
    // The latency in samples of a track's or master's plug-in graph (before or after its
    // stages). none: 0, a graph delays nothing. [waiting]
    int32_t (*GetGraphLatency)(void* graph) = nullptr;
    // The object copy gets its own copy of the source's filter graph (copy flags as given).
    // none: the copy has no graph. [waiting]
    void (*CopyObjectFilterGraph)(PlayListEntry* from, PlayListEntry* to, uint32_t flags) = nullptr;
    // The object's filter graph is stopped. none: nothing. [waiting]
    void (*StopObjectFilterGraph)(PlayListEntry* ple) = nullptr;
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
}  // namespace svc::plugins
