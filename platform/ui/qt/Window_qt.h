#pragma once
// Toolkit side of the window core: the widget of a window, its back buffer and the
// internals the backend files share. Private to platform/ui/qt.
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/Surface_qt.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class QMouseEvent;
class QWheelEvent;
class QKeyEvent;
class QPainter;
class QDragEnterEvent;
class QDropEvent;
class QDragMoveEvent;
class QAbstractSlider;
class QMenu;
class QAction;

namespace ui {
class CmdUI;
}

namespace ui::qt {

class WindowWidget;

// One window timer. The toolkit never re-enters a timer whose tick is still being
// handled, so a nested loop inside a WM_TIMER handler ticks on a spare timer of the
// pool (made once, when nesting first happens).
struct TimerSlot {
    uintptr_t id = 0;
    int period = 0;
    bool running = false;
    std::vector<QTimer*> pool;
    std::vector<int> busy;  // per pool entry: ticks being handled
};

struct Backend {
    WindowWidget* widget = nullptr;
    std::shared_ptr<Surface> surface;
    std::string text;
    std::string className;
    HCURSOR cursor = nullptr;
    COLORREF background = RGB(255, 255, 255);
    int clientW = 0, clientH = 0;      // as the last WM_SIZE told
    int clientX = 0, clientY = 0;      // as the last WM_MOVE told
    int ncLeft = 0, ncTop = 0, ncRight = 0, ncBottom = 0;  // frame outside the client area
    uint8_t frameStyle = 0;            // 1 plain border, 2 sunken edge, 3 both
    RECT update{0, 0, 0, 0};           // empty = valid
    bool erasePending = false;
    RECT paintRect{0, 0, 0, 0};        // update rectangle of the running BeginPaint
    uint32_t beginPaints = 0;          // BeginPaint calls so far
    int32_t painting = 0;              // BeginPaint without its EndPaint yet
    RECT painted{0, 0, 0, 0};          // what those drawings touched, shown at the EndPaint
    bool modalEndPending = false;
    int modalEndResult = 0;
    int shownCursor = -1;              // Qt shape last set on the widget
    std::vector<TimerSlot> timers;
    // Non-client parts beside the border (menu bar, scroll bars, child-frame caption):
    // set through SetNonClientExtra; hooks of the modules that own them.
    int ncBorder = 0;                  // the WS_BORDER / WS_EX_CLIENTEDGE part of nc*
    int extraLeft = 0, extraTop = 0, extraRight = 0, extraBottom = 0;
    int frameEdge = 0, captionHeight = 0, menuHeight = 0;  // parts of the extra room
    int vScrollWidth = 0, hScrollHeight = 0;
    std::function<void()> layoutNonClient;       // place non-client widgets (after resizes)
    std::function<void(QPainter&)> paintNonClient;
    std::function<bool(QMouseEvent*)> nonClientMouse;  // true = taken
    bool acceptFiles = false;
    void* scrollBars = nullptr;        // ScrollBar_qt.cpp
    // WS_EX_OWNCAPTION (Caption_qt.cpp): the frame's picture, and whether it waits for WM_NCPAINT.
    bool ownCaption = false;
    bool ncPending = false;
    std::shared_ptr<Surface> ncSurface;
};

// The widget of one window: turns the toolkit's events into messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags);
    HWND hwnd;  // null once the window is destroyed (the widget is deleted later)
    // A drop handed over by the test hook (the toolkit delivers drops only from a drag).
    void TakeDrop(QDropEvent* e) { dropEvent(e); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

inline Backend* BackendOf(HWND hwnd) { return static_cast<Backend*>(hwnd->wr_Backend); }
// Null for a stale handle.
QWidget* WidgetOf(HWND hwnd);
Surface* SurfaceOf(HWND hwnd);
// The window as it shows on the screen (its frame and children included).
QImage RenderWindowImage(HWND hwnd);

// Non-client room beside the border; children and client keep their client
// coordinates, the client area shrinks (WM_SIZE).
void SetNonClientExtra(HWND hwnd, int left, int top, int right, int bottom);
// The extra room from frameEdge, captionHeight, menuHeight and the scroll bars.
void UpdateNonClient(HWND hwnd);
// The window (itself or an ancestor) that takes dropped files; null for none.
HWND DropTarget(HWND hwnd);
// Delivers a drop of paths at (x, y) client coordinates of hwnd (CommonControls_qt.cpp).
void DeliverDrop(HWND hwnd, const std::vector<std::string>& paths, int x, int y);
// The toolkit widget of a list view, tree view or tab control, and their messages
// (CommonControls_qt.cpp); false = not one of their messages.
QWidget* CreateCommonControl(ControlKind kind, HWND hwnd, QWidget* host, uint32_t style);
bool CommonControlMessage(QWidget* w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The toolkit widget a dialog control's window hosts; null for other windows (Dialog_qt.cpp).
QWidget* ControlWidget(HWND control);
// Slider actions (QAbstractSlider::SliderAction) and scroll codes: the code an action
// reports; the step a code makes on a slider or scroll bar (false for codes without one).
UINT ScrollCodeOf(int action);
bool TriggerScrollAction(QAbstractSlider* slider, UINT sbCode);
// Menus (Menu_qt.cpp): a popup item becomes a sub-menu, enabled as registered; a command
// item an action in the state its command update left.
QMenu* AddPopupMenu(QMenu* menu, const MenuItem& item);
QAction* AddCommandAction(QMenu* menu, UINT id, const CmdUI& ui);
// Frees the scroll bar records of a dying window (ScrollBar_qt.cpp).
void FreeScrollBars(Backend* be);
void CreateWindowScrollBars(HWND hwnd);

// ---- shared internals ----
bool OnUiThread();
// Creates the dispatcher once a toolkit application exists; false without one.
bool EnsureCore();
// Live check that also gives the serial (any thread).
bool LiveSerial(HWND hwnd, uint64_t* serial);
bool IsLive(HWND hwnd, uint64_t serial);
std::vector<HWND> LiveWindows();  // in creation order
// Calls the window procedure on this thread (the current message is kept for Default).
LRESULT SendDirect(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A queued message from the toolkit (input, timer, posted): through the application.
void RouteQueued(MSG& msg);
void SchedulePaintPass();
void RunPaintPass();
void EndModalLoopsOf(HWND hwnd);
void KillAllTimers(HWND hwnd);
// Keeps timers ticking in a loop nested inside their own WM_TIMER handler.
void ArmNestedTimers();
void ForgetInputWindow(HWND hwnd);  // capture and cursor bookkeeping of a dying window
void ShutdownMessaging();           // fails waiting senders, drops the dispatcher
void ArmIdle(const MSG& msg);
// The message filters, then the window and its parents (Application's default).
bool DefaultPreTranslate(MSG& msg);
void OnAboutToBlock();
void RunIdleHandlers();  // Loop_qt.cpp
// The menu bar of a frame (Frame_qt.cpp): rebuilt from items; null items remove it.
void SetMenuBar(HWND frame, const std::vector<MenuItem>* items);
void RaiseWindow(HWND hwnd);
// The platform's record of the top-level windows' stacking (Window_qt.cpp).
void StackToTop(HWND hwnd);
void StackForget(HWND hwnd);
// The menu bar entry that is open or highlighted (tests).
std::string ActiveMenuBarTitleOf(HWND frame);
// Caption and border of an MDI child frame (Frame_qt.cpp); on = false removes them.
void SetChildCaption(HWND child, bool on);
// Own captions (Caption_qt.cpp): set up at creation (before the widget is placed); the frame
// marked for WM_NCPAINT, which the paint pass sends; the default handling of the non-client
// messages (false: not an own-caption window or not one of them); a dying window's drag.
void InitOwnCaption(HWND hwnd);
void MarkFrame(HWND hwnd);
void PaintFrameIfPending(HWND hwnd);
bool OwnCaptionDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
void ForgetFrameDrag(HWND hwnd);
// Scroll bars: placed after a resize (ScrollBar_qt.cpp).
void LayoutScrollBars(HWND hwnd);

// Input translation (Input_qt.cpp).
void HandleMouse(WindowWidget* w, QMouseEvent* e);
void HandleWheel(WindowWidget* w, QWheelEvent* e);
void HandleKey(WindowWidget* w, QKeyEvent* e);
// A key meant for the toolkit widget of a dialog's control passes the message filters and
// the windows' PreTranslateMessage first, as every key does; true when one of them took it
// (the widget then does not see it).
bool PreTranslateControlKey(HWND control, QKeyEvent* e);
// The key code of a key event, without touching the key state.
UINT VirtualKeyOfEvent(QKeyEvent* e);
void NoteCursorPos(int x, int y);
// The window under the mouse, for SetCursor (the frame of an own caption notes its own).
void NoteMouseWindow(HWND hwnd);
POINT LastCursorPos();
// Focus guard: the toolkit focus changes we cause ourselves are not reported back.
extern int g_focusGuard;
void FocusFromToolkit(HWND hwnd, bool in);

// Qt key -> virtual key (0 = none); keypad: the key came from the numeric keypad.
UINT VirtualKeyFromQt(int qtKey, bool keypad, bool shift);
int QtKeyFromVirtual(UINT vk, bool* keypad);

}  // namespace ui::qt
