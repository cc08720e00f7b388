#pragma once
// Segment operations of the time-stretching and pitch-shifting engine: overlap-adding a
// segment into the output with linear or raised-cosine fades (float and 16-bit), the best
// overlap offset of two segments by FFT cross-correlation, a coarse classification of a
// segment's start, and one phase-vocoder frame. Buffers are interleaved stereo unless
// stated; the engine owns them.
//
// thread: any but audio for FindOverlapLag (it allocates its work arrays); the others
// allocate nothing.
#include <cstdint>

// Lengths in frames; fade shapes 0 linear, 1 raised cosine. Fades longer than the segment
// are dropped and the segment copied. Source frames outside the source are skipped.
void CrossfadeSegment(const float* source, int32_t sourceFrames, float* destination, int32_t skip,
                      int32_t sourceStart, int32_t length, float fadeIn, int32_t fadeInShape, float fadeOut,
                      int32_t fadeOutShape, int32_t destinationStart, int32_t extraOffset);
// The same over 16-bit frames; each sum is truncated and kept to the 16-bit range.
void CrossfadeSegment16(const int16_t* source, int32_t sourceFrames, int16_t* destination, int32_t skip,
                        int32_t sourceStart, int32_t length, float fadeIn, int32_t fadeInShape, float fadeOut,
                        int32_t fadeOutShape, int32_t destinationStart, int32_t extraOffset);

// The lag (in frames, divided by divisor and truncated) at which the segment at startB
// best matches the one at startA. Inputs: the float buffer, else the 16-bit buffer (frames
// long), else the prepared mono inputs preA / preB (searchLength values each). With
// skipCopy set, preA and preB are the work arrays themselves, already filled (2 fftLength
// + 2 floats each) and transformed in place. 0 when nothing is found.
int32_t FindOverlapLag(const float* floatBuffer, const int16_t* shortBuffer, float* preA, float* preB, int32_t frames,
                       int32_t skipCopy, int32_t startA, int32_t startB, int32_t fftLength, int32_t bins,
                       int32_t searchLength, int32_t divisor);

// Windows of 200 floats (both channels as one stream), at most 10 per region: the first
// region is the first firstFrames frames, the second the next (secondEnd - secondStart).
// onsetOut = 100 (9 - k) of the window found by the onset rules, riseOut = 100 i of the
// second-region window where the level rises; both 0 when no rule matched.
void ClassifySegmentStart(const float* buffer, int32_t firstFrames, int32_t secondStart, int32_t secondEnd,
                          int32_t skip, int32_t* onsetOut, int32_t* riseOut);

// One phase-vocoder frame: frame holds inLength + 2 floats (transformed in place), out
// outLength + 2; accumulated and lastPhase one float per bin.
void PhaseVocoderFrame(float* frame, float* out, int32_t inLength, int32_t analyseBins, int32_t outLength,
                       int32_t synthBins, float* accumulated, float* lastPhase, float analysisScale,
                       float synthesisScale, float gain, float gainTest, float halfTurn, float fullTurn);
