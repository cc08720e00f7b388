#pragma once
// Service: Editing. Calls from the windows into the editing of virtual projects: objects, drags and
// the mouse tools.
// Provider: editing (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

struct EditUiService {
    // Removes a faulty object the repair check found.
    // none: unlinked from the track and freed.  [waiting]
    void (*DeleteObject)(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple) = nullptr;
};
KOR_SERVICE(EditUiService, editui)

namespace svc::editui {
void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple);
}  // namespace svc::editui
