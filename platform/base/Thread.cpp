/*
 * Builds thread ids, locks, events, sleep, ticks and threads on pthreads and the C++ standard
 * library. Thread::Start hands a heap StartBlock to Trampoline, which runs the entry under an id
 * chosen by the starter; a thread begun elsewhere gets its id on its first CurrentThreadId call.
 * CriticalSection and Event construct their standard objects inside raw byte arrays, reached
 * through SectionMutex and EventStateOf. A nonzero handle_ marks a started thread that has not
 * been joined, and Start, Join and SetPriority test it first.
 */
#include "platform/base/Thread.h"
#include "platform/base/Untraced.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace plat {

namespace {

std::atomic<ThreadId> g_nextId{1};
std::atomic<ThreadId> g_mainId{0};
thread_local ThreadId t_id = 0;

// 0 and 0xFFFFFFFF mean "no thread" to the callers; skip them should the counter ever wrap.
ThreadId NewThreadId() {
    for (;;) {
        // Relaxed order is enough: the ids only have to differ, and no other data is published
        // through the counter.
        ThreadId id = g_nextId.fetch_add(1, std::memory_order_relaxed);
        if (id != 0 && id != 0xFFFFFFFFu) return id;
    }
}

struct StartBlock {
    Thread::Entry entry;
    void* arg;
    ThreadId id;
    char name[16];
};

// Owns the block from here on. It is copied to the stack and freed before the entry runs, so
// nothing leaks if the entry never returns.
void* Trampoline(void* p) {
    StartBlock block = *static_cast<StartBlock*>(p);
    delete static_cast<StartBlock*>(p);
    t_id = block.id;
    if (block.name[0]) pthread_setname_np(pthread_self(), block.name);
    block.entry(block.arg);
    return nullptr;
}

} // namespace

// Asked by every program lock and release; its one branch is taken once per thread.
KOR_UNTRACED ThreadId CurrentThreadId() {
    if (t_id == 0) t_id = NewThreadId();
    return t_id;
}

void SetMainThread() { g_mainId.store(CurrentThreadId()); }
ThreadId MainThreadId() { return g_mainId.load(); }
bool IsMainThread() {
    ThreadId m = g_mainId.load();
    // Before SetMainThread the stored id is 0, and the answer is false on every thread.
    return m != 0 && m == CurrentThreadId();
}

void SleepMs(uint32_t ms) {
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep writes the time still to go into left, so a signal does not restart the whole
    // sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, which wrap after about 49.7 days; an unsigned difference of two ticks
    // stays right across one wrap.
    return uint32_t(ms);
}

namespace {

struct EventState {
    std::mutex m;
    std::condition_variable cv;
};

// The header's storage must hold the real types exactly; a new platform adjusts the figures there.
static_assert(sizeof(std::recursive_mutex) == 40 && alignof(std::recursive_mutex) <= 8);
static_assert(std::is_trivially_destructible_v<std::recursive_mutex>,
              "CriticalSection has no destructor to run the mutex's");
static_assert(sizeof(EventState) == 88 && alignof(EventState) <= 8);

std::recursive_mutex& SectionMutex(unsigned char* m) {
    // launder is needed because the pointer is to the bytes, not to the mutex constructed in them.
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(m));
}
EventState& EventStateOf(unsigned char* s) { return *std::launder(reinterpret_cast<EventState*>(s)); }

} // namespace

CriticalSection::CriticalSection() noexcept { new (m_) std::recursive_mutex; }
KOR_UNTRACED void CriticalSection::Enter() { SectionMutex(m_).lock(); }
bool CriticalSection::TryEnter() { return SectionMutex(m_).try_lock(); }
KOR_UNTRACED void CriticalSection::Leave() { SectionMutex(m_).unlock(); }

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {
    new (state_) EventState;
}

Event::~Event() { EventStateOf(state_).~EventState(); }

void Event::Set() {
    EventState& st = EventStateOf(state_);
    {
        std::lock_guard<std::mutex> lock(st.m);
        set_ = true;
    }
    // A manual event stays set and frees all waiters; an automatic one is used up by a single
    // waiter, so waking one is enough.
    if (manual_)
        st.cv.notify_all();
    else
        st.cv.notify_one();
}

void Event::Reset() {
    EventState& st = EventStateOf(state_);
    std::lock_guard<std::mutex> lock(st.m);
    set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    EventState& st = EventStateOf(state_);
    std::unique_lock<std::mutex> lock(st.m);
    // Tested under the lock before and after sleeping, which covers a Set that came before the
    // Wait as well as spurious wake-ups.
    auto isSet = [this] { return set_; };
    if (timeoutMs == 0xFFFFFFFFu)
        st.cv.wait(lock, isSet);
    else if (!st.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet))
        return false;
    // Cleared while the lock is still held, so one waiter takes the event. Several Sets with no
    // Wait between them count as one.
    if (!manual_) set_ = false;
    return true;
}

Thread::~Thread() { Join(); }

bool Thread::Start(Entry entry, void* arg, const char* name) {
    if (handle_ != 0 || entry == nullptr) return false;
    auto* block = new (std::nothrow) StartBlock{entry, arg, NewThreadId(), {}};
    if (!block) return false;
    if (name) {
        // The kernel keeps 15 characters of a thread name.
        std::strncpy(block->name, name, sizeof(block->name) - 1);
        block->name[sizeof(block->name) - 1] = 0;
    }
    // Copied out before the thread exists, since Trampoline may free the block at once.
    ThreadId id = block->id;
    pthread_t t;
    if (pthread_create(&t, nullptr, Trampoline, block) != 0) {
        // No thread was made to take the block over, so it is freed here.
        delete block;
        return false;
    }
    static_assert(sizeof(pthread_t) <= sizeof(handle_));
    handle_ = static_cast<unsigned long>(t);
    id_ = id;
    return true;
}

void Thread::Join() {
    if (handle_ == 0) return;
    pthread_t t = static_cast<pthread_t>(handle_);
    // Cleared before waiting, so a later Join or the destructor returns at once.
    handle_ = 0;
    // A thread ending its own Thread object cannot wait for itself.
    if (pthread_equal(t, pthread_self()))
        pthread_detach(t);
    else
        pthread_join(t, nullptr);
}

void Thread::SetPriority(ThreadPriority p) {
    if (handle_ == 0) return;
    pthread_t t = static_cast<pthread_t>(handle_);
    sched_param sp{};
    switch (p) {
    case ThreadPriority::TimeCritical:
    case ThreadPriority::High: {
        // Below the top levels, which the audio server and the kernel's own threads use.
        sp.sched_priority = std::clamp(p == ThreadPriority::TimeCritical ? 80 : 60,
                                       sched_get_priority_min(SCHED_FIFO),
                                       sched_get_priority_max(SCHED_FIFO));
        if (pthread_setschedparam(t, SCHED_FIFO, &sp) == 0) return;
        // SCHED_OTHER accepts only priority 0; the 60 or 80 left from the attempt above would be
        // refused.
        sp.sched_priority = 0;
        pthread_setschedparam(t, SCHED_OTHER, &sp);
        return;
    }
    case ThreadPriority::Normal:
        pthread_setschedparam(t, SCHED_OTHER, &sp);
        return;
    case ThreadPriority::Low:
#ifdef SCHED_IDLE
        if (pthread_setschedparam(t, SCHED_IDLE, &sp) == 0) return;
#endif
        pthread_setschedparam(t, SCHED_OTHER, &sp);
        return;
    }
}

} // namespace plat
