#pragma once
// Sample-rate conversion of a stream of float blocks by an arbitrary, possibly changing
// factor (input samples per output sample: 2 halves the rate, 0.5 doubles it), block by
// block. A Butterworth cascade before the interpolator removes what would alias when the
// rate goes down; one after it removes the images above the input's Nyquist frequency when
// the rate goes up; at factor 1 both are identity.
//
// Used by recording (device rate to project rate; the drift correction of the factor lives
// in rc_Correction) and by the surround bounce (mix rate to file rate).
//
// thread: any, one thread per converter at a time. Process is real-time safe once its
// scratch has grown to the block size (it grows on a larger block, never shrinks); Init and
// Free are not. Failures: Init gives 0 when memory could not be had (Process then makes
// nothing); Process gives 0 for a factor of 0.01 or less and writes nothing.
#include <cstdint>

#include "DSP/resample/LowpassCascade.h"
#include "DSP/resample/OversampledInterpolator.h"

struct RateConverter {
    double rc_Correction;
    LowpassCascade rc_PreLeft, rc_PreRight;
    LowpassCascade rc_PostLeft, rc_PostRight;
    OversampledInterpolator rc_Left, rc_Right;
    // Scratch of this converter (two input, two output channels), so that converters on
    // different threads never share it.
    float* rc_In[2];
    float* rc_Out[2];
    int32_t rc_InCapacity;
    int32_t rc_OutCapacity;

    // highQuality: L = 20 with the eight-section oversampling filter, else L = 3.
    // wideRatio: an eight-section pre-filter (ratios beyond 48 k ↔ 88 k), else four.
    int32_t Init(int32_t highQuality, int32_t wideRatio);
    void Free();
    // frames input frames (mono floats, or interleaved stereo pairs when mono is 0) into at
    // most maxOutFrames output frames of destination; the frames made (may exceed what was
    // written). Source and destination may be the same buffer when it holds the output.
    int32_t Process(const float* source, float* destination, int32_t frames, int32_t maxOutFrames, int32_t mono,
                    double factor);
};
