/*
 * Real-FFT filtering, FIR filtering, partitioned convolution and rate halving, all working on
 * buffers that the caller passes in or that hang off the engine context. For convolution,
 * LayoutPartitions cuts the impulse into partitions, and PrepareImpulseSpectrum stores the
 * spectrum of each one at a position derived from that layout. ConvolveChannelBlock then checks
 * every buffer against the layout and runs ConvolvePartitions, which adds the results into an
 * output ring shared by successive blocks. The layout has to exist before spectra are made, and
 * both before a block is convolved. Long loops poll ContinueProcessing, so a stop can leave a
 * block partly processed.
 */
#include "DSP/FftBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/EngineBuffers.h"
#include "DSP/FilterDesign.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/services/DspHostService.h"
#include "core/ProgramState.h"

namespace {

bool FftBlocksRunning() { return ContinueProcessing != 0; }

// bins 0..last of x times y (complex), in place.
void MultiplyBins(float* x, const float* y, int32_t first, int32_t last, float scale) {
    // The last bin is included, so a 2n-point spectrum needs last = n to cover its n + 1 bins. All
    // four inputs are read before either output is written because x is overwritten in place.
    for (int32_t k = first; k <= last; ++k) {
        const float a = x[2 * k], b = x[2 * k + 1], c = y[2 * k], d = y[2 * k + 1];
        x[2 * k] = (a * c - b * d) * scale;
        x[2 * k + 1] = (a * d + b * c) * scale;
    }
}

// Padding the taps with zeros to 2n points keeps the later product a linear convolution: n samples
// through n + 1 taps give n + (n + 1) - 1 = 2n samples, which just fit.
void SpectrumFromTaps(float* spectrum, const float* taps, int32_t tapCount, int32_t n) {
    std::memset(spectrum, 0, size_t(2 * n + 2) * sizeof(float));
    if (taps && tapCount > 0) std::memcpy(spectrum, taps, size_t(tapCount) * sizeof(float));
    RealFftForward(spectrum, 2 * n);
}

}  // namespace

// ---- FFT wrappers ----

void RealFftForward(float* buffer, int32_t n) {
    // The size check comes before the platform transform, so a refused size leaves the buffer in
    // whatever domain it was in.
    if (plat::dsp::IsFftSize(n)) plat::dsp::RealFftForward(buffer, n);
}

void RealFftInverse(float* buffer, int32_t n) {
    if (plat::dsp::IsFftSize(n)) plat::dsp::RealFftInverse(buffer, n);
}

int32_t RealFftInverseStatus(float* buffer, int32_t n) {
    return plat::dsp::IsFftSize(n) ? plat::dsp::RealFftInverse(buffer, n) : 0;
}

void ConvolveSpectrumBlock(int32_t count, float* buffer, const float* spectrum) {
    // Doubling in 64 bits keeps a large count from overflowing before the size check. The
    // multiplication is circular over 2 count points, so the caller must leave enough zeros in the
    // buffer for the tail.
    if (!buffer || !spectrum || !plat::dsp::IsFftSize(int64_t(2) * count)) return;
    RealFftForward(buffer, 2 * count);
    MultiplyBins(buffer, spectrum, 0, count, 1.0f);
    RealFftInverse(buffer, 2 * count);
}

// ---- FFT filter ----

void FftFilterChannel(int32_t n, float* block, const float* spectrum, float* overlap, float* work, int32_t channel,
                      int32_t spectrumMode) {
    if (!block || !spectrum || !overlap || !work || !plat::dsp::IsFftSize(int64_t(2) * n)) return;
    RealFftForward(work, 2 * n);
    // Mode 0 multiplies every bin. Other modes start at bin 2, leaving bins 0 and 1 of the input
    // spectrum untouched, and apply a fixed scale to the rest.
    if (spectrumMode == 0)
        MultiplyBins(work, spectrum, 0, n, 1.0f);
    else
        MultiplyBins(work, spectrum, 2, n, 2e-6f);
    RealFftInverse(work, 2 * n);
    float* slot = block + (channel ? 1 : 0);
    // The first half of the result is completed by the tail kept from the previous block. Only
    // this channel's floats of the interleaved block are written.
    for (int32_t i = 0; i < n && FftBlocksRunning(); ++i) {
        overlap[i] += work[i];
        slot[2 * i] = overlap[i];
    }
    // The second half becomes the tail for the next block. Clearing it in work afterwards restores
    // the zero padding that the next call relies on, since callers refill only the first n floats.
    std::memcpy(overlap, work + n, size_t(n) * sizeof(float));
    std::memset(work + n, 0, size_t(n) * sizeof(float));
}

void FftFilterStereoBlock(int32_t init, int32_t tapsChanged, int32_t n, int32_t tapCount, const float* tapsA,
                          const float* tapsB, float* block, float* spectrumA, float* spectrumB, float* overlapA,
                          float* overlapB, float* work, int32_t spectrumMode, int32_t shared) {
    if (!block || !spectrumA || !overlapA || !work || !plat::dsp::IsFftSize(int64_t(2) * n)) return;
    // Sharing shares the spectrum only: each channel keeps its own overlap.
    if ((!shared && !spectrumB) || !overlapB) return;
    // With n = 512 up to 513 taps are used; one more would make the convolution wrap round inside
    // the 1024-point transform.
    tapCount = std::clamp(tapCount, 0, n + 1);
    const size_t spectrumBytes = size_t(2 * n + 2) * sizeof(float);
    // Starting clears the overlaps, so no tail of earlier audio leaks into the first block, and
    // clears work, which supplies the zero second half that FftFilterChannel expects and then
    // maintains.
    if (init == 1) {
        std::memset(spectrumA, 0, spectrumBytes);
        std::memset(work, 0, spectrumBytes);
        if (!shared) std::memset(spectrumB, 0, spectrumBytes);
        std::memset(overlapA, 0, size_t(n + 2) * sizeof(float));
        std::memset(overlapB, 0, size_t(n + 2) * sizeof(float));
        if (spectrumMode == 0) {
            SpectrumFromTaps(spectrumA, tapsA, tapCount, n);
            if (!shared) SpectrumFromTaps(spectrumB, tapsB, tapCount, n);
        }
    } else if (spectrumMode == 0) {
        if (tapsChanged == 1) SpectrumFromTaps(spectrumA, tapsA, tapCount, n);
        if (!shared) SpectrumFromTaps(spectrumB, tapsB, tapCount, n);
    }
    // In mode 1 the taps are finished spectra.
    const float* specA = spectrumMode == 0 ? spectrumA : tapsA;
    // When shared, the second channel reads the first one's spectrum, so spectrumB and tapsB may
    // be null.
    const float* specB = shared ? specA : (spectrumMode == 0 ? spectrumB : tapsB);
    if (!specA || !specB) return;
    // Spectrum A filters the odd floats and spectrum B the even ones. The two channels can share
    // work because the first call leaves its second half zero and this refill replaces the first
    // half.
    for (int32_t i = 0; i < n; ++i) work[i] = block[2 * i + 1];
    FftFilterChannel(n, block, specA, overlapA, work, 1, spectrumMode);
    for (int32_t i = 0; i < n; ++i) work[i] = block[2 * i];
    FftFilterChannel(n, block, specB, overlapB, work, 0, spectrumMode);
}

// ---- FIR ----

void FirFilterBlock(FirBlockArgs a) {
    if (!a.source || !a.destination || !a.taps || !a.delay1 || a.frames <= 0) return;
    if (a.channelMode == 1) {
        plat::dsp::FirFilter(*a.taps, *a.delay1, a.source, a.destination, a.frames);
        if (a.gain != 1.0f)
            for (int32_t i = 0; i < a.frames && FftBlocksRunning(); ++i) a.destination[i] *= a.gain;
        return;
    }
    // Stereo needs both scratch buffers and a second delay, because the taps are common but each
    // channel must keep its own filter history.
    if (!a.scratch1 || !a.scratch2 || !a.delay2) return;
    for (int32_t ch = 0; ch < 2; ++ch) {
        // Each channel is copied out before its slots are written, and the other channel's slots
        // are not touched, so source and destination may be the same block.
        for (int32_t i = 0; i < a.frames; ++i) a.scratch1[i] = a.source[2 * i + ch];
        plat::dsp::FirFilter(*a.taps, ch == 0 ? *a.delay1 : *a.delay2, a.scratch1, a.scratch2, a.frames);
        for (int32_t i = 0; i < a.frames; ++i) a.destination[2 * i + ch] = a.scratch2[i];
    }
    // The squared gain applies to stereo only: a gain of 0.5 scales a mono block by 0.5 but a
    // stereo block by 0.25.
    if (a.gain != 1.0f) {
        const float g2 = a.gain * a.gain;
        for (int32_t i = 0; i < 2 * a.frames && FftBlocksRunning(); ++i) a.destination[i] *= g2;
    }
}

void FilterBlock(int32_t mode, const FftFilterArgs& f, FirBlockArgs fir) {
    if (mode == 1) {
        FftFilterStereoBlock(f.init, f.tapsChanged, f.n, f.tapCount, f.tapsA, f.tapsB, f.block, f.spectrumA,
                             f.spectrumB, f.overlapA, f.overlapB, f.work, f.spectrumMode, f.shared);
    } else if (mode == 0) {
        // The arguments were passed by value, so forcing the gain to 1 does not change the
        // caller's copy.
        fir.gain = 1.0f;
        FirFilterBlock(fir);
    }
}

// ---- partitioned convolution ----

int32_t LayoutPartitions(int32_t mode, int32_t smallBlock, int32_t largeBlock, int32_t impulseLength,
                         ConvolutionState* s) {
    if (!s) return 0;
    std::memset(s->partSize, 0, sizeof s->partSize);
    std::memset(s->partOffset, 0, sizeof s->partOffset);
    s->partitionCount = 0;
    const int32_t b = smallBlock, c = largeBlock, l = impulseLength;
    if (b < 1 || l < 1 || (mode == 1 && c < b)) return 0;
    auto refuse = [s] {
        std::memset(s->partSize, 0, sizeof s->partSize);
        std::memset(s->partOffset, 0, sizeof s->partOffset);
        s->partitionCount = 0;
        return 0;
    };
    s->layoutMode = mode;
    if (mode == 0) {
        // Whole blocks are counted: b = 256 and l = 1000 give 3 partitions covering 768 samples.
        // Reaching kMaxPartitions is refused so that a zero-sized entry always follows the last
        // partition, which ConvolvePartitions may visit.
        s->blockCount = std::max(l / b, 1);
        s->largeCount = s->blockCount;
        s->ratio = 1;
        // An impulse shorter than one block still gets its one partition.
        if (s->blockCount >= kMaxPartitions) return refuse();
        for (int32_t i = 0; i < s->blockCount; ++i) {
            s->partSize[i] = 1;
            s->partOffset[i] = i;
            s->partitionCount = i + 1;
            if (int64_t(i + 1) * b >= l) break;
        }
        return 1;
    }
    s->blockCount = std::max(l / b, 1);
    s->largeCount = std::max(l / c, 1);
    if (s->blockCount < s->largeCount) s->blockCount = s->largeCount;
    s->partSize[0] = s->partSize[1] = 1;
    s->partOffset[0] = 0;
    s->partOffset[1] = 1;
    s->partitionCount = 2;
    int64_t total = 2 * int64_t(b);
    const int32_t top = std::max(c / b, 1);
    // Sizes double until they reach the large block, then stay there. With b = 256, c = 1024 and l
    // = 4096 the sizes are 1, 1, 2, 4, 4, 4 at offsets 0, 1, 2, 4, 8, 12, which cover 16 blocks.
    // The total starts one block ahead of what is covered, so a partition is added only while at
    // least one more small block of impulse remains.
    for (int32_t k = 1; k < (l / b) / 2 + 1; ++k) {
        total += int64_t(b) * s->partSize[k];
        if (total > l) break;
        if (k + 1 >= kMaxPartitions - 1) return refuse();  // the entry after the last stays clear
        // The shift is done in 64 bits and capped at 30, so neither it nor the product with b
        // overflows for long layouts.
        const int64_t grown = int64_t(1) << std::min(k, 30);
        s->partSize[k + 1] = int64_t(b) * grown >= c ? top : int32_t(grown);
        s->partOffset[k + 1] = s->partOffset[k] + s->partSize[k];
        s->partitionCount = k + 2;
    }
    // The output ring holds 2 x ratio blocks and a partition of s blocks runs every s blocks
    // of its phase: the ring must span twice the largest partition, and a whole number of
    // every partition's period.
    s->ratio = 1;
    // In the example of sizes up to 4 the ratio is 4, so the ring holds 8 blocks.
    for (int32_t i = 0; i < s->partitionCount; ++i) s->ratio = std::max(s->ratio, s->partSize[i]);
    return 1;
}

int32_t IsPartitionDue(int32_t phase, const int32_t* partSize, int32_t i) {
    // A size of zero marks an unused entry and is never due; testing it first also avoids a modulo
    // by zero. A partition of 4 blocks is due at phases 0 and 4 of an 8-block period.
    const int32_t s = partSize[i];
    return s != 0 && phase % s == 0 ? 1 : 0;
}

void ReadHistoryBlock(int32_t n, float* destination, int32_t channel, int32_t depth, const HistoryRing& ring) {
    if (!ring.start || ring.length <= 0 || !destination) return;
    // Positions count floats, two per frame, and depth 0 is the block that ends at the write
    // position. With n = 64, depth = 2, write = 100 and length = 1024 the start is 100 - 384 =
    // -284, wrapped to 740. Only one wrap is made, so the ring must be long enough for the depth
    // asked for.
    int64_t pos = int64_t(ring.write) - int64_t(2) * (depth + 1) * n;
    if (pos < 0) pos += ring.length;
    if (pos < 0) pos = 0;
    const int32_t off = channel == 2 ? 1 : 0;
    for (int32_t j = 0; j < n; ++j) {
        destination[j] = ring.start[pos + off];
        pos += 2;
        if (pos >= ring.length) pos -= ring.length;
    }
}

void ConvolvePartitions(int32_t n, const float* spectra, float* blockOut, float* spectrumWork, float* assembly,
                        float* ring, int32_t limit, int32_t blocksDone, const HistoryRing& history, int32_t channel,
                        ConvolutionState& s) {
    // The phase picks both the partitions that run and the ring slot that is played. blockCounter
    // is read but not advanced here, so both channels of a block must run with the same value.
    const int32_t period = 2 * s.ratio;
    const int32_t phase = s.blockCounter % period;
    // While the history fills, only as many partitions run as blocks have been processed.
    int32_t last = s.partitionCount;
    if (blocksDone < limit) last = std::min(last, blocksDone);
    last = std::min(last, kMaxPartitions - 1);
    const int32_t ringFloats = period * n;
    // The bound is inclusive, so partition 0 runs even when blocksDone is 0. Once the history is
    // full, the extra entry visited has size zero and is skipped.
    for (int32_t i = 0; i <= last && FftBlocksRunning(); ++i) {
        if (!IsPartitionDue(phase, s.partSize, i)) continue;
        const int32_t size = s.partSize[i], offset = s.partOffset[i];
        const int32_t span = n * size;  // samples of input and of impulse
        std::memset(assembly, 0, size_t(2 * span + 2) * sizeof(float));
        // Input blocks are laid out oldest first, beginning as many blocks back as the partition's
        // offset into the impulse. That delay makes the first output sample belong to the current
        // phase. The second half stays zero for the tail.
        for (int32_t j = 0; j < size; ++j) {
            const int32_t depth = offset - j;
            if (depth >= 0) ReadHistoryBlock(n, assembly + int64_t(j) * n, channel, depth, history);
        }
        // Each stored spectrum takes 2 x span + 1 floats, so partition i is shifted by i extra
        // floats. With n = 256 and sizes 1, 1, 2 the starts are 0, 513 and 1026. The float left
        // out is the imaginary part of the top bin, which is zero for a real signal and is put
        // back below.
        std::memcpy(spectrumWork, spectra + int64_t(offset) * 2 * n + i, size_t(2 * span + 1) * sizeof(float));
        spectrumWork[2 * span + 1] = 0.0f;
        ConvolveSpectrumBlock(span, assembly, spectrumWork);
        int32_t at = phase * n;
        // A result of 2 x span samples reaches into later blocks, so it is added to the ring and
        // wrapped. It never laps itself, since the ring spans twice the largest partition.
        for (int32_t k = 0; k < 2 * span; ++k) {
            ring[at] += assembly[k];
            if (++at >= ringFloats) at = 0;
        }
    }
    float* out = blockOut + (channel == 2 ? 1 : 0);
    float* now = ring + int64_t(phase) * n;
    for (int32_t k = 0; k < n; ++k) out[2 * k] = now[k];
    // The slot just played is emptied so that the sums for its next turn, one period later, start
    // from zero.
    std::memset(now, 0, size_t(n) * sizeof(float));
}

int32_t ConvolveChannelBlock(CDSPAEngine& e, int32_t n, int32_t channel) {
    ConvolutionState* s = e.convState;
    // These cases answer 0 without posting a reallocation or counting a passed block; only the
    // size check further down does both.
    if (!s || s->ratio < 1 || s->partitionCount < 1 || !e.ioBlock || n < 1) return 0;
    const int32_t ch = channel == 2 ? 1 : 0;
    int32_t largest = 0;
    int64_t spectrumEnd = 0;
    // Finds the largest partition, which sets the transform length, and the end of the furthest
    // stored spectrum, using the same offsets as ConvolvePartitions. The two formulas must change
    // together.
    for (int32_t i = 0; i < s->partitionCount; ++i) {
        largest = std::max(largest, s->partSize[i]);
        spectrumEnd = std::max(spectrumEnd, int64_t(s->partOffset[i]) * 2 * n + i + int64_t(2) * n * s->partSize[i] + 1);
    }
    const int64_t work = int64_t(2) * n * largest + 2;
    const HistoryRing& h = e.ioBlock->history;
    // For n = 256 and sizes 1, 1, 2, 4, 4, 4 this asks for 2048 ring floats, 2050 in each work
    // buffer, 8198 in the spectra and 8704 in the history.
    const bool fits = s->plansReady && s->rings[ch].floats >= int64_t(2) * s->ratio * n && s->assembly.floats >= work &&
                      s->spectrumWork[ch].floats >= work && s->spectra[ch].floats >= spectrumEnd &&
                      s->blockOut.floats >= 2 * n && h.start && h.length >= int64_t(2) * n * (s->blockCount + 1);
    if (!fits) {
        // The flag keeps repeated failing blocks from posting again. It is not cleared here, so
        // another request waits until it is reset elsewhere.
        if (!s->reallocRequested) {
            s->reallocRequested = 1;
            svc::dsphost::PostBufferReallocation(&e);
        }
        ++e.passedThrough;
        return 0;
    }
    ConvolvePartitions(n, s->spectra[ch].data, s->blockOut.data, s->spectrumWork[ch].data, s->assembly.data,
                       s->rings[ch].data, s->blockCount, s->blocksDone, h, channel, *s);
    return 1;
}

int32_t PrepareImpulseSpectrum(const ImpulseSpectrumArgs& a) {
    const int32_t d = a.divisor == 2 ? 2 : 1;
    if (!a.impulse || !a.spectra || a.transform <= 0 || a.samples <= 0 || a.unit <= 0) return 0;
    const int32_t points = a.transform / d;  // transform length at the convolution's rate
    // The second test bounds the copy below to at most points samples, so the impulse segment fits
    // in the transform.
    if (!plat::dsp::IsFftSize(points) || a.samples / d + 2 > 2 * points + 2) return 0;
    DspBuffer work;
    if (!AllocDspBuffer(work, (2 * int64_t(a.transform) + 2) / d)) return 0;
    const int32_t copy = a.samples / (2 * d);
    // One small block of impulse is unit / 2 samples at the full rate. With unit = 512, a divisor
    // of 2 and offset 4, reading starts at 256 x 4 / 2 = 512 samples. Start mode 1 reads from the
    // given pointer instead.
    const float* from = a.startMode == 1 ? a.impulse : a.impulse + int64_t(a.unit / d) * a.offset / 2;
    std::memcpy(work.data, from, size_t(copy) * sizeof(float));
    // The two activity values decide whether shaping happens at all, while the damp values set its
    // amount. A curve is required even for the shelving form.
    const bool shaped = (a.activityHigh != 100.0f || a.activityLow != 100.0f) && a.curve;
    if (shaped) {
        if (a.form == 1) {
            // The bands do not depend on the partition, so they are designed only for the one at
            // offset 0.
            if (a.offset == 0) {
                EqBandRequest bands[2];
                int32_t count = 0;
                ShelfBand* records[2] = {nullptr, nullptr};
                if (a.highDamp != 100.0f) {
                    // A damp of 100 gives 0 and is skipped, 50 gives -10 and 0 gives -20.
                    bands[count] = {-(20.0f - 0.2f * a.highDamp), 700.0f, 1.0f, 2};
                    records[count++] = a.bandA;
                }
                if (a.lowDamp != 100.0f) {
                    bands[count] = {-(20.0f - 0.2f * a.lowDamp), 4500.0f, 1.0f, 1};
                    records[count++] = a.bandB;
                }
                // Bands are designed one at a time because each writes to its own record, and a
                // null record skips just that band.
                for (int32_t i = 0; i < count; ++i)
                    if (records[i]) DesignEqBands(&bands[i], records[i], 1);
            }
        } else {
            ShapeSpectrumCurve(a.highDamp, a.lowDamp, a.curve, points, a.state ? a.state->curveForm : 1,
                               a.state ? a.state->sampleRate : 44100.0f, a.bandA, a.bandB);
        }
    }
    RealFftForward(work.data, points);
    // The curve is real, so scaling both parts of a bin alike changes its magnitude and, for
    // positive values, keeps its phase.
    if (shaped && a.form == 0)
        for (int32_t k = 0; k <= points / 2; ++k) {
            work.data[2 * k] *= a.curve[k];
            work.data[2 * k + 1] *= a.curve[k];
        }
    int32_t stored = 0;
    if (a.scaleMode == 1) {
        // unit / d is twice the small block at the convolution's rate, so this is the position
        // ConvolvePartitions reads from. points + 1 floats are stored, which leaves out the last
        // imaginary part; one more would run into the next partition.
        float* to = a.spectra + a.index + int64_t(a.unit / d) * a.offset;
        for (int32_t k = 0; k <= points; ++k) to[k] = work.data[k] / 500000.0f;
        stored = 1;
    }
    FreeDspBuffer(work);
    return stored;
}

int32_t ConvolutionLatency(int32_t extraDelay, int32_t rateDivisor, int32_t decimatorKind, int32_t layoutMode,
                           int32_t minBlock, int32_t block, int32_t impulseLength) {
    const int32_t h = decimatorKind == 2 ? 32 : decimatorKind == 1 ? 16 : decimatorKind;
    if (impulseLength < 1 || minBlock < 1) return 0;
    // The block is held between minBlock and the impulse length, so the divisions below never meet
    // zero.
    const int32_t e = std::clamp(block, minBlock, std::max(minBlock, impulseLength));
    double g;
    if (layoutMode == 1)
        g = std::max({double(impulseLength / minBlock), double(impulseLength / e), 1.0});
    else
        g = double(impulseLength / e);
    g = std::max(g, 1.0);
    // With an impulse of 4096, minBlock 256 and block 1024, layout 0 gives g = 4 and f = 2048 / 4
    // = 512, while layout 1 gives g = 16 and f = 128.
    const int32_t f = int32_t((impulseLength / 2) / g);
    int32_t extra = extraDelay && layoutMode == 0 ? 6096 : 0;
    // A reduced rate adds half of h: decimator kind 2 adds 16, so 512 becomes 528.
    if (rateDivisor != 1) extra = int32_t(h * 0.5 + extra);
    const int32_t play = DspPlayBlock();
    // No latency is reported when the play block is a whole multiple of f and nothing extra
    // applies, as with 1024 and 512. A very short impulse can make f zero, hence the test before
    // the modulo.
    if (f > 0 && play % f == 0 && extra == 0) return 0;
    return f + extra;
}

// ---- rate halving ----

void DecimateByTwo(float* buffer, float* destination, int32_t, int32_t n, int32_t mode) {
    if (!buffer || n <= 0) return;
    float* out = destination ? destination : buffer;
    if (mode == 0) {
        // Running forward makes this work in place, as the read position never falls behind the
        // write position. Samples are dropped without filtering, so any band limiting has to come
        // first.
        for (int32_t k = 0; k < n / 2 && FftBlocksRunning(); ++k) {
            out[2 * k] = buffer[4 * k];
            out[2 * k + 1] = buffer[4 * k + 1];
        }
    } else if (mode == 1) {
        for (int32_t k = 0; k < n && FftBlocksRunning(); ++k) out[k] = buffer[2 * k];
    } else {
        return;
    }
    // Both modes read 2n floats and leave n, so the destination needs room for 2n as well. An
    // unknown mode returns earlier and changes nothing.
    std::memset(out + n, 0, size_t(n) * sizeof(float));
}

void ExpandByTwo(float* buffer, int32_t, int32_t n) {
    if (!buffer || n <= 0) return;
    // Running backward keeps unread input intact, since frame k is written to frames 2k and 2k +
    // 1. Both samples are read first because at k = 0 the output covers its own input. Frames A, B
    // become 0, 2A, 0, 2B; doubling makes up for the level lost to the inserted zeros.
    for (int32_t k = n / 2 - 1; k >= 0 && FftBlocksRunning(); --k) {
        const float l = buffer[2 * k], r = buffer[2 * k + 1];
        buffer[4 * k + 2] = 2.0f * l;
        buffer[4 * k + 3] = 2.0f * r;
        buffer[4 * k] = 0.0f;
        buffer[4 * k + 1] = 0.0f;
    }
}
