/*
 * Passes object editing requests to the provider's entries; where one is empty, notices and offset
 * moves have no effect.
 */
#include "core/services/ObjectEditorService.h"

#include "core/PlayListEntry.h"

KOR_SERVICE_STORAGE(ObjectEditorService, objecteditor)

namespace svc::objecteditor {

void AddObjectOffset64(PlayListEntry* ple, int32_t delta) {
    if (auto* f = Provider().AddObjectOffset64) f(ple, delta);
}

void RefreshObjectEditor() {
    if (auto* f = Provider().RefreshObjectEditor) f();
}

void NotifyObjectEditors(ProjektInfo* pi) {
    if (auto* f = Provider().NotifyObjectEditors) f(pi);
}

int32_t RunRemoveUnusedOptions(ProjektInfo* pi) {
    if (auto* f = Provider().RunRemoveUnusedOptions) return f(pi);
    return 1;
}

// Without a dialog the answer equals OK, so the halving goes ahead unconfirmed.
int32_t AskHalveSampleData(ProjektInfo* vip) {
    if (auto* f = Provider().AskHalveSampleData) return f(vip);
    return 1;
}

}  // namespace svc::objecteditor
