#pragma once
// Service: Object editor. The object editor and the object dialogs as the editing operations
// call them: fade envelopes built from their shapes, the stretch of an object, the 64-bit source
// position, the editor's refresh and the notice that the object selection changed.
// Provider: object editor; the sample-data dialogs: the project dialogs
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct PlayListEntry;

struct ObjectEditorService {
    // Moves the object's 64-bit record position (clamped at 0; ignored when it has none). none:
    // nothing, no object uses one.
    void (*AddObjectOffset64)(PlayListEntry* ple, int32_t delta) = nullptr;
    // The open object editor shows its object anew. none: nothing.
    void (*RefreshObjectEditor)() = nullptr;
    // The object and MIDI editors hear that the object selection of the project changed. none:
    // nothing.
    void (*NotifyObjectEditors)(ProjektInfo* pi) = nullptr;
    // The options of "Remove unused Samples" for one wave project (null: the choice of all): the
    // margin into [Factors] "AddSamplesForRemoveUnused", the exclusion flags set. 1 OK, 0 Cancel.
    // none: 1, the setting's margin and every project.
    int32_t (*RunRemoveUnusedOptions)(ProjektInfo* pi) = nullptr;
    // The warning before "Sampledata / 2" halves the wave projects a virtual project plays and
    // the virtual project with them. 1 OK, 0 Cancel. none: 1, go on.
    int32_t (*AskHalveSampleData)(ProjektInfo* vip) = nullptr;
};
KOR_SERVICE(ObjectEditorService, objecteditor)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::objecteditor {
void AddObjectOffset64(PlayListEntry* ple, int32_t delta);
void RefreshObjectEditor();
void NotifyObjectEditors(ProjektInfo* pi);
int32_t RunRemoveUnusedOptions(ProjektInfo* pi);
int32_t AskHalveSampleData(ProjektInfo* vip);
}  // namespace svc::objecteditor
