/*
 * Implements a one-line text edit that keeps its own UTF-8 text, selection and horizontal scroll
 * and paints them itself. Messages go through the class's message map first and reach EditDefault
 * when the map does not take them. Typing and deleting end in ChangeText, which stores the text,
 * scrolls, repaints and then tells the parent; text set from outside goes through SetTextQuiet,
 * which tells nobody. Selection ends and caret are byte offsets into the text, and the drawing and
 * mouse code turn them into pixels by measuring the text in front of them.
 */
#include "controls/EditBase.h"

#include "controls/OwnerDraw.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"

#include <algorithm>
#include <cstring>

namespace controls {

namespace {

constexpr int kInset = 2;  // border and a pixel of air

// The dialogs' 8-point face; made once and kept for the program's run.
HFONT DefaultEditFont() {
    static HFONT font = ui::CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
    return font;
}

// UTF-8 continuation bytes have the form 10xxxxxx. The caret steps skip them so that it does not
// stop inside a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Returns the start of the following character, or the length at the end of the text. For a
// two-byte character at offset 0 the result is 2.
int NextChar(const std::string& s, int i) {
    int n = int(s.size());
    if (i >= n) return n;
    ++i;
    while (i < n && IsContinuation(s[size_t(i)])) ++i;
    return i;
}

int PrevChar(const std::string& s, int i) {
    if (i <= 0) return 0;
    --i;
    while (i > 0 && IsContinuation(s[size_t(i)])) --i;
    return i;
}

// Encodes one code point in one to four bytes. U+20AC takes the third branch and becomes E2 82 AC.
std::string Utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace

ui::HCURSOR LoadProgramCursor(int resourceId) {
    switch (resourceId) {
    case 466: return ui::LoadCursor(nullptr, ui::IDC_SIZEALL);
    case 467: return ui::LoadCursor(nullptr, ui::IDC_UPARROW);
    case 207: return ui::LoadCursor(nullptr, ui::IDC_SIZENS);
    default: return ui::LoadCursor(nullptr, ui::IDC_ARROW);
    }
}

EditBase::EditBase() : font_(DefaultEditFont()) {}

// The window has to end while this class's WindowProc still exists. Handlers of a derived class
// are already gone here, so a derived class that needs them during destruction must call Destroy
// in its own destructor.
EditBase::~EditBase() { Destroy(); }

ui::WindowClass EditBase::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Edit";
    wc.style = CS_DBLCLKS;
    wc.cursor = ui::LoadCursor(nullptr, ui::IDC_IBEAM);
    wc.background = RGB(255, 255, 255);
    return wc;
}

bool EditBase::CreateEdit(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id) {
    if (!Create(text, style | WS_CHILD | WS_VISIBLE, rect, parent, id)) return false;
    SetTextQuiet(text ? text : "");
    return true;
}

bool EditBase::CreateFromItem(const ui::DialogItem& item, HWND dialog) {
    RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
    ui::MapDialogRect(&rc);
    return CreateEdit(item.text.c_str(), item.style, rc, dialog, item.id);
}

void EditBase::GetSel(int* start, int* end) const {
    if (start) *start = std::min(anchor_, caret_);
    if (end) *end = std::max(anchor_, caret_);
}

// The anchor is the fixed end of the selection and the caret the moving one. With start 0 and end
// -1 the anchor goes to 0 and the caret to the end of the text, which selects everything. The
// anchor may lie behind the caret; GetSel puts the two in order.
void EditBase::SetSel(int start, int end) {
    int n = int(text_.size());
    if (start < 0) {
        anchor_ = caret_;
    } else {
        if (end < 0 || end > n) end = n;
        anchor_ = std::min(start, n);
        caret_ = end;
    }
    ScrollCaret();
    Redraw();
}

// Null text just deletes the selection. The change runs through ChangeText, so unlike SetTextQuiet
// it sends EN_CHANGE even when program code asked for it.
void EditBase::ReplaceSel(const char* text) {
    int a, b;
    GetSel(&a, &b);
    std::string s = text_.substr(0, size_t(a)) + (text ? text : "") + text_.substr(size_t(b));
    ChangeText(s, a + int(text ? std::strlen(text) : 0));
}

int EditBase::TextWidth(const std::string& s) const {
    if (s.empty()) return 0;
    HWND h = Handle();
    ui::DC* dc = h ? ui::GetDC(h) : nullptr;
    // Without a window or device context the width is estimated at 6 pixels per byte, so positions
    // can still be computed before the window exists.
    if (!dc) return int(s.size()) * 6;
    HFONT old = ui::SelectObject(dc, font_);
    SIZE sz = ui::GetTextExtent(dc, s.data(), int(s.size()));
    ui::SelectObject(dc, old);
    ui::ReleaseDC(h, dc);
    return sz.cx;
}

RECT EditBase::TextRect() const {
    RECT rc = GetClientRect();
    rc.left += kInset;
    rc.top += kInset;
    rc.right = std::max(rc.left, rc.right - kInset - rightReserve_);
    rc.bottom = std::max(rc.top, rc.bottom - kInset);
    return rc;
}

void EditBase::SetRightReserve(int pixels) {
    rightReserve_ = std::max(0, pixels);
    ScrollCaret();
    Redraw();
}

int EditBase::PosFromChar(int index) const {
    index = std::clamp(index, 0, int(text_.size()));
    return TextRect().left - scroll_ + TextWidth(text_.substr(0, size_t(index)));
}

// Picks the character boundary nearest to x. A character spanning 10 to 17 has its middle at (10 +
// 17 + 1) / 2 = 14: offset 13 gives its start, offset 14 moves on to the next. Whole prefixes are
// measured, as in PosFromChar and Paint, so the three agree on where a character lies.
int EditBase::CharFromPos(int x) const {
    int rel = x - TextRect().left + scroll_;
    int prevWidth = 0;
    for (int i = 0; i < int(text_.size());) {
        int next = NextChar(text_, i);
        int w = TextWidth(text_.substr(0, size_t(next)));
        if (rel < (prevWidth + w + 1) / 2) return i;
        prevWidth = w;
        i = next;
    }
    return int(text_.size());
}

void EditBase::ScrollCaret() {
    RECT tr = TextRect();
    int width = tr.right - tr.left;
    int x = TextWidth(text_.substr(0, size_t(std::clamp(caret_, 0, int(text_.size())))));
    // Scrolls just far enough to show the caret: with 100 pixels of room and the caret at 130,
    // scroll_ goes from 0 to 30. The last step takes back scrolling that would leave empty room at
    // the right, for example after a deletion.
    if (x - scroll_ > width) scroll_ = x - width;
    if (x < scroll_) scroll_ = x;
    int total = TextWidth(text_);
    if (total - scroll_ < width) scroll_ = std::max(0, total - width);
}

void EditBase::Redraw() {
    if (Handle()) ui::InvalidateRect(Handle(), nullptr, false);
}

void EditBase::NotifyParent(UINT code) {
    HWND h = Handle();
    if (!h) return;
    // Sent, not posted: the parent's handler runs before this returns and may read or change the
    // edit. Callers therefore finish their own state first.
    ui::SendMessage(ui::GetParent(h), WM_COMMAND, MAKEWPARAM(uint32_t(ui::GetDlgCtrlID(h)), code),
                    reinterpret_cast<LPARAM>(h));
}

void EditBase::SetTextQuiet(const std::string& text) {
    text_ = text;
    anchor_ = caret_ = 0;
    scroll_ = 0;
    // Handed straight to the default procedure so that the window layer gets the text too. Sending
    // WM_SETTEXT to the window would come back through EditDefault into this method without end.
    if (Handle()) ui::DefWindowProc(Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
    Redraw();
}

void EditBase::ChangeText(const std::string& text, int caret) {
    text_ = text;
    anchor_ = caret_ = std::clamp(caret, 0, int(text_.size()));
    if (Handle()) ui::DefWindowProc(Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text_.c_str()));
    ScrollCaret();
    Redraw();
    // Last on purpose: the parent's EN_CHANGE handler must find the new text, caret and scroll
    // position in place.
    NotifyParent(EN_CHANGE);
}

void EditBase::MoveCaret(int pos, bool extend) {
    caret_ = std::clamp(pos, 0, int(text_.size()));
    if (!extend) anchor_ = caret_;
    ScrollCaret();
    Redraw();
}

void EditBase::Paint() {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return;
    RECT rc = GetClientRect();
    FillSolid(dc, rc, BackColor());
    if (BorderShown()) {
        HBRUSH frame = ui::CreateSolidBrush(RGB(122, 122, 122));
        ui::FrameRect(dc, &rc, frame);
        ui::DeleteObject(reinterpret_cast<HGDIOBJ>(frame));
    }
    RECT tr = TextRect();
    // The clip keeps scrolled text off the border and out of the right reserve. It is undone
    // before PaintExtra, which may draw in that reserve.
    ui::SaveDC(dc);
    ui::IntersectClipRect(dc, tr.left, tr.top, tr.right, tr.bottom);
    HFONT oldFont = ui::SelectObject(dc, font_);
    TEXTMETRIC tm{};
    ui::GetTextMetrics(dc, &tm);
    int y = tr.top + (tr.bottom - tr.top - tm.tmHeight) / 2;
    int x0 = tr.left - scroll_;
    ui::SetBkMode(dc, TRANSPARENT);
    ui::SetTextColor(dc, IsWindowEnabled(Handle()) ? RGB(0, 0, 0) : RGB(128, 128, 128));
    ui::TextOut(dc, x0, y, text_.data(), int(text_.size()));
    int a, b;
    GetSel(&a, &b);
    if (a != b && focused_) {
        int xa = x0 + TextWidth(text_.substr(0, size_t(a)));
        int xb = x0 + TextWidth(text_.substr(0, size_t(b)));
        RECT sel{xa, y, xb, y + tm.tmHeight};
        // The selected part is painted a second time over the normal text, starting at its
        // measured offset, and only while the edit has the focus.
        FillSolid(dc, sel, RGB(0, 120, 215));
        ui::SetTextColor(dc, RGB(255, 255, 255));
        ui::TextOut(dc, xa, y, text_.data() + a, b - a);
    }
    ui::SelectObject(dc, oldFont);
    ui::RestoreDC(dc, -1);
    PaintExtra(dc);
    if (focused_ && a == b) {
        int xc = x0 + TextWidth(text_.substr(0, size_t(caret_)));
        // The clip is gone by now, so a caret outside the text rectangle has to be left out by
        // this test.
        if (xc >= tr.left && xc <= tr.right) {
            RECT c{xc, y, xc + 1, y + tm.tmHeight};
            FillSolid(dc, c, RGB(0, 0, 0));
        }
    }
    ui::EndPaint(Handle(), &ps);
}

LRESULT EditBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (DispatchToMap(message, wParam, lParam, &r)) return r;
    return EditDefault(message, wParam, lParam);
}

LRESULT EditBase::EditDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = Handle();
    switch (message) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        text_ = cs && cs->lpszName ? cs->lpszName : "";
        anchor_ = caret_ = 0;
        return 0;
    }
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the erasing as done, because Paint fills the whole client area. A separate erase
        // would flicker.
        return 1;
    case WM_SETFONT:
        font_ = wParam ? reinterpret_cast<HFONT>(wParam) : DefaultEditFont();
        ScrollCaret();
        if (lParam) Redraw();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_SETTEXT:
        SetTextQuiet(lParam ? reinterpret_cast<const char*>(lParam) : "");
        return 1;
    case WM_SETFOCUS:
        focused_ = true;
        Redraw();
        return 0;
    case WM_KILLFOCUS:
        focused_ = false;
        Redraw();
        return 0;
    case WM_ENABLE:
        Redraw();
        return 0;
    case WM_SIZE:
        ScrollCaret();
        Redraw();
        return 0;
    case EM_SETSEL:
        SetSel(int(intptr_t(wParam)), int(lParam));
        return 0;
    case kEmGetSel: {
        int a, b;
        GetSel(&a, &b);
        if (wParam) *reinterpret_cast<int*>(wParam) = a;
        if (lParam) *reinterpret_cast<int*>(lParam) = b;
        // The packed result holds 16 bits for each position; the pointers receive the full values.
        return MAKELRESULT(uint32_t(a), uint32_t(b));
    }
    case kEmReplaceSel:
        ReplaceSel(reinterpret_cast<const char*>(lParam));
        return 0;
    case kEmScrollCaret:
        ScrollCaret();
        Redraw();
        return 1;
    case kEmCharFromPos:
        return CharFromPos(GET_X_LPARAM(lParam));
    case WM_CHAR: {
        uint32_t c = uint32_t(wParam);
        int a, b;
        GetSel(&a, &b);
        if (c == 0x08) {
            // Without a selection Backspace takes in the character before the caret and then
            // deletes like a selection. At the start of the text the range stays empty and the
            // parent hears nothing.
            if (a == b) a = PrevChar(text_, a);
            if (a != b) ChangeText(text_.substr(0, size_t(a)) + text_.substr(size_t(b)), a);
            return 0;
        }
        // Control characters such as Tab, Enter and Escape also arrive as WM_CHAR and must not
        // enter the text.
        if (c < 0x20 || c == 0x7F) return 0;
        std::string ins = Utf8(c);
        ChangeText(text_.substr(0, size_t(a)) + ins + text_.substr(size_t(b)), a + int(ins.size()));
        return 0;
    }
    case WM_KEYDOWN: {
        bool shift = ui::GetKeyState(VK_SHIFT) < 0;
        int a, b;
        GetSel(&a, &b);
        switch (wParam) {
        case VK_LEFT:
            // An arrow without Shift first collapses a selection to its edge on that side and does
            // not step further.
            if (!shift && a != b) MoveCaret(a, false);
            else MoveCaret(PrevChar(text_, caret_), shift);
            return 0;
        case VK_RIGHT:
            if (!shift && a != b) MoveCaret(b, false);
            else MoveCaret(NextChar(text_, caret_), shift);
            return 0;
        case VK_HOME: MoveCaret(0, shift); return 0;
        case VK_END: MoveCaret(int(text_.size()), shift); return 0;
        case VK_DELETE:
            if (a == b) b = NextChar(text_, b);
            if (a != b) ChangeText(text_.substr(0, size_t(a)) + text_.substr(size_t(b)), a);
            return 0;
        default: return 0;
        }
    }
    case WM_LBUTTONDOWN: {
        if (ui::GetFocus() != h) ui::SetFocus(h);
        // Setting the focus runs other windows' handlers, and one of them may have destroyed this
        // window.
        if (!ui::IsWindow(h)) return 0;
        int pos = CharFromPos(GET_X_LPARAM(lParam));
        MoveCaret(pos, (wParam & MK_SHIFT) != 0);
        selecting_ = true;
        ui::SetCapture(h);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (selecting_ && (wParam & MK_LBUTTON)) MoveCaret(CharFromPos(GET_X_LPARAM(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        if (selecting_) {
            selecting_ = false;
            if (ui::GetCapture() == h && !KeepCaptureOnButtonUp()) ui::ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        int pos = CharFromPos(GET_X_LPARAM(lParam));
        // Words are bounded by blanks alone: in "12 345" a double click at offset 4 selects bytes
        // 3 to 6.
        int s = pos, e = pos;
        while (s > 0 && text_[size_t(s - 1)] != ' ') --s;
        while (e < int(text_.size()) && text_[size_t(e)] != ' ') ++e;
        anchor_ = s;
        caret_ = e;
        ScrollCaret();
        Redraw();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the drag. A change that names this window
        // itself leaves it running.
        if (reinterpret_cast<HWND>(lParam) != h) selecting_ = false;
        return 0;
    default:
        break;
    }
    return ui::DefWindowProc(h, message, wParam, lParam);
}

}  // namespace controls
