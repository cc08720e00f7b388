// Progress display and cancel polling. The window layer supplies the questions, the key
// state, the message pump and the main frame's bar through UserServices.
#include "core/Progress.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/services/DialogsService.h"
#include "platform/base/Thread.h"

int32_t CancelEnabled = 0;
int32_t AbortQuestionOpen = 0;
int32_t ContinueDisplay = 1;
int32_t CancelWarningKind = 0;
int32_t NoCancelWarning = 0;
int32_t CancelDisplayOnly = 0;
int32_t ProgressRunning = 0;
int32_t AbortWindowOpen = 0;

KOR_TEST_SEAM(ProgressHooks, ProgressCalls)
ProgressOwner GlobalProgress{};

namespace {
// 0 means not pumped yet, so the first call is not held back.
uint32_t g_LastPump = 0;

// The 32-bit value wraps after about 49.7 days. Unsigned differences stay right across the wrap:
// from 0xFFFFFFF0 to 0x50 is 96 ms.
uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Engine tools and tests without an application have no main thread: they are it.
bool OnMainThread() { return plat::MainThreadId() == 0 || plat::IsMainThread(); }

// Takes the owner's fields by reference so that ProgressOwner and VPointer can share it. Off the
// main thread it returns 0 and changes nothing; without user services the owner is still marked as
// on.
int32_t StartOwner(void* owner, int64_t& start, int64_t& end, int32_t& on, int64_t s, int64_t e, int32_t textId,
                   uint32_t flags) {
    if (!OnMainThread()) return 0;
    ProgressRunning = 1;
    start = s;
    end = e;
    on = 1;
    if (UserServices* us = GetUserServices()) us->StartProgressBar(owner, s, e, textId, flags);
    return 1;
}

std::atomic_ref<int32_t> Pending(ProgressRecord* r) { return std::atomic_ref<int32_t>(r->pr_Pending); }

// Brings large ranges down to 32-bit size: 6553600000 is shown as 100000. Start, end and position
// must all pass through here to stay in one scale.
int64_t Shown(const ProgressRecord* r, int64_t v) { return r->pr_Scaled ? v / 65536 : v; }

void Post(ProgressRecord* r, int32_t word) {
    UserServices* s = GetUserServices();
    // Counted before posting, because the main thread may handle the message and count it down
    // before the post call returns. A post that fails is taken back.
    Pending(r).fetch_add(1);
    if (!s || !s->PostProgressRecord(r, word)) Pending(r).fetch_sub(1);
}

const char* AbortText() { return GetResString(675, "Abort action ?"); }
} // namespace

void CheckEscapeInCursor(VPointer* vp) {
    if (AbortQuestionOpen || PlaybackRunning || !CancelEnabled) return;
    if (ProgressCalls.CheckEscapeInCursor) {
        ProgressCalls.CheckEscapeInCursor(vp);
        return;
    }
    if (!OnMainThread() || !IsOwnWindowActive()) return;
    UserServices* s = GetUserServices();
    if (!s || !s->EscapeDown()) return;
    // One channel of a two-track wave project: the texts that warn about the other channel.
    const ProjektInfo* pi = vp && vp->vp_SI && vp->vp_SI->si_Channels == 1 ? FindProjektForSample(vp->vp_SI) : nullptr;
    const int lr = pi && pi->pi_Kind == 1 && pi->pi_Mode == 2 ? 1 : 0;
    static const int32_t kTexts[5][2] = {{305, 306}, {307, 308}, {309, 318}, {339, 343}, {344, 345}};
    const char* warning = nullptr;
    // Later lines override earlier ones: the general warning, then the one for the running
    // operation, then none if NoCancelWarning is 1, then the display-only text. With
    // CancelWarningKind 2 and lr 1 the text is 318. A null warning falls back to the abort text.
    if (!NoCancelWarning) warning = GetResString(kTexts[0][lr], nullptr);
    if (CancelWarningKind >= 1 && CancelWarningKind <= 4) warning = GetResString(kTexts[CancelWarningKind][lr], nullptr);
    if (NoCancelWarning == 1) warning = nullptr;
    if (CancelDisplayOnly == 1) warning = GetResString(346, nullptr);
    // While this is set, both Escape checks return at once, so a question cannot open on top of
    // another.
    AbortQuestionOpen = 1;
    WaitEscapeReleased();
    // Only the answer 0 to both questions stops the work. A non-zero first answer leaves the
    // continue flags as they are.
    if (!AskTwoChoices(AbortText(), 21247, 21248, nullptr, 0)) {
        WaitEscapeReleased();
        const int32_t answer = AskTwoChoices(warning ? warning : AbortText(), 21247, 21248, nullptr, 0);
        (CancelDisplayOnly == 1 ? ContinueDisplay : ContinueProcessing) = answer ? 1 : 0;
    }
    AbortQuestionOpen = 0;
}

void DiscardEscapeState() {
    svc::dialogs::DiscardEscapeState();
}

int32_t IsOwnWindowActive() {
    UserServices* s = GetUserServices();
    return s && s->OwnWindowActive() ? 1 : 0;
}

int32_t EscapePressed() {
    UserServices* s = GetUserServices();
    if (!s || !s->OwnWindowActive() || !s->EscapeDown()) return 0;
    // Waits for the release so that one key press is reported once, not again at the next poll.
    WaitEscapeReleased();
    return 1;
}

int32_t AltKeyDown() {
    UserServices* s = GetUserServices();
    return s && s->AltDown() ? 1 : 0;
}

void CheckEscapeAbort() {
    if (AbortQuestionOpen || PlaybackRunning || !OnMainThread() || !IsOwnWindowActive()) return;
    // Set before the key is even tested, so every path from here has to reach the reset at the
    // end.
    AbortQuestionOpen = 1;
    UserServices* s = GetUserServices();
    if (CancelEnabled && s && s->EscapeDown()) {
        WaitEscapeReleased();
        if (!AskTwoChoices(AbortText(), 21247, 21248, nullptr, 0)) {
            WaitEscapeReleased();
            ContinueProcessing = AskTwoChoices(AbortText(), 21247, 21248, nullptr, 0) ? 1 : 0;
        }
    }
    AbortQuestionOpen = 0;
}

// cancel_ takes the old CancelEnabled in the initialiser list, before the body overwrites it. An
// Escape pressed earlier is discarded so that it does not count against this run.
ProgressScope::ProgressScope(int64_t total, int32_t textId) : cancel_(CancelEnabled) {
    CancelEnabled = 1;
    ContinueProcessing = 1;
    DiscardEscapeState();
    StartProgress(&owner_, 0, total, textId, 0, 0, 0);
}

// ContinueProcessing is set back to 1, so a stop is known only from the result of Step; the caller
// has to keep it. When scopes are nested, the inner one also ends the bar and hides its stop from
// the outer one.
ProgressScope::~ProgressScope() {
    EndProgress();
    CancelEnabled = cancel_;
    ContinueProcessing = 1;
}

// Pumps through the service directly, so the 200 ms limit of the free function does not apply
// here.
bool ProgressScope::Step(int64_t done) {
    if (UserServices* s = GetUserServices()) {
        s->StepProgressBar(&owner_, done);
        s->PumpProgressMessages();
    }
    CheckEscapeAbort();
    return ContinueProcessing != 0;
}

int32_t StartProgress(ProgressOwner* owner, int64_t start, int64_t end, int32_t textId, int32_t /*word1*/,
                      int32_t /*word2*/, int32_t word3) {
    if (!owner) return 0;
    return StartOwner(owner, owner->vp_ProgressStart, owner->vp_ProgressEnd, owner->vp_ProgressOn, start, end, textId,
                      uint32_t(word3));
}

int32_t StartProgress(VPointer* owner, int64_t start, int64_t end, int32_t textId, int32_t /*word1*/,
                      int32_t /*word2*/, int32_t word3) {
    if (!owner) return 0;
    return StartOwner(owner, owner->vp_ProgressStart, owner->vp_ProgressEnd, owner->vp_ProgressOn, start, end, textId,
                      uint32_t(word3));
}

int32_t StartGlobalProgress(int64_t start, int64_t end, int32_t textId, int32_t word1, int32_t word2) {
    return StartProgress(&GlobalProgress, start, end, textId, word1, word2, 0);
}

void SetProgressPos(int64_t position, int32_t pump) {
    if (!OnMainThread()) return;
    if (pump) PumpProgressMessages();
    if (UserServices* s = GetUserServices()) s->StepProgressBar(&GlobalProgress, position);
}

// Does not know the owner, so vp_ProgressOn stays set, and CursorProgressStep goes by that flag.
void EndProgress() {
    if (!OnMainThread()) return;
    ProgressRunning = 0;
    if (UserServices* s = GetUserServices()) s->EndProgressBar();
}

void EndGlobalProgress() {
    GlobalProgress.vp_ProgressOn = 0;
    EndProgress();
}

void PumpProgressMessages() {
    if (!OnMainThread()) return;
    const uint32_t now = NowMs();
    // With the last pump at 1000, a call at 1150 returns and one at 1200 pumps.
    if (!AbortWindowOpen && g_LastPump && now - g_LastPump < 200) return;
    // Stored before pumping, so a call made from within the pump is held back too, unless the
    // abort window is open. A time of 0 is stored as 1 because 0 means not pumped yet.
    g_LastPump = now ? now : 1;
    if (UserServices* s = GetUserServices()) s->PumpProgressMessages();
}

void CursorProgressStep(VPointer* vp, int64_t blockStart) {
    if (!vp) return;
    PumpProgressMessages();
    if (!vp->vp_ProgressOn) return;
    if (UserServices* s = GetUserServices()) s->StepProgressBar(vp, blockStart);
}

// Also sets pr_Pending to 0, so it must not be used on a record that still has posts outstanding.
void ProgressRecordInit(ProgressRecord* record) {
    if (!record) return;
    *record = ProgressRecord{};
}

void ProgressRecordStart(ProgressRecord* record, int64_t start, int64_t end, int32_t textId, uint32_t flags) {
    if (!record) return;
    record->pr_Start = start;
    record->pr_End = end;
    record->pr_TextId = textId;
    record->pr_Flags = flags;
    record->pr_Current = 0;
    // The offset is added to each position shown, so keeping it lets a new run continue after an
    // earlier one: offset 1000 and position 50 show as 1050.
    if (!(flags & kPrKeepOffset)) record->pr_Offset = 0;
    // 0 lets the first update through without waiting.
    record->pr_LastTime = 0;
    record->pr_Scaled = end > 0x7FFFFFFF ? 1 : 0;
    if (OnMainThread())
        ProgressRecordHandle(record, 1);
    else
        Post(record, 1);
    record->pr_Active = 1;
}

void ProgressRecordUpdate(ProgressRecord* record, int64_t position) {
    if (!record || !record->pr_Active) return;
    if (ProgressCalls.RecordUpdate) {
        // The hook replaces everything below, including the storing of pr_Current.
        ProgressCalls.RecordUpdate(record, position);
        return;
    }
    // The position is always kept (cursors read it back); only showing it is limited.
    record->pr_Current = position;
    const uint32_t now = NowMs();
    // With the last display at 5000, an update at 5200 is skipped and one at 5201 is shown.
    if (record->pr_LastTime && now - record->pr_LastTime < 201) return;
    if (OnMainThread()) {
        if (record->pr_Flags & kPrPump) PumpProgressMessages();
        ProgressRecordHandle(record, 3);
    } else {
        Post(record, 3);
    }
    record->pr_LastTime = now ? now : 1;
}

// Clearing pr_Active makes a second stop do nothing, so ProgressRecordEnd may follow an explicit
// stop.
void ProgressRecordStop(ProgressRecord* record) {
    if (!record || !record->pr_Active) return;
    if (OnMainThread())
        EndProgress();
    else
        Post(record, 2);
    record->pr_Active = 0;
}

void ProgressRecordEnd(ProgressRecord* record) {
    if (!record) return;
    ProgressRecordStop(record);
    // Four waits of 200 ms at most. Posts may still be outstanding afterwards, so pr_Pending has
    // to be checked before the record is freed.
    for (int i = 0; i < 4 && Pending(record).load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void ProgressRecordHandle(ProgressRecord* record, int32_t word) {
    if (!record) return;
    UserServices* s = GetUserServices();
    switch (word) {
    case 1:
        // Only kPrToBar is passed on to the bar; the other flags steer the record's own code.
        StartProgress(&record->pr_Owner, Shown(record, record->pr_Start), Shown(record, record->pr_End),
                      record->pr_TextId, 0, 0, int32_t(record->pr_Flags & kPrToBar));
        break;
    case 2: EndProgress(); break;
    case 3:
        // The message carries only the record and the word; the position is read here, when it is
        // handled.
        if (s) s->StepProgressBar(&record->pr_Owner, Shown(record, record->pr_Current + record->pr_Offset));
        break;
    default: break;
    }
}

void ProgressRecordPosted(ProgressRecord* record, int32_t word) {
    if (!record) return;
    ProgressRecordHandle(record, word);
    // Must be the last access to the record: once the count reaches 0, the thread waiting in
    // ProgressRecordEnd may go on and free it. It balances the count made in Post, so direct calls
    // use ProgressRecordHandle instead.
    Pending(record).fetch_sub(1);
}
