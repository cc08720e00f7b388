#pragma once
// Test hooks for dialogs, controls and popup menus: they act like a user through the
// toolkit's own widgets, so notifications take the real path. For the ui thread.
#include "platform/ui/Types.h"

#include "platform/ui/Gdi.h"

#include <functional>
#include <string>
#include <vector>

namespace ui::test {

// The next modal dialog calls fn with its handle once its nested loop runs.
void OnNextModalDialog(std::function<void(HWND dlg)> fn);
// Clicks a button, check box or radio button like the mouse does.
bool ClickControl(HWND control);
// Replaces the text of an edit (or an editable combo box) like typing does.
bool TypeText(HWND control, const char* text);
// Selects item index of a combo or list box like the user does.
bool SelectItem(HWND control, int index);
// Makes exactly these items the selection of a multiple-selection list box, one click per
// item like the user: the first replaces the selection, the others are added (Ctrl).
bool SelectItems(HWND listBox, const std::vector<int>& indexes);
// A slider or scroll bar action (SB_LINEUP ... SB_BOTTOM) like the mouse or keys do.
bool ScrollControl(HWND control, UINT sbCode);
// The next colour / font dialog calls fn with its values once it runs; fn changes them
// and returns true to choose (OK) or false to cancel.
void OnNextColorDialog(std::function<bool(COLORREF* color)> fn);
void OnNextFontDialog(std::function<bool(LOGFONT* lf)> fn);
// Menu bar of a frame: runs the command update of the item like opening its menu does,
// then chooses it. False (nothing sent) when the item is missing or disabled.
bool ChooseMenuBarItem(HWND frame, UINT id);
// The item's state after the command update: enabled, checked, text. False when missing.
bool GetMenuBarItemState(HWND frame, UINT id, bool* enabled, bool* checked, std::string* text);
// Clicks the tool bar button of command id like the mouse does (false when disabled).
bool ClickToolBarButton(HWND toolBar, UINT id);
// The tooltip text of a tool bar button.
std::string GetToolBarTip(HWND toolBar, UINT id);
// A scroll action on a window scroll bar (SB_HORZ / SB_VERT) like the mouse does.
bool ScrollWindowBar(HWND hwnd, int bar, UINT sbCode);
// Drags the thumb of a window scroll bar to pos and releases it.
bool DragWindowScrollThumb(HWND hwnd, int bar, int pos);
// List view item: clicks (selects) or double-clicks it like the mouse; -1 clicks off items.
bool ClickListItem(HWND listView, int item, bool doubleClick = false);
// The mouse on a row of a list view, as the user: the button pressed and released (twice for a
// double click) at the row's middle of the column, with keys (MK_CONTROL, MK_SHIFT) held; the
// list takes the focus as from a real click. A row out of sight is scrolled to first.
bool MouseOnListItem(HWND listView, int item, bool rightButton = false, bool doubleClick = false, uint32_t keys = 0,
                     int column = 0);
// Presses the button on a row of a list view and moves the mouse past the drag distance, as
// the user starting a drag (LVN_BEGINDRAG / LVN_BEGINRDRAG); the button stays down.
bool StartListDrag(HWND listView, int item, bool rightButton = false);
// Clicks the header of a list view's column like the mouse (LVN_COLUMNCLICK).
bool ClickListColumn(HWND listView, int column);
// Clicks the check box of a row of a list view with check boxes, through the mouse.
bool ClickListCheckBox(HWND listView, int item);
// Ends the open label edit of a list view like the user: text typed and Enter, or (null)
// Escape. False when no edit is open.
bool EndListLabelEdit(HWND listView, const char* text);
bool ClickTreeItem(HWND treeView, void* item, bool doubleClick = false);  // item: HTREEITEM
// Presses and releases the mouse on the item's expand button (opens or closes it), as the user.
bool ClickTreeItemButton(HWND treeView, void* item);
// The left button pressed and released on the middle of the item's label, as the mouse does.
bool ClickTreeItemLabel(HWND treeView, void* item);
// What the last painting of an owner-data list drew in a cell (painted afresh for it): the text
// and whether it stood right-aligned. False for a row or cell not drawn.
bool ListViewDrawnText(HWND listView, int item, int subItem, std::string* text, bool* rightAligned);
// Presses and releases the right mouse button on the item's label, as the user.
bool RightClickTreeItem(HWND treeView, void* item);
// Presses the button on the item's label and moves the mouse past the drag distance, as the
// user starting a drag (TVN_BEGINDRAG / TVN_BEGINRDRAG); the button stays down.
bool StartTreeDrag(HWND treeView, void* item, bool rightButton = false);
// Releases the button over the tree where StartTreeDrag left the mouse.
bool ReleaseTreeDrag(HWND treeView, bool rightButton = false);
// Ends the open label edit of a tree view like EndListLabelEdit. False when none is open.
bool EndTreeLabelEdit(HWND treeView, const char* text);
bool ClickTab(HWND tab, int index);
// Drops files on the window at (x, y) client coordinates through the toolkit's drop.
bool DropFiles(HWND hwnd, const std::vector<std::string>& paths, int x, int y);

// The next popup menu is not shown: it returns id as if the user chose it (0 when that
// item is disabled or missing after the command update).
void ChooseNextPopupItem(UINT id);

}  // namespace ui::test
