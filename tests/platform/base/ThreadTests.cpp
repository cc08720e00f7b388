#include "platform/base/Thread.h"
#include "platform/base/ThreadLevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <set>
#include <vector>

using namespace plat;

namespace {

struct IdProbe {
    ThreadId first = 0, second = 0;
    char name[32] = {};
};

void ProbeEntry(void* arg) {
    auto* p = static_cast<IdProbe*>(arg);
    p->first = CurrentThreadId();
    p->second = CurrentThreadId();
    pthread_getname_np(pthread_self(), p->name, sizeof(p->name));
}

} // namespace

TEST(ThreadIds, StableDistinctAndKnownBeforeTheThreadRuns) {
    ThreadId self = CurrentThreadId();
    EXPECT_NE(self, 0u);
    EXPECT_NE(self, 0xFFFFFFFFu);
    EXPECT_EQ(self, CurrentThreadId());

    std::vector<IdProbe> probes(8);
    std::vector<ThreadId> started;
    {
        std::vector<Thread> threads(probes.size());
        for (size_t i = 0; i < threads.size(); ++i) {
            ASSERT_TRUE(threads[i].Start(ProbeEntry, &probes[i]));
            started.push_back(threads[i].Id());
        }
    }  // destructors join
    std::set<ThreadId> ids{self};
    for (size_t i = 0; i < probes.size(); ++i) {
        EXPECT_EQ(probes[i].first, probes[i].second);
        EXPECT_EQ(probes[i].first, started[i]);
        EXPECT_NE(probes[i].first, 0u);
        ids.insert(probes[i].first);
    }
    EXPECT_EQ(ids.size(), probes.size() + 1);
}

TEST(ThreadIds, MainThread) {
    SetMainThread();
    EXPECT_EQ(MainThreadId(), CurrentThreadId());
    EXPECT_TRUE(IsMainThread());
    bool onWorker = true;
    Thread t;
    ASSERT_TRUE(t.Start([](void* a) { *static_cast<bool*>(a) = IsMainThread(); }, &onWorker));
    t.Join();
    EXPECT_FALSE(onWorker);
    EXPECT_EQ(MainThreadId(), CurrentThreadId());
}

TEST(CriticalSectionTest, ReentrantForOwnerExclusiveForOthers) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    struct Ctx { CriticalSection* cs; bool got; } ctx{&cs, true};
    auto probe = [](void* a) {
        auto* c = static_cast<Ctx*>(a);
        c->got = c->cs->TryEnter();
        if (c->got) c->cs->Leave();
    };
    {
        Thread t;
        ASSERT_TRUE(t.Start(probe, &ctx));
    }
    EXPECT_FALSE(ctx.got);
    cs.Leave();
    cs.Leave();
    cs.Leave();
    {
        Thread t;
        ASSERT_TRUE(t.Start(probe, &ctx));
    }
    EXPECT_TRUE(ctx.got);
}

TEST(EventTest, AutoResetWakesOneWaitAndManualStaysSet) {
    Event autoEv(false, true);
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));
    autoEv.Set();
    EXPECT_TRUE(autoEv.Wait(10));
    EXPECT_FALSE(autoEv.Wait(10));

    Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(10));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

TEST(EventTest, TimeoutWaitsAtLeastTheTime) {
    Event ev;
    uint32_t t0 = TickCount();
    EXPECT_FALSE(ev.Wait(30));
    EXPECT_GE(uint32_t(TickCount() - t0), 29u);
}

TEST(EventTest, WaitForeverWakesOnSetFromAnotherThread) {
    struct Ctx { Event ready; Event go; std::atomic<int> woke{0}; } ctx;
    auto waiter = [](void* a) {
        auto* c = static_cast<Ctx*>(a);
        c->ready.Set();
        if (c->go.Wait()) c->woke++;
    };
    Thread a, b;
    ASSERT_TRUE(a.Start(waiter, &ctx));
    ASSERT_TRUE(ctx.ready.Wait(5000));
    ASSERT_TRUE(b.Start(waiter, &ctx));
    ASSERT_TRUE(ctx.ready.Wait(5000));
    // Auto reset: each Set releases exactly one of the two waiters.
    ctx.go.Set();
    for (int i = 0; i < 500 && ctx.woke.load() == 0; ++i) SleepMs(10);
    SleepMs(20);
    EXPECT_EQ(ctx.woke.load(), 1);
    ctx.go.Set();
    a.Join();
    b.Join();
    EXPECT_EQ(ctx.woke.load(), 2);
}

TEST(ThreadTest, StartJoinNameAndPriority) {
    IdProbe probe;
    Thread t;
    EXPECT_FALSE(t.Joinable());
    ASSERT_TRUE(t.Start(ProbeEntry, &probe, "a-thread-name-longer-than-15"));
    EXPECT_TRUE(t.Joinable());
    EXPECT_FALSE(t.Start(ProbeEntry, &probe));  // one thread per object
    t.Join();
    EXPECT_FALSE(t.Joinable());
    EXPECT_STREQ(probe.name, "a-thread-name-l");
    t.Join();  // a second join is harmless

    // Refused real-time scheduling is not an error; the thread must run on in any case.
    for (ThreadPriority p : {ThreadPriority::TimeCritical, ThreadPriority::High, ThreadPriority::Low,
                             ThreadPriority::Normal}) {
        Event go;
        std::atomic<bool> ran{false};
        struct Ctx { Event* go; std::atomic<bool>* ran; } ctx{&go, &ran};
        Thread w;
        ASSERT_TRUE(w.Start([](void* a) {
            auto* c = static_cast<Ctx*>(a);
            c->go->Wait();
            *c->ran = true;
        }, &ctx));
        w.SetPriority(p);
        go.Set();
        w.Join();
        EXPECT_TRUE(ran.load());
    }
}

TEST(ThreadTest, SleepAndTicksAdvance) {
    uint32_t t0 = TickCount();
    SleepMs(20);
    EXPECT_GE(uint32_t(TickCount() - t0), 19u);
}

// Each level is taken and can be left again without privileges: the batch and idle policies
// are switched back, Highest (a lower nice value) may be refused and then stays Normal.
TEST(ThreadLevelTest, EveryLevelIsTakenAndLeftAgain) {
    using L = ThreadLevel;
    std::vector<L> got;
    Thread w;
    ASSERT_TRUE(w.Start([](void* a) {
        auto* out = static_cast<std::vector<L>*>(a);
        for (L l : {L::BelowNormal, L::Idle, L::Normal, L::Highest, L::BelowNormal, L::Normal}) {
            const L now = SetCurrentThreadLevel(l);
            out->push_back(now == CurrentThreadLevel() ? now : L(-1));
        }
    }, &got));
    w.Join();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], L::BelowNormal);
    EXPECT_EQ(got[1], L::Idle);
    EXPECT_EQ(got[2], L::Normal);
    EXPECT_TRUE(got[3] == L::Highest || got[3] == L::Normal);
    EXPECT_EQ(got[4], L::BelowNormal) << "back from Highest";
    EXPECT_EQ(got[5], L::Normal);
    EXPECT_EQ(CurrentThreadLevel(), L::Normal) << "the caller's own level is untouched";
}
