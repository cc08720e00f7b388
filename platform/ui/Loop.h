#pragma once
// The application object, the main loop, nested (modal) loops, pumping and idle time.
// All of it is for the ui thread.
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"

#include <cstdint>

namespace ui {

// One per process, made on the main thread before any window. It creates the toolkit's
// application (or adopts one that exists), records the main thread and, when it ends,
// destroys the windows still open and releases threads still waiting in SendMessage.
// It is the last stop of the command route (ui/Frame.h): commands no view, document or
// frame took reach its message map.
class Application : public CmdTarget {
public:
    Application(int& argc, char** argv);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application* Instance();

    // Runs the main loop until PostQuitMessage; returns its code.
    int Run();

    // Every queued message (posted, input, timer, thread message) goes through here:
    // the default runs the message filters, the windows' PreTranslateMessage and then
    // DispatchMessage. Derived applications may wrap it (exception guard).
    virtual void ProcessMessage(MSG& msg);
    // Before dispatch: true = handled. The default asks the message filters (newest
    // first), then the target window and its parents.
    virtual bool PreTranslateMessage(MSG& msg);
    // Thread messages (posted without a window) no filter took.
    virtual void OnThreadMessage(const MSG& msg) { (void)msg; }
    // When the loop has nothing to do: called with count 0, 1, 2 ... as long as it
    // returns true and nothing arrives; again after the next message for which
    // IsIdleMessage is true. Runs in nested loops too (see ModalLoopDepth).
    virtual bool OnIdle(int32_t count) { (void)count; return false; }
    // Default: false for WM_PAINT and for mouse moves that did not move.
    virtual bool IsIdleMessage(const MSG& msg);
};

// Message filters: called for every queued message before the windows see it, newest
// first; true = handled (not dispatched). Used by dialogs, accelerators, progress pumps.
using MessageFilter = bool (*)(MSG& msg, void* context);
bool AddMessageFilter(MessageFilter filter, void* context);
bool RemoveMessageFilter(MessageFilter filter, void* context);

// Framework idle work (the command updates of the frames' bars): called when the loop
// becomes idle, before Application::OnIdle(0), also without an application object.
using IdleHandler = void (*)(void* context);
bool AddIdleHandler(IdleHandler handler, void* context);
bool RemoveIdleHandler(IdleHandler handler, void* context);

// Runs a nested loop for hwnd until EndModalLoop(hwnd, result) or until hwnd is destroyed
// (result -1) or the program quits (result -1). An EndModalLoop that came before the loop
// started ends it at once with that result.
int RunModalLoop(HWND hwnd);
// Ends the innermost loop running for hwnd; false when none runs and hwnd is no window.
bool EndModalLoop(HWND hwnd, int result);
// Number of nested loops running (0 in the main loop).
int ModalLoopDepth();

// Dispatches what is waiting now (sent, posted, input, timers, paints) without blocking.
// Returns false once the program quits.
bool PumpPendingMessages();
// True after PostQuitMessage.
bool QuitRequested();

}  // namespace ui
