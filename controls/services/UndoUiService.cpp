/*
 * Passes undo requests from the windows to the undo provider through g_table, dropping each one
 * whose slot is empty.
 */
#include "controls/services/UndoUiService.h"

KOR_SERVICE_STORAGE(UndoUiService, undoui)

namespace svc::undoui {

void ShowHistoryMenu(int32_t redo, int32_t x, int32_t y) {
    if (g_table.ShowHistoryMenu) g_table.ShowHistoryMenu(redo, x, y);
}

void DeleteUndoTempFiles(const char* folder) {
    if (g_table.DeleteUndoTempFiles) g_table.DeleteUndoTempFiles(folder);
}

// Nothing is returned, so a caller cannot learn whether a state was recorded and must not rely on
// one existing.
void StoreUndo(ProjektInfo* pi, const char* name) {
    if (g_table.StoreUndo) g_table.StoreUndo(pi, name);
}

void CreateUndoProjekt(ProjektInfo* pi, const char* name, int32_t mode) {
    if (g_table.CreateUndoProjekt) g_table.CreateUndoProjekt(pi, name, mode);
}

// Range and view have separate slots, so storing one does not store the other.
void StoreRangeInUndo(ProjektInfo* pi) {
    if (g_table.StoreRangeInUndo) g_table.StoreRangeInUndo(pi);
}

void StoreViewInUndo(ProjektInfo* pi) {
    if (g_table.StoreViewInUndo) g_table.StoreViewInUndo(pi);
}

}  // namespace svc::undoui
