// Fuzz entry point of the plug-in host's stored forms; the first byte picks the reader:
// 0 the plug-in cache file "VstPlugins.ini" (what it reads must write and read back the same),
// 1 a program file, 2 a bank file, 3 a project's plug-in record (all three applied to a stand-in
// plug-in of four parameters that keeps chunks), 4 a stored plug-in chain.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Vst2Abi.h"
#include "plugins/FilterGraph.h"
#include "plugins/GraphStream.h"
#include "plugins/VstCache.h"
#include "plugins/VstPlugin.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

float g_params[4];
std::vector<uint8_t> g_chunk;

intptr_t Dispatcher(vst2::AEffect*, int32_t op, int32_t, intptr_t value, void* ptr, float) {
    if (op == vst2::effSetChunk) g_chunk.assign(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + value);
    if (op == vst2::effGetChunk) {
        *static_cast<void**>(ptr) = g_chunk.data();
        return intptr_t(g_chunk.size());
    }
    if (op == vst2::effGetProgramName || op == vst2::effSetProgramName) return 0;
    return 0;
}
void SetParameter(vst2::AEffect*, int32_t i, float v) { g_params[i & 3] = v; }
float GetParameter(vst2::AEffect*, int32_t i) { return g_params[i & 3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The chains name plug-ins this machine need not have: the plug-in world is empty, so a
    // run does not depend on what is installed (loading 145 bundles took longer than a run).
    static const bool noWorld = setenv("LV2_PATH", "/nonexistent/koravant-fuzz-lv2", 1) == 0;
    (void)noWorld;
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 5;
    ++data;
    --size;
    if (kind == 0) {
        std::vector<VstPluginEntry> entries;
        int32_t depth = 2;
        ReadVstPluginCacheText(std::string(reinterpret_cast<const char*>(data), size), &entries, &depth, nullptr);
        Check(depth >= -1 && depth <= 32);
        // Names and groups with a quote or a line break do not survive the text form.
        std::vector<VstPluginEntry> clean;
        for (const VstPluginEntry& e : entries)
            if ((e.path + e.name + e.group).find_first_of("\"\r\n") == std::string::npos &&
                e.path.size() + e.name.size() + e.group.size() < 900)
                clean.push_back(e);
        const std::string text = WriteVstPluginCacheText(clean, depth);
        std::vector<VstPluginEntry> back;
        int32_t depth2 = 0;
        ReadVstPluginCacheText(text, &back, &depth2, nullptr);
        Check(depth2 == depth && WriteVstPluginCacheText(back, depth2) == text);
        return 0;
    }
    if (kind == 4) {
        FilterGraph* graph = nullptr;
        std::string missing;
        if (ReadChainStream(data, size, 44100, &graph, &missing)) FreeFilterGraph(graph);
        else Check(graph == nullptr);
        return 0;
    }
    vst2::AEffect effect{};
    effect.magic = vst2::kEffectMagic;
    effect.dispatcher = Dispatcher;
    effect.setParameter = SetParameter;
    effect.getParameter = GetParameter;
    effect.numParams = 4;
    effect.numPrograms = 2;
    effect.flags = vst2::effFlagsProgramChunks;
    effect.uniqueID = 0x4B560001;
    VSTFX plugin;
    plugin.effect = &effect;
    plugin.loaded = 1;
    std::string error;
    std::memset(g_params, 0, sizeof g_params);
    const bool ok = plugin.LoadBankOrProgram(data, size, kind == 2, kind == 3, &error);
    Check(ok || !error.empty());
    for (float v : g_params) (void)v;
    plugin.loaded = 0;
    plugin.effect = nullptr;
    return 0;
}
