/*
 * Puts up two modeless dialogs while long work holds the ui thread, a plain wait window and a
 * progress window with an abort button, and counts nested long operations. Each window object owns
 * an inner dialog that stays null in quiet mode or when creation fails, so its methods test for it
 * before use. The abort button closes nothing: it sets AbortRequest and clears ContinueProcessing,
 * and the working code has to look at these. The click arrives only while messages are pumped,
 * which ShowAbortProgress does after each update. While one progress window is registered, further
 * ones stay without a dialog.
 */
#include "app/settings/WaitWindows.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "controls/WindowText.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ResourceStrings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Screen.h"

int32_t AbortRequest = 0;

namespace {

// Not owned: set by a constructor called with registerIt, and tested by later constructors, which
// then open nothing. The handle beside it changes together with it.
CAbortWindow* g_registered = nullptr;
HWND g_registeredHandle = nullptr;
int32_t g_longOperations = 0;
// Project of the operation entered last. It is not cleared on leaving, so read it through
// GetLongOperationProject, which checks the count first.
ProjektInfo* g_longOperationProject = nullptr;

bool Quiet() { return (ProgramStateFlags & kPsfQuiet) != 0; }

// Lets a window be built without a start-up call. Looking for one id is enough, because
// RegisterWaitDialogs registers both templates together.
void EnsureTemplates() {
    if (!ui::FindDialogTemplate(kPleaseWaitDialogId)) RegisterWaitDialogs();
}

}  // namespace

void RegisterWaitDialogs() {
    using K = ui::ControlKind;
    ui::DialogTemplate wait;
    wait.id = kPleaseWaitDialogId;
    wait.cx = 160;
    wait.cy = 30;
    wait.fontFace = "MS Sans Serif";
    wait.fontPointSize = 8;
    wait.items = {{K::kStatic, kWaitTextId, "Please wait...", 10, 10, 140, 10, 0}};
    ui::RegisterDialogTemplate(wait);
    ui::DialogTemplate progress;
    progress.id = kProgressDialogId;
    progress.caption = "Progress";
    progress.cx = 220;
    progress.cy = 70;
    progress.fontFace = "MS Sans Serif";
    progress.fontPointSize = 8;
    progress.items = {{K::kStatic, kWaitTextId, "", 7, 7, 206, 10, 0},
                      {K::kProgress, kProgressBarId, "", 7, 22, 170, 12, 0},
                      {K::kStatic, kProgressPercentId, "0 %", 182, 24, 31, 10, 0},
                      {K::kButton, kAbortButtonId, "Abort Processing", 70, 46, 80, 14, WS_TABSTOP}};
    ui::RegisterDialogTemplate(progress);
}

// ---- wait window ---------------------------------------------------------------------------

class CPleaseWait::Window : public ui::Dialog {
public:
    explicit Window(const char* text) : ui::Dialog(kPleaseWaitDialogId), m_Text(text ? text : "") {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // An empty or null text keeps the template's own "Please wait...".
        if (!m_Text.empty()) SetDlgItemText(kWaitTextId, m_Text.c_str());
        return false;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
        // Set after the base class has handled the message, so the flag means painted, not merely
        // asked to paint.
        if (message == WM_PAINT) m_Painted = true;
        return r;
    }
    std::string m_Text;
    bool m_Painted = false;
};

CPleaseWait::CPleaseWait(const char* text) {
    if (Quiet()) return;
    EnsureTemplates();
    m_Window = std::make_unique<Window>(text);
    if (!m_Window->Create()) {
        m_Window.reset();
        return;
    }
    ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_WAIT));
    ui::InvalidateRect(m_Window->Handle(), nullptr, true);
    // Until it has painted once and nothing else waits.
    for (int i = 0; i < 1000 && m_Window->Handle(); ++i) {
        // Pumping can destroy the window, hence the handle test in each round. UpdateWindow asks
        // for the paint directly instead of waiting for its turn in the queue, and the limit of
        // 1000 rounds keeps a steady stream of messages from holding the constructor.
        const bool more = ui::PumpPendingMessages();
        if (!m_Window->m_Painted) ui::UpdateWindow(m_Window->Handle());
        if (m_Window->m_Painted || !more) break;
    }
}

CPleaseWait::~CPleaseWait() {
    if (!m_Window) return;
    // Reached only if the constructor made a window, which is also the only case in which it set
    // the wait cursor.
    ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
    m_Window->Destroy();
}

HWND CPleaseWait::Handle() const { return m_Window ? m_Window->Handle() : nullptr; }

// ---- progress window -----------------------------------------------------------------------

class CAbortWindow::Window : public ui::Dialog {
public:
    Window(const char* text, HWND owner) : ui::Dialog(kProgressDialogId, owner), m_Text(text) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        if (m_Text) SetDlgItemText(kWaitTextId, m_Text);
        ui::SendDlgItemMessage(Handle(), kProgressBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
        return false;
    }
    // Enter, Escape and Space neither close the window nor press its button.
    bool PreTranslateMessage(MSG& msg) override {
        // Swallowed here, before the dialog code can turn them into a default-button or cancel
        // command.
        if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
            (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_SPACE))
            return true;
        return ui::Dialog::PreTranslateMessage(msg);
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == kAbortButtonId && code == 0) {
            SetDlgItemText(kWaitTextId, LoadResString(283, "Action was aborted by the user !"));
            // Only marks are set; the window stays up, showing the abort text, until its owner
            // destroys the object.
            AbortRequest = 1;
            ContinueProcessing = 0;
            return true;
        }
        if (id == IDCANCEL || id == IDOK) return true;  // never closed from inside
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    // Borrowed pointer, read in OnInitDialog, so the text must stay alive until Create has
    // returned.
    const char* m_Text;
};

CAbortWindow::CAbortWindow(const char* text, bool registerIt) : m_Text(text) {
    if (Quiet() || g_registered) return;
    EnsureTemplates();
    ui::FrameWindow* main = ui::GetMainFrame();
    m_Window = std::make_unique<Window>(text, main ? main->Handle() : nullptr);
    if (!m_Window->Create()) {
        m_Window.reset();
        return;
    }
    // Start values for the case that GetDesktopRect leaves the rectangle alone. A 400 x 150 window
    // on a 1024 x 768 desktop lands at 312, 309.
    RECT screen{0, 0, 1024, 768};
    ui::GetDesktopRect(&screen);
    RECT r{0, 0, 0, 0};
    ui::GetWindowRect(m_Window->Handle(), &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    ui::SetWindowPos(m_Window->Handle(), nullptr, screen.left + (screen.right - screen.left - w) / 2,
                     screen.top + (screen.bottom - screen.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    if (registerIt) {
        g_registered = this;
        g_registeredHandle = m_Window->Handle();
        AbortWindowOpen = 1;
    }
}

CAbortWindow::~CAbortWindow() {
    if (!Quiet()) {
        // Also when another window is the registered one: it loses its registration.
        g_registered = nullptr;
        g_registeredHandle = nullptr;
        AbortWindowOpen = 0;
    }
    if (m_Window) m_Window->Destroy();
}

void CAbortWindow::SetProgress(float fraction) {
    if (!m_Window || !m_Window->Handle()) return;
    HWND h = m_Window->Handle();
    ui::SendDlgItemMessage(h, kProgressBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    // Both casts cut off: 0.375 puts the bar at 375 and the text at "37 %". The fraction is not
    // clamped here.
    ui::SendDlgItemMessage(h, kProgressBarId, PBM_SETPOS, WPARAM(int32_t(fraction * 1000.0f)), 0);
    char text[32];
    std::snprintf(text, sizeof text, "%d %%", int32_t(fraction * 100.0f));
    char current[32];
    ui::GetDlgItemText(h, kProgressPercentId, current, sizeof current);
    // The label is rewritten only when the whole percent changes, which spares it a repaint on
    // each small step of the bar.
    if (std::strcmp(current, text) != 0) ui::SetDlgItemText(h, kProgressPercentId, text);
}

void CAbortWindow::SetText(const char* text) {
    // The caller's pointer is kept, not a copy. A null text is stored too, but leaves the shown
    // text as it was.
    m_Text = text;
    if (!text || !m_Window || !m_Window->Handle()) return;
    char copy[260];
    std::snprintf(copy, sizeof copy, "%s", text);
    controls::CompactPathForWindow(m_Window->GetDlgItem(kWaitTextId), copy, sizeof copy);
    m_Window->SetDlgItemText(kWaitTextId, copy);
}

HWND CAbortWindow::Handle() const { return m_Window ? m_Window->Handle() : nullptr; }

CAbortWindow* RegisteredAbortWindow() { return g_registered; }
HWND RegisteredAbortHandle() { return g_registeredHandle; }

// ---- long operations -----------------------------------------------------------------------

CLongOperation::CLongOperation(ProjektInfo* project) {
    ++g_longOperations;
    g_longOperationProject = project;
}

CLongOperation::~CLongOperation() { --g_longOperations; }

ProjektInfo* GetLongOperationProject() { return g_longOperations > 0 ? g_longOperationProject : nullptr; }

namespace {
std::unique_ptr<CAbortWindow> g_runProgress;
// Backs the pointer that CAbortWindow keeps, so it has to live as long as the window does.
std::string g_runProgressText;
}  // namespace

void ShowAbortProgress(const char* text, float fraction) {
    g_runProgressText = text ? text : "";
    if (!g_runProgress) g_runProgress = std::make_unique<CAbortWindow>(g_runProgressText.c_str(), true);
    // Repeated on every call because the assignment above may have moved the string's buffer; this
    // renews the pointer the window holds.
    g_runProgress->SetText(g_runProgressText.c_str());
    g_runProgress->SetProgress(fraction);
    PumpProgressMessages();
}

// Does nothing when no window is up; the next ShowAbortProgress makes a new one. AbortRequest
// keeps its value.
void CloseAbortProgress() { g_runProgress.reset(); }
