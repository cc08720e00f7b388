/*
 * Runs a proc at a fixed period, either on a thread per timer or, in stepped mode, from StepTimers
 * on the caller's thread. Start picks one of the two, and the State it allocates keeps that choice
 * until Stop deletes it. A threaded timer ends through a stop flag under its own mutex, while
 * stepped timers share one list and one clock. Where both stepped locks are needed, gStepRun is
 * taken before gStepList.
 */
#include "platform/base/PeriodicTimer.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;
// Limits the calls made up after one wake-up: with a period of 10 ms and a stall of 400 ms, 25
// calls run back to back and the next deadline is then 10 ms from the present.
constexpr int32_t kMaxLate = 25;

std::atomic<bool> gStepped{false};
// The stepped timers and their clock (ms). gStepList guards the list and the deadlines;
// gStepRun is held while a stepped proc runs, so that a Stop from another thread waits for it.
std::mutex gStepList;
std::recursive_mutex gStepRun;
uint64_t gSteppedNow = 0;

}  // namespace

struct PeriodicTimer::State {
    uint32_t periodMs = 0;
    Proc proc = nullptr;
    void* user = nullptr;
    bool stepped = false;
    uint64_t due = 0;  // stepped: on the stepped clock
    std::mutex m;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    char name[16] = {};

    void Run() {
        if (name[0]) pthread_setname_np(pthread_self(), name);
        const auto period = std::chrono::milliseconds(periodMs);
        auto next = Clock::now() + period;
        std::unique_lock<std::mutex> g(m);
        for (;;) {
            if (wake.wait_until(g, next, [this] { return stop; })) return;
            // Released while the proc runs, so Stop can set its flag at once; its join then waits
            // for the proc to return.
            g.unlock();
            int32_t late = 0;
            auto now = Clock::now();
            while (next <= now && late < kMaxLate) {
                proc(user);
                next += period;
                ++late;
                now = Clock::now();
            }
            if (next <= now) next = now + period;  // too far behind: from the present on
            g.lock();
        }
    }
};

namespace {
std::vector<PeriodicTimer::State*>& SteppedList() {
    static std::vector<PeriodicTimer::State*> list;
    return list;
}
}  // namespace

bool PeriodicTimer::Start(uint32_t periodMs, Proc proc, void* user, const char* name) {
    if (state_ || periodMs == 0 || !proc) return false;
    auto* s = new State;
    s->periodMs = periodMs;
    s->proc = proc;
    s->user = user;
    // The array starts zeroed and its last byte is left alone, so a longer name is cut to 15
    // characters, the most Linux takes for a thread.
    if (name) std::strncpy(s->name, name, sizeof s->name - 1);
    s->stepped = gStepped.load(std::memory_order_acquire);
    if (s->stepped) {
        std::lock_guard<std::mutex> g(gStepList);
        s->due = gSteppedNow + periodMs;
        SteppedList().push_back(s);
    } else {
        try {
            s->thread = std::thread([s] { s->Run(); });
        } catch (...) {
            delete s;
            return false;
        }
    }
    state_ = s;
    return true;
}

void PeriodicTimer::Stop() {
    State* s = state_;
    if (!s) return;
    state_ = nullptr;
    if (s->stepped) {
        // Recursive, so a proc on the stepping thread can stop a timer without blocking on itself.
        std::lock_guard<std::recursive_mutex> run(gStepRun);
        std::lock_guard<std::mutex> g(gStepList);
        auto& list = SteppedList();
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
    } else {
        {
            std::lock_guard<std::mutex> g(s->m);
            s->stop = true;
        }
        s->wake.notify_all();
        if (s->thread.joinable()) s->thread.join();
    }
    delete s;
}

void SetSteppedTimers(bool on) { gStepped.store(on, std::memory_order_release); }
bool SteppedTimers() { return gStepped.load(std::memory_order_acquire); }

int32_t StepTimers(uint32_t ms) {
    std::lock_guard<std::recursive_mutex> run(gStepRun);
    uint64_t end = 0;
    {
        std::lock_guard<std::mutex> g(gStepList);
        end = gSteppedNow + ms;
    }
    int32_t calls = 0;
    for (;;) {
        PeriodicTimer::State* next = nullptr;
        {
            std::lock_guard<std::mutex> g(gStepList);
            // Of timers due together, the first in the list goes first. Periods of 10 and 15
            // started at 0 and stepped by 30 run at 10, 15, 20, 30 and 30: five calls.
            for (PeriodicTimer::State* s : SteppedList())
                if (s->due <= end && (!next || s->due < next->due)) next = s;
            if (!next) {
                gSteppedNow = end;
                return calls;
            }
            gSteppedNow = next->due;
            // Moved on before the call, because the proc may stop this timer and so delete its
            // State.
            next->due += next->periodMs;
        }
        // The proc may start or stop timers (its own too), so no list lock is held.
        next->proc(next->user);
        ++calls;
    }
}

}  // namespace plat
