/*
 * Runs samples through overlapping FFT frames, one channel after the other, and hands the reshaped
 * result to the caller's write callback. A run checks its arguments, gets the transform and
 * buffers ready, then for each block reads, transforms, lets the rule change the spectrum,
 * transforms back, fades the edges and adds the tail of the block before. Positions and sizes live
 * in the caller's state record, whose buffers are reused while the frame size stays the same.
 */
#include "DSP/fftfilter/BlockEngine.h"

#include <algorithm>
#include <cstring>

#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "platform/dsp/Fft.h"

namespace {

// The ramp of a mode: N/8, N/4, N/2.
int32_t RampOf(int32_t mode, int32_t n) { return mode == 0 ? n / 8 : mode == 1 ? n / 4 : n / 2; }

// A changed size frees the old buffers before new ones are made, and a failed allocation frees the
// partial set, so allocState is 1 only while the whole set exists.
int32_t Allocate(BlockEngineState& s, int32_t n) {
    if (s.allocState == 1 && s.prevFftSize == n) return 1;
    FreeBlockEngine(s);
    if (!AllocDspBuffer(s.frame, n + 2) || !AllocDspBuffer(s.tail, n) || !AllocDspBuffer(s.out, n) ||
        !AllocDspBuffer(s.work1, n / 2 + 1) || !AllocDspBuffer(s.work2, n / 2 + 1)) {
        FreeBlockEngine(s);
        return 0;
    }
    s.prevFftSize = n, s.prevHalfPlus1 = n / 2 + 1, s.prevFrameFloats = n + 2;
    s.allocState = 1;
    return 1;
}

}  // namespace

int32_t BlockEngineHop(int32_t mode, int32_t n) {
    switch (mode) {
    case 0: return 7 * (n / 8);
    case 1: return 3 * n / 4;
    case 2: return n / 2;
    default: return 0;
    }
}

void FreeBlockEngine(BlockEngineState& s) {
    for (DspBuffer* b : {&s.frame, &s.tail, &s.out, &s.work1, &s.work2}) FreeDspBuffer(*b);
    s.allocState = -1;
}

int32_t RunBlockEngine(BlockEngineState& s, int32_t mode, int32_t n, SpectralFrameRule& rule, const BlockEngineIo& io,
                       int64_t start, int64_t length, int64_t totalLength, int32_t channels) {
    const int32_t hop = BlockEngineHop(mode, n);
    if (!hop || n < 16 || (n & (n - 1)) || !io.read || !io.write || channels < 1 || channels > 2 || start < 0 ||
        length <= 0 || start + length > totalLength)
        return 0;
    if (!plat::dsp::PrepareFft(n) || !Allocate(s, n)) return 0;
    s.busy = 1;
    s.fftSize = n, s.halfPlus1 = n / 2 + 1, s.halfPlus2 = n / 2 + 2, s.frameFloats = n + 2;
    s.mode = mode, s.hop = hop;
    // The ramp equals n - hop, the overlap of two frames: for n 1024 it is 128, 256 or 512 beside
    // hops of 896, 768 and 512.
    const int32_t ramp = RampOf(mode, n);
    // The range is extended by one hop in front (that frame only fills the tail) and one frame
    // behind, so every written value has both of its overlapping frames.
    s.start = start - hop;
    s.length = length + hop + n;
    s.blocks = int32_t((s.length + hop - 1) / hop);
    s.atStart = start < ramp;
    s.atEnd = totalLength - ramp < start + length;
    const int64_t end = start + length;
    float* frame = s.frame.data;
    float* tail = s.tail.data;
    float* out = s.out.data;
    int32_t result = 1;
    for (int32_t c = 0; c < channels && result; ++c) {
        std::fill(tail, tail + n, 0.0f);
        for (int32_t l = 0; l < s.blocks; ++l) {
            if (io.running && !io.running(io.context)) {
                // Pushing c to the channel count ends the outer loop too; result stays 1.
                c = channels;
                break;
            }
            s.blockStart = s.start + int64_t(l) * hop;
            if (s.blockStart >= end) break;
            // start is at least 0, so the padding is at most one hop and leaves room for samples:
            // start 0 with hop 512 pads 512 zeros and reads from position 0.
            s.padCount = s.blockStart < 0 ? int32_t(-s.blockStart) : 0;
            s.readStart = std::max<int64_t>(s.blockStart, 0);
            std::fill(frame, frame + n + 2, 0.0f);
            if (s.readStart < totalLength) {
                const int32_t want = int32_t(std::min<int64_t>(n - s.padCount, totalLength - s.readStart));
                io.read(io.context, c, s.readStart, frame + s.padCount, want);
            }
            plat::dsp::RealFftForward(frame, n);
            rule.ShapeFrame(frame, n, c, float(l + 1));
            plat::dsp::RealFftInverse(frame, n);
            // With n 1024 in mode 1, value 800 of a frame weighs (1024 - 800) / 256 = 0.875 and
            // the same sample, value 32 of the next frame, 32 / 256 = 0.125: together 1.
            for (int32_t m = 0; m < n; ++m) {
                const float w = m < ramp ? float(m) / float(ramp) : m >= n - ramp ? float(n - m) / float(ramp) : 1.0f;
                frame[m] *= w;
            }
            for (int32_t m = 0; m < hop; ++m) out[m] = frame[m] + (m < n - hop ? tail[m] : 0.0f);
            // Must follow the sum above, which still needs the previous frame's tail.
            std::memcpy(tail, frame + hop, sizeof(float) * size_t(n - hop));
            if (io.progress) io.progress(io.context, c * s.blocks + l, channels * s.blocks);
            if (s.blockStart < start) continue;  // only fills the tail
            const int32_t count = int32_t(std::min<int64_t>(hop, end - s.blockStart));
            if (count > 0 && !io.write(io.context, c, s.blockStart, out, count)) {
                result = 0;
                break;
            }
        }
    }
    s.busy = 0;
    return result;
}
