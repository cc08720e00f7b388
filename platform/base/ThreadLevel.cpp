/*
 * Maps the levels onto Linux scheduling policies and nice values of the calling thread, and reads
 * them back the same way. SetCurrentThreadLevel fetches BaseNice before it changes anything, so
 * the thread's starting nice value is cached first, and it returns what CurrentThreadLevel then
 * finds in force.
 */
#include "platform/base/ThreadLevel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

constexpr int kHighestSteps = 5;

int Tid() { return int(syscall(SYS_gettid)); }

// The nice value the thread had before its first change: Normal's.
thread_local bool t_known = false;
thread_local int t_base = 0;

int BaseNice() {
    if (!t_known) {
        // -1 is a valid nice value as well as the error result, so only errno tells them apart.
        errno = 0;
        const int n = getpriority(PRIO_PROCESS, id_t(Tid()));
        t_base = errno == 0 ? n : 0;
        t_known = true;
    }
    return t_base;
}

bool SetPolicy(int policy) {
    sched_param sp{};
    return pthread_setschedparam(pthread_self(), policy, &sp) == 0;
}

}  // namespace

ThreadLevel SetCurrentThreadLevel(ThreadLevel level) {
    const int base = BaseNice();
    const id_t tid = id_t(Tid());
    switch (level) {
    case ThreadLevel::Idle:
#ifdef SCHED_IDLE
        if (SetPolicy(SCHED_IDLE)) break;
#endif
        SetPolicy(SCHED_OTHER);
        break;
    case ThreadLevel::BelowNormal:
        setpriority(PRIO_PROCESS, tid, base);
#ifdef SCHED_BATCH
        if (SetPolicy(SCHED_BATCH)) break;
#endif
        SetPolicy(SCHED_OTHER);
        break;
    case ThreadLevel::Normal:
        SetPolicy(SCHED_OTHER);
        setpriority(PRIO_PROCESS, tid, base);
        break;
    case ThreadLevel::Highest:
        SetPolicy(SCHED_OTHER);
        // A lower nice value gets more processor time: base 0 asks for -5, and a refusal puts the
        // base back.
        if (setpriority(PRIO_PROCESS, tid, base - kHighestSteps) != 0) setpriority(PRIO_PROCESS, tid, base);
        break;
    }
    return CurrentThreadLevel();
}

ThreadLevel CurrentThreadLevel() {
    const int policy = sched_getscheduler(0);
#ifdef SCHED_IDLE
    if (policy == SCHED_IDLE) return ThreadLevel::Idle;
#endif
#ifdef SCHED_BATCH
    if (policy == SCHED_BATCH) return ThreadLevel::BelowNormal;
#endif
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, id_t(Tid()));
    // With base 0, a nice value of -5 reads as Highest, while 0 or above reads as Normal.
    return errno == 0 && n < BaseNice() ? ThreadLevel::Highest : ThreadLevel::Normal;
}

}  // namespace plat
