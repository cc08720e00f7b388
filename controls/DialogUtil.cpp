/*
 * Finds a dialog's control by its id and acts on it once it is known to exist, and copies the
 * check state of one list row to the rest of the selection.
 */
#include "controls/DialogUtil.h"

#include "platform/ui/CommonControls.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Window.h"

namespace controls {

int32_t EnableDlgItem(HWND dialog, int32_t controlId, int32_t enable) {
    HWND item = dialog ? ui::GetDlgItem(dialog, controlId) : nullptr;
    if (!item) return 0;
    return ui::EnableWindow(item, enable != 0) ? 1 : 0;
}

void ShowDlgItem(HWND dialog, int32_t controlId, int32_t show) {
    HWND item = dialog ? ui::GetDlgItem(dialog, controlId) : nullptr;
    if (item) ui::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

int32_t GetDlgItemTextBuf(HWND dialog, int32_t controlId, char* buffer, int32_t size) {
    if (!dialog || !buffer || size <= 0) return 0;
    // Terminated first, so the caller holds an empty string even if the call below writes nothing.
    buffer[0] = 0;
    return ui::GetDlgItemText(dialog, controlId, buffer, size);
}

int32_t SetDlgItemTextBuf(HWND dialog, int32_t controlId, const char* text) {
    if (!dialog) return 0;
    return ui::SetDlgItemText(dialog, controlId, text ? text : "") ? 1 : 0;
}

void SpreadCheckOverSelection(HWND list, int32_t item) {
    if (item < 0 || !(ui::ListView_GetItemState(list, item, ui::LVIS_SELECTED) & ui::LVIS_SELECTED)) return;
    // Read once before the loop, as the clicked row sets the state for the others. Rows that
    // already agree are skipped and get no needless state change.
    const bool on = ui::ListView_GetCheckState(list, item);
    for (int i = ui::ListView_GetNextItem(list, -1, ui::LVNI_SELECTED); i >= 0;
         i = ui::ListView_GetNextItem(list, i, ui::LVNI_SELECTED))
        if (ui::ListView_GetCheckState(list, i) != on) ui::ListView_SetCheckState(list, i, on);
}

}  // namespace controls
