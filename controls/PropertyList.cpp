/*
 * Paints a group frame in place of a dialog control, and keeps a locked list of strings that
 * passes selection calls on to a combo box when a dialog is attached. The list is a ring of linked
 * elements around a head that holds no string; each string is a heap copy made in Append and freed
 * in Clear. Walks end on coming back to the head. Assign holds the source's lock throughout while
 * it refills the target through Clear and Append.
 */
#include "controls/PropertyList.h"

#include "controls/Subclass.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"

#include <cstdlib>
#include <cstring>

namespace controls {

// ---- CMBProperty ---------------------------------------------------------------------

KOR_MESSAGE_MAP(CMBProperty, ui::Window, ui::OnMessage<&CMBProperty::OnPaint>(WM_PAINT));

CMBProperty::~CMBProperty() { Destroy(); }

ui::WindowClass CMBProperty::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    wc.background = ui::kNoBackground;
    return wc;
}

int32_t CMBProperty::Attach(int32_t controlId, ui::Window* dialog, uint32_t ownerValue) {
    // The owner and its value are stored only after subclassing worked, so a failed call leaves
    // the earlier ones in place.
    if (!dialog || !SubclassDlgItem(*this, dialog->Handle(), controlId)) return 0;
    m_dialog = dialog;
    m_value = ownerValue;
    return 1;
}

LRESULT CMBProperty::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT r = GetClientRect();
    struct Line {
        int x0, y0, x1, y1;
        COLORREF c;
    };
    // The top edge lies five pixels down: room for a caption above it.
    const Line lines[] = {
        {r.left, r.bottom - 2, r.right - 2, r.bottom - 2, 0x010101},
        {r.left + 1, r.bottom - 3, r.right - 3, r.bottom - 3, 0x646464},
        {r.right - 2, r.top + 6, r.right - 2, r.bottom - 1, 0x010101},
        {r.right - 3, r.top + 6, r.right - 3, r.bottom - 2, 0x646464},
        {r.left, r.top + 5, r.left, r.bottom - 2, RGB(255, 255, 255)},
        {r.left + 1, r.top + 5, r.right - 2, r.top + 5, RGB(255, 255, 255)},
    };
    // LineTo leaves out its end pixel, so the edges meet without overlapping: in a 100 by 50
    // client area the outer bottom line covers x 0 to 97 at y 48, and the outer right line covers
    // x 98, y 6 to 48.
    for (const Line& l : lines) {
        HPEN pen = ui::CreatePen(PS_SOLID, 1, l.c);
        HPEN old = ui::SelectObject(dc, pen);
        ui::MoveToEx(dc, l.x0, l.y0, nullptr);
        ui::LineTo(dc, l.x1, l.y1);
        // The old pen goes back first, as a pen still selected into a DC must not be deleted.
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
    }
    ui::EndPaint(Handle(), &ps);
    return 0;
}

// ---- CMRListElem ---------------------------------------------------------------------

CMRListElem::CMRListElem(CMRListElem* after, void* data) : m_data(data) {
    if (!after) return;
    m_prev = after;
    m_next = after->m_next;
    after->m_next->m_prev = this;
    after->m_next = this;
}

// Closes the gap in the old ring first, then links the run between this ring's last element and
// this one. m_prev is overwritten at the end because the steps before still need that last
// element.
void CMRListElem::Splice(CMRListElem* first, CMRListElem* last) {
    first->m_prev->m_next = last->m_next;
    last->m_next->m_prev = first->m_prev;
    first->m_prev = m_prev;
    last->m_next = this;
    m_prev->m_next = first;
    m_prev = last;
}

CMRListElem::~CMRListElem() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
}

// ---- CComboBoxList -------------------------------------------------------------------

CComboBoxList::CComboBoxList() = default;

CComboBoxList::~CComboBoxList() { Clear(); }

void CComboBoxList::SaveCursor() const {
    // Holding the lock until the cursor is restored keeps the list still meanwhile.
    m_lock.Enter();
    if (m_savedCount < kCursorStack) m_saved[m_savedCount] = m_cursor;
    // The count goes on past the eight slots so that saves and restores still pair: a ninth nested
    // save stores nothing, and its restore brings the count to 8 and leaves the cursor alone.
    ++m_savedCount;
}

void CComboBoxList::RestoreCursor() const {
    --m_savedCount;
    if (m_savedCount < kCursorStack) m_cursor = m_saved[m_savedCount];
    m_lock.Leave();
}

void CComboBoxList::Clear() {
    // The elements leave the list under the lock and are freed outside it, so another
    // thread never sees a string that is being freed.
    m_lock.Enter();
    CMRListElem* first = m_head.GetNext();
    CMRListElem detached;
    if (first) {
        CMRListElem* last = m_head.GetPrev();
        detached.Splice(first, last);
    }
    m_count = 0;
    m_cursor = nullptr;
    m_lock.Leave();
    // Deleting an element unlinks it, so GetNext moves on and returns null once only the local
    // head is left.
    while (CMRListElem* e = detached.GetNext()) {
        std::free(e->GetData());
        delete e;
    }
}

int32_t CComboBoxList::Append(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    // A null text becomes an empty string; the zeroed extra byte ends the copy.
    char* copy = static_cast<char*>(std::calloc(n + 1, 1));
    if (!copy) return 0;
    if (n) std::memcpy(copy, text, n);
    m_lock.Enter();
    // In an empty list GetPrev gives null, and the head itself is the predecessor.
    CMRListElem* last = m_head.GetPrev() ? m_head.GetPrev() : &m_head;
    CMRListElem* e = new (std::nothrow) CMRListElem(last, copy);
    if (e) ++m_count;
    m_lock.Leave();
    if (!e) std::free(copy);
    return e ? 1 : 0;
}

int32_t CComboBoxList::Assign(const CComboBoxList& other) {
    if (&other == this) return 1;
    other.SaveCursor();
    Clear();
    m_selected = other.m_selected;
    m_dialog = other.m_dialog;
    int32_t ok = 1;
    for (CMRListElem* e = other.m_head.GetNext(); e && e != &other.m_head; e = e->GetNext()) {
        other.m_cursor = e;
        if (!Append(static_cast<const char*>(e->GetData()))) {
            ok = 0;
            break;
        }
    }
    other.RestoreCursor();
    return ok;
}

const char* CComboBoxList::GetAt(int32_t index) {
    if (index < 0) return nullptr;
    m_lock.Enter();
    const char* found = nullptr;
    int32_t i = 0;
    for (CMRListElem* e = m_head.GetNext(); e && e != &m_head; e = e->GetNext(), ++i) {
        m_cursor = e;
        if (i == index) {
            found = static_cast<const char*>(e->GetData());
            break;
        }
    }
    m_lock.Leave();
    return found;
}

int32_t CComboBoxList::GetCurSel(int32_t comboId) {
    if (m_dialog) return int32_t(ui::SendDlgItemMessage(m_dialog, comboId, CB_GETCURSEL, 0, 0));
    return m_selected;
}

int32_t CComboBoxList::SetCurSel(int32_t comboId, int32_t index) {
    if (m_dialog) return int32_t(ui::SendDlgItemMessage(m_dialog, comboId, CB_SETCURSEL, WPARAM(index), 0));
    m_lock.Enter();
    const bool valid = index >= 0 && index <= m_count;
    if (valid) m_selected = index;
    m_lock.Leave();
    return valid ? index : -1;
}

}  // namespace controls
