#pragma once
// Waiting for an event another thread or the toolkit brings about: the condition is polled
// until it holds, with a bound far above any machine's load, so that a lost event fails the
// case instead of hanging the run.
#include <chrono>
#include <thread>

namespace kortest {

constexpr int kEventWaitMs = 30000;

// Polls ready() (after step(), e.g. pumping messages) until it is true; false after
// timeoutMs.
template <class Ready, class Step>
bool WaitUntil(Ready ready, Step step, int timeoutMs = kEventWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Ready>
bool WaitUntil(Ready ready, int timeoutMs = kEventWaitMs) {
    return WaitUntil(ready, [] {}, timeoutMs);
}

}  // namespace kortest
