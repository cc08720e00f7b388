#pragma once
// The Object menu of a virtual project window: the object commands (select, lock, split,
// duplicate, group, colour, mute, heal, trim, hotspot, delete) and the exchange of markers
// between a virtual project and its sources, with their keys. The operations are
// edit/ObjectCommands.h and edit/Navigation.h; here are the handlers' own choices (ripple
// delete, splitting at the play position while playing) and the update rules. thread: ui.
#include <cstdint>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"

struct ProjektInfo;

// 1 when the id is one of the Object menu's commands (run for a virtual project).
int32_t ObjectMenuCommand(ProjektInfo* pi, UINT id);
int32_t ObjectMenuCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
std::vector<ui::MenuItem> ObjectMenuItems();
std::vector<ui::Accel> ObjectMenuAccelerators();
