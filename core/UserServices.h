#pragma once
// What engine-tier code asks of the user goes through this interface, which the application
// installs at start-up. With nothing installed (engine tools, tests) and in the quiet state,
// nothing is shown and every call takes its default answer; tests install a recording fake.
#include <cstdint>

// Box types and results as the callers use them.
enum : uint32_t { kMbOk = 0, kMbOkCancel = 1, kMbAbortRetryIgnore = 2, kMbYesNoCancel = 3, kMbYesNo = 4, kMbRetryCancel = 5 };
enum : int32_t { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

class UserServices {
public:
    virtual ~UserServices() = default;
    // A message box; returns the button id, 0 when it could not be shown.
    virtual int32_t MessageBox(const char* text, uint32_t type, int32_t helpId) = 0;
    // A two-button question with captions from the string table; 1 for the first button.
    virtual int32_t TwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId) = 0;
    // Main-frame progress bar steps while a cursor with progress changes block.
    virtual void StepProgressBar(void* /*owner*/, int64_t /*position*/) {}
    virtual void EndProgressBar() {}
    // Pumps pending window messages of the calling thread (long waits, retries).
    virtual void PumpMessages() {}
};

// thread: ui, at start-up and in tests; null restores the quiet default.
void InstallUserServices(UserServices* services);
UserServices* GetUserServices();

// thread: any. Quiet state or nothing installed: 0.
int32_t ShowMessage(const char* text, uint32_t type);
int32_t ShowMessageHelp(const char* text, int32_t helpId);
// thread: any. Quiet state or nothing installed: 1 (the first answer).
int32_t AskTwoChoices(const char* text, int32_t firstCaptionId, int32_t secondCaptionId, int32_t* dontAskSlot,
                      uint32_t flags);
// True when questions cannot reach a user (quiet state or no services).
bool IsQuiet();
