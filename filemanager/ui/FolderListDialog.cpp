/*
 * Shows a dialog with a numbered list of folders, in one of two variants fixed by the
 * constructor's flag. The normal variant fills its rows at start, Set writes the edit's text into
 * the selected row, and Reset puts "/" back into each row. The emptying variant adds no rows here;
 * its Reset clears the list and raises a flag. The folders live only in the list control's row
 * texts, with no separate copy kept.
 */
#include "filemanager/ui/FolderListDialog.h"

#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"

namespace fm {

namespace {

constexpr int32_t kFolderListTemplate = 29090, kEmptyingTemplate = 29091;

// Row 2 with "/home" reads "2 - /home"; the number is the row's index from 0.
std::string EntryText(int n, const std::string& folder) { return std::to_string(n) + " - " + folder; }

} // namespace

CFolderListDialog::CFolderListDialog(bool emptying, HWND parent)
    : ui::Dialog(emptying ? kEmptyingTemplate : kFolderListTemplate, parent), emptying_(emptying) {
    const int32_t id = emptying ? kEmptyingTemplate : kFolderListTemplate;
    // Each variant's template is registered once, by the first dialog that needs it. The layouts
    // are the same, but the list has its own control id in each, so code must reach it through
    // List().
    if (ui::FindDialogTemplate(id) != nullptr) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(id, "Folders", 220, 150);
    const int32_t list = emptying ? kIdFolderListEmptied : kIdFolderList;
    t.items = {{ui::ControlKind::kListView, list, "", 4, 4, 150, 120,
                ui::LVS_REPORT | ui::LVS_NOCOLUMNHEADER | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS | WS_TABSTOP},
               {ui::ControlKind::kEdit, kIdFolderListText, "", 4, 130, 150, 14, WS_TABSTOP},
               {ui::ControlKind::kDefButton, IDOK, "OK", 162, 4, 54, 14, WS_TABSTOP},
               {ui::ControlKind::kButton, IDCANCEL, "Cancel", 162, 22, 54, 14, WS_TABSTOP},
               {ui::ControlKind::kButton, int32_t(kCmdFolderListReset), "&Reset", 162, 48, 54, 14, WS_TABSTOP},
               {ui::ControlKind::kButton, int32_t(kCmdFolderListSet), "&Set", 162, 130, 54, 14, WS_TABSTOP}};
    ui::RegisterDialogTemplate(t);
}

HWND CFolderListDialog::List() const { return GetDlgItem(emptying_ ? kIdFolderListEmptied : kIdFolderList); }

bool CFolderListDialog::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // A report list shows no rows without a column, so this one goes in first, even though its
    // header is hidden.
    ui::ListView_InsertColumn(List(), 0, "", 260);
    if (!emptying_)
        for (int n = 0; n < kFolderListEntries; ++n) ui::ListView_InsertItem(List(), n, EntryText(n, "/").c_str());
    return true;
}

void CFolderListDialog::Reset() {
    HWND list = List();
    if (emptying_) {
        ui::ListView_DeleteAllItems(list);
        emptied_ = true;
        return;
    }
    // Read before the rows are rewritten, so that the same row can be selected again.
    const int selected = ui::ListView_GetNextItem(list, -1, ui::LVNI_SELECTED);
    for (int n = 0; n < ui::ListView_GetItemCount(list); ++n) ui::ListView_SetItemText(list, n, 0, EntryText(n, "/").c_str());
    // The index is -1 when nothing was selected; then the focus stays where it is. Otherwise it
    // moves from the button back to the list.
    if (selected >= 0 && selected < ui::ListView_GetItemCount(list)) {
        ui::ListView_SetItemState(list, selected, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
        ui::SetFocus(list);
    }
}

void CFolderListDialog::SetSelected() {
    const std::string text = GetDlgItemText(kIdFolderListText);
    const int selected = ui::ListView_GetNextItem(List(), -1, ui::LVNI_SELECTED);
    // Without a text or a selected row, Set changes nothing.
    if (text.empty() || selected < 0) return;
    // The row's number is written again with the folder, because the text is replaced as a whole.
    ui::ListView_SetItemText(List(), selected, 0, EntryText(selected, text).c_str());
}

LRESULT CFolderListDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kCmdFolderListReset) {
            Reset();
            return 0;
        }
        // In the emptying variant Set is not handled here and goes on to the base class.
        if (LOWORD(wParam) == kCmdFolderListSet && !emptying_) {
            SetSelected();
            return 0;
        }
    }
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr != nullptr && hdr->hwndFrom == List() && hdr->code == ui::NM_DBLCLK) {
            // Double-clicking the list acts as OK. The command is posted, not sent, so the list's
            // notification returns before the dialog acts on it.
            ui::PostMessage(Handle(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

} // namespace fm
