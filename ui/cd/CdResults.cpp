/*
 * Keeps the messages of a CD write in a scrollable window that opens by itself when a line
 * arrives. The CResult holds the lines and reports changes to Impl, its view; Impl works out the
 * scroll state, and the pane forwards painting and scrolling back to it. The scroll position lives
 * in Impl as top and left, and Layout brings it into range and passes it to the scroll bars after
 * each change. Closing the window only hides it, so lines go on being collected until the
 * CdResultsWindow is destroyed.
 */
#include "ui/cd/CdResults.h"

#include <algorithm>
#include <vector>

#include "cd/CdMessages.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using ui::ControlKind;

namespace {

void RegisterResultsDialog() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kResultsDialogId, "Results Window", 320, 180);
    // A custom item has no ready-made control behind it; ResultsDialog::CreateCustomControl
    // supplies the pane for this id.
    t.items.push_back(Item(ControlKind::kCustom, kRwPaneId, "", 4, 4, 312, 152, WS_VSCROLL | WS_HSCROLL | WS_BORDER));
    t.items.push_back(Item(ControlKind::kButton, kRwClearId, "&Clear", 204, 161, 52, 14));
    t.items.push_back(Item(ControlKind::kButton, kRwCloseId, "Close", 262, 161, 52, 14));
    ui::RegisterDialogTemplate(t);
}

// Values above 1 share the error colour, unknown ones included.
COLORREF TypeColour(uint32_t type) {
    switch (type) {
    case 0: return RGB(0, 0, 0);        // notice
    case 1: return RGB(160, 96, 0);     // warning
    default: return RGB(192, 0, 0);     // error, fatal error
    }
}

}  // namespace

class ResultsPane;

// The state shared by dialog, pane and result list. Members are destroyed in reverse order, so the
// dialog goes before the results that its pane paints from.
struct CdResultsWindow::Impl : public CResultView {
    HWND owner = nullptr;
    CResult results;
    std::unique_ptr<ui::Dialog> dialog;
    // Borrowed: the ResultsDialog owns the pane.
    ResultsPane* pane = nullptr;
    int32_t top = 0, left = 0;  // lines, pixels
    // 14 serves until Layout has measured the font. It must stay above 0, because the row counts
    // divide by it.
    int32_t lineHeight = 14, widest = 0;

    void OnResultsChanged() override;
    void Layout();
    void Paint(ui::DC* dc, const RECT& client);
    void Scroll(int bar, UINT code, int thumb);
    void Hide();
    RECT PaneClient() const;
};

class ResultsPane : public ui::Window {
public:
    explicit ResultsPane(CdResultsWindow::Impl* owner) : owner_(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps{};
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                owner_->Paint(dc, GetClientRect());
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the erasing as done: Paint fills the whole client area itself, and a separate
            // erase would flicker.
            return 1;
        case WM_VSCROLL:
            owner_->Scroll(ui::SB_VERT, LOWORD(wParam), int(int16_t(HIWORD(wParam))));
            return 0;
        case WM_HSCROLL:
            owner_->Scroll(ui::SB_HORZ, LOWORD(wParam), int(int16_t(HIWORD(wParam))));
            return 0;
        case WM_SIZE:
            // A new size changes how many lines and pixels fit, so the ranges are worked out again
            // before the base class gets the message.
            owner_->Layout();
            break;
        default:
            break;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    CdResultsWindow::Impl* owner_;
};

namespace {

class ResultsDialog : public ui::Dialog {
public:
    // Made without a parent; the owner window is used only by Hide, to give the focus back.
    explicit ResultsDialog(CdResultsWindow::Impl* owner)
        : ui::Dialog(kResultsDialogId, nullptr), owner_(owner) {}
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kRwPaneId) return nullptr;
        // Template coordinates are dialog units; MapDialogRect turns them into the pixels that
        // Create needs.
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        pane_ = std::make_unique<ResultsPane>(owner_);
        if (!pane_->Create("", WS_CHILD | WS_VISIBLE | item.style, rc, Handle(), item.id)) pane_.reset();
        owner_->pane = pane_.get();
        return pane_.get();
    }
    bool OnInitDialog() override { return false; }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == 0 && id == UINT(kRwClearId)) {
            // Only empties the list; the redraw belongs to OnResultsChanged.
            owner_->results.Clear();
            return true;
        }
        if (code == 0 && id == UINT(kRwCloseId)) {
            owner_->Hide();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {}
    // Closing only hides: the write goes on reporting into it.
    void OnCancel() override { owner_->Hide(); }

private:
    CdResultsWindow::Impl* owner_;
    std::unique_ptr<ResultsPane> pane_;
};

}  // namespace

// Without a pane the rectangle is empty; the row counts made from it are therefore raised to at
// least 1.
RECT CdResultsWindow::Impl::PaneClient() const {
    RECT rc{};
    if (pane) ui::GetClientRect(pane->Handle(), &rc);
    return rc;
}

// The scroll ranges follow the lines and the pane's size; a bar whose extent fits is disabled,
// and so are both bars and "Clear" while there is nothing.
void CdResultsWindow::Impl::Layout() {
    // The pane may get WM_SIZE while the dialog is still being created and Impl::dialog is not yet
    // set; the constructor calls Layout again once it is.
    if (!pane || !dialog) return;
    HWND h = pane->Handle();
    const auto& lines = results.Lines();
    widest = 0;
    if (ui::DC* dc = ui::GetDC(h)) {
        // Must be the font that Paint selects, otherwise the measured widths and line height would
        // not match the drawn text.
        ui::SelectObject(dc, HFONT(ui::GetStockObject(DEFAULT_GUI_FONT)));
        TEXTMETRIC tm{};
        ui::GetTextMetrics(dc, &tm);
        if (tm.tmHeight > 0) lineHeight = tm.tmHeight;
        // Every line is measured on each call, scroll steps included. The extra 4 pixels leave
        // room for the 2 pixel inset at which Paint starts the text.
        for (const CdResultLine& l : lines)
            widest = std::max<int32_t>(widest, ui::GetTextExtent(dc, l.text.c_str(), int(l.text.size())).cx + 4);
        ui::ReleaseDC(h, dc);
    }
    const RECT rc = PaneClient();
    const int32_t rows = std::max<int32_t>(1, (rc.bottom - rc.top) / lineHeight);
    const int32_t width = std::max<int32_t>(1, rc.right - rc.left);
    // With 100 lines and 10 rows the last allowed top is 90, so the final page is full. When the
    // list shrinks, an old position is pulled back here.
    top = std::clamp<int32_t>(top, 0, std::max<int32_t>(0, int32_t(lines.size()) - rows));
    left = std::clamp<int32_t>(left, 0, std::max<int32_t>(0, widest - width));
    // The maximum is the last index and the page is the visible part: 99 and 10 let the thumb
    // reach 99 - 10 + 1 = 90, the same limit as above. SIF_DISABLENOSCROLL keeps an unneeded bar
    // visible but disabled, so the client area does not change size with the content.
    ui::SCROLLINFO v{sizeof(ui::SCROLLINFO), ui::SIF_ALL | ui::SIF_DISABLENOSCROLL, 0,
                     std::max<int32_t>(0, int32_t(lines.size()) - 1), UINT(rows), top, 0};
    ui::SetScrollInfo(h, ui::SB_VERT, &v, true);
    ui::SCROLLINFO hz{sizeof(ui::SCROLLINFO), ui::SIF_ALL | ui::SIF_DISABLENOSCROLL, 0, std::max<int32_t>(0, widest - 1),
                      UINT(width), left, 0};
    ui::SetScrollInfo(h, ui::SB_HORZ, &hz, true);
    ui::EnableScrollBar(h, ui::SB_VERT, int32_t(lines.size()) > rows);
    ui::EnableScrollBar(h, ui::SB_HORZ, widest > width);
    ui::EnableWindow(ui::GetDlgItem(dialog->Handle(), kRwClearId), !lines.empty());
}

void CdResultsWindow::Impl::OnResultsChanged() {
    if (!dialog) return;
    // This first pass brings lineHeight up to date, which the row count below needs; the second
    // pass hands the new top to the scroll bars.
    Layout();
    // The newest line comes into view; the window shows itself without taking the focus.
    const RECT rc = PaneClient();
    const int32_t rows = std::max<int32_t>(1, (rc.bottom - rc.top) / lineHeight);
    // Every change jumps to the end, even if the user had scrolled up; the sideways position is
    // kept unless the list is empty.
    top = std::max<int32_t>(0, int32_t(results.Lines().size()) - rows);
    if (results.Lines().empty()) top = left = 0;
    Layout();
    if (!results.Lines().empty() && !ui::IsWindowVisible(dialog->Handle())) ui::ShowWindow(dialog->Handle(), SW_SHOWNA);
    if (pane) pane->Invalidate(false);
}

void CdResultsWindow::Impl::Paint(ui::DC* dc, const RECT& client) {
    const HBRUSH white = ui::CreateSolidBrush(RGB(255, 255, 255));
    ui::FillRect(dc, &client, white);
    ui::DeleteObject(white);
    ui::SelectObject(dc, HFONT(ui::GetStockObject(DEFAULT_GUI_FONT)));
    ui::SetBkMode(dc, TRANSPARENT);
    const auto& lines = results.Lines();
    // Draws from the top line down to the lower edge, so a partly visible last line appears too,
    // though Layout counts only full rows.
    for (int32_t i = top, y = client.top; i < int32_t(lines.size()) && y < client.bottom; ++i, y += lineHeight) {
        ui::SetTextColor(dc, TypeColour(lines[size_t(i)].type));
        ui::TextOut(dc, client.left + 2 - left, y, lines[size_t(i)].text.c_str(), int(lines[size_t(i)].text.size()));
    }
}

void CdResultsWindow::Impl::Scroll(int bar, UINT code, int thumb) {
    const RECT rc = PaneClient();
    const bool vert = bar == ui::SB_VERT;
    const int32_t page = vert ? std::max<int32_t>(1, (rc.bottom - rc.top) / lineHeight) : rc.right - rc.left;
    // Arrow clicks move one line vertically but 2 pixels sideways, as top counts lines and left
    // counts pixels.
    const int32_t step = vert ? 1 : 2;
    const int32_t extent = vert ? int32_t(results.Lines().size()) : widest;
    // A reference, so that the cases below change top or left directly.
    int32_t& pos = vert ? top : left;
    switch (code) {
    case SB_LINEUP: pos -= step; break;
    case SB_LINEDOWN: pos += step; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_TOP: pos = 0; break;
    // Deliberately too far; the clamp below brings it back, for example from 100 to 90 with 10
    // rows.
    case SB_BOTTOM: pos = extent; break;
    // Other codes, such as the end of a scroll, move nothing and need no redraw.
    default: return;
    }
    pos = std::clamp<int32_t>(pos, 0, std::max<int32_t>(0, extent - page));
    Layout();
    if (pane) pane->Invalidate(false);
}

// The lines stay in the results, and the next change that leaves any line shows the window again
// through OnResultsChanged.
void CdResultsWindow::Impl::Hide() {
    if (!dialog) return;
    ui::ShowWindow(dialog->Handle(), SW_HIDE);
    if (owner) ui::SetFocus(owner);
}

CdResultsWindow::CdResultsWindow(HWND owner) : impl_(std::make_unique<Impl>()) {
    RegisterResultsDialog();
    impl_->owner = owner;
    // The view is set before the dialog exists; OnResultsChanged returns early until then.
    impl_->results.SetView(impl_.get());
    auto dialog = std::make_unique<ResultsDialog>(impl_.get());
    // If the window cannot be made, impl_->dialog stays null: lines can still be collected, but
    // nothing is shown and Handle() gives null.
    if (!dialog->Create()) return;
    impl_->dialog = std::move(dialog);
    ui::ShowWindow(impl_->dialog->Handle(), SW_HIDE);
    impl_->Layout();
}

CdResultsWindow::~CdResultsWindow() {
    // The view is detached first, so that no change notice reaches Impl during the teardown; the
    // window is destroyed while its dialog and pane objects still exist to handle the last
    // messages.
    impl_->results.SetView(nullptr);
    if (impl_->dialog && impl_->dialog->Handle()) ui::DestroyWindow(impl_->dialog->Handle());
    impl_->pane = nullptr;
}

HWND CdResultsWindow::Handle() const { return impl_->dialog ? impl_->dialog->Handle() : nullptr; }
HWND CdResultsWindow::Pane() const { return impl_->pane ? impl_->pane->Handle() : nullptr; }
CResult& CdResultsWindow::Results() { return impl_->results; }
int32_t CdResultsWindow::TopLine() const { return impl_->top; }
int32_t CdResultsWindow::LeftPixels() const { return impl_->left; }
