#pragma once
// Service: Effects UI. Calls from the windows into the effects and the plug-in host: track effect
// slots, plug-in windows and caches.
// Provider: effects (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct EffectsUiService {
    // 1 while the time-stretch patcher window is visible. none: 0.  [waiting]
    int32_t (*IsResamPatcherVisible)() = nullptr;
    // Housekeeping tick: the texts of the plug-in editors. none: nothing.  [waiting]
    void (*RefreshPluginEditorTexts)(uint32_t now) = nullptr;
    // Shutdown: the plug-in cache. none: nothing.  [waiting]
    void (*FreeVstPluginCache)() = nullptr;
    // Shutdown: the effect instances. none: nothing.  [waiting]
    void (*FreeEffectInstances)() = nullptr;
};
KOR_SERVICE(EffectsUiService, effectsui)

namespace svc::effectsui {
int32_t IsResamPatcherVisible();
void RefreshPluginEditorTexts(uint32_t now);
void FreeVstPluginCache();
void FreeEffectInstances();
}  // namespace svc::effectsui
