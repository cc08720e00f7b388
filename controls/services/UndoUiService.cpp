#include "controls/services/UndoUiService.h"

KOR_SERVICE_STORAGE(UndoUiService, undoui)

namespace svc::undoui {

void ShowHistoryMenu(int32_t redo, int32_t x, int32_t y) {
    if (g_table.ShowHistoryMenu) g_table.ShowHistoryMenu(redo, x, y);
}

void DeleteUndoTempFiles(const char* folder) {
    if (g_table.DeleteUndoTempFiles) g_table.DeleteUndoTempFiles(folder);
}

}  // namespace svc::undoui
