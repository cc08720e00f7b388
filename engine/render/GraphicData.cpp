#include "engine/render/GraphicData.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "core/CrashGuard.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Overview.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/MediaService.h"
#include "engine/devices/EngineMessages.h"
#include "platform/base/Atomic.h"
#include "platform/base/Thread.h"

namespace {

constexpr uint32_t kIdleMs = 4000;
constexpr int32_t kTextCalculating = 21314;
constexpr uint32_t kDeferFlag = 0x8000;  // ProgramStateFlags: overview work waits

// A project the thread has work in. It is entered only while listed here; its closing takes
// it out, and then waits until the thread has left it.
struct Queued {
    ProjektInfo* pi;
    int64_t seenInPass;  // the pass that last entered it
    bool requested;      // asked for since it was last entered
};

struct GraphicState {
    std::mutex m;
    std::vector<Queued> queue;  // under m
    // The project the thread is in, under m. Waiters go by this, not by the flag bit, which
    // shares a word that others change.
    ProjektInfo* current = nullptr;
    int64_t pass = 0;           // under m
    std::condition_variable cv;
    bool signalled = false;
    bool stepped = false;
    int64_t clockMs = 0;
    bool waiting = false;     // the thread waits for work
    int64_t waitGen = 0;      // waits begun
    int64_t deadline = 0;     // of the current stepped wait
    bool running = false;
    bool quit = false;
    plat::Thread* thread = nullptr;
    std::atomic<int32_t> otherWaits{0};  // WaitForGraphicData is waiting
    std::atomic<int64_t> framesDone{0};
    std::atomic<int64_t> passes{0};
    ProgressRecord progress{};
    bool progressMade = false;
};

// Never destroyed: a thread still waiting at exit must not meet a destroyed event.
GraphicState& G() {
    static GraphicState* state = new GraphicState;
    return *state;
}

SampleInfo* GraphicDataTrackOf(ListNode* n) { return FromNode<SampleInfo>(n); }
ProjektInfo* ProjectOf(ListNode* n) { return FromNode<ProjektInfo>(n); }
int64_t Frames(const SampleInfo* si) { return si->si_Size / (si->si_Channels > 1 ? si->si_Channels : 1); }

// The thread's flag bits share the word with the owner's: changed as a whole, never torn.
void OrFlags(ProjektInfo* pi, uint32_t bits) { std::atomic_ref<uint32_t>(pi->pi_Flags).fetch_or(bits); }
void ClearFlags(ProjektInfo* pi, uint32_t bits) { std::atomic_ref<uint32_t>(pi->pi_Flags).fetch_and(~bits); }

Queued* FindQueued(GraphicState& g, const ProjektInfo* pi) {
    for (Queued& q : g.queue)
        if (q.pi == pi) return &q;
    return nullptr;
}

// Under m: the frames still to build in the queued projects not being closed.
int64_t QueuedWork(const GraphicState& g) {
    int64_t frames = 0;
    for (const Queued& q : g.queue) {
        if (q.pi->pi_Flags & kGraphicClosing) continue;
        for (ListNode* t = ListFirst(&q.pi->pi_Tracks); t; t = ListNext(t))
            if (GraphicDataTrackOf(t)->si_State & kTrackNeedsGraphic) frames += Frames(GraphicDataTrackOf(t));
    }
    return frames;
}

// Leaves `done` (null at the start of a pass), keeping it queued when it still has work, and
// enters the next queued project this pass has not seen; null at the end of the pass.
ProjektInfo* LeaveAndEnterNext(ProjektInfo* done, bool keep) {
    GraphicState& g = G();
    std::lock_guard<std::mutex> lock(g.m);
    if (done) {
        Queued* q = FindQueued(g, done);
        const bool stays = q && !(done->pi_Flags & kGraphicClosing) && (keep || q->requested);
        ClearFlags(done, stays ? kGraphicBusy : kGraphicBusy | kGraphicHasWork);
        if (q && !stays) g.queue.erase(g.queue.begin() + (q - g.queue.data()));
        g.current = nullptr;
        g.cv.notify_all();
    } else {
        ++g.pass;
    }
    for (Queued& q : g.queue) {
        if (q.seenInPass == g.pass) continue;
        q.seenInPass = g.pass;
        q.requested = false;
        OrFlags(q.pi, kGraphicBusy);
        g.current = q.pi;
        return q.pi;
    }
    return nullptr;
}

// True when signalled; false after the time-out (real or stepped).
bool WaitForWork(uint32_t timeoutMs) {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    g.waiting = true;
    ++g.waitGen;
    g.cv.notify_all();
    bool got;
    if (g.stepped) {
        const int64_t deadline = g.deadline = g.clockMs + timeoutMs;
        g.cv.wait(lock, [&] { return g.signalled || g.clockMs >= deadline || g.quit; });
        got = g.signalled;
    } else {
        got = g.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g.signalled || g.quit; });
    }
    g.signalled = false;
    g.waiting = false;
    return got && !g.quit;
}

void PostRedraw(ProjektInfo* pi) {
    EngineMessage m{};
    m.em_Kind = kEmRedraw;
    m.em_Numbers[0] = int64_t(reinterpret_cast<intptr_t>(pi));
    PostEngineMessage(m);
}

bool GraphicDataVipUsesProject(ProjektInfo* vip, ProjektInfo* pi) {
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&GraphicDataTrackOf(t)->si_PlayList); o; o = ListNext(o))
            if (FromNode<PlayListEntry>(o)->ple_PI == pi) return true;
    return false;
}

// One pass over the projects with work; true when work was deferred.
bool GraphicDataPass() {
    GraphicState& g = G();
    bool deferred = false;
    g.framesDone = 0;
    ProgressRecordStart(&g.progress, 0, GetGraphicDataWork(), kTextCalculating, 1);
    ProjektInfo* pi = LeaveAndEnterNext(nullptr, false);
    while (pi) {
        bool waits = false;
        if (!(pi->pi_Flags & kGraphicClosing)) {
            bool built = false;
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !(pi->pi_Flags & kGraphicClosing); t = ListNext(t)) {
                SampleInfo* si = GraphicDataTrackOf(t);
                if (!(si->si_State & kTrackNeedsGraphic)) continue;
                if (ProgramStateFlags & kDeferFlag) {
                    waits = true;
                    continue;
                }
                BuildPeaks(si, 0, si->si_Size, 1, &g.progress);
                if (SampleInfo* level1 = si->si_SubSample) BuildPeaks(level1, 0, level1->si_Size, 0, nullptr);
                si->si_State &= ~kTrackNeedsGraphic;
                g.framesDone += Frames(si);
                g.progress.pr_Offset += Frames(si);
                built = true;
            }
            // A waiting editor meets no window calls of ours meanwhile.
            if (built && !g.otherWaits) {
                pi->pi_State &= ~kGraphicPending;
                PostRedraw(pi);
                RedrawVipsUsingProject(pi);
            }
        }
        deferred = deferred || waits;
        if (!deferred) pi->pi_State &= ~kGraphicPending;
        pi = LeaveAndEnterNext(pi, waits);
    }
    ProgressRecordStop(&g.progress);
    g.framesDone = 0;
    g.passes.fetch_add(1);
    return deferred;
}

// After a failure nothing is left half-flagged: the queued projects lose their work.
void ClearAllGraphicFlags() {
    GraphicState& g = G();
    std::lock_guard<std::mutex> lock(g.m);
    for (Queued& q : g.queue) {
        ClearFlags(q.pi, kGraphicBusy | kGraphicHasWork);
        for (ListNode* t = ListFirst(&q.pi->pi_Tracks); t; t = ListNext(t)) GraphicDataTrackOf(t)->si_State &= ~kTrackNeedsGraphic;
    }
    g.queue.clear();
    g.current = nullptr;
    g.cv.notify_all();
}

void GraphicDataThreadProc(void*) {
    CrashGuardScope guard(kCrashRoleWorker);
    GraphicState& g = G();
    try {
        bool deferred = false;
        while ((WaitForWork(kIdleMs) || deferred) && !G().quit) deferred = GraphicDataPass();
    } catch (...) {
        ClearAllGraphicFlags();
        ProgressRecordStop(&G().progress);
    }
    std::lock_guard<std::mutex> lock(g.m);
    g.running = false;
    g.cv.notify_all();
}

} // namespace

bool StartGraphicDataThread() {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    if (g.running) return true;
    if (g.thread) {
        // The last one ended by itself: its handle goes now.
        plat::Thread* old = g.thread;
        g.thread = nullptr;
        lock.unlock();
        old->Join();
        delete old;
        lock.lock();
        if (g.running) return true;
    }
    if (!g.progressMade) {
        ProgressRecordInit(&g.progress);
        g.progressMade = true;
    }
    g.thread = new (std::nothrow) plat::Thread;
    g.running = g.thread != nullptr;
    if (!g.thread || !g.thread->Start(GraphicDataThreadProc, nullptr, "graphic data")) {
        delete g.thread;
        g.thread = nullptr;
        g.running = false;
        return false;
    }
    // Normal, not the idle class: that starves behind any busy process. Playback and
    // recording run on real-time threads that a normal one never competes with.
    g.thread->SetPriority(plat::ThreadPriority::Normal);
    return true;
}

int32_t RequestTrackGraphicData(SampleInfo* si) {
    if (!si || !(si->si_Format & kSfFile)) return 0;
    SIExtension* e = si->si_Extension;
    if ((si->si_Format & kSfReader) && e && !e->sie_Reader) svc::media::AttachAudioReader(nullptr, si, e, 0);
    ProjektInfo* pi = FindProjektForSample(si);
    if (!pi) return 0;
    pi->pi_State |= kGraphicPending;
    OrFlags(pi, kGraphicHasWork);
    si->si_State |= kTrackNeedsGraphic;
    // A closing project may already have been taken from the thread: it is never queued again.
    if (pi->pi_Flags & kGraphicClosing) return 0;
    if (!StartGraphicDataThread()) return 0;
    GraphicState& g = G();
    {
        std::lock_guard<std::mutex> lock(g.m);
        if (Queued* q = FindQueued(g, pi))
            q->requested = true;
        else
            g.queue.push_back({pi, -1, true});
        g.signalled = true;
        g.cv.notify_all();
    }
    ProgressRecordStart(&g.progress, 0, GetGraphicDataWork(), kTextCalculating, 5);
    return 1;
}

int32_t GraphicDataWaiterPresent() { return G().otherWaits; }

namespace {

// Until the thread has left the project (woken when it does); with `forget` it never enters
// it again. The caller's page and list locks are let go meanwhile: the thread may need them
// to finish its run.
int32_t WaitUntilLeft(ProjektInfo* pi, bool forget) {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    if (forget) {
        if (Queued* q = FindQueued(g, pi)) g.queue.erase(g.queue.begin() + (q - g.queue.data()));
    }
    if (g.current != pi) return 0;
    g.otherWaits.fetch_add(1);
    lock.unlock();
    const int32_t pages = SuspendProgramLock(kPageAccess);
    const int32_t lists = SuspendProgramLock(kListAccess);
    lock.lock();
    g.cv.wait(lock, [&] { return g.current != pi; });
    lock.unlock();
    ResumeProgramLock(kListAccess, lists);
    ResumeProgramLock(kPageAccess, pages);
    g.otherWaits.fetch_sub(1);
    return 1;
}

} // namespace

int32_t WaitForGraphicData(ProjektInfo* pi) { return pi ? WaitUntilLeft(pi, false) : 0; }

void ForgetGraphicDataProject(ProjektInfo* pi) {
    if (pi) WaitUntilLeft(pi, true);
}

void SetGraphicDataBusy(ProjektInfo* pi, bool busy) {
    GraphicState& g = G();
    std::lock_guard<std::mutex> lock(g.m);
    if (busy) {
        OrFlags(pi, kGraphicBusy);
        g.current = pi;
    } else {
        ClearFlags(pi, kGraphicBusy);
        if (g.current == pi) g.current = nullptr;
    }
    g.cv.notify_all();
}

int64_t GetGraphicDataWork() {
    GraphicState& g = G();
    std::lock_guard<std::mutex> lock(g.m);
    return g.framesDone + QueuedWork(g);
}

void RedrawVipsUsingProject(ProjektInfo* pi) {
    if (!Global || !pi) return;
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        if (GraphicDataVipUsesProject(ProjectOf(n), pi)) PostRedraw(ProjectOf(n));
}

bool GraphicDataThreadRunning() {
    std::lock_guard<std::mutex> lock(G().m);
    return G().running;
}

void EndGraphicDataThread() {
    GraphicState& g = G();
    plat::Thread* t;
    {
        std::unique_lock<std::mutex> lock(g.m);
        t = g.thread;
        g.thread = nullptr;
        if (!t) return;
        g.quit = true;
        g.cv.notify_all();
        lock.unlock();
        t->Join();
        lock.lock();
        g.quit = false;
        g.running = false;
        // Nothing is left to enter once the thread has gone.
        g.queue.clear();
    }
    delete t;
}

void SetGraphicDataClockStepped(bool stepped) {
    std::lock_guard<std::mutex> lock(G().m);
    G().stepped = stepped;
    G().cv.notify_all();
}

void AdvanceGraphicDataClock(uint32_t ms) {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    g.clockMs += ms;
    g.cv.notify_all();
    // A wait that timed out: back once the thread waits again or has ended.
    if (g.running && g.waiting && g.stepped && g.clockMs >= g.deadline) {
        const int64_t gen = g.waitGen;
        g.cv.wait(lock, [&] { return !g.running || (g.waiting && g.waitGen != gen); });
    }
}

bool WaitGraphicDataIdle(uint32_t timeoutMs) {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    return g.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return !g.running || (g.waiting && !g.signalled); });
}

bool WaitGraphicDataEnd(uint32_t timeoutMs) {
    GraphicState& g = G();
    std::unique_lock<std::mutex> lock(g.m);
    return g.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !g.running; });
}

int64_t GraphicDataPasses() { return G().passes; }
