// The small numbered folder list: entries "n - folder" in a list (control 90). "Reset" (62)
// sets every entry to the computer's root again, keeping the selected one selected; "Set"
// (91) gives the selected entry the typed folder; a double click is OK. The second form
// (list 67) empties its list on 62 and remembers that it did.
// thread: ui.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

namespace fm {

constexpr int32_t kIdFolderList = 90, kIdFolderListEmptied = 67, kIdFolderListText = 89;
constexpr UINT kCmdFolderListReset = 62, kCmdFolderListSet = 91;
constexpr int kFolderListEntries = 10;

class CFolderListDialog : public ui::Dialog {
public:
    // emptying: the second form (list 67).
    explicit CFolderListDialog(bool emptying = false, HWND parent = nullptr);
    bool ListEmptied() const { return emptied_; }
    HWND List() const;
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Reset();
    void SetSelected();
    bool emptying_;
    bool emptied_ = false;
};

} // namespace fm
