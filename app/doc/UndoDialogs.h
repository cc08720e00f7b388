#pragma once
// The undo side of the windows: the history popup of the tool bar's Undo and Redo drop-downs,
// the undo history dialog of virtual projects, the undo options dialog, and the undo commands
// the frame takes (history dialog, deleting the undo levels, undo definitions). The undo copies
// and the wave undo history themselves are core/UndoCopies.h and edit/WaveUndo.h.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

struct ProjektInfo;

namespace ui {
class CmdUI;
}

constexpr UINT kCmdUndoHistoryFirst = 34600;
constexpr UINT kCmdDeleteUndoLevels = 33046;
constexpr UINT kCmdUndoHistoryDialog = 33383;
constexpr UINT kCmdUndoDefinitions = 32970;

constexpr int32_t kUndoHistoryDialogId = 302;
constexpr int32_t kUndoHistoryListId = 486;
constexpr int32_t kUndoOptionsDialogId = 133;
enum : int32_t {
    kUoVipEnabled = 175, kUoWaveEnabled = 176, kUoVipSteps = 177, kUoWaveSteps = 178, kUoHdCopies = 179,
    kUoPluginSettings = 180,
};

// One item of a history menu: its command id and text, nearest step first.
struct UndoHistoryItem {
    UINT id;
    std::string text;
};
// The items of the undo (redo 0) or redo menu of a project.
std::vector<UndoHistoryItem> UndoHistoryItems(ProjektInfo* pi, int32_t redo);
// The choice of item id from that menu: a VIP restores the copy, a wave project runs as many
// single steps; the project and the VIPs that play it are redrawn.
void ApplyUndoHistoryItem(ProjektInfo* pi, int32_t redo, UINT id);
// The popup at screen point (x, y), the choice applied.
// thread: ui. After undo or redo steps that changed the length from lengthBefore: a pane that
// showed the whole project shows the whole of it again, and the caption says the new length.
void FollowUndoneLength(ProjektInfo* pi, int32_t lengthBefore);
void BuildUndoHistoryMenu(ProjektInfo* pi, int32_t redo, int32_t x, int32_t y);

// VIPs only: one line per undo copy; a selection restores that copy at once, anything but OK
// goes back to the position before. 1 with OK.
int32_t RunUndoHistoryDialog(ProjektInfo* pi);
// The two step counts (1 to 100) and the four switches of "UndoFlags"; the other bits stay.
// 1 with OK.
int32_t RunUndoOptionsDialog();

// The frame's undo command (the undo definitions); 1 when the id is it. The document takes the
// history dialog and deleting the undo levels.
int32_t UndoFrameCommand(ProjektInfo* pi, UINT id, int code, void* extra);
