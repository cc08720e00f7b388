#pragma once
// The command tables of DocEditCommand, shared by its files.
#include <vector>

#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui { class CmdUI; }

namespace docedit {

// code: 0 menu, 1 key.
using RunFn = void (*)(ProjektInfo* pi, UINT id, int code);
// Without an update function the item is enabled for a project.
using UpdateFn = void (*)(ProjektInfo* pi, ui::CmdUI* cmd);

struct CommandEntry {
    UINT first, last;
    RunFn run;
    UpdateFn update;
    bool focus = false;  // the project window gets the focus afterwards
};

const std::vector<CommandEntry>& ClipCommandEntries();

bool ShiftHeld();
// The view's own handler and update of the id.
void RouteToView(ProjektInfo* pi, UINT id, int code);
void ViewUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
void AlwaysEnabled(ProjektInfo* pi, ui::CmdUI* cmd);

}  // namespace docedit
