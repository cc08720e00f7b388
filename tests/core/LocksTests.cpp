#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/Locks.h"
#include "core/Memory.h"
#include "TestEnv.h"
#include "platform/base/Atomic.h"
#include "support/WaitUntil.h"

namespace {

// Threads that decided to block on a lock and have not got it yet.
int32_t Waiting(int index) {
    LockStateSection().Enter();
    const int32_t n = plat::AtomicLoad(GetProgramLock(index).Waiting);
    LockStateSection().Leave();
    return n;
}

struct LocksTest : ::testing::Test {
    void SetUp() override { kortest::UsePrivateConfigFolder(); }
};

TEST_F(LocksTest, ReentryNeedsNoWaitAndFreesOnlyAtOutermostRelease) {
    std::atomic<int> otherGot{-1};
    {
        PageAccessGuard outer(1);
        ASSERT_EQ(outer.Held, 1);
        {
            PageAccessGuard inner(1);
            EXPECT_EQ(inner.Held, 1);
            EXPECT_EQ(GetProgramLock(kPageAccess).Depth, 2);
        }
        EXPECT_EQ(GetProgramLock(kPageAccess).OwnerThread, int32_t(plat::CurrentThreadId()));
        // Another thread may block (nothing else is waiting) and gets it once we leave.
        std::thread t([&] {
            PageAccessGuard g(1);
            otherGot = g.Held;
        });
        EXPECT_TRUE(kortest::WaitUntil([] { return Waiting(kPageAccess) == 1; })) << "the other thread blocks";
        EXPECT_EQ(otherGot.load(), -1);
        outer.Unlock();
        outer.Armed = 0;
        t.join();
    }
    EXPECT_EQ(otherGot.load(), 1);
    EXPECT_EQ(GetProgramLock(kPageAccess).OwnerThread, -1);
    EXPECT_EQ(GetProgramLock(kPageAccess).Depth, 0);
}

TEST_F(LocksTest, OppositeOrderGivesUpInsteadOfDeadlocking) {
    const LockFailureCounts before = GetLockFailureCounts();
    std::atomic<int> stage{0};
    std::atomic<int> secondGotList{-1};
    std::thread a([&] {
        ListAccessGuard list(1);
        stage = 1;
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 2; }));
        PageAccessGuard page(1);  // blocks until b gives up and leaves
        EXPECT_EQ(page.Held, 1);
    });
    std::thread b([&] {
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 1; }));
        PageAccessGuard page(1);
        stage = 2;
        // a has decided to block on PageAccess
        EXPECT_TRUE(kortest::WaitUntil([] { return Waiting(kPageAccess) == 1; }));
        ListAccessGuard list(1);  // a is counted waiting: give up after 10 checks
        secondGotList = list.Held;
        EXPECT_EQ(list.Release(), 0);
    });
    a.join();
    b.join();
    EXPECT_EQ(secondGotList.load(), 0);
    const LockFailureCounts after = GetLockFailureCounts();
    EXPECT_EQ(after.listAccess, before.listAccess + 1);
    EXPECT_EQ(after.pageAccess, before.pageAccess);
}

// A thread that lets go of PageAccess while it holds ListAccess (a page read under a list walk)
// takes it back without ever giving up: the thread that took PageAccess meanwhile must give up
// on ListAccess rather than block, or neither would go on.
TEST_F(LocksTest, AThreadThatSuspendedUnderAnotherLockIsNotBlockedForever) {
    const int32_t listFailures = GetLockFailureCounts().listAccess;
    std::atomic<int> stage{0};
    std::atomic<int> holderGotList{-1};
    std::thread resumer([&] {
        ListAccessGuard list(1);
        PageAccessGuard page(1);
        const int32_t depth = SuspendProgramLock(kPageAccess);
        stage = 1;
        // The holder has tried ListAccess: given up, or blocked (the fault).
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 3 || Waiting(kListAccess) == 1; }));
        ResumeProgramLock(kPageAccess, depth);
        stage = 4;
    });
    std::thread holder([&] {
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 1; }));
        PageAccessGuard page(1);
        stage = 2;
        ListAccessGuard list(1);
        holderGotList = list.Held;
        stage = 3;
    });
    const bool done = kortest::WaitUntil([&] { return stage == 4; });
    EXPECT_TRUE(done) << "the two threads deadlocked";
    if (!done) {
        resumer.detach();
        holder.detach();
        return;
    }
    resumer.join();
    holder.join();
    EXPECT_EQ(holderGotList.load(), 0);
    EXPECT_EQ(GetLockFailureCounts().listAccess, listFailures + 1);
    EXPECT_EQ(GetProgramLock(kPageAccess).OwnerThread, -1);
    EXPECT_EQ(GetProgramLock(kListAccess).OwnerThread, -1);
}

TEST_F(LocksTest, ThreadBlockedInEffectLockMakesContendedAttemptsGiveUp) {
    const int32_t before = GetLockFailureCounts().playLock;
    std::atomic<bool> held{false}, release{false};
    std::thread owner([&] {
        PlayLockGuard g(1);
        held = true;
        EXPECT_TRUE(kortest::WaitUntil([&] { return release.load(); }));
    });
    EXPECT_TRUE(kortest::WaitUntil([&] { return held.load(); }));
    EffectLockWaiting = 1;
    {
        PlayLockGuard g(1);
        EXPECT_EQ(g.Held, 0);
    }
    EffectLockWaiting = 0;
    release = true;
    owner.join();
    EXPECT_EQ(GetLockFailureCounts().playLock, before + 1);
}

TEST_F(LocksTest, UnarmedGuardTakesAndReleasesNothingByItself) {
    {
        PlayBufferLockGuard g(0);
        EXPECT_EQ(g.Held, 0);
        EXPECT_EQ(GetProgramLock(kPlayBufferLock).OwnerThread, -1);
        // Explicit pairs, several in one scope.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g.Lock(), 1);
            EXPECT_EQ(g.Release(), 1);
        }
        EXPECT_EQ(GetProgramLock(kPlayBufferLock).Depth, 0);
    }
    EXPECT_EQ(GetProgramLock(kPlayBufferLock).OwnerThread, -1);
}

TEST_F(LocksTest, FailureCountsAreReportedInOrder) {
    kortest::ClearCrashLog();
    DeadLocksDetected("probe", "PRIM", 12, 1);
    const std::string log = kortest::ReadCrashLog();
    EXPECT_NE(log.find("Internal Failure !\n\nprobe\nFile: PRIM\nLine: 12\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DeadLocksDetected:  ListAccess "), std::string::npos);
    EXPECT_NE(log.find("   DSPLock "), std::string::npos);
    EXPECT_LT(log.find("PageAccess"), log.find("PlayLock"));
}

TEST_F(LocksTest, VideoLockIsPlainAndReentrant) {
    VideoLockGuard a(1);
    VideoLockGuard b(1);
    EXPECT_EQ(b.Unlock(), 1);
    EXPECT_EQ(b.Unlock(), 0);
}

} // namespace
