#include "controls/services/EditUiService.h"

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"

KOR_SERVICE_STORAGE(EditUiService, editui)

namespace svc::editui {

void DeleteObject(ProjektInfo* pi, SampleInfo* track, PlayListEntry* ple) {
    if (g_table.DeleteObject) return g_table.DeleteObject(pi, track, ple);
    if (!track || !ple) return;
    ListUnlink(AsNode(ple), &track->si_Objects);
    FreePlayListEntry(ple);
}

}  // namespace svc::editui
