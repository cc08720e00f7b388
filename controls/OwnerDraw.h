#pragma once
// The record an owner-drawn control's drawing routine gets: what to draw, where, in which
// state. Window tier.
#include "platform/ui/Gdi.h"
#include "platform/ui/Types.h"

#include <cstdint>

namespace controls {

constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
// Actions.
constexpr UINT ODA_DRAWENTIRE = 0x1;
constexpr UINT ODA_SELECT = 0x2;
constexpr UINT ODA_FOCUS = 0x4;
// States.
constexpr UINT ODS_SELECTED = 0x1;
constexpr UINT ODS_DISABLED = 0x4;
constexpr UINT ODS_FOCUS = 0x10;

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    int itemID;  // list item index, -1 for none (the selection field)
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    ui::DC* hDC;
    RECT rcItem;
    uintptr_t itemData;
};

// Plain drawing the controls share: a rectangle in one colour, a one-pixel line (the end
// point excluded).
inline void FillSolid(ui::DC* dc, const RECT& r, COLORREF color) {
    HBRUSH brush = ui::CreateSolidBrush(color);
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

inline void SolidLine(ui::DC* dc, int x0, int y0, int x1, int y1, COLORREF color) {
    HPEN pen = ui::CreatePen(PS_SOLID, 1, color);
    HPEN old = ui::SelectObject(dc, pen);
    ui::MoveToEx(dc, x0, y0, nullptr);
    ui::LineTo(dc, x1, y1);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

}  // namespace controls
