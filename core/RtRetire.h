#pragma once
// Blocks the render reads through a pointer that the main thread replaces whole: the main
// thread swaps the pointer, then retires the old block; it is freed on the main thread once
// every render buffer that could still hold it has ended. Renders bracket each buffer with
// RtBufferScope and never wait.
#include <cstdint>

// thread: audio (any rendering thread), real-time safe. Nested scopes count as the outermost.
class RtBufferScope {
public:
    RtBufferScope();
    ~RtBufferScope();
    RtBufferScope(const RtBufferScope&) = delete;
    RtBufferScope& operator=(const RtBufferScope&) = delete;
};

// thread: any. 0 outside a render buffer; else a number that changes with each outermost
// buffer of the calling thread (what the thread read in this buffer it may keep until then).
uint32_t RtCurrentBuffer();

// thread: audio, real-time safe. The pointer in *slot as this thread first read it in the current
// buffer, so one buffer works with one set even when the main thread swaps it meanwhile; outside
// a buffer the pointer as it stands. A crowded latch gives the pointer as it stands (a whole set
// still).
void* RtLatchedPointer(void* const* slot);

// thread: main. Frees block through release at a later RtCollectRetired (or at once when no
// render buffer runs). The pointer to it must already be replaced.
void RtRetire(void* block, void (*release)(void*));
// thread: main. Frees what is due; returns the number still waiting.
int32_t RtCollectRetired();
// thread: main. Waits for nothing: frees every retired block regardless (program end, tests
// with no render running).
void RtFreeAllRetired();
