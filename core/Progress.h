#pragma once
// Progress display and cancel polling: the part the sample cursors call. Long operations
// report progress and get their Escape check from their cursors' block changes; the
// window layer installs the questions and the main frame's bar and completes this code.
#include <cstdint>

struct VPointer;

// Program-wide cancel state (all 32-bit).
extern int32_t CancelEnabled;       // non-zero while a cancellable operation runs
extern int32_t AbortQuestionOpen;   // 1 while an abort question is asked
extern int32_t ContinueDisplay;     // the answer for operations that only build display data
extern int32_t CancelWarningKind;   // 0, or 1..4: which warning text the running operation wants
extern int32_t NoCancelWarning;
extern int32_t CancelDisplayOnly;
extern int32_t ProgressRunning;
// 1 while the modeless progress window with its abort button is open; the pump then serves
// it at every call.
extern int32_t AbortWindowOpen;

// The three fields every owner of the progress bar carries (a VPointer has them too).
struct ProgressOwner {
    int64_t vp_ProgressStart;
    int64_t vp_ProgressEnd;
    int32_t vp_ProgressOn;
};

// pr_Flags.
enum : uint32_t { kPrToBar = 0x1, kPrPump = 0x2, kPrKeepOffset = 0x4 };

// Made by its user, on the stack or in a record. Must not be freed while pr_Pending > 0.
struct ProgressRecord {
    int64_t pr_Start;
    int64_t pr_End;
    int64_t pr_Current;
    int64_t pr_Offset;
    uint32_t pr_Flags;
    int32_t pr_TextId;
    ProgressOwner pr_Owner;
    uint8_t pr_Scaled;     // pr_End above 0x7FFFFFFF: positions shown / 65536
    uint8_t pr_Active;
    uint32_t pr_LastTime;
    int32_t pr_Pending;    // changed atomically
};

// Test seam: replaces the program's own answers below (through core/UserServices.h) so that
// tests can ask the Escape question or watch a record's updates. Empty entries: the own answer.
struct ProgressHooks {
    // The Escape question of cursors; runs on the main thread only.
    void (*CheckEscapeInCursor)(VPointer* vp) = nullptr;
    // Shows (or posts) a progress record's position; the record is active.
    void (*RecordUpdate)(ProgressRecord* record, int64_t position) = nullptr;
};
extern ProgressHooks ProgressCalls;

// thread: any. The cursors' Escape check: the installed question, unless an abort question
// is open, playback runs or no cancellable operation runs. Nothing installed: nothing.
void CheckEscapeInCursor(VPointer* vp);
// thread: any. Forgets an Escape press made before an operation starts.
void DiscardEscapeState();

// thread: ui. Stores the range in the owner and sets its vp_ProgressOn; 1.
int32_t StartProgress(ProgressOwner* owner, int64_t start, int64_t end, int32_t textId, int32_t word1, int32_t word2,
                      int32_t word3);
int32_t StartProgress(VPointer* owner, int64_t start, int64_t end, int32_t textId, int32_t word1, int32_t word2,
                      int32_t word3);
// thread: ui. Clears the running flag and ends the main frame's bar.
void EndProgress();
// thread: any. A cursor reached a new block: with vp_ProgressOn set, the main frame's bar
// steps to the block's first value.
void CursorProgressStep(VPointer* vp, int64_t blockStart);
// thread: ui. The program's one global owner and its bar.
extern ProgressOwner GlobalProgress;
int32_t StartGlobalProgress(int64_t start, int64_t end, int32_t textId, int32_t word1, int32_t word2);
// thread: ui. pump: pump messages first. Position relative to the global owner's range.
void SetProgressPos(int64_t position, int32_t pump);
void EndGlobalProgress();
// thread: ui. Keeps recording, preview playback and drawing going (and serves an open
// abort window); at most every 200 ms without an abort window.
void PumpProgressMessages();

// thread: any. Keys and foreground as the window layer reports them (0 without it).
int32_t IsOwnWindowActive();
// 1 when the program is in front and Escape is down; waits until it is released.
int32_t EscapePressed();
int32_t AltKeyDown();
// thread: ui. The Escape check of loops without a cursor: "Abort action ?", asked twice
// before ContinueProcessing becomes 0.
void CheckEscapeAbort();

// thread: ui. A cancellable run with a bar of its own: Escape may stop it (asked as
// CheckEscapeAbort asks); the earlier cancel state and a set continue flag come back after it.
class ProgressScope {
public:
    // total 0: the text alone, no bar.
    ProgressScope(int64_t total, int32_t textId);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    // Steps the bar to done and serves the windows; false when the user asked to stop.
    bool Step(int64_t done);

private:
    ProgressOwner owner_{};
    int32_t cancel_;
};

// Progress records. thread: any; a record's updates from other threads are posted to the
// main thread (kMsgProgressRecord), which hands them to ProgressRecordHandle.
void ProgressRecordInit(ProgressRecord* record);
void ProgressRecordStart(ProgressRecord* record, int64_t start, int64_t end, int32_t textId, uint32_t flags);
// allocates nothing. Ignored while the record is not active or within 200 ms of the last.
void ProgressRecordUpdate(ProgressRecord* record, int64_t position);
void ProgressRecordStop(ProgressRecord* record);
// Stop, then waits for the posted updates to be handled, at most 800 ms.
void ProgressRecordEnd(ProgressRecord* record);
// thread: ui. The main frame's handling of a posted update (word 1 start, 2 stop, 3 show).
void ProgressRecordHandle(ProgressRecord* record, int32_t word);
// thread: ui. The same for a message posted by ProgressRecord*: also counts it handled.
void ProgressRecordPosted(ProgressRecord* record, int32_t word);
