// Window scroll bars (WS_HSCROLL / WS_VSCROLL) over the toolkit's scroll bars, in the
// non-client area of their window.
#include "platform/ui/CommonControls.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/qt/Window_qt.h"

#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace ui {
namespace qt {

namespace {

// Thickness of a bar in pixels. The room reserved in the frame and the bar's own geometry both use
// it and must agree.
constexpr int kBarSize = 16;

// Our own record of one bar; the toolkit bar merely displays it. A window created without the
// style has no toolkit bar here, and the scroll functions then refuse. The QPointer turns null if
// the toolkit deletes the bar along with its parent widget.
struct Bar {
    QPointer<QScrollBar> w;
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    // Where a drag has taken the thumb, while pos still holds what the window last set.
    int track = 0;
    bool shown = false;
    bool enabled = true;
    bool tracking = false;
};

struct Bars {
    Bar bar[2];  // SB_HORZ, SB_VERT
};

// Null for a dead window as well as for one without bars, so one call after a message answers both
// questions.
Bars* BarsOf(HWND h) {
    return IsWindow(h) ? static_cast<Bars*>(BackendOf(h)->scrollBars) : nullptr;
}

// The last position that still fills a page. With min 0, max 99 and page 10 it is 99 - 9 = 90;
// with page 0 it is 99. It does not fall below min.
int MaxPos(const Bar& b) { return std::max(b.min, b.max - std::max<int>(int(b.page) - 1, 0)); }

// The toolkit bar shows our state: its range runs over the positions the thumb may take.
void Sync(Bar& b) {
    if (!b.w) return;
    // Without the blocker setSliderPosition would trigger a slider action, and the window would
    // get SB_THUMBTRACK for a change made by the program.
    QSignalBlocker block(b.w);
    b.w->setRange(b.min, MaxPos(b));
    b.w->setPageStep(std::max<int>(1, int(b.page)));
    b.w->setSingleStep(1);
    b.w->setValue(b.pos);
    b.w->setSliderPosition(b.pos);
    b.w->setEnabled(b.enabled);
}

// Sends rather than posts, so the window's handler has run, and may have destroyed the window,
// when this returns. That is why a second notification tests the handle again.
void Notify(HWND h, int which, UINT code, int pos) {
    if (IsWindow(h)) SendMessage(h, which == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, uint32_t(pos)), 0);
}

// UpdateNonClient changes the client size and so can send WM_SIZE; LayoutScrollBars looks the bars
// up afresh afterwards.
void Relayout(HWND h) {
    Bars* bars = BarsOf(h);
    if (!bars) return;
    Backend* be = BackendOf(h);
    be->hScrollHeight = bars->bar[SB_HORZ].shown ? kBarSize : 0;
    be->vScrollWidth = bars->bar[SB_VERT].shown ? kBarSize : 0;
    UpdateNonClient(h);
    LayoutScrollBars(h);
}

bool Valid(HWND h, int which) { return BarsOf(h) && (which == SB_HORZ || which == SB_VERT); }

}  // namespace

// Runs once from Window::Create, after the record is registered, because BarsOf answers only for
// live windows. A bar the style does not ask for gets no widget, and ShowScrollBar cannot bring it
// up later.
void CreateWindowScrollBars(HWND h) {
    Backend* be = BackendOf(h);
    auto* bars = new Bars;
    be->scrollBars = bars;
    for (int which : {SB_HORZ, SB_VERT}) {
        bool want = (h->wr_Style & (which == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
        Bar& b = bars->bar[which];
        if (!want) continue;
        auto* sb = new QScrollBar(which == SB_HORZ ? Qt::Horizontal : Qt::Vertical, be->widget);
        b.w = sb;
        b.shown = true;
        Sync(b);
        sb->show();
        // The bar itself is the context object, so the connection ends with it. The window may be
        // gone by then, hence BarsOf before anything is read.
        QObject::connect(sb, &QAbstractSlider::actionTriggered, sb, [h, which, sb](int action) {
            Bars* bs = BarsOf(h);
            if (!bs) return;
            Bar& bar = bs->bar[which];
            UINT code = ScrollCodeOf(action);
            if (code == SB_THUMBTRACK) {
                // The thumb follows the mouse; the position stays until the window sets it.
                bar.tracking = true;
                bar.track = sb->sliderPosition();
                Notify(h, which, SB_THUMBTRACK, bar.track);
                return;
            }
            {
                // The toolkit has already moved its slider when this signal comes. A page click at
                // 20 with page 10 stands at 30; it goes back to 20, and only the window's answer
                // to the scroll code moves it.
                QSignalBlocker block(sb);
                sb->setSliderPosition(bar.pos);
            }
            Notify(h, which, code, bar.pos);
            Notify(h, which, SB_ENDSCROLL, bar.pos);
        });
        QObject::connect(sb, &QAbstractSlider::sliderReleased, sb, [h, which] {
            Bars* bs = BarsOf(h);
            if (!bs) return;
            Bar& bar = bs->bar[which];
            int at = bar.track;
            bar.tracking = false;
            Notify(h, which, SB_THUMBPOSITION, at);
            // The handler may have destroyed the window. If it did not take the new position, Sync
            // puts the thumb back: dragged to 40 with pos still 10, it returns to 10.
            if ((bs = BarsOf(h))) {
                Sync(bs->bar[which]);
                Notify(h, which, SB_ENDSCROLL, bs->bar[which].pos);
            }
        });
    }
    // Room without messages: the window is being created.
    be->hScrollHeight = bars->bar[SB_HORZ].shown ? kBarSize : 0;
    be->vScrollWidth = bars->bar[SB_VERT].shown ? kBarSize : 0;
    // The same sums as in UpdateNonClient and SetNonClientExtra, which cannot be called here
    // because they would send WM_SIZE before WM_CREATE. A change there belongs here too.
    int e = be->frameEdge;
    be->extraLeft = e;
    be->extraTop = e + be->captionHeight + be->menuHeight;
    be->extraRight = e + be->vScrollWidth;
    be->extraBottom = e + be->hScrollHeight;
    be->ncLeft = be->ncBorder + be->extraLeft;
    be->ncTop = be->ncBorder + be->extraTop;
    be->ncRight = be->ncBorder + be->extraRight;
    be->ncBottom = be->ncBorder + be->extraBottom;
}

void LayoutScrollBars(HWND h) {
    Bars* bars = BarsOf(h);
    if (!bars) return;
    Backend* be = BackendOf(h);
    int w = be->widget->width(), ht = be->widget->height();
    int left = be->ncBorder + be->frameEdge, top = be->ncTop;
    int right = w - be->ncBorder - be->frameEdge, bottom = ht - be->ncBorder - be->frameEdge;
    Bar& hb = bars->bar[SB_HORZ];
    Bar& vb = bars->bar[SB_VERT];
    if (hb.w) {
        hb.w->setVisible(hb.shown);
        // Each bar stops short of the other so that the corner stays free. In a frameless widget
        // of 200 by 100 with both bars, this one lies at 0, 84 and is 184 wide.
        hb.w->setGeometry(left, bottom - kBarSize, std::max(0, right - left - (vb.shown ? kBarSize : 0)), kBarSize);
    }
    if (vb.w) {
        vb.w->setVisible(vb.shown);
        vb.w->setGeometry(right - kBarSize, top, kBarSize, std::max(0, bottom - top - (hb.shown ? kBarSize : 0)));
    }
}

// Frees the state only; the toolkit bars are children of the window's widget and go with it.
void FreeScrollBars(Backend* be) {
    delete static_cast<Bars*>(be->scrollBars);
    be->scrollBars = nullptr;
}

}  // namespace qt

using namespace qt;

// Range, page and position are applied in this order because each limits the next. Returns the
// position after clamping, or 0 when the call is refused.
int SetScrollInfo(HWND hwnd, int which, const SCROLLINFO* info, bool) {
    if (!info || !OnUiThread() || !Valid(hwnd, which) || !BarsOf(hwnd)->bar[which].w) return 0;
    Bar& b = BarsOf(hwnd)->bar[which];
    if (info->fMask & SIF_RANGE) {
        b.min = info->nMin;
        b.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b.page = std::min<UINT>(info->nPage, UINT(b.max - b.min + 1));
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    // Runs even without SIF_POS: with pos 90, a new range of 0 to 49 and page 10 pull the position
    // to 40.
    b.pos = std::clamp(b.pos, b.min, MaxPos(b));
    // Range 0 to 99 with page 100 shows everything, so no bar is needed; with page 99 one step is
    // left and it is.
    bool needed = b.max > b.min && int(b.page) <= b.max - b.min;
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        bool disableOnly = (info->fMask & SIF_DISABLENOSCROLL) != 0;
        bool show = needed || disableOnly;
        b.enabled = needed;
        if (show != b.shown) {
            b.shown = show;
            // The new state is stored and displayed before Relayout, whose WM_SIZE handler may
            // call back into SetScrollInfo.
            Sync(b);
            Relayout(hwnd);
        }
    }
    if (IsWindow(hwnd) && BarsOf(hwnd)) Sync(BarsOf(hwnd)->bar[which]);
    return b.pos;
}

bool GetScrollInfo(HWND hwnd, int which, SCROLLINFO* info) {
    if (!info || !Valid(hwnd, which) || !BarsOf(hwnd)->bar[which].w) return false;
    const Bar& b = BarsOf(hwnd)->bar[which];
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.tracking ? b.track : b.pos;
    return true;
}

int SetScrollPos(HWND hwnd, int which, int pos, bool redraw) {
    if (!Valid(hwnd, which) || !BarsOf(hwnd)->bar[which].w) return 0;
    int old = BarsOf(hwnd)->bar[which].pos;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, which, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int which) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, which, &si) ? si.nPos : 0;
}

bool SetScrollRange(HWND hwnd, int which, int minPos, int maxPos, bool redraw) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // The comma turns the result into true: SetScrollInfo returns a position, and 0 is a valid
    // one.
    return Valid(hwnd, which) && BarsOf(hwnd)->bar[which].w && (SetScrollInfo(hwnd, which, &si, redraw), true);
}

bool GetScrollRange(HWND hwnd, int which, int* minPos, int* maxPos) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, which, &si)) return false;
    if (minPos) *minPos = si.nMin;
    if (maxPos) *maxPos = si.nMax;
    return true;
}

// Both bars are changed first and laid out once. True means the window has bars, not that
// something changed.
bool ShowScrollBar(HWND hwnd, int which, bool show) {
    if (!OnUiThread() || !BarsOf(hwnd)) return false;
    bool changed = false;
    for (int w : {SB_HORZ, SB_VERT}) {
        if (!(which == w || which == SB_BOTH)) continue;
        Bar& b = BarsOf(hwnd)->bar[w];
        if (!b.w || b.shown == show) continue;
        b.shown = show;
        changed = true;
    }
    if (changed) Relayout(hwnd);
    return true;
}

// Lasts until the next SetScrollInfo with a range or page, which sets the state again by need.
bool EnableScrollBar(HWND hwnd, int which, bool enable) {
    if (!OnUiThread() || !BarsOf(hwnd)) return false;
    for (int w : {SB_HORZ, SB_VERT}) {
        if (!(which == w || which == SB_BOTH)) continue;
        Bar& b = BarsOf(hwnd)->bar[w];
        b.enabled = enable;
        Sync(b);
    }
    return true;
}

namespace test {

bool ScrollWindowBar(HWND hwnd, int which, UINT sbCode) {
    if (!Valid(hwnd, which)) return false;
    QScrollBar* s = BarsOf(hwnd)->bar[which].w;
    // isHidden rather than isVisible: a bar in a window not yet on the screen can still be driven.
    if (!s || !s->isEnabled() || s->isHidden()) return false;
    return TriggerScrollAction(s, sbCode);
}

bool DragWindowScrollThumb(HWND hwnd, int which, int pos) {
    if (!Valid(hwnd, which)) return false;
    QScrollBar* s = BarsOf(hwnd)->bar[which].w;
    if (!s || !s->isEnabled() || s->isHidden()) return false;
    s->setSliderDown(true);
    s->setSliderPosition(pos);  // SliderMove: SB_THUMBTRACK
    s->setSliderDown(false);    // released: SB_THUMBPOSITION, SB_ENDSCROLL
    return true;
}

}  // namespace test

}  // namespace ui
