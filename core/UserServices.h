#pragma once
// What engine-tier code asks of the user goes through this interface, which the application
// installs at start-up. With nothing installed (engine tools, tests) and in the quiet state,
// nothing is shown and every call takes its default answer; tests install a recording fake.
#include <cstdint>

struct ProgressRecord;

// Box types and results as the callers use them.
enum : uint32_t { kMbOk = 0, kMbOkCancel = 1, kMbAbortRetryIgnore = 2, kMbYesNoCancel = 3, kMbYesNo = 4, kMbRetryCancel = 5 };
enum : int32_t { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

// Private messages to the main frame: a deferred message box (WPARAM: box type) and a
// progress record's update (WPARAM: 1 start, 2 stop, 3 show; LPARAM: the record).
constexpr uint32_t kMsgDeferredBox = 0x400 + 121;
constexpr uint32_t kMsgProgressRecord = 0x400 + 124;

// Requester flag: offer "Don't show this message again".
constexpr uint32_t kTwoChoicesDontAsk = 0x1;

class UserServices {
public:
    virtual ~UserServices() = default;
    // A message box; returns the button id, 0 when it could not be shown.
    virtual int32_t MessageBox(const char* text, uint32_t type, int32_t helpId) = 0;
    // A two-button question with captions from the string table; 1 for the first button.
    virtual int32_t TwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId) = 0;
    // The same with the check box of kTwoChoicesDontAsk; *dontAskTicked (never null) is
    // set when the user ticked it.
    virtual int32_t TwoChoicesAsk(const char* text, int32_t firstCaptionId, int32_t secondCaptionId,
                                  uint32_t flags, bool* dontAskTicked) {
        (void)flags;
        *dontAskTicked = false;
        return TwoChoices(text, firstCaptionId, secondCaptionId);
    }
    // Three buttons: 1 first (OK), 2 second (Cancel, also Escape), 5 third (Ignore).
    virtual int32_t ThreeChoices(const char* /*text*/, int32_t /*c1*/, int32_t /*c2*/, int32_t /*c3*/) { return 1; }
    // thread: any. Hands a box to the main thread: 1 handed over, 0 the caller shows it.
    virtual int32_t DeferMessageBox(const char* /*text*/, uint32_t /*type*/) { return 0; }
    // The main frame's status bar: where a box that could not be shown ends up.
    virtual void PostStatusText(const char* /*text*/) {}
    // Main-frame progress bar.
    virtual void StartProgressBar(void* /*owner*/, int64_t /*start*/, int64_t /*end*/, int32_t /*textId*/,
                                  uint32_t /*flags*/) {}
    // Main-frame progress bar steps while a cursor with progress changes block.
    virtual void StepProgressBar(void* /*owner*/, int64_t /*position*/) {}
    virtual void EndProgressBar() {}
    // thread: any. Posts kMsgProgressRecord to the main thread; false when it cannot.
    virtual bool PostProgressRecord(ProgressRecord* /*record*/, int32_t /*word*/) { return false; }
    // Pumps pending window messages of the calling thread (long waits, retries).
    virtual void PumpMessages() {}
    // The pump of long operations on the main thread: drawing, timers and posted messages
    // go on, and the abort window takes its input; other input is dropped, so no command
    // starts in the middle of the operation.
    virtual void PumpProgressMessages() { PumpMessages(); }
    // Keyboard and foreground as the window layer sees them.
    virtual bool EscapeDown() { return false; }
    virtual bool AltDown() { return false; }
    virtual bool OwnWindowActive() { return false; }
};

// thread: ui, at start-up and in tests; null restores the quiet default.
void InstallUserServices(UserServices* services);
UserServices* GetUserServices();

// thread: any. Quiet state or nothing installed: 0. From a thread other than the main
// thread the box is handed to the main thread and the result is 1. The open-box bit of
// ProgramStateFlags is set while the box is shown. A box that cannot be shown (result 0)
// puts its text (ShowMessage) or "Katastrophe: Kein Speicher" into the status bar.
int32_t ShowMessage(const char* text, uint32_t type);
int32_t ShowMessageHelp(const char* text, int32_t helpId);
// The text of a string id, which also serves as help id.
int32_t ShowMessageId(int32_t textId, uint32_t type);
// thread: any. 1 when the box was handed to the main thread, 0 when the caller shows it.
int32_t DeferMessageBox(const char* text, uint32_t type);
// thread: ui. Quiet state or nothing installed: 1 (the first answer). A given slot that
// holds non-zero offers "Don't show this message again"; it then holds 0 when ticked.
int32_t AskTwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* dontAskSlot,
                      uint32_t flags);
int32_t AskTwoChoicesId(int32_t textId, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* dontAskSlot,
                        uint32_t flags);
// thread: ui. Shown in the quiet state too; nothing installed: 1.
int32_t AskThreeChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t thirdCaptionId);
int32_t AskThreeChoicesId(int32_t textId, int32_t firstCaptionId, int32_t secondCaptionId, int32_t thirdCaptionId);
// True when questions cannot reach a user (quiet state or no services).
bool IsQuiet();
// thread: ui. Pumps messages until Escape is up (returns at once without services).
void WaitEscapeReleased();
