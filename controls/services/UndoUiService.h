#pragma once
// Service: Undo UI. Calls from the windows into the undo copies of virtual projects: named undo
// states, the range and view in the current state, the history menus and the undo files.
// Provider: undo
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct UndoUiService {
    // The undo (redo 0) or redo history menu of the current project at screen x, y.
    // none: no menu.
    void (*ShowHistoryMenu)(int32_t redo, int32_t x, int32_t y) = nullptr;
    // Deletes the undo copies in the temporary folder. none: nothing.
    void (*DeleteUndoTempFiles)(const char* folder) = nullptr;
    // Records a named undo state of a virtual project. none: nothing.
    void (*StoreUndo)(ProjektInfo* pi, const char* name) = nullptr;
    // Stores a named undo copy of a virtual project in a mode. none: nothing.
    void (*CreateUndoProjekt)(ProjektInfo* pi, const char* name, int32_t mode) = nullptr;
    // Copies the marked range into the project's current undo state. none: nothing.
    void (*StoreRangeInUndo)(ProjektInfo* pi) = nullptr;
    // Copies the view into the project's current undo state. none: nothing.
    void (*StoreViewInUndo)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(UndoUiService, undoui)

namespace svc::undoui {
void ShowHistoryMenu(int32_t redo, int32_t x, int32_t y);
void DeleteUndoTempFiles(const char* folder);
void StoreUndo(ProjektInfo* pi, const char* name);
void CreateUndoProjekt(ProjektInfo* pi, const char* name, int32_t mode);
void StoreRangeInUndo(ProjektInfo* pi);
void StoreViewInUndo(ProjektInfo* pi);
}  // namespace svc::undoui
