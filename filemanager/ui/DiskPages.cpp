/*
 * Two pieces of UI share the code: a strip of compare buttons and a three-tab disk sheet. The
 * strip does no comparing or copying itself; a click becomes a message sent to the parent window,
 * with a number for the side or the choice. The sheet starts with page objects that have no
 * window. Showing a page gives it its window and controls on first use, with the mounts listed at
 * that moment, then hides the others. Closing from a page goes through the sheet, which stays
 * alive, so its pages keep their state.
 */
#include "filemanager/ui/DiskPages.h"

#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"

namespace fm {

namespace {

constexpr int32_t kSheetTemplate = 29140;

// One row of a control table. The rect is relative to the window that gets the controls, and the
// text points at a string literal, so nothing is owned.
struct ItemPlace {
    ui::ControlKind kind;
    int32_t id;
    const char* text;
    RECT rect;
};

} // namespace

// ---- the compare pane ----------------------------------------------------------------------

CComparePane::CComparePane() = default;
CComparePane::~CComparePane() = default;

// The window must exist first, as the controls become its children. False comes back at the first
// control that cannot be made.
bool CComparePane::Create(HWND frame, const RECT& rect, int32_t id) {
    if (!ui::Window::Create("", WS_CHILD | WS_VISIBLE, rect, frame, id)) return false;
    const ItemPlace items[] = {
        {ui::ControlKind::kGroupBox, kIdCompareCentre, "Compare", RECT{0, 0, 300, 92}},
        {ui::ControlKind::kButton, 93, "Show &Left", RECT{8, 16, 78, 38}},
        {ui::ControlKind::kButton, 94, "Show &Right", RECT{8, 44, 78, 66}},
        {ui::ControlKind::kRadioButton, kIdCompareFirstChoice, "&Names", RECT{90, 16, 180, 34}},
        {ui::ControlKind::kRadioButton, kIdCompareFirstChoice + 1, "&Dates", RECT{90, 38, 180, 56}},
        {ui::ControlKind::kRadioButton, kIdCompareFirstChoice + 2, "&Sizes", RECT{90, 60, 180, 78}},
        {ui::ControlKind::kButton, 97, "&Compare", RECT{186, 16, 222, 38}},
        {ui::ControlKind::kButton, 95, "Copy L&eft", RECT{226, 16, 292, 38}},
        {ui::ControlKind::kButton, 96, "Copy R&ight", RECT{226, 44, 292, 66}},
    };
    for (const ItemPlace& p : items) {
        auto c = std::make_unique<ui::Control>(p.kind);
        // Only the first radio button starts a group; the two after it carry no WS_GROUP and so
        // belong with it, which makes the three one set of choices.
        const uint32_t style = WS_VISIBLE | (p.id == kIdCompareFirstChoice ? WS_GROUP : 0);
        if (!c->CreateControl(p.text, style, p.rect, Handle(), p.id)) return false;
        controls_.push_back(std::move(c));
    }
    ui::SendMessage(Item(kIdCompareFirstChoice), BM_SETCHECK, BST_CHECKED, 0);
    CentreButtons();
    return true;
}

// Looks among the pane's own controls and gives null for an id not made yet, which CentreButtons
// relies on.
HWND CComparePane::Item(int32_t id) const {
    for (const auto& c : controls_)
        if (ui::GetDlgCtrlID(c->Handle()) == id) return c->Handle();
    return nullptr;
}

// The buttons' middle (control 98's) under the middle of the frame holding the pane.
void CComparePane::CentreButtons() {
    // A WM_SIZE that comes before the group box exists ends here.
    HWND centre = Item(kIdCompareCentre), frame = ui::GetParent(Handle());
    if (centre == nullptr || frame == nullptr) return;
    RECT c{}, f{};
    ui::GetWindowRect(centre, &c);
    ui::GetWindowRect(frame, &f);
    // Both middles are in screen coordinates. With the frame from 100 to 900 and the group box
    // from 100 to 400, by is 500 - 250 = 250, and each control moves 250 to the right. A second
    // call then finds 0 and moves nothing.
    const int by = (f.left + f.right) / 2 - (c.left + c.right) / 2;
    if (by == 0) return;
    // The sum of all moves so far, that is, how far the controls stand from their places in the
    // table.
    shift_ += by;
    for (const auto& control : controls_) {
        RECT r{};
        ui::GetWindowRect(control->Handle(), &r);
        POINT tl{r.left + by, r.top};
        // GetWindowRect gives screen coordinates but MoveWindow takes a child's place in its
        // parent's client area, hence the conversion. Width, height and vertical place stay the
        // same.
        ui::ScreenToClient(Handle(), &tl);
        ui::MoveWindow(control->Handle(), tl.x, tl.y, r.right - r.left, r.bottom - r.top);
    }
    UpdateWindow();
}

LRESULT CComparePane::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        const LRESULT r = ui::Window::WindowProc(message, wParam, lParam);
        CentreButtons();
        return r;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        HWND frame = ui::GetParent(Handle());
        // For both showing and copying, 2 stands for left and 3 for right. SendMessage returns
        // only after the frame has handled the request.
        switch (LOWORD(wParam)) {
        case 93: ui::SendMessage(frame, kMsgCompareShow, 2, 0); return 0;
        case 94: ui::SendMessage(frame, kMsgCompareShow, 3, 0); return 0;
        case 95: ui::SendMessage(frame, kMsgCompareCopy, 2, 0); return 0;
        case 96: ui::SendMessage(frame, kMsgCompareCopy, 3, 0); return 0;
        case 97:
            // The choice as the radio buttons show it now.
            for (int i = 0; i < kCompareChoices; ++i)
                if (ui::SendMessage(Item(kIdCompareFirstChoice + i), BM_GETCHECK, 0, 0) == BST_CHECKED) choice_ = i;
            // 0 is names, 1 dates, 2 sizes. If no button is checked, choice_ keeps its earlier
            // value.
            ui::SendMessage(frame, kMsgCompareChoice, WPARAM(choice_), 0);
            return 0;
        default: break;
        }
    }
    return ui::Window::WindowProc(message, wParam, lParam);
}

// ---- the disk sheet ------------------------------------------------------------------------

std::vector<std::string> DiskPageDrives(const std::vector<plat::Mount>& mounts, bool removableOnly) {
    std::vector<std::string> out;
    for (const plat::Mount& m : mounts)
        if (!removableOnly || m.drive == plat::DriveType::Removable) out.push_back(m.root);
    return out;
}

// One page: its controls made at its first showing, its drive lists filled then.
class CDiskPage : public ui::Window {
public:
    // The sheet owns its pages, so the plain pointer back to it stays good. The kind, 0 to 2,
    // picks the control table and also gives the window id, 200 to 202.
    CDiskPage(CDiskOpsSheet* sheet, int kind) : sheet_(sheet), kind_(kind) {}
    bool Start(const RECT& rect, const std::vector<plat::Mount>& mounts) {
        // Later calls change nothing: the rect and mounts passed then are ignored, and what the
        // user entered stays.
        if (started_) return true;
        // Made without WS_VISIBLE; ShowPage makes the page visible once Start has succeeded.
        if (!ui::Window::Create("", WS_CHILD, rect, sheet_->Handle(), 200 + kind_)) return false;
        // Indexed by kind, in the order of the tab titles. Ids such as 23, 26 and 27 recur on
        // several pages, which works because Item searches one page only. A combo box's rect
        // includes its opened list, so it may overlap the rows below.
        static const std::vector<ItemPlace> kPages[3] = {
            {{ui::ControlKind::kStatic, -1, "Copy from:", RECT{8, 10, 90, 28}},
             {ui::ControlKind::kComboDropList, 15, "", RECT{96, 8, 300, 150}},
             {ui::ControlKind::kStatic, -1, "Copy to:", RECT{8, 40, 90, 58}},
             {ui::ControlKind::kComboDropList, 17, "", RECT{96, 38, 300, 180}},
             {ui::ControlKind::kCheckBox, 27, "&Verify", RECT{8, 70, 200, 88}},
             {ui::ControlKind::kProgress, 16, "", RECT{8, 96, 300, 112}},
             {ui::ControlKind::kButton, kCmdDiskPageClose, "Close", RECT{220, 124, 300, 148}}},
            {{ui::ControlKind::kComboDropList, 23, "", RECT{96, 8, 300, 150}},
             {ui::ControlKind::kComboDropList, 22, "", RECT{96, 34, 300, 150}},
             {ui::ControlKind::kComboDropList, 24, "", RECT{96, 60, 300, 150}},
             {ui::ControlKind::kCheckBox, 25, "&Quick", RECT{8, 86, 150, 104}},
             {ui::ControlKind::kEdit, 26, "", RECT{96, 108, 300, 128}},
             {ui::ControlKind::kCheckBox, 27, "&Show summary", RECT{150, 86, 300, 104}},
             {ui::ControlKind::kProgress, 16, "", RECT{8, 134, 300, 148}},
             {ui::ControlKind::kButton, kCmdDiskPageClose, "Close", RECT{220, 152, 300, 176}}},
            {{ui::ControlKind::kStatic, 39, "Label of the disk:", RECT{8, 10, 300, 28}},
             {ui::ControlKind::kComboDropList, 23, "", RECT{96, 34, 300, 150}},
             {ui::ControlKind::kEdit, 26, "", RECT{96, 62, 300, 82}},
             {ui::ControlKind::kButton, kCmdDiskPageClose, "Close", RECT{220, 124, 300, 148}}},
        };
        for (const ItemPlace& p : kPages[kind_]) {
            auto c = std::make_unique<ui::Control>(p.kind);
            if (!c->CreateControl(p.text, WS_VISIBLE | WS_TABSTOP, p.rect, Handle(), p.id)) return false;
            controls_.push_back(std::move(c));
        }
        // The drive lists, then the members into the controls.
        const std::vector<std::string> drives = DiskPageDrives(mounts, kind_ == 0);
        // With three mounts of which one is removable, lists 15 and 17 get one entry each on the
        // first page, while list 23 gets three on the others.
        for (int32_t id : kind_ == 0 ? std::vector<int32_t>{15, 17} : std::vector<int32_t>{23}) {
            HWND combo = Item(id);
            ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
            for (const std::string& d : drives) ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(d.c_str()));
            ui::SendMessage(combo, CB_SETCURSEL, 0, 0);
        }
        // The kind matters here, as 27 is "Verify" on this page but "Show summary" on the next.
        if (kind_ == 0) ui::SendMessage(Item(27), BM_SETCHECK, BST_CHECKED, 0);
        started_ = true;
        return true;
    }
    HWND Item(int32_t id) const {
        for (const auto& c : controls_)
            if (ui::GetDlgCtrlID(c->Handle()) == id) return c->Handle();
        return nullptr;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && LOWORD(wParam) == kCmdDiskPageClose && HIWORD(wParam) == BN_CLICKED) {
            sheet_->OnCancel();
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    CDiskOpsSheet* sheet_;
    int kind_;
    bool started_ = false;
    std::vector<std::unique_ptr<ui::Control>> controls_;
};

// The template is registered by the first sheet made; later ones find it and skip this.
CDiskOpsSheet::CDiskOpsSheet() : ui::Dialog(kSheetTemplate) {
    if (ui::FindDialogTemplate(kSheetTemplate) == nullptr) {
        ui::DialogTemplate t = ui::NewDialogTemplate(kSheetTemplate, "Disk", 210, 140);
        t.items = {{ui::ControlKind::kTab, kIdDiskSheetTabs, "", 2, 2, 206, 136, 0}};
        ui::RegisterDialogTemplate(t);
    }
    for (int kind = 0; kind < 3; ++kind) pages_.push_back(std::make_unique<CDiskPage>(this, kind));
}

// Defined here because destroying the pages needs the complete CDiskPage type.
CDiskOpsSheet::~CDiskOpsSheet() = default;

bool CDiskOpsSheet::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    HWND tabs = GetDlgItem(kIdDiskSheetTabs);
    int at = 0;
    for (const char* title : {"Copy Disk", "Format", "Label"}) ui::TabCtrl_InsertItem(tabs, at++, title);
    return true;
}

// The dialog is made at the first call. After a close, current_ still names a page, so the sheet
// reappears as it was left.
bool CDiskOpsSheet::ShowSheet() {
    if (Handle() == nullptr && !Create()) return false;
    Show(SW_SHOW);
    return current_ >= 0 || ShowPage(0);
}

// Also refuses -1, which the tab control reports when no tab is selected.
bool CDiskOpsSheet::ShowPage(int page) {
    if (page < 0 || page >= int(pages_.size()) || Handle() == nullptr) return false;
    HWND tabs = GetDlgItem(kIdDiskSheetTabs);
    RECT r{};
    ui::GetWindowRect(tabs, &r);
    POINT tl{r.left, r.top};
    ui::ScreenToClient(Handle(), &tl);
    // The tab control's area less 4 at the sides and bottom and 28 at the top for the tabs. A
    // control at (4, 4) sized 412 by 272 gives a page from (8, 32) to (412, 272).
    const RECT area{tl.x + 4, tl.y + 28, tl.x + (r.right - r.left) - 4, tl.y + (r.bottom - r.top) - 4};
    // Started before any page is hidden, so a failure leaves the shown page and current_ as they
    // were.
    if (!pages_[size_t(page)]->Start(area, listMounts())) return false;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->Handle() != nullptr) pages_[i]->Show(int(i) == page ? SW_SHOW : SW_HIDE);
    current_ = page;
    // After a click the tab is already selected; this matters when code asks for the page, so that
    // the tab follows.
    if (ui::TabCtrl_GetCurSel(tabs) != page) ui::TabCtrl_SetCurSel(tabs, page);
    return true;
}

// Null for a page number out of range and for a page not shown yet, as its controls do not exist.
HWND CDiskOpsSheet::PageItem(int page, int32_t id) const {
    return page >= 0 && page < int(pages_.size()) ? pages_[size_t(page)]->Item(id) : nullptr;
}

// Closed, the sheet is hidden only.
void CDiskOpsSheet::OnCancel() { Show(SW_HIDE); }

// TCN_SELCHANGE arrives after the selection has moved, so the tab control already reports the new
// page.
LRESULT CDiskOpsSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr != nullptr && hdr->idFrom == uintptr_t(kIdDiskSheetTabs) && hdr->code == ui::TCN_SELCHANGE) {
            ShowPage(ui::TabCtrl_GetCurSel(GetDlgItem(kIdDiskSheetTabs)));
            return 0;
        }
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

} // namespace fm
