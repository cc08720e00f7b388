#include "platform/base/Wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/base/Thread.h"

using namespace plat;

namespace {

// Long enough for a loaded machine; a lost wake-up hangs for ever instead.
constexpr auto kGuard = std::chrono::seconds(60);

template <typename F>
bool FinishesInTime(std::future<F>& f) {
    return f.wait_for(kGuard) == std::future_status::ready;
}

} // namespace

TEST(WakeEventTest, AutoResetIsTakenOnceManualStaysSet) {
    WakeEvent autoEv(false, true);
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));
    autoEv.Set();
    autoEv.Set();  // sets do not add up
    EXPECT_TRUE(autoEv.Wait(10));
    EXPECT_FALSE(autoEv.Wait(0));

    WakeEvent manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(10));
    manual.Reset();
    EXPECT_FALSE(manual.IsSet());
    const uint32_t t0 = TickCount();
    EXPECT_FALSE(manual.Wait(30));
    EXPECT_GE(uint32_t(TickCount() - t0), 29u);
}

// Every hand-over between a setter and a sleeping waiter: a wake-up lost in the gap between
// the waiter's last look and its sleep leaves the waiter asleep with an item pending.
TEST(WakeEventTest, NoWakeIsLostBetweenAProducerAndAWaiter) {
    constexpr uint32_t kItems = 200000;
    WakeEvent work;
    std::atomic<uint32_t> produced{0};
    auto consumer = std::async(std::launch::async, [&] {
        uint32_t taken = 0;
        while (taken < kItems) {
            while (taken < produced.load(std::memory_order_acquire)) ++taken;
            if (taken < kItems) work.Wait();
        }
        return taken;
    });
    for (uint32_t i = 0; i < kItems; ++i) {
        produced.store(i + 1, std::memory_order_release);
        work.Set();
    }
    ASSERT_TRUE(FinishesInTime(consumer));
    EXPECT_EQ(consumer.get(), kItems);
}

TEST(WakeEventTest, ManualSetReleasesEveryWaiter) {
    WakeEvent gate(true, false);
    auto w1 = std::async(std::launch::async, [&] { return gate.Wait(); });
    auto w2 = std::async(std::launch::async, [&] { return gate.Wait(); });
    gate.Set();
    ASSERT_TRUE(FinishesInTime(w1));
    ASSERT_TRUE(FinishesInTime(w2));
    EXPECT_TRUE(w1.get() && w2.get());
}

TEST(WorkCountTest, WaitZeroReturnsOnceTheLastWorkIsDone) {
    WorkCount work;
    EXPECT_TRUE(work.WaitZero(0));
    work.Add();
    work.Add();
    EXPECT_FALSE(work.WaitZero(0));
    EXPECT_FALSE(work.WaitZero(20));
    WakeEvent waiting(true, false);
    auto waiter = std::async(std::launch::async, [&] {
        waiting.Set();
        return work.WaitZero();
    });
    ASSERT_TRUE(waiting.Wait(60000));
    work.Done();
    EXPECT_EQ(work.Value(), 1u);
    work.Done();
    ASSERT_TRUE(FinishesInTime(waiter));
    EXPECT_TRUE(waiter.get());
}
