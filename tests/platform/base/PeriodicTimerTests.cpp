// The periodic timer: stepped, its procs in deadline order at their own times; on its thread,
// it runs until Stop, which returns only after the proc's last call.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/base/PeriodicTimer.h"
#include "platform/base/Thread.h"

namespace {

struct Log {
    std::string calls;
    plat::PeriodicTimer* stopAt = nullptr;
    int32_t stopAfter = -1;
};
struct Tagged {
    Log* log;
    char tag;
    int32_t runs = 0;
    plat::PeriodicTimer* self = nullptr;
};
void Record(void* user) {
    auto* t = static_cast<Tagged*>(user);
    t->log->calls += t->tag;
    if (++t->runs == t->log->stopAfter && t->self) t->self->Stop();
}

TEST(PeriodicTimerTest, SteppedProcsRunInDeadlineOrderAndAStopEndsThem) {
    plat::SetSteppedTimers(true);
    Log log;
    Tagged a{&log, 'a'}, b{&log, 'b'};
    plat::PeriodicTimer ta, tb;
    ASSERT_TRUE(ta.Start(40, Record, &a));
    ASSERT_TRUE(tb.Start(100, Record, &b));
    EXPECT_FALSE(ta.Start(40, Record, &a)) << "runs already";
    EXPECT_EQ(plat::StepTimers(39), 0);
    EXPECT_EQ(plat::StepTimers(1), 1);      // 40
    EXPECT_EQ(plat::StepTimers(160), 6);    // 80, 100, 120, 160, 200 and 200: a started first
    EXPECT_EQ(log.calls, "aabaaab");
    // b stops itself at its third call (300 ms); a stopped from outside runs no more.
    b.self = &tb;
    log.stopAfter = 3;
    log.calls.clear();
    plat::StepTimers(150);  // 240, 280, 300 (b stops), 320
    EXPECT_EQ(log.calls, "aaba");
    EXPECT_FALSE(tb.Running());
    ta.Stop();
    EXPECT_EQ(plat::StepTimers(1000), 0);
    plat::SetSteppedTimers(false);
}

struct Counted {
    std::atomic<int32_t> runs{0};
    std::atomic<bool> inside{false};
    plat::Event third;
};
void Count(void* user) {
    auto* c = static_cast<Counted*>(user);
    c->inside = true;
    if (++c->runs == 3) c->third.Set();
    c->inside = false;
}

TEST(PeriodicTimerTest, OnItsThreadItRunsUntilStopReturns) {
    Counted c;
    plat::PeriodicTimer t;
    ASSERT_TRUE(t.Start(1, Count, &c, "test timer"));
    EXPECT_FALSE(plat::SteppedTimers());
    ASSERT_TRUE(c.third.Wait(10000));
    t.Stop();
    EXPECT_FALSE(c.inside.load());
    const int32_t runs = c.runs.load();
    EXPECT_GE(runs, 3);
    EXPECT_FALSE(t.Running());
    EXPECT_FALSE(t.Start(0, Count, &c)) << "a period of 0";
    EXPECT_EQ(c.runs.load(), runs);
}

}  // namespace
