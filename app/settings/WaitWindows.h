#pragma once
// Long work on the main thread tells the user that it runs and lets the user stop it: the
// wait window, the progress window with its abort button, the long-operation mark that
// recording and the synchronisation set-up respect, and a one-word section mark.
// Everything here is for the ui thread.
#include <cstdint>
#include <memory>

#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui { class Dialog; }

// Dialog ids and their controls.
constexpr int32_t kPleaseWaitDialogId = 651;
constexpr int32_t kProgressDialogId = 690;
constexpr int32_t kWaitTextId = 288;
constexpr int32_t kProgressBarId = 3878;
constexpr int32_t kProgressPercentId = 4049;
constexpr int32_t kAbortButtonId = 4043;

// Set by the abort button; read and cleared by the long operations.
extern int32_t AbortRequest;

// Modeless "Please wait..." window for as long as the object lives; nothing in quiet mode.
// Returns from the constructor after the window has painted.
class CPleaseWait {
public:
    explicit CPleaseWait(const char* text);
    ~CPleaseWait();
    CPleaseWait(const CPleaseWait&) = delete;
    CPleaseWait& operator=(const CPleaseWait&) = delete;
    HWND Handle() const;

private:
    class Window;
    std::unique_ptr<Window> m_Window;
};

// The "Progress" window owned by the main frame; nothing in quiet mode or while a registered
// abort window exists. With register set it becomes the registered abort window.
class CAbortWindow {
public:
    CAbortWindow(const char* text, bool registerIt);
    ~CAbortWindow();
    CAbortWindow(const CAbortWindow&) = delete;
    CAbortWindow& operator=(const CAbortWindow&) = delete;
    // fraction 0.0 .. 1.0: the bar at fraction x 1000 of 1000, the text "%d %%".
    void SetProgress(float fraction);
    // Copied (at most 259 characters) and shortened to the text's width as a path.
    void SetText(const char* text);
    HWND Handle() const;

private:
    class Window;
    std::unique_ptr<Window> m_Window;
    const char* m_Text;
};
// The registered abort window and its handle (null when none).
CAbortWindow* RegisteredAbortWindow();
HWND RegisteredAbortHandle();

// Marks a long operation on a project for its lifetime; nests.
class CLongOperation {
public:
    explicit CLongOperation(ProjektInfo* project);
    ~CLongOperation();
    CLongOperation(const CLongOperation&) = delete;
    CLongOperation& operator=(const CLongOperation&) = delete;
};
// Operations without a project of their own enter with this value.
inline ProjektInfo* const kLongOperationWithoutProject = reinterpret_cast<ProjektInfo*>(intptr_t(-1));
// The project of the running long operation; null when none runs.
ProjektInfo* GetLongOperationProject();

// One word, 1 while its section is active.
struct FlagGuard {
    FlagGuard() : m_Word(1) {}
    void Clear() { m_Word = 0; }
    void Set() { m_Word = 1; }
    int32_t m_Word;
};

// thread: ui. The two dialog templates.
void RegisterWaitDialogs();

// thread: ui. The progress window of a run over several projects (svc::dialogs
// ShowAbortProgress / CloseAbortProgress): the registered abort window, made at the first
// call, with the text and the bar; pending messages go through, so its button is heard.
void ShowAbortProgress(const char* text, float fraction);
void CloseAbortProgress();
