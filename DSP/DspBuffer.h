#pragma once
// The working buffers and blocks of the DSP engine: memory type 26, zero-filled, each
// remembering the size it was made with so that it is freed with that size.
#include <cstdint>
#include <new>

#include "core/Memory.h"

constexpr MemType kDspMemType = 26;
constexpr MemType kFilterDesignMemType = 12;

// data is aligned to kDspBufferAlignment bytes, so transforms over it run the plans made
// for aligned buffers.
constexpr int32_t kDspBufferAlignment = 64;
struct DspBuffer {
    float* data = nullptr;
    int32_t floats = 0;
    void* block = nullptr;  // as allocated
};

// Makes the buffer when it is empty (an existing buffer is kept, whatever its size).
// thread: not audio. 1 when the buffer exists afterwards; a size out of range or no memory
// leaves it empty (0).
int32_t AllocDspBuffer(DspBuffer& buffer, int64_t floats);
// Frees a made buffer with its own size; an empty one is left alone.
void FreeDspBuffer(DspBuffer& buffer);
// Frees and makes anew when the size differs.
int32_t ResizeDspBuffer(DspBuffer& buffer, int64_t floats);

// A separately allocated, zero-initialised record owned by an engine context.
template <class T>
T* NewDspBlock() {
    void* p = MyGlobalAlloc(int32_t(sizeof(T)), kDspMemType);
    return p ? new (p) T() : nullptr;
}
template <class T>
void DeleteDspBlock(T*& block) {
    if (!block) return;
    block->~T();
    MyGlobalFree(block, int32_t(sizeof(T)), kDspMemType);
    block = nullptr;
}
