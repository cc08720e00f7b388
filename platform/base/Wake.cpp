#include "platform/base/Wake.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is a plain 32-bit word");

uint32_t* Word(std::atomic<uint32_t>& w) { return reinterpret_cast<uint32_t*>(&w); }

void FutexWake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Sleeps while the word holds `expected` (the kernel checks it, so a change made before the
// sleep is never missed) or until the timeout. false when nothing of the time is left.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* left) {
    const long r = syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, expected, left, nullptr, 0);
    return !(r != 0 && errno == ETIMEDOUT);
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits until ready() holds, sleeping on `word` while it reads `busy(value)`; waiters are
// counted in `waiters` so that wakers make their system call only when someone sleeps.
template <typename Ready, typename Busy>
bool WaitOn(std::atomic<uint32_t>& word, std::atomic<uint32_t>& waiters, uint32_t timeoutMs, Ready ready, Busy busy) {
    if (ready()) return true;
    if (timeoutMs == 0) return false;
    const bool forever = timeoutMs == 0xFFFFFFFFu;
    const int64_t deadline = forever ? 0 : NowNs() + int64_t(timeoutMs) * 1000000;
    for (;;) {
        timespec left{};
        if (!forever) {
            const int64_t ns = deadline - NowNs();
            if (ns <= 0) return ready();
            left = {time_t(ns / 1000000000), long(ns % 1000000000)};
        }
        waiters.fetch_add(1, std::memory_order_seq_cst);
        // Read after announcing the wait: a waker that changed the word earlier is seen here,
        // a later one sees the waiter and wakes it.
        const uint32_t v = word.load(std::memory_order_seq_cst);
        bool timedOut = false;
        if (busy(v)) timedOut = !FutexWait(word, v, forever ? nullptr : &left);
        waiters.fetch_sub(1, std::memory_order_relaxed);
        if (ready()) return true;
        if (timedOut) return false;
    }
}

} // namespace

bool WakeEvent::TryTake() {
    if (manual_) return set_.load(std::memory_order_acquire) != 0;
    uint32_t one = 1;
    return set_.compare_exchange_strong(one, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

void WakeEvent::Set() {
    if (set_.exchange(1, std::memory_order_seq_cst) != 0) return;
    if (waiters_.load(std::memory_order_seq_cst) != 0) FutexWake(set_, manual_ ? INT_MAX : 1);
}

bool WakeEvent::Wait(uint32_t timeoutMs) {
    return WaitOn(set_, waiters_, timeoutMs, [this] { return TryTake(); }, [](uint32_t v) { return v == 0; });
}

void WorkCount::Done() {
    if (count_.fetch_sub(1, std::memory_order_seq_cst) != 1) return;
    if (waiters_.load(std::memory_order_seq_cst) != 0) FutexWake(count_, INT_MAX);
}

bool WorkCount::WaitZero(uint32_t timeoutMs) {
    return WaitOn(count_, waiters_, timeoutMs, [this] { return Value() == 0; }, [](uint32_t v) { return v != 0; });
}

} // namespace plat
