#pragma once
// A periodic timer on the monotonic clock: its proc runs every period on a thread of its own,
// at absolute deadlines (a late proc does not shift the ones after it; more than 25 periods
// behind, the timer skips to the present). In stepped mode, which tests switch on before a
// timer starts, no thread runs: StepTimers moves the timers' clock and calls the due procs in
// deadline order on the stepping thread.
#include <cstdint>

namespace plat {

class PeriodicTimer {
public:
    using Proc = void (*)(void* user);
    PeriodicTimer() = default;
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;
    ~PeriodicTimer() { Stop(); }
    // thread: any but its own. false when it runs already, for a period of 0 or when no thread
    // can be started.
    bool Start(uint32_t periodMs, Proc proc, void* user, const char* name = nullptr);
    // thread: any but its own. When it returns, the proc runs no more.
    void Stop();
    bool Running() const { return state_ != nullptr; }

    struct State;  // PeriodicTimer.cpp's

private:
    State* state_ = nullptr;
};

// Stepped mode for tests. thread: any.
void SetSteppedTimers(bool on);
bool SteppedTimers();
// Moves the stepped clock on by ms and runs the due procs; returns how many ran.
int32_t StepTimers(uint32_t ms);

}  // namespace plat
