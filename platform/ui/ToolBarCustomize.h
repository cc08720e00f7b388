#pragma once
// The tool-bar customise dialog: the buttons a bar may show (the catalogue, a separator
// always among them) beside the buttons it shows, with Add, Remove, Move Up, Move Down and
// Reset. For the ui thread.
#include "platform/ui/Types.h"

#include <string>
#include <vector>

namespace ui {

// command 0: a separator.
struct ToolBarChoice {
    UINT command = 0;
    std::string text;
};

// Control ids of the dialog, for tests.
enum : int32_t {
    kTbcAvailable = 1001, kTbcCurrent = 1002, kTbcAdd = 1003, kTbcRemove = 1004, kTbcUp = 1005, kTbcDown = 1006,
    kTbcReset = 1007,
};

// Modal; the bar's buttons in *current. OK: true and *current the new list; Cancel: false
// and *current as it was. Reset puts the defaults into the dialog's list.
bool RunToolBarCustomize(HWND owner, const char* caption, const std::vector<ToolBarChoice>& catalogue,
                         const std::vector<ToolBarChoice>& defaults, std::vector<ToolBarChoice>* current);

}  // namespace ui
