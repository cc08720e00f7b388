#pragma once
// Toolkit side of the window core: the widget of a window, its back buffer and the
// internals the backend files share. Private to platform/ui/qt.
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/Surface_qt.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QTimer;
class QMouseEvent;
class QWheelEvent;
class QKeyEvent;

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
    bool modalEndPending = false;
    int modalEndResult = 0;
    int shownCursor = -1;              // Qt shape last set on the widget
    std::vector<TimerSlot> timers;
};

// The widget of one window: turns the toolkit's events into messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND hwnd, QWidget* parent, Qt::WindowFlags flags);
    HWND hwnd;  // null once the window is destroyed (the widget is deleted later)

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

inline Backend* BackendOf(HWND hwnd) { return static_cast<Backend*>(hwnd->wr_Backend); }
// Null for a stale handle.
QWidget* WidgetOf(HWND hwnd);
Surface* SurfaceOf(HWND hwnd);
// The window as it shows on the screen (its frame and children included).
QImage RenderWindowImage(HWND hwnd);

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

// Input translation (Input_qt.cpp).
void HandleMouse(WindowWidget* w, QMouseEvent* e);
void HandleWheel(WindowWidget* w, QWheelEvent* e);
void HandleKey(WindowWidget* w, QKeyEvent* e);
void NoteCursorPos(int x, int y);
POINT LastCursorPos();
// Focus guard: the toolkit focus changes we cause ourselves are not reported back.
extern int g_focusGuard;
void FocusFromToolkit(HWND hwnd, bool in);

// Qt key -> virtual key (0 = none); keypad: the key came from the numeric keypad.
UINT VirtualKeyFromQt(int qtKey, bool keypad, bool shift);
int QtKeyFromVirtual(UINT vk, bool* keypad);

}  // namespace ui::qt
