#pragma once
// XQ_ComboBox: an owner-drawn drop-down list whose items can be marked not selectable
// (bit 28 of the item data). Those are drawn grey and cannot be chosen; choosing a
// selectable item announces WM_COMBO_ACCEPTED to the parent. Our own control: it takes
// the combo-box messages below. Window tier, ui thread.
#include "controls/OwnerDraw.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr UINT WM_COMBO_ACCEPTED = 1374;  // wParam control id, lParam 0

namespace controls {

constexpr uintptr_t kComboItemSelectable = 0x10000000;

// Combo-box messages besides those of ui/Types.h.
constexpr UINT kCbShowDropDown = 0x014F;    // wParam 1 open, 0 close
constexpr UINT kCbGetItemData = 0x0150;
constexpr UINT kCbSetItemData = 0x0151;
constexpr UINT kCbGetDroppedState = 0x0157;
constexpr UINT kCbFindStringExact = 0x0158;  // wParam: search after this index (-1 = all)
constexpr UINT kCbnSelEndOk = 9;

class XQ_ComboBox : public ui::Window {
public:
    XQ_ComboBox();
    ~XQ_ComboBox() override;

    // Takes the place of the dialog item (the owner-drawn style with strings); 0 when
    // there is none.
    int Attach(HWND dialog, int id);
    // For an index below the item count: sets or clears bit 28 of its item data.
    void EnableItem(int index, int selectable);
    // Bit 28 of the item data; 1 for any index that names no item.
    virtual int IsItemEnabled(int index) const;
    virtual void DrawItem(const DRAWITEMSTRUCT* dis);

    int AddString(const char* text);
    int GetCount() const { return int(m_items.size()); }
    int GetCurSel() const { return m_cursel; }
    bool IsDropped() const { return m_list != nullptr; }
    HWND ListWindow() const;
    // Where item index lies in the open list (client coordinates of ListWindow()).
    RECT ListItemRect(int index) const;
    const std::string& PreviousText() const { return m_previousText; }
    uint32_t StyleWord() const { return m_styleWord; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ui::WindowClass GetWindowClass() const override;

    static constexpr int kItemHeight = 16;
    static constexpr int kButtonWidth = 16;

private:
    class DropList;
    friend class DropList;
    struct Item {
        std::string text;
        uintptr_t data;
    };
    void Paint();
    void OpenList();
    void CloseList();
    void ChooseFromList(int index);
    void KeySelect(UINT vk, WPARAM ch);
    void Select(int index, bool byUser);
    void SelectionEndOk();
    int FindExact(int after, const char* text) const;
    void DrawEntry(ui::DC* dc, int index, const RECT& rc, UINT action, UINT state);

    std::vector<Item> m_items;
    int m_cursel = -1;
    std::string m_previousText;
    int m_controlId = 0;
    uint32_t m_styleWord = 0;
    std::unique_ptr<DropList> m_list;
};

}  // namespace controls
