#pragma once
// The overlap-add time stretch of the resampling test dialog ("DSP 4"), one channel at a time:
// windowed frames of the input, taken every analysis hop, are folded (time-aliased) into one
// block of C points, read back cyclically from the output's phase and overlap-added every
// synthesis hop. The block size selector (1..5) sets C (256 .. 4096) and the hops; the window
// spans about two blocks (511 or 1023 frames for the small ones, half the block below 30 kHz).
// The output has trunc(input x factor + 0.5) frames.
//
// thread: any. Allocates its output and windows; not real-time. Failures: false for a factor
// that is not positive.
#include <cstdint>
#include <vector>

struct OlaGeometry {
    int32_t og_Block = 0, og_Window = 0, og_Half = 0, og_AnalysisHop = 0, og_SynthesisHop = 0;
};
// The geometry for effective factor f (output / input frames) at a rate.
OlaGeometry OlaStretchGeometry(double f, int32_t rate, int32_t selector);
int64_t OlaOutputFrames(int64_t inputFrames, double factor);
// `frames` values of one channel, `stride` floats apart, stretched into out (one value a frame).
bool StretchChannelOla(const float* in, int64_t frames, int32_t stride, double factor, int32_t rate, int32_t selector,
                       std::vector<float>* out);
