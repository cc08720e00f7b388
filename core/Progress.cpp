// The start of the progress code: what the sample cursors need. The window layer adds the
// questions, the message pump and the main frame's bar through ProgressCalls and
// UserServices.
#include "core/Progress.h"

#include "core/ProgramState.h"
#include "core/UserServices.h"
#include "core/VPointer.h"

int32_t CancelEnabled = 0;
int32_t AbortQuestionOpen = 0;
int32_t ContinueDisplay = 1;
int32_t CancelWarningKind = 0;
int32_t NoCancelWarning = 0;
int32_t CancelDisplayOnly = 0;
int32_t ProgressRunning = 0;

ProgressHooks ProgressCalls;

void CheckEscapeInCursor(VPointer* vp) {
    if (AbortQuestionOpen || PlaybackRunning || !CancelEnabled) return;
    if (ProgressCalls.CheckEscapeInCursor) ProgressCalls.CheckEscapeInCursor(vp);
}

void DiscardEscapeState() {
    if (ProgressCalls.DiscardEscapeState) ProgressCalls.DiscardEscapeState();
}

namespace {
int32_t StartOwner(int64_t& start, int64_t& end, int32_t& on, int64_t s, int64_t e) {
    ProgressRunning = 1;
    start = s;
    end = e;
    on = 1;
    return 1;
}
} // namespace

int32_t StartProgress(ProgressOwner* owner, int64_t start, int64_t end, int32_t /*textId*/, int32_t /*word1*/,
                      int32_t /*word2*/, int32_t /*word3*/) {
    if (!owner) return 0;
    return StartOwner(owner->vp_ProgressStart, owner->vp_ProgressEnd, owner->vp_ProgressOn, start, end);
}

int32_t StartProgress(VPointer* owner, int64_t start, int64_t end, int32_t /*textId*/, int32_t /*word1*/,
                      int32_t /*word2*/, int32_t /*word3*/) {
    if (!owner) return 0;
    return StartOwner(owner->vp_ProgressStart, owner->vp_ProgressEnd, owner->vp_ProgressOn, start, end);
}

void EndProgress() {
    ProgressRunning = 0;
    if (UserServices* s = GetUserServices()) s->EndProgressBar();
}

void CursorProgressStep(VPointer* vp, int64_t blockStart) {
    if (!vp || !vp->vp_ProgressOn) return;
    if (UserServices* s = GetUserServices()) s->StepProgressBar(vp, blockStart);
}

void ProgressRecordUpdate(ProgressRecord* record, int64_t position) {
    if (!record || !record->pr_Active) return;
    if (ProgressCalls.RecordUpdate)
        ProgressCalls.RecordUpdate(record, position);
    else
        record->pr_Current = position;
}
