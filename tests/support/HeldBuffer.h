#pragma once
// A render buffer held open on a thread of its own until Release(): what the main thread retires
// meanwhile waits for it (core/RtRetire.h).
#include <atomic>
#include <thread>

#include "core/RtRetire.h"

namespace kortest {

class HeldRenderBuffer {
public:
    HeldRenderBuffer()
        : thread_([this] {
              const RtBufferScope buffer;
              open_ = true;
              while (!release_.load()) std::this_thread::yield();
          }) {
        while (!open_.load()) std::this_thread::yield();
    }
    ~HeldRenderBuffer() { Release(); }
    HeldRenderBuffer(const HeldRenderBuffer&) = delete;
    HeldRenderBuffer& operator=(const HeldRenderBuffer&) = delete;
    void Release() {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> open_{false}, release_{false};
    std::thread thread_;
};

}  // namespace kortest
