#pragma once
// Service: Plug-ins. The plug-in host: filter graphs and plug-in latencies.
// Provider: plug-in host (waiting)
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
class ChunkWriter;

struct PluginsService {
    // The filter graphs and plug-ins of the master and the surround outputs as chunks. none:
    // nothing written, 1. [waiting]
    int32_t (*WriteGraphChunks)(ProjektInfo* pi, ChunkWriter* writer) = nullptr;
    // Plug-ins before playback. none: nothing. [waiting]
    void (*PreparePlugins)(ProjektInfo* pi) = nullptr;
    // Plug-in latencies. none: nothing, latency 0. [waiting]
    void (*ComputePluginLatencies)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(PluginsService, plugins)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::plugins {
int32_t WriteGraphChunks(ProjektInfo* pi, ChunkWriter* writer);
void PreparePlugins(ProjektInfo* pi);
void ComputePluginLatencies(ProjektInfo* pi);
}  // namespace svc::plugins
