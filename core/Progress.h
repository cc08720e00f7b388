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

// What the window layer installs. Null entries do nothing.
struct ProgressHooks {
    // The Escape question of cursors; runs on the main thread only.
    void (*CheckEscapeInCursor)(VPointer* vp) = nullptr;
    // Reads and forgets the asynchronous Escape state.
    void (*DiscardEscapeState)() = nullptr;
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
// thread: any, allocates nothing. Ignored while the record is not active.
void ProgressRecordUpdate(ProgressRecord* record, int64_t position);
