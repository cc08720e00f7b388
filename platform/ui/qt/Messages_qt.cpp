// Message delivery: direct sends, sends from other threads, posted messages through the
// toolkit's event queue, the paint pass, and the current message of a handler.
#include "platform/ui/qt/Window_qt.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace ui::qt {
namespace {

// The number is registered on the first call and kept. Each of these four functions has its own
// static, so their types differ and event() can tell them apart.
QEvent::Type PostedType() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}
QEvent::Type WakeType() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}
QEvent::Type PaintType() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}
QEvent::Type IdleType() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
}

// Carries the serial the window had when the message was posted, which event() checks on delivery.
// Thread messages have no window and carry 0.
struct PostedEvent : QEvent {
    PostedEvent(const MSG& m, uint64_t s) : QEvent(PostedType()), msg(m), serial(s) {}
    MSG msg;
    uint64_t serial;
};

class Dispatcher : public QObject {
public:
    bool event(QEvent* e) override;
};

// Lives on the stack of the sending thread, which waits until done is true; the queue's pointer is
// valid only until then. result and done are written under g_mutex.
struct SentItem {
    HWND hwnd;
    uint64_t serial;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// Guards the dispatcher pointer, the sent queue and the closed flag.
std::mutex g_mutex;
std::condition_variable g_sentDone;     // a sent message was handled
std::condition_variable g_sentArrived;  // a sent message waits
std::deque<SentItem*> g_sent;
Dispatcher* g_dispatcher = nullptr;
bool g_closed = false;

// True while a paint event is on its way, so many requests share one pass.
bool g_paintQueued = false;
// Starts armed, so the first time the loop is about to block counts as idle even without a
// message.
bool g_idleArmed = true;
int32_t g_idleCount = 0;

// The message a handler is working on, for Window::Default.
struct Current {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local Current t_current{nullptr, 0, 0, 0};
uint32_t g_msgTime = 0;
POINT g_msgPos{0, 0};

bool Dispatcher::event(QEvent* e) {
    QEvent::Type t = e->type();
    if (t == PostedType()) {
        auto* pe = static_cast<PostedEvent*>(e);
        // A message for a window that died after posting is dropped; one without a window goes
        // through.
        if (!pe->msg.hwnd || IsLive(pe->msg.hwnd, pe->serial)) {
            MSG m = pe->msg;
            RouteQueued(m);
        }
        return true;
    }
    if (t == WakeType()) {
        HandleSentMessages();
        return true;
    }
    if (t == PaintType()) {
        // Cleared before painting, so a request made during the pass can queue another one.
        g_paintQueued = false;
        RunPaintPass();
        return true;
    }
    if (t == IdleType()) return true;  // only keeps the loop from blocking
    return QObject::event(e);
}

}  // namespace

// An id of 0 means no main thread is recorded yet, and then no thread counts as the UI thread.
bool OnUiThread() { return plat::MainThreadId() != 0 && plat::IsMainThread(); }

// Can be called repeatedly: once a dispatcher exists it changes nothing. After ShutdownMessaging
// it creates a new one and reopens the queue. It needs a QApplication and must run on that
// object's thread.
bool EnsureCore() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return false;
    if (plat::MainThreadId() == 0) plat::SetMainThread();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_dispatcher) return true;
    g_dispatcher = new Dispatcher;
    g_closed = false;
    // Qt would otherwise end the loop when the last window closes; here that is left to
    // PostQuitMessage.
    QApplication::setQuitOnLastWindowClosed(false);
    if (QAbstractEventDispatcher* ed = QAbstractEventDispatcher::instance())
        QObject::connect(ed, &QAbstractEventDispatcher::aboutToBlock, g_dispatcher, [] { OnAboutToBlock(); });
    return true;
}

// Senders still in the queue are released with result 0. The pointer is cleared under the lock
// before the delete, so a thread posting afterwards finds null and not a dying object.
void ShutdownMessaging() {
    Dispatcher* d = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_closed = true;
        for (SentItem* it : g_sent) {
            it->result = 0;
            it->done = true;
        }
        g_sent.clear();
        d = g_dispatcher;
        g_dispatcher = nullptr;
    }
    g_sentDone.notify_all();
    delete d;  // its queued events go with it
}

LRESULT SendDirect(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = hwnd ? hwnd->wr_Window : nullptr;
    if (!w) return 0;
    // Sends nest. If the handler of message A sends B, t_current describes B during that call and
    // A again afterwards, so Default in A's handler still acts on A. The destructor restores it on
    // every way out.
    struct Restore {
        Current saved = t_current;
        ~Restore() { t_current = saved; }
    } restore;
    t_current = Current{hwnd, message, wParam, lParam};
    return w->WindowProc(message, wParam, lParam);
}

void SchedulePaintPass() {
    if (g_paintQueued) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_dispatcher) return;
    // Set only once a dispatcher is known; a request made too early must not block later ones.
    g_paintQueued = true;
    QCoreApplication::postEvent(g_dispatcher, new QEvent(PaintType()), Qt::LowEventPriority);
}

void RouteQueued(MSG& msg) {
    // Recorded before the message is processed, so GetMessageTime and GetMessagePos answer for it
    // inside its handlers.
    g_msgTime = msg.time;
    g_msgPos = msg.pt;
    Application* app = Application::Instance();
    if (app) {
        app->ProcessMessage(msg);
    } else if (!DefaultPreTranslate(msg) && msg.hwnd) {
        // No application object (tools, tests): filters and windows still see it.
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
    ArmIdle(msg);
}

void ArmIdle(const MSG& msg) {
    Application* app = Application::Instance();
    if (!app || app->IsIdleMessage(msg)) {
        g_idleArmed = true;
        g_idleCount = 0;
    }
}

// Runs one idle step whenever the loop is about to sleep. After a message the first step calls the
// idle handlers and OnIdle(0). If that returns true, an idle event brings the loop round for
// OnIdle(1), without the handlers; false disarms idle until ArmIdle sets it again.
void OnAboutToBlock() {
    ArmNestedTimers();
    if (!g_idleArmed) return;
    if (g_idleCount == 0) RunIdleHandlers();
    Application* app = Application::Instance();
    if (!app) {
        g_idleArmed = false;
        return;
    }
    if (app->OnIdle(g_idleCount++)) {
        // More idle work: let waiting input through first, then come back.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_dispatcher)
            QCoreApplication::postEvent(g_dispatcher, new QEvent(IdleType()), Qt::LowEventPriority);
    } else {
        g_idleArmed = false;
    }
}

}  // namespace ui::qt

namespace ui {
using namespace qt;

// Passes on the parameters as they were delivered, even if the handler changed its own copies.
// Outside a handler it returns 0.
LRESULT Window::Default() {
    const Current& c = t_current;
    if (!c.hwnd) return 0;
    return DefWindowProc(c.hwnd, c.message, c.wParam, c.lParam);
}

// On the UI thread this is a plain call. Other threads queue the message and block until the UI
// thread has handled it or messaging shuts down.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    uint64_t serial = 0;
    if (!LiveSerial(hwnd, &serial)) return 0;
    if (OnUiThread()) return SendDirect(hwnd, message, wParam, lParam);

    SentItem item{hwnd, serial, message, wParam, lParam};
    std::unique_lock<std::mutex> lock(g_mutex);
    // Checked under the lock that ShutdownMessaging holds while it empties the queue; an item
    // added after that would wait forever.
    if (g_closed || !g_dispatcher) return 0;
    g_sent.push_back(&item);
    QCoreApplication::postEvent(g_dispatcher, new QEvent(WakeType()), Qt::HighEventPriority);
    g_sentArrived.notify_all();
    g_sentDone.wait(lock, [&] { return item.done; });
    return item.result;
}

// Takes one item at a time and drops the lock while the handler runs, so the handler can post
// messages and other threads can queue more. A nested call simply continues with the next item.
void HandleSentMessages() {
    if (!OnUiThread()) return;
    for (;;) {
        SentItem* it = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_sent.empty()) return;
            it = g_sent.front();
            g_sent.pop_front();
        }
        LRESULT r = 0;
        if (IsLive(it->hwnd, it->serial)) r = SendDirect(it->hwnd, it->message, it->wParam, it->lParam);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Once done is set and the lock released, the sender may return and its item vanish,
            // so the item is not touched again.
            it->result = r;
            it->done = true;
        }
        g_sentDone.notify_all();
    }
}

// Lets the UI thread wait for an event without deadlocking a thread that is sending to it. A
// timeout of 0 handles the waiting sends and tests the event once; 0xFFFFFFFF waits without limit.
bool WaitHandlingSentMessages(plat::Event& ev, uint32_t timeoutMs) {
    if (!OnUiThread()) return ev.Wait(timeoutMs);
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        HandleSentMessages();
        if (ev.Wait(0)) return true;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
        if (timeoutMs != 0xFFFFFFFFu && elapsed >= int64_t(timeoutMs)) return false;
        // The event cannot wake us: look at it every millisecond, at sends at once.
        std::unique_lock<std::mutex> lock(g_mutex);
        g_sentArrived.wait_for(lock, std::chrono::milliseconds(1), [] { return !g_sent.empty(); });
    }
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    uint64_t serial = 0;
    if (!LiveSerial(hwnd, &serial)) return false;
    // Time and cursor position are those of posting, not of delivery.
    MSG m{hwnd, message, wParam, lParam, plat::TickCount(), LastCursorPos()};
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_closed || !g_dispatcher) return false;
    QCoreApplication::postEvent(g_dispatcher, new PostedEvent(m, serial));
    return true;
}

// Only the main thread can be addressed; other ids, and 0, return false.
bool PostThreadMessage(plat::ThreadId thread, UINT message, WPARAM wParam, LPARAM lParam) {
    if (thread == 0 || thread != plat::MainThreadId()) return false;
    MSG m{nullptr, message, wParam, lParam, plat::TickCount(), LastCursorPos()};
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_closed || !g_dispatcher) return false;
    QCoreApplication::postEvent(g_dispatcher, new PostedEvent(m, 0));
    return true;
}

LRESULT DispatchMessage(const MSG& msg) {
    if (!OnUiThread() || !IsWindow(msg.hwnd)) return 0;
    return SendDirect(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

uint32_t GetMessageTime() { return g_msgTime; }

// Packs x into the low and y into the high 16 bits: (300, 200) gives 200 * 65536 + 300 = 13107500.
uint32_t GetMessagePos() { return MAKELONG(uint32_t(g_msgPos.x), uint32_t(g_msgPos.y)); }

}  // namespace ui
