// The application object, message filters, nested loops and pumping.
#include "platform/ui/qt/Window_qt.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Set by the Application constructor and cleared by its destructor only if it still points at that
// object; RouteQueued falls back to its own path while this is null.
Application* g_app = nullptr;
// Set only when the constructor had to create the toolkit application itself; one that existed
// before is not deleted here.
QApplication* g_ownedToolkitApp = nullptr;
// Stays set from PostQuitMessage until Run returns. A quit posted before Run makes Run return the
// code without entering the event loop, and RunModalLoop starts no new loop meanwhile.
bool g_quit = false;
int g_quitCode = 0;

struct Filter {
    MessageFilter fn;
    void* context;
};
std::vector<Filter> g_filters;

struct IdleEntry {
    IdleHandler fn;
    void* context;
};
std::vector<IdleEntry> g_idleHandlers;

// Each frame is a local of RunModalLoop. g_LoopFrames holds plain pointers to them, innermost
// last, so a frame must leave the list before its function returns.
struct ModalFrame {
    HWND hwnd;
    QEventLoop* loop;
    int result;
    // Keeps a second end request from overwriting a result: EndModalLoop passes over ended frames
    // and looks further out.
    bool ended;
};
std::vector<ModalFrame*> g_LoopFrames;

}  // namespace

namespace qt {

bool DefaultPreTranslate(MSG& msg) {
    // Newest first; a copy, since filters may come and go while they run.
    std::vector<Filter> filters = g_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if (it->fn(msg, it->context)) return true;
    // The target window is asked first, then its ancestors until one takes the message. A message
    // without a window skips this walk and reaches the filters alone.
    for (HWND w = msg.hwnd; w && IsWindow(w); w = w->wr_Parent) {
        Window* obj = FromHandle(w);
        if (obj && obj->PreTranslateMessage(msg)) return true;
    }
    return false;
}

// Ends all loops still open for this window with -1, whereas EndModalLoop ends just the innermost
// one.
void EndModalLoopsOf(HWND hwnd) {
    for (ModalFrame* f : g_LoopFrames) {
        if (f->hwnd == hwnd && !f->ended) {
            f->ended = true;
            f->result = -1;
            f->loop->exit(0);
        }
    }
}

void RunIdleHandlers() {
    // The copy lets a handler add or remove entries while the pass runs; one removed during the
    // pass is still called in it.
    std::vector<IdleEntry> copy = g_idleHandlers;
    for (const IdleEntry& e : copy) e.fn(e.context);
}

}  // namespace qt

using namespace qt;

bool AddIdleHandler(IdleHandler handler, void* context) {
    if (!handler || !OnUiThread()) return false;
    g_idleHandlers.push_back(IdleEntry{handler, context});
    return true;
}

// Takes out the oldest matching entry, one per call, so a handler added twice needs two removals.
bool RemoveIdleHandler(IdleHandler handler, void* context) {
    for (auto it = g_idleHandlers.begin(); it != g_idleHandlers.end(); ++it) {
        if (it->fn == handler && it->context == context) {
            g_idleHandlers.erase(it);
            return true;
        }
    }
    return false;
}

Application::Application(int& argc, char** argv) {
    g_app = this;
    plat::SetMainThread();
    // This must come before EnsureCore, which gives up when there is no QApplication.
    if (!QCoreApplication::instance()) g_ownedToolkitApp = new QApplication(argc, argv);
    EnsureCore();
}

Application::~Application() {
    // Top-level windows take their children and owned windows with them.
    for (HWND w : LiveWindows())
        if (IsWindow(w) && !(w->wr_Style & WS_CHILD) && !w->wr_Parent) DestroyWindow(w);
    // Catches windows the first pass left alone, such as those with WS_CHILD or a parent. IsWindow
    // is asked again because each destroy can take later handles of the list with it.
    for (HWND w : LiveWindows())
        if (IsWindow(w)) DestroyWindow(w);
    ShutdownMessaging();
    // Objects waiting for deleteLater are destroyed here, while the toolkit application they
    // depend on still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_filters.clear();
    if (g_app == this) g_app = nullptr;
    delete g_ownedToolkitApp;
    g_ownedToolkitApp = nullptr;
}

Application* Application::Instance() { return g_app; }

int Application::Run() {
    if (!g_quit) QApplication::exec();
    // A later loop (another run in the same process) starts afresh.
    g_quit = false;
    return g_quitCode;
}

// Filters and windows get the first look; what they leave goes to OnThreadMessage if it has no
// window, else to translation and then dispatch.
void Application::ProcessMessage(MSG& msg) {
    if (PreTranslateMessage(msg)) return;
    if (!msg.hwnd) {
        OnThreadMessage(msg);
        return;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
}

bool Application::PreTranslateMessage(MSG& msg) { return DefaultPreTranslate(msg); }

// Tells ArmIdle whether a message starts a new idle round. Two mouse moves at (10, 20) give true
// and then false, so a resting mouse does not keep idle work going.
bool Application::IsIdleMessage(const MSG& msg) {
    static POINT last{-1000000, -1000000};
    if (msg.message == WM_PAINT) return false;
    if (msg.message == WM_MOUSEMOVE) {
        bool moved = msg.pt.x != last.x || msg.pt.y != last.y;
        last = msg.pt;
        return moved;
    }
    return true;
}

bool AddMessageFilter(MessageFilter filter, void* context) {
    if (!filter || !OnUiThread()) return false;
    g_filters.push_back(Filter{filter, context});
    return true;
}

bool RemoveMessageFilter(MessageFilter filter, void* context) {
    for (auto it = g_filters.rbegin(); it != g_filters.rend(); ++it) {
        if (it->fn == filter && it->context == context) {
            // A reverse iterator's base lies one past its element. For a match at index 2, base()
            // is index 3, and stepping once more gives index 2, the one to erase.
            g_filters.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void PostQuitMessage(int code) {
    if (!OnUiThread()) return;
    g_quit = true;
    g_quitCode = code;
    for (ModalFrame* f : g_LoopFrames) f->ended = true;  // their results stay -1
    // Tells the event loops of this thread to return, nested ones included, so the frames above
    // need no exit call of their own.
    QCoreApplication::exit(code);
}

bool QuitRequested() { return g_quit; }

int RunModalLoop(HWND hwnd) {
    if (!OnUiThread() || !IsWindow(hwnd)) return -1;
    Backend* be = BackendOf(hwnd);
    // EndModalLoop came before the loop started and left its result here. It is used once, without
    // running a loop, and even if a quit has been requested.
    if (be->modalEndPending) {
        be->modalEndPending = false;
        return be->modalEndResult;
    }
    if (g_quit) return -1;
    QEventLoop loop;
    ModalFrame frame{hwnd, &loop, -1, false};
    g_LoopFrames.push_back(&frame);
    ArmNestedTimers();
    loop.exec(QEventLoop::AllEvents);
    g_LoopFrames.erase(std::find(g_LoopFrames.begin(), g_LoopFrames.end(), &frame));
    return frame.result;
}

bool EndModalLoop(HWND hwnd, int result) {
    if (!OnUiThread()) return false;
    // Innermost first, so with two loops open on one window the first call ends the inner and the
    // second the outer. With none left, the result is kept for the next RunModalLoop.
    for (auto it = g_LoopFrames.rbegin(); it != g_LoopFrames.rend(); ++it) {
        ModalFrame* f = *it;
        if (f->hwnd == hwnd && !f->ended) {
            f->ended = true;
            f->result = result;
            f->loop->exit(0);
            return true;
        }
    }
    if (!IsWindow(hwnd)) return false;
    Backend* be = BackendOf(hwnd);
    be->modalEndPending = true;
    be->modalEndResult = result;
    return true;
}

int ModalLoopDepth() { return int(g_LoopFrames.size()); }

// Returns false once a quit is requested, which tells the caller to stop pumping. Sent messages go
// first because their senders are blocked; off the UI thread nothing is pumped.
bool PumpPendingMessages() {
    if (!OnUiThread()) return !g_quit;
    HandleSentMessages();
    ArmNestedTimers();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !g_quit;
}

}  // namespace ui
