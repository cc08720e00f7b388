#pragma once
// CMBProperty: the raised frame drawn around a group of controls of the dynamics and
// plug-in dialogs. CComboBoxList: a guarded string list with a current selection that
// stands in for a combo box while no dialog is attached (the real-time effect and the
// dialog both use it). Window tier; the list may be used from any thread.
#include "platform/base/Thread.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>

namespace controls {

class CMBProperty : public ui::Window {
public:
    CMBProperty() = default;
    ~CMBProperty() override;
    // thread: ui. Takes the place of the dialog's control; 0 when it cannot.
    int32_t Attach(int32_t controlId, ui::Window* dialog, uint32_t ownerValue);
    ui::Window* Owner() const { return m_dialog; }
    uint32_t OwnerValue() const { return m_value; }
    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    ui::Window* m_dialog = nullptr;
    uint32_t m_value = 0;
};

// One element of a circular doubly linked list: alone it is the head (pointing to itself).
class CMRListElem {
public:
    CMRListElem() = default;                      // a list head
    CMRListElem(CMRListElem* after, void* data);  // inserted after `after`
    ~CMRListElem();                               // unlinks it
    CMRListElem(const CMRListElem&) = delete;
    CMRListElem& operator=(const CMRListElem&) = delete;
    void* GetData() const { return m_data; }
    // Null when the element points to itself.
    CMRListElem* GetNext() const { return m_next == this ? nullptr : m_next; }
    CMRListElem* GetPrev() const { return m_prev == this ? nullptr : m_prev; }
    // Moves the run first..last of another list to the end of this one.
    void Splice(CMRListElem* first, CMRListElem* last);

private:
    CMRListElem* m_prev = this;
    CMRListElem* m_next = this;
    void* m_data = nullptr;
};

class CComboBoxList {
public:
    CComboBoxList();
    ~CComboBoxList();
    CComboBoxList(const CComboBoxList&) = delete;
    CComboBoxList& operator=(const CComboBoxList&) = delete;

    void Clear();
    // Unless other is this list: a copy of its strings, selection and dialog. 0 when memory
    // ran out (the list then holds the strings copied so far).
    int32_t Assign(const CComboBoxList& other);
    // Appends a copy of the string; 0 when memory runs out.
    int32_t Append(const char* text);
    // The string at the index, null when the list is shorter. Valid until it is removed.
    const char* GetAt(int32_t index);
    // With a dialog: its combo box (thread: ui). Else the stored index.
    int32_t GetCurSel(int32_t comboId);
    // Without a dialog: stores an index 0..count (count included) and returns it, else -1.
    int32_t SetCurSel(int32_t comboId, int32_t index);
    void AttachDialog(HWND dialog) { m_dialog = dialog; }
    HWND Dialog() const { return m_dialog; }
    int32_t Count() const { return m_count; }

private:
    void SaveCursor() const;
    void RestoreCursor() const;

    mutable plat::CriticalSection m_lock;
    CMRListElem m_head;
    mutable CMRListElem* m_cursor = nullptr;
    int32_t m_count = 0;
    static constexpr int32_t kCursorStack = 8;
    mutable CMRListElem* m_saved[kCursorStack] = {};
    mutable int32_t m_savedCount = 0;
    int32_t m_selected = 0;
    HWND m_dialog = nullptr;
};

}  // namespace controls
