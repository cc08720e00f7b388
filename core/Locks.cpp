#include "core/Locks.h"

#include <atomic>

#include "platform/base/Atomic.h"
#include "platform/base/Untraced.h"
#include "core/ThreadRoles.h"

namespace {

// Members are built in this order and torn down in reverse at exit.
struct LockSet {
    plat::CriticalSection StateSection;
    ProgramLock Locks[kProgramLocks];
    plat::CriticalSection Video;
};

LockSet& Set() {
    static LockSet set;
    return set;
}

// Forces construction during static initialisation, before any second thread exists.
[[maybe_unused]] const bool g_LocksBuilt = (Set(), true);

constexpr int kMaxChecks = 10;
constexpr uint32_t kCheckPauseMs = 5;

// Threads that suspended a lock while holding another and have not resumed it: their resume
// never gives up, so while one is pending nobody else may block on a held lock (a holder of
// the suspended lock blocked on one the resumer holds would never be woken).
int32_t g_ResumesPending = 0;
thread_local uint32_t t_suspendedWhileHolding = 0;  // this thread's own pending resumes, by lock

bool HoldsAnotherLock(int index, int32_t self) {
    for (int i = 0; i < kProgramLocks; ++i)
        if (i != index && plat::AtomicLoad(Set().Locks[i].OwnerThread) == self &&
            plat::AtomicLoad(Set().Locks[i].Depth) > 0)
            return true;
    return false;
}

int32_t OthersResumesPending() {
    return plat::AtomicLoad(g_ResumesPending) - int32_t(__builtin_popcount(t_suspendedWhileHolding));
}

} // namespace

int32_t EffectLockWaiting = 0;

ProgramLock& GetProgramLock(int index) { return Set().Locks[index]; }
KOR_UNTRACED plat::CriticalSection& LockStateSection() { return Set().StateSection; }

KOR_UNTRACED bool OtherLocksWaiting(int except) {
    for (int i = 0; i < kProgramLocks; ++i)
        if (i != except && plat::AtomicLoad(Set().Locks[i].Waiting) > 0) return true;
    return false;
}

// The branches of a lock and release follow the thread's holds, not the input: in a fuzz build
// they were traced at every list step, and their counts told the fuzzer only how long a list was.
KOR_UNTRACED int32_t LockProgramLock(int index) {
    NoteBlockingLockEntry();
    ProgramLock& lock = Set().Locks[index];
    const int32_t self = int32_t(plat::CurrentThreadId());
    // Only the holder ever reads itself as owner: a nested level is a count, no lock traffic
    // (list inserts nest under their callers' guards thousands of times in a load). While it
    // holds the lock only the holder writes the count, so a plain store does, without the cost
    // of a locked add at every level.
    if (plat::AtomicLoad(lock.OwnerThread) == self) {
        const int32_t depth = plat::AtomicLoad(lock.Depth);
        if (depth > 0) {
            std::atomic_ref<int32_t>(lock.Depth).store(depth + 1, std::memory_order_relaxed);
            return 1;
        }
    }
    for (int checks = 0;;) {
        LockStateSection().Enter();
        const int32_t owner = plat::AtomicLoad(lock.OwnerThread);
        bool mayBlock = owner == -1 || owner == self ||
                        (!OtherLocksWaiting(index) && plat::AtomicLoad(EffectLockWaiting) <= 0 &&
                         OthersResumesPending() <= 0);
        if (owner == -1) plat::AtomicStore(lock.OwnerThread, self);
        if (mayBlock) {
            plat::AtomicAdd(lock.Waiting, 1);
            LockStateSection().Leave();
            break;
        }
        LockStateSection().Leave();
        if (++checks >= kMaxChecks) {
            plat::AtomicAdd(lock.Failures, 1);
            return 0;
        }
        plat::SleepMs(kCheckPauseMs);
    }
    lock.Section.Enter();
    plat::AtomicAdd(lock.Waiting, -1);
    plat::AtomicAdd(lock.Depth, 1);
    plat::AtomicStore(lock.OwnerThread, self);
    return 1;
}

KOR_UNTRACED void ReleaseProgramLock(int index) {
    ProgramLock& lock = Set().Locks[index];
    // A nested level took no section (see LockProgramLock); the outermost one leaves it.
    const int32_t depth = plat::AtomicLoad(lock.Depth);
    if (depth > 1 && plat::AtomicLoad(lock.OwnerThread) == int32_t(plat::CurrentThreadId())) {
        std::atomic_ref<int32_t>(lock.Depth).store(depth - 1, std::memory_order_relaxed);
        return;
    }
    LockStateSection().Enter();
    if (plat::AtomicAdd(lock.Depth, -1) <= 0) {
        plat::AtomicStore(lock.OwnerThread, -1);
        plat::AtomicStore(lock.Depth, 0);
    }
    LockStateSection().Leave();
    lock.Section.Leave();
}

int32_t SuspendProgramLock(int index) {
    ProgramLock& lock = Set().Locks[index];
    const int32_t self = int32_t(plat::CurrentThreadId());
    if (plat::AtomicLoad(lock.OwnerThread) != self) return 0;
    const int32_t depth = plat::AtomicLoad(lock.Depth);
    if (depth > 0 && HoldsAnotherLock(index, self) && !(t_suspendedWhileHolding & (1u << index))) {
        t_suspendedWhileHolding |= 1u << index;
        plat::AtomicAdd(g_ResumesPending, 1);
    }
    for (int32_t i = 0; i < depth; ++i) ReleaseProgramLock(index);
    return depth;
}

void ResumeProgramLock(int index, int32_t depth) {
    // The levels were held before; the callers' guards release them again, so none may be missed.
    // Never giving up, this wait is outside the give-up rule: a thread resuming a lock while it
    // holds another (AllocPage and the page read resume PageAccess under a list walk's ListAccess)
    // would never get it from a holder blocked on the other. Pending since the suspend, it keeps
    // others from blocking.
    for (int32_t i = 0; i < depth; ++i)
        while (!LockProgramLock(index)) plat::SleepMs(kCheckPauseMs);
    if (t_suspendedWhileHolding & (1u << index)) {
        t_suspendedWhileHolding &= ~(1u << index);
        plat::AtomicAdd(g_ResumesPending, -1);
    }
}

LockFailureCounts GetLockFailureCounts() {
    auto f = [](int i) { return plat::AtomicLoad(Set().Locks[i].Failures); };
    return {f(kListAccess), f(kDSPLock), f(kPageAccess), f(kPlayLock), f(kPlayBufferLock)};
}

int32_t EnterVideoLock() {
    Set().Video.Enter();
    return 1;
}

void LeaveVideoLock() { Set().Video.Leave(); }
