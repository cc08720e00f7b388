#include "DSP/DspBuffer.h"

#include <climits>

int32_t AllocDspBuffer(DspBuffer& buffer, int64_t floats) {
    if (buffer.data) return 1;
    if (floats <= 0 || floats > INT32_MAX / int64_t(sizeof(float))) return 0;
    buffer.data = static_cast<float*>(MyGlobalAlloc(int32_t(floats * int64_t(sizeof(float))), kDspMemType));
    if (!buffer.data) return 0;
    buffer.floats = int32_t(floats);
    return 1;
}

void FreeDspBuffer(DspBuffer& buffer) {
    if (!buffer.data) return;
    MyGlobalFree(buffer.data, int32_t(buffer.floats * int64_t(sizeof(float))), kDspMemType);
    buffer.data = nullptr;
    buffer.floats = 0;
}

int32_t ResizeDspBuffer(DspBuffer& buffer, int64_t floats) {
    if (buffer.data && buffer.floats == floats) return 1;
    FreeDspBuffer(buffer);
    return AllocDspBuffer(buffer, floats);
}
