#pragma once
// The two thread roles of the real-time path.
// - The driver callback: the low-latency driver's buffer switch (IO_AsioBufferSwitchTimeInfo,
//   engine/devices/AsioHost.cpp). It never blocks: it only tries the device lock, gives its buffer up
//   when another thread holds it, and takes no other lock.
// - The render thread: the playback thread that fills the play units' buffers
//   (engine/playback/PlayThread.cpp) and the offline renders on the ui thread. It may take the
//   program's locks (core/Locks.h), the device lock and the read-ahead cache's lock.
// A thread states its role for the span of its work (ThreadRoleScope). The program's blocking
// lock entries note an attempt made in the driver-callback role: the debug check tests read.
#include <atomic>
#include <cstdint>

enum class ThreadRole : uint8_t { kOther, kDriverCallback, kRender };

inline thread_local ThreadRole t_ThreadRole = ThreadRole::kOther;
inline std::atomic<int32_t> g_CallbackBlockingLockEntries{0};

// thread: any, real-time safe.
inline ThreadRole CurrentThreadRole() { return t_ThreadRole; }

class ThreadRoleScope {
public:
    explicit ThreadRoleScope(ThreadRole role) : was_(t_ThreadRole) { t_ThreadRole = role; }
    ~ThreadRoleScope() { t_ThreadRole = was_; }
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole was_;
};

// thread: any, real-time safe. Called by every blocking entry of a program lock before it may
// wait; counts the entries made in the driver-callback role (there should be none).
inline void NoteBlockingLockEntry() {
    if (t_ThreadRole == ThreadRole::kDriverCallback) g_CallbackBlockingLockEntries.fetch_add(1, std::memory_order_relaxed);
}
inline int32_t CallbackBlockingLockEntries() { return g_CallbackBlockingLockEntries.load(std::memory_order_relaxed); }
