#pragma once
// The view's commands on the marked range that change nothing else: its borders to zero
// crossings, the length of a stored range "F1" to "F10" at the range start, and the range
// shown in three panes (Split Range, also with video frames). The work is edit/ZeroCrossing.h
// and edit/Navigation.h; the handlers centre the active pane on moved borders. thread: ui.
#include <cstdint>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"

struct ProjektInfo;

// 1 when the id is one of these commands.
int32_t RangeAidCommand(ProjektInfo* pi, UINT id);
int32_t RangeAidCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);
// The zero-crossing items and the "Get Range Length" popup for the Range menu; the two
// split-range items for the pane items.
std::vector<ui::MenuItem> RangeAidMenuItems();
std::vector<ui::MenuItem> SplitRangeMenuItems();
std::vector<ui::Accel> RangeAidAccelerators();
