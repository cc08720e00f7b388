/*
 * Shows modal message boxes and questions, carries boxes and progress records from worker threads
 * to the main thread, and keeps the state of a progress bar. A box request becomes a button list,
 * then a template registered under a fixed id, then a modal dialog whose result is the pressed
 * button's id. A worker's text waits under a lock while a posted message travels to the message
 * window; OnDeferredBox then takes the text and shows it. Status and progress calls store their
 * state first and then call a sink if one is installed.
 */
#include "controls/MessageBoxes.h"

#include "controls/AbortWindow.h"
#include "controls/Requesters.h"

#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/base/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace controls {
namespace {

// Every box is laid out anew under these ids just before it is shown.
constexpr int32_t kBoxTemplateId = 29101;

constexpr int16_t kBoxWidth = 240;      // dialog units
constexpr int16_t kButtonWidth = 50;
constexpr int16_t kButtonHeight = 14;
constexpr int16_t kMargin = 7;

// The id is both the control's id and the result of the box when that button is pressed.
struct ButtonDef {
    int32_t id;
    std::string caption;
};

// Lines the text takes in the static (about 4 dialog units per character).
int16_t TextLines(const std::string& text, int16_t width) {
    // For the box's text width of 226 units this is 56 characters; the lower bound of 1 keeps the
    // division below valid for a width under 4.
    const size_t perLine = std::max(1, width / 4);
    int lines = 0;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        const size_t len = (nl == std::string::npos ? text.size() : nl) - start;
        // Rounds up, and an empty line still takes a row: at 56 per line, 0 and 56 characters give
        // 1 line, 57 give 2.
        lines += int(std::max<size_t>(1, (len + perLine - 1) / perLine));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // At 8 units a line the cap limits the text area to 242 units, however long the text is.
    return int16_t(std::min(lines, 30));
}

// Stacks text, optional check box and button row downwards, y being the next free position. The
// height is known only at the end, so the template starts with 0 and gets cy last.
void RegisterBoxTemplate(int32_t id, const std::string& text, const std::vector<ButtonDef>& buttons,
                         const char* checkText) {
    ui::DialogTemplate t = ui::NewDialogTemplate(id, "Koravant", kBoxWidth, 0);
    const int16_t textWidth = int16_t(kBoxWidth - 2 * kMargin);
    const int16_t textHeight = int16_t(8 * TextLines(text, textWidth) + 2);
    int16_t y = kMargin;
    t.items.push_back({ui::ControlKind::kStatic, kBoxTextId, text, kMargin, y, textWidth, textHeight, 0});
    y = int16_t(y + textHeight + kMargin);
    if (checkText) {
        t.items.push_back({ui::ControlKind::kCheckBox, kDontAskCheckId, checkText, kMargin, y, textWidth, 10,
                           WS_TABSTOP});
        y = int16_t(y + 10 + kMargin);
    }
    const int16_t n = int16_t(buttons.size());
    // Buttons have gaps of 4 units and the row is centred: three buttons take 158 units, so the
    // first starts at x = 41.
    const int16_t row = int16_t(n * kButtonWidth + (n - 1) * 4);
    int16_t x = int16_t((kBoxWidth - row) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The first entry becomes the default button, the one Enter presses, so the order of the
        // list matters.
        t.items.push_back({i == 0 ? ui::ControlKind::kDefButton : ui::ControlKind::kButton, buttons[i].id,
                           buttons[i].caption, x, y, kButtonWidth, kButtonHeight, WS_TABSTOP});
        x = int16_t(x + kButtonWidth + 4);
    }
    // One line of text without a check box gives a text height of 10, buttons at y = 24 and a box
    // 45 units high.
    t.cy = int16_t(y + kButtonHeight + kMargin);
    ui::RegisterDialogTemplate(t);
}

// A box made from a registered template: any of its buttons ends it with its id.
class BoxDialog : public ui::Dialog {
public:
    BoxDialog(int32_t templateId, std::vector<ButtonDef> buttons, int32_t escapeResult)
        : ui::Dialog(templateId, nullptr), buttons_(std::move(buttons)), escapeResult_(escapeResult) {}
    bool dontAskTicked = false;

    // IDCANCEL is left to the base class so that it arrives at OnCancel, which decides whether the
    // box may close at all.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        for (const ButtonDef& b : buttons_)
            if (UINT(b.id) == id && id != UINT(IDCANCEL)) {
                Finish(int(id));
                return true;
            }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    // Escape, the Cancel button and closing the window; boxes without a way out ignore them.
    void OnCancel() override {
        // Zero means there is no way out: the user has to press one of the buttons. In a plain OK
        // box Escape counts as OK.
        if (escapeResult_) Finish(escapeResult_);
    }

private:
    void Finish(int result) {
        // The tick is copied while the check box still exists, because the caller looks at it only
        // after DoModal has returned.
        dontAskTicked = IsDlgButtonChecked(kDontAskCheckId) != 0;
        EndDialog(result);
    }
    std::vector<ButtonDef> buttons_;
    int32_t escapeResult_;
};

// Only the low four bits of type choose the set; an unknown set gives a single OK button.
// escapeResult must not be null, as each case writes it.
std::vector<ButtonDef> BoxButtons(uint32_t type, int32_t* escapeResult) {
    switch (type & 0xF) {
    case kMbOkCancel: *escapeResult = IDCANCEL; return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case kMbAbortRetryIgnore: *escapeResult = 0; return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case kMbYesNoCancel: *escapeResult = IDCANCEL; return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case kMbYesNo: *escapeResult = 0; return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case kMbRetryCancel: *escapeResult = IDCANCEL; return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: *escapeResult = IDOK; return {{IDOK, "OK"}};
    }
}

// A missing or empty string resource gives the fallback, so a button is not left blank by it.
std::string Caption(int32_t id, const char* fallback) {
    const char* s = ui::LoadString(UINT(id));
    return s && *s ? s : fallback;
}

// Returns the pressed button's id, or 0 when called off the main thread or when the dialog failed.
// The button ids are nonzero, so 0 can't be mistaken for an answer.
int32_t RunBox(int32_t templateId, const char* text, std::vector<ButtonDef> buttons, int32_t escapeResult,
               const char* checkText, bool* dontAskTicked) {
    if (!plat::IsMainThread()) return 0;
    // A control in the middle of a drag would otherwise go on taking the mouse while the box is
    // up.
    ui::ReleaseCapture();
    // The layout reads the buttons here, so this has to come before they are moved into the
    // dialog.
    RegisterBoxTemplate(templateId, text ? text : "", buttons, checkText);
    BoxDialog dlg(templateId, std::move(buttons), escapeResult);
    const int r = dlg.DoModal();
    if (dontAskTicked) *dontAskTicked = dlg.dontAskTicked;
    return r < 0 ? 0 : r;
}

// Owns the instance; InstallUserServices is handed a plain pointer to it.
std::unique_ptr<WindowUserServices> g_Installed;

}  // namespace

// Receives the private messages other threads post to the main thread.
class WindowUserServices::ServiceWindow : public ui::Window {
public:
    explicit ServiceWindow(WindowUserServices* owner) : owner_(owner) {}
    // For a deferred box only the type travels in wParam, the text waits in the owner. For a
    // progress record lParam is the pointer and wParam the word, matching PostProgressRecord.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgDeferredBox) {
            owner_->OnDeferredBox(uint32_t(wParam));
            return 0;
        }
        if (message == kMsgProgressRecord) {
            ProgressRecordPosted(reinterpret_cast<ProgressRecord*>(lParam), int32_t(wParam));
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }

private:
    WindowUserServices* owner_;
};

// Build it on the main thread: posted messages are handled by the thread that created the window.
WindowUserServices::WindowUserServices() : window_(std::make_unique<ServiceWindow>(this)) {
    const RECT r{0, 0, 1, 1};
    window_->Create("", WS_POPUP, r, nullptr);
}

// window_ is declared first and so would be destroyed last, after the lock and text its handler
// uses. Destroying the window here ends its messages while those members still exist.
WindowUserServices::~WindowUserServices() { window_->Destroy(); }

int32_t WindowUserServices::MessageBox(const char* text, uint32_t type, int32_t /*helpId*/) {
    int32_t escapeResult = 0;
    std::vector<ButtonDef> buttons = BoxButtons(type, &escapeResult);
    return RunBox(kBoxTemplateId, text, std::move(buttons), escapeResult, nullptr, nullptr);
}

int32_t WindowUserServices::TwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId) {
    bool ticked = false;
    // With flags 0 no check box is asked for, so the tick stays false and is dropped.
    return TwoChoicesAsk(text, firstCaptionId, secondCaptionId, 0, &ticked);
}

namespace {

bool IsInput(UINT m) { return (m >= WM_KEYDOWN && m <= 0x0109) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST); }

// Before a question: queued commands run, except a Cancel (another window closing its box)
// that would close the question; input made before it appears is stale and goes.
bool BeforeQuestion(MSG& msg, void*) {
    return (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDCANCEL) || IsInput(msg.message);
}

// Lives for one PumpProgressMessages call, so ended is forgotten when that call returns.
struct ProgressPump {
    HWND abort = nullptr;
    bool ended = false;
};

bool ProgressFilter(MSG& msg, void* context) {
    auto* pump = static_cast<ProgressPump*>(context);
    // Returning false lets a message through, so painting, timers and commands go on during the
    // work.
    if (!IsInput(msg.message)) return false;
    const bool toAbort = pump->abort && (msg.hwnd == pump->abort || ui::IsChild(pump->abort, msg.hwnd));
    // Once an ending key was seen, even the abort window's own input is dropped for the rest of
    // this pump.
    if (!toAbort || pump->ended) return true;
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
        (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE || msg.wParam == VK_SPACE)) {
        pump->ended = true;
        return true;
    }
    return false;
}

}  // namespace

int32_t WindowUserServices::TwoChoicesAsk(const char* text, int32_t firstCaptionId, int32_t secondCaptionId,
                                          uint32_t flags, bool* dontAskTicked) {
    // Cleared before the thread check, so the caller has a defined value on the early return too.
    if (dontAskTicked) *dontAskTicked = false;
    if (!plat::IsMainThread()) return 0;
    ui::ReleaseCapture();
    ui::AddMessageFilter(&BeforeQuestion, nullptr);
    ui::PumpPendingMessages();
    // The filter must be gone before DoModal, or the question itself would get neither input nor
    // its Cancel command.
    ui::RemoveMessageFilter(&BeforeQuestion, nullptr);
    const uint32_t reqFlags = (flags & kTwoChoicesDontAsk) ? kTwoReqDontShow : 0;
    CTwoReq req(text, Caption(firstCaptionId, "&OK").c_str(), Caption(secondCaptionId, "&Cancel").c_str(), reqFlags,
                nullptr);
    const int r = req.DoModal();
    // A zero m_result is read as a tick, so it may count only when the check box was asked for.
    if (dontAskTicked && (reqFlags & kTwoReqDontShow)) *dontAskTicked = req.m_result == 0;
    return r == IDOK ? 1 : 0;
}

int32_t WindowUserServices::ThreeChoices(const char* text, int32_t c1, int32_t c2, int32_t c3) {
    if (!plat::IsMainThread()) return 0;
    ui::ReleaseCapture();
    CThreeReq req(text, Caption(c1, "&OK").c_str(), Caption(c2, "&Cancel").c_str(), Caption(c3, "&Ignore").c_str(),
                  nullptr);
    const int r = req.DoModal();
    // Unlike TwoChoicesAsk this returns a button id. A result other than OK or Ignore, a failed
    // dialog included, becomes IDCANCEL; 0 is left for the wrong thread.
    return r == IDOK || r == IDIGNORE ? r : IDCANCEL;
}

void WindowUserServices::PostStatusText(const char* text) {
    statusText_ = text ? text : "";
    // The sink gets a pointer into statusText_, which holds only until the next call.
    if (statusSink_) statusSink_(statusText_.c_str());
}

int32_t WindowUserServices::DeferMessageBox(const char* text, uint32_t type) {
    ui::ReleaseCapture();
    HWND to = MessageWindow();
    // Calls from the main thread are refused with 0. A result of 1 says that the message was
    // posted, not that the box was shown.
    if (plat::IsMainThread() || !ui::IsWindow(to)) return 0;
    {
        // The text is stored before the post, so the handler can't run ahead of it.
        std::lock_guard<std::mutex> lock(deferredLock_);
        deferred_ = text ? text : "";
    }
    return ui::PostMessage(to, kMsgDeferredBox, WPARAM(type), 0) ? 1 : 0;
}

void WindowUserServices::OnDeferredBox(uint32_t type) {
    std::string text;
    {
        // Swapping keeps the lock short; the modal box runs outside it, so a worker can store its
        // next text meanwhile.
        std::lock_guard<std::mutex> lock(deferredLock_);
        text.swap(deferred_);
    }
    // Two posts before the first is handled leave one text: the first message shows it and the
    // second ends here.
    if (text.empty()) return;
    // MessageBox returns only when the box has closed, so the flag is set for as long as it is
    // open.
    ProgramStateFlags |= kPsfMessageBoxOpen;
    MessageBox(text.c_str(), type, 0);
    ProgramStateFlags &= ~kPsfMessageBoxOpen;
}

void WindowUserServices::StartProgressBar(void* owner, int64_t start, int64_t end, int32_t textId, uint32_t) {
    // The second start in the list sets position, so the bar begins at its lower end.
    bar_ = BarState{true, owner, start, end, start, textId};
    if (progressSink_.start) progressSink_.start(start, end, textId);
}

void WindowUserServices::StepProgressBar(void* owner, int64_t position) {
    // The latest caller becomes the owner; start, end and running are left as they were.
    bar_.owner = owner;
    bar_.position = position;
    if (progressSink_.step) progressSink_.step(position);
}

void WindowUserServices::EndProgressBar() {
    // Range, position and owner stay readable through Bar() after the end.
    bar_.running = false;
    if (progressSink_.end) progressSink_.end();
}

// Only the pointer is posted, so the record must stay alive until the main thread has handled it.
// False means it was not posted.
bool WindowUserServices::PostProgressRecord(ProgressRecord* record, int32_t word) {
    return ui::PostMessage(MessageWindow(), kMsgProgressRecord, WPARAM(word), reinterpret_cast<LPARAM>(record));
}

HWND WindowUserServices::MessageWindow() const {
    // Read once, so the window that is checked is the one returned even if the target changes
    // meanwhile. A destroyed target falls back to the hidden window.
    HWND t = target_.load();
    return t && ui::IsWindow(t) ? t : window_->Handle();
}

void WindowUserServices::PumpMessages() {
    if (plat::IsMainThread())
        ui::PumpPendingMessages();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a worker only waits
}

void WindowUserServices::PumpProgressMessages() {
    if (!plat::IsMainThread()) return;
    ProgressPump pump;
    // Without an abort window the handle stays null and the filter drops all input.
    if (CAbortWindow* w = ActiveAbortWindow()) pump.abort = w->Handle();
    ui::AddMessageFilter(&ProgressFilter, &pump);
    ui::PumpPendingMessages();
    // The filter holds the address of pump and must be removed before this function returns.
    ui::RemoveMessageFilter(&ProgressFilter, &pump);
}

bool WindowUserServices::EscapeDown() {
    // The high bit means the key is down now. After a quit request Escape always reads as up.
    return !ui::QuitRequested() && (ui::GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

bool WindowUserServices::AltDown() { return (ui::GetAsyncKeyState(VK_MENU) & 0x8000) != 0; }

// The window layer has no query of the foreground window yet; our windows count as in front.
bool WindowUserServices::OwnWindowActive() { return true; }

WindowUserServices* InstallWindowUserServices() {
    if (!g_Installed) g_Installed = std::make_unique<WindowUserServices>();
    InstallUserServices(g_Installed.get());
    return g_Installed.get();
}

void UninstallWindowUserServices() {
    // The registered pointer is cleared before the object behind it is destroyed.
    InstallUserServices(nullptr);
    g_Installed.reset();
}

}  // namespace controls
