/*
 * Six command families are joined into one lookup, and a command runs only if its own update would
 * leave the item enabled. DocFamilyCommand therefore uses one update lambda both for menu requests
 * and for the check before running.
 */
#include "app/doc/DocFamilies.h"

#include <algorithm>

#include "app/doc/ProjectWindows.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "view/ViewCommands.h"

namespace {

const DocCommandTable kTables[] = {ObjectFamilyCommands(), RangeFamilyCommands(), CdFamilyCommands(),
                                   RenderFamilyCommands(), WindowFamilyCommands(), ViewFamilyCommands()};

const DocCommandEntry* DocFamiliesFind(UINT id) {
    for (const DocCommandTable& t : kTables)
        for (const DocCommandEntry* e = t.begin; e != t.end; ++e)
            if (id >= e->first && id <= e->last) return e;
    return nullptr;
}

}  // namespace

bool DocFamilyCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    const DocCommandEntry* e = DocFamiliesFind(id);
    // A refused claim passes the id on at once; the tables after the first match are not searched
    // for it.
    if (!e || (e->claims && !e->claims(id))) return false;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    auto update = [&](ui::CmdUI* cmd) {
        cmd->Enable(pi != nullptr || e->withoutProject);
        if ((pi || e->withoutProject) && e->update) e->update(pi, cmd);
        // Comes last so that no update function can enable an entry without a run function; this
        // also keeps the call through e->run below from being null.
        if (!e->run) cmd->Enable(false);
    };
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) update(cmd);
        return true;
    }
    if (code != 0 && code != 1) return false;
    // A stale key of a disabled item does nothing.
    ui::CmdUI state;
    state.id = id;
    update(&state);
    if (state.enabled) e->run(pi, id);
    return true;
}

std::vector<UINT> DocFamilyCommandIds() {
    std::vector<UINT> ids;
    for (const DocCommandTable& t : kTables)
        for (const DocCommandEntry* e = t.begin; e != t.end; ++e)
            for (UINT id = e->first; id <= e->last; ++id) ids.push_back(id);
    return ids;
}

void InstallDocFamilyCommands() { LeaveCommandsToDocument(DocFamilyCommandIds()); }
