#include "core/Locks.h"

#include "platform/base/Atomic.h"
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

} // namespace

int32_t EffectLockWaiting = 0;

ProgramLock& GetProgramLock(int index) { return Set().Locks[index]; }
plat::CriticalSection& LockStateSection() { return Set().StateSection; }

bool OtherLocksWaiting(int except) {
    for (int i = 0; i < kProgramLocks; ++i)
        if (i != except && plat::AtomicLoad(Set().Locks[i].Waiting) > 0) return true;
    return false;
}

int32_t LockProgramLock(int index) {
    NoteBlockingLockEntry();
    ProgramLock& lock = Set().Locks[index];
    const int32_t self = int32_t(plat::CurrentThreadId());
    // Only the holder ever reads itself as owner: a nested level is a count, no lock traffic
    // (list inserts nest under their callers' guards thousands of times in a load).
    if (plat::AtomicLoad(lock.OwnerThread) == self && plat::AtomicLoad(lock.Depth) > 0) {
        plat::AtomicAdd(lock.Depth, 1);
        return 1;
    }
    for (int checks = 0;;) {
        LockStateSection().Enter();
        const int32_t owner = plat::AtomicLoad(lock.OwnerThread);
        bool mayBlock = owner == -1 || owner == self ||
                        (!OtherLocksWaiting(index) && plat::AtomicLoad(EffectLockWaiting) <= 0);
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

void ReleaseProgramLock(int index) {
    ProgramLock& lock = Set().Locks[index];
    // A nested level took no section (see LockProgramLock); the outermost one leaves it.
    if (plat::AtomicLoad(lock.Depth) > 1 && plat::AtomicLoad(lock.OwnerThread) == int32_t(plat::CurrentThreadId())) {
        plat::AtomicAdd(lock.Depth, -1);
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
    if (plat::AtomicLoad(lock.OwnerThread) != int32_t(plat::CurrentThreadId())) return 0;
    const int32_t depth = plat::AtomicLoad(lock.Depth);
    for (int32_t i = 0; i < depth; ++i) ReleaseProgramLock(index);
    return depth;
}

void ResumeProgramLock(int index, int32_t depth) {
    // The levels were held before; the callers' guards release them again, so none may be missed.
    // Never giving up, this is the one wait the give-up rule does not cover: a thread resuming a
    // lock while it holds another deadlocks against a holder of this one blocked on the other.
    // Hence the one order ListAccess before PageAccess (AllocPage resumes PageAccess under a
    // list walk's ListAccess; the page list is PageAccess's own).
    for (int32_t i = 0; i < depth; ++i)
        while (!LockProgramLock(index)) plat::SleepMs(kCheckPauseMs);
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
