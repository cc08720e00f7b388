/*
 * Draws and runs a drop-down list by itself: the field, its arrow button and a popup with one row
 * per item. The open list holds the mouse capture and posts its choice to the field, which closes
 * the list first and then selects. Field and rows both paint through DrawEntry and DrawItem. A
 * choice by mouse or key ends in Select, which stores the index, sets the window text and tells
 * the parent; changes made by message take the same path but stop before the parent is told.
 */
#include "controls/ComboBox.h"

#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/Subclass.h"
#include "platform/ui/Input.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace controls {
namespace {

// The list's choice reaches the combo box as a posted message: the list window is
// destroyed by it and must not be while it handles the click.
constexpr UINT kMsgListChoice = WM_USER + 0x3A0;

// Created at the first call and then shared by the combo boxes, so callers select it but must not
// delete it.
HFONT ListFont() {
    static HFONT font = ui::CreatePointFont(80, "MS Sans Serif");
    return font;
}

}  // namespace

// The open list: a popup below the field that holds the mouse until it closes.
class XQ_ComboBox::DropList : public ui::Window {
public:
    explicit DropList(XQ_ComboBox& owner) : hover_(owner.m_cursel), owner_(owner) {}
    // The window goes while the object is still a DropList, so messages sent during destruction
    // reach this WindowProc.
    ~DropList() override { Destroy(); }
    // The highlighted row, -1 for none. It starts at the current selection, and the field's key
    // handling reads and moves it while the list is open.
    int hover_;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps;
            ui::DC* dc = ui::BeginPaint(Handle(), &ps);
            if (dc) {
                for (int i = 0; i < owner_.GetCount(); ++i)
                    owner_.DrawEntry(dc, i, owner_.ListItemRect(i), ODA_DRAWENTIRE, i == hover_ ? ODS_SELECTED : 0);
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            // The rows fill their own background, so erasing first would only add flicker.
            return 1;
        case WM_MOUSEMOVE: {
            const int i = IndexAt(lParam);
            // A move outside the rows keeps the last highlight, so the return key still has a row
            // to choose.
            if (i >= 0 && i != hover_) {
                hover_ = i;
                Invalidate(false);
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            const int i = IndexAt(lParam);
            if (i >= 0 || !Inside(lParam)) Choose(i);
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (!Inside(lParam)) Choose(-1);
            return 0;
        case WM_CAPTURECHANGED:
            // lParam is the window that gains the capture. Once another window has it, clicks
            // beside the list would go unseen, so the list asks to be closed.
            if (reinterpret_cast<HWND>(lParam) != Handle()) Choose(-1);
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
        }
    }
    ui::WindowClass GetWindowClass() const override {
        ui::WindowClass wc;
        wc.name = "ComboLBox";
        wc.background = ui::kNoBackground;
        return wc;
    }
    // Set when the list is on its way out. It limits Choose to one posted message, and CloseList
    // sets it so that releasing the capture does not post another.
    bool closing_ = false;

private:
    void Choose(int index) {
        if (closing_) return;
        closing_ = true;
        // The cast through intptr_t carries -1 (close, choose nothing) through WPARAM; the field's
        // handler casts it back the same way.
        ui::PostMessage(owner_.Handle(), kMsgListChoice, WPARAM(intptr_t(index)), 0);
    }
    // Under capture the mouse can be anywhere, so the coordinates may be negative or beyond the
    // window; hence all four edges are tested.
    bool Inside(LPARAM lParam) const {
        const RECT rc = GetClientRect();
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        return x >= 0 && y >= 0 && x < rc.right && y < rc.bottom;
    }
    // The row under the mouse, or -1 outside the window or below the last item. With 16-pixel
    // rows, y = 35 gives row 2.
    int IndexAt(LPARAM lParam) const {
        if (!Inside(lParam)) return -1;
        const int i = GET_Y_LPARAM(lParam) / kItemHeight;
        return i < owner_.GetCount() ? i : -1;
    }
    XQ_ComboBox& owner_;
};

XQ_ComboBox::XQ_ComboBox() = default;

XQ_ComboBox::~XQ_ComboBox() {
    // The list holds a reference to this object and may use its window while being destroyed, so
    // it must go before Destroy.
    m_list.reset();
    Destroy();
}

ui::WindowClass XQ_ComboBox::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "ComboBox";
    wc.background = ui::kNoBackground;
    return wc;
}

int XQ_ComboBox::Attach(HWND dialog, int id) {
    if (!SubclassDlgItem(*this, dialog, id)) return 0;
    m_styleWord |= 0x1;
    return 1;
}

// Both windows are repainted because the field and the open list each show the item's grey state.
// An index that names no item is ignored.
void XQ_ComboBox::EnableItem(int index, int selectable) {
    if (index < 0 || index >= GetCount()) return;
    uintptr_t& d = m_items[size_t(index)].data;
    d = selectable ? (d | kComboItemSelectable) : (d & ~kComboItemSelectable);
    Invalidate(false);
    if (m_list) m_list->Invalidate(false);
}

// Since an index without an item counts as enabled, a caller that needs an existing item must
// check the range itself.
int XQ_ComboBox::IsItemEnabled(int index) const {
    if (index < 0 || index >= GetCount()) return 1;
    return (m_items[size_t(index)].data & kComboItemSelectable) ? 1 : 0;
}

// A new item has data 0 and is therefore not selectable until EnableItem or kCbSetItemData sets
// the bit. Null text is stored as an empty string.
int XQ_ComboBox::AddString(const char* text) {
    m_items.push_back({text ? text : "", 0});
    return GetCount() - 1;
}

HWND XQ_ComboBox::ListWindow() const { return m_list ? m_list->Handle() : nullptr; }

// The field's width serves for the list too, because OpenList creates the popup exactly that wide.
RECT XQ_ComboBox::ListItemRect(int index) const {
    const int w = GetClientRect().right;
    return RECT{0, index * kItemHeight, w, (index + 1) * kItemHeight};
}

// Compares whole texts, case included, from the item behind |after| to the end without wrapping
// round. The lower bound of 0 also covers values below -1.
int XQ_ComboBox::FindExact(int after, const char* text) const {
    if (!text) return int(CB_ERR);
    for (int i = std::max(0, after + 1); i < GetCount(); ++i)
        if (m_items[size_t(i)].text == text) return i;
    return int(CB_ERR);
}

// Fills in the structure an owner-draw control would receive, so an override of DrawItem works for
// the field and for list rows alike. Index -1 is allowed and stands for the field without a
// selection.
void XQ_ComboBox::DrawEntry(ui::DC* dc, int index, const RECT& rc, UINT action, UINT state) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = UINT(ui::GetDlgCtrlID(Handle()));
    dis.itemID = index;
    dis.itemAction = action;
    dis.itemState = state | (ui::IsWindowEnabled(Handle()) ? 0 : ODS_DISABLED);
    dis.hwndItem = Handle();
    dis.hDC = dc;
    dis.rcItem = rc;
    dis.itemData = index >= 0 && index < GetCount() ? m_items[size_t(index)].data : 0;
    DrawItem(&dis);
}

void XQ_ComboBox::DrawItem(const DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC || !(dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT | ODA_FOCUS))) return;
    ui::DC* dc = dis->hDC;
    const RECT& rc = dis->rcItem;
    if (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
        const bool enabled = !(dis->itemState & ODS_DISABLED);
        const bool selected = dis->itemState & ODS_SELECTED;
        std::string text;
        COLORREF fg = kSysWindowText, bg = WindowColor;
        if (dis->itemID >= 0) {
            const bool selectable = IsItemEnabled(dis->itemID) != 0;
            if (!enabled || !selectable) fg = kSysGrayText;
            // A highlighted item that is not selectable keeps its grey text on the normal
            // background, so the mouse over it never makes it look choosable.
            if (selectable && selected) {
                fg = kSysHighlightText;
                bg = kSysHighlight;
            }
            if (dis->itemID < GetCount()) text = m_items[size_t(dis->itemID)].text;
        } else {
            // Without an item the field shows the window's own text, cut to 1023 characters by the
            // buffer.
            char buffer[1024] = {};
            ui::GetWindowText(Handle(), buffer, sizeof buffer);
            text = buffer;
            if (selected) {
                fg = kSysHighlightText;
                bg = kSysHighlight;
            }
        }
        // Opaque text clipped to the item: the background fills the whole rectangle.
        const int saved = ui::SaveDC(dc);
        ui::IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
        FillSolid(dc, rc, bg);
        ui::SelectObject(dc, ListFont());
        ui::SetTextColor(dc, fg);
        ui::SetBkColor(dc, bg);
        ui::SetBkMode(dc, OPAQUE);
        ui::TextOut(dc, rc.left + 2, rc.top + 2, text.c_str(), -1);
        // Takes back the clip, font and colours together, so the next row or the button does not
        // inherit them.
        ui::RestoreDC(dc, saved);
    }
    // DrawFocusRect inverts pixels, so a second call would remove the frame; it is drawn for a
    // pure focus action and not as part of a full draw.
    if (dis->itemAction == ODA_FOCUS) ui::DrawFocusRect(dc, &rc);
}

void XQ_ComboBox::Paint() {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return;
    const RECT client = GetClientRect();
    // In a window narrower than the button the field shrinks to zero width instead of getting a
    // negative one.
    RECT field{client.left, client.top, std::max(client.left, client.right - kButtonWidth), client.bottom};
    const bool focused = ui::GetFocus() == Handle();
    DrawEntry(dc, m_cursel, field, ODA_DRAWENTIRE, focused ? (ODS_SELECTED | ODS_FOCUS) : 0);
    // The drop button with its arrow.
    RECT button{field.right, client.top, client.right, client.bottom};
    FillSolid(dc, button, DialogColor);
    // The button looks sunken while the list is open, which is why OpenList and CloseList both
    // invalidate the field.
    DrawBevel(dc, button, m_list ? -1 : 1);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    const COLORREF arrow = ui::IsWindowEnabled(Handle()) ? RGB(0, 0, 0) : kSysGrayText;
    // Four centred pixel rows, 7, 5, 3 and 1 wide, make an arrow that points down.
    for (int i = 0; i < 4; ++i)
        for (int x = cx - 3 + i; x <= cx + 3 - i; ++x) ui::SetPixel(dc, x, cy - 2 + i, arrow);
    ui::EndPaint(Handle(), &ps);
}

void XQ_ComboBox::OpenList() {
    if (m_list || !ui::IsWindowEnabled(Handle())) return;
    POINT origin{0, GetClientRect().bottom};
    ui::ClientToScreen(Handle(), &origin);
    // An empty list still gets the height of one row; three items give 48 pixels.
    const int h = std::max(1, GetCount()) * kItemHeight;
    auto list = std::make_unique<DropList>(*this);
    const RECT rect{origin.x, origin.y, origin.x + GetClientRect().right, origin.y + h};
    if (!list->Create("", WS_POPUP | WS_VISIBLE, rect, ui::GetTopLevel(Handle()), 0, WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
        return;
    // Stored only once the window exists. If creation fails, the local pointer frees the object
    // and the box stays closed.
    m_list = std::move(list);
    // With the capture the list also receives clicks beside it, which is how it learns that it
    // should close.
    ui::SetCapture(m_list->Handle());
    Invalidate(false);
}

void XQ_ComboBox::CloseList() {
    if (!m_list) return;
    // m_list is emptied before the capture is released and the window destroyed. Messages that
    // come back during these steps then find the box closed, and a nested CloseList returns at
    // once.
    std::unique_ptr<DropList> list = std::move(m_list);
    list->closing_ = true;
    if (ui::GetCapture() == list->Handle()) ui::ReleaseCapture();
    list.reset();
    Invalidate(false);
}

// A click on a selectable item chooses it; a not selectable one, or a click beside the
// list, closes the list and changes nothing.
void XQ_ComboBox::ChooseFromList(int index) {
    // The list closes before the selection, so the parent's handlers run with no list open and no
    // capture held by it.
    CloseList();
    if (index >= 0 && IsItemEnabled(index)) Select(index, true);
}

// Index -1 clears the selection and the text; anything else out of range is ignored. Only with
// byUser does the parent hear of it, so a program can set the selection without triggering its own
// handlers.
void XQ_ComboBox::Select(int index, bool byUser) {
    if (index < -1 || index >= GetCount()) return;
    const bool changed = index != m_cursel;
    m_cursel = index;
    // The text goes straight to the default procedure. The window text has to match the selection
    // because SelectionEndOk reads it back.
    ui::DefWindowProc(Handle(), WM_SETTEXT, 0,
                      reinterpret_cast<LPARAM>(index >= 0 ? m_items[size_t(index)].text.c_str() : ""));
    Invalidate(false);
    if (!byUser) return;
    HWND parent = ui::GetParent(Handle());
    const int id = ui::GetDlgCtrlID(Handle());
    // Choosing the current item again sends no CBN_SELCHANGE but still runs SelectionEndOk, so the
    // parent can receive WM_COMBO_ACCEPTED for it.
    if (changed)
        ui::SendMessage(parent, WM_COMMAND, MAKEWPARAM(UINT(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(Handle()));
    SelectionEndOk();
}

// Works from the window text as it stands after the parent handled CBN_SELCHANGE, not from the
// index. Among items with equal text, the first one's bit decides whether the parent is told.
void XQ_ComboBox::SelectionEndOk() {
    char buffer[1024] = {};
    ui::GetWindowText(Handle(), buffer, sizeof buffer);
    m_previousText = buffer;
    m_controlId = ui::GetDlgCtrlID(Handle());
    const int found = FindExact(-1, buffer);
    if (found >= 0 && IsItemEnabled(found))
        ui::SendMessage(ui::GetParent(Handle()), WM_COMBO_ACCEPTED, WPARAM(m_controlId), 0);
}

// The keyboard's candidate stands when it is below 0 or selectable; otherwise nothing
// changes, so a not selectable item is never reached by keys.
void XQ_ComboBox::KeySelect(UINT vk, WPARAM ch) {
    const int count = GetCount();
    if (!count) return;
    // With the list open the keys move only its highlight, and nothing is selected until return;
    // with it closed each key selects at once.
    const int current = m_list ? m_list->hover_ : m_cursel;
    int candidate = current;
    switch (vk) {
    // With no selection (-1), up and down both lead to item 0; at either end the candidate stays
    // in range.
    case VK_UP: case VK_LEFT: candidate = std::max(0, current - 1); break;
    case VK_DOWN: case VK_RIGHT: candidate = std::min(count - 1, current + 1); break;
    case VK_HOME: candidate = 0; break;
    case VK_END: candidate = count - 1; break;
    case 0: {
        // A character: the next item starting with it, after the current one.
        candidate = -1;
        // Starts behind the current item, wraps round and tries the current one last: with 5 items
        // and current 3 the order is 4, 0, 1, 2, 3.
        for (int k = 1; k <= count; ++k) {
            const int i = (current + k + count) % count;
            const std::string& t = m_items[size_t(i)].text;
            // std::tolower needs a non-negative value, so a character above 127 is first made
            // unsigned.
            if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == std::tolower(int(ch))) {
                candidate = i;
                break;
            }
        }
        if (candidate < 0) return;
        break;
    }
    default: return;
    }
    // Without the first test, a key held at the end of the list would send WM_COMBO_ACCEPTED over
    // and over, since Select announces an unchanged choice too.
    if (candidate == current || !IsItemEnabled(candidate)) return;
    if (m_list) {
        m_list->hover_ = candidate;
        m_list->Invalidate(false);
    } else {
        Select(candidate, true);
    }
}

LRESULT XQ_ComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        ui::SetFocus(Handle());
        if (m_list) CloseList();
        else OpenList();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate(false);
        return 0;
    case WM_GETDLGCODE:
        return 0;
    case WM_KEYDOWN:
        // Return and escape have a meaning only while the list is open; otherwise they fall
        // through to KeySelect, which ignores them.
        if (m_list && wParam == VK_RETURN) {
            ChooseFromList(m_list->hover_);
        } else if (m_list && wParam == VK_ESCAPE) {
            CloseList();
        } else if (wParam == VK_F4 || ((wParam == VK_DOWN || wParam == VK_UP) && ui::GetKeyState(VK_MENU) < 0)) {
            if (m_list) CloseList();
            else OpenList();
        } else {
            KeySelect(UINT(wParam), 0);
        }
        return 0;
    case WM_CHAR:
        // Return, escape, tab and backspace also arrive as characters; they and the space are no
        // search letters.
        if (wParam > ' ') KeySelect(0, wParam);
        return 0;
    case CB_ADDSTRING:
        return AddString(reinterpret_cast<const char*>(lParam));
    case CB_GETCOUNT:
        return GetCount();
    case CB_GETCURSEL:
        return m_cursel;
    case CB_SETCURSEL:
        // An index out of range clears the selection and reports CB_ERR. Index -1 clears it as
        // well, and the returned m_cursel is then -1.
        if (int(wParam) < -1 || int(wParam) >= GetCount()) {
            Select(-1, false);
            return CB_ERR;
        }
        Select(int(wParam), false);
        return m_cursel;
    case CB_RESETCONTENT:
        // The list must close before the items go, because its highlight is an index into them.
        CloseList();
        m_items.clear();
        Select(-1, false);
        return 0;
    case CB_GETLBTEXT: {
        const int i = int(wParam);
        if (i < 0 || i >= GetCount() || !lParam) return CB_ERR;
        const std::string& t = m_items[size_t(i)].text;
        // Copies the terminating zero too, so the caller's buffer needs one byte more than
        // CB_GETLBTEXTLEN reports.
        std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
        return LRESULT(t.size());
    }
    case CB_GETLBTEXTLEN:
        return int(wParam) >= 0 && int(wParam) < GetCount() ? LRESULT(m_items[size_t(wParam)].text.size()) : CB_ERR;
    case kCbGetItemData:
        return int(wParam) >= 0 && int(wParam) < GetCount() ? LRESULT(m_items[size_t(wParam)].data) : CB_ERR;
    case kCbSetItemData:
        if (int(wParam) < 0 || int(wParam) >= GetCount()) return CB_ERR;
        // Replaces the whole data word, including the selectable bit; a caller storing its own
        // value must include that bit to keep the item choosable.
        m_items[size_t(wParam)].data = uintptr_t(lParam);
        Invalidate(false);
        return 0;
    case kCbFindStringExact:
        return FindExact(int(wParam), reinterpret_cast<const char*>(lParam));
    case kCbShowDropDown:
        if (wParam) OpenList();
        else CloseList();
        return 1;
    case kCbGetDroppedState:
        return m_list ? 1 : 0;
    case kMsgListChoice:
        // A posted choice can arrive after the list was closed in another way, such as by escape;
        // it is then dropped.
        if (m_list) ChooseFromList(int(intptr_t(wParam)));
        return 0;
    default:
        return Window::WindowProc(message, wParam, lParam);
    }
}

}  // namespace controls
