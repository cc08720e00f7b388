// Window core: message delivery and order, sends across threads, loops, timers, input
// translation, capture, focus, geometry and the back buffer, message maps, destruction.
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "platform/ui/qt/Window_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>
#include "support/TempFolders.h"

using namespace ui;

namespace {

// Lets a test supply its own idle work. OnIdle forwards the count to `idle`; with no function set
// it answers false, which asks for no more idle time.
class TestApp : public Application {
public:
    using Application::Application;
    // The application outlives each single test, so a test that stores a lambda over its locals
    // here has to set this back to nullptr before it ends.
    std::function<bool(int32_t)> idle;
    bool OnIdle(int32_t count) override { return idle ? idle(count) : false; }
};
// Made in the environment's SetUp and deleted in its TearDown, so it is valid inside the tests but
// not during static initialisation.
TestApp* g_app = nullptr;

// GoogleTest runs SetUp before the first test and TearDown after the last one, so all tests of the
// program share one application object.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The last argument 0 keeps a platform the caller has already set, so a run can choose
        // another display. It has to come before the application is made, because Qt picks its
        // platform at that point.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Qt's application classes keep referring to argc and argv for their whole life, so these
        // are static instead of locals of SetUp.
        static int argc = 1;
        static char name[] = "platform_ui_tests";
        static char* argv[] = {name, nullptr};
        g_app = new TestApp(argc, argv);
    }
    void TearDown() override {
        delete g_app;
        g_app = nullptr;
    }
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// One logged message with its raw parameters. A parameter that carries a pointer or a handle is
// kept as a bare number, so it may be compared later but not followed.
struct Msg {
    UINT m;
    WPARAM w;
    LPARAM l;
};

// Logs every message; hook may handle one (true) with a result.
class Rec : public Window {
public:
    // In order of arrival, and filled until a test clears it. Tests clear it just before the step
    // they want to look at.
    std::vector<Msg> log;
    // Returning true ends the handling with the value left in the last argument; returning false
    // lets the default procedure run. That argument starts at 0, so a hook that takes a message
    // without setting it answers 0.
    std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)> hook;
    // Handed out by GetWindowClass. A test that wants another style sets it before Create, as
    // `plain` does in the mouse test.
    uint32_t classStyle = CS_DBLCLKS;

    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // Logged before the hook runs, so a message the hook takes is still seen, and an outer
        // message stands before those its handler causes.
        log.push_back({m, w, l});
        LRESULT r = 0;
        if (hook && hook(m, w, l, r)) return r;
        return Window::WindowProc(m, w, l);
    }
    WindowClass GetWindowClass() const override {
        WindowClass wc;
        wc.style = classStyle;
        return wc;
    }
    // Copies the messages whose code lies between lo and hi, both ends included, and leaves the
    // log as it is. The copy stays good when the log is cleared or grows.
    std::vector<Msg> Only(UINT lo, UINT hi) const {
        std::vector<Msg> v;
        for (const Msg& x : log)
            if (x.m >= lo && x.m <= hi) v.push_back(x);
        return v;
    }
    // The codes alone, for comparing a whole sequence with an expected list in one step.
    std::vector<UINT> Codes(UINT lo, UINT hi) const {
        std::vector<UINT> v;
        for (const Msg& x : Only(lo, hi)) v.push_back(x.m);
        return v;
    }
};

// Handles messages in steps of about a millisecond until the condition holds; false when the time
// runs out. The condition is tested first, so one that already holds returns without handling
// anything. The long default only costs time when a test fails.
bool PumpUntil(const std::function<bool()>& done, int ms = 30000) {
    uint32_t start = plat::TickCount();
    while (!done()) {
        if (plat::TickCount() - start > uint32_t(ms)) return false;
        PumpPendingMessages();
        plat::SleepMs(1);
    }
    return true;
}

// For showing that something does not happen: messages are handled for the whole time, so an
// unwanted one has its chance to reach the log before the test looks.
void PumpFor(int ms) {
    uint32_t start = plat::TickCount();
    while (plat::TickCount() - start < uint32_t(ms)) {
        PumpPendingMessages();
        plat::SleepMs(1);
    }
}

// Gives each test its own visible top-level window with an empty log, and gives up capture and
// focus afterwards.
class WindowCore : public ::testing::Test {
protected:
    void SetUp() override {
        // The rectangle holds edges, not sizes: 100 to 500 and 100 to 400 make a window of 400 by
        // 300. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(top.Create("top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr));
        // Creating and showing a window can leave messages in the queue. They are handled before
        // the log is cleared, or they would turn up among the test's own.
        PumpPendingMessages();
        top.log.clear();
    }
    void TearDown() override {
        // Capture and focus belong to the program, not to one window, so they are given up while
        // the window still exists and cannot reach into the next test.
        ReleaseCapture();
        SetFocus(nullptr);
        PumpPendingMessages();
    }
    // A member, so it outlives the locals of the test body: child windows declared there are gone
    // before their parent.
    Rec top;
};

// ---- delivery ----------------------------------------------------------------------------

TEST_F(WindowCore, SentIsDirectPostedIsQueuedInOrderAndDroppedForDeadWindows) {
    // Answers twice the parameter, so 21 must come back as 42. This shows that the sender gets the
    // handler's own result and not a default.
    top.hook = [](UINT m, WPARAM w, LPARAM, LRESULT& r) {
        if (m != WM_USER + 1) return false;
        r = LRESULT(w) * 2;
        return true;
    };
    // No loop runs between the send and the check of the log, so the message must have been
    // handled inside the call.
    EXPECT_EQ(SendMessage(top, WM_USER + 1, 21, 0), 42);
    ASSERT_EQ(top.Only(WM_USER, WM_USER + 100).size(), 1u);

    top.log.clear();
    for (WPARAM i = 0; i < 5; ++i) EXPECT_TRUE(PostMessage(top, WM_USER + 2, i, 0));
    EXPECT_TRUE(top.Only(WM_USER, WM_USER + 100).empty());  // nothing before the loop runs
    ASSERT_TRUE(PumpUntil([&] { return top.Only(WM_USER + 2, WM_USER + 2).size() == 5; }));
    std::vector<Msg> got = top.Only(WM_USER + 2, WM_USER + 2);
    for (WPARAM i = 0; i < 5; ++i) EXPECT_EQ(got[i].w, i);

    // Posted to a window that is gone by its turn: dropped; stale handles fail.
    auto* child = new Rec;
    ASSERT_TRUE(child->Create("", WS_CHILD, RECT{0, 0, 10, 10}, top, 7));
    // The handle is copied out because the object is about to be deleted, and the checks below
    // need the stale value.
    HWND h = *child;
    EXPECT_TRUE(PostMessage(h, WM_USER + 3, 0, 0));
    // Deleted while its message still waits in the queue.
    delete child;
    EXPECT_FALSE(IsWindow(h));
    // Here the loop comes to the message whose window is gone.
    PumpFor(20);
    EXPECT_FALSE(PostMessage(h, WM_USER + 3, 0, 0));
    // A send to a stale handle answers 0 and does not wait for anyone.
    EXPECT_EQ(SendMessage(h, WM_USER + 3, 0, 0), 0);
}

// The worker's send waits until the modal loop on the main thread runs the hook. The hook answers
// 99 + 1 = 100 and ends the loop with 3, so both the reply and the loop's result are checked.
TEST_F(WindowCore, CrossThreadSendBlocksUntilHandledOnTheMainThread) {
    std::atomic<bool> handled{false};
    // Needs no atomic: it is read only after the worker has been joined.
    plat::ThreadId handlerThread = 0;
    top.hook = [&](UINT m, WPARAM w, LPARAM, LRESULT& r) {
        if (m != WM_USER + 5) return false;
        handlerThread = plat::CurrentThreadId();
        plat::SleepMs(20);  // the sender must still be waiting
        handled = true;
        r = LRESULT(w) + 1;
        // Without this the modal loop below would go on after the message, and the test would
        // never reach the join.
        EndModalLoop(top, 3);
        return true;
    };
    std::atomic<LRESULT> result{0};
    std::atomic<bool> handledWhenReturned{false};
    std::thread worker([&] {
        result = SendMessage(top, WM_USER + 5, 99, 0);
        // Read as soon as the send returns. Had it returned before the handler was through its
        // sleep, this would pick up false.
        handledWhenReturned = handled.load();
    });
    // Handled from the main loop (here a modal loop), not by the worker.
    EXPECT_EQ(RunModalLoop(top), 3);
    // Joined only after the loop. Joining first would block the main thread, the very one the
    // worker's send is waiting for.
    worker.join();
    EXPECT_EQ(result.load(), 100);
    EXPECT_TRUE(handledWhenReturned.load());
    EXPECT_EQ(handlerThread, plat::MainThreadId());
}

TEST_F(WindowCore, MainThreadWaitingForAWorkerStillHandlesItsSends) {
    // The main thread is inside a handler and waits for a worker that sends to the main
    // thread's window: the send is handled in the wait, inside the outer handler.
    std::vector<int> order;
    // Set by the worker only if its send came back with 11, so a wrong answer shows as a wait that
    // runs out.
    plat::Event workerDone;
    std::thread worker;
    bool waited = false;
    top.hook = [&](UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m == WM_USER + 10) {
            order.push_back(1);
            worker = std::thread([&] {
                // Sent while the main thread is still inside the handler of the first message.
                LRESULT x = SendMessage(top, WM_USER + 11, 0, 0);
                if (x == 11) workerDone.Set();
            });
            // Waits for the event and handles sends from other threads meanwhile. With a plain
            // wait each thread would wait for the other: this one for the event, the worker for
            // its answer.
            waited = WaitHandlingSentMessages(workerDone, 5000);
            // Reached only after the nested handler has pushed 2, which gives the order 1, 2, 3.
            order.push_back(3);
            return true;
        }
        if (m == WM_USER + 11) {
            order.push_back(2);
            r = 11;
            return true;
        }
        return false;
    };
    // Sent directly with no loop running, so the worker's message can be handled only by the wait
    // inside the hook.
    SendMessage(top, WM_USER + 10, 0, 0);
    // The thread was started in the hook. A std::thread that is still joinable when it is
    // destroyed ends the program.
    worker.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // An event nobody sets: the wait has to give up after 20 ms and say so with false.
    plat::Event never;
    EXPECT_FALSE(WaitHandlingSentMessages(never, 20));
}

TEST_F(WindowCore, ThreadMessagesReachTheFilters) {
    struct Seen {
        int count = 0;
        WPARAM w = 0;
    } seen;
    auto filter = [](MSG& m, void* ctx) {
        // A message posted to a thread has no window, which is how the filter tells it from window
        // messages. Returning false leaves other messages to their normal way.
        if (m.hwnd || m.message != WM_APP + 1) return false;
        auto* s = static_cast<Seen*>(ctx);
        ++s->count;
        s->w = m.wParam;
        return true;
    };
    ASSERT_TRUE(AddMessageFilter(filter, &seen));
    // The thread is joined at once, so the message is in the queue before the pumping below
    // starts.
    std::thread([&] { EXPECT_TRUE(PostThreadMessage(plat::MainThreadId(), WM_APP + 1, 5, 0)); }).join();
    EXPECT_FALSE(PostThreadMessage(plat::MainThreadId() + 1000, WM_APP + 1, 5, 0));
    EXPECT_TRUE(PumpUntil([&] { return seen.count == 1; }));
    EXPECT_EQ(seen.w, 5u);
    // An entry is named by function and context together. The lambda captures nothing and converts
    // to the same function pointer both times. The context is a local, so the entry must be gone
    // before the test ends.
    EXPECT_TRUE(RemoveMessageFilter(filter, &seen));
}

// ---- loops and timers ----------------------------------------------------------------------

TEST_F(WindowCore, ModalLoopEndsFromPostedMessageEarlyEndOrDestroy) {
    // The message's parameter becomes the loop's result: posting 7 must make the loop return 7.
    top.hook = [&](UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m != WM_USER + 20) return false;
        // The depth counts the loops now running: 1 inside the handler, and 0 again once the loop
        // has returned.
        EXPECT_EQ(ModalLoopDepth(), 1);
        EndModalLoop(top, int(w));
        return true;
    };
    // Posted and not sent, so that the loop itself has to fetch the message that ends it.
    PostMessage(top, WM_USER + 20, 7, 0);
    EXPECT_EQ(RunModalLoop(top), 7);
    EXPECT_EQ(ModalLoopDepth(), 0);

    // Ended before it ran (a dialog ending in its initialisation).
    EXPECT_TRUE(EndModalLoop(top, 9));
    // The end asked for beforehand is remembered with its value, so the loop returns 9 without
    // waiting for a message.
    EXPECT_EQ(RunModalLoop(top), 9);

    auto* child = new Rec;
    ASSERT_TRUE(child->Create("", WS_CHILD, RECT{0, 0, 10, 10}, top, 1));
    HWND h = *child;
    child->hook = [&](UINT m, WPARAM, LPARAM, LRESULT&) {
        // The window is destroyed from inside its own handler, while the modal loop is running on
        // it.
        if (m == WM_USER + 21) DestroyWindow(h);
        return false;
    };
    PostMessage(h, WM_USER + 21, 0, 0);
    // A loop whose window is destroyed has no result to return and answers -1.
    EXPECT_EQ(RunModalLoop(h), -1);
    EXPECT_FALSE(IsWindow(h));
    // Destroying the window leaves the C++ object alone, so it is deleted separately.
    delete child;
}

TEST_F(WindowCore, TimersTickWithTheirIdAndStopWhenKilled) {
    // Id 0 is refused, and the result 0 says so; a timer that was set answers with its own id.
    EXPECT_EQ(SetTimer(top, 0, 10), 0u);
    EXPECT_FALSE(KillTimer(top, 5));
    int ticks = 0;
    top.hook = [&](UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m != WM_TIMER) return false;
        // The count goes up only for id 5. The second tick ends the loop; later ticks are counted
        // but end nothing.
        if (w == 5 && ++ticks == 2) EndModalLoop(top, 1);
        if (w == 99) EndModalLoop(top, -2);  // safety net
        return true;
    };
    EXPECT_EQ(SetTimer(top, 5, 20), 5u);
    // Ends the loop with -2 after 30 seconds, so missing ticks make the test fail instead of hang.
    EXPECT_EQ(SetTimer(top, 99, 30000), 99u);
    EXPECT_EQ(RunModalLoop(top), 1);
    EXPECT_TRUE(KillTimer(top, 5));
    EXPECT_FALSE(KillTimer(top, 5));
    // The timer ran every 20 ms, so the 100 ms that follow would hold about five ticks if it were
    // still alive.
    int after = ticks;
    PumpFor(100);
    EXPECT_EQ(ticks, after);
    // The same id again restarts the kept timer.
    EXPECT_EQ(SetTimer(top, 5, 10), 5u);
    EXPECT_TRUE(PumpUntil([&] { return ticks > after; }));
    KillTimer(top, 5);
    KillTimer(top, 99);
}

// Tick 1 starts an inner loop from its handler at depth 1. Ticks 2 to 4 arrive there at depth 2,
// and tick 4 ends the inner loop with 42. Only then does the handler of tick 1 go on and end the
// outer loop with 5.
TEST_F(WindowCore, NestedLoopInsideATimerHandlerGetsTheFollowingTicks) {
    int ticks = 0, maxDepth = 0, nestedResult = 0;
    top.hook = [&](UINT m, WPARAM w, LPARAM, LRESULT&) {
        if (m == WM_TIMER && w == 99) EndModalLoop(top, -9);  // safety net: no ticks came
        if (m != WM_TIMER || w != 1) return false;
        ++ticks;
        maxDepth = std::max(maxDepth, ModalLoopDepth());
        if (ticks == 1) {
            // Does not return until tick 4. The same window is used for both loops, so each end
            // request has to reach the innermost one.
            nestedResult = RunModalLoop(top);  // inside the outer loop's tick
            EndModalLoop(top, 5);
        } else if (ticks == 4) {
            EndModalLoop(top, 42);  // ends the inner loop only
        }
        return true;
    };
    SetTimer(top, 1, 10);
    SetTimer(top, 99, 30000);
    EXPECT_EQ(RunModalLoop(top), 5);
    KillTimer(top, 1);
    KillTimer(top, 99);
    EXPECT_EQ(nestedResult, 42);
    EXPECT_EQ(maxDepth, 2);
    // Only a lower bound, because the timer keeps running until it is killed above.
    EXPECT_GE(ticks, 4);
}

TEST_F(WindowCore, IdleRunsWhileItAsksForMoreAndAgainAfterAMessage) {
    std::vector<int32_t> counts;
    bool seen = false;  // idle time left over from before the message does not count
    top.hook = [&](UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_USER + 40) seen = true;
        return false;
    };
    // Answers true for the counts 0 and 1 and false for 2, so one message gives exactly the run 0,
    // 1, 2.
    g_app->idle = [&](int32_t c) {
        if (!seen) return false;
        counts.push_back(c);
        if (c == 2) {
            // Ends the loop from idle time, not from a message handler. Clearing `seen` next keeps
            // any later idle call out of the list.
            EndModalLoop(top, 1);
            seen = false;
        }
        return c < 2;
    };
    PostMessage(top, WM_USER + 40, 0, 0);
    EXPECT_EQ(RunModalLoop(top), 1);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2}));
    // The second round shows that a new message starts the idle count at 0 again instead of going
    // on from 3.
    counts.clear();
    PostMessage(top, WM_USER + 40, 0, 0);
    EXPECT_EQ(RunModalLoop(top), 1);
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 1, 2}));
    // The function refers to locals of this test, while the application lives on.
    g_app->idle = nullptr;
}

TEST_F(WindowCore, RunReturnsTheQuitCode) {
    top.hook = [](UINT m, WPARAM, LPARAM, LRESULT&) {
        // Asked for inside a handler; the loop then returns the 17 as its result.
        if (m == WM_USER + 30) PostQuitMessage(17);
        return false;
    };
    PostMessage(top, WM_USER + 30, 0, 0);
    EXPECT_EQ(Application::Instance()->Run(), 17);
    // Run has used up the request, so no later loop finds it still pending.
    EXPECT_FALSE(QuitRequested());
}

// ---- input ---------------------------------------------------------------------------------

TEST_F(WindowCore, MouseEventsBecomeButtonMessagesWithKeyFlagsAndClientCoordinates) {
    Rec child, plain;
    ASSERT_TRUE(child.Create("", WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 20, 110, 80}, top, 1));
    // Set before Create, so that this window is made without double-click support.
    plain.classStyle = 0;
    ASSERT_TRUE(plain.Create("", WS_CHILD | WS_VISIBLE, RECT{200, 20, 260, 80}, top, 2));
    // The window is 100 by 60, and a border of one pixel on each side leaves 98 by 58.
    RECT rc = child.GetClientRect();
    EXPECT_EQ(rc.right, 98);  // the border is outside the client area
    EXPECT_EQ(rc.bottom, 58);

    // `keys` is the state handed in with the event, `mk` the flags expected in the message.
    struct Case {
        test::MouseAction action;
        uint32_t keys;
        UINT msg;
        WPARAM mk;
    };
    // A press reports its own button even when the state handed in lacks it, and a release drops
    // its own even when the state has it. For the right release, left and right are handed in and
    // only left remains.
    const Case cases[] = {
        {test::kMouseMove, 0, WM_MOUSEMOVE, 0},
        {test::kLeftDown, MK_SHIFT, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT},
        {test::kLeftUp, MK_LBUTTON, WM_LBUTTONUP, 0},
        {test::kLeftDouble, 0, WM_LBUTTONDBLCLK, MK_LBUTTON},
        {test::kRightDown, MK_CONTROL, WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL},
        {test::kRightUp, MK_RBUTTON | MK_LBUTTON, WM_RBUTTONUP, MK_LBUTTON},
        {test::kRightDouble, 0, WM_RBUTTONDBLCLK, MK_RBUTTON},
        {test::kMiddleDown, 0, WM_MBUTTONDOWN, MK_MBUTTON},
        {test::kMiddleUp, MK_MBUTTON, WM_MBUTTONUP, 0},
        {test::kMiddleDouble, 0, WM_MBUTTONDBLCLK, MK_MBUTTON},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the single message expected below belongs to this event.
        child.log.clear();
        ASSERT_TRUE(test::SendMouse(child, c.action, 5, 7, c.keys));
        std::vector<Msg> got = child.Only(WM_MOUSEFIRST, WM_MOUSELAST);
        ASSERT_EQ(got.size(), 1u) << c.msg;
        EXPECT_EQ(got[0].m, c.msg);
        EXPECT_EQ(got[0].w, c.mk) << c.msg;
        EXPECT_EQ(GET_X_LPARAM(got[0].l), 5);
        EXPECT_EQ(GET_Y_LPARAM(got[0].l), 7);
    }
    // WM_SETCURSOR comes before moves and button-downs, naming the window and the message.
    child.log.clear();
    test::SendMouse(child, test::kLeftDown, 1, 1, 0);
    ASSERT_GE(child.log.size(), 2u);
    EXPECT_EQ(child.log[0].m, UINT(WM_SETCURSOR));
    EXPECT_EQ(child.log[0].w, reinterpret_cast<WPARAM>(child.Handle()));
    // The message that caused the cursor question is in the high word.
    EXPECT_EQ(HIWORD(uintptr_t(child.log[0].l)), WM_LBUTTONDOWN);
    // A key state is negative while the key or button is down, because the top bit is set.
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    test::SendMouse(child, test::kLeftUp, 1, 1, MK_LBUTTON);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);

    // Without CS_DBLCLKS a double click is a second button-down.
    test::SendMouse(plain, test::kLeftDouble, 3, 3, 0);
    EXPECT_EQ(plain.Codes(WM_MOUSEFIRST, WM_MOUSELAST), std::vector<UINT>{WM_LBUTTONDOWN});
}

TEST_F(WindowCore, CaptureRoutesMouseToTheCapturingWindow) {
    Rec a, b;
    ASSERT_TRUE(a.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, top, 1));
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, RECT{100, 30, 150, 80}, top, 2));
    // Returns the window that had the capture before; here there was none.
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a.Handle());
    test::SendMouse(b, test::kMouseMove, 5, 5, 0);
    EXPECT_TRUE(b.Only(WM_MOUSEFIRST, WM_MOUSELAST).empty());
    std::vector<Msg> got = a.Only(WM_MOUSEMOVE, WM_MOUSEMOVE);
    ASSERT_EQ(got.size(), 1u);
    // The point 5,5 in b is 105,35 in the parent. Taking off a's corner at 10,10 leaves 95,25.
    EXPECT_EQ(GET_X_LPARAM(got[0].l), 95);  // b's point in a's client coordinates
    EXPECT_EQ(GET_Y_LPARAM(got[0].l), 25);
    // Outside every window too, negative coordinates included.
    a.log.clear();
    // The point 2,3 in the parent less a's corner at 10,10 is -8,-7. The coordinates have to be
    // read as signed numbers: the plain low word would give 65528 for -8.
    test::SendMouse(top, test::kLeftUp, 2, 3, 0);
    got = a.Only(WM_LBUTTONUP, WM_LBUTTONUP);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(got[0].l), -8);
    EXPECT_EQ(GET_Y_LPARAM(got[0].l), -7);
    EXPECT_TRUE(a.Only(WM_SETCURSOR, WM_SETCURSOR).empty());  // no shape decisions while captured

    EXPECT_EQ(SetCapture(b), a.Handle());
    got = a.Only(WM_CAPTURECHANGED, WM_CAPTURECHANGED);
    ASSERT_EQ(got.size(), 1u);
    // The window that loses the capture is told which one takes it over.
    EXPECT_EQ(got[0].l, reinterpret_cast<LPARAM>(b.Handle()));
    EXPECT_TRUE(ReleaseCapture());
    got = b.Only(WM_CAPTURECHANGED, WM_CAPTURECHANGED);
    ASSERT_EQ(got.size(), 1u);
    // After a plain release there is no successor, so the parameter is 0.
    EXPECT_EQ(got[0].l, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    a.log.clear();
    test::SendMouse(b, test::kMouseMove, 5, 5, 0);
    EXPECT_TRUE(a.Only(WM_MOUSEFIRST, WM_MOUSELAST).empty());
    EXPECT_EQ(b.Only(WM_MOUSEMOVE, WM_MOUSEMOVE).size(), 1u);
}

TEST_F(WindowCore, WheelGoesToTheFocusWindowWithDeltaAndScreenCoordinates) {
    Rec a, b;
    ASSERT_TRUE(a.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, top, 1));
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, RECT{100, 30, 150, 80}, top, 2));
    // No SetFocus has been called yet, so the window under the pointer gets the wheel itself.
    test::SendWheel(a, 4, 6, 120, MK_CONTROL);
    std::vector<Msg> got = a.Only(WM_MOUSEWHEEL, WM_MOUSEWHEEL);
    ASSERT_EQ(got.size(), 1u);
    // Distance and key flags share one parameter: the signed distance in the high word, the flags
    // in the low one.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].w), 120);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(got[0].w), MK_CONTROL);
    POINT p{4, 6};
    // Button messages carry client coordinates but wheel messages carry screen coordinates, so the
    // point is converted before it is compared.
    ClientToScreen(a, &p);
    EXPECT_EQ(GET_X_LPARAM(got[0].l), p.x);
    EXPECT_EQ(GET_Y_LPARAM(got[0].l), p.y);

    SetFocus(b);
    // The pointer is still over a, but the message now goes to b, which has the focus.
    test::SendWheel(a, 4, 6, -240, 0);
    got = b.Only(WM_MOUSEWHEEL, WM_MOUSEWHEEL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].w), -240);
    // The last argument turns this into a sideways wheel, which arrives under its own message
    // code.
    test::SendWheel(a, 4, 6, 120, 0, true);
    got = b.Only(WM_MOUSEHWHEEL, WM_MOUSEHWHEEL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[0].w), 120);
    // A child's default passes the wheel on to its parent.
    EXPECT_FALSE(top.Only(WM_MOUSEWHEEL, WM_MOUSEWHEEL).empty());
}

// Adds key events made directly from Qt key codes, so the tests cover the translation from toolkit
// keys to messages as well.
class KeyInput : public WindowCore {
protected:
    // A real toolkit key event at the window, as the display would deliver it.
    void Key(int qtKey, Qt::KeyboardModifiers mods, const char* text, bool down = true, bool repeat = false) {
        // The text goes in as the toolkit would supply it, since the character message is checked
        // against it. sendEvent delivers before it returns, so the log is complete when Key does.
        QKeyEvent ev(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, mods, QString::fromUtf8(text), repeat);
        QApplication::sendEvent(qt::WidgetOf(top), &ev);
    }
};

TEST_F(KeyInput, ToolkitKeysBecomeVirtualKeysCharactersAndFlags) {
    // What is expected of a press. The release and the kind of character message follow from
    // `down`: a system key gives the system form of both.
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers mods;
        const char* text;
        UINT down;
        UINT vk;
        bool extended;
        uint32_t ch;  // 0 = no character message
    };
    const Qt::KeyboardModifiers none, kp = Qt::KeypadModifier;
    // The extended flag tells twin keys apart: the separate Left key has it and keypad Home does
    // not, while for Enter it is the keypad key that has it. Text does not always give a
    // character: Delete comes with 0x7F and yields none. Characters are code points, so the two
    // bytes C3 A4 become 0xE4.
    const Case cases[] = {
        {Qt::Key_A, none, "a", WM_KEYDOWN, 'A', false, 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", WM_KEYDOWN, 'A', false, 'A'},
        {Qt::Key_7, none, "7", WM_KEYDOWN, '7', false, '7'},
        {Qt::Key_5, kp, "5", WM_KEYDOWN, VK_NUMPAD5, false, '5'},
        {Qt::Key_Plus, kp, "+", WM_KEYDOWN, VK_ADD, false, '+'},
        {Qt::Key_Left, none, "", WM_KEYDOWN, VK_LEFT, true, 0},
        {Qt::Key_Home, kp, "", WM_KEYDOWN, VK_HOME, false, 0},
        {Qt::Key_Delete, none, "\x7f", WM_KEYDOWN, VK_DELETE, true, 0},
        {Qt::Key_PageDown, none, "", WM_KEYDOWN, VK_NEXT, true, 0},
        {Qt::Key_F5, none, "", WM_KEYDOWN, VK_F5, false, 0},
        {Qt::Key_Return, none, "\r", WM_KEYDOWN, VK_RETURN, false, '\r'},
        {Qt::Key_Enter, kp, "\r", WM_KEYDOWN, VK_RETURN, true, '\r'},
        {Qt::Key_Escape, none, "\x1b", WM_KEYDOWN, VK_ESCAPE, false, 0x1B},
        {Qt::Key_Tab, none, "\t", WM_KEYDOWN, VK_TAB, false, '\t'},
        {Qt::Key_Space, none, " ", WM_KEYDOWN, VK_SPACE, false, ' '},
        {Qt::Key_Period, none, ".", WM_KEYDOWN, VK_OEM_PERIOD, false, '.'},
        {Qt::Key_Minus, none, "-", WM_KEYDOWN, VK_OEM_MINUS, false, '-'},
        {Qt::Key_Adiaeresis, none, "\xc3\xa4", WM_KEYDOWN, VK_OEM_7, false, 0xE4},
        {Qt::Key_X, Qt::AltModifier, "x", WM_SYSKEYDOWN, 'X', false, 'x'},
        {Qt::Key_F10, none, "", WM_SYSKEYDOWN, VK_F10, false, 0},
        {Qt::Key_C, Qt::ControlModifier, "\x03", WM_KEYDOWN, 'C', false, 3},
    };
    for (const Case& c : cases) {
        top.log.clear();
        Key(c.qtKey, c.mods, c.text);
        // The range holds key-down, key-up and character messages in both the plain and the system
        // form, so an unexpected extra one breaks the count.
        std::vector<Msg> got = top.Only(WM_KEYDOWN, WM_SYSCHAR);
        ASSERT_EQ(got.size(), c.ch ? 2u : 1u) << std::hex << c.qtKey;
        EXPECT_EQ(got[0].m, c.down) << std::hex << c.qtKey;
        EXPECT_EQ(got[0].w, c.vk) << std::hex << c.qtKey;
        EXPECT_EQ((got[0].l & KF_EXTENDED_BIT) != 0, c.extended) << std::hex << c.qtKey;
        // The low word is the repeat count, 1 for a single press.
        EXPECT_EQ(got[0].l & 0xFFFF, 1);
        // A fresh press: the key was not down before, and this is no release.
        EXPECT_EQ(got[0].l & (KF_PREVDOWN_BIT | KF_UP_BIT), 0);
        if (c.ch) {
            EXPECT_EQ(got[1].m, c.down == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR);
            EXPECT_EQ(got[1].w, c.ch) << std::hex << c.qtKey;
        }
        top.log.clear();
        Key(c.qtKey, c.mods, c.text, false);
        got = top.Only(WM_KEYDOWN, WM_SYSCHAR);
        // The release is given the same text but must not produce a second character.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].m, c.down == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP);
        // A release always follows a press, so both bits are set: down before, and now going up.
        EXPECT_EQ(got[0].l & (KF_PREVDOWN_BIT | KF_UP_BIT), KF_PREVDOWN_BIT | KF_UP_BIT);
    }
}

TEST_F(KeyInput, RepeatsKeyStateAndFiltersThatTakeAKey) {
    // One press marks both the general Shift key and the left one as down.
    Key(Qt::Key_Shift, Qt::ShiftModifier, "");
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
    top.log.clear();
    Key(Qt::Key_Shift, Qt::ShiftModifier, "", true, true);  // held: repeats
    std::vector<Msg> got = top.Only(WM_KEYDOWN, WM_KEYDOWN);
    ASSERT_EQ(got.size(), 1u);
    // The earlier-state bit is what tells a held key from a newly pressed one.
    EXPECT_NE(got[0].l & KF_PREVDOWN_BIT, 0);
    Key(Qt::Key_Shift, Qt::ShiftModifier, "", false, true);  // repeated releases are not keys
    EXPECT_TRUE(top.Only(WM_KEYUP, WM_KEYUP).empty());
    // Only this release, which is not marked as a repeat, brings the key up.
    Key(Qt::Key_Shift, Qt::NoModifier, "", false);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);

    // The low bit holds the on/off state of a toggle key. It is read first because the test may
    // start with either value; one press and release has to flip it.
    int16_t caps = GetKeyState(VK_CAPITAL) & 1;
    Key(Qt::Key_CapsLock, Qt::NoModifier, "");
    Key(Qt::Key_CapsLock, Qt::NoModifier, "", false);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, caps ^ 1);

    // A filter that takes the key-down: no character follows.
    auto eatB = [](MSG& m, void*) { return m.message == WM_KEYDOWN && m.wParam == 'B'; };
    AddMessageFilter(eatB, nullptr);
    top.log.clear();
    Key(Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_TRUE(top.Only(WM_KEYDOWN, WM_SYSCHAR).empty());
    RemoveMessageFilter(eatB, nullptr);
    // Sent after the filter is gone, so that B's press is matched by a release.
    Key(Qt::Key_B, Qt::NoModifier, "b", false);

    // Keys go to the focus window; the public helper takes the same path.
    Rec child;
    ASSERT_TRUE(child.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, top, 3));
    SetFocus(child);
    // Aimed at the parent, yet the child logs both messages because it has the focus.
    test::SendKey(top, VK_UP, true);
    test::SendKey(top, VK_UP, false);
    EXPECT_EQ(child.Codes(WM_KEYDOWN, WM_KEYUP), (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
    EXPECT_EQ(child.Only(WM_KEYDOWN, WM_KEYDOWN)[0].w, VK_UP);
}

// ---- windows -------------------------------------------------------------------------------

TEST_F(WindowCore, FocusMessagesNameTheOtherWindow) {
    Rec a, b;
    ASSERT_TRUE(a.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top, 1));
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE, RECT{20, 0, 30, 10}, top, 2));
    SetFocus(a);
    EXPECT_EQ(GetFocus(), a.Handle());
    EXPECT_EQ(SetFocus(b), a.Handle());
    std::vector<Msg> k = a.Only(WM_KILLFOCUS, WM_KILLFOCUS);
    ASSERT_EQ(k.size(), 1u);
    // The loser is told who gets the focus, and below the winner is told who had it.
    EXPECT_EQ(k[0].w, reinterpret_cast<WPARAM>(b.Handle()));
    std::vector<Msg> s = b.Only(WM_SETFOCUS, WM_SETFOCUS);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].w, reinterpret_cast<WPARAM>(a.Handle()));
    // Disabling and destroying take the focus away.
    EnableWindow(b, false);
    EXPECT_EQ(GetFocus(), nullptr);
    EnableWindow(b, true);
    SetFocus(b);
    b.Destroy();
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowCore, ResizeKeepsTheBufferThenSendsSizeAndPaintsTheNewPart) {
    Rec child;
    ASSERT_TRUE(child.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 40, 30}, top, 1));
    SetWindowBackground(child, RGB(0, 0, 255));
    PumpPendingMessages();
    // Written straight into the buffer, without any painting, so the pixel can survive the resize
    // only by being copied.
    qt::SurfaceOf(child)->Image().setPixel(3, 4, 0xFF112233);
    QSize atSize;
    child.hook = [&](UINT m, WPARAM, LPARAM, LRESULT&) {
        // Taken inside the handler, to show that the buffer already has its new size when WM_SIZE
        // arrives.
        if (m == WM_SIZE) atSize = qt::SurfaceOf(child)->Image().size();
        return false;
    };
    child.log.clear();
    // Grows the window from 40 by 30 to 60 by 50. The log is checked without pumping, so the size
    // message must be sent during the call.
    ASSERT_TRUE(MoveWindow(child, 5, 5, 60, 50, true));
    std::vector<Msg> sz = child.Only(WM_SIZE, WM_SIZE);
    ASSERT_EQ(sz.size(), 1u);
    EXPECT_EQ(LOWORD(uintptr_t(sz[0].l)), 60);
    EXPECT_EQ(HIWORD(uintptr_t(sz[0].l)), 50);
    EXPECT_EQ(atSize, QSize(60, 50));
    const QImage& img = qt::SurfaceOf(child)->Image();
    EXPECT_EQ(img.pixel(3, 4), 0xFF112233u);      // kept
    // The point lies outside the old 40 by 30. Qt stores a pixel as alpha, red, green, blue, so
    // opaque blue reads FF0000FF.
    EXPECT_EQ(img.pixel(55, 45), 0xFF0000FFu);    // new area in the background colour
    RECT u{};
    ASSERT_TRUE(GetUpdateRect(child, &u, false));
    // The new strips are x 40 to 60 and y 30 to 50. One rectangle around both covers the whole
    // client area, 0,0 to 60,50.
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.right, 60);
    EXPECT_EQ(u.top, 0);  // right strip and bottom strip, as one rectangle
    ASSERT_TRUE(PumpUntil([&] { return !child.Only(WM_PAINT, WM_PAINT).empty(); }));
    // Painting has used up the update area. A null rectangle only asks whether there is one.
    EXPECT_FALSE(GetUpdateRect(child, nullptr, false));
    EXPECT_FALSE(child.Only(WM_ERASEBKGND, WM_ERASEBKGND).empty());

    // Made smaller and larger again before anything drew: what the smaller size cut off is gone.
    child.hook = [](UINT, WPARAM, LPARAM, LRESULT&) { return false; };
    // Outside the 20 by 20 the window shrinks to next, so this pixel must come back in the
    // background colour.
    qt::SurfaceOf(child)->Image().setPixel(50, 40, 0xFF445566);
    ASSERT_TRUE(MoveWindow(child, 5, 5, 20, 20, true));
    ASSERT_TRUE(MoveWindow(child, 5, 5, 60, 50, true));
    const QImage& again = qt::SurfaceOf(child)->Image();
    EXPECT_EQ(again.size(), QSize(60, 50));
    EXPECT_EQ(again.pixel(50, 40), 0xFF0000FFu);

    // Hidden windows are not painted until shown.
    child.Show(SW_HIDE);
    // Cleared after hiding, so a paint from before cannot be mistaken for one while hidden.
    child.log.clear();
    child.Invalidate();
    PumpFor(20);
    EXPECT_TRUE(child.Only(WM_PAINT, WM_PAINT).empty());
    child.Show(SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return !child.Only(WM_PAINT, WM_PAINT).empty(); }));
}

TEST_F(WindowCore, DrawingAtAnyTimeAndPaintHandlersShowOnScreen) {
    Rec framed, painted;
    ASSERT_TRUE(framed.Create("", WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 20, 50, 50}, top, 1));
    ASSERT_TRUE(painted.Create("", WS_CHILD | WS_VISIBLE, RECT{100, 20, 140, 50}, top, 2));
    PumpPendingMessages();
    painted.hook = [&](UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        // The context is limited to the invalid area: the fill asks for 40 by 30, but only the
        // left 20 columns turn green.
        DC* dc = BeginPaint(painted, &ps);
        HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
        RECT all{0, 0, 40, 30};
        FillRect(dc, &all, b);  // clipped to the update rectangle
        DeleteObject(b);
        EndPaint(painted, &ps);
        return true;
    };
    painted.log.clear();
    RECT part{0, 0, 20, 30};
    // Marks the left half only; the right half must keep what it shows.
    InvalidateRect(painted, &part, false);
    ASSERT_TRUE(PumpUntil([&] { return !painted.Only(WM_PAINT, WM_PAINT).empty(); }));

    // Drawing outside a paint handler, which must show on screen all the same.
    DC* dc = GetDC(framed);
    ASSERT_NE(dc, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The client area of the 40 by 30 window once its one-pixel border is taken off.
    RECT r{0, 0, 38, 28};
    FillRect(dc, &r, red);
    DeleteObject(red);
    EXPECT_EQ(ReleaseDC(framed, dc), 1);
    // The context was given back by the call above, so a second release finds nothing and answers
    // 0.
    EXPECT_EQ(ReleaseDC(framed, dc), 0);

    // The parent with its children drawn in, so the points below are in the parent's client
    // coordinates. Masking with FFFFFF leaves the alpha byte out of the comparison.
    QImage shot = qt::RenderWindowImage(top);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(10, 20) & 0xFFFFFF, 0x000000u);     // the border
    EXPECT_EQ(shot.pixel(11, 21) & 0xFFFFFF, 0xFF0000u);     // client area starts inside it
    // The last client pixel: the area starts at 11,21 and is 38 by 28, so it ends at 48,48.
    EXPECT_EQ(shot.pixel(48, 48) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(shot.pixel(105, 25) & 0xFFFFFF, 0x00FF00u);    // painted part
    EXPECT_EQ(shot.pixel(135, 25) & 0xFFFFFF, 0xFFFFFFu);    // outside the update rectangle
}

TEST_F(WindowCore, CloseAsksTheWindowAndItsDefaultDestroys) {
    auto* w = new Rec;
    ASSERT_TRUE(w->Create("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr));
    HWND h = *w;
    bool keep = true;
    // While `keep` is true the hook takes the close request, so the default, which would destroy
    // the window, does not run.
    w->hook = [&](UINT m, WPARAM, LPARAM, LRESULT&) { return m == WM_CLOSE && keep; };
    // Closed through the toolkit's widget, so the request has to be turned into WM_CLOSE first.
    qt::WidgetOf(h)->close();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(w->Only(WM_CLOSE, WM_CLOSE).empty());
    keep = false;
    qt::WidgetOf(h)->close();
    EXPECT_FALSE(IsWindow(h));
    // The object outlives its window and its handle is cleared, so it no longer points to a dead
    // window.
    EXPECT_EQ(w->Handle(), nullptr);
    delete w;
}

TEST_F(WindowCore, DestroyOrderCreateRefusalAndLookups) {
    std::vector<std::pair<int, UINT>> order;
    // Two windows write to one shared list, and the tag says which one. That makes the order
    // between parent and child visible, which separate logs would not show. `out` must be set
    // before the window is destroyed.
    struct Tracked : Rec {
        int tag = 0;
        std::vector<std::pair<int, UINT>>* out = nullptr;
        bool finalDone = false;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_DESTROY || m == WM_NCDESTROY) out->push_back({tag, m});
            return Rec::WindowProc(m, w, l);
        }
        void OnFinalDestroy() override { finalDone = true; }
    };
    Tracked parent, kid;
    parent.tag = 1;
    kid.tag = 2;
    parent.out = kid.out = &order;
    ASSERT_TRUE(parent.Create("p", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100}, top, 10));
    ASSERT_TRUE(kid.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, parent, 11));
    EXPECT_EQ(GetDlgItem(top, 10), parent.Handle());
    EXPECT_EQ(GetDlgItem(parent, 11), kid.Handle());
    EXPECT_EQ(GetDlgItem(top, 11), nullptr);  // direct children only
    EXPECT_EQ(GetDlgCtrlID(kid), 11);
    EXPECT_EQ(GetParent(kid), parent.Handle());
    EXPECT_TRUE(IsChild(top, kid));
    EXPECT_EQ(GetTopLevel(kid), top.Handle());
    // Returns the value that was there before, 0 for a new window.
    EXPECT_EQ(SetWindowUserData(kid, 1234), 0);
    EXPECT_EQ(GetWindowUserData(kid), 1234);

    ASSERT_TRUE(parent.Destroy());
    // The parent hears of its end first, while its child still exists. The child then goes
    // completely, and the parent gets its last message after that.
    EXPECT_EQ(order, (std::vector<std::pair<int, UINT>>{
                         {1, WM_DESTROY}, {2, WM_DESTROY}, {2, WM_NCDESTROY}, {1, WM_NCDESTROY}}));
    EXPECT_TRUE(parent.finalDone && kid.finalDone);
    // The child was destroyed through its parent, and its object was told as well.
    EXPECT_EQ(kid.Handle(), nullptr);
    EXPECT_EQ(GetDlgItem(top, 10), nullptr);

    Rec refused;
    // Answering WM_CREATE with -1 refuses the window, so Create has to fail and leave no handle.
    refused.hook = [](UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_CREATE) return false;
        r = -1;
        return true;
    };
    EXPECT_FALSE(refused.Create("", WS_CHILD, RECT{0, 0, 1, 1}, top, 1));
    EXPECT_EQ(refused.Handle(), nullptr);
    // A refused window still gets WM_DESTROY once, so clean-up placed there runs in this case too.
    EXPECT_EQ(refused.Codes(WM_DESTROY, WM_DESTROY), std::vector<UINT>{WM_DESTROY});
    Rec orphan;
    EXPECT_FALSE(orphan.Create("", WS_CHILD, RECT{0, 0, 1, 1}, nullptr));
}

TEST_F(WindowCore, WindowTextIsCutAtCharacters) {
    // The literal is split before the e because a hex escape takes every hex digit after it and
    // would swallow that letter.
    ASSERT_TRUE(SetWindowText(top, "Gr\xc3\xbc\xc3\x9f" "e"));  // 7 bytes
    EXPECT_EQ(GetWindowTextLength(top), 7);
    char buf[16];
    EXPECT_EQ(GetWindowText(top, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Gr\xc3\xbc\xc3\x9f" "e");
    // Room for 4 means 3 bytes and the terminator. The third byte would be the first half of a
    // two-byte character, so the copy stops after 2.
    EXPECT_EQ(GetWindowText(top, buf, 4), 2);  // "Gr", not half of the ü
    EXPECT_STREQ(buf, "Gr");
}

// ---- message maps ---------------------------------------------------------------------------

constexpr UINT kIdOpen = 100, kIdFirst = 200, kIdLast = 210, kIdEdit = 5;

// Each handler adds its own number to `calls`, so a single list shows which handlers ran and in
// what order.
class MapBase : public Window {
    KOR_DECLARE_MESSAGE_MAP();

public:
    std::vector<int> calls;
    LRESULT OnUser(WPARAM w, LPARAM) { calls.push_back(1); return LRESULT(w) + 1000; }
    void OnOpen() { calls.push_back(2); }
    // Default() gives the length of "abc", 3, and the added 100 shows that the result passed
    // through this handler: 103.
    LRESULT OnGetTextLength(WPARAM, LPARAM) { calls.push_back(9); return Default() + 100; }
};
// The second name is the class whose handling comes next when no entry here fits.
KOR_MESSAGE_MAP(MapBase, Window,
    OnMessage<&MapBase::OnUser>(WM_USER + 1),
    OnCommand<&MapBase::OnOpen>(kIdOpen),
    OnMessage<&MapBase::OnGetTextLength>(WM_GETTEXTLENGTH));

// The test's own payload, handed to the update handler as a pointer so the caller can read the
// answer afterwards.
struct Update {
    bool enabled = false;
};

class MapDerived : public MapBase {
    KOR_DECLARE_MESSAGE_MAP();

public:
    // A handler without a return value; the sender gets 0.
    void OnUser2(WPARAM, LPARAM) { calls.push_back(3); }
    // One handler for a whole range of ids, so it is given the id that was chosen.
    void OnRange(UINT id) { calls.push_back(int(id)); }
    void OnEditChange() { calls.push_back(4); }
    // The answer goes out through the second argument and becomes the result of the send.
    void OnClick(NMHDR* h, LRESULT* r) { calls.push_back(int(h->code)); *r = 55; }
    void OnUpdateOpen(Update* u) { u->enabled = true; }
};
// Has no entry for WM_USER + 1 or the plain open command, so those messages go on to MapBase's
// map.
KOR_MESSAGE_MAP(MapDerived, MapBase,
    OnMessage<&MapDerived::OnUser2>(WM_USER + 2),
    OnCommandRange<&MapDerived::OnRange>(kIdFirst, kIdLast),
    OnControl<&MapDerived::OnEditChange>(EN_CHANGE, kIdEdit),
    OnNotify<&MapDerived::OnClick>(77, kIdEdit),
    OnUpdateCommand<&MapDerived::OnUpdateOpen>(kIdOpen));

// A map without entries still has to pass everything on to Window.
class MapEmpty : public Window {
    KOR_DECLARE_MESSAGE_MAP();
};
KOR_MESSAGE_MAP(MapEmpty, Window);

TEST_F(WindowCore, MessageMapsDispatchThroughTheClassChain) {
    MapDerived w;
    ASSERT_TRUE(w.Create("abc", WS_CHILD, RECT{0, 0, 10, 10}, top, 1));
    EXPECT_EQ(SendMessage(w, WM_USER + 1, 5, 0), 1005);  // base entry
    EXPECT_EQ(SendMessage(w, WM_USER + 2, 0, 0), 0);
    SendMessage(w, WM_COMMAND, MAKEWPARAM(kIdOpen, 0), 0);   // menu
    SendMessage(w, WM_COMMAND, MAKEWPARAM(kIdOpen, 1), 0);   // accelerator
    SendMessage(w, WM_COMMAND, MAKEWPARAM(205, 0), 0);
    // The range ends at 210 inclusive, so 211 reaches no handler and leaves no number in the list.
    SendMessage(w, WM_COMMAND, MAKEWPARAM(211, 0), 0);       // outside the range
    SendMessage(w, WM_COMMAND, MAKEWPARAM(kIdEdit, EN_CHANGE), 0);
    SendMessage(w, WM_COMMAND, MAKEWPARAM(kIdEdit, EN_KILLFOCUS), 0);  // not mapped
    NMHDR hdr{nullptr, kIdEdit, 77};
    EXPECT_EQ(SendMessage(w, WM_NOTIFY, kIdEdit, reinterpret_cast<LPARAM>(&hdr)), 55);
    // Default() passes the message being handled to the default procedure.
    EXPECT_EQ(SendMessage(w, WM_GETTEXTLENGTH, 0, 0), 103);
    // One number for each handled message, in the order sent. The two messages without an entry
    // are missing, and the open command appears twice.
    EXPECT_EQ(w.calls, (std::vector<int>{1, 3, 2, 2, 205, 4, 77, 9}));
    Update u;
    // Looks up an entry of the update kind; the command entry for the same id is a separate one.
    EXPECT_TRUE(w.OnCmdMsg(kIdOpen, kCommandUpdate, &u));
    EXPECT_TRUE(u.enabled);
    // The id lies in the command range, but there is no update entry for it, so nothing is found.
    EXPECT_FALSE(w.OnCmdMsg(kIdFirst, kCommandUpdate, &u));

    MapEmpty e;
    ASSERT_TRUE(e.Create("xy", WS_CHILD, RECT{0, 0, 10, 10}, top, 2));
    EXPECT_EQ(SendMessage(e, WM_GETTEXTLENGTH, 0, 0), 2);
}

}  // namespace

// The desktop's file manager's items: an existing path's canonical file link, nothing for a
// missing or too long one; without a session bus there is no file manager to open.
TEST(ShellNamespace, ItemsOfExistingPathsOnlyAndNoFileManagerWithoutABus) {
    // mkdtemp replaces the XXXXXX inside this very string, and `dir` points into it, so the string
    // has to live until the end of the test.
    std::string dirPath = kortest::TempTemplate("korshellXXXXXX");
    char* dir = dirPath.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    // The blank in the name is there to make the %20 in the links necessary.
    ASSERT_EQ(mkdir((base + "/a b").c_str(), 0755), 0);
    FILE* f = fopen((base + "/a b/take.wav").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(symlink((base + "/a b").c_str(), (base + "/link").c_str()), 0);
    // One slash and 258 letters make 259 bytes; the row with one more letter has 260.
    const std::string longPath = "/" + std::string(258, 'x');
    // An empty item means the path gives none.
    const struct {
        std::string path, item;
    } cases[] = {
        {base + "/link/take.wav", "file://" + base + "/a%20b/take.wav"},
        {base + "/a b/../a b", "file://" + base + "/a%20b"},
        {base + "/a b/gone.wav", ""},
        {longPath, ""},                                  // 259 bytes, but not there
        {longPath + "x", ""},                            // 260: does not fit
        {"", ""},
    };
    // The first two rows name the folder by a detour, once over the symbolic link and once over
    // "..". Both must come out as the real path.
    for (const auto& c : cases) EXPECT_EQ(ui::ShellNamespace::ParsePath(c.path.c_str()), c.item) << c.path;

    // Points to a socket that does not exist and replaces any real address, so the test cannot
    // open windows on a running desktop. It is set before the shell object is made.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + base + "/no-bus").c_str(), 1);
    ui::ShellNamespace shell;
    EXPECT_FALSE(shell.Open());
    EXPECT_FALSE(shell.ShowItemProperties({"file://" + base + "/a%20b/take.wav"}));
    // The link and the file go first, because rmdir removes only empty folders.
    unlink((base + "/link").c_str());
    unlink((base + "/a b/take.wav").c_str());
    rmdir((base + "/a b").c_str());
    rmdir(dir);
}
