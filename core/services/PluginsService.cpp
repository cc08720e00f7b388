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

void CopyObjectFilterGraph(PlayListEntry* from, PlayListEntry* to, uint32_t flags) {
    if (auto* f = Provider().CopyObjectFilterGraph) f(from, to, flags);
}

void StopObjectFilterGraph(PlayListEntry* ple) {
    if (auto* f = Provider().StopObjectFilterGraph) f(ple);
}

}  // namespace svc::plugins
