// The analyzers' rings and engines: the feed's geometry, formats and restarts, the pulls, the
// level, spectrum, correlation, direction and bit engines on tone, noise and full-scale
// fixtures, and a feed that allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "analysis/engine/AnalyzerFeeds.h"
#include "analysis/engine/LevelMeters.h"
#include "analysis/engine/VisuAnalyzer.h"
#include "analysis/engine/VisuDataManager.h"
#include "analysis/engine/VisuScales.h"
#include "analysis/engine/ColourWaveform.h"
#include "core/SampleInfo.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/RecordUnit.h"
#include "support/AllocationCount.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A recording-side ring (the target is the newest frame) already sized for the fixture.
struct Ring {
    explicit Ring(int32_t channels = 2, int32_t kind = 2) : m(kind) { m.ResizeRing(kVisuMinCapacity, channels); }
    // In device buffers of at most 16384 frames, so that the ring keeps its size.
    void Feed(const std::vector<float>& frames, int32_t channels = 2) {
        const int32_t n = int32_t(frames.size()) / channels;
        for (int32_t at = 0; at < n; at += 16384) {
            const int32_t k = std::min(16384, n - at);
            ASSERT_EQ(m.Feed(false, false, frames.data() + size_t(at) * channels, kVisuFmtFloat, channels, k, 0, k, 0), k);
        }
    }
    VisuDataManager m;
};

std::vector<float> Stereo(int32_t n, float (*l)(int32_t), float (*r)(int32_t)) {
    std::vector<float> v(size_t(n) * 2);
    for (int32_t i = 0; i < n; ++i) v[size_t(i) * 2] = l(i), v[size_t(i) * 2 + 1] = r(i);
    return v;
}

TEST(AnalyzerRing, FirstFeedFlagsItsGeometryAndTheUiTickSizesTheRing) {
    struct Case {
        int32_t deviceFrames, channels, capacity;
    } cases[] = {{1024, 2, 131072}, {32768, 2, 262144}, {256, 1, 131072}};
    for (const Case& c : cases) {
        VisuDataManager m(2);
        std::vector<int16_t> data(size_t(c.deviceFrames) * c.channels, 1000);
        EXPECT_EQ(m.Feed(false, false, data.data(), kVisuFmt16, c.channels, c.deviceFrames, 0, c.deviceFrames, 0), 0);
        EXPECT_FALSE(m.HasRing());
        m.Service();
        EXPECT_EQ(m.Capacity(), c.capacity);
        EXPECT_EQ(m.RingChannels(), c.channels);
        EXPECT_EQ(m.Feed(false, false, data.data(), kVisuFmt16, c.channels, c.deviceFrames, 0, c.deviceFrames, 0),
                  c.deviceFrames);
        // Beyond the device buffer: nothing.
        EXPECT_EQ(m.Feed(false, false, data.data(), kVisuFmt16, c.channels, c.deviceFrames, 1, c.deviceFrames, 0), 0);
    }
}

TEST(AnalyzerRing, EveryFormatArrivesAsFloatAndANegativeCodeAsSilence) {
    const int16_t s16[2] = {-32768, 16384};
    const unsigned char s24[6] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x3F};  // -2^23, 2^22 - 1
    const int32_t s32[2] = {INT32_MIN, 1 << 29};
    const float sf[2] = {-0.25f, 0.75f};
    struct Case {
        const void* data;
        int32_t format;
        float left, right;
    } cases[] = {{s16, kVisuFmt16, -1.0f, 0.5f},
                 {s24, kVisuFmt24, -1.0f, float(double((1 << 22) - 1) / double(1 << 23))},
                 {s32, kVisuFmt32, -1.0f, 0.25f},
                 {sf, kVisuFmtFloat, -0.25f, 0.75f},
                 {sf, -1, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Ring ring;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(ring.m.Feed(false, false, c.data, c.format, 2, 1, 0, 1, 0), 1);
        VisuAnalOsci osci(&ring.m);
        osci.Configure(kVisuSnapshot, 2, 2, 0);
        ASSERT_NE(ring.m.AddReader(&osci, 0), 0);
        ASSERT_TRUE(osci.PullAndAnalyse());
        float out[4] = {9, 9, 9, 9};
        VisuRequest r;
        r.kind = kVisuReqOsci;
        r.samples = out;
        r.framesExpected = 2;
        ASSERT_TRUE(osci.GetResult(r, nullptr)) << c.format;
        EXPECT_FLOAT_EQ(out[0], c.left) << c.format;
        EXPECT_FLOAT_EQ(out[1], c.right) << c.format;
    }
}

TEST(AnalyzerRing, PullsFollowTheTargetAndTheRestarts) {
    // A snapshot below the frames wanted copies what lies before the target.
    Ring ring;
    ring.Feed(Stereo(300, [](int32_t i) { return float(i); }, [](int32_t) { return 0.0f; }));
    VisuAnalOsci osci(&ring.m);
    osci.Configure(kVisuSnapshot, 1200, 2, 0);
    ring.m.AddReader(&osci, 0);
    ASSERT_TRUE(osci.PullAndAnalyse());
    std::vector<float> out(2400);
    VisuRequest r;
    r.kind = kVisuReqOsci;
    r.samples = out.data();
    r.framesExpected = 299;  // target = newest frame 299: frames 0..298
    ASSERT_TRUE(osci.GetResult(r, nullptr));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[298 * 2], 298.0f);
    r.framesExpected = 1200;
    EXPECT_FALSE(osci.GetResult(r, nullptr)) << "frames expected differ from the pull";

    // A stream reader more than a capacity behind starts at the oldest frame kept.
    VisuAnalPeak peak(&ring.m);
    peak.Configure(kVisuStream, 1000, 2, 0);
    ring.m.AddReader(&peak, 0);
    ring.Feed(Stereo(kVisuMinCapacity / 4, [](int32_t) { return 0.9f; }, [](int32_t) { return 0.0f; }));
    for (int i = 0; i < 4; ++i)
        ring.Feed(Stereo(kVisuMinCapacity / 4, [](int32_t) { return 0.5f; }, [](int32_t) { return 0.0f; }));
    ASSERT_TRUE(peak.PullAndAnalyse());
    EXPECT_EQ(ring.m.FindReader(&peak)->readPos, ring.m.WritePosition() - 1);
    EXPECT_EQ(peak.States()[0].f[1], 0.5f) << "the frames older than the ring were skipped";

    // A restart at position 0 re-anchors every reader and resets its engine.
    std::vector<float> one = Stereo(4, [](int32_t) { return 0.25f; }, [](int32_t) { return 0.25f; });
    ASSERT_EQ(ring.m.Feed(true, false, one.data(), kVisuFmtFloat, 2, 4, 0, 4, 0), 4);
    EXPECT_EQ(ring.m.WritePosition(), 4);
    ring.m.Service();
    EXPECT_EQ(ring.m.FindReader(&peak)->readPos, 0);
    EXPECT_EQ(peak.States()[0].f[2], 0.0f);
}

TEST(AnalyzerRing, AMonoSourceFillsBothChannelsAndNoReaderMeansNotWatched) {
    Ring ring(1);
    EXPECT_FALSE(ring.m.Watched());
    std::vector<float> mono = {0.1f, 0.2f, 0.3f, 0.4f};
    ring.Feed(mono, 1);
    VisuAnalOsci osci(&ring.m, kVisuReqPhase);
    osci.Configure(kVisuSnapshot, 3, 2, 0);
    ring.m.AddReader(&osci, 0);
    EXPECT_TRUE(ring.m.Watched());
    ASSERT_TRUE(osci.PullAndAnalyse());
    float out[6];
    VisuRequest r;
    r.kind = kVisuReqPhase;
    r.samples = out;
    r.framesExpected = 3;
    ASSERT_TRUE(osci.GetResult(r, nullptr));
    for (int f = 0; f < 3; ++f) EXPECT_EQ(out[f * 2], out[f * 2 + 1]);
}

TEST(AnalyzerRing, ThePlaybackTargetIsTheAudiblePositionAndAJumpStartsAnew) {
    static int64_t audible = 0;
    VisuDataManager m(1);
    m.SetPositionSource([] { return audible; });
    m.SetPlaying(true);
    m.ResizeRing(kVisuMinCapacity, 2);
    std::vector<float> block(2048, 0.5f);
    ASSERT_EQ(m.Feed(true, false, block.data(), kVisuFmtFloat, 2, 1024, 0, 1024, 5000), 1024);
    ASSERT_EQ(m.Feed(false, false, block.data(), kVisuFmtFloat, 2, 1024, 0, 1024, 6024), 1024);
    VisuAnalOsci osci(&m);
    osci.Configure(kVisuSnapshot, 500, 2, 0);
    audible = 5000 + 700;
    m.AddReader(&osci, 0);
    EXPECT_EQ(m.FindReader(&osci)->readPos, 700);
    ASSERT_TRUE(osci.PullAndAnalyse());
    EXPECT_EQ(m.FindReader(&osci)->readPos, 700) << "the snapshot ends at the audible frame";
    // A loop back to 5000: the ring starts there again.
    ASSERT_EQ(m.Feed(false, false, block.data(), kVisuFmtFloat, 2, 1024, 0, 1024, 5000), 1024);
    EXPECT_EQ(m.WritePosition(), 1024);
}

TEST(AnalyzerRing, TheFeedAllocatesNothing) {
    Ring ring;
    VisuAnalPeak peak(&ring.m);
    peak.Configure(kVisuStream, 13107, 2, 0);
    ring.m.AddReader(&peak, 0);
    std::vector<int16_t> data(512, 1200);
    kortest::CountRenderAllocations(true);
    kortest::MarkRenderThread(true);
    for (int i = 0; i < 1000; ++i) ring.m.Feed(i == 0, false, data.data(), kVisuFmt16, 2, 256, 0, 256, 0);
    // A geometry it cannot take is only flagged.
    ring.m.Feed(false, false, data.data(), kVisuFmt16, 2, 65536, 0, 256, 0);
    kortest::MarkRenderThread(false);
    kortest::CountRenderAllocations(false);
    EXPECT_EQ(kortest::RenderAllocations(), 0);
}

// The recording side follows one unit, the first that feeds once the feed is on (two units'
// buffers would interleave in one ring); a stopped unit switches it off, and switched on again
// it starts clear with the next unit that feeds.
TEST(AnalyzerRing, TheRecordFeedFollowsTheFirstUnitUntilItIsSwitchedOff) {
    AnalysisService s;
    FillAnalyzerFeeds(s);
    VisuDataManager& m = RecordVisuData();
    m.ResizeRing(kVisuMinCapacity, 2);
    VisuAnalOsci osci(&m, kVisuReqPhase);
    osci.Configure(kVisuSnapshot, 4, 2, 0);
    const int32_t key = m.AddReader(&osci, 0);
    RecordUnit a{}, b{};
    a.ru_Channels = b.ru_Channels = 2;
    a.ru_BytesPerSample = b.ru_BytesPerSample = 2;
    const std::vector<int16_t> fromA(512, 8192), fromB(512, -16384);
    auto feed = [&](RecordUnit* u) { s.FeedRecordAnalyzers(u, (u == &a ? fromA : fromB).data(), 1024, -1); };
    auto newest = [&] {
        float out[8] = {};
        VisuRequest r;
        r.kind = kVisuReqPhase;
        r.samples = out;
        r.framesExpected = 4;
        return osci.PullAndAnalyse() && osci.GetResult(r, nullptr) ? out[6] : -1.0f;
    };
    SwitchRecordFeed(false);
    feed(&a);
    EXPECT_EQ(m.WritePosition(), 0) << "off";
    SwitchRecordFeed(true);
    feed(&a), feed(&b), feed(&a);
    EXPECT_EQ(m.WritePosition(), 512) << "the second unit's buffer left out";
    EXPECT_EQ(newest(), 0.25f);
    // The level record's blocks: the followed unit's two buffers, metered.
    RecordLevelBlock got[8];
    ASSERT_EQ(TakeRecordLevelBlocks(got, 8), 2);
    for (const RecordLevelBlock& g : got) {
        if (&g == got + 2) break;
        EXPECT_EQ(g.frames, 256);
        EXPECT_EQ(g.peak[0], 8192);
        EXPECT_EQ(g.sumOfSquares[1], 256.0 * 8192 * 8192 / 32768);
    }
    EXPECT_EQ(TakeRecordLevelBlocks(got, 8), 0);
    SwitchRecordFeed(false);
    feed(&a);
    EXPECT_EQ(m.WritePosition(), 512);
    SwitchRecordFeed(true);
    EXPECT_EQ(m.WritePosition(), 0) << "cleared";
    feed(&b), feed(&a);
    EXPECT_EQ(m.WritePosition(), 256);
    EXPECT_EQ(newest(), -0.5f);
    // A full queue keeps the oldest 64 and drops what comes after.
    DropRecordLevelBlocks();
    for (int i = 0; i < 70; ++i) feed(&b);
    int32_t taken = 0;
    for (int32_t n; (n = TakeRecordLevelBlocks(got, 8)) > 0;) taken += n;
    EXPECT_EQ(taken, 64);
    EXPECT_EQ(got[7].peak[0], 16384);
    SwitchRecordFeed(false);
    m.RemoveReader(key);
    m.FreeRing();
}

// ---- levels ----------------------------------------------------------------------------------

// A record buffer metered for the level record: the upper 16 bits of each width, -32768 at
// 32768, a mono block on both channels, sums scaled for UpdateLevelChannel.
TEST(LevelRecord, RecordBuffersAreMeteredByTheirUpperSixteenBits) {
    struct Case {
        int32_t bps, channels;
        std::vector<int32_t> values;  // the 16-bit values, interleaved
        int32_t peak[2];
        double sum[2];
    } cases[] = {
        {2, 2, {-32768, 100, 32767, -200}, {32768, 200}, {(32768.0 * 32768 + 32767.0 * 32767) / 32768, 50000.0 / 32768}},
        {3, 2, {-16384, 4096, 8192, -4096}, {16384, 4096}, {(16384.0 * 16384 + 8192.0 * 8192) / 32768, 1024}},
        {4, 2, {1, -1, -32768, 0}, {32768, 1}, {(1.0 + 32768.0 * 32768) / 32768, 1.0 / 32768}},
        {2, 1, {-3000, 2000}, {3000, 3000}, {13e6 / 32768, 13e6 / 32768}},
        {2, 4, {10, 20, 99, 99, -30, -40, 99, 99}, {30, 40}, {1000.0 / 32768, 2000.0 / 32768}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        for (int32_t v : c.values) {
            // Lower bytes hold noise that must not count.
            for (int32_t b = 0; b < c.bps - 2; ++b) bytes.push_back(0xA5);
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t((v >> 8) & 0xFF));
        }
        int32_t peaks[2];
        double sums[2];
        MeterInterleavedBlock(bytes.data(), c.bps, c.channels, int32_t(c.values.size()) / c.channels, peaks, sums);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(peaks[ch], c.peak[ch]) << c.bps << "/" << c.channels << " ch " << ch;
            EXPECT_DOUBLE_EQ(sums[ch], c.sum[ch]) << c.bps << "/" << c.channels << " ch " << ch;
        }
    }
}

struct PeakFixture {
    PeakFixture() : peak(&ring.m) {
        peak.Configure(kVisuStream, 13107, 2, 0);
        ring.m.AddReader(&peak, 0);
    }
    VisuLevel Analyse(const std::vector<float>& frames, uint32_t now, const VisuParams& p = VisuParams{}) {
        ring.Feed(frames);
        VisuRequest r;
        r.kind = kVisuReqPeak;
        r.settings = &p;
        r.levels = levels;
        r.levelCount = 2;
        r.now = now;
        ring.m.Analyse(ring.m.FindReader(&peak)->key, r);
        return levels[0];
    }
    Ring ring;
    VisuAnalPeak peak;
    VisuLevel levels[2];
};

TEST(AnalyzerPeak, ClipsOfEitherSignAreCountedInRunsOfTwoOrMore) {
    struct Case {
        std::vector<float> left;
        float clips;
    } cases[] = {
        {{1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 0.2f}, 5},                  // square at full scale: every sample
        {{32767.0f / 32768, 32767.0f / 32768, 0.1f}, 2},             // positive integer full scale
        {{0.2f, -1.0f, 0.2f, 1.0f, 0.2f}, 0},                         // single clipped samples
        {{0.99f, 0.99f, 0.99f}, 0},
    };
    for (const Case& c : cases) {
        PeakFixture fx;
        std::vector<float> frames;
        for (float v : c.left) frames.push_back(v), frames.push_back(0.0f);
        frames.push_back(0.0f), frames.push_back(0.0f);  // the target sits on the last frame
        EXPECT_EQ(fx.Analyse(frames, 10).v[kLevClips], c.clips);
    }
}

TEST(AnalyzerPeak, FallHoldAndTheHalfSecondWindow) {
    PeakFixture fx;
    // The newest frame waits for the next pull (it is the target): a silent one.
    const auto level = [](float v) {
        std::vector<float> f(4000, v);
        f[3998] = f[3999] = 0;
        return f;
    };
    // A constant signal: the falling peak equals the current value.
    VisuLevel l = fx.Analyse(level(0.5f), 1000);
    EXPECT_FLOAT_EQ(l.v[kLevFalling], 0.5f);
    EXPECT_FLOAT_EQ(l.v[kLevHold], 0.5f);
    l = fx.Analyse(level(0.5f), 1100);
    EXPECT_FLOAT_EQ(l.v[kLevFalling], 0.5f);
    // Quieter: the peak falls from 0.5 by exp(-dt / peakDecay); the hold stays for peakHold.
    VisuParams p;
    l = fx.Analyse(level(0.1f), 1433, p);
    EXPECT_NEAR(l.v[kLevFalling], 0.5f * std::exp(-333.0f / 333.0f), 1e-5);
    EXPECT_FLOAT_EQ(l.v[kLevHold], 0.5f);
    l = fx.Analyse(level(0.1f), 1100 + 500 + 1736, p);
    EXPECT_NEAR(l.v[kLevHold], 0.5f * std::exp(-1.0f), 1e-5);
    EXPECT_FLOAT_EQ(l.v[kLevMaxPeak], 0.5f);
    // The window peak: the highest of the window that ended last.
    EXPECT_FLOAT_EQ(l.v[kLevWindowPeak], 0.5f);
    EXPECT_FLOAT_EQ(fx.Analyse(level(0.1f), 1100 + 500 + 1736 + 600, p).v[kLevWindowPeak], 0.1f);

    PeakFixture forever;
    VisuParams hold;
    hold.peakHold = -1;
    forever.Analyse(level(0.8f), 100, hold);
    EXPECT_FLOAT_EQ(forever.Analyse(level(0.01f), 100000, hold).v[kLevHold], 0.8f);
}

// ---- spectrum --------------------------------------------------------------------------------

// |X(k)| / N of the windowed block in double precision.
std::vector<double> Dft(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> m(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) re += x[i] * std::cos(2 * kPi * k * i / n), im -= x[i] * std::sin(2 * kPi * k * i / n);
        m[k] = std::hypot(re, im) / double(n);
    }
    return m;
}

TEST(AnalyzerSpectrum, BlocksMatchADoublePrecisionDftForEveryWindowAndAverage) {
    constexpr int32_t n = 256;
    for (int32_t window : {-1, 0, 1, 2, 3, 7}) {
        Ring ring;
        VisuAnalFft fft(&ring.m);
        fft.SetWindowId(window);
        fft.Configure(kVisuStream, n, 10, 1);
        ring.m.AddReader(&fft, 0);
        // Two blocks: a tone at bin 20, then at bin 33; L and R averaged (L + R) / 2.
        std::vector<float> frames;
        std::vector<double> a(n), b(n);
        for (int32_t i = 0; i < 2 * n + 1; ++i) {
            const double v = i < n ? 0.8 * std::sin(2 * kPi * 20 * i / n) : 0.4 * std::cos(2 * kPi * 33 * i / n);
            frames.push_back(float(v)), frames.push_back(float(v * 0.5));
        }
        ring.Feed(frames);
        ASSERT_TRUE(fft.PullAndAnalyse()) << window;
        EXPECT_EQ(fft.BlockCount(), 2);
        std::vector<float> table;
        VisuAnalFft::MakeWindow(table, window, n);
        for (int32_t i = 0; i < n; ++i) {
            a[size_t(i)] = double(frames[size_t(i) * 2] + frames[size_t(i) * 2 + 1]) * 0.5 * table[size_t(i)];
            b[size_t(i)] = double(frames[size_t(n + i) * 2] + frames[size_t(n + i) * 2 + 1]) * 0.5 * table[size_t(i)];
        }
        const std::vector<double> da = Dft(a), db = Dft(b);
        for (int32_t k = 0; k <= n / 2; ++k)
            ASSERT_NEAR(fft.Spectrum()[k], (da[size_t(k)] + db[size_t(k)]) / 2, 2e-5) << "window " << window << " bin " << k;
    }
}

TEST(AnalyzerSpectrum, AShortPullWaitsAndALoudBinZeroIsDiscarded) {
    Ring ring;
    VisuAnalFft fft(&ring.m);
    fft.Configure(kVisuStream, 2048, 50, 1);
    ring.m.AddReader(&fft, 0);
    ring.Feed(std::vector<float>(2 * 1000, 0.1f));
    EXPECT_FALSE(fft.PullAndAnalyse());
    EXPECT_EQ(ring.m.FindReader(&fft)->readPos, 0);
    // A DC of 40 (not a signal from the device) gives bin 0 above 10.
    ring.Feed(std::vector<float>(2 * 2000, 40.0f));
    EXPECT_FALSE(fft.PullAndAnalyse());
}

TEST(AnalyzerSpectrum, FiftyLogBandsAt2048PeakWhereTheToneIs) {
    Ring ring;
    VisuAnalFft fft(&ring.m);
    fft.SetWindowId(2);
    fft.Configure(kVisuStream, 2048, 50, 1);
    ring.m.AddReader(&fft, 0);
    std::vector<float> frames;
    for (int32_t i = 0; i < 2049; ++i) {
        const float v = float(0.5 * std::sin(2 * kPi * 1000.0 * i / 44100.0));
        frames.push_back(v), frames.push_back(v);
    }
    ring.Feed(frames);
    std::vector<float> edges(50);
    const double ratio = std::pow(10.0, std::log10(22050.0 / 40.0) / 50);
    double e = 40;
    for (float& x : edges) x = float(e), e *= ratio;
    VisuParams p;
    p.flags = 0x10;
    p.fftSmoothingId = 2;
    std::vector<VisuLevel> bands(50);
    VisuRequest r;
    r.kind = kVisuReqSpectrum;
    r.settings = &p;
    r.levels = bands.data();
    r.levelCount = 50;
    r.bandEdges = edges.data();
    r.bandEdgeCount = 50;
    r.sampleRate = 44100;
    r.now = 1;
    ASSERT_TRUE(ring.m.Analyse(ring.m.FindReader(&fft)->key, r));
    int32_t best = 0;
    for (int32_t i = 1; i < 50; ++i)
        if (bands[size_t(i)].v[kLevFalling] > bands[size_t(best)].v[kLevFalling]) best = i;
    // The band at the tone (within a band either side).
    EXPECT_GT(edges[size_t(best)], 1000.0 / (ratio * ratio));
    EXPECT_LT(edges[size_t(best)], 1000.0 * ratio * ratio);
    // A Hann-windowed sine of 0.5: about a quarter in its peak bin.
    EXPECT_NEAR(bands[size_t(best)].v[kLevFalling], 0.125f, 0.03f);
    // Low bands narrower than a bin repeat the band before them and share one serial.
    EXPECT_EQ(bands[2].v[kLevSerial], bands[3].v[kLevSerial]);
    EXPECT_EQ(bands[2].v[kLevFalling], bands[1].v[kLevFalling]);
    EXPECT_NE(bands[1].v[kLevSerial], bands[2].v[kLevSerial]);
}

// ---- correlation, direction, bits ------------------------------------------------------------

float Meter(int32_t kind, float (*l)(int32_t), float (*r)(int32_t), int32_t frames, float* lower = nullptr) {
    Ring ring;
    VisuAnalMeter m(&ring.m, kind);
    m.Configure(kVisuStream, 800, 2, 0);
    m.SetMeterTimes(true, 44100, kind == kVisuReqCorrelation ? 1400.0f : 300.0f, kind == kVisuReqCorrelation ? 80000.0f : 150.0f);
    ring.m.AddReader(&m, 0);
    ring.Feed(Stereo(frames, l, r));
    m.PullAndAnalyse();
    if (lower) *lower = m.Result()[0];
    return m.Result()[1];
}

float Noise(int32_t i) {
    static std::mt19937 g(7);
    static std::vector<float> v;
    if (v.empty())
        for (int k = 0; k < 200000; ++k) v.push_back(std::uniform_real_distribution<float>(-0.5f, 0.5f)(g));
    return v[size_t(i) % v.size()];
}

TEST(AnalyzerMeters, CorrelationOfMonoInvertedOneSidedAndSilence) {
    constexpr int32_t n = 120000;
    EXPECT_NEAR(Meter(kVisuReqCorrelation, Noise, Noise, n), 0.0f, 0.02f);
    EXPECT_NEAR(Meter(kVisuReqCorrelation, Noise, [](int32_t i) { return -Noise(i); }, n), 1.0f, 0.02f);
    EXPECT_NEAR(Meter(kVisuReqCorrelation, Noise, [](int32_t) { return 0.0f; }, n), 0.5f, 0.02f);
    // Uncorrelated noise: 0.5 on average.
    EXPECT_NEAR(Meter(kVisuReqCorrelation, Noise, [](int32_t i) { return Noise(i + 77777); }, n), 0.5f, 0.15f);
    EXPECT_EQ(Meter(kVisuReqCorrelation, [](int32_t) { return 0.0f; }, [](int32_t) { return 0.0f; }, 1000), 0.0f);
}

TEST(AnalyzerMeters, DirectionCentredLeftAndRight) {
    constexpr int32_t n = 120000;
    EXPECT_NEAR(Meter(kVisuReqDirection, Noise, Noise, n), 0.5f, 0.01f);
    EXPECT_NEAR(Meter(kVisuReqDirection, Noise, [](int32_t) { return 0.0f; }, n), 0.75f, 0.02f);
    EXPECT_NEAR(Meter(kVisuReqDirection, [](int32_t) { return 0.0f; }, Noise, n), 0.25f, 0.02f);
}

TEST(AnalyzerMeters, BitsOfIntegerAndFloatMaterial) {
    struct Case {
        const char* what;
        float (*sample)(int32_t);
        int32_t bits;
    } cases[] = {
        {"16-bit, odd values", [](int32_t i) { return float(2 * (i % 1000) + 1) / 32768.0f; }, 16},
        {"16-bit, even values", [](int32_t i) { return float(2 * (i % 1000) + 2) / 32768.0f; }, 15},
        {"8-bit", [](int32_t i) { return float((i % 100) - 50) / 128.0f; }, 8},
        {"24-bit", [](int32_t i) { return float(2 * (i % 1000) + 1) / 8388608.0f; }, 24},
        {"float", [](int32_t i) { return float(std::sin(double(i) * 0.001)) * 0.3f; }, 33},
    };
    for (const Case& c : cases) {
        Ring ring;
        VisuAnalBit bit(&ring.m);
        bit.Configure(kVisuStream, 800, 2, 0);
        bit.SetMeterTimes(true, 44100, 1000, 400);
        ring.m.AddReader(&bit, 0);
        ring.Feed(Stereo(4000, c.sample, c.sample));
        ASSERT_TRUE(bit.PullAndAnalyse());
        VisuBitUsage u;
        VisuRequest r;
        r.kind = kVisuReqBits;
        r.bits = &u;
        ASSERT_TRUE(bit.GetResult(r, nullptr));
        if (c.bits > 32) {
            EXPECT_TRUE(u.over32) << c.what;
        } else {
            EXPECT_EQ(u.bits, c.bits) << c.what;
        }
        EXPECT_EQ(u.reported, 0) << "the first result after a reset";
        ASSERT_TRUE(bit.GetResult(r, nullptr));
        EXPECT_EQ(u.reported, 1);
    }
}

}  // namespace

// ---- scale marks and palettes ----------------------------------------------------------------

namespace {

std::vector<int32_t> Levels(const std::vector<VisuScaleMark>& marks) {
    std::vector<int32_t> v;
    for (const VisuScaleMark& m : marks) v.push_back(m.level);
    return v;
}

TEST(AnalyzerScales, MarksByAxisLengthRangeAndShape) {
    std::vector<VisuScaleMark> m;
    // 300 pixels for 60 dB: every 5 dB, lines inside, labels every 10 dB and at the ends.
    ASSERT_TRUE(BuildVisuScaleMarks(m, -60, 0, 0, 300, true, false, false));
    ASSERT_EQ(Levels(m), (std::vector<int32_t>{-60, -55, -50, -45, -40, -35, -30, -25, -20, -15, -10, -5, 0}));
    EXPECT_EQ(m[0].kind, 2);
    EXPECT_EQ(m[1].kind, 1);
    EXPECT_EQ(m[2].kind, 3);
    EXPECT_EQ(m[12].kind, 2);
    EXPECT_EQ(m[1].pixel, 25);
    EXPECT_EQ(m[2].text, "-50 dB");
    // 100 pixels: under 2.5 pixels per dB, every 10 dB.
    ASSERT_TRUE(BuildVisuScaleMarks(m, -60, 0, 0, 100, true, false, false));
    EXPECT_EQ(Levels(m), (std::vector<int32_t>{-60, -50, -40, -30, -20, -10, 0}));
    // Nonlinear: -10 dB at 55 % of the axis, 2 dB apart above it.
    ASSERT_TRUE(BuildVisuScaleMarks(m, -60, 0, 0, 200, false, true, false));
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].level == -10) {
            EXPECT_EQ(m[i].pixel, 110);
            EXPECT_EQ(m[i + 1].level, -8);
        }
    // From -10 dB: every 2 dB from the start; a vertical axis labels plain numbers but 0.
    ASSERT_TRUE(BuildVisuScaleMarks(m, -10, 0, 0, 200, false, false, true));
    EXPECT_EQ(Levels(m), (std::vector<int32_t>{-10, -8, -6, -4, -2, 0}));
    EXPECT_EQ(m[1].text, "-8");
    EXPECT_EQ(m.back().text, "[0 dB]") << "with a reference peak";
    EXPECT_FALSE(BuildVisuScaleMarks(m, 0, 0, 0, 200, true, false, false));
    EXPECT_EQ(m.size(), 6u) << "an empty range keeps the marks";
}

TEST(AnalyzerScales, LevelsToPixelsBetweenAndBeyondTheMarks) {
    std::vector<VisuScaleMark> m;
    ASSERT_TRUE(BuildVisuScaleMarks(m, -60, 0, 10, 310, true, false, false));
    EXPECT_EQ(VisuLevelToPixel(m, -90, -1), 10);
    EXPECT_EQ(VisuLevelToPixel(m, 6, -1), 310);
    EXPECT_EQ(VisuLevelToPixel(m, -6, -1), 280);
    EXPECT_EQ(VisuLevelToPixel(m, -52.5f, -1), 47);
    EXPECT_EQ(VisuLevelToPixel({}, -6, -1), -1);
}

TEST(AnalyzerScales, PalettesStretchOverTheEntries) {
    std::string text;
    for (int i = 0; i < 256; ++i) text += std::to_string(i) + " " + std::to_string(255 - i) + " 7\n";
    uint32_t c[256];
    auto rgb = [](int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; };
    ASSERT_TRUE(ParseVisuPalette(text.data(), text.size(), c, 256, 1.0f));
    EXPECT_EQ(c[0], 0u);
    for (int k = 1; k < 256; ++k) ASSERT_EQ(c[k], rgb(k, 255 - k, 7)) << k;
    ASSERT_TRUE(ParseVisuPalette(text.data(), text.size(), c, 256, 2.0f));
    for (int k = 1; k < 128; ++k) {
        ASSERT_EQ(c[2 * k - 1], rgb(k, 255 - k, 7)) << k;
        ASSERT_EQ(c[2 * k], rgb(k, 255 - k, 7)) << k;
    }
    // A short file: its last line fills the rest; a bad line or value ends the reading.
    const std::string shortText = "0 0 0\n10 20 30\r\n40 50 60\nbad\n1 1 1\n";
    ASSERT_TRUE(ParseVisuPalette(shortText.data(), shortText.size(), c, 256, 1.0f));
    EXPECT_EQ(c[1], rgb(10, 20, 30));
    EXPECT_EQ(c[2], rgb(40, 50, 60));
    EXPECT_EQ(c[255], rgb(40, 50, 60));
    const std::string outOfRange = "0 0 0\n300 0 0\n";
    ASSERT_TRUE(ParseVisuPalette(outOfRange.data(), outOfRange.size(), c, 256, 1.0f));
    EXPECT_EQ(c[1], 0u);
    EXPECT_FALSE(ParseVisuPalette(text.data(), text.size(), c, 256, 0.05f));
    EXPECT_FALSE(ParseVisuPalette(text.data(), text.size(), c, 256, 11.0f));
}

// The palette reader as it was, each line through sscanf: the reference for the line scanner.
bool PaletteThroughSscanf(const char* text, size_t size, uint32_t* colours, int32_t count, float factor) {
    if (!(factor >= 0.1f && factor <= 10.0f) || !colours || count <= 0) return false;
    std::fill(colours, colours + count, 0u);
    size_t at = 0;
    int32_t i = 0, d = 0, c = 0;
    bool any = false;
    uint32_t last = 0;
    for (; i < 256 && (c = int32_t(factor * float(i))) < count; ++i) {
        if (at >= size) break;
        char line[257];
        size_t n = 0;
        while (at < size && text[at] != '\n' && n < 256) line[n++] = text[at++];
        while (at < size && text[at] != '\n') ++at;
        if (at < size) ++at;
        if (n && line[n - 1] == '\r') --n;
        line[n] = 0;
        int r, g, b;
        char extra;
        const int got = std::sscanf(line, "%d %d %d %c", &r, &g, &b, &extra);
        if (got < 3 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) break;
        last = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
        any = true;
        for (int32_t e = d + 1; e <= c && e < count; ++e) colours[e] = last;
        d = c;
    }
    if (any)
        for (int32_t k = i; d < count - 1; ++k) {
            const int32_t e = int32_t(factor * float(k));
            if (e >= count) break;
            if (e > d) colours[e] = last, d = e;
        }
    return true;
}

// Numbers as sscanf takes them and leaves them: signs, leading zeros, white space of every
// kind, values past int and long (cut to an int: 4294967296 reads as 0), a 0 byte or the
// 256-character cut inside a line, trailing words; random lines of such pieces.
TEST(AnalyzerScales, PaletteLinesReadAsSscanfReadsThem) {
    const char* numbers[] = {"0", "7", "255", "256", "-1", "+12", "-0", "007", "4294967296", "4294967551",
                             "-4294967041", "2147483648", "9223372036854775807", "9223372036854775808",
                             "-9223372036854775808", "-9223372036854775809", "18446744073709551616",
                             "99999999999999999999999", "-18446744073709551616", "+", "-", "x", "1e2", "0x1F"};
    const char* gaps[] = {" ", "  ", "\t", "\v", "\f", "\r", "", ",", " \r "};
    std::mt19937 rng(7);
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    auto line = [&] {
        std::string l;
        if (pick(4) == 0) l += std::string(pick(260), ' ');
        const size_t parts = 1 + pick(5);
        for (size_t k = 0; k < parts; ++k) {
            if (k) l += pick(12) ? std::string(gaps[pick(std::size(gaps))]) : std::string(1, '\0');
            l += pick(3) ? std::to_string(pick(300)) : numbers[pick(std::size(numbers))];
        }
        if (pick(6) == 0) l += pick(2) ? " tail" : "\r";
        return l;
    };
    const float factors[] = {0.1f, 0.5f, 1.0f, 1.111f, 2.0f, 3.7f, 10.0f};
    const int32_t counts[] = {1, 17, 256, 300};
    int tookLines = 0;
    for (int run = 0; run < 1500; ++run) {
        std::string text;
        const size_t lines = pick(4) ? pick(30) : 256 + pick(10);
        for (size_t k = 0; k < lines; ++k) {
            text += pick(5) ? std::to_string(pick(256)) + " " + std::to_string(pick(256)) + " " +
                                  std::to_string(pick(256))
                            : line();
            text += pick(6) ? "\n" : "\r\n";
        }
        if (pick(3) == 0 && !text.empty()) text.pop_back();
        const float factor = factors[pick(std::size(factors))];
        const int32_t count = counts[pick(std::size(counts))];
        std::vector<uint32_t> got(size_t(count) + 2, 0xDEADBEEFu), want(got);
        const bool ok = ParseVisuPalette(text.data(), text.size(), got.data() + 1, count, factor);
        ASSERT_EQ(ok, PaletteThroughSscanf(text.data(), text.size(), want.data() + 1, count, factor));
        ASSERT_EQ(got, want) << "run " << run << " factor " << factor << " count " << count << "\n" << text;
        tookLines += got[size_t(count)] != 0;
    }
    EXPECT_GT(tookLines, 300) << "enough palettes read to the end to tell";
}

}  // namespace

// ---- colour waveforms ------------------------------------------------------------------------

namespace {

struct Sample {
    explicit Sample(int64_t frames, int32_t channels = 1) {
        std::memset(static_cast<void*>(&si), 0, sizeof si);
        si.si_Rate = 44100;
        si.si_Channels = channels;
        si.si_SampleBytes = 2;
        si.si_Size = frames * channels;
    }
    ~Sample() { colourwave::Free(&si); }
    SampleInfo si;
};

int32_t Distance(uint32_t a, uint32_t b) {
    int32_t d = 0;
    for (int shift : {0, 8, 16}) {
        const int32_t x = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
        d += x * x;
    }
    return d;
}

TEST(ColourWaveform, BlocksOfFiftyMillisecondsAndTheLastPartialOne) {
    Sample s(441100);
    std::vector<int16_t> data(441100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i < 220500 ? 8000 * std::sin(0.06 * double(i)) : int(i % 7) * 3000 - 9000);
    colourwave::Init(&s.si);
    colourwave::Compute(&s.si, data.data(), 0, int64_t(data.size()));
    colourwave::Finish(&s.si);
    int32_t perBlock = 0;
    const std::vector<uint32_t> c = colourwave::Colours(&s.si, &perBlock);
    EXPECT_EQ(perBlock, 2205);
    ASSERT_EQ(c.size(), 201u);
    // Equal audio, equal colours; the tone and the buzz differ.
    EXPECT_EQ(c[10], c[20]);
    EXPECT_EQ(c[150], c[160]);
    EXPECT_GT(Distance(c[10], c[150]), 3000);
    // The partial last block (100 frames of the buzz) has the buzz's colour too.
    EXPECT_LT(Distance(c[200], c[150]), 200);
    uint32_t at = 0;
    ASSERT_TRUE(colourwave::ColourAt(&s.si, 2205 * 10 + 5, &at));
    EXPECT_EQ(at, c[10]);
}

TEST(ColourWaveform, SignaturesAreDeterministicAndNearForSimilarAudio) {
    auto colour = [](double amplitude, double step, int noise) {
        colourwave::BlockSignature b;
        for (int i = 0; i < 2205; ++i)
            b.Add(int32_t(amplitude * std::sin(step * i)) + (noise ? (i * 7919 % 211) - 105 : 0) * noise);
        return b.Colour();
    };
    struct Golden {
        double amplitude, step;
        int noise;
        uint32_t colour;
    } golden[] = {
        {0, 0, 0, 0x00000000u},
        {16384, 0.0628, 0, 0x003640CEu},  // a loud slow tone: red
        {16384, 1.5, 0, 0x00719E36u},     // a loud fast one: green
        {4000, 0.2, 40, 0x005D7E2Cu},     // a quieter tone with noise
    };
    for (const Golden& g : golden) {
        const uint32_t c = colour(g.amplitude, g.step, g.noise);
        EXPECT_EQ(c, g.colour) << g.amplitude << " " << g.step << " " << g.noise;
        EXPECT_EQ(c, colour(g.amplitude, g.step, g.noise)) << "the same audio";
    }
    // A slightly quieter or slightly higher tone stays near; another kind of sound does not.
    const uint32_t tone = colour(16384, 0.0628, 0);
    EXPECT_LT(Distance(tone, colour(15000, 0.0628, 0)), 200);
    EXPECT_LT(Distance(tone, colour(16384, 0.07, 0)), 200);
    EXPECT_GT(Distance(tone, colour(16384, 1.5, 0)), 3000);
}

// A pattern cut from the searched colours is found where it was cut, the last possible
// offset included; the mean distance is truncated before it is held against the threshold.
TEST(ColourWaveform, APatternIsFoundAtEachOffsetIncludingTheLast) {
    std::vector<uint32_t> s(40);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(i * 37 % 251) | uint32_t(i * 91 % 241) << 8 | uint32_t(i * 13 % 239) << 16;
    for (size_t at : {size_t(0), size_t(17), s.size() - 5}) {
        const std::vector<int64_t> found = colourwave::FindPattern(s.data() + at, 5, s.data(), s.size(), 1);
        EXPECT_EQ(found, std::vector<int64_t>{int64_t(at)}) << at;
    }
    // One block off by 10 in red over a pattern of 4: D = 100, mean 25.
    std::vector<uint32_t> p(s.begin() + 8, s.begin() + 12);
    p[2] = (p[2] & ~0xFFu) | (((p[2] & 0xFF) + 10) & 0xFF);
    EXPECT_TRUE(colourwave::FindPattern(p.data(), p.size(), s.data(), s.size(), 25).empty());
    EXPECT_EQ(colourwave::FindPattern(p.data(), p.size(), s.data(), s.size(), 26), std::vector<int64_t>{8});
    // Threshold 0 finds nothing; 3200 every offset of a sequence of near colours.
    std::vector<uint32_t> grey(30, 0x00808080u);
    grey[7] = 0x00909090u;
    EXPECT_TRUE(colourwave::FindPattern(grey.data(), 3, grey.data(), grey.size(), 0).empty());
    EXPECT_EQ(colourwave::FindPattern(grey.data(), 3, grey.data(), grey.size(), 3200).size(), 28u);
    // An empty or a longer pattern finds nothing; a pattern as long as the search, one offset.
    EXPECT_TRUE(colourwave::FindPattern(grey.data(), 0, grey.data(), grey.size(), 3200).empty());
    EXPECT_TRUE(colourwave::FindPattern(grey.data(), 31, grey.data(), grey.size(), 3200).empty());
    EXPECT_EQ(colourwave::FindPattern(grey.data(), 30, grey.data(), grey.size(), 1).size(), 1u);
    // The progress hears every 64 offsets and may stop the search.
    std::vector<uint32_t> flat(300, 0x00404040u);
    int64_t heard = 0;
    const std::vector<int64_t> stopped = colourwave::FindPattern(flat.data(), 2, flat.data(), flat.size(), 1, [&](int64_t done) {
        heard = done;
        return done < 128;
    });
    EXPECT_EQ(heard, 128);
    EXPECT_EQ(stopped.size(), 128u);
}

// Colours read from the data for the search, whatever the draw modes: whole blocks for a
// pattern, every block with audio for the searched sample.
TEST(ColourWaveform, BlockColoursComeFromTheDataWithOrWithoutTheLastPartialBlock) {
    Sample s(2205 * 4 + 100);
    std::vector<int16_t> data(size_t(s.si.si_Size));
    for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i < 2205 * 2 ? 8000 * std::sin(0.06 * double(i)) : int(i % 7) * 3000 - 9000);
    colourwave::Init(&s.si);
    colourwave::Compute(&s.si, data.data(), 0, int64_t(data.size()));
    colourwave::Finish(&s.si);
    const std::vector<uint32_t> stored = colourwave::Colours(&s.si);
    int32_t perBlock = 0;
    const std::vector<uint32_t> all = colourwave::BlockColours(&s.si, false, &perBlock);
    EXPECT_EQ(perBlock, 2205);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(stored.begin(), stored.begin() + 5), all);
    EXPECT_EQ(colourwave::BlockColours(&s.si, true).size(), 4u);
    Sample empty(0);
    EXPECT_TRUE(colourwave::BlockColours(&empty.si, false).empty());
}


// ---- level windows' records ----------------------------------------------------------------

TEST(LevelRecord, ClipsWindowsHoldsAndRms) {
    // Runs of full-scale blocks of either sign (32768 from -32768, 32767 from +32767).
    const struct {
        std::vector<int32_t> peaks;
        int32_t clips;
    } runs[] = {{{32767}, 0}, {{32768, 32767}, 2}, {{32767, 32768, 32767}, 3}, {{32767, 100, 32768}, 0}, {{32766, 32766}, 0}};
    for (const auto& r : runs) {
        LevelChannel c;
        for (int32_t p : r.peaks) UpdateLevelChannel(c, p, 0, 0, 10);
        EXPECT_EQ(c.clipCount, r.clips);
    }

    // The window peak and RMS change only at 500 ms boundaries; RMS from every 1024 samples.
    LevelChannel c;
    UpdateLevelChannel(c, 8000, 0, 0, 500);  // opens the first window
    // 1024 samples of 4096: the meter path's sum for the 16-bit scale is sum(x^2) / 32768.
    const double sum = 1024.0 * 4096.0 * 4096.0 / 32768.0;
    UpdateLevelChannel(c, 4096, sum / 2, 512, 600);
    EXPECT_EQ(c.rms, 0.0f) << "fewer than 1024 samples";
    UpdateLevelChannel(c, 4096, sum / 2, 512, 700);
    EXPECT_FLOAT_EQ(c.rms, 4096.0f);
    EXPECT_EQ(c.windowPeak, 8000.0f) << "the first window";
    UpdateLevelChannel(c, 2000, 0, 0, 999);
    EXPECT_EQ(c.windowPeak, 8000.0f);
    UpdateLevelChannel(c, 1000, 0, 0, 1000);
    EXPECT_EQ(c.windowPeak, 4096.0f) << "the highest of 600..999";
    EXPECT_FLOAT_EQ(c.windowRms, (0 + 4096.0f + 4096.0f + 4096.0f) / 4.0f);
    EXPECT_EQ(c.maxPeak, 8000.0f);

    // Fall by peakDecay; the hold waits peakHold, then falls by its own decay; -1 keeps it.
    LevelMeterData d;
    UpdateLevelChannel(d.ch[0], 16384, 0, 0, 1000);
    UpdateLevelChannel(d.ch[0], 16384, 0, 0, 1500);  // a window closes with a peak in it
    DecayLevels(d, 1333, LevelDecaySettings{333, 500, 1736});
    EXPECT_NEAR(d.ch[0].falling, 16384.0f * std::exp(-1.0f), 0.01f);
    EXPECT_EQ(d.ch[0].held, 16384.0f) << "within the hold time";
    DecayLevels(d, 1000 + 500 + 1736, LevelDecaySettings{333, 500, 1736});
    EXPECT_NEAR(d.ch[0].held, 16384.0f * std::exp(-1.0f), 0.01f);
    LevelMeterData forever;
    UpdateLevelChannel(forever.ch[1], 20000, 0, 0, 10);
    DecayLevels(forever, 100000, LevelDecaySettings{333, -1, 1736});
    EXPECT_EQ(forever.ch[1].held, 20000.0f);

    // A partial reset keeps holds and maxima; a full one clears everything.
    ResetLevelMeterData(forever, false);
    EXPECT_EQ(forever.ch[1].falling, 0.0f);
    EXPECT_EQ(forever.ch[1].maxPeak, 20000.0f);
    ResetLevelMeterData(forever, true);
    EXPECT_EQ(forever.ch[1].maxPeak, 0.0f);
}

TEST(LevelRecord, BandsFollowTheBinsAndTheSpectrumInputIsScaled) {
    float edges[50];
    BuildLevelBands(edges, 50, 44100, 2048);
    const float first[] = {40.0f, 45.38f, 64.6f, 86.13f, 107.67f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(edges[i], first[i], 0.01f) << "edge " << i;
    EXPECT_NEAR(edges[49], 19656.0f, 5.0f);
    for (int i = 1; i < 50; ++i) EXPECT_GT(edges[i], edges[i - 1]);

    // 512 frames into 2048 values: scaled by 4 under a triangle, 1536 zeros after.
    std::vector<int16_t> frames(1024);
    for (int i = 0; i < 512; ++i) frames[size_t(2 * i)] = 1000, frames[size_t(2 * i + 1)] = 3000;
    std::vector<float> in(2050, -1.0f);
    ASSERT_EQ(FillLevelSpectrumInput(in.data(), 2048, frames.data(), 512, 0), 2048);
    EXPECT_FLOAT_EQ(in[256], 4.0f * 2000.0f) << "the mean of the channels, window 1 mid-way";
    EXPECT_FLOAT_EQ(in[128], 4.0f * 2000.0f * 0.5f);
    EXPECT_EQ(std::count(in.begin() + 512, in.begin() + 2048, 0.0f), 1536);
    const struct {
        int32_t flags;
        float value;
    } channels[] = {{0x100, 1000}, {0x200, 3000}, {0x300, -1000}};
    for (const auto& c : channels) {
        FillLevelSpectrumInput(in.data(), 2048, frames.data(), 512, c.flags);
        EXPECT_FLOAT_EQ(in[256], 4.0f * c.value) << c.flags;
    }

    // A tone's bin lands in the band whose edge lies above it; the values fall by the factor.
    std::vector<float> mags(1025, 0.0f);
    mags[46] = 100.0f;  // (46 + 1) x 21.53 Hz = 1012 Hz
    std::vector<float> bands(50, 0.0f);
    FillLevelBandValues(bands.data(), edges, 50, mags.data(), 2048, 44100, 0, 0.5f);
    int32_t loud = -1;
    for (int32_t j = 0; j < 50; ++j)
        if (bands[size_t(j)] == 100.0f) loud = j;
    ASSERT_GE(loud, 0);
    EXPECT_GE(edges[loud], 1012.0f);
    EXPECT_LT(edges[loud - 1], 1012.0f);
    mags[46] = 0;
    FillLevelBandValues(bands.data(), edges, 50, mags.data(), 2048, 44100, 0, 0.5f);
    EXPECT_FLOAT_EQ(bands[size_t(loud)], 50.0f);
}

}  // namespace
