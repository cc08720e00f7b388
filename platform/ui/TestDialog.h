#pragma once
// Test hooks for dialogs, controls and popup menus: they act like a user through the
// toolkit's own widgets, so notifications take the real path. For the ui thread.
#include "platform/ui/Types.h"

#include <functional>

namespace ui::test {

// The next modal dialog calls fn with its handle once its nested loop runs.
void OnNextModalDialog(std::function<void(HWND dlg)> fn);
// Clicks a button, check box or radio button like the mouse does.
bool ClickControl(HWND control);
// Replaces the text of an edit (or an editable combo box) like typing does.
bool TypeText(HWND control, const char* text);
// Selects item index of a combo or list box like the user does.
bool SelectItem(HWND control, int index);
// A slider or scroll bar action (SB_LINEUP ... SB_BOTTOM) like the mouse or keys do.
bool ScrollControl(HWND control, UINT sbCode);
// The next popup menu is not shown: it returns id as if the user chose it (0 when that
// item is disabled or missing after the command update).
void ChooseNextPopupItem(UINT id);

}  // namespace ui::test
