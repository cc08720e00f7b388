#include "controls/DialogUtil.h"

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
    buffer[0] = 0;
    return ui::GetDlgItemText(dialog, controlId, buffer, size);
}

int32_t SetDlgItemTextBuf(HWND dialog, int32_t controlId, const char* text) {
    if (!dialog) return 0;
    return ui::SetDlgItemText(dialog, controlId, text ? text : "") ? 1 : 0;
}

}  // namespace controls
