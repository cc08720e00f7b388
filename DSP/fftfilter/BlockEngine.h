#pragma once
// The block FFT engine of window modes 0 to 2: N-point frames read with a fixed overlap (hop
// 7N/8, 3N/4, N/2), a spectral rule per frame, the frame shaped by a trapezoid (a triangle in
// mode 2) and overlap-added, the result written back over the range. The ramps of neighbouring
// frames sum to one, so a rule that changes nothing gives the input back. Every channel is read
// and written, each with its own overlap tail.
//
// The state is one record per engine, not one for the program: two engines may run at once.
// thread: ui (the preparing thread): the run allocates when its size changes.
#include <cstdint>

#include "DSP/DspBuffer.h"

class SpectralFrameRule;

struct BlockEngineState;
void FreeBlockEngine(BlockEngineState& s);

// The buffers stay between runs of one size and go with the record.
struct BlockEngineState {
    BlockEngineState() = default;
    ~BlockEngineState() { FreeBlockEngine(*this); }
    BlockEngineState(const BlockEngineState&) = delete;
    BlockEngineState& operator=(const BlockEngineState&) = delete;
    int32_t fftSize = 0, halfPlus1 = 0, halfPlus2 = 0, frameFloats = 0;
    int32_t prevFftSize = 0, prevHalfPlus1 = 0, prevFrameFloats = 0;
    int32_t blocks = 0, hop = 0, mode = 0;
    int64_t length = 0, start = 0;      // the extended range
    int64_t blockStart = 0, readStart = 0;
    int32_t padCount = 0;
    int32_t atStart = 0, atEnd = 0;     // the range begins / ends within one ramp of the sample's
    int32_t allocState = -1;            // 1 buffers made, -1 freed
    int32_t busy = 0;
    DspBuffer frame, tail, out, work1, work2;
};

// The samples of a run: channel c's values from frame position `at` (16-bit scale). read
// answers how many it read (the rest is taken as 0); write answers 0 on failure.
struct BlockEngineIo {
    void* context = nullptr;
    int32_t (*read)(void* context, int32_t channel, int64_t at, float* out, int32_t count) = nullptr;
    int32_t (*write)(void* context, int32_t channel, int64_t at, const float* values, int32_t count) = nullptr;
    // false cancels before the next block; null runs to the end.
    bool (*running)(void* context) = nullptr;
    void (*progress)(void* context, int32_t block, int32_t blocks) = nullptr;
};

// The hop of a mode (0 7N/8, 1 3N/4, 2 N/2); 0 for another mode.
int32_t BlockEngineHop(int32_t mode, int32_t n);
// The rule sees each frame's spectrum (N + 2 floats) with its channel and the frame number
// from 1. 1 when run (also cancelled: the blocks written stay); 0 for a bad mode, size or
// range, a failed allocation or a failed write, each changing nothing more.
int32_t RunBlockEngine(BlockEngineState& s, int32_t mode, int32_t n, SpectralFrameRule& rule, const BlockEngineIo& io,
                       int64_t start, int64_t length, int64_t totalLength, int32_t channels);
