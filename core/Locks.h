#pragma once
// The five program locks. Re-entrant for their owner; a thread blocks on a lock held by
// another thread only while no thread is blocked on another program lock (or on an effect's
// own lock); otherwise it checks again up to 10 times, 5 ms apart, and goes on without the
// lock, counting the failure. That rule, not a fixed order, keeps two threads that take two
// locks in opposite orders from deadlocking. An effect's own lock is still always taken before
// DSPLock, never under it (docs/ARCHITECTURE.md, the sample store).
//
// thread: any (audio threads included). Taking and releasing allocates nothing.
#include <cstdint>

#include "platform/base/Thread.h"

struct ProgramLock {
    plat::CriticalSection Section;
    int32_t OwnerThread = -1;  // thread id, -1 when free
    int32_t Depth = 0;
    int32_t Waiting = 0;       // threads that decided to block and have not got it yet
    int32_t Failures = 0;      // attempts that gave up; never reset
};

enum ProgramLockIndex { kListAccess, kDSPLock, kPageAccess, kPlayLock, kPlayBufferLock, kProgramLocks };

// Program-wide, built in static initialisation before any other code runs.
ProgramLock& GetProgramLock(int index);
// Guards every lock's OwnerThread, Depth and Waiting; held only for a few steps.
plat::CriticalSection& LockStateSection();
// Threads blocked inside an effect object's own lock (kept by the effect lock).
extern int32_t EffectLockWaiting;

struct LockFailureCounts { int32_t listAccess, dspLock, pageAccess, playLock, playBufferLock; };
LockFailureCounts GetLockFailureCounts();

// 1 when obtained, 0 when the attempt gave up (the caller goes on without the lock).
int32_t LockProgramLock(int index);
void ReleaseProgramLock(int index);
// Releases every level this thread holds (0 when it holds none) so that another thread can
// take the lock during slow work; ResumeProgramLock takes the same levels back, blocking.
int32_t SuspendProgramLock(int index);
void ResumeProgramLock(int index, int32_t depth);
// True when any program lock other than `except` has blocked threads counted.
bool OtherLocksWaiting(int except);

template <int Index>
class ProgramLockGuard {
public:
    explicit ProgramLockGuard(int32_t flag) : Armed(flag), Held(0) {
        if (flag) Lock();
    }
    ProgramLockGuard(const ProgramLockGuard&) = delete;
    ProgramLockGuard& operator=(const ProgramLockGuard&) = delete;
    ~ProgramLockGuard() { Unlock(); }
    int32_t Lock() {
        Held = LockProgramLock(Index);
        return Held;
    }
    // Releases one level; 0 when this guard's attempt gave up. Held is deliberately not
    // cleared, so that explicit Lock/Release pairs on an unarmed guard stay balanced.
    int32_t Release() {
        if (!Held) return 0;
        ReleaseProgramLock(Index);
        return 1;
    }
    // End of scope.
    int32_t Unlock() { return Armed ? Release() : 0; }

    int32_t Armed;
    int32_t Held;
};

using ListAccessGuard = ProgramLockGuard<kListAccess>;
using PageAccessGuard = ProgramLockGuard<kPageAccess>;
using PlayLockGuard = ProgramLockGuard<kPlayLock>;
using PlayBufferLockGuard = ProgramLockGuard<kPlayBufferLock>;

class DSPLockGuard : public ProgramLockGuard<kDSPLock> {
public:
    // The caller's file and line are accepted for symmetry with the other reports.
    DSPLockGuard(const char* /*file*/, int32_t /*line*/, int32_t flag) : ProgramLockGuard<kDSPLock>(flag) {}
};

// The video window and media-link player: a plain critical section, no deadlock rule.
int32_t EnterVideoLock();
void LeaveVideoLock();
class VideoLockGuard {
public:
    explicit VideoLockGuard(int32_t flag) : Armed(flag) {
        if (flag) EnterVideoLock();
    }
    VideoLockGuard(const VideoLockGuard&) = delete;
    VideoLockGuard& operator=(const VideoLockGuard&) = delete;
    ~VideoLockGuard() { Unlock(); }
    int32_t Unlock() {
        if (!Armed) return 0;
        Armed = 0;
        LeaveVideoLock();
        return 1;
    }
    int32_t Armed;
};
