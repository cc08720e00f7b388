// Windows over QWidget: records and handles, creation and destruction, geometry,
// visibility, focus, painting into the back buffer, the default window procedure.
#include "platform/ui/qt/Window_qt.h"

#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/NativeWindow.h"
#include "platform/ui/Timer.h"
#include "platform/ui/ToolTip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace ui {

// Lets DestroyWindow clear an object's handle and then make the final call on it.
struct WindowAccess {
    static void SetHandle(Window* w, HWND h) { w->hwnd_ = h; }
    static void FinalDestroy(Window* w) { w->OnFinalDestroy(); }
};

namespace qt {
namespace {

// Tells whether the frame above hwnd has an Alt key of its own for this event. GetParent leads
// from an owned window to its owner, so a tool window finds its owner's frame, while a dialog on
// the way ends the search.
bool FrameTakesAltKey(HWND hwnd, QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier)) return false;
    const UINT vk = VirtualKeyOfEvent(e);
    if (!vk) return false;
    // The modifiers are handed over as held: Alt+Shift with a letter asks for FALT and FSHIFT
    // together.
    const uint8_t held = uint8_t(FALT | ((mods & Qt::ShiftModifier) ? FSHIFT : 0));
    for (HWND h = hwnd; h; h = GetParent(h)) {
        const bool topLevel = !(GetWindowStyle(h) & WS_CHILD);
        // A dialog's letters are its own, whatever its owner's keys are.
        if (topLevel && dynamic_cast<Dialog*>(FromHandle(h))) return false;
        auto* frame = dynamic_cast<FrameWindow*>(FromHandle(h));
        if (frame && topLevel) return frame->HasKey(vk, held);
    }
    return false;
}

// Guards the registry and the serial counter. It is not recursive and IsWindow takes it, so code
// holding it looks into g_live directly. No message is sent while it is held.
std::mutex g_regMutex;
std::unordered_map<HWND, uint64_t> g_live;  // handle -> serial
uint64_t g_nextSerial = 1;
// The focus as the program sees it, kept apart from the toolkit's. SetFocus and FocusFromToolkit
// keep the two in step.
HWND g_focus = nullptr;
// CreateSurfaceDC gets a bare pointer, so this map owns a share of the buffer: a DC taken before
// its window dies can still be drawn on until it is released.
std::unordered_map<DC*, std::shared_ptr<Surface>> g_dcs;  // DCs handed out by GetDC

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give all zeros rather than negative sizes.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// The bounding box, not an exact region: squares of 10 at 0, 0 and at 90, 90 become 0, 0, 100,
// 100. An empty rectangle adds nothing, whatever its coordinates.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool IsChildStyle(HWND h) { return (h->wr_Style & WS_CHILD) != 0; }

// Where the parent's client area starts inside the parent widget (its frame).
QPoint ParentClientOffset(HWND h) {
    if (!IsChildStyle(h) || !h->wr_Parent) return QPoint(0, 0);
    Backend* pb = BackendOf(h->wr_Parent);
    return QPoint(pb->ncLeft, pb->ncTop);
}

QColor ToQColor(COLORREF c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }

// The buffer needs some colour for new area even when the window has no background; white stands
// in.
COLORREF FillColour(const Backend* be) {
    return be->background == kNoBackground ? RGB(255, 255, 255) : be->background;
}

// A buffer of the new size: old content kept top-left, the rest in the background colour.
void ResizeSurface(Backend* be, int w, int h) { be->surface->Resize(w, h, ToQColor(FillColour(be)).rgb()); }

// Toolkit geometry changed (or was changed by us): resize the buffer, then tell the window.
void SyncGeometry(HWND h) {
    // Compares the widget's geometry with the client area last reported and sends WM_SIZE and
    // WM_MOVE only for a difference. It can therefore be called both after our own changes and
    // from the toolkit's events without sending a message twice.
    Backend* be = BackendOf(h);
    QWidget* w = be->widget;
    QRect g = w->geometry();
    int cw = std::max(0, g.width() - be->ncLeft - be->ncRight);
    int ch = std::max(0, g.height() - be->ncTop - be->ncBottom);
    QPoint off = ParentClientOffset(h);
    // A child's position counts from its parent's client area, a top-level window's from the
    // screen. A child widget at 12 with an own frame of 1, in a parent with a frame of 2, has its
    // client area at 12 + 1 - 2 = 11.
    int cx = g.x() + be->ncLeft - off.x();
    int cy = g.y() + be->ncTop - off.y();
    uint64_t serial = h->wr_Serial;
    if (cw != be->clientW || ch != be->clientH) {
        int oldW = be->clientW, oldH = be->clientH;
        ResizeSurface(be, cw, ch);
        // Stored before any message goes out, so a handler that leads back here finds nothing left
        // to do.
        be->clientW = cw;
        be->clientH = ch;
        bool whole = ((h->wr_ClassStyle & CS_HREDRAW) && cw != oldW) ||
                     ((h->wr_ClassStyle & CS_VREDRAW) && ch != oldH);
        if (whole) {
            ui::InvalidateRect(h, nullptr, true);
        } else {
            // Only the new strips need painting. Growing from 100 by 50 to 120 by 50 invalidates
            // 100 to 120; growing both ways gives two strips, whose bounding box is the whole
            // client area.
            if (cw > oldW) {
                RECT r{oldW, 0, cw, ch};
                ui::InvalidateRect(h, &r, true);
            }
            if (ch > oldH) {
                RECT r{0, oldH, cw, ch};
                ui::InvalidateRect(h, &r, true);
            }
            // After shrinking, the waiting update must not reach beyond the new client area.
            be->update = Intersect(be->update, RECT{0, 0, cw, ch});
        }
        WPARAM kind = SIZE_RESTORED;
        if (w->isWindow()) {
            if (w->isMinimized()) kind = SIZE_MINIMIZED;
            else if (w->isMaximized()) kind = SIZE_MAXIMIZED;
        }
        SendDirect(h, WM_SIZE, kind, MAKELPARAM(uint32_t(cw), uint32_t(ch)));
        // The WM_SIZE handler may have destroyed the window, and its backend with it.
        if (!IsLive(h, serial)) return;
    }
    if (cx != be->clientX || cy != be->clientY) {
        be->clientX = cx;
        be->clientY = cy;
        SendDirect(h, WM_MOVE, 0, MAKELPARAM(uint32_t(cx), uint32_t(cy)));
    }
}

// Places the widget: x, y, w, h of the whole window (child: parent client coordinates;
// top-level: the client area on the screen).
void PlaceWidget(HWND h, int x, int y, int w, int hgt) {
    Backend* be = BackendOf(h);
    QWidget* wd = be->widget;
    w = std::max(0, w);
    hgt = std::max(0, hgt);
    QPoint off = ParentClientOffset(h);
    bool fixed = !IsChildStyle(h) && !(h->wr_Style & WS_THICKFRAME);
    // A window without a sizing border is held at a fixed size. The old limits must go first, or
    // setGeometry would be held to the previous size.
    if (fixed) {
        wd->setMinimumSize(0, 0);
        wd->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    wd->setGeometry(x + off.x(), y + off.y(), w, hgt);
    if (fixed) wd->setFixedSize(w, hgt);
}

// Draws one ring and shrinks r by a pixel on each side, so the next call draws just inside it. The
// second colour is drawn last and gets the top right and bottom left corners.
void DrawEdge(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    if (r.width() <= 0 || r.height() <= 0) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    r.adjust(1, 1, -1, -1);
}

// Appends at the end: the list runs from the lowest sibling to the topmost, and a new child lies
// on top. Owned top-level windows are not linked, so DestroyWindow has to find them through
// LiveWindows.
void Link(HWND h) {
    HWND parent = h->wr_Parent;
    if (!parent || !IsChildStyle(h)) return;
    HWND* slot = &parent->wr_FirstChild;
    while (*slot) slot = &(*slot)->wr_NextSibling;
    *slot = h;
}

void Unlink(HWND h) {
    HWND parent = h->wr_Parent;
    if (!parent || !IsChildStyle(h)) return;
    for (HWND* slot = &parent->wr_FirstChild; *slot; slot = &(*slot)->wr_NextSibling) {
        if (*slot == h) {
            *slot = h->wr_NextSibling;
            break;
        }
    }
    h->wr_NextSibling = nullptr;
}

// True for root itself. The walk ends at a top-level window, so a window merely owned by root does
// not count.
bool InSubtree(HWND root, HWND h) {
    for (HWND w = h; w; w = IsChildStyle(w) ? w->wr_Parent : nullptr)
        if (w == root) return true;
    return false;
}

// While one of these exists, the widget's focus events are ignored. Toolkit calls that move the
// focus as a side effect are wrapped in it, because the focus messages are sent by our own code.
// It counts, so guards may nest.
struct FocusGuard {
    FocusGuard() { ++g_focusGuard; }
    ~FocusGuard() { --g_focusGuard; }
};

// Parents come before their children; DestroyWindow walks the list backwards to reach children
// first.
void CollectPreOrder(HWND h, std::vector<HWND>& out) {
    out.push_back(h);
    for (HWND c = h->wr_FirstChild; c; c = c->wr_NextSibling) CollectPreOrder(c, out);
}

}  // namespace

int g_focusGuard = 0;

// ---- registry -----------------------------------------------------------------

bool LiveSerial(HWND hwnd, uint64_t* serial) {
    if (!hwnd) return false;
    std::lock_guard<std::mutex> lock(g_regMutex);
    auto it = g_live.find(hwnd);
    if (it == g_live.end()) return false;
    if (serial) *serial = it->second;
    return true;
}

// A handle is the address of a record and may be used again after the record is freed; the serial
// tells the new window from the old one. Take the serial before sending a message and ask here
// afterwards.
bool IsLive(HWND hwnd, uint64_t serial) {
    uint64_t s = 0;
    return LiveSerial(hwnd, &s) && s == serial;
}

// Works on a copy, so windows may come and go while the caller walks it; the caller must test each
// handle before using it. Sorted by serial, a parent comes before its children.
std::vector<HWND> LiveWindows() {
    std::vector<std::pair<uint64_t, HWND>> v;
    {
        std::lock_guard<std::mutex> lock(g_regMutex);
        v.reserve(g_live.size());
        for (auto& e : g_live) v.emplace_back(e.second, e.first);
    }
    std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<HWND> out;
    out.reserve(v.size());
    for (auto& e : v) out.push_back(e.second);
    return out;
}

QWidget* WidgetOf(HWND hwnd) { return IsWindow(hwnd) ? BackendOf(hwnd)->widget : nullptr; }

Surface* SurfaceOf(HWND hwnd) { return IsWindow(hwnd) ? BackendOf(hwnd)->surface.get() : nullptr; }

// Keeps the smallest width and height seen since the last Image(). From 100 by 100 to 50 by 50 and
// then 80 by 80, only 50 by 50 of the content survives, just as if every step had made its own
// buffer.
void Surface::Resize(int w, int h, QRgb fill) {
    if (pendingW_ < 0) {
        keepW_ = image.width();
        keepH_ = image.height();
    }
    keepW_ = std::min(keepW_, std::max(w, 0));
    keepH_ = std::min(keepH_, std::max(h, 0));
    pendingW_ = std::max(w, 0);
    pendingH_ = std::max(h, 0);
    fill_ = fill;
}

QImage& Surface::Image() {
    if (pendingW_ < 0) return image;
    const int w = pendingW_, h = pendingH_;
    pendingW_ = pendingH_ = -1;
    // Nothing to do only if no step in between was smaller. Going from 100 to 50 and back to 100
    // still rebuilds, because the outer part has to turn into fill.
    if (w == image.width() && h == image.height() && keepW_ >= w && keepH_ >= h) return image;
    QImage img;
    // A client area without width or height leaves a null image, which the paint event tests for.
    if (w > 0 && h > 0) {
        img = QImage(w, h, QImage::Format_RGB32);
        const int cw = std::min(keepW_, image.width()), ch = std::min(keepH_, image.height());
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            int from = 0;
            if (y < ch && cw > 0) {
                std::memcpy(line, image.constScanLine(y), size_t(cw) * 4);
                from = cw;
            }
            std::fill(line + from, line + w, fill_);
        }
    }
    image = std::move(img);
    return image;
}

// UpdateWindow paints one window only, hence the walk over the child widgets. Returns a null image
// for a dead handle.
QImage RenderWindowImage(HWND hwnd) {
    QWidget* w = WidgetOf(hwnd);
    if (!w) return QImage();
    // Paints still pending (a control invalidated while its dialog came up) go first, so the
    // picture shows what the screen will.
    UpdateWindow(hwnd);
    for (QWidget* c : w->findChildren<QWidget*>())
        if (auto* child = dynamic_cast<WindowWidget*>(c); child && child->hwnd) UpdateWindow(child->hwnd);
    return w->grab().toImage();
}

// ---- widget ---------------------------------------------------------------------

WindowWidget::WindowWidget(HWND h, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), hwnd(h) {
    // The toolkit must not clear the widget before a paint event, which copies finished pixels;
    // clearing would show as flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking the toolkit reports mouse moves only while a button is down.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);  // focus moves only through SetFocus
}

bool WindowWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (!isEnabled() || !hwnd) {
            e->ignore();  // a disabled child's mouse goes to its parent
            return false;
        }
        // The frame gets the first look at the mouse; what it takes does not reach the client
        // area.
        if (BackendOf(hwnd)->nonClientMouse && BackendOf(hwnd)->nonClientMouse(static_cast<QMouseEvent*>(e)))
            return true;
        HandleMouse(this, static_cast<QMouseEvent*>(e));
        return true;
    case QEvent::Wheel:
        if (!isEnabled() || !hwnd) {
            e->ignore();
            return false;
        }
        HandleWheel(this, static_cast<QWheelEvent*>(e));
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Before QWidget::event, which would move the focus on Tab.
        if (hwnd && isEnabled()) HandleKey(this, static_cast<QKeyEvent*>(e));
        // Answered as handled in each case, so QWidget's own key handling stays out even for a
        // disabled window.
        return true;
    case QEvent::ActivationChange:
        if (hwnd && BackendOf(hwnd)->ownCaption) SendDirect(hwnd, WM_NCACTIVATE, isActiveWindow() ? 1 : 0, 0);
        // DestroyWindow sets this widget's hwnd to null, so testing it again is enough to notice
        // that the message before destroyed the window.
        if (hwnd && isWindow() && !IsChildStyle(hwnd)) {
            if (isActiveWindow()) StackToTop(hwnd);
            SendDirect(hwnd, WM_ACTIVATE, isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, 0);
        }
        return QWidget::event(e);
    case QEvent::ShortcutOverride:
        // The frame's Alt keys come before the menu bar's letters, as the desktop has it.
        if (hwnd && isEnabled() && FrameTakesAltKey(hwnd, static_cast<QKeyEvent*>(e))) {
            // Accepting this event makes the toolkit deliver the key as an ordinary key press
            // instead of running a shortcut.
            e->accept();
            return true;
        }
        return QWidget::event(e);
    default:
        return QWidget::event(e);
    }
}

// Runs no program code for the client area: WM_PAINT has filled the buffer earlier, and here only
// the exposed part of it is copied inside the frame.
void WindowWidget::paintEvent(QPaintEvent* e) {
    if (!hwnd) return;
    Backend* be = BackendOf(hwnd);
    QPainter p(this);
    if (be->frameStyle) {
        QRect r(0, 0, width(), height());
        if (be->frameStyle & 1) DrawEdge(p, r, Qt::black, Qt::black);
        // Bit 1 is the single black line and bit 2 the sunken edge of two rings. Window::Create
        // reserves 1 and 2 pixels for them, so both together take 3.
        if (be->frameStyle & 2) {
            DrawEdge(p, r, QColor(128, 128, 128), QColor(255, 255, 255));
            DrawEdge(p, r, QColor(64, 64, 64), QColor(212, 208, 200));
        }
    }
    if (be->paintNonClient) be->paintNonClient(p);
    const QImage& img = be->surface->Image();
    QRect client(be->ncLeft, be->ncTop, img.width(), img.height());
    // Widget coordinates; the copy subtracts the frame to find the place in the buffer. With a
    // frame of 3, widget pixel 3, 3 is buffer pixel 0, 0.
    QRect r = e->rect() & client;
    if (!r.isEmpty() && !img.isNull())
        p.drawImage(r.topLeft(), img, r.translated(-be->ncLeft, -be->ncTop));
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    if (!hwnd || (hwnd->wr_Flags & kWindowDestroying)) return;
    // The frame's parts and the scroll bars are placed first. SyncGeometry comes last because its
    // messages may destroy the window.
    if (BackendOf(hwnd)->layoutNonClient) BackendOf(hwnd)->layoutNonClient();
    LayoutScrollBars(hwnd);
    MarkFrame(hwnd);
    SyncGeometry(hwnd);
}

void WindowWidget::moveEvent(QMoveEvent*) {
    if (hwnd && !(hwnd->wr_Flags & kWindowDestroying)) SyncGeometry(hwnd);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // The window decides: WM_CLOSE's default destroys it.
    e->ignore();
    // The way out is SC_CLOSE, WM_CLOSE, then DestroyWindow, so a window can stop the closing at
    // either message.
    if (hwnd) SendDirect(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* e) {
    if (hwnd && BackendOf(hwnd)->acceptFiles && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void WindowWidget::dragMoveEvent(QDragMoveEvent* e) {
    if (hwnd && BackendOf(hwnd)->acceptFiles && e->mimeData()->hasUrls()) e->acceptProposedAction();
    else e->ignore();
}

void WindowWidget::dropEvent(QDropEvent* e) {
    if (!hwnd || !BackendOf(hwnd)->acceptFiles || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
    // Accepted before delivery, since the handler may destroy the window. A drop with no local
    // file in it is accepted but brings no message.
    e->acceptProposedAction();
    Backend* be = BackendOf(hwnd);
    QPoint p = e->position().toPoint();
    if (!paths.empty()) DeliverDrop(hwnd, paths, p.x() - be->ncLeft, p.y() - be->ncTop);
}

void WindowWidget::focusInEvent(QFocusEvent* e) {
    // A popup borrows the focus only for a while, and the program is not told of it.
    if (g_focusGuard || !hwnd || e->reason() == Qt::PopupFocusReason) return;
    FocusFromToolkit(hwnd, true);
}

void WindowWidget::focusOutEvent(QFocusEvent* e) {
    if (g_focusGuard || !hwnd || e->reason() == Qt::PopupFocusReason) return;
    // Moves between our windows arrive as the focus-in of the other one.
    if (e->reason() == Qt::ActiveWindowFocusReason) FocusFromToolkit(hwnd, false);
}

// The counterpart of SetFocus for changes that begin in the toolkit: it sends the same messages
// but does not touch the widgets' focus.
void FocusFromToolkit(HWND hwnd, bool in) {
    if (in) {
        if (g_focus == hwnd) return;
        HWND old = g_focus;
        // Set before the messages, so a WM_KILLFOCUS handler that calls GetFocus sees the new
        // window.
        g_focus = hwnd;
        if (old && IsWindow(old)) SendDirect(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
        // If the WM_KILLFOCUS handler moved the focus elsewhere, the nested call has sent its own
        // WM_SETFOCUS and this one is dropped.
        if (g_focus == hwnd && IsWindow(hwnd))
            SendDirect(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    } else if (g_focus == hwnd) {
        g_focus = nullptr;
        SendDirect(hwnd, WM_KILLFOCUS, 0, 0);
    }
}

// Changes how much of the widget the frame takes. The widget keeps its size, so the client area
// shrinks or grows instead, and SyncGeometry reports that with WM_SIZE.
void SetNonClientExtra(HWND h, int left, int top, int right, int bottom) {
    if (!IsWindow(h)) return;
    Backend* be = BackendOf(h);
    if (be->extraLeft == left && be->extraTop == top && be->extraRight == right && be->extraBottom == bottom)
        return;
    int dx = left - be->extraLeft, dy = top - be->extraTop;
    be->extraLeft = left;
    be->extraTop = top;
    be->extraRight = right;
    be->extraBottom = bottom;
    // The new frame must stand before the children move: their move events subtract it, find the
    // same client position as before, and send no WM_MOVE.
    be->ncLeft = be->ncBorder + left;
    be->ncTop = be->ncBorder + top;
    be->ncRight = be->ncBorder + right;
    be->ncBottom = be->ncBorder + bottom;
    // Children keep their client coordinates.
    if (dx || dy)
        for (HWND c = h->wr_FirstChild; c; c = c->wr_NextSibling) {
            QWidget* cw = BackendOf(c)->widget;
            // Child widgets are placed in widget coordinates, so they shift with the frame. If a
            // menu of 20 appears, a child at client y 10 moves from widget y 10 to 30.
            cw->move(cw->pos() + QPoint(dx, dy));
        }
    if (be->layoutNonClient) be->layoutNonClient();
    LayoutScrollBars(h);
    SyncGeometry(h);
    // SyncGeometry may have destroyed the window, so the handle is tested again.
    if (IsWindow(h)) BackendOf(h)->widget->update();
}

void UpdateNonClient(HWND h) {
    if (!IsWindow(h)) return;
    Backend* be = BackendOf(h);
    int e = be->frameEdge;
    // The edge runs all round, with caption and menu added above and the bars at the right and
    // below. An edge of 4, a caption of 20 and a menu of 18 give a top of 42.
    SetNonClientExtra(h, e, e + be->captionHeight + be->menuHeight, e + be->vScrollWidth, e + be->hScrollHeight);
}

// The nearest window from hwnd upwards that takes files. The search ends at the top-level window
// and does not go on to its owner.
HWND DropTarget(HWND hwnd) {
    for (HWND w = hwnd; w && IsWindow(w); w = IsChildStyle(w) ? w->wr_Parent : nullptr)
        if (BackendOf(w)->acceptFiles) return w;
    return nullptr;
}

}  // namespace qt

using namespace qt;

// ---- ui::Window ------------------------------------------------------------------

Window::Window() = default;

Window::~Window() {
    if (hwnd_ && IsWindow(hwnd_)) {
        // Only the base handlers are left: the window dies without the derived class.
        // When its destruction is already under way (the object deleted from a handler),
        // the remaining messages go nowhere instead of to the deleted object.
        if (!DestroyWindow(hwnd_) && IsWindow(hwnd_)) hwnd_->wr_Window = nullptr;
    }
}

// Builds the record, backend and widget, registers them, sets the geometry silently, and only then
// sends WM_CREATE, WM_SIZE and WM_MOVE and shows the window. Each message may destroy the window,
// so its life is tested after each one. False means refused or already gone again.
bool Window::Create(const char* text, uint32_t style, const RECT& rect, HWND parent, int32_t id,
                    uint32_t exStyle, void* createParams) {
    if (hwnd_ || !EnsureCore() || !OnUiThread()) return false;
    bool child = (style & WS_CHILD) != 0;
    if (child && !parent) return false;
    if (parent && (!IsWindow(parent) || (parent->wr_Flags & kWindowDestroying))) return false;

    WindowClass wc = GetWindowClass();
    auto* rec = new WindowRecord{};
    auto* be = new Backend;
    rec->wr_Magic = kWindowMagic;
    rec->wr_Window = this;
    rec->wr_Parent = parent;
    rec->wr_Id = id;
    // Both bits are held back. With WS_VISIBLE already set, ShowWindow would take the window for
    // shown and leave out WM_SHOWWINDOW; WS_DISABLED follows once the geometry stands.
    rec->wr_Style = style & ~(WS_VISIBLE | WS_DISABLED);
    rec->wr_ExStyle = exStyle;
    rec->wr_ClassStyle = wc.style;
    rec->wr_Backend = be;
    be->text = text ? text : "";
    be->className = wc.name ? wc.name : "";
    be->cursor = wc.cursor;
    be->background = wc.background;
    if (child) {
        int b = (style & WS_BORDER) ? 1 : 0;
        int e = (exStyle & WS_EX_CLIENTEDGE) ? 2 : 0;
        be->ncLeft = be->ncTop = be->ncRight = be->ncBottom = b + e;
        be->ncBorder = b + e;
        be->frameStyle = uint8_t((b ? 1 : 0) | (e ? 2 : 0));
    }
    const bool ownCaption = !child && (exStyle & WS_EX_OWNCAPTION) && (style & WS_CAPTION) == WS_CAPTION;

    Qt::WindowFlags flags = Qt::Widget;
    if (!child) {
        flags = Qt::Window;
        if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
        if ((style & WS_CAPTION) != WS_CAPTION || ownCaption) flags |= Qt::FramelessWindowHint;
        if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    }
    // Owned top-level windows get a parent widget too. The window flag keeps them separate, while
    // the toolkit still treats them as belonging to the owner.
    QWidget* parentWidget = parent ? BackendOf(parent)->widget : nullptr;
    be->widget = new WindowWidget(rec, parentWidget, flags);
    if (!child) be->widget->setWindowTitle(QString::fromUtf8(be->text.c_str()));
    if (ownCaption) InitOwnCaption(rec);

    be->surface = std::make_shared<Surface>();
    WindowWidget* widget = be->widget;
    // Catches bare pointers to widget and backend. The surface can outlive both through g_dcs, so
    // DestroyWindow replaces this function before it frees them.
    be->surface->changed = [widget, be](int x, int y, int w, int h) {
        // Inside a paint every drawing call touches a little: one update at its end, not a
        // region of thousands of rectangles.
        if (be->painting > 0) {
            RECT& p = be->painted;
            if (IsEmpty(p)) p = RECT{x, y, x + w, y + h};
            else p = RECT{std::min(p.left, x), std::min(p.top, y), std::max(p.right, x + w), std::max(p.bottom, y + h)};
            return;
        }
        widget->update(x + be->ncLeft, y + be->ncTop, w, h);
    };

    {
        // From here on the handle counts as live. This has to come before the first call that
        // tests it with IsWindow.
        std::lock_guard<std::mutex> lock(g_regMutex);
        rec->wr_Serial = g_nextSerial++;
        g_live.emplace(rec, rec->wr_Serial);
    }
    Link(rec);
    hwnd_ = rec;
    uint64_t serial = rec->wr_Serial;

    if (exStyle & WS_EX_ACCEPTFILES) {
        be->acceptFiles = true;
        widget->setAcceptDrops(true);
    }
    // Standard controls scroll inside their own widgets.
    if ((style & (WS_HSCROLL | WS_VSCROLL)) && !dynamic_cast<Control*>(this)) CreateWindowScrollBars(rec);

    // Geometry without messages yet: WM_SIZE and WM_MOVE follow WM_CREATE.
    // A top-level window's frame of our own lies outside the client area asked for.
    const int inL = ownCaption ? be->ncLeft : 0, inT = ownCaption ? be->ncTop : 0;
    const int inR = ownCaption ? be->ncRight : 0, inB = ownCaption ? be->ncBottom : 0;
    // With an own caption and a top frame of 30, a client area asked for at y 100 puts the widget
    // at y 70.
    PlaceWidget(rec, rect.left - inL, rect.top - inT, rect.right - rect.left + inL + inR,
                rect.bottom - rect.top + inT + inB);
    {
        // The results are stored by hand instead of through SyncGeometry. Toolkit events that
        // arrive later with the same geometry then find no difference and send nothing.
        QRect g = widget->geometry();
        QPoint off = ParentClientOffset(rec);
        be->clientW = std::max(0, g.width() - be->ncLeft - be->ncRight);
        be->clientH = std::max(0, g.height() - be->ncTop - be->ncBottom);
        ResizeSurface(be, be->clientW, be->clientH);
        // The whole client area waits for its first paint, background included.
        be->update = RECT{0, 0, be->clientW, be->clientH};
        be->erasePending = true;
        be->clientX = g.x() + be->ncLeft - off.x();
        be->clientY = g.y() + be->ncTop - off.y();
    }
    if (style & WS_DISABLED) {
        rec->wr_Style |= WS_DISABLED;
        widget->setEnabled(false);
    }

    // Lives on this stack frame, so a handler may use the pointer only during WM_CREATE. The name
    // is passed as given and may be null.
    CREATESTRUCT cs{createParams, parent, id, rect.bottom - rect.top, rect.right - rect.left,
                    rect.top, rect.left, style, text, exStyle};
    LRESULT r = SendDirect(rec, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // IsLive looks up only the address and the serial and does not read the record, which may be
    // freed by now.
    if (!IsLive(rec, serial)) return false;
    // The window's veto. It is taken down in full, so it still gets WM_DESTROY and WM_NCDESTROY.
    if (r == -1) {
        DestroyWindow(rec);
        return false;
    }
    SendDirect(rec, WM_SIZE, SIZE_RESTORED, MAKELPARAM(uint32_t(be->clientW), uint32_t(be->clientH)));
    if (!IsLive(rec, serial)) return false;
    SendDirect(rec, WM_MOVE, 0, MAKELPARAM(uint32_t(be->clientX), uint32_t(be->clientY)));
    if (!IsLive(rec, serial)) return false;
    if (style & WS_VISIBLE) ShowWindow(rec, SW_SHOW);
    return IsLive(rec, serial);
}

bool Window::Destroy() { return hwnd_ && DestroyWindow(hwnd_); }
bool Window::Show(int cmd) { return ShowWindow(hwnd_, cmd); }
bool Window::Move(int x, int y, int w, int h, bool repaint) { return MoveWindow(hwnd_, x, y, w, h, repaint); }
RECT Window::GetClientRect() const {
    RECT r{0, 0, 0, 0};
    ui::GetClientRect(hwnd_, &r);
    return r;
}
void Window::Invalidate(bool erase) { ui::InvalidateRect(hwnd_, nullptr, erase); }
bool Window::InvalidateRect(const RECT* rect, bool erase) { return ui::InvalidateRect(hwnd_, rect, erase); }
void Window::UpdateWindow() { ui::UpdateWindow(hwnd_); }
HWND Window::SetFocus() { return ui::SetFocus(hwnd_); }
bool Window::Enable(bool enable) { return EnableWindow(hwnd_, enable); }
HWND Window::GetDlgItem(int32_t id) const { return ui::GetDlgItem(hwnd_, id); }
bool Window::SetWindowText(const char* text) { return ui::SetWindowText(hwnd_, text); }
int Window::GetWindowText(char* buffer, int size) const { return ui::GetWindowText(hwnd_, buffer, size); }
LRESULT Window::SendMessage(UINT m, WPARAM w, LPARAM l) { return ui::SendMessage(hwnd_, m, w, l); }
bool Window::PostMessage(UINT m, WPARAM w, LPARAM l) { return ui::PostMessage(hwnd_, m, w, l); }

// ---- handle functions ----------------------------------------------------------------

Window* FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    std::lock_guard<std::mutex> lock(g_regMutex);
    // Also null for a live window whose object was detached by the destructor.
    return g_live.count(hwnd) ? hwnd->wr_Window : nullptr;
}

bool IsWindow(HWND hwnd) { return LiveSerial(hwnd, nullptr); }

// Takes down owned windows, then the window with its subtree: mark, drop focus and capture, hide,
// WM_DESTROY from the parent down, WM_NCDESTROY from the children up, and only then free the
// records. Until that last step every handle in the tree stays valid for the handlers.
bool DestroyWindow(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd) || (hwnd->wr_Flags & kWindowDestroying)) return false;

    // Owned windows go first. Destroying one frees the records of its own windows, which may
    // come later in the list: each is asked whether it still lives before it is read.
    for (HWND w : LiveWindows())
        if (w != hwnd && IsWindow(w) && !IsChildStyle(w) && w->wr_Parent == hwnd) DestroyWindow(w);
    // The handlers of the owned windows may have destroyed this one, or begun to.
    if (!IsWindow(hwnd) || (hwnd->wr_Flags & kWindowDestroying)) return false;

    std::vector<HWND> tree;
    CollectPreOrder(hwnd, tree);
    // The mark makes SetFocus, SetTimer and a second DestroyWindow refuse, and no new window can
    // be created under a marked one.
    for (HWND w : tree) w->wr_Flags |= kWindowDestroying;
    StackForget(hwnd);

    // Done while the records still live, so the window losing the focus gets its WM_KILLFOCUS.
    if (g_focus && InSubtree(hwnd, g_focus)) SetFocus(nullptr);
    HWND cap = GetCapture();
    if (cap && InSubtree(hwnd, cap)) ReleaseCapture();
    if (hwnd->wr_Style & WS_VISIBLE) {
        // Hiding a widget makes the toolkit pass the focus on; the guard keeps that from turning
        // into messages.
        FocusGuard guard;
        BackendOf(hwnd)->widget->hide();
    }

    // WM_DESTROY parent first; handlers may still create or destroy, so re-collect.
    for (HWND w : tree)
        if (IsWindow(w)) SendDirect(w, WM_DESTROY, 0, 0);
    tree.clear();
    CollectPreOrder(hwnd, tree);
    for (HWND w : tree) {
        w->wr_Flags |= kWindowDestroying;
        // Other parts hold this handle for modal loops, timers, input and dragging. They must let
        // go before the record is freed.
        EndModalLoopsOf(w);
        KillAllTimers(w);
        ForgetInputWindow(w);
        ForgetFrameDrag(w);
        // FocusFromToolkit does not test the destroying mark, so the focus may have come back
        // since.
        if (g_focus == w) g_focus = nullptr;
    }
    // WM_NCDESTROY children first.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) SendDirect(*it, WM_NCDESTROY, 0, 0);

    Unlink(hwnd);
    // Read now, because the backend holding the pointer is deleted in the loop below.
    WindowWidget* topWidget = BackendOf(hwnd)->widget;
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        HWND w = *it;
        {
            std::lock_guard<std::mutex> lock(g_regMutex);
            // Out of the registry before anything is freed, so a lookup from another thread fails
            // rather than finding a dying record.
            g_live.erase(w);
        }
        Backend* be = BackendOf(w);
        FreeScrollBars(be);
        // The widget lives on until the event loop deletes it; its event handlers test this
        // pointer and do nothing once it is null.
        be->widget->hwnd = nullptr;
        // A DC still open keeps the surface alive, and drawing on it must no longer reach the
        // widget or the backend.
        be->surface->changed = [](int, int, int, int) {};
        Window* obj = w->wr_Window;
        w->wr_Magic = 0;
        w->wr_Window = nullptr;
        w->wr_Backend = nullptr;
        delete be;
        delete w;
        if (obj) {
            // The handle is cleared before the final call, so if OnFinalDestroy deletes the
            // object, its destructor finds no window to destroy. The object is not touched after
            // that.
            WindowAccess::SetHandle(obj, nullptr);
            WindowAccess::FinalDestroy(obj);
        }
    }
    // The widget may be in the middle of delivering the event that destroyed it.
    topWidget->hide();
    topWidget->deleteLater();
    return true;
}

// Returns whether the window was visible before, not whether the call worked.
bool ShowWindow(HWND hwnd, int cmd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    uint64_t serial = hwnd->wr_Serial;
    bool was = (hwnd->wr_Style & WS_VISIBLE) != 0;
    QWidget* w = BackendOf(hwnd)->widget;
    if (cmd == SW_HIDE) {
        if (!was) return false;
        SendDirect(hwnd, WM_SHOWWINDOW, 0, 0);
        if (!IsLive(hwnd, serial)) return was;
        // The focus leaves first, by our own messages; the guard below then silences what the
        // toolkit does about it while hiding.
        if (g_focus && InSubtree(hwnd, g_focus)) SetFocus(nullptr);
        hwnd->wr_Style &= ~WS_VISIBLE;
        FocusGuard guard;
        w->hide();
        return was;
    }
    if (!was) {
        SendDirect(hwnd, WM_SHOWWINDOW, 1, 0);
        if (!IsLive(hwnd, serial)) return was;
        if (!IsChildStyle(hwnd)) StackToTop(hwnd);
    }
    // Set before the toolkit shows the widget, so code run from there already sees the window as
    // visible.
    hwnd->wr_Style |= WS_VISIBLE;
    {
        FocusGuard guard;
        bool noActivate = cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNA;
        w->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        if (!w->isWindow()) w->show();
        else if (cmd == SW_SHOWMAXIMIZED) w->showMaximized();
        else if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) w->showMinimized();
        else if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->showNormal();
        else w->show();
    }
    if (!IsLive(hwnd, serial)) return was;
    // Showing can change the size, as when maximizing; the difference is reported here.
    SyncGeometry(hwnd);
    // InvalidateRect schedules no paint for a hidden window, so what gathered meanwhile is
    // scheduled now.
    if (IsLive(hwnd, serial) && (!IsEmpty(BackendOf(hwnd)->update) || BackendOf(hwnd)->ncPending)) SchedulePaintPass();
    return was;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    PlaceWidget(hwnd, x, y, width, height);
    // The toolkit holds back the resize event of a hidden widget until it is shown, so the
    // messages are sent from here. With repaint set the buffer is only copied to the screen again;
    // that alone brings no WM_PAINT.
    SyncGeometry(hwnd);
    if (repaint && IsWindow(hwnd)) BackendOf(hwnd)->widget->update();
    return true;
}

// The window to insert after is ignored; stacking goes through PlaceBehind and PlaceAboveSibling.
bool SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        RECT wr{0, 0, 0, 0};
        GetWindowRect(hwnd, &wr);
        POINT pos{wr.left, wr.top};
        // GetWindowRect answers in screen coordinates, but MoveWindow takes a child's position in
        // its parent's client area.
        if (IsChildStyle(hwnd) && hwnd->wr_Parent) ScreenToClient(hwnd->wr_Parent, &pos);
        if (flags & SWP_NOMOVE) {
            x = pos.x;
            y = pos.y;
        }
        if (flags & SWP_NOSIZE) {
            width = wr.right - wr.left;
            height = wr.bottom - wr.top;
        }
        MoveWindow(hwnd, x, y, width, height, true);
    }
    if (!IsWindow(hwnd)) return false;
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    if (!rect || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    *rect = RECT{0, 0, be->clientW, be->clientH};
    return true;
}

// Covers the widget with the frame drawn by us, but not a title bar added by the desktop.
bool GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect || !OnUiThread() || !IsWindow(hwnd)) return false;
    QWidget* w = BackendOf(hwnd)->widget;
    QPoint p = w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
    if (!point || !OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    // Client coordinates begin inside the frame. With a frame of 3 and the widget at screen x 100,
    // client x 0 is screen x 103; ScreenToClient subtracts the same frame.
    QPoint p = be->widget->mapToGlobal(QPoint(point->x + be->ncLeft, point->y + be->ncTop));
    *point = POINT{p.x(), p.y()};
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
    if (!point || !OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    QPoint p = be->widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x() - be->ncLeft, p.y() - be->ncTop};
    return true;
}

// The window and each parent up to its top-level window must be visible; an owner is not asked.
bool IsWindowVisible(HWND hwnd) {
    if (!IsWindow(hwnd)) return false;
    for (HWND w = hwnd; w; w = IsChildStyle(w) ? w->wr_Parent : nullptr)
        if (!(w->wr_Style & WS_VISIBLE)) return false;
    return true;
}

// Looks at the window's own bit only: a child of a disabled parent still counts as enabled.
bool IsWindowEnabled(HWND hwnd) { return IsWindow(hwnd) && !(hwnd->wr_Style & WS_DISABLED); }

// Gives the X11 window id, and 0 on other platforms or for a dead window. Asking has an effect:
// the widget gets a native window of its own.
uintptr_t NativeWindowId(HWND hwnd) {
    QWidget* w = qt::WidgetOf(hwnd);
    if (!w || QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
    // Only this window goes native: its ancestors stay drawn by the toolkit.
    w->setAttribute(Qt::WA_DontCreateNativeAncestors);
    w->setAttribute(Qt::WA_NativeWindow);
    return uintptr_t(w->winId());
}

// Returns whether the window was disabled before, not success. If the state is already as asked,
// no WM_ENABLE is sent.
bool EnableWindow(HWND hwnd, bool enable) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    bool wasDisabled = (hwnd->wr_Style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    // Moved away first, so the window still gets its WM_KILLFOCUS while it is enabled.
    if (!enable && g_focus && InSubtree(hwnd, g_focus)) SetFocus(nullptr);
    if (enable) hwnd->wr_Style &= ~WS_DISABLED;
    else hwnd->wr_Style |= WS_DISABLED;
    {
        FocusGuard guard;
        BackendOf(hwnd)->widget->setEnabled(enable);
    }
    SendDirect(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool SetWindowToolTip(HWND hwnd, const char* text) {
    QWidget* w = OnUiThread() ? WidgetOf(hwnd) : nullptr;
    if (!w) return false;
    w->setToolTip(QString::fromUtf8(text ? text : ""));
    return true;
}

std::string GetWindowToolTip(HWND hwnd) {
    QWidget* w = OnUiThread() ? WidgetOf(hwnd) : nullptr;
    return w ? w->toolTip().toStdString() : std::string();
}

// ---- painting ----------------------------------------------------------------------

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    RECT client{0, 0, be->clientW, be->clientH};
    RECT r = Intersect(rect ? *rect : client, client);
    // A rectangle outside the client area is no error; there is merely nothing to paint.
    if (IsEmpty(r)) return true;
    be->update = Union(be->update, r);
    // Sticks until the next BeginPaint or a full validation: a later call without erase does not
    // take it back.
    if (erase) be->erasePending = true;
    if (IsWindowVisible(hwnd)) SchedulePaintPass();
    return true;
}

// Cuts a rectangle out of the waiting update as far as one rectangle can express it. From 0, 0,
// 100, 100, validating the top 40 rows leaves 0, 40, 100, 100, while validating 20, 20, 40, 40 in
// the middle leaves everything.
bool ValidateRect(HWND hwnd, const RECT* rect) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    // One rectangle: validating part of it keeps the rest only when a whole side goes.
    if (!rect) {
        be->update = RECT{0, 0, 0, 0};
    } else {
        RECT u = be->update, v = *rect;
        if (v.left <= u.left && v.right >= u.right && v.top <= u.top && v.bottom >= u.bottom) {
            u = RECT{0, 0, 0, 0};
        } else if (v.left <= u.left && v.right >= u.right) {
            if (v.top <= u.top && v.bottom > u.top) u.top = v.bottom;
            else if (v.bottom >= u.bottom && v.top < u.bottom) u.bottom = v.top;
        } else if (v.top <= u.top && v.bottom >= u.bottom) {
            if (v.left <= u.left && v.right > u.left) u.left = v.right;
            else if (v.right >= u.right && v.left < u.right) u.right = v.left;
        }
        be->update = IsEmpty(u) ? RECT{0, 0, 0, 0} : u;
    }
    // The background still has to be erased as long as some part waits.
    if (IsEmpty(be->update)) be->erasePending = false;
    return true;
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool) {
    if (!IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    if (rect) *rect = be->update;
    return !IsEmpty(be->update);
}

namespace {
// The window whose painting (its own and its children's) waits, with its serial.
HWND g_lockedWindow = nullptr;
uint64_t g_lockedSerial = 0;
}  // namespace

// Follows wr_Parent past top-level windows, so a window owned by the locked one waits too. The
// serial keeps a lock left by a destroyed window from falling on a new one at the same address.
bool IsWindowUpdateLocked(HWND hwnd) {
    if (!g_lockedWindow || !IsWindow(g_lockedWindow) || g_lockedWindow->wr_Serial != g_lockedSerial) return false;
    for (HWND h = hwnd; h && IsWindow(h); h = h->wr_Parent)
        if (h == g_lockedWindow) return true;
    return false;
}

bool LockWindowUpdate(HWND hwnd) {
    if (!OnUiThread()) return false;
    if (!hwnd) {
        const bool had = g_lockedWindow != nullptr;
        g_lockedWindow = nullptr;
        // What was invalidated meanwhile is painted now.
        if (had) SchedulePaintPass();
        return had;
    }
    // One lock at a time: asking about the locked window itself is true as long as that window
    // lives. A lock whose window has died does not stand in the way.
    if (!IsWindow(hwnd) || IsWindowUpdateLocked(g_lockedWindow)) return false;
    g_lockedWindow = hwnd;
    g_lockedSerial = hwnd->wr_Serial;
    return true;
}

namespace qt {
namespace {
// WM_PAINT now (queued: through the application like any queued message). A handler
// that never calls BeginPaint would get WM_PAINT for ever: its window is validated.
// The paints still open drop to `open`; once none is, what they drew is shown.
void ShowPainted(Backend* be, int32_t open) {
    be->painting = open;
    if (open > 0 || IsEmpty(be->painted)) return;
    const RECT p = be->painted;
    be->painted = RECT{0, 0, 0, 0};
    if (be->widget) be->widget->update(p.left + be->ncLeft, p.top + be->ncTop, p.right - p.left, p.bottom - p.top);
}

void PaintNow(HWND h, bool queued) {
    uint64_t serial = h->wr_Serial;
    // BeginPaint raises this count, so an equal count afterwards means the handler did not call
    // it.
    uint32_t before = BackendOf(h)->beginPaints;
    if (queued) {
        MSG m{h, WM_PAINT, 0, 0, plat::TickCount(), LastCursorPos()};
        RouteQueued(m);
    } else {
        SendDirect(h, WM_PAINT, 0, 0);
    }
    if (!IsLive(h, serial)) return;
    Backend* be = BackendOf(h);
    // A paint handler that left without EndPaint must not hold back what it drew.
    if (be->painting > 0) ShowPainted(be, 0);
    // After a proper paint, an update that is there again came from the handler itself and gets
    // another pass.
    if (be->beginPaints == before) ValidateRect(h, nullptr);
    else if (!IsEmpty(be->update)) SchedulePaintPass();
}
}  // namespace

// Walks a copy of the window list, parents before children. Any handler may destroy windows
// further on, so each handle is tested before use, and again after the frame was painted.
void RunPaintPass() {
    for (HWND h : LiveWindows()) {
        if (!IsWindow(h) || (h->wr_Flags & kWindowDestroying)) continue;
        if (!IsWindowUpdateLocked(h)) PaintFrameIfPending(h);
        if (!IsWindow(h)) continue;
        if (IsEmpty(BackendOf(h)->update) || !IsWindowVisible(h) || IsWindowUpdateLocked(h)) continue;
        PaintNow(h, true);
    }
}
}  // namespace qt

// Paints at once instead of through the queue, and only when something waits. Child windows are
// not included.
bool UpdateWindow(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    if (!IsWindowUpdateLocked(hwnd)) PaintFrameIfPending(hwnd);
    if (!IsWindow(hwnd)) return false;
    if (!IsEmpty(BackendOf(hwnd)->update) && IsWindowVisible(hwnd) && !IsWindowUpdateLocked(hwnd))
        PaintNow(hwnd, false);
    return true;
}

DC* BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps || !OnUiThread() || !IsWindow(hwnd)) return nullptr;
    Backend* be = BackendOf(hwnd);
    RECT rc = be->update;
    bool erase = be->erasePending;
    ++be->beginPaints;
    // Emptied before any handler runs, so what is invalidated during the paint stays for the next
    // pass instead of being lost.
    be->update = RECT{0, 0, 0, 0};
    be->erasePending = false;
    DC* dc = GetDC(hwnd);
    if (!dc) return nullptr;
    // From here drawing only gathers in one rectangle. EndPaint must bring the count down again
    // before it is shown.
    ++be->painting;
    // Beneath the program's own clipping: marks drawn outside the update stay.
    SetSurfaceDCSystemClip(dc, &rc);
    ps->hdc = dc;
    ps->rcPaint = rc;
    ps->fErase = false;
    if (erase && !IsEmpty(rc)) {
        uint64_t serial = hwnd->wr_Serial;
        be->paintRect = rc;
        LRESULT r = SendDirect(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        if (IsLive(hwnd, serial)) BackendOf(hwnd)->paintRect = RECT{0, 0, 0, 0};
        // WM_ERASEBKGND answering 0 means nobody filled the background, and the paint handler is
        // told to do it.
        ps->fErase = r == 0;
    }
    return dc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) return false;
    // The DC is released even if the window died during the paint; only the bookkeeping below
    // needs a live window.
    const bool released = ReleaseDC(hwnd, ps->hdc) != 0;
    if (OnUiThread() && IsWindow(hwnd)) {
        Backend* be = BackendOf(hwnd);
        if (be->painting > 0) qt::ShowPainted(be, be->painting - 1);
    }
    return released;
}

DC* GetDC(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return nullptr;
    std::shared_ptr<Surface> s = BackendOf(hwnd)->surface;
    DC* dc = CreateSurfaceDC(s.get());
    if (dc) g_dcs.emplace(dc, std::move(s));
    return dc;
}

int ReleaseDC(HWND, DC* dc) {
    if (!dc || !OnUiThread()) return 0;
    auto it = g_dcs.find(dc);
    if (it == g_dcs.end()) return 0;
    // The DC goes before its map entry, because erasing the entry may free the buffer the DC draws
    // on. A DC that GetDC did not hand out is not in the map and gives 0.
    ReleaseSurfaceDC(dc);
    g_dcs.erase(it);  // the buffer of a destroyed window goes with its last DC
    return 1;
}

// Repaints nothing by itself; the new colour shows at the next erase.
bool SetWindowBackground(HWND hwnd, COLORREF color) {
    if (!IsWindow(hwnd)) return false;
    BackendOf(hwnd)->background = color;
    return true;
}

COLORREF GetWindowBackground(HWND hwnd) {
    return IsWindow(hwnd) ? BackendOf(hwnd)->background : kNoBackground;
}

// ---- focus -----------------------------------------------------------------------------

HWND SetFocus(HWND hwnd) {
    if (!OnUiThread()) return nullptr;
    if (hwnd && (!IsWindow(hwnd) || (hwnd->wr_Flags & kWindowDestroying))) return nullptr;
    HWND old = g_focus;
    if (old == hwnd) return old;
    // Recorded before the messages, so handlers asking GetFocus get the new state and a nested
    // SetFocus starts from it.
    g_focus = hwnd;
    if (old && IsWindow(old)) {
        SendDirect(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
        // The toolkit's focus is cleared only when no window follows; otherwise setFocus below
        // moves it in one step.
        if (IsWindow(old) && !hwnd) {
            FocusGuard guard;
            BackendOf(old)->widget->clearFocus();
        }
    }
    // A WM_KILLFOCUS handler may have chosen another window or destroyed this one; then the later
    // choice stands.
    if (hwnd && g_focus == hwnd && IsWindow(hwnd)) {
        {
            FocusGuard guard;
            BackendOf(hwnd)->widget->setFocus(Qt::OtherFocusReason);
        }
        SendDirect(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() { return OnUiThread() ? g_focus : nullptr; }

// ---- hierarchy ---------------------------------------------------------------------------

HWND GetParent(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_Parent : nullptr; }

// Searches direct children only. If an id occurs twice, the first in the sibling list, which is
// the lower one, is found.
HWND GetDlgItem(HWND parent, int32_t id) {
    if (!IsWindow(parent)) return nullptr;
    for (HWND c = parent->wr_FirstChild; c; c = c->wr_NextSibling)
        if (c->wr_Id == id) return c;
    return nullptr;
}

int32_t GetDlgCtrlID(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_Id : 0; }

// Stops at the first window without WS_CHILD and does not go on to its owner.
HWND GetTopLevel(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    HWND w = hwnd;
    while (IsChildStyle(w) && w->wr_Parent) w = w->wr_Parent;
    return w;
}

// A window is not its own child, and a window merely owned by parent is not one either.
bool IsChild(HWND parent, HWND hwnd) {
    if (!IsWindow(parent) || !IsWindow(hwnd) || parent == hwnd) return false;
    return InSubtree(parent, hwnd);
}

HWND GetFirstChild(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_FirstChild : nullptr; }
HWND GetNextSibling(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_NextSibling : nullptr; }

namespace {
// The top-level windows, top first.
std::vector<HWND> g_stack;
}  // namespace

// The list holds bare handles, so DestroyWindow must call this before the record is freed.
void qt::StackForget(HWND hwnd) { g_stack.erase(std::remove(g_stack.begin(), g_stack.end(), hwnd), g_stack.end()); }

void qt::StackToTop(HWND hwnd) {
    qt::StackForget(hwnd);
    // Entered when shown or activated, so a window that was never shown is not in the list and
    // GetWindowBelow finds nothing for it.
    g_stack.insert(g_stack.begin(), hwnd);
}

HWND GetWindowBelow(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return nullptr;
    const auto it = std::find(g_stack.begin(), g_stack.end(), hwnd);
    return it != g_stack.end() && it + 1 != g_stack.end() ? *(it + 1) : nullptr;
}

bool PlaceBehind(HWND hwnd, HWND above) {
    if (!OnUiThread() || !IsWindow(hwnd) || !IsWindow(above) || hwnd == above) return false;
    if (IsChildStyle(hwnd) || IsChildStyle(above)) return false;
    if (!(hwnd->wr_Style & WS_VISIBLE)) {
        // Displays that activate every window shown give the activation back.
        HWND active = GetActiveWindow();
        ShowWindow(hwnd, SW_SHOWNA);
        if (active && IsWindow(active) && active != hwnd) BackendOf(active)->widget->activateWindow();
    }
    // Showing and activating run handlers that may have destroyed either window.
    if (!IsWindow(hwnd) || !IsWindow(above)) return false;
    // The desktop stacks top-level windows by raising: the one behind first, then the one
    // in front of it; neither is activated.
    BackendOf(hwnd)->widget->raise();
    BackendOf(above)->widget->raise();
    qt::StackForget(hwnd);
    const auto it = std::find(g_stack.begin(), g_stack.end(), above);
    // If the window in front is not in the list, the other one goes to the bottom.
    g_stack.insert(it == g_stack.end() ? g_stack.end() : it + 1, hwnd);
    return true;
}

HWND GetActiveWindow() {
    if (!OnUiThread()) return nullptr;
    // Null when another program, or a toolkit window that is not one of ours, is active.
    auto* w = dynamic_cast<WindowWidget*>(QApplication::activeWindow());
    return w && w->hwnd && IsWindow(w->hwnd) ? w->hwnd : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND before = GetActiveWindow();
    // This only asks the desktop; WM_ACTIVATE and the new stacking follow when the toolkit reports
    // the change.
    if (OnUiThread() && IsWindow(hwnd) && !IsChildStyle(hwnd)) BackendOf(hwnd)->widget->activateWindow();
    return before;
}

bool PlaceAboveSibling(HWND hwnd, HWND sibling) {
    if (!OnUiThread() || !IsWindow(hwnd) || !IsWindow(sibling) || hwnd == sibling) return false;
    if (!IsChildStyle(hwnd) || !IsChildStyle(sibling) || hwnd->wr_Parent != sibling->wr_Parent) return false;
    // Taken out before sibling's next pointer is read, since hwnd may be that very next window.
    Unlink(hwnd);
    // The list runs from bottom to top, so the place right above sibling is the one after it. With
    // A, B, C, putting A above B gives B, A, C, and the widget goes right under C's.
    hwnd->wr_NextSibling = sibling->wr_NextSibling;
    sibling->wr_NextSibling = hwnd;
    if (HWND next = hwnd->wr_NextSibling)
        BackendOf(hwnd)->widget->stackUnder(BackendOf(next)->widget);
    else
        BackendOf(hwnd)->widget->raise();
    return true;
}

// ---- text and fields ---------------------------------------------------------------------

bool SetWindowText(HWND hwnd, const char* text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Terminated first, so the buffer holds an empty string if the window's handler writes
    // nothing.
    buffer[0] = 0;
    return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

// The default handler answers in bytes of UTF-8, without the closing zero; a caller's buffer needs
// one byte more.
int GetWindowTextLength(HWND hwnd) { return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

intptr_t SetWindowUserData(HWND hwnd, intptr_t data) {
    // Needs no particular thread: DestroyWindow takes a record out of the registry under this lock
    // before freeing it, so a record found here stays valid until the lock is released.
    std::lock_guard<std::mutex> lock(g_regMutex);
    if (!hwnd || !g_live.count(hwnd)) return 0;
    intptr_t old = hwnd->wr_UserData;
    hwnd->wr_UserData = data;
    return old;
}

intptr_t GetWindowUserData(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    return hwnd && g_live.count(hwnd) ? hwnd->wr_UserData : 0;
}

uint32_t GetWindowStyle(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_Style : 0; }
uint32_t GetWindowExStyle(HWND hwnd) { return IsWindow(hwnd) ? hwnd->wr_ExStyle : 0; }
// The pointer belongs to the window and ends with it.
const char* GetClassName(HWND hwnd) { return IsWindow(hwnd) ? BackendOf(hwnd)->className.c_str() : ""; }

// ---- default procedure ---------------------------------------------------------------------

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!OnUiThread() || !IsWindow(hwnd)) return 0;
    Backend* be = BackendOf(hwnd);
    bool child = IsChildStyle(hwnd) && hwnd->wr_Parent;
    if (LRESULT own = 0; OwnCaptionDefault(hwnd, message, wParam, lParam, &own)) return own;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // BeginPaint does the work here: it clears the waiting update and has the background
        // erased, which is all that a window without a paint handler shows.
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        DC* dc = reinterpret_cast<DC*>(wParam);
        // Answering 0 makes BeginPaint set fErase for the handler.
        if (!dc || be->background == kNoBackground) return 0;
        RECT r{0, 0, 0, 0};
        // Fills only what the clip lets through, which during a paint is the part being updated.
        if (!GetClipBox(dc, &r)) return 0;
        HBRUSH brush = CreateSolidBrush(be->background);
        if (!brush) return 0;
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_SETCURSOR:
        // The parent is asked first and passes the question up in turn, so an outer window can set
        // the cursor for everything inside it.
        if (child && SendMessage(hwnd->wr_Parent, WM_SETCURSOR, wParam, lParam)) return 1;
        // wParam names the window under the mouse. Only that one, and only over its client area,
        // sets its own cursor.
        if (reinterpret_cast<HWND>(wParam) == hwnd && int16_t(LOWORD(uintptr_t(lParam))) == HTCLIENT) {
            SetCursor(be->cursor ? be->cursor : LoadCursor(nullptr, IDC_ARROW));
            return 1;
        }
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
        // A child passes these on until some parent handles them; at a top-level window they end.
        return child ? SendMessage(hwnd->wr_Parent, message, wParam, lParam) : 0;
    case WM_SETTEXT: {
        const char* text = reinterpret_cast<const char*>(lParam);
        be->text = text ? text : "";
        if (be->widget->isWindow()) be->widget->setWindowTitle(QString::fromUtf8(be->text.c_str()));
        MarkFrame(hwnd);
        return 1;
    }
    case WM_GETTEXT: {
        char* buffer = reinterpret_cast<char*>(lParam);
        int size = int(wParam);
        if (!buffer || size <= 0) return 0;
        // size includes the closing zero. Take the three bytes of "aé", 61 C3 A9, and size 3: n
        // starts at 2, where A9 continues a character, so it falls to 1 and the caller gets "a".
        size_t n = std::min(be->text.size(), size_t(size - 1));
        // Never cut inside a character.
        while (n > 0 && n < be->text.size() && (uint8_t(be->text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buffer, be->text.data(), n);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(be->text.size());
    case WM_SYSCOMMAND:
        // The low four bits of the command are reserved for the system's own use and are masked
        // off before comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_DROPFILES:
        // Nobody took the drop: its record goes here.
        DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    default:
        return 0;
    }
}

}  // namespace ui
