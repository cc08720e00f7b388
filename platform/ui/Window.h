#pragma once
// Windows: the record behind a handle, the ui::Window base class with its window
// procedure and message map, and the handle functions (geometry, visibility, painting,
// focus, text, lookup). Kept free of the standard library's heavy headers: nearly every
// window-tier file includes it. Windows belong to the main thread: every function here is for
// the ui thread unless it says otherwise; called from another thread they fail (0/null).
#include "platform/ui/Types.h"

#include <cstddef>
#include <cstdint>

namespace ui {

class Window;
class DC;
struct MessageMap;

// The record a handle points to. Plain data; the toolkit side lives behind wr_Backend.
// Children are kept in creation order (first child = bottom of the z-order). Owned
// top-level windows (dialogs, popups) have their owner in wr_Parent but are not
// children of it.
struct WindowRecord {
    uint32_t wr_Magic;       // kWindowMagic while the record is alive
    uint32_t wr_Flags;       // kWindowDestroying, ...
    uint64_t wr_Serial;      // never reused: tells a new window from an old one at the same address
    Window* wr_Window;       // object whose WindowProc receives the messages
    HWND wr_Parent;          // parent (WS_CHILD) or owner, null for none
    HWND wr_FirstChild;
    HWND wr_NextSibling;
    int32_t wr_Id;           // control id of a child
    uint32_t wr_Style;       // WS_*; WS_VISIBLE and WS_DISABLED follow ShowWindow/EnableWindow
    uint32_t wr_ExStyle;     // WS_EX_*
    uint32_t wr_ClassStyle;  // CS_*
    intptr_t wr_UserData;
    void* wr_Backend;
};

constexpr uint32_t kWindowMagic = 0x574E4457u;
constexpr uint32_t kWindowDestroying = 0x1;

// No background: WM_ERASEBKGND's default leaves the buffer alone (new area after a
// resize is then white).
constexpr COLORREF kNoBackground = 0xFFFFFFFFu;

using HCURSOR = const struct CursorRecord*;

// What a window class shares. name: for lookups by class name (dialog templates);
// cursor: null = arrow.
struct WindowClass {
    const char* name = "";
    uint32_t style = CS_DBLCLKS;
    HCURSOR cursor = nullptr;
    COLORREF background = RGB(255, 255, 255);
};

// Anything that takes commands through a message map: windows, documents, the
// application. OnCmdMsg looks the id up in the map (code 0 menu, 1 accelerator,
// kCommandUpdate an update request, else a control's notification code); the frame,
// view and document classes override it to pass commands on along their route.
class CmdTarget {
public:
    virtual ~CmdTarget() = default;
    virtual bool OnCmdMsg(UINT id, int code, void* extra);
    virtual const MessageMap* GetMessageMap() const;
    static const MessageMap kMessageMap;
};

// The base of every window. A derived class handles messages through its message map
// (ui/Messages.h: KOR_DECLARE_MESSAGE_MAP / KOR_MESSAGE_MAP) or by overriding
// WindowProc. The object must outlive its window; destroying the object destroys the
// window, but the derived class's handlers are gone by then: call Destroy() from the
// derived destructor when WM_DESTROY handling matters.
class Window : public CmdTarget {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return hwnd_; }
    operator HWND() const { return hwnd_; }

    // Child (WS_CHILD, parent required): rect in the parent's client coordinates.
    // Top-level (no WS_CHILD; parent = owner or null): rect is the client area in screen
    // coordinates (the frame of the window manager lies outside). Sends WM_CREATE
    // (LPARAM: CREATESTRUCT*; -1 refuses: the window is destroyed and Create fails),
    // WM_SIZE and WM_MOVE, then shows the window when WS_VISIBLE is set.
    // WS_BORDER (1 pixel) and WS_EX_CLIENTEDGE (2 pixels) give a child window a frame
    // outside its client area. Top-level: no WS_CAPTION = frameless, no WS_THICKFRAME =
    // not resizable by the user, WS_EX_TOOLWINDOW = tool window, WS_EX_TOPMOST on top.
    bool Create(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id = 0,
                uint32_t exStyle = 0, void* createParams = nullptr);
    bool Destroy();

    bool Show(int showCommand);
    bool Move(int x, int y, int width, int height, bool repaint = true);
    RECT GetClientRect() const;
    void Invalidate(bool erase = true);
    bool InvalidateRect(const RECT* rect, bool erase = true);
    void UpdateWindow();
    HWND SetFocus();
    bool Enable(bool enable);
    HWND GetDlgItem(int32_t id) const;
    bool SetWindowText(const char* text);
    int GetWindowText(char* buffer, int size) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Default: the message map, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called for queued messages (posted, input, timer) aimed at this window or one of its
    // children before they are dispatched; true = handled, not dispatched.
    virtual bool PreTranslateMessage(MSG& msg);
    // The class the window is created with; read once by Create.
    virtual WindowClass GetWindowClass() const { return {}; }
    // WM_COMMAND after control notifications: looks the id up in the message map (code
    // 0 menu, 1 accelerator, else the control's notification code). The frame and view
    // classes override it to route commands further.
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    const MessageMap* GetMessageMap() const override;

    // The message being handled, passed to DefWindowProc (for handlers that add to the
    // default behaviour).
    LRESULT Default();

    static const MessageMap kMessageMap;

protected:
    // After the last message (WM_NCDESTROY); the handle is already null. Heap-owned
    // windows may delete themselves here.
    virtual void OnFinalDestroy() {}

    // Searches the message map chain; true when a handler took the message.
    bool DispatchToMap(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    friend struct WindowAccess;
    HWND hwnd_ = nullptr;
};

// thread: any. The window a handle belongs to, null for a stale or null handle.
Window* FromHandle(HWND hwnd);
// thread: any. True while the handle names a live window.
bool IsWindow(HWND hwnd);

bool DestroyWindow(HWND hwnd);
// Returns true when the window was visible before.
bool ShowWindow(HWND hwnd, int showCommand);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint = true);
// flags: SWP_NOSIZE, SWP_NOMOVE, SWP_SHOWWINDOW, SWP_HIDEWINDOW (z-order is left alone).
bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
bool GetClientRect(HWND hwnd, RECT* rect);
// Screen coordinates of the whole window (a child's frame included).
bool GetWindowRect(HWND hwnd, RECT* rect);
bool ClientToScreen(HWND hwnd, POINT* point);
bool ScreenToClient(HWND hwnd, POINT* point);
bool IsWindowVisible(HWND hwnd);  // the window and all its parents shown
bool IsWindowEnabled(HWND hwnd);
// Returns true when the window was disabled before. Disabling the focus window (or one
// of its parents) takes the focus away.
bool EnableWindow(HWND hwnd, bool enable);
// Tool tips: platform/ui/ToolTip.h.

// Painting: the update rectangle collects invalidated parts; WM_PAINT is sent when no
// other message is waiting (or at once by UpdateWindow). rect null = whole client area.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
// False when nothing is invalid.
bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase);
bool UpdateWindow(HWND hwnd);
// Holds the painting of one window and its children until LockWindowUpdate(nullptr), which
// paints what was invalidated meanwhile. False when another window holds the lock.
bool LockWindowUpdate(HWND hwnd);
bool IsWindowUpdateLocked(HWND hwnd);

struct PAINTSTRUCT {
    DC* hdc;
    bool fErase;   // true when WM_ERASEBKGND was not handled: the handler must erase
    RECT rcPaint;  // the update rectangle; the DC is clipped to it
};
// For WM_PAINT: a DC on the window's buffer clipped to the update rectangle; sends
// WM_ERASEBKGND (WPARAM: the DC) when erasing was asked for; validates the window.
DC* BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A DC on the window's buffer at any time: what it draws appears on the screen with the
// next paint of the toolkit. Release every DC before destroying its window.
DC* GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, DC* dc);
bool SetWindowBackground(HWND hwnd, COLORREF color);  // kNoBackground: none
COLORREF GetWindowBackground(HWND hwnd);

// Focus: WM_KILLFOCUS (WPARAM: the new focus) to the old, WM_SETFOCUS (WPARAM: the old)
// to the new window. Returns the previous focus window; null hwnd removes the focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Hierarchy.
HWND GetParent(HWND hwnd);  // parent of a child, owner of a top-level window
HWND GetDlgItem(HWND parent, int32_t id);  // direct children only
int32_t GetDlgCtrlID(HWND hwnd);
HWND GetTopLevel(HWND hwnd);  // the window itself when it is top-level
bool IsChild(HWND parent, HWND hwnd);  // hwnd is a descendant of parent
HWND GetFirstChild(HWND hwnd);
HWND GetNextSibling(HWND hwnd);
// Top-level windows' stacking as the platform made it, top first: a window comes to the top when
// it is shown, activated or raised, and PlaceBehind puts one below another. The top-level window
// directly below hwnd (null for the lowest, a child or a stale handle).
HWND GetWindowBelow(HWND hwnd);
// Shows a top-level window without activating it, stacked directly below `above`.
bool PlaceBehind(HWND hwnd, HWND above);
// WM_ACTIVATE (WPARAM: WA_ACTIVE or WA_INACTIVE) goes to a top-level window when it becomes
// the active one or stops being it. The active top-level window (null: none of ours);
// SetActiveWindow asks the desktop to activate hwnd and returns the one active before.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
// Moves a child in its parent's z-order (and child order) to just above its sibling, so
// a window that replaces a dialog item keeps the item's place. False unless both are
// children of the same parent.
bool PlaceAboveSibling(HWND hwnd, HWND sibling);

// The frame of a window made with WS_EX_OWNCAPTION: no window manager's frame; its border and
// caption are the window's non-client area. Create's rect is still the client area; MoveWindow,
// SetWindowPos and GetWindowRect then take the whole window. Messages:
// - WM_NCPAINT (WPARAM: a DC on the whole window, window coordinates) when the frame needs
//   painting: created, resized, retitled, (de)activated or RedrawFrame. The default draws the
//   border, the caption bar with the title and the close box; a handler draws over it after.
// - WM_NCHITTEST (LPARAM: screen point) for a press outside the client area: HTCAPTION,
//   HTCLOSE, the sizing edges or HTBORDER by default.
// - WM_NCLBUTTONDOWN (WPARAM: the hit code, LPARAM: screen point): by default the caption
//   moves the window, an edge sizes it, the close box closes it (released over it). A window
//   that captures the mouse there gets the following mouse messages (client coordinates).
// - WM_NCACTIVATE (WPARAM: active) when activated or deactivated; the default repaints.
// The caption bar less the close box, in window coordinates; false without an own caption.
bool GetCaptionRect(HWND hwnd, RECT* rect);
// The frame painted again (WM_NCPAINT) with the next paint.
bool RedrawFrame(HWND hwnd);
// The colours the platform draws with (COLOR_* below).
constexpr int COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_CAPTIONTEXT = 9, COLOR_BTNFACE = 15,
              COLOR_INACTIVECAPTIONTEXT = 19;
COLORREF GetSysColor(int index);

// Text (UTF-8) through WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH, so windows can
// intercept it. GetWindowText returns the number of bytes copied (cut to size-1, always
// terminated when size > 0).
bool SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);

// thread: any (plain fields).
intptr_t SetWindowUserData(HWND hwnd, intptr_t data);  // returns the previous value
intptr_t GetWindowUserData(HWND hwnd);
uint32_t GetWindowStyle(HWND hwnd);
uint32_t GetWindowExStyle(HWND hwnd);
const char* GetClassName(HWND hwnd);  // the WindowClass name, "" when none

}  // namespace ui
