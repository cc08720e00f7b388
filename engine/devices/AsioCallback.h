#pragma once
// The driver's buffer callback past the time stamps: fills the record units from the input
// pairs, builds the software monitoring signal through the monitoring tracks' stages, mixes
// the monitor matrix and the play units' queued data into every output pair, converts to the
// driver's sample types, fades out on request and detects lost buffers.
//
// thread: audio, under the device lock (AsioBufferBody of engine/devices/AsioHost.h). Allocates and
// blocks on nothing: its working storage is made at driver open (IO_PrepareAsioCallback).
#include <cstdint>

void IO_AsioBufferCallback(int32_t index, int32_t directProcess);

// thread: ui. Grows the working storage for a buffer size and channel counts (never shrinks)
// and starts a new interval history. 0 when memory ran out (the callback then plays silence).
int32_t IO_PrepareAsioCallback(int32_t frames, int32_t inputs, int32_t outputs);
void IO_FreeAsioCallback();

// Lost-buffer detection over the last intervals: E = frames x 10^6 / rate (rounded) µs; an
// interval of 2E - 100 µs or more, or 8 intervals summing to 9E or more, is a lost buffer.
struct AsioIntervalHistory {
    int64_t aih_PreviousNs;      // 0: none yet
    int32_t aih_Ring[8];
    int32_t aih_Fill;
};
// 1 when the buffer ending at nowNs counts as lost (the history then starts again).
int32_t IO_AsioCheckInterval(AsioIntervalHistory* history, int64_t nowNs, int32_t frames, double rate);

// Test seam: the clock of the interval history. Empty: CLOCK_MONOTONIC.
struct AsioCallbackSeam {
    int64_t (*NowNs)() = nullptr;
};
extern AsioCallbackSeam AsioCallbackTestSeam;
