// The older multiband engine: its crossover lengths and order rule, the bands summing to the
// input delayed by exactly the latency (layouts, qualities, rates, uneven blocks), a solo of
// a band the layout lacks, and the master stage's blocks aligned with the play buffer without
// allocating.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/OldMultiband.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "core/services/DspHostService.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// Drives the engine directly and through the master stage, with repeatable stereo noise as the
// signal. Direct tests build settings with Layout, make an engine, hold it in an EngineOwner, then
// read its fields or call RestartOldMultiband to set the delay and RunOldMultiband to pass
// interleaved frames through it. The master tests instead fill a zeroed MasterSection, let
// PrepareMasterMultiband create or drop the engine, and process blocks through the installed host
// service. The crossover tests need no engine and look only at the computed edges. Noise values
// are whole numbers within 12000, so converting them to 16-bit samples loses nothing.
std::vector<float> Noise(int32_t frames, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-12000.0f, 12000.0f);
    std::vector<float> v(2 * size_t(frames));
    for (float& x : v) x = std::round(d(g));
    return v;
}

// Dynamics are bypassed here so that the summed bands can be compared with the input. Tests that
// need other crossovers overwrite the Freq fields before making the engine.
OldMultibandSettings Layout(int32_t type, int32_t quality) {
    OldMultibandSettings s;
    s.Filtertype = type;
    s.Quality = quality;
    s.Freq_1 = 150;
    s.Freq_2 = 1500;
    s.Freq_3 = 9000;
    s.BypassDynamics = 1;
    return s;
}

// Frees the engine even when an ASSERT leaves the test early. Keep one owner per engine, since a
// copy would free the same pointer twice.
struct EngineOwner {
    OldMultibandEngine* e;
    ~EngineOwner() { FreeOldMultiband(e); }
};

TEST(OldMultibandCrossovers, LengthsFollowTheEstimateWithOddCaps) {
    struct Row {
        int32_t quality, layout, freq[3], filter, taps;
    };
    const Row rows[] = {
        {4, 1, {125, 0, 0}, 0, 639},      // the first crossover past the 500 designed taps
        {1, 1, {500, 0, 0}, 0, 67},
        {4, 3, {100, 150, 200}, 1, 301},  // low second and third crossovers at their caps
        {4, 3, {100, 150, 200}, 2, 151},
        {4, 1, {60, 0, 0}, 0, 999},       // the first crossover's cap, odd
    };
    for (const Row& r : rows) {
        CrossoverEdge e[3];
        OldMultibandCrossoverEdges(r.quality, r.freq, r.layout, 44100, e);
        EXPECT_EQ(e[r.filter].taps, r.taps) << "quality " << r.quality << " at " << r.freq[0];
        // An odd symmetric filter has a middle tap and so delays by a whole number of frames: 639
        // taps give (639 - 1) / 2 = 319.
        EXPECT_EQ(e[r.filter].taps % 2, 1);
    }
}

TEST(OldMultibandCrossovers, OrderRuleMovesAnOvertakingCrossoverOntoTheNext) {
    struct Row {
        int32_t layout, freq[3], equal[2];  // pairs of crossovers that must coincide (-1 none)
        double first;                       // the first crossover's frequency afterwards
    };
    const Row rows[] = {
        {3, {3000, 700, 10000}, {0, 1}, 700},   // not sorted: the first moves down onto the second
        {3, {12000, 3000, 10000}, {-1, -1}, 3000},
        {2, {5000, 2000, 0}, {0, 1}, 2000},
        {1, {5000, 2000, 0}, {-1, -1}, 5000},   // two bands: no change
        {3, {0, 0, 0}, {-1, -1}, 200},          // the fallbacks
    };
    // Ratio between a crossover's frequency and its pass edge at the quality used here: 2^4.5 is
    // about 22.63, which makes v about 11.81. As pass is a fraction of the sample rate, a 700 Hz
    // crossover has its pass edge near 59.3 Hz, or 0.001234 at 48000.
    const double v = (std::pow(2.0, 4.5) - 1.0) * 0.5 + 1.0;
    for (const Row& r : rows) {
        CrossoverEdge e[3];
        OldMultibandCrossoverEdges(2, r.freq, r.layout, 48000, e);
        EXPECT_NEAR(e[0].pass * v * 48000, r.first, 1e-6) << r.freq[0];
        if (r.equal[0] >= 0) {
            EXPECT_DOUBLE_EQ(e[r.equal[0]].pass, e[r.equal[1]].pass);
        }
    }
}

TEST(OldMultiband, BandsSumToTheInputDelayedByTheLatency) {
    for (int32_t rate : {44100, 48000, 96000})
        for (int32_t type = 1; type <= 4; ++type)
            for (int32_t quality = 1; quality <= 4; ++quality) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, layout " << type << ", quality " << quality);
                EngineOwner o{MakeOldMultiband(Layout(type, quality), nullptr, rate, 3000)};
                ASSERT_NE(o.e, nullptr);
                for (int32_t k = 0; k < 3 && type != 4; ++k) {
                    // Layouts 1, 2 and 3 have one, two and three lowpass filters to look at; the
                    // loop condition leaves layout 4 out.
                    if (k >= (type == 1 ? 1 : type == 2 ? 2 : 3)) break;
                    const float* h = o.e->set->lowpass[k];
                    const int32_t n = o.e->taps[k];
                    // The mirrored taps must match bit for bit, as this symmetry is what delays
                    // all frequencies equally. With 639 taps, i runs from 0 to 318 and the middle
                    // tap, 319, has no partner.
                    for (int32_t i = 0; i < n / 2; ++i) ASSERT_EQ(h[i], h[n - 1 - i]) << "taps of " << k;
                }
                RestartOldMultiband(*o.e, 700);
                // Read after the restart, because the 700 frames given there count towards the
                // latency along with the crossovers' own delay.
                const int32_t latency = OldMultibandLatency(*o.e);
                const int32_t frames = 6000;
                const std::vector<float> in = Noise(frames, uint32_t(rate + type * 10 + quality));
                std::vector<float> out(in.size());
                // The steps run 1, 8, 57, 400, 2801, 1602 and then 2212, which std::min cuts to
                // the 1131 frames left. State carried wrongly from one call to the next would show
                // up as a mismatch after a block border.
                for (int32_t at = 0, step = 1; at < frames; at += step, step = step * 7 % 3001 + 1)
                    RunOldMultiband(*o.e, in.data() + 2 * at, out.data() + 2 * at, std::min(step, frames - at));
                for (int32_t i = 0; i < 2 * frames; ++i) {
                    // Two values make a frame, so the latency counts double in the index. Before
                    // the first delayed frame arrives the output must be silence.
                    const float want = i < 2 * latency ? 0.0f : in[size_t(i - 2 * latency)];
                    ASSERT_NEAR(out[size_t(i)], want, 0.02f) << "value " << i << " of latency " << latency;
                }
            }
}

// The markers the dialog shows (1/1024 Hz): each crossing of neighbouring bands lies in the
// passband side of the lower band, so the band widths come out positive and the edges in order.
TEST(OldMultiband, CrossoverMarkersAreInOrderForEveryLayoutAndQuality) {
    for (int32_t type : {1, 2, 3})
        for (int32_t quality : {1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << "layout " << type << " quality " << quality);
            OldMultibandSettings s = Layout(type, quality);
            s.Freq_1 = 500, s.Freq_2 = 2000, s.Freq_3 = 10000;
            EngineOwner o{MakeOldMultiband(s, nullptr, 44100, 0)};
            ASSERT_NE(o.e, nullptr);
            const OldMultibandEngine& e = *o.e;
            // The window is an octave either side of the 500 Hz crossover, that is 256000 to
            // 1024000 in marker units.
            EXPECT_GT(e.Cross12, 250 * 1024);
            EXPECT_LT(e.Cross12, 1000 * 1024);
            EXPECT_LT(e.EdgeLow1, e.EdgeHigh4);
            if (type >= 2) {
                EXPECT_GT(e.Cross23, e.Cross12);
                EXPECT_GT(e.CentreBand2, e.Cross12);
                EXPECT_LT(e.CentreBand2, e.Cross23);
            }
            // Only layout 3 has a third crossover, so Cross34 is compared for it alone.
            if (type == 3) {
                EXPECT_GT(e.Cross34, e.Cross23);
            }
        }
}

// The band graph's curves, the detection gains and the markers of every layout and quality
// at two rates, digested: the digests were taken from the bin-by-bin response of the first
// form of the engine. Each engine is made twice, the second time from the kept response.
TEST(OldMultiband, ResponseCurvesGainsAndMarkersAreAsTheBinByBinResponseGave) {
    struct Row {
        int32_t type, quality, rate;
        uint64_t digest;
    };
    const Row rows[] = {
#include "OldMultibandResponseDigests.inc"
    };
    std::vector<Row> got;
    // The order of these loops is part of the test: the 32 results are compared with the rows by
    // position, so reordering or adding a value means regenerating the included digests.
    for (int32_t type : {1, 2, 3, 4})
        for (int32_t quality : {1, 2, 3, 4})
            for (int32_t rate : {44100, 96000})
                for (int32_t again = 0; again < 2; ++again) {
                    OldMultibandSettings s = Layout(type, quality);
                    s.Freq_1 = 300, s.Freq_2 = 2500, s.Freq_3 = 11000;
                    EngineOwner o{MakeOldMultiband(s, nullptr, rate, 0)};
                    ASSERT_NE(o.e, nullptr);
                    const OldMultibandEngine& e = *o.e;
                    uint64_t h = 1469598103934665603ull;
                    // Hashes raw bytes in order, so one changed bit in one float gives another
                    // digest; there is no tolerance. The start value and multiplier are baked into
                    // the stored digests.
                    auto add = [&h](const void* p, size_t n) {
                        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
                    };
                    add(e.curves, sizeof e.curves);
                    add(e.bandGain, sizeof e.bandGain);
                    // Copying the markers into an array fixes their order in the digest, whatever
                    // the order of the fields in the engine.
                    const int32_t marks[] = {e.EdgeLow1, e.EdgeHigh4, e.CentreBand2, e.CentreBand3,
                                             e.Cross12,  e.Cross23,   e.Cross34};
                    add(marks, sizeof marks);
                    // The second engine is compared with the entry just pushed by the first and
                    // adds none itself, which keeps one entry per combination.
                    if (again) {
                        EXPECT_EQ(got.back().digest, h) << "layout " << type << " quality " << quality << " rate " << rate;
                        continue;
                    }
                    got.push_back({type, quality, rate, h});
                }
    // Setting this variable prints the results in the form the included rows use, before the
    // comparisons below can fail.
    if (std::getenv("KOR_PRINT_RESPONSE_DIGESTS"))
        for (const Row& r : got)
            std::printf("        {%d, %d, %d, 0x%016llxull},\n", r.type, r.quality, r.rate, (unsigned long long)r.digest);
    // Must stop the test on a mismatch, since the loop below indexes rows by the size of got.
    ASSERT_EQ(std::size(rows), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(rows[i].digest, got[i].digest)
            << "layout " << got[i].type << " quality " << got[i].quality << " rate " << got[i].rate;
}

// Crossovers of the same lengths but other edges: the second engine's response is its own,
// not the one kept from the first.
TEST(OldMultiband, SameLengthsOtherEdgesKeepTheirOwnResponse) {
    OldMultibandSettings s = Layout(1, 4);
    s.Freq_1 = 2000;
    EngineOwner a{MakeOldMultiband(s, nullptr, 44100, 0)};
    ASSERT_NE(a.e, nullptr);
    for (int32_t f = 2001; f < 2200; ++f) {
        s.Freq_1 = f;
        EngineOwner b{MakeOldMultiband(s, nullptr, 44100, 0)};
        ASSERT_NE(b.e, nullptr);
        // Filter length changes in steps with frequency, so the search goes up 1 Hz at a time and
        // uses the first crossover whose length equals that at 2000 Hz.
        if (b.e->taps[0] != a.e->taps[0]) continue;
        EXPECT_LT(a.e->Cross12, b.e->Cross12) << f << " Hz";
        EXPECT_NE(0, std::memcmp(a.e->curves, b.e->curves, sizeof a.e->curves)) << f << " Hz";
        return;
    }
    // Finding no such pair fails the test, as otherwise it would pass without having compared
    // anything.
    FAIL() << "no crossover of the same length near 2000 Hz";
}

TEST(OldMultiband, SoloOfABandTheLayoutLacksIsSilence) {
    OldMultibandSettings s = Layout(1, 2);
    s.MuteFlag = 1;
    s.Band = 2;
    EngineOwner o{MakeOldMultiband(s, nullptr, 44100, 0)};
    ASSERT_NE(o.e, nullptr);
    std::vector<float> block = Noise(4000, 3);
    // Input and output are the same buffer, so this also covers running in place: noise left
    // unwritten would fail the exact zero check.
    RunOldMultiband(*o.e, block.data(), block.data(), 4000);
    for (float x : block) ASSERT_EQ(x, 0.0f);
}

class OldMultibandMaster : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        DspHostService host;
        FillOldMultibandHostEntries(host);
        svc::dsphost::Install(host);
        std::memset(static_cast<void*>(&ms_), 0, sizeof ms_);
        const int32_t words[16] = {3, 200, 2000, 8000, 0, 2, 3, 0, 0, 2, 1, 0, 1, 1, 0, 0};
        std::memcpy(ms_.ms_MultibandSettings, words, sizeof words);
        // Comes after the memset, so that member defaults of the record replace the zeros.
        for (DynamicsRecord& b : ms_.ms_MultibandBand) b = DynamicsRecord{};
        ms_.ms_MultibandBand[0].ratio = 4.0f;  // the low band compressed
        ms_.ms_MultibandBand[0].thresholdDb = -50.0f;
        ms_.ms_Flags = kMsMultiband;
    }
    void TearDown() override {
        // Engines, retired objects and services are cleared after each test, so the next one
        // starts without anything prepared here.
        FreeMasterMultibands();
        RtFreeAllRetired();
        kortest::ResetServices();
    }
    MasterSection ms_;
};

TEST_F(OldMultibandMaster, BlocksLeaveAlignedAsTheEngineRunsThemWithoutAllocating) {
    // The engine is made here, before counting starts, so its own allocations stay out of the
    // tally.
    PrepareMasterMultiband(&ms_, 44100);
    OldMultibandEngine* e = MasterMultibandEngine(&ms_);
    ASSERT_NE(e, nullptr);
    const int32_t n = 1000, blocks = 1000;
    // One block longer than is heard, because the last call reads block 1000 of the played signal
    // while writing block 999.
    const std::vector<float> signal = Noise(n * (blocks + 1), 9);
    std::vector<int16_t> played(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) played[i] = int16_t(signal[i]);
    // Starts as a copy because the first call is handed played data from block 1 on; block 0
    // reaches the stage only through this buffer.
    std::vector<int16_t> heard = played;
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int32_t b = 0; b < blocks; ++b) {
        RtBufferScope scope;
        // Being fed one block ahead is what lets the stage hide its latency: block b leaves in its
        // own place once block b + 1 has gone in. The last argument is 1 on the first block only.
        svc::dsphost::MasterMultibandBlock(&ms_, 0, heard.data() + 2 * n * b, played.data() + 2 * n * (b + 1), n,
                                           b == 0 ? 1 : 0);
    }
    EXPECT_EQ(kortest::RenderAllocations(), 0) << "the master stage allocates nothing";
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);

    // The same engine settings run directly over the stream, one block late.
    EngineOwner direct{MakeOldMultiband(MasterMultibandSettings(ms_), ms_.ms_MultibandBand, 44100, 8000)};
    ASSERT_NE(direct.e, nullptr);
    // Tops the crossover delay up to exactly one block; a crossover delay of 319 frames, for
    // instance, would get 681 more.
    RestartOldMultiband(*direct.e, n - OldMultibandCrossoverDelay(*direct.e));
    std::vector<float> stream(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) stream[i] = played[i];
    std::vector<float> want(stream.size());
    // The whole stream goes through in one call, so equality below also shows that cutting it into
    // blocks of 1000 does not change the result.
    RunOldMultiband(*direct.e, stream.data(), want.data(), n * (blocks + 1));
    double reduced = 0;
    for (int32_t i = 0; i < 2 * n * blocks; ++i) {
        // Skipping n frames removes the one-block delay. The limit is symmetric, so -32768 is
        // never expected.
        const float w = std::clamp(want[size_t(i + 2 * n)], -32767.0f, 32767.0f);
        // Rounds to nearest where a plain cast would cut off: 5.7 must be heard as 6, not 5.
        ASSERT_EQ(heard[size_t(i)], int16_t(std::lrint(w))) << "value " << i;
        // Sums how far the output moved from the input. Without this, the equality above would
        // also hold if both paths passed the signal through untouched.
        reduced += std::abs(double(played[size_t(i)]) - heard[size_t(i)]);
    }
    EXPECT_GT(reduced / (2.0 * n * blocks), 10.0) << "the compressed low band is heard";
}

TEST_F(OldMultibandMaster, SwitchedOffSectionLosesItsEngine) {
    PrepareMasterMultiband(&ms_, 44100);
    ASSERT_NE(MasterMultibandEngine(&ms_), nullptr);
    ms_.ms_Flags = 0;
    // Clearing the flag alone is not what is tested; the engine has to be gone after this second
    // prepare.
    PrepareMasterMultiband(&ms_, 44100);
    EXPECT_EQ(MasterMultibandEngine(&ms_), nullptr);
    std::vector<int16_t> block(2000, 123);
    svc::dsphost::MasterMultibandBlock(&ms_, 0, block.data(), block.data(), 1000, 1);
    EXPECT_EQ(block[0], 123) << "without an engine the block stays";
}

}  // namespace
