#pragma once
// Wake-ups an audio thread can give without a lock: the signal is an atomic word, and a system
// call (a futex wake) is made only while some thread waits on it. Waiting blocks in the kernel,
// never spins.
#include <atomic>
#include <cstdint>

namespace plat {

// Like Event, but Set and Reset are lock-free. thread: any; Set and Reset are real-time safe.
class WakeEvent {
public:
    explicit WakeEvent(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet ? 1u : 0u) {}
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    void Set();
    void Reset() { set_.store(0, std::memory_order_relaxed); }
    // true when the event was set within the timeout (an auto-reset event is taken by the one
    // wait that returns true); 0xFFFFFFFF waits for ever, 0 only looks.
    bool Wait(uint32_t timeoutMs = 0xFFFFFFFFu);
    bool IsSet() const { return set_.load(std::memory_order_acquire) != 0; }

private:
    bool TryTake();
    const bool manual_;
    std::atomic<uint32_t> set_;
    std::atomic<uint32_t> waiters_{0};
};

// Work in hand, counted: Add before the work is handed over, Done when it is finished; a waiter
// returns once the count is zero. thread: any; Add and Done are real-time safe.
class WorkCount {
public:
    WorkCount() = default;
    WorkCount(const WorkCount&) = delete;
    WorkCount& operator=(const WorkCount&) = delete;
    void Add() { count_.fetch_add(1, std::memory_order_seq_cst); }
    void Done();
    uint32_t Value() const { return count_.load(std::memory_order_acquire); }
    // true when the count was zero within the timeout; 0xFFFFFFFF waits for ever, 0 only looks.
    bool WaitZero(uint32_t timeoutMs = 0xFFFFFFFFu);

private:
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> waiters_{0};
};

} // namespace plat
