// Own captions: a top-level window without the window manager's frame whose border and caption
// we draw as its non-client area, hit-test, and move, size and close it by.
#include "platform/ui/qt/Window_qt.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

// Gives a top-level window a drawn border and title bar and makes them work with the mouse.
// InitOwnCaption must run first: it sets the insets, creates the frame's picture and hooks its
// painting and mouse callbacks into the backend. MarkFrame then raises ncPending, and
// PaintFrameIfPending clears it and sends WM_NCPAINT, whose default draws the picture that the
// widget later shows. Presses travel through WM_NCHITTEST to WM_NCLBUTTONDOWN, which fills the one
// shared g_frameDrag, and later mouse events move, size or close the window by it. GetSysColor
// supplies the colours, with black for an index it does not list.
COLORREF GetSysColor(int index) {
    switch (index) {
    case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(212, 208, 200);
    case COLOR_BTNFACE: return RGB(212, 208, 200);
    default: return RGB(0, 0, 0);
    }
}

namespace qt {
// Named, not anonymous: the unity build puts this file beside the MDI frames' own helpers.
namespace owncaption {

// The frame takes 3 pixels left, right and below, and 3 + 18 = 21 above. The smallest window is
// therefore 2 * 3 + 20 = 26 wide and 2 * 3 + 18 + 20 = 44 high.
constexpr int kEdge = 3, kCaption = 18, kBox = 16, kMinClient = 20;

QColor Colour(int index) {
    const COLORREF c = GetSysColor(index);
    return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
}

QRect CaptionOf(const QWidget* w) { return QRect(kEdge, kEdge, w->width() - 2 * kEdge, kCaption); }
// In a widget 200 wide the box starts at 200 - 3 - 2 - 16 = 179 and is 16 by 14, so 2 pixels of
// caption stay free above, below and to its right.
QRect CloseBoxOf(const QWidget* w) { return QRect(w->width() - kEdge - 2 - kBox, kEdge + 2, kBox, kCaption - 4); }

bool Active(HWND h) { return BackendOf(h)->widget->isActiveWindow(); }

void PaintDefaultFrame(HWND h) {
    Backend* be = BackendOf(h);
    QWidget* w = be->widget;
    // The default frame goes straight into the surface's image, which PaintFrameIfPending has
    // sized to the widget before it sends WM_NCPAINT.
    QImage& img = be->ncSurface->Image();
    if (img.isNull()) return;
    QPainter p(&img);
    const QRect r(0, 0, w->width(), w->height());
    p.fillRect(r, Colour(COLOR_BTNFACE));
    p.setPen(QColor(64, 64, 64));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // -1 its right and bottom sides would fall outside the image.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(1, 1, r.width() - 2, 1);
    p.drawLine(1, 1, 1, r.height() - 2);
    const bool active = Active(h);
    const QRect caption = CaptionOf(w), close = CloseBoxOf(w);
    p.fillRect(caption, Colour(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    QFont f("Liberation Sans");
    f.setPixelSize(11);
    f.setBold(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    p.setFont(f);
    p.setPen(Colour(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    // The text ends just left of the close box. At width 200 caption.right() is 196 and
    // close.left() 179, so the right edge moves by -20 to 176, and a longer title is cut there.
    p.drawText(caption.adjusted(3, 0, -(caption.right() - close.left() + 3), 0),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QString::fromUtf8(be->text.c_str()));
    p.fillRect(close, Colour(COLOR_BTNFACE));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(close.topLeft(), close.topRight());
    p.drawLine(close.topLeft(), close.bottomLeft());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(close.bottomLeft(), close.bottomRight());
    p.drawLine(close.topRight(), close.bottomRight());
    p.setPen(QColor(0, 0, 0));
    // The insets turn the 16 by 14 box into an 8 by 8 square, so both strokes of the cross are
    // true diagonals.
    const QRect x = close.adjusted(4, 3, -4, -3);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.bottomLeft(), x.topRight());
}

// A press on the frame: what it moves or sizes until the release.
struct FrameDrag {
    // Null while nothing is dragged. A press on the close box is held here too, until the release
    // decides about it.
    HWND hwnd = nullptr;
    int hit = HTNOWHERE;
    QPoint grab;  // global position at the press
    // FollowDrag works from this rectangle and the whole distance since the press, so a size held
    // at the minimum does not shift the later steps.
    RECT start{0, 0, 0, 0};
} g_frameDrag;

// The order of the tests decides: the client area comes first, the close box before the caption
// that contains it, and the sizing edges before the caption. Without WS_THICKFRAME the edges
// answer HTBORDER, which starts no drag.
int HitTest(HWND h, QPoint global) {
    Backend* be = BackendOf(h);
    QWidget* w = be->widget;
    const QPoint p = w->mapFromGlobal(global);
    const QRect client(be->ncLeft, be->ncTop, be->clientW, be->clientH);
    if (client.contains(p)) return HTCLIENT;
    if (!QRect(0, 0, w->width(), w->height()).contains(p)) return HTNOWHERE;
    if (CloseBoxOf(w).contains(p)) return HTCLOSE;
    if (h->wr_Style & WS_THICKFRAME) {
        // A corner reaches 3 + 16 = 19 pixels along each edge. At (10, 1) the point is on the top
        // edge and near the left, giving HTTOPLEFT, while (100, 1) in a window 200 wide gives
        // HTTOP.
        const int corner = kEdge + kBox;
        const bool left = p.x() < kEdge, right = p.x() >= w->width() - kEdge;
        const bool top = p.y() < kEdge, bottom = p.y() >= w->height() - kEdge;
        const bool nearLeft = p.x() < corner, nearRight = p.x() >= w->width() - corner;
        const bool nearTop = p.y() < corner, nearBottom = p.y() >= w->height() - corner;
        if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
        if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
        if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
        if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return CaptionOf(w).contains(p) ? HTCAPTION : HTBORDER;
}

void FollowDrag(HWND h, QPoint global) {
    const QPoint d = global - g_frameDrag.grab;
    RECT r = g_frameDrag.start;
    const int minW = 2 * kEdge + kMinClient, minH = 2 * kEdge + kCaption + kMinClient;
    switch (g_frameDrag.hit) {
    case HTCAPTION:
        r.left += d.x(), r.right += d.x(), r.top += d.y(), r.bottom += d.y();
        break;
    // The moving edge stops at the minimum size and the opposite one stays put. With left 100 and
    // right 300, a pull of 190 gives min(290, 274) = 274, a window 26 wide.
    case HTLEFT: case HTTOPLEFT: case HTBOTTOMLEFT: r.left = std::min(r.left + d.x(), r.right - minW); break;
    case HTRIGHT: case HTTOPRIGHT: case HTBOTTOMRIGHT: r.right = std::max(r.right + d.x(), r.left + minW); break;
    default: break;
    }
    // A second switch for the vertical edges lets a corner change both directions in one step.
    switch (g_frameDrag.hit) {
    case HTTOP: case HTTOPLEFT: case HTTOPRIGHT: r.top = std::min(r.top + d.y(), r.bottom - minH); break;
    case HTBOTTOM: case HTBOTTOMLEFT: case HTBOTTOMRIGHT: r.bottom = std::max(r.bottom + d.y(), r.top + minH); break;
    default: break;
    }
    MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
}

// The mouse outside the client area (and all of it while the frame is dragged).
bool FrameMouse(HWND h, QMouseEvent* e) {
    if (!IsWindow(h)) return false;
    const QPoint global = e->globalPosition().toPoint();
    if (g_frameDrag.hwnd == h) {
        if (e->type() == QEvent::MouseMove && (e->buttons() & Qt::LeftButton)) {
            if (g_frameDrag.hit != HTCLOSE) FollowDrag(h, global);
        } else if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton) {
            const int hit = g_frameDrag.hit;
            // The drag is forgotten before SC_CLOSE goes out, since that may destroy the window.
            // Closing also needs the release to be over the box, so a press can be taken back by
            // moving off it.
            g_frameDrag = FrameDrag{};
            if (hit == HTCLOSE && HitTest(h, global) == HTCLOSE) SendDirect(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return true;
    }
    // The window that holds the mouse gets it as client messages.
    if (GetCapture()) return false;
    Backend* be = BackendOf(h);
    const QPoint p = e->position().toPoint();
    if (QRect(be->ncLeft, be->ncTop, be->clientW, be->clientH).contains(p)) return false;
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    if (e->type() == QEvent::MouseMove && !(e->buttons() & Qt::LeftButton)) {
        // Over the frame the window's hit test picks the cursor: the sizing arrows on the edges.
        NoteCursorPos(global.x(), global.y());
        NoteMouseWindow(h);
        // The casts through uint16_t keep the sign of positions left of or above the primary
        // screen: -5 travels as 0xFFFB and GET_X_LPARAM reads -5 again.
        const LPARAM at = MAKELPARAM(uint32_t(uint16_t(global.x())), uint32_t(uint16_t(global.y())));
        const uint64_t serial = h->wr_Serial;
        const LRESULT hit = SendDirect(h, WM_NCHITTEST, 0, at);
        if (IsLive(h, serial))
            SendDirect(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(uint32_t(uint16_t(hit)), WM_MOUSEMOVE));
        return true;
    }
    if (press && e->button() == Qt::LeftButton) {
        NoteCursorPos(global.x(), global.y());
        const LPARAM at = MAKELPARAM(uint32_t(uint16_t(global.x())), uint32_t(uint16_t(global.y())));
        // The hit test may run a handler that destroys the window; the serial taken before it lets
        // IsLive tell before h is used again.
        const uint64_t serial = h->wr_Serial;
        const LRESULT hit = SendDirect(h, WM_NCHITTEST, 0, at);
        if (IsLive(h, serial)) SendDirect(h, WM_NCLBUTTONDOWN, WPARAM(hit), at);
    }
    return true;
}

}  // namespace owncaption


void InitOwnCaption(HWND h) {
    Backend* be = BackendOf(h);
    be->ownCaption = true;
    be->frameEdge = owncaption::kEdge;
    be->captionHeight = owncaption::kCaption;
    be->extraLeft = be->extraRight = be->extraBottom = owncaption::kEdge;
    be->extraTop = owncaption::kEdge + owncaption::kCaption;
    be->ncLeft = be->ncRight = be->ncBottom = owncaption::kEdge;
    be->ncTop = owncaption::kEdge + owncaption::kCaption;
    be->ncSurface = std::make_shared<Surface>();
    QWidget* widget = be->widget;
    // Both callbacks hold bare pointers: this one needs the widget to outlive the surface's use,
    // and paintNonClient needs ncSurface to keep this same surface.
    be->ncSurface->changed = [widget](int x, int y, int w, int hgt) { widget->update(x, y, w, hgt); };
    Surface* frame = be->ncSurface.get();
    be->paintNonClient = [frame](QPainter& p) {
        const QImage& img = frame->Image();
        if (!img.isNull()) p.drawImage(0, 0, img);
    };
    be->nonClientMouse = [h](QMouseEvent* e) { return owncaption::FrameMouse(h, e); };
    be->ncPending = true;
}

void MarkFrame(HWND h) {
    if (!IsWindow(h) || !BackendOf(h)->ownCaption) return;
    BackendOf(h)->ncPending = true;
    SchedulePaintPass();
}

void PaintFrameIfPending(HWND h) {
    Backend* be = BackendOf(h);
    // A hidden window keeps its pending mark, so the frame is still drawn by a pass after it is
    // shown.
    if (!be->ownCaption || !be->ncPending || !IsWindowVisible(h)) return;
    // Cleared before the message, so that a MarkFrame from inside a WM_NCPAINT handler is kept for
    // the next pass.
    be->ncPending = false;
    // This reference keeps the surface alive until its DC is released, even when the handler
    // destroys the window.
    std::shared_ptr<Surface> s = be->ncSurface;
    s->Resize(be->widget->width(), be->widget->height(), qRgb(212, 208, 200));
    DC* dc = CreateSurfaceDC(s.get());
    if (!dc) return;
    SendDirect(h, WM_NCPAINT, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseSurfaceDC(dc);
    if (IsWindow(h)) BackendOf(h)->widget->update();
}

bool OwnCaptionDefault(HWND h, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    Backend* be = BackendOf(h);
    if (!be->ownCaption) return false;
    switch (message) {
    case WM_NCPAINT:
        owncaption::PaintDefaultFrame(h);
        *result = 0;
        return true;
    case WM_NCACTIVATE:
        // Nothing is stored about the new state: the repaint asks the widget whether it is active
        // and picks the colours then.
        MarkFrame(h);
        *result = 1;
        return true;
    case WM_NCHITTEST:
        *result = owncaption::HitTest(h, QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return true;
    case WM_SETCURSOR: {
        if (reinterpret_cast<HWND>(wParam) != h) return false;
        int cursor = IDC_ARROW;
        switch (int16_t(LOWORD(uintptr_t(lParam)))) {
        case HTCLIENT: return false;
        case HTLEFT: case HTRIGHT: cursor = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: cursor = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: cursor = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: cursor = IDC_SIZENESW; break;
        default: break;
        }
        SetCursor(LoadCursor(nullptr, cursor));
        *result = 1;
        return true;
    }
    case WM_NCLBUTTONDOWN: {
        const int hit = int(wParam);
        *result = 0;
        if (hit == HTCLIENT || hit == HTNOWHERE || hit == HTBORDER) return true;
        owncaption::g_frameDrag = owncaption::FrameDrag{h, hit, QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), RECT{0, 0, 0, 0}};
        GetWindowRect(h, &owncaption::g_frameDrag.start);
        return true;
    }
    default: return false;
    }
}

// Ends a drag that still names this window; otherwise a later window with the same handle could
// take over its mouse events.
void ForgetFrameDrag(HWND h) {
    if (owncaption::g_frameDrag.hwnd == h) owncaption::g_frameDrag = owncaption::FrameDrag{};
}

}  // namespace qt

// The rectangle is in the frame's coordinates, not the client's, and leaves out the close box. At
// width 200 it is 3, 3, 177, 21, with the right side at 179 - 2.
bool GetCaptionRect(HWND hwnd, RECT* rect) {
    if (!rect || !qt::OnUiThread() || !IsWindow(hwnd) || !qt::BackendOf(hwnd)->ownCaption) return false;
    const QWidget* w = qt::BackendOf(hwnd)->widget;
    const QRect c = qt::owncaption::CaptionOf(w), close = qt::owncaption::CloseBoxOf(w);
    *rect = RECT{c.left(), c.top(), close.left() - 2, c.top() + c.height()};
    return true;
}

bool RedrawFrame(HWND hwnd) {
    if (!qt::OnUiThread() || !IsWindow(hwnd) || !qt::BackendOf(hwnd)->ownCaption) return false;
    qt::MarkFrame(hwnd);
    return true;
}

}  // namespace ui
