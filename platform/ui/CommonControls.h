#pragma once
// The common controls: status bar and tool bars (control bars of a frame), the scroll
// bars of any window, list view, tree view and tab control (also as dialog template
// items, ui/Resources.h), the colour and font dialogs, and files dropped on a window.
// Everything here is for the ui thread.
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

// ---- status bar ------------------------------------------------------------------------

// Pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;   // raised border
constexpr UINT SBPS_DISABLED = 0x0400; // text not drawn
constexpr UINT SBPS_STRETCH = 0x0800;  // takes the room the others leave
constexpr UINT ID_SEPARATOR = 0;

// Panes side by side, drawn by the bar itself into its buffer (so a DC on the bar may
// paint into a pane, e.g. a progress bar, until the pane's text changes).
class StatusBar : public ControlBar {
public:
    StatusBar();
    ~StatusBar() override;
    // A child of the frame with id kIdwStatusBar; the frame places it at the bottom.
    bool CreateBar(FrameWindow* frame, uint32_t style = WS_CHILD | WS_VISIBLE, int32_t id = kIdwStatusBar);
    // One pane per id: ID_SEPARATOR = a stretching pane, else the pane is as wide as the
    // id's registered string (LoadString) and starts with that text empty.
    bool SetIndicators(const UINT* ids, int count);
    int GetCount() const;
    bool SetPaneInfo(int index, UINT id, UINT style, int width);
    bool GetPaneInfo(int index, UINT* id, UINT* style, int* width) const;
    bool SetPaneStyle(int index, UINT style);
    UINT GetPaneStyle(int index) const;
    // Repaints the pane at once; false for a bad index.
    bool SetPaneText(int index, const char* text);
    std::string GetPaneText(int index) const;
    // Client rectangle of a pane (inside its border).
    bool GetItemRect(int index, RECT* rect) const;
    // The font the panes' texts are drawn in (the bar owns it); for what is drawn over a pane.
    HFONT Font() const { return font_; }

    SIZE CalcFixedSize() const override;
    bool Stretches() const override { return true; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    WindowClass GetWindowClass() const override;

    struct Pane {
        UINT id;
        UINT style;
        int width;  // text width for fixed panes
        std::string text;
    };

private:
    void Layout(std::vector<RECT>* out) const;
    void PaintPane(DC* dc, int index, const RECT& r);
    void RepaintPane(int index);  // at once, through a DC of the bar
    std::vector<Pane> panes_;
    HFONT font_ = nullptr;
};

// ---- tool bar ------------------------------------------------------------------------------

// Button styles.
constexpr UINT TBBS_BUTTON = 0x0000;
constexpr UINT TBBS_SEPARATOR = 0x0001;
constexpr UINT TBBS_CHECKBOX = 0x0002;  // toggles; the check comes from the command update
constexpr UINT TBBS_GROUP = 0x0004;
constexpr UINT TBBS_CHECKGROUP = TBBS_CHECKBOX | TBBS_GROUP;  // radio-like
constexpr UINT TBBS_DROPDOWN = 0x0008;  // arrow part sends TBN_DROPDOWN via WM_NOTIFY
// Button states.
constexpr UINT TBBS_CHECKED = 0x0100;
constexpr UINT TBBS_DISABLED = 0x0400;
constexpr UINT TBBS_PRESSED = 0x0200;

// WM_NOTIFY code of the arrow part of a TBBS_DROPDOWN button (NMTOOLBAR).
constexpr UINT TBN_DROPDOWN = UINT(-710);
struct NMTOOLBAR {
    NMHDR hdr;
    int iItem;      // command id of the button
    RECT rcButton;  // the button in the bar's client coordinates
};

struct ToolButton {
    UINT id = 0;         // command (0 for a separator)
    UINT style = TBBS_BUTTON;
    int image = -1;      // index into the bitmap strip, -1 none
    std::string tip;     // tooltip text
    int width = 0;       // separators: width in pixels (0 = default 8)
};

// Draws button image (image index) into dc at rect; state: TBBS_CHECKED / TBBS_DISABLED /
// TBBS_PRESSED (held down).
using ToolImageDrawer = std::function<void(DC* dc, int image, const RECT& rect, UINT state)>;

// Buttons in one row over the toolkit's buttons. A click sends WM_COMMAND (LOWORD the
// id, HIWORD BN_CLICKED, lParam the bar) to the bar's owner frame; enable and check state
// come from the command update (FrameWindow::UpdateControlBarsCmdUI, run on idle).
class ToolBar : public ControlBar {
public:
    ToolBar();
    ~ToolBar() override;
    bool CreateBar(FrameWindow* frame, uint32_t style = WS_CHILD | WS_VISIBLE, int32_t id = kIdwToolBar);
    // Images: equal-width parts of a strip bitmap (copied; pixels of the key colour are
    // transparent, CLR_INVALID none) or drawn by a callback.
    bool SetBitmap(HBITMAP strip, SIZE image, COLORREF transparent = CLR_INVALID);
    void SetImageDrawer(ToolImageDrawer drawer, SIZE image);
    // Button and image sizes (default 23 x 22 and 16 x 15).
    void SetSizes(SIZE button, SIZE image);
    bool SetButtons(const std::vector<ToolButton>& buttons);
    int GetCount() const;
    bool GetButton(int index, ToolButton* button) const;
    int CommandToIndex(UINT id) const;  // -1 for none
    bool GetItemRect(int index, RECT* rect) const;
    // The state bits as the last update left them (TBBS_CHECKED, TBBS_DISABLED).
    UINT GetButtonState(int index) const;
    bool SetButtonState(int index, UINT state);
    // The buttons' tips shown while the mouse rests on them (on at creation).
    void ShowToolTips(bool on);
    bool ToolTipsShown() const;

    SIZE CalcFixedSize() const override;
    void OnUpdateCmdUI(CmdTarget* target) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    WindowClass GetWindowClass() const override;

    struct Native;

private:
    void Rebuild();
    Native* native_;
};

// ---- window scroll bars (WS_HSCROLL / WS_VSCROLL) ------------------------------------------
// The bars of a window sit outside its client area. User actions send WM_HSCROLL /
// WM_VSCROLL to the window itself (LOWORD(wParam) SB_* code, HIWORD the thumb position
// for SB_THUMBTRACK / SB_THUMBPOSITION, lParam 0); the position changes only through
// SetScrollPos / SetScrollInfo (the thumb follows the mouse while tracking). Bars of
// scroll-bar controls (SB_CTL) are the control's own (SBM_* messages).

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;  // an unneeded bar is disabled, not hidden
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;        // kept within nMin .. nMax - max(nPage - 1, 0)
    int nTrackPos;   // while the thumb is dragged
};

// Returns the new position. A bar whose range the page covers is hidden (or disabled with
// SIF_DISABLENOSCROLL); showing or hiding a bar resizes the client area (WM_SIZE).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, bool redraw = true);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw = true);  // returns the old one
int GetScrollPos(HWND hwnd, int bar);
bool SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, bool redraw = true);
bool GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
bool ShowScrollBar(HWND hwnd, int bar, bool show);
bool EnableScrollBar(HWND hwnd, int bar, bool enable);

// ---- list view, tree view, tab control ------------------------------------------------------
// Standard controls (ui::Control with ControlKind kListView / kTreeView / kTab) taking the
// messages below. Notifications reach the parent as WM_NOTIFY with the records below
// (their first member an NMHDR); changes made through messages notify too, except where
// noted.

// Common notification codes.
constexpr UINT NM_CLICK = UINT(-2);
constexpr UINT NM_DBLCLK = UINT(-3);
constexpr UINT NM_RCLICK = UINT(-5);

// List view (report mode: columns, items with sub-items, single or multiple selection).
constexpr uint32_t LVS_REPORT = 0x0001;
constexpr uint32_t LVS_SINGLESEL = 0x0004;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
constexpr uint32_t LVS_EDITLABELS = 0x0200;  // LVM_EDITLABEL opens an edit over a row's label
// Owner data: the list keeps no texts or pictures, only a row count (LVM_SETITEMCOUNT); each
// time a row is drawn or read it asks the parent with LVN_GETDISPINFO. Rows have no data
// (lParam 0); LVM_INSERTITEM and LVM_SETITEMTEXT are refused.
constexpr uint32_t LVS_OWNERDATA = 0x1000;

constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;      // wParam item
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;    // wParam start (-1), lParam LVNI_*
constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;  // wParam item
constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;  // wParam column, lParam width
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;  // wParam item (-1 all), lParam LVITEM*
constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;  // wParam item, lParam mask
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_GETITEM = LVM_FIRST + 75;       // lParam LVITEM*
constexpr UINT LVM_SETITEM = LVM_FIRST + 76;       // lParam LVITEM*
constexpr UINT LVM_INSERTITEM = LVM_FIRST + 77;    // lParam LVITEM*; returns the index, -1
constexpr UINT LVM_INSERTCOLUMN = LVM_FIRST + 97;  // wParam index, lParam LVCOLUMN*
constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;  // wParam index
constexpr UINT LVM_GETCOLUMN = LVM_FIRST + 95;     // wParam index, lParam LVCOLUMN* (text, width)
constexpr UINT LVM_SETCOLUMN = LVM_FIRST + 96;     // wParam index, lParam LVCOLUMN*: the header's text, width
constexpr UINT LVM_GETITEMTEXT = LVM_FIRST + 115;  // wParam item, lParam LVITEM* (iSubItem, pszText, cchTextMax)
constexpr UINT LVM_SETITEMTEXT = LVM_FIRST + 116;  // wParam item, lParam LVITEM* (iSubItem, pszText)
constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;  // wParam the rows of an owner-data list
constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;   // wParam first, lParam last: asked again when drawn
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam mask, lParam LVS_EX_*
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
constexpr uint32_t LVS_EX_CHECKBOXES = 0x0004;  // a check box before each row's first column
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
// The state image of a row with a check box: 1 unchecked, 2 checked (a user's toggle reports
// LVN_ITEMCHANGED with these bits).
constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT IndexToStateImageMask(UINT i) { return i << 12; }
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;
constexpr int LVCFMT_CENTER = 2;

struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    char* pszText;  // UTF-8; read buffers get cchTextMax bytes, terminated
    int cchTextMax;
    LPARAM lParam;
    int iImage = -1;  // LVIF_IMAGE: the picture of the row's image list, -1 none
};
constexpr UINT LVIF_IMAGE = 0x0002;

// Image lists: small pictures by index, shown before the first column of a list view's rows.
struct ImageListRecord;
using HIMAGELIST = ImageListRecord*;
HIMAGELIST ImageList_Create(int cx, int cy);
// The bitmap's picture (copied, scaled to the list's size); its index, -1 when none.
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap);
int ImageList_GetImageCount(HIMAGELIST list);
void ImageList_Destroy(HIMAGELIST list);
// lParam the list (kept by the caller while the view shows it); returns the previous one.
constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
bool ListView_SetItemImage(HWND lv, int item, int image);
int ListView_GetItemImage(HWND lv, int item);

struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    char* pszText;
    int cchTextMax;
};

constexpr UINT LVN_ITEMCHANGED = UINT(-101);  // NMLISTVIEW: selection or focus changed
constexpr UINT LVN_COLUMNCLICK = UINT(-108);  // NMLISTVIEW: iSubItem the column
// The mouse moved the drag distance with the left (right) button held since it was pressed on
// a row: iItem that row, ptAction the press point. The list leaves the moves that follow alone
// (the selection stays) until the button is released; the parent takes the mouse (SetCapture).
constexpr UINT LVN_BEGINDRAG = UINT(-109);
constexpr UINT LVN_BEGINRDRAG = UINT(-111);
constexpr UINT LVN_KEYDOWN = UINT(-155);
// An owner-data list asks for a row's text or picture (NMLVDISPINFO: item.mask LVIF_TEXT with
// iSubItem the column and pszText a buffer of cchTextMax bytes, which the parent fills or
// points elsewhere; LVIF_IMAGE: the parent sets iImage).
constexpr UINT LVN_GETDISPINFO = UINT(-177);
// Editing of a label opened by LVM_EDITLABEL (wParam the row; 1 when it opened) ended: Enter or
// leaving the edit gives the text, Escape a null pszText. The parent answers 1 to take the text
// as the row's label, 0 to keep the old one.
constexpr UINT LVM_EDITLABEL = LVM_FIRST + 118;
constexpr UINT LVN_ENDLABELEDIT = UINT(-176);

// A key pressed in the list (NMLVKEYDOWN); a non-zero answer uses it up.
// NM_RCLICK: the right button released without a drag; the row under it was selected at the
// press (the others kept when it already was); ptAction the point in the list's client
// coordinates.

// A row's rectangle (wParam the row, lParam RECT*), in the list's client coordinates; 0 for
// a row that is not there.
constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
// The row under pt (client coordinates); -1 off the rows.
constexpr UINT LVM_HITTEST = LVM_FIRST + 18;  // lParam LVHITTESTINFO*
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEM = 0x000E;
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    UINT wVKey;
    UINT flags;  // MK_SHIFT, MK_CONTROL held
};

// LVN_ITEMCHANGED, LVN_COLUMNCLICK, NM_CLICK, NM_DBLCLK, NM_RCLICK (iItem -1 off items).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;  // LVIF_STATE
    POINT ptAction;
    LPARAM lParam;  // the item's data
};

struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;  // iItem the row; pszText the typed text, null when cancelled
};

// Helpers over the messages.
bool ListView_EditLabel(HWND lv, int item);
int ListView_InsertColumn(HWND lv, int index, const char* text, int width, int fmt = LVCFMT_LEFT);
int ListView_InsertItem(HWND lv, int index, const char* text, LPARAM data = 0);
bool ListView_SetItemText(HWND lv, int item, int subItem, const char* text);
std::string ListView_GetItemText(HWND lv, int item, int subItem);
int ListView_GetItemCount(HWND lv);
int ListView_GetNextItem(HWND lv, int start, UINT flags);
bool ListView_SetItemState(HWND lv, int item, UINT state, UINT mask);
UINT ListView_GetItemState(HWND lv, int item, UINT mask);
LPARAM ListView_GetItemData(HWND lv, int item);
bool ListView_DeleteItem(HWND lv, int item);
bool ListView_DeleteAllItems(HWND lv);
void ListView_SetExtendedListViewStyle(HWND lv, uint32_t styles);
bool ListView_SetCheckState(HWND lv, int item, bool checked);
bool ListView_GetCheckState(HWND lv, int item);
bool ListView_SetColumnText(HWND lv, int column, const char* text);
std::string ListView_GetColumnText(HWND lv, int column);
bool ListView_GetItemRect(HWND lv, int item, RECT* rect);
int ListView_HitTest(HWND lv, LVHITTESTINFO* info);
bool ListView_SetItemCount(HWND lv, int count);
bool ListView_RedrawItems(HWND lv, int first, int last);

// Tree view.
struct TreeItemRecord;
using HTREEITEM = TreeItemRecord*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(intptr_t(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFE));

constexpr uint32_t TVS_HASBUTTONS = 0x0001;
constexpr uint32_t TVS_HASLINES = 0x0002;
constexpr uint32_t TVS_LINESATROOT = 0x0004;
constexpr uint32_t TVS_EDITLABELS = 0x0008;  // TVM_EDITLABEL opens an edit over an item's label
constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;   // lParam item (TVI_ROOT: all)
constexpr UINT TVM_EXPAND = TV_FIRST + 2;       // wParam TVE_*, lParam item
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10; // wParam TVGN_*, lParam item
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;  // wParam TVGN_CARET, lParam item (null: none)
constexpr UINT TVM_GETITEM = TV_FIRST + 62;     // lParam TVITEM*
constexpr UINT TVM_SETITEM = TV_FIRST + 63;     // lParam TVITEM*
constexpr UINT TVM_INSERTITEM = TV_FIRST + 50;  // lParam TVINSERTSTRUCT*; returns the item
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;  // wParam 1: the label only; lParam RECT* (in: the item)
constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9; // lParam the list (kept by the caller); returns the old one
constexpr UINT TVM_HITTEST = TV_FIRST + 17;     // lParam TVHITTESTINFO*; returns the item, null
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;  // lParam item
constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;  // wParam 1: cancelled
constexpr UINT TVM_EDITLABEL = TV_FIRST + 65;   // lParam item; 1 when the edit opened

constexpr UINT TVE_COLLAPSE = 0x0001;
constexpr UINT TVE_EXPAND = 0x0002;
constexpr UINT TVE_TOGGLE = 0x0003;
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_EXPANDED = 0x0020;

struct TVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    char* pszText;
    int cchTextMax;
    LPARAM lParam;
    // TVIF_IMAGE / TVIF_SELECTEDIMAGE: the pictures of the view's image list (TVM_SETIMAGELIST)
    // shown before the label, the second while the item is selected; -1 none.
    int iImage = -1;
    int iSelectedImage = -1;
};

// TVM_HITTEST: pt in client coordinates; flags what is there.
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};

struct TVINSERTSTRUCT {
    HTREEITEM hParent;       // TVI_ROOT or null: top level
    HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST or a sibling
    TVITEM item;
};

constexpr UINT TVN_SELCHANGED = UINT(-402);   // NMTREEVIEW
// Before an item opens or closes, by the user or TVM_EXPAND (NMTREEVIEW: action TVE_EXPAND /
// TVE_COLLAPSE, itemNew the item): a non-zero answer keeps it as it is (no TVN_ITEMEXPANDED).
// The parent may change the item's children meanwhile; an item opening shows what it then holds.
constexpr UINT TVN_ITEMEXPANDING = UINT(-405);
constexpr UINT TVN_ITEMEXPANDED = UINT(-406); // NMTREEVIEW: action TVE_EXPAND / TVE_COLLAPSE
// The mouse moved past the drag distance with the left / right button down on an item
// (NMTREEVIEW: itemNew.hItem and lParam, ptDrag where the button went down). A right button
// that drags gives no NM_RCLICK.
constexpr UINT TVN_BEGINDRAG = UINT(-407);
constexpr UINT TVN_BEGINRDRAG = UINT(-408);
// Label editing (TVS_EDITLABELS), opened only by TVM_EDITLABEL: TVN_BEGINLABELEDIT first (a
// non-zero answer refuses the edit); at its end TVN_ENDLABELEDIT with the typed text (Enter or
// leaving the edit) or a null pszText (Escape), whose non-zero answer makes the text the label.
constexpr UINT TVN_BEGINLABELEDIT = UINT(-410);  // NMTVDISPINFO
constexpr UINT TVN_ENDLABELEDIT = UINT(-411);    // NMTVDISPINFO
// A key pressed in the view: a non-zero answer uses it up.
constexpr UINT TVN_KEYDOWN = UINT(-412);         // NMTVKEYDOWN
// The tree's NM_RCLICK (the right button pressed, the selection left as it is) comes as an
// NMTREEVIEW whose ptDrag is the point in the tree's client coordinates.
constexpr UINT TVC_UNKNOWN = 0x0000;
constexpr UINT TVC_BYMOUSE = 0x0001;

// A tree's NM_CLICK (left button released without a drag) is an NMTREEVIEW: ptDrag the point
// in client coordinates.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};

struct NMTVDISPINFO {
    NMHDR hdr;
    TVITEM item;  // hItem, lParam; pszText the label (begin), the typed text or null (end)
};

struct NMTVKEYDOWN {
    NMHDR hdr;
    UINT wVKey;
    UINT flags;  // MK_SHIFT, MK_CONTROL held
};

HTREEITEM TreeView_InsertItem(HWND tv, HTREEITEM parent, const char* text, LPARAM data = 0,
                              HTREEITEM after = TVI_LAST);
// The same with the item's pictures (-1 none).
HTREEITEM TreeView_InsertItemWithImages(HWND tv, HTREEITEM parent, const char* text, LPARAM data, int image,
                                        int selectedImage, HTREEITEM after = TVI_LAST);
bool TreeView_SetItemImages(HWND tv, HTREEITEM item, int image, int selectedImage);
// The item's pictures (-1 none); false for a stale item.
bool TreeView_GetItemImages(HWND tv, HTREEITEM item, int* image, int* selectedImage);
HIMAGELIST TreeView_SetImageList(HWND tv, HIMAGELIST list);
bool TreeView_SetItemText(HWND tv, HTREEITEM item, const char* text);
UINT TreeView_GetItemState(HWND tv, HTREEITEM item, UINT mask);
bool TreeView_EnsureVisible(HWND tv, HTREEITEM item);
// The item's row (whole width) or its label, in client coordinates; false when not shown.
bool TreeView_GetItemRect(HWND tv, HTREEITEM item, RECT* rect, bool labelOnly);
HTREEITEM TreeView_HitTest(HWND tv, TVHITTESTINFO* info);
// The drop highlight (TVGN_DROPHILITE): one item at most, null none.
bool TreeView_SelectDropTarget(HWND tv, HTREEITEM item);
bool TreeView_EditLabel(HWND tv, HTREEITEM item);
bool TreeView_Expand(HWND tv, HTREEITEM item, UINT action);
bool TreeView_SelectItem(HWND tv, HTREEITEM item);
HTREEITEM TreeView_GetSelection(HWND tv);
HTREEITEM TreeView_GetNextItem(HWND tv, HTREEITEM item, UINT relation);
std::string TreeView_GetItemText(HWND tv, HTREEITEM item);
LPARAM TreeView_GetItemData(HWND tv, HTREEITEM item);
bool TreeView_DeleteItem(HWND tv, HTREEITEM item);

// Tab control.
constexpr UINT TCM_FIRST = 0x1300;
constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;    // no notification
constexpr UINT TCM_INSERTITEM = TCM_FIRST + 62;   // wParam index, lParam TCITEM*
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_PARAM = 0x0008;
struct TCITEM {
    UINT mask;
    char* pszText;
    int cchTextMax;
    LPARAM lParam;
};
constexpr UINT TCN_SELCHANGE = UINT(-551);  // NMHDR, user changes only; TCM_GETCURSEL tells the new tab

int TabCtrl_InsertItem(HWND tab, int index, const char* text, LPARAM data = 0);
int TabCtrl_GetCurSel(HWND tab);
int TabCtrl_SetCurSel(HWND tab, int index);  // returns the old one, -1

// ---- colour and font dialogs ----------------------------------------------------------------
// Modal; true when the user chose (the values are then replaced), false on cancel.
// customColors: 16 entries kept between calls when given.
bool ChooseColorDialog(HWND owner, COLORREF* color, COLORREF* customColors = nullptr);
// lf: in the chosen face, height (negative = character height in pixels), weight, italic,
// underline and strike-out; color (may be null): the text colour.
bool ChooseFontDialog(HWND owner, LOGFONT* lf, COLORREF* color = nullptr);

// ---- dropped files -------------------------------------------------------------------------
// A window created with WS_EX_ACCEPTFILES, or after DragAcceptFiles(hwnd, true), gets
// WM_DROPFILES (wParam an HDROP) when files are dropped on it; the handler reads the paths
// and calls DragFinish. Windows that do not accept pass the drop to their parent.
struct DropRecord;
using HDROP = DropRecord*;
bool DragAcceptFiles(HWND hwnd, bool accept);
// index 0xFFFFFFFF: the number of files. Else copies path index (UTF-8, cut to size-1)
// and returns its length without the terminator; buffer null: only the length.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
// Client coordinates of the drop point in the window that got the message.
bool DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

}  // namespace ui
