/*
 * Makes and frees aligned float buffers, recomputing the byte size from the stored float count so
 * that allocation and release agree.
 */
#include "DSP/DspBuffer.h"

#include <climits>
#include <cstdint>

namespace {
int32_t BlockBytes(int64_t floats) { return int32_t(floats * int64_t(sizeof(float))) + kDspBufferAlignment; }
}  // namespace

int32_t AllocDspBuffer(DspBuffer& buffer, int64_t floats) {
    if (buffer.data) return 1;
    if (floats <= 0 || floats > (INT32_MAX - kDspBufferAlignment) / int64_t(sizeof(float))) return 0;
    void* block = MyGlobalAlloc(BlockBytes(floats), kDspMemType);
    if (!block) return 0;
    // Rounds up to the next multiple of 64: a block at 0x1010 gives data at 0x1040. The 64 spare
    // bytes in BlockBytes cover the shift, and the original pointer is kept for freeing.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + kDspBufferAlignment - 1) &
                         ~uintptr_t(kDspBufferAlignment - 1);
    buffer.block = block;
    buffer.data = reinterpret_cast<float*>(at);
    buffer.floats = int32_t(floats);
    return 1;
}

void FreeDspBuffer(DspBuffer& buffer) {
    if (!buffer.data) return;
    MyGlobalFree(buffer.block, BlockBytes(buffer.floats), kDspMemType);
    buffer = DspBuffer{};
}

// Contents are not carried over, and a failed allocation leaves the buffer empty.
int32_t ResizeDspBuffer(DspBuffer& buffer, int64_t floats) {
    if (buffer.data && buffer.floats == floats) return 1;
    FreeDspBuffer(buffer);
    return AllocDspBuffer(buffer, floats);
}
