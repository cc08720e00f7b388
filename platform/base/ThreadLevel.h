#pragma once
// Levels of ordinary time-shared scheduling for the calling thread, beside Thread::SetPriority's
// real-time ones: Idle runs only when nothing else wants the processor, BelowNormal is mildly
// disfavoured (batch scheduling), Normal is the thread's own nice value, Highest five nice steps
// above it where the user may take them. Every change can be undone without privileges: no
// level raises the nice value for good.
namespace plat {

enum class ThreadLevel { Idle, BelowNormal, Normal, Highest };

// thread: any, for itself. Best effort: a refused Highest leaves Normal. Returns the level in
// force afterwards.
ThreadLevel SetCurrentThreadLevel(ThreadLevel level);
// The calling thread's level now.
ThreadLevel CurrentThreadLevel();

}  // namespace plat
