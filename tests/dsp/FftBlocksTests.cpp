// The FFT and convolution blocks against direct convolution in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/FftBlocks.h"
#include "core/services/DspHostService.h"
#include "core/Memory.h"
#include "core/TestEnv.h"
#include "dsp/ConvRig.h"
#include "dsp/DirectDsp.h"
#include "platform/dsp/Fft.h"

using dsptest::RandomSignal;

namespace {

// The blocks under test run on seeded random signals and are compared, by relative RMS error, with
// convolution summed directly in double precision. Streaming filters are fed several blocks in a
// row with their state kept outside the loop, because the carry from one block to the next is
// where they can go wrong. The partitioned convolution builds on this: its layout is checked first
// as plain numbers, then its history ring, then whole runs through a rig, and last its refusal of
// oversized blocks and its memory. Latency and rate conversion are checked against written-out
// values.
class FftBlocks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kortest::UsePrivateConfigFolder();
        plat::dsp::InitFft(false);
    }
    void SetUp() override { svc::ResetAllServices(); }
};

// Picks one channel out of interleaved stereo: channel 1 of {a, b, c, d} reads the indices 1 and 3
// and gives {b, d}.
std::vector<float> Channel(const std::vector<float>& interleaved, int ch) {
    std::vector<float> v(interleaved.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = interleaved[2 * i + size_t(ch)];
    return v;
}

// sum_k x[t - k] h[k]
double DirectAt(const std::vector<float>& x, const std::vector<float>& h, size_t t) {
    double y = 0.0;
    // Early outputs have fewer terms: at t = 2 with five taps only k = 0, 1 and 2 are used, which
    // keeps t - k from going below zero. The impulse must not be empty, since size() - 1 would
    // wrap.
    const size_t top = std::min(t, h.size() - 1);
    for (size_t k = 0; k <= top; ++k) y += double(x[t - k]) * h[k];
    return y;
}

TEST_F(FftBlocks, ConvolveSpectrumBlockIsALinearConvolution) {
    for (int32_t count : {1, 8, 256, 4096}) {
        SCOPED_TRACE(count);
        const std::vector<float> x = RandomSignal(size_t(count), 1), h = RandomSignal(size_t(count), 2);
        // Zeros fill the second half: two signals of count samples give 2 * count - 1 outputs,
        // which fit a transform of 2 * count without wrapping round. The two extra floats hold the
        // last bin: for count 8, sixteen samples become nine complex bins, or 18 floats.
        std::vector<float> buf(size_t(2 * count) + 2, 0.0f), spectrum(size_t(2 * count) + 2, 0.0f);
        std::copy(x.begin(), x.end(), buf.begin());
        std::copy(h.begin(), h.end(), spectrum.begin());
        // Only the impulse is transformed beforehand; the signal goes into the block function as
        // samples and comes back as samples.
        RealFftForward(spectrum.data(), 2 * count);
        ConvolveSpectrumBlock(count, buf.data(), spectrum.data());
        const std::vector<double> want = dsptest::Convolve(x, h);
        EXPECT_LE(dsptest::RelativeRms(buf, want, want.size()), 1e-5);
    }
}

TEST_F(FftBlocks, WrappersRefuseSizesThatAreNotPowersOfTwo) {
    // Room for the accepted size as well: 32 samples need 34 floats.
    std::vector<float> b(40, 1.0f);
    RealFftForward(b.data(), 24);
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(RealFftInverseStatus(b.data(), 24), 0);
    EXPECT_EQ(RealFftInverseStatus(b.data(), 32), 1);
}

TEST_F(FftBlocks, FftFilterStereoAcrossBlocks) {
    struct Case {
        int32_t n, taps;
        bool shared;
    };
    // The tap counts reach from 1 to one more than the block. With 64 samples and 65 taps the
    // result is 64 + 65 - 1 = 128 long, just what a transform of twice the block can hold.
    for (const Case c : {Case{64, 65, false}, Case{256, 100, true}, Case{512, 1, false}, Case{1024, 513, false}}) {
        SCOPED_TRACE(c.n);
        const int32_t blocks = 6;
        const std::vector<float> tapsA = RandomSignal(size_t(c.taps), 5), tapsB = RandomSignal(size_t(c.taps), 6);
        const std::vector<float> x = RandomSignal(size_t(2 * c.n * blocks), 7);
        // The filter works in place, so the input is copied and x stays intact for the reference.
        std::vector<float> y = x;
        std::vector<float> specA(size_t(2 * c.n + 2)), specB(specA.size()), work(specA.size());
        // Declared outside the block loop: what one block leaves here is added to the next. The
        // first-block flag, b == 0, marks the start of a run.
        std::vector<float> ovA(size_t(c.n + 2)), ovB(ovA.size());
        for (int32_t b = 0; b < blocks; ++b)
            FftFilterStereoBlock(b == 0, 0, c.n, c.taps, tapsA.data(), tapsB.data(), y.data() + size_t(2 * c.n * b),
                                 specA.data(), specB.data(), ovA.data(), ovB.data(), work.data(), 0, c.shared);
        // The second channel through taps A, the first through taps B (A when shared).
        const std::vector<double> left = dsptest::Convolve(Channel(x, 0), c.shared ? tapsA : tapsB);
        const std::vector<double> right = dsptest::Convolve(Channel(x, 1), tapsA);
        // Only the samples that were put in are compared. The reference is longer by taps - 1, a
        // tail that would need further blocks to come out.
        EXPECT_LE(dsptest::RelativeRms(Channel(y, 0), left, size_t(c.n * blocks)), 1e-5);
        EXPECT_LE(dsptest::RelativeRms(Channel(y, 1), right, size_t(c.n * blocks)), 1e-5);
    }
}

TEST_F(FftBlocks, FftFilterUnitTapAndFinishedSpectra) {
    const int32_t n = 128;
    const std::vector<float> x = RandomSignal(size_t(4 * n), 9);
    // A single tap of 1 leaves a signal unchanged, so the input itself is the reference and no
    // convolution is needed.
    const float one = 1.0f;
    std::vector<float> y = x, specA(2 * n + 2), specB(2 * n + 2), work(2 * n + 2), ovA(n + 2), ovB(n + 2);
    for (int b = 0; b < 2; ++b)
        FftFilterStereoBlock(b == 0, 0, n, 1, &one, &one, y.data() + 2 * n * b, specA.data(), specB.data(), ovA.data(),
                             ovB.data(), work.data(), 0, 0);
    EXPECT_LE(dsptest::RelativeRms(y, x, x.size()), 1e-6);
    // Mode 1: the taps are spectra; bins from 2 on scaled by 2e-6, bins 0 and 1 kept.
    std::vector<float> flat(2 * n + 2, 0.0f);
    // Real parts stand at even indices, imaginary parts stay 0. Scaled by 2e-6, 500000 becomes 1,
    // the flat spectrum of a single unit tap, so the output must again equal the input.
    for (int32_t k = 0; k <= n; ++k) flat[size_t(2 * k)] = 500000.0f;
    y = x;
    for (int b = 0; b < 2; ++b)
        FftFilterStereoBlock(b == 0, 0, n, 0, flat.data(), flat.data(), y.data() + 2 * n * b, specA.data(), specB.data(),
                             ovA.data(), ovB.data(), work.data(), 1, 0);
    EXPECT_LE(dsptest::RelativeRms(y, x, x.size()), 1e-6);
}

TEST_F(FftBlocks, FirFilterBlockAcrossBlocksAndItsGain) {
    const std::vector<float> h = RandomSignal(33, 3);
    plat::dsp::FirTaps taps;
    // One set of taps serves both channels and each run below, while the delays hold signal
    // history and belong to one channel and one run.
    ASSERT_EQ(plat::dsp::FirInitTaps(taps, h.data(), 33), 1);
    for (int32_t mode : {1, 2}) {
        for (float gain : {1.0f, 2.0f}) {
            // Mode and gain in one number: 21 in a failure message means mode 2 with gain 1.
            SCOPED_TRACE(mode * 10 + int(gain));
            plat::dsp::FirDelay d1, d2;
            // Made anew for each mode and gain, so that no samples of the previous run reach the
            // first outputs of this one.
            plat::dsp::FirInitDelay(d1, 33);
            plat::dsp::FirInitDelay(d2, 33);
            const int32_t frames = 100, blocks = 5, ch = mode == 1 ? 1 : 2;
            const std::vector<float> x = RandomSignal(size_t(frames * blocks * ch), 4);
            std::vector<float> y(x.size()), s1(frames), s2(frames);
            // With 33 taps, the first 32 outputs of a block still need samples of the block
            // before. They come from the delays, so blocks must be passed in order with the same
            // two delays.
            for (int32_t b = 0; b < blocks; ++b) {
                FirBlockArgs a;
                a.frames = frames;
                a.source = x.data() + size_t(b * frames * ch);
                a.destination = y.data() + size_t(b * frames * ch);
                a.scratch1 = s1.data();
                a.scratch2 = s2.data();
                a.taps = &taps;
                a.delay1 = &d1;
                a.delay2 = &d2;
                a.channelMode = mode;
                a.gain = gain;
                FirFilterBlock(a);
            }
            const double g = mode == 1 ? gain : gain * gain;  // a stereo block gets the gain squared
            for (int c = 0; c < ch; ++c) {
                std::vector<double> want = dsptest::Convolve(ch == 1 ? x : Channel(x, c), h);
                for (double& v : want) v *= g;
                const std::vector<float> got = ch == 1 ? y : Channel(y, c);
                EXPECT_LE(dsptest::RelativeRms(got, want, size_t(frames * blocks)), 1e-5);
            }
            plat::dsp::FirFreeDelay(d1);
            plat::dsp::FirFreeDelay(d2);
        }
    }
    // The dispatcher: mode 0 the FIR at gain 1, other modes nothing.
    plat::dsp::FirDelay d;
    plat::dsp::FirInitDelay(d, 33);
    // The output starts at a value that the filter would not produce from this input, so an
    // untouched buffer can be told from a written one.
    std::vector<float> in(64, 1.0f), out(64, -3.0f);
    FirBlockArgs a;
    a.frames = 64;
    a.source = in.data();
    a.destination = out.data();
    a.taps = &taps;
    a.delay1 = &d;
    // Mode 0 must ignore this gain; if it were used, the last output would be five times the sum
    // of the taps.
    a.gain = 5.0f;
    FilterBlock(7, FftFilterArgs{}, a);
    EXPECT_EQ(out[0], -3.0f);
    FilterBlock(0, FftFilterArgs{}, a);
    // With an input of constant 1, an output holds the sum of the taps once 33 samples have gone
    // in, that is from index 32 on; index 63 is well past that.
    EXPECT_NEAR(out[63], std::accumulate(h.begin(), h.end(), 0.0), 1e-5);
    plat::dsp::FirFreeDelay(d);
    plat::dsp::FirFreeTaps(taps);
}

TEST_F(FftBlocks, PartitionLayouts) {
    ConvolutionState s;
    // The sizes grow until they reach the ratio 4096 / 256 = 16. The first five, 1, 1, 2, 4 and 8,
    // cover 16 small blocks, and 15 partitions of 16 cover the other 240, together the 256 blocks
    // of the impulse in 20 partitions.
    ASSERT_EQ(LayoutPartitions(1, 256, 4096, 65536, &s), 1);
    EXPECT_EQ(s.ratio, 16);
    EXPECT_EQ(s.partitionCount, 20);
    EXPECT_EQ(s.blockCount, 256);
    EXPECT_EQ(s.largeCount, 16);
    // Each offset is the sum of the sizes before it, so the partitions follow one another without
    // gap or overlap; from index 5 on this gives 16, 32 and so on up to 240.
    const int32_t sizes[5] = {1, 1, 2, 4, 8}, offsets[5] = {0, 1, 2, 4, 8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.partSize[i], sizes[i]);
        EXPECT_EQ(s.partOffset[i], offsets[i]);
    }
    for (int i = 5; i < 20; ++i) {
        EXPECT_EQ(s.partSize[i], 16) << i;
        EXPECT_EQ(s.partOffset[i], 16 * (i - 4)) << i;
    }
    EXPECT_EQ(s.partSize[20], 0);
    ASSERT_EQ(LayoutPartitions(0, 256, 256, 2560, &s), 1);
    EXPECT_EQ(s.partitionCount, 10);
    EXPECT_EQ(s.ratio, 1);
    EXPECT_EQ(s.partSize[9], 1);
    EXPECT_EQ(s.partOffset[9], 9);
    EXPECT_EQ(s.partSize[10], 0);  // the earlier layout's entries were cleared
    // Not a whole number of blocks: the partitions laid out are counted.
    ASSERT_EQ(LayoutPartitions(0, 256, 256, 2600, &s), 1);
    EXPECT_EQ(s.partitionCount, 10);
    // Shorter than one block: one partition.
    ASSERT_EQ(LayoutPartitions(0, 256, 256, 100, &s), 1);
    EXPECT_EQ(s.partitionCount, 1);
    // More than 2048 entries are refused.
    EXPECT_EQ(LayoutPartitions(0, 64, 64, 64 * 3000, &s), 0);
    EXPECT_EQ(s.partitionCount, 0);
    EXPECT_EQ(s.partSize[0], 0);
    EXPECT_EQ(LayoutPartitions(1, 64, 64, 64 * 5000, &s), 0);
    // A partition of size 4 is due at block 4 but not at block 6. Entry 3 has size 0 and must
    // answer 0 even for block 0, where a remainder by zero would be undefined.
    int32_t due[4] = {1, 2, 4, 0};
    EXPECT_EQ(IsPartitionDue(4, due, 2), 1);
    EXPECT_EQ(IsPartitionDue(6, due, 2), 0);
    EXPECT_EQ(IsPartitionDue(0, due, 3), 0);
}

TEST_F(FftBlocks, HistoryReadsWrapAtTheRingEnds) {
    std::vector<float> ring(40);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = float(i);
    // The ring is 20 stereo frames, and each float holds its own index. The write position counts
    // floats: 8 lies just behind the four frames 0 to 3.
    HistoryRing h{ring.data(), 8, 40, 40, 40};  // write after frame 3
    float d[4];
    ReadHistoryBlock(4, d, 1, 0, h);  // frames 0..3, first channel
    EXPECT_EQ(d[0], 0.0f);
    EXPECT_EQ(d[3], 6.0f);
    // Two blocks of four frames back is 16 floats before position 8, that is -8, which wraps to
    // 32. The second channel of frames 16 to 19 then reads 33, 35, 37 and 39.
    ReadHistoryBlock(4, d, 2, 1, h);  // 8 frames back: wraps to the end (frames 16..19)
    EXPECT_EQ(d[0], 33.0f);
    EXPECT_EQ(d[3], 39.0f);
}

// Relative RMS error of one output block (both channels) of a convolution run.
double BlockError(const std::vector<float>& out, const std::vector<float> (&x)[2], const std::vector<float> (&h)[2],
                  int32_t block, int32_t index) {
    double err = 0, ref = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int32_t i = 0; i < block; ++i) {
            // Counted in frames from the start of the whole run, so the reference includes input
            // of earlier blocks: block 3 of 256 frames starts at t = 768.
            const size_t t = size_t(index * block + i);
            const double want = DirectAt(x[ch], h[ch], t);
            const double d = out[2 * t + size_t(ch)] - want;
            err += d * d;
            ref += want * want;
        }
    // The error is relative to the energy of the reference, so the block must not be silent.
    return std::sqrt(err / ref);
}

TEST_F(FftBlocks, PartitionedConvolutionAgainstDirectConvolution) {
    struct Case {
        int32_t mode, small, large, length, blocks;
        // The direct sum costs one multiplication per tap and sample, so the long case names the
        // blocks worth checking.
        std::vector<int32_t> checked;  // empty: every block
    };
    const Case cases[] = {
        {0, 512, 512, 8192, 20, {}},
        {1, 64, 512, 4096, 70, {}},
        {1, 128, 1024, 3000, 30, {}},
        // The long impulse: the first blocks and where each partition size enters, the last
        // partition and the tail.
        {1, 256, 4096, 65536, 260, {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 100, 240, 241, 255, 256, 259}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length * 10 + c.mode);
        std::vector<float> h[2] = {RandomSignal(size_t(c.length), 21), RandomSignal(size_t(c.length), 22)};
        dsptest::ConvRig rig;
        ASSERT_TRUE(rig.Prepare(c.mode, c.small, c.large, h));
        const std::vector<float> in = RandomSignal(size_t(2 * c.small * c.blocks), 23);
        std::vector<float> out(in.size());
        for (int32_t b = 0; b < c.blocks; ++b)
            ASSERT_TRUE(rig.Process(in.data() + size_t(2 * c.small * b), out.data() + size_t(2 * c.small * b)));
        const std::vector<float> x[2] = {Channel(in, 0), Channel(in, 1)};
        // The uniform layout and the growing one both cover whole small blocks of the impulse.
        std::vector<float> used[2] = {h[0], h[1]};
        // The end of the last partition, in small blocks, is how much of the impulse the layout
        // covers. For 65536 samples in blocks of 256 it is 240 + 16 = 256 blocks, the whole
        // impulse. When the length is not a multiple of the block, the reference is cut to the
        // covered part.
        const int32_t covered = rig.engine.convState->partOffset[rig.engine.convState->partitionCount - 1] +
                                rig.engine.convState->partSize[rig.engine.convState->partitionCount - 1];
        // The minimum keeps the impulse from being padded when the layout reaches beyond its end.
        for (auto& v : used) v.resize(std::min(v.size(), size_t(covered * c.small)));
        std::vector<int32_t> checked = c.checked;
        if (checked.empty())
            for (int32_t b = 0; b < c.blocks; ++b) checked.push_back(b);
        for (int32_t b : checked) EXPECT_LE(BlockError(out, x, used, c.small, b), 1e-4) << "block " << b;
    }
}

TEST_F(FftBlocks, ABlockThatDoesNotFitPassesThroughAndAsksForRoom) {
    static int posted = 0;
    posted = 0;
    svc::dsphost::Patch().PostBufferReallocation = [](CDSPAEngine*) { ++posted; };
    std::vector<float> h[2] = {RandomSignal(4096, 1), RandomSignal(4096, 2)};
    dsptest::ConvRig rig;
    ASSERT_TRUE(rig.Prepare(1, 256, 1024, h));
    // Twice the block the buffers were made for.
    EXPECT_EQ(ConvolveChannelBlock(rig.engine, 512, 1), 0);
    EXPECT_EQ(ConvolveChannelBlock(rig.engine, 512, 2), 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(rig.engine.convState->reallocRequested, 1);
    EXPECT_EQ(rig.engine.passedThrough, 2);
    // A restart resets without allocating; the made size runs again.
    const int32_t made = MemTypeCounter(kDspMemType);
    ResetConvolutionBuffers(rig.engine);
    EXPECT_EQ(MemTypeCounter(kDspMemType), made);
    // The refusals must not spoil the buffers: the block size they were made for is processed
    // again after the reset.
    EXPECT_EQ(ConvolveChannelBlock(rig.engine, 256, 1), 1);
}

TEST_F(FftBlocks, ConvolutionBuffersGoBackWithTheirSizes) {
    const int32_t before = MemTypeCounter(kDspMemType);
    for (int32_t half : {0, 1}) {
        SCOPED_TRACE(half);
        CDSPAEngine e(kDspKindConvolution);
        // The layout has to come first, since the buffer sizes are taken from it; without one the
        // allocator returns 0, as checked further down.
        ASSERT_EQ(LayoutPartitions(1, 256, 4096, 65536, e.convState), 1);
        e.convState->blockSize = 256;
        e.convState->rateDivisor = half ? 2 : 1;
        const int32_t made = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocConvolutionBuffers(e, 1, half), 1);
        // Halving the rate halves the block and so the ring: 2 * 16 * 256 = 8192 floats at full
        // rate, 2 * 16 * 128 = 4096 at half rate.
        EXPECT_EQ(e.convState->rings[0].floats, 2 * 16 * (256 / (half ? 2 : 1)));
        const int32_t once = MemTypeCounter(kDspMemType);
        ASSERT_EQ(AllocConvolutionBuffers(e, 1, half), 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), once);
        FreeConvolutionBuffers(e, 1);
        EXPECT_EQ(MemTypeCounter(kDspMemType), made);
        ASSERT_EQ(AllocConvolutionBuffers(e, 0, half), 1);  // the destructor frees these
    }
    EXPECT_EQ(MemTypeCounter(kDspMemType), before);
    // Block sizes out of range are kept to the range before anything is sized; no layout, nothing.
    CDSPAEngine e(kDspKindConvolution);
    EXPECT_EQ(AllocConvolutionBuffers(e, 1, 0), 0);
    LayoutPartitions(0, 256, 256, 1024, e.convState);
    // The size kept is a power of two from 32 to 16384. A value in between goes down, 1000 to 512,
    // and values outside go to the nearer end, 3 to 32 and 100000 to 16384.
    for (const auto& [asked, kept] : {std::pair{100000, 16384}, {3, 32}, {1000, 512}}) {
        e.convState->blockSize = asked;
        ASSERT_EQ(AllocConvolutionBuffers(e, 1, 0), 1);
        // The corrected size is written back to the state, so the processing code and the buffers
        // agree on it.
        EXPECT_EQ(e.convState->blockSize, kept);
        EXPECT_EQ(e.convState->blockIn.floats, 2 * kept);
        FreeConvolutionBuffers(e, 1);
    }
}

TEST_F(FftBlocks, ConvolutionLatency) {
    struct Case {
        // Worked example for a block of 3000: 65536 / 3000 gives 21 whole blocks, and 32768 / 21
        // gives 1560. The play block of 4096 is not a multiple of that, so the latency is 1560.
        // With a block of 1024 the same steps give 64 and 512, which divides 4096, and the latency
        // is 0.
        int32_t extra, divisor, kind, layout, minBlock, block, length, want;
    };
    // The play block is 4096 while playback does not say.
    const Case cases[] = {
        {0, 1, 0, 0, 256, 1024, 65536, 0},     // f = 32768 / 64 = 512 divides 4096
        {0, 1, 0, 0, 256, 3000, 65536, 1560},  // f = 32768 / 21, truncated
        {1, 1, 0, 0, 256, 1024, 65536, 512 + 6096},
        {1, 1, 0, 1, 256, 1024, 65536, 0},     // non-uniform: no extra, g = 256, f = 128
        {0, 1, 0, 1, 256, 3000, 65536, 0},     // g = max(256, 21) = 256
        {0, 2, 2, 0, 256, 1024, 65536, 512 + 16},
        {0, 2, 1, 0, 256, 1024, 65536, 512 + 8},
        {0, 2, 5, 0, 256, 1024, 65536, 512 + 2},
        {0, 1, 0, 0, 3000, 100, 65536, 1560},  // the block raised to the minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvolutionLatency(c.extra, c.divisor, c.kind, c.layout, c.minBlock, c.block, c.length), c.want)
            << c.block << " " << c.layout << " " << c.divisor;
}

TEST_F(FftBlocks, DecimationAndExpansionAreExact) {
    std::vector<float> b(16);
    for (size_t i = 0; i < b.size(); ++i) b[i] = float(i + 1);
    std::vector<float> d = b;
    // A null destination means in place. What lies behind the kept frames is set to 0, so no old
    // samples remain in the second half.
    DecimateByTwo(d.data(), nullptr, 2, 8, 0);  // 8 frames -> frames 0, 2, 4, 6
    EXPECT_EQ(d, (std::vector<float>{1, 2, 5, 6, 9, 10, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<float> to(16, -1.0f);
    DecimateByTwo(b.data(), to.data(), 2, 8, 1);  // every second float
    EXPECT_EQ(to, (std::vector<float>{1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<float> e = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0};
    // Four frames become eight: zeros go to the even frames and the doubled samples to the odd
    // ones. Doubling keeps the mean level, since (0 + 2x) / 2 = x.
    ExpandByTwo(e.data(), 2, 8);
    EXPECT_EQ(e, (std::vector<float>{0, 0, 2, 4, 0, 0, 6, 8, 0, 0, 10, 12, 0, 0, 14, 16}));
    // Expanding a decimated block of a signal held at even frames gives it back, times 2.
    std::vector<float> r = d;
    ExpandByTwo(r.data(), 2, 8);
    // The kept frames were (1, 2) and (5, 6). After expansion they stand doubled in frames 1 and
    // 3, so index 2 holds 2 * 1 and index 7 holds 2 * 6.
    EXPECT_EQ(r[2], 2.0f);
    EXPECT_EQ(r[7], 12.0f);
}

}  // namespace
