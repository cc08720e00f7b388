#pragma once
// Threads, thread ids, re-entrant critical sections, events, sleep and ticks.
#include <cstdint>
#include <mutex>
#include <condition_variable>

namespace plat {

// Small per-process number, never 0 and never 0xFFFFFFFF (which the program uses for "no owner").
using ThreadId = uint32_t;

// thread: any. Cheap (cached per thread).
ThreadId CurrentThreadId();
// thread: ui. Records the calling thread as the one that owns the windows.
void SetMainThread();
// 0 before SetMainThread.
ThreadId MainThreadId();
bool IsMainThread();

void SleepMs(uint32_t ms);
// Milliseconds from a fixed point, monotonic; wraps at 2^32 like the tick counts the callers compare.
uint32_t TickCount();

// Re-entrant for its owning thread.
class CriticalSection {
public:
    void Enter() { m_.lock(); }
    bool TryEnter() { return m_.try_lock(); }
    void Leave() { m_.unlock(); }
private:
    std::recursive_mutex m_;
};

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false)
        : manual_(manualReset), set_(initiallySet) {}
    void Set();
    void Reset();
    // true when the event was set within the timeout; a timeout of 0xFFFFFFFF waits for ever.
    bool Wait(uint32_t timeoutMs = 0xFFFFFFFFu);
private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool set_;
};

enum class ThreadPriority { Low, Normal, High, TimeCritical };

// A joinable worker thread. Priority changes are best effort: refused real-time
// scheduling leaves the thread at normal priority and is not an error.
class Thread {
public:
    using Entry = void (*)(void* arg);
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread();
    bool Start(Entry entry, void* arg, const char* name = nullptr);
    void Join();
    bool Joinable() const { return handle_ != 0; }
    ThreadId Id() const { return id_; }
    void SetPriority(ThreadPriority p);
private:
    unsigned long handle_ = 0;  // pthread_t
    ThreadId id_ = 0;
};

} // namespace plat
