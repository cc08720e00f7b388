#include "controls/services/EffectsUiService.h"

KOR_SERVICE_STORAGE(EffectsUiService, effectsui)

namespace svc::effectsui {

int32_t IsResamPatcherVisible() {
    if (g_table.IsResamPatcherVisible) return g_table.IsResamPatcherVisible();
    return 0;
}

void RefreshPluginEditorTexts(uint32_t now) {
    if (g_table.RefreshPluginEditorTexts) g_table.RefreshPluginEditorTexts(now);
}

void FreeVstPluginCache() {
    if (g_table.FreeVstPluginCache) g_table.FreeVstPluginCache();
}

void FreeEffectInstances() {
    if (g_table.FreeEffectInstances) g_table.FreeEffectInstances();
}

}  // namespace svc::effectsui
