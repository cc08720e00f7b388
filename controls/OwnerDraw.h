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

}  // namespace controls
