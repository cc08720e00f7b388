#pragma once
// Service: Undo UI. Calls from the windows into the undo copies of virtual projects: named undo
// states, the range and view in the current state, the history menus and the undo files.
// Provider: undo (waiting)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct UndoUiService {
    // The undo (redo 0) or redo history menu of the current project at screen x, y.
    // none: no menu.  [waiting]
    void (*ShowHistoryMenu)(int32_t redo, int32_t x, int32_t y) = nullptr;
    // Deletes the undo copies in the temporary folder. none: nothing.  [waiting]
    void (*DeleteUndoTempFiles)(const char* folder) = nullptr;
};
KOR_SERVICE(UndoUiService, undoui)

namespace svc::undoui {
void ShowHistoryMenu(int32_t redo, int32_t x, int32_t y);
void DeleteUndoTempFiles(const char* folder);
}  // namespace svc::undoui
