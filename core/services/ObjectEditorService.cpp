#include "core/services/ObjectEditorService.h"

#include "core/PlayListEntry.h"

KOR_SERVICE_STORAGE(ObjectEditorService, objecteditor)

namespace svc::objecteditor {

void BuildFadeEnvelope(PlayListEntry* ple, int32_t fadeOut) {
    if (auto* f = Provider().BuildFadeEnvelope) f(ple, fadeOut);
}

void SetObjectStretch(ProjektInfo* pi, PlayListEntry* ple, float factor) {
    if (auto* f = Provider().SetObjectStretch) {
        f(pi, ple, factor);
        return;
    }
    if (!ple) return;
    ple->ple_Stretch = factor;
}

void AddObjectOffset64(PlayListEntry* ple, int32_t delta) {
    if (auto* f = Provider().AddObjectOffset64) f(ple, delta);
}

void RefreshObjectEditor() {
    if (auto* f = Provider().RefreshObjectEditor) f();
}

void NotifyObjectEditors(ProjektInfo* pi) {
    if (auto* f = Provider().NotifyObjectEditors) f(pi);
}

}  // namespace svc::objecteditor
