#include "engine/render/GraphicData.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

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

struct GraphicState {
    std::mutex m;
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

// One pass over every open wave project; true when work was deferred.
bool GraphicDataPass() {
    GraphicState& g = G();
    bool deferred = false;
    g.framesDone = 0;
    ProgressRecordStart(&g.progress, 0, GetGraphicDataWork(), kTextCalculating, 1);
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = ProjectOf(n);
        pi->pi_Flags |= kGraphicBusy;
        if (!(pi->pi_Flags & kGraphicClosing)) {
            bool built = false;
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t && !(pi->pi_Flags & kGraphicClosing); t = ListNext(t)) {
                SampleInfo* si = GraphicDataTrackOf(t);
                if (!(si->si_State & kTrackNeedsGraphic)) continue;
                if (ProgramStateFlags & kDeferFlag) {
                    deferred = true;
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
        if (!deferred) pi->pi_State &= ~kGraphicPending;
        pi->pi_Flags &= ~(kGraphicBusy | kGraphicHasWork);
    }
    ProgressRecordStop(&g.progress);
    g.framesDone = 0;
    g.passes.fetch_add(1);
    return deferred;
}

// After a failure nothing is left half-flagged: the tracks not done lose their flag.
void ClearAllGraphicFlags() {
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = ProjectOf(n);
        pi->pi_Flags &= ~(kGraphicBusy | kGraphicHasWork);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) GraphicDataTrackOf(t)->si_State &= ~kTrackNeedsGraphic;
    }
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
    g.thread->SetPriority(plat::ThreadPriority::Low);
    return true;
}

int32_t RequestTrackGraphicData(SampleInfo* si) {
    if (!si || !(si->si_Format & kSfFile)) return 0;
    SIExtension* e = si->si_Extension;
    if ((si->si_Format & kSfReader) && e && !e->sie_Reader) svc::media::AttachAudioReader(nullptr, si, e, 0);
    ProjektInfo* pi = FindProjektForSample(si);
    if (!pi) return 0;
    pi->pi_State |= kGraphicPending;
    pi->pi_Flags |= kGraphicHasWork;
    si->si_State |= kTrackNeedsGraphic;
    if (!StartGraphicDataThread()) return 0;
    GraphicState& g = G();
    {
        std::lock_guard<std::mutex> lock(g.m);
        g.signalled = true;
        g.cv.notify_all();
    }
    ProgressRecordStart(&g.progress, 0, GetGraphicDataWork(), kTextCalculating, 5);
    return 1;
}

int32_t GraphicDataWaiterPresent() { return G().otherWaits; }

int32_t WaitForGraphicData(ProjektInfo* pi) {
    if (!pi) return 0;
    GraphicState& g = G();
    int32_t waited = 0;
    while (plat::AtomicLoad(pi->pi_Flags) & kGraphicBusy) {
        g.otherWaits = 1;
        // The thread may need the page lock to finish: a caller holding it lets go meanwhile.
        const int32_t depth = SuspendProgramLock(kPageAccess);
        plat::SleepMs(100);
        ResumeProgramLock(kPageAccess, depth);
        waited = 1;
    }
    g.otherWaits = 0;
    return waited;
}

int64_t GetGraphicDataWork() {
    int64_t frames = G().framesDone;
    for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = ProjectOf(n);
        if (pi->pi_Flags & kGraphicClosing) continue;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            if (GraphicDataTrackOf(t)->si_State & kTrackNeedsGraphic) frames += Frames(GraphicDataTrackOf(t));
    }
    return frames;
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
