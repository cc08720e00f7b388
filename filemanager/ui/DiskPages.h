// Two small windows of the file manager that only pass the user's choices on: the compare pane,
// whose buttons send their requests to the frame holding it, and the disk sheet with its pages
// for copying a removable disk, formatting a disk and changing a disk's label, which fill their
// drive lists and close. Nothing here carries out disk work (it needs the administrator).
// thread: ui.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Mounts.h"
#include "platform/ui/Dialog.h"

namespace fm {

// To the frame holding the compare pane: wParam 2 or 3 (32889, 32890), the choice (32888).
constexpr UINT kMsgCompareChoice = 32888, kMsgCompareCopy = 32889, kMsgCompareShow = 32890;
constexpr int32_t kIdCompareCentre = 98, kIdCompareFirstChoice = 99;
constexpr int kCompareChoices = 3;

class CComparePane : public ui::Window {
public:
    CComparePane();
    ~CComparePane() override;
    // A child of the frame's window, its buttons centred under the frame's middle.
    bool Create(HWND frame, const RECT& rect, int32_t id);
    int Choice() const { return choice_; }
    HWND Item(int32_t id) const;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CentreButtons();
    std::vector<std::unique_ptr<ui::Control>> controls_;
    int choice_ = 0;
    int shift_ = 0;  // how far the buttons were moved to the right
};

// The drive roots the pages offer, in the mounts' order: every drive, or the removable ones.
std::vector<std::string> DiskPageDrives(const std::vector<plat::Mount>& mounts, bool removableOnly);

class CDiskPage;

// The sheet: a tab per page; closing hides it (the pages keep what was chosen).
constexpr int32_t kIdDiskSheetTabs = 12, kCmdDiskPageClose = 19;
class CDiskOpsSheet : public ui::Dialog {
public:
    CDiskOpsSheet();
    ~CDiskOpsSheet() override;
    // Made at the first call, then shown again.
    bool ShowSheet();
    // 0 copy, 1 format, 2 label.
    bool ShowPage(int page);
    int CurrentPage() const { return current_; }
    HWND PageItem(int page, int32_t id) const;
    bool OnInitDialog() override;
    void OnCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The mounts the pages list (tests give their own).
    std::vector<plat::Mount> (*listMounts)() = &plat::ListMounts;

private:
    std::vector<std::unique_ptr<CDiskPage>> pages_;
    int current_ = -1;
};

} // namespace fm
