#pragma once
// Reaching a dialog's controls by id without failing when a control is absent (one dialog
// template serves several forms, some without every control). For the ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

namespace controls {

// Enables (non-zero enable) or disables the control; returns the window layer's answer
// (non-zero when the control was disabled before), 0 when there is no such control.
int32_t EnableDlgItem(HWND dialog, int32_t controlId, int32_t enable);
// Shows or hides the control; nothing when there is none.
void ShowDlgItem(HWND dialog, int32_t controlId, int32_t show);
// The control's text, at most size bytes with the terminator; returns the characters
// copied, 0 when dialog is null.
int32_t GetDlgItemTextBuf(HWND dialog, int32_t controlId, char* buffer, int32_t size);
// 0 when dialog is null, else non-zero when the text was set.
int32_t SetDlgItemTextBuf(HWND dialog, int32_t controlId, const char* text);
// A click on the check box of one row of a multiple selection: every selected row of the
// list view takes that row's state. Nothing when the row is not selected.
void SpreadCheckOverSelection(HWND list, int32_t item);

}  // namespace controls
