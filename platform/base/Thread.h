#pragma once
// Threads, thread ids, re-entrant critical sections, events, sleep and ticks.
// The lock and event types are opaque: this header is included nearly everywhere, and the
// standard thread headers behind them would add tens of thousands of lines to each file.
#include <cstdint>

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

// Re-entrant for its owning thread. Building one allocates nothing; Enter and Leave are one
// call each into the standard recursive mutex held inside.
class CriticalSection {
public:
    CriticalSection() noexcept;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter();
    bool TryEnter();
    void Leave();
private:
    // The standard recursive mutex, which needs no destructor here; Thread.cpp checks both.
    alignas(8) unsigned char m_[40];
};

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();
    void Set();
    void Reset();
    // true when the event was set within the timeout; a timeout of 0xFFFFFFFF waits for ever.
    bool Wait(uint32_t timeoutMs = 0xFFFFFFFFu);
private:
    // A standard mutex and condition variable; Thread.cpp checks the size.
    alignas(8) unsigned char state_[88];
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
