// Window timers: toolkit timers per window and id, kept for reuse after KillTimer.
#include "platform/ui/qt/Window_qt.h"

#include "platform/ui/Timer.h"

#include <QTimer>

#include <algorithm>

namespace ui::qt {
namespace {

int g_ticksInHandler = 0;  // WM_TIMER handlers running, over all windows

// The slot pointer must not be kept across a handler, which may add timers and so move the slots;
// Tick searches again for that reason.
TimerSlot* FindSlot(HWND hwnd, uintptr_t id) {
    for (TimerSlot& t : BackendOf(hwnd)->timers)
        if (t.id == id) return &t;
    return nullptr;
}

void Tick(HWND hwnd, uint64_t serial, uintptr_t id, size_t k);

QTimer* MakeTimer(HWND hwnd, uintptr_t id, size_t k) {
    auto* timer = new QTimer;
    // The serial is caught along with the handle because a new window may later get the same
    // address.
    uint64_t serial = hwnd->wr_Serial;
    QObject::connect(timer, &QTimer::timeout, timer, [hwnd, serial, id, k] { Tick(hwnd, serial, id, k); });
    return timer;
}

void Tick(HWND hwnd, uint64_t serial, uintptr_t id, size_t k) {
    if (!IsLive(hwnd, serial)) return;
    TimerSlot* s = FindSlot(hwnd, id);
    if (!s || !s->running) return;
    // Marks this toolkit timer as inside its handler. ArmNestedTimers reads the mark to decide
    // whether the id needs a second timer meanwhile.
    ++s->busy[k];
    ++g_ticksInHandler;
    MSG m{hwnd, WM_TIMER, id, 0, plat::TickCount(), LastCursorPos()};
    RouteQueued(m);
    --g_ticksInHandler;
    // The handler may have destroyed the window or changed its timers.
    if (!IsLive(hwnd, serial) || !(s = FindSlot(hwnd, id))) return;
    --s->busy[k];
    if (!s->running) return;
    bool anyBusy = std::any_of(s->busy.begin(), s->busy.end(), [](int b) { return b > 0; });
    // An outer handler of the same id is still running, so the timers stay as they are until it
    // returns.
    if (anyBusy) return;
    // Back to one ticking timer.
    bool kept = false;
    for (QTimer* t : s->pool) {
        if (!t->isActive()) continue;
        if (kept) t->stop();
        kept = true;
    }
    // The handler's own timer may have been stopped as a surplus one; the first then takes over
    // again with the current period.
    if (!kept) s->pool[0]->start(s->period);
}

}  // namespace

// Keeps an id ticking while its handler runs a message loop. If timer 0 is busy, timer 1 is
// started; if the handler of timer 1 loops as well, timer 2 follows. Idle timers of the pool are
// used before a new one is made.
void ArmNestedTimers() {
    if (g_ticksInHandler == 0) return;
    for (HWND h : LiveWindows()) {
        if (!IsWindow(h) || (h->wr_Flags & kWindowDestroying)) continue;
        Backend* be = BackendOf(h);
        for (size_t i = 0; i < be->timers.size(); ++i) {
            TimerSlot& s = be->timers[i];
            if (!s.running) continue;
            bool busy = false, ticking = false;
            // The pool size means no idle timer was found, and is also the index a new one will
            // get.
            size_t spare = s.pool.size();
            for (size_t k = 0; k < s.pool.size(); ++k) {
                if (s.busy[k] > 0) busy = true;
                else if (s.pool[k]->isActive()) ticking = true;
                else if (spare == s.pool.size()) spare = k;
            }
            if (!busy || ticking) continue;
            if (spare == s.pool.size()) {
                QTimer* t = MakeTimer(h, s.id, spare);
                s.pool.push_back(t);
                s.busy.push_back(0);
            }
            s.pool[spare]->start(s.period);
        }
    }
}

void KillAllTimers(HWND hwnd) {
    Backend* be = BackendOf(hwnd);
    for (TimerSlot& s : be->timers) {
        for (QTimer* t : s.pool) {
            t->stop();
            t->deleteLater();  // its tick may be what is destroying the window
        }
    }
    be->timers.clear();
}

}  // namespace ui::qt

namespace ui {
using namespace qt;

// The period is kept between 10 ms and the largest int, which is what QTimer takes, so 0 becomes
// 10. Id 0 is refused because 0 is the answer for failure. A known id restarts with the new
// period.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs) {
    if (id == 0 || !OnUiThread() || !IsWindow(hwnd) || (hwnd->wr_Flags & kWindowDestroying)) return 0;
    int period = int(std::min<uint32_t>(std::max<uint32_t>(periodMs, 10), 0x7FFFFFFF));
    Backend* be = BackendOf(hwnd);
    TimerSlot* s = FindSlot(hwnd, id);
    if (!s) {
        be->timers.emplace_back();
        s = &be->timers.back();
        s->id = id;
        s->pool.push_back(MakeTimer(hwnd, id, 0));
        s->busy.push_back(0);
    }
    s->period = period;
    s->running = true;
    // Only the first timer goes on. The busy counts stay, since this call may come from the
    // timer's own handler.
    for (size_t k = 1; k < s->pool.size(); ++k) s->pool[k]->stop();
    s->pool[0]->start(period);
    return id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
    if (!OnUiThread() || !IsWindow(hwnd)) return false;
    TimerSlot* s = FindSlot(hwnd, id);
    if (!s || !s->running) return false;
    // Tick tests this flag, so a timeout already on its way sends nothing.
    s->running = false;
    for (QTimer* t : s->pool) t->stop();
    return true;
}

}  // namespace ui
