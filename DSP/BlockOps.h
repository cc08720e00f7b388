#pragma once
// Small sample-block operations of the multiband engines: gain in dB, a block-sized
// circular delay, a guarded copy, a band selector and summer, a complementary band split
// against a delayed input, and the stereo width and balance stage. Floats on the 16-bit
// scale, interleaved stereo frames unless a mono flag says otherwise; start and end are
// frames (doubled to float indices in stereo). Every loop stops when ContinueProcessing
// turns 0; what it did not reach stays as it was.
//
// A block ring is one block long (n floats mono, 2n stereo), kept by the caller between
// blocks; it delays by d frames (0 <= d < n) while every block has the same length.
#include <cstdint>

// thread: any; allocate nothing.
void BlockGainDb(int32_t n, float* block, float gainDb);
void DelayLineBlock(int32_t start, int32_t end, float* block, int32_t d, float* ring, int32_t mono, float gain);
void CopyBlockWhileRunning(int32_t start, int32_t end, const float* source, float* destination, int32_t mono);
// Stereo only (mono = 1 does nothing). listen = 1 copies band `which` (1..3; others copy
// nothing) to out; otherwise out = band1 + band2 + band3.
void SelectOrSumBands(float* out, const float* band1, const float* band2, const float* band3, int32_t start,
                      int32_t end, int32_t mono, int32_t which, int32_t listen);
void SubtractDelayedBlock(int32_t start, int32_t end, const float* input, const float* subtrahend, float* out,
                          int32_t d, float* ring, int32_t mono, float gain);
// Mode 0 cross-feed, mode 1 mid/side; other modes leave the block unchanged.
void StereoWidthBlock(float* block, int32_t n, float widthPercent, float balancePercent, int32_t mode,
                      int32_t noCompensation);
void StereoWidthBlock(float* block, int32_t n, float widthPercent, float balancePercent, int32_t mode);
