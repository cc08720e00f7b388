/*
 * Runs a modal dialog in which the user picks and orders the buttons of a tool bar. The dialog
 * edits its own copy of the button list, and the caller's list is overwritten only when it closes
 * with OK. Each change goes the same way: a handler alters the copy at the selected row, then both
 * list boxes are rebuilt from the vectors and the buttons enabled to match. List rows and vector
 * elements therefore share their indexes, which the handlers rely on.
 */
#include "platform/ui/ToolBarCustomize.h"

#include <algorithm>

#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace ui {

namespace {

constexpr int32_t kTemplateId = 0x7E21;
constexpr const char* kSeparatorText = "Separator";

// text must not be null here, as it goes straight into a std::string.
DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Runs before each dialog because the caption may differ; registering the same id again replaces
// the earlier template. A null caption gets the default title.
void RegisterTemplate(const char* caption) {
    DialogTemplate t = NewDialogTemplate(kTemplateId, caption ? caption : "Customize Toolbar", 330, 170);
    t.items.push_back(Item(ControlKind::kStatic, -1, "Available buttons:", 7, 5, 120, 9));
    t.items.push_back(Item(ControlKind::kListBox, kTbcAvailable, "", 7, 16, 120, 146, WS_TABSTOP | WS_VSCROLL));
    t.items.push_back(Item(ControlKind::kButton, kTbcAdd, "&Add ->", 133, 40, 54, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kTbcRemove, "<- &Remove", 133, 60, 54, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kStatic, -1, "Toolbar buttons:", 193, 5, 120, 9));
    t.items.push_back(Item(ControlKind::kListBox, kTbcCurrent, "", 193, 16, 80, 146, WS_TABSTOP | WS_VSCROLL));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 279, 16, 44, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 279, 34, 44, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kTbcReset, "R&eset", 279, 58, 44, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kTbcUp, "Move &Up", 279, 82, 44, 14, WS_TABSTOP));
    t.items.push_back(Item(ControlKind::kButton, kTbcDown, "Move &Down", 279, 100, 44, 14, WS_TABSTOP));
    RegisterDialogTemplate(t);
}

// Works on copies of the three lists it is given, so nothing reaches the caller before
// RunToolBarCustomize reads Current(). Code that changes current_ must call Refill afterwards, or
// the rows no longer match the vectors.
class CustomizeDialog : public Dialog {
public:
    CustomizeDialog(HWND owner, const std::vector<ToolBarChoice>& catalogue, const std::vector<ToolBarChoice>& defaults,
                    std::vector<ToolBarChoice> current)
        : Dialog(kTemplateId, owner), catalogue_(catalogue), defaults_(defaults), current_(std::move(current)) {}

    bool OnInitDialog() override {
        Refill(0, 0);
        ui::SetFocus(ui::GetDlgItem(Handle(), kTbcAvailable));
        // False tells the dialog code that the focus has been set here and should be left alone.
        return false;
    }
    // Nothing to collect from the controls: current_ is up to date after every action.
    void OnOK() override { EndDialog(IDOK); }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code != 0 && code != 1) return Dialog::OnCmdMsg(id, code, extra);
        switch (id) {
            case kTbcAdd: Add(); return true;
            case kTbcRemove: Remove(); return true;
            case kTbcUp: Move(-1); return true;
            case kTbcDown: Move(1); return true;
            case kTbcReset:
                // Only the working copy goes back to the defaults, so Cancel still discards a
                // reset.
                current_ = defaults_;
                Refill(0, 0);
                return true;
            default: return Dialog::OnCmdMsg(id, code, extra);
        }
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A double click moves the item to the other list.
        if (message == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK) {
            if (LOWORD(wParam) == kTbcAvailable) Add();
            else if (LOWORD(wParam) == kTbcCurrent) Remove();
            return 0;
        }
        // Moving the selection changes which of Remove, Up and Down apply. The message still goes
        // on to the base class, unlike the double click above.
        if (message == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE && LOWORD(wParam) == kTbcCurrent) UpdateButtons();
        return Dialog::WindowProc(message, wParam, lParam);
    }
    const std::vector<ToolBarChoice>& Current() const { return current_; }

private:
    // Negative when no row is selected, which each caller checks before using it as an index.
    int Sel(int32_t list) const { return int(ui::SendDlgItemMessage(Handle(), list, LB_GETCURSEL, 0, 0)); }
    void Add() {
        const int a = Sel(kTbcAvailable);
        if (a < 0 || size_t(a) >= available_.size()) return;
        // After the selected bar button, or at the end.
        const int c = Sel(kTbcCurrent);
        // With five bar buttons and row 1 selected the new one goes in at index 2; with no
        // selection it goes in at 5, the end.
        const size_t at = c >= 0 && size_t(c) < current_.size() ? size_t(c) + 1 : current_.size();
        current_.insert(current_.begin() + std::ptrdiff_t(at), available_[size_t(a)]);
        // Selecting the new button makes the next Add land after it, so repeated adds keep their
        // order. On the left the row number stays, which is now the following button since the
        // added one has left the list; a separator stays in row 0.
        Refill(a, int(at));
    }
    void Remove() {
        const int c = Sel(kTbcCurrent);
        if (c < 0 || size_t(c) >= current_.size()) return;
        current_.erase(current_.begin() + c);
        // The selection stays on the same row, or moves to the new last one: removing row 4 of 5
        // selects row 3. Removing the only button passes -1, which Fill ignores for an empty list.
        Refill(Sel(kTbcAvailable), std::min(c, int(current_.size()) - 1));
    }
    void Move(int by) {
        const int c = Sel(kTbcCurrent);
        const int to = c + by;
        // Up on the first row gives to = -1 and Down on the last gives to = size; both are refused
        // here, whatever the state of the buttons.
        if (c < 0 || to < 0 || size_t(c) >= current_.size() || size_t(to) >= current_.size()) return;
        std::swap(current_[size_t(c)], current_[size_t(to)]);
        Refill(Sel(kTbcAvailable), to);
    }
    // Command 0 marks a separator, whatever its own text says.
    static std::string TextOf(const ToolBarChoice& c) { return c.command ? c.text : kSeparatorText; }
    // Rebuilds the available list, then both list boxes. Example: a catalogue of commands 10, 0,
    // 20, 30 with 20 and a separator on the bar leaves separator, 10, 30 to choose from.
    void Refill(int availableSel, int currentSel) {
        available_.clear();
        // The separator is in row 0 at all times and is not filtered, so it can be added any
        // number of times.
        available_.push_back(ToolBarChoice{0, kSeparatorText});
        for (const ToolBarChoice& c : catalogue_) {
            // Separators of the catalogue are skipped, as row 0 already offers one.
            if (!c.command) continue;
            // A command already on the bar is not offered, so it cannot be added twice.
            const bool shown = std::any_of(current_.begin(), current_.end(),
                                           [&c](const ToolBarChoice& x) { return x.command == c.command; });
            if (!shown) available_.push_back(c);
        }
        Fill(kTbcAvailable, available_, availableSel);
        Fill(kTbcCurrent, current_, currentSel);
        // Comes after both Fill calls because it reads the new selection from the list box.
        UpdateButtons();
    }
    void UpdateButtons() {
        const int c = Sel(kTbcCurrent);
        ui::EnableWindow(ui::GetDlgItem(Handle(), kTbcRemove), c >= 0);
        ui::EnableWindow(ui::GetDlgItem(Handle(), kTbcUp), c > 0);
        // With three buttons and row 2 selected, 2 + 1 < 3 is false and Down is off, while Remove
        // and Up are on.
        ui::EnableWindow(ui::GetDlgItem(Handle(), kTbcDown), c >= 0 && size_t(c) + 1 < current_.size());
    }
    void Fill(int32_t list, const std::vector<ToolBarChoice>& items, int sel) {
        HWND h = ui::GetDlgItem(Handle(), list);
        ui::SendMessage(h, LB_RESETCONTENT, 0, 0);
        for (const ToolBarChoice& c : items) {
            const std::string text = TextOf(c);
            ui::SendMessage(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        // The empty check is needed for std::clamp, whose upper bound would be -1, below the lower
        // one. The clamp lets callers pass a row that has just vanished from the end.
        if (!items.empty()) ui::SendMessage(h, LB_SETCURSEL, WPARAM(std::clamp(sel, 0, int(items.size()) - 1)), 0);
    }

    std::vector<ToolBarChoice> catalogue_;
    std::vector<ToolBarChoice> defaults_;
    std::vector<ToolBarChoice> current_;
    // Derived from catalogue_ and current_ by Refill; row for row what the left list box shows.
    std::vector<ToolBarChoice> available_;
};

}  // namespace

// Returns true only after OK. On Cancel, or when current is null, it returns false and the
// caller's list is untouched.
bool RunToolBarCustomize(HWND owner, const char* caption, const std::vector<ToolBarChoice>& catalogue,
                         const std::vector<ToolBarChoice>& defaults, std::vector<ToolBarChoice>* current) {
    if (!current) return false;
    RegisterTemplate(caption);
    CustomizeDialog dlg(owner, catalogue, defaults, *current);
    if (dlg.DoModal() != IDOK) return false;
    *current = dlg.Current();
    return true;
}

}  // namespace ui
