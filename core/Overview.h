#pragma once
// Overview data: peak values that waveforms are drawn from. Only the block peak scan of
// 16-bit data lives here so far; the builders over whole samples follow.
#include <cstdint>

// thread: any, real-time safe, no state. The peak magnitude of n 16-bit values (n >= 1):
// the larger of the maximum and the negated minimum, where a minimum of -32768 gives 32767.
int32_t PeakOf16BitBlock(const int16_t* buffer, int32_t n);
