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

}  // namespace svc::plugins
