#pragma once
// Resource tables compiled into the program: dialog templates by id, menus by name and
// the string table. Product code registers its tables at start-up (ui thread); lookups
// return null when nothing is registered under the key. Registering a key again
// replaces the earlier entry.
#include "platform/ui/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Control kinds of a dialog template item.
enum class ControlKind : uint8_t {
    kButton,
    kDefButton,     // the button Enter presses
    kCheckBox,
    kRadioButton,   // auto radio: a group runs from a WS_GROUP item to the next one
    kGroupBox,
    kStatic,
    kEdit,
    kComboDropDown, // editable text with a list
    kComboDropList, // choice from the list only
    kListBox,
    kProgress,
    kSlider,        // TBS_VERT: vertical (WM_VSCROLL), else horizontal (WM_HSCROLL)
    kScrollBar,     // SBS_VERT: vertical
    kCustom,        // a plain child window the dialog class may replace (owner-drawn)
    kListView,      // report-mode list (ui/CommonControls.h: LVM_*, LVN_*)
    kTreeView,      // TVM_*, TVN_*
    kTab,           // TCM_*, TCN_*
    kHotKey,        // one key combination typed into it (HKM_*); EN_CHANGE when it changes
};

// Rectangles in dialog units (see DialogUnitsToPixels).
struct DialogItem {
    ControlKind kind;
    int32_t id;
    std::string text;
    int16_t x, y, cx, cy;
    uint32_t style;  // WS_GROUP, WS_DISABLED, WS_TABSTOP, TBS_VERT, SBS_VERT, LBS_MULTIPLESEL,
                     // LBS_EXTENDEDSEL; all items are
                     // visible children
};

// One item of a template, its place and size in dialog units.
inline DialogItem MakeDialogItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                                 uint32_t style = 0) {
    return {kind, id, text ? text : "", int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

struct DialogTemplate {
    int32_t id = 0;
    std::string caption;
    int16_t cx = 0, cy = 0;   // client size in dialog units
    std::string fontFace;     // e.g. "MS Sans Serif"; mapped like every font of the program
    int16_t fontPointSize = 0;  // 0 = 8
    std::vector<DialogItem> items;
};

// Menu item flags.
constexpr uint32_t MF_ENABLED = 0x0000u;
constexpr uint32_t MF_GRAYED = 0x0001u;
constexpr uint32_t MF_DISABLED = 0x0002u;
constexpr uint32_t MF_CHECKED = 0x0008u;
constexpr uint32_t MF_POPUP = 0x0010u;      // implied by a non-empty items list
constexpr uint32_t MF_SEPARATOR = 0x0800u;

struct MenuItem {
    std::string text;   // '&' marks the mnemonic
    UINT id = 0;        // command id (0 for popups and separators)
    uint32_t flags = 0; // MF_*
    std::vector<MenuItem> items;  // a nested popup when not empty
};

struct MenuRecord;
using HMENU = const MenuRecord*;

// A template for a dialog built in code, in the 8-point "MS Sans Serif" dialog font;
// the caller adds the items (and sets cy later where the items decide it).
DialogTemplate NewDialogTemplate(int32_t id, const char* caption, int16_t cx, int16_t cy);
bool RegisterDialogTemplate(const DialogTemplate& tmpl);
const DialogTemplate* FindDialogTemplate(int32_t id);

// Registering a name again replaces its items and keeps its handle (frames showing it
// call DrawMenuBar to show the new items).
HMENU RegisterMenu(const char* name, const std::vector<MenuItem>& items);
HMENU LoadMenu(const char* name);
const std::vector<MenuItem>* GetMenuItems(HMENU menu);

bool RegisterString(UINT id, const char* text);
// Null for an unknown id; valid until the id is registered again.
const char* LoadString(UINT id);

// Bitmap resources: the bytes of a bitmap file (BMP), by number or by name. The
// pointer stays valid until the key is registered again.
bool RegisterBitmapResource(int32_t id, std::vector<uint8_t> bmpBytes);
bool RegisterBitmapResource(const char* name, std::vector<uint8_t> bmpBytes);
const std::vector<uint8_t>* FindBitmapResource(int32_t id);
const std::vector<uint8_t>* FindBitmapResource(const char* name);

// Dialog units to pixels with one fixed base for every dialog, so layouts are the same on
// every machine: an 8-pt Liberation Sans dialog font at 96 dpi has an average character
// width of 6 and a height of 13 pixels; a horizontal unit is a quarter of the width, a
// vertical unit an eighth of the height (rounded to the nearest pixel).
constexpr int32_t kDialogBaseX = 6;
constexpr int32_t kDialogBaseY = 13;
int32_t DialogUnitsToPixelsX(int32_t du);
int32_t DialogUnitsToPixelsY(int32_t du);
// Converts rect in place (left/right horizontally, top/bottom vertically).
bool MapDialogRect(RECT* rect);

}  // namespace ui
