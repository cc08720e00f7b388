// Overview levels against peaks computed here, range rebuilds, project builds with Escape,
// overview files written, read back and rebuilt when they do not fit; the block peak scans,
// the sample-word conversions and the video length of AVI files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SampleFixture.h"
#include "TestEnv.h"
#include "core/AviFile.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/PeakScan.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "support/Services.h"
#include "core/VPointer.h"
#include "core/services/AnalysisService.h"
#include "platform/base/File.h"

namespace {

using kortest::SampleFixture;

// Runs before and after each fixture test and again inside the stop test. A build here is stopped
// by ContinueDisplay going to 0 or StopGraphicData being 1, so a value left over from one case
// would end the builds of the next.
void ResetProgramWords() {
    kortest::ResetServices();
    ContinueDisplay = 1;
    CancelDisplayOnly = 0;
    CancelEnabled = 0;
    StopGraphicData = 0;
}

// Reads the sample from value 0 to its end through a read cursor, in stored order, so stereo comes
// out left, right, left, right. The size check comes before the cursor is made because a track
// shorter than 128 frames has a level of size 0; null and empty samples both give an empty vector.
std::vector<double> Values(SampleInfo* si) {
    std::vector<double> out;
    if (!si || si->si_Size <= 0) return out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, __FILE__, __LINE__);
    return out;
}

// Overwrites the sample from value 0 and leaves values past the end of v as they were; v must not
// be longer than the sample. Values pass through float, which holds 8- and 16-bit integers
// exactly, so the exact comparisons in the tests still hold.
void Fill(SampleInfo* si, const std::vector<double>& v) {
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    for (double x : v) WriteSampleFwd(vp, float(x));
    FreeVPointer(vp, __FILE__, __LINE__);
}

// The integer formats reach one step further down than up, so the magnitude of the minimum (128 or
// 32768) has no positive counterpart. ExpectedLevel caps peaks with MaxOf for that reason.
double MaxOf(int32_t bits) { return bits == 8 ? 127 : bits == 16 ? 32767 : 1.0; }
double MinOf(int32_t bits) { return bits == 8 ? -128 : bits == 16 ? -32768 : -1.0; }

// Runs (of 128 frames) of four kinds in turn: mixed values, only the minimum on the left,
// float values below 2^-31 (small integers otherwise), small float values above it.
std::vector<double> Pattern(int32_t bits, int32_t channels, int64_t values, uint32_t seed = 1) {
    std::vector<double> v(static_cast<size_t>(values));
    uint32_t x = seed;
    for (int64_t i = 0; i < values; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so one seed gives the same data on each run. The
        // next line takes the upper 24 bits, which keeps unit below 1.
        x = x * 1664525u + 1013904223u;
        const double unit = double(x >> 8) / double(1u << 24);  // 0..1
        const int32_t channel = int32_t(i % channels);
        // Runs are counted in frames, not values: in stereo, value 256 is frame 128 and starts run
        // 1, while in mono value 128 does.
        const int64_t run = i / channels / 128;
        double value;
        switch (run % 4) {
        case 1:
            value = channel == 0 ? MinOf(bits) : (bits == 32 ? 0.25 : 3);
            break;
        case 2:
            // 2^-31 is about 4.66e-10, so 1e-10 lies under the limit at which ExpectedLevel turns
            // mono float values into 0; in stereo the same values are kept as peaks.
            value = bits == 32 ? ((i & 1) ? 1e-10 : -1e-10) : ((i & 1) ? 2 : -5);
            break;
        case 3:
            // Both magnitudes are above 2^-31, so they must survive. The louder one sits on even
            // positions: in mono the peak is 2^-29, in stereo it is 2^-29 on the left and 2^-30 on
            // the right.
            value = bits == 32 ? ((i & 1) ? std::ldexp(1.0, -30) : -std::ldexp(1.0, -29)) : -1;
            break;
        default:
            value = MinOf(bits) + unit * (MaxOf(bits) - MinOf(bits));
            if (bits != 32) value = std::floor(value);
            break;
        }
        // Rounded to float here because that is the precision Fill writes; otherwise a peak
        // computed from these doubles could differ in the last bits from the one read back.
        v[size_t(i)] = bits == 32 ? double(float(value)) : value;
    }
    return v;
}

// A level holds one value per channel for each complete run of 128 frames; a rest at the end gets
// no place. 50153 stereo values are 25076 frames, so 195 runs and 390 values; 255 stereo values
// are 127 frames and give 0.
int64_t LevelSize(int32_t channels, int64_t values) {
    return channels == 2 ? 2 * ((values / 2) / 128) : values / 128;
}

// The peak magnitude of each run as the waveform needs it, from the values alone.
std::vector<double> ExpectedLevel(const std::vector<double>& v, int32_t bits, int32_t channels) {
    // The result is interleaved like the track, so slot 5 of a stereo level is run 2, right
    // channel. As input and output have the same layout, feeding the result in again gives the
    // expected level 2.
    const int64_t size = LevelSize(channels, int64_t(v.size()));
    std::vector<double> out(static_cast<size_t>(size));
    for (int64_t slot = 0; slot < size; ++slot) {
        const int64_t run = slot / channels;
        const int32_t channel = int32_t(slot % channels);
        double peak = 0;
        for (int64_t f = run * 128; f < run * 128 + 128; ++f) {
            double a = std::fabs(v[size_t(f * channels + channel)]);
            // The limit is strict and holds for mono float alone: exactly 2^-31 stays, anything
            // smaller counts as silence.
            if (bits == 32 && channels == 1 && a < std::ldexp(1.0, -31)) a = 0;
            peak = std::max(peak, a);
        }
        // A run holding -32768 has magnitude 32768, which a 16-bit level cannot store, so its peak
        // becomes 32767; for 8 bits, 128 becomes 127.
        if (bits != 32) peak = std::min(peak, MaxOf(bits));
        out[size_t(slot)] = peak;
    }
    return out;
}

// A track with its two overview levels, chained track to level1 to level2 through si_SubSample.
// The pointers are plain and the struct frees nothing.
struct Levels {
    SampleInfo* track;
    SampleInfo* level1;
    SampleInfo* level2;
};

// Level 2 is sized from level 1, not from the track, because its runs are 128 level-1 frames, or
// 16384 track frames. 80000 stereo values give 312 runs, so 624 values in level 1 and 4 in level
// 2. All three samples share one format, as BuildPeaks refuses a level of another type.
Levels MakeLevels(SampleFixture& fx, int32_t bits, int32_t channels, int64_t values) {
    Levels l;
    l.track = fx.MakeRamSample(bits, channels, values);
    l.level1 = fx.MakeRamSample(bits, channels, LevelSize(channels, values));
    l.level2 = fx.MakeRamSample(bits, channels, LevelSize(channels, l.level1->si_Size));
    l.track->si_SubSample = l.level1;
    l.level1->si_SubSample = l.level2;
    l.level1->si_PeakLevel = 1;
    l.level2->si_PeakLevel = 2;
    return l;
}

// Resets on both sides of each test, since several tests replace service functions or set stop
// words that would otherwise reach the next one.
class OverviewTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramWords(); }
    void TearDown() override { ResetProgramWords(); }
    SampleFixture fx;
};

// What values counts depends on the user: BothLevelsHoldThePeakOfEachRun takes it as all values of
// the track, the overview file test as frames and multiplies by the channels.
struct LevelCase {
    int32_t bits;
    int32_t channels;
    int64_t values;
};

TEST_F(OverviewTest, BothLevelsHoldThePeakOfEachRun) {
    // Lengths on both sides of the run edge: 127 mono values or 255 stereo ones make no run, 128
    // and 256 make exactly one. 50153 adds a stereo track with an odd last value that belongs to
    // no frame.
    const LevelCase cases[] = {
        {16, 1, 127},   {16, 1, 128},   {8, 1, 1037},   {16, 1, 50152}, {32, 1, 50152},
        {8, 1, 50152},  {8, 2, 50152},  {16, 2, 50153}, {32, 2, 50152}, {32, 2, 300},
        {16, 2, 255},   {16, 2, 256},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels, " << c.values);
        Levels l = MakeLevels(fx, c.bits, c.channels, c.values);
        const std::vector<double> data = Pattern(c.bits, c.channels, c.values);
        Fill(l.track, data);
        // BuildPeaks fills the level directly below the sample it is given, so the track must be
        // done first: the second call reads the level-1 values the first one wrote. Both return 1
        // even when the level has no place for a run.
        EXPECT_EQ(1, BuildPeaks(l.track, 0, c.values, 0, nullptr));
        EXPECT_EQ(1, BuildPeaks(l.level1, 0, l.level1->si_Size, 0, nullptr));
        const std::vector<double> want1 = ExpectedLevel(data, c.bits, c.channels);
        EXPECT_EQ(want1, Values(l.level1));
        EXPECT_EQ(ExpectedLevel(want1, c.bits, c.channels), Values(l.level2));
    }
}

TEST_F(OverviewTest, TheEdgeRunsOfTheFormats) {
    struct Case {
        int32_t bits, channels;
        std::vector<double> run;  // repeated to 128 frames
        std::vector<double> want;
    };
    // Each case is a single run, so level 1 holds one value per channel. The float cases stand on
    // both sides of the silence limit: 4e-10 is under 2^-31 and gives 0, while 2^-31 itself is
    // kept.
    const Case cases[] = {
        {16, 1, {-32768}, {32767}},
        {8, 2, {-128, 5}, {127, 5}},
        {16, 2, {7, -32768}, {7, 32767}},
        {32, 1, {1e-10, -4e-10}, {0}},
        {32, 1, {std::ldexp(1.0, -31)}, {std::ldexp(1.0, -31)}},
        {32, 2, {-0.5, 0.25}, {0.5, 0.25}},
        {8, 1, {0}, {0}},
        {16, 1, {-7, 5}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
        Levels l = MakeLevels(fx, c.bits, c.channels, 128 * c.channels);
        std::vector<double> data;
        while (data.size() < size_t(128 * c.channels)) data.insert(data.end(), c.run.begin(), c.run.end());
        data.resize(size_t(128 * c.channels));
        Fill(l.track, data);
        EXPECT_EQ(1, BuildPeaks(l.track, 0, 128 * c.channels, 0, nullptr));
        std::vector<double> want;
        // Taken through float like the stored data, so the comparison stays exact for the 32-bit
        // cases.
        for (double w : c.want) want.push_back(double(float(w)));
        EXPECT_EQ(want, Values(l.level1));
    }
}

TEST_F(OverviewTest, PeakOf16BitRunReadsOnFromTheCursor) {
    SampleInfo* si = fx.MakeRamSample(16, 1, 300);
    std::vector<double> data(300, 3);
    data[10] = -32768;
    data[200] = 1000;
    data[201] = -1001;
    Fill(si, data);
    VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    // Each call leaves the cursor behind the values it read, so the order matters. The three calls
    // cover values 0 to 127 (with -32768, capped to 32767), 128 to 227 (with -1001) and 228 to 299
    // (just 3), exactly the 300 values of the sample.
    EXPECT_EQ(32767, PeakOf16BitRun(vp, 128));
    EXPECT_EQ(1001, PeakOf16BitRun(vp, 100));
    EXPECT_EQ(3, PeakOf16BitRun(vp, 72));
    FreeVPointer(vp, __FILE__, __LINE__);
}

// A range inside runs rebuilds those runs whole: values outside the range keep counting.
TEST_F(OverviewTest, RangeRebuildsTakeWholeRuns) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // Enough for two complete level-2 runs of 16384 frames, plus a rest of 777 values so that
        // the track does not end on a run boundary.
        const int64_t values = 128 * 128 * 2 * channels + 777;
        Levels l = MakeLevels(fx, 16, channels, values);
        std::vector<double> data = Pattern(16, channels, values);
        Fill(l.track, data);
        ASSERT_EQ(1, BuildPeaks(l.track, 0, values, 0, nullptr));
        ASSERT_EQ(1, BuildPeaks(l.level1, 0, l.level1->si_Size, 0, nullptr));
        // Quieten a stretch inside a mixed run and one across a run boundary.
        for (int64_t i = 300 * channels; i < 311 * channels; ++i) data[size_t(i)] = 1;
        for (int64_t i = 16380 * channels; i < 16390 * channels; ++i) data[size_t(i)] = 0;
        Fill(l.track, data);
        // Start and length are in values, hence the factor channels. Frames 300 to 310 lie in run
        // 2 (256 to 383), whose untouched values keep the left peak at 5; a rebuild that looked at
        // the given range alone would store 1.
        EXPECT_EQ(1, BuildPeaks(l.track, 300 * channels, 11 * channels, 0, nullptr));
        // Frames 16380 to 16389 cross frame 16384, where run 127 ends and run 128 starts, so both
        // runs must be redone. The same frame also divides the two level-2 runs.
        EXPECT_EQ(1, BuildPeaks(l.track, 16380 * channels, 10 * channels, 0, nullptr));
        const std::vector<double> want1 = ExpectedLevel(data, 16, channels);
        EXPECT_EQ(want1, Values(l.level1));
        // A loud value inside one level-2 run, seen by a level-2 rebuild of a short range.
        data[size_t(20000 * channels)] = -32000;
        Fill(l.track, data);
        EXPECT_EQ(1, BuildPeaks(l.track, 20000 * channels, 1, 0, nullptr));
        // Takes positions of the track, not of level 1, and must follow the level-1 rebuild whose
        // result it reads. Frame 20000 is in run 156, which is in level-2 run 1. The quietened
        // runs 2 and 127 hold at most 5, so they do not set the peak of level-2 run 0.
        EXPECT_EQ(1, BuildSubPeaks(l.track, 20000 * channels, 1, 0));
        EXPECT_EQ(ExpectedLevel(ExpectedLevel(data, 16, channels), 16, channels), Values(l.level2));
    }
}

TEST_F(OverviewTest, NothingIsWrittenBeyondTheLevelOrWithoutOne) {
    // The level is one value short of the track's runs: the last run has no place.
    SampleInfo* si = fx.MakeRamSample(16, 1, 512);
    // The track has four runs but the level three places. The loud value at 400 belongs to run 3
    // (384 to 511), so it must be dropped without spilling into another place, and the build still
    // returns 1.
    SampleInfo* sub = fx.MakeRamSample(16, 1, 3);
    si->si_SubSample = sub;
    std::vector<double> data(512, 100);
    data[400] = 9000;
    Fill(si, data);
    EXPECT_EQ(1, BuildPeaks(si, 0, 512, 0, nullptr));
    EXPECT_EQ((std::vector<double>{100, 100, 100}), Values(sub));
    // Ranges outside the sample, negative or empty ones and missing levels do nothing.
    EXPECT_EQ(1, BuildPeaks(si, 600, 100, 0, nullptr));
    EXPECT_EQ(1, BuildPeaks(si, -50, 10, 0, nullptr));
    EXPECT_EQ(1, BuildPeaks(si, 0, 0, 0, nullptr));
    si->si_SubSample = nullptr;
    EXPECT_EQ(1, BuildPeaks(si, 0, 512, 0, nullptr));
    // Unlike BuildPeaks, which returns 1 when there is no level to write, BuildSubPeaks answers 0
    // when the track has no level 1 to read.
    EXPECT_EQ(0, BuildSubPeaks(si, 0, 0, 0));
    // A level of another sample type is refused, not written.
    kortest::ClearCrashLog();
    SampleInfo* bytes = fx.MakeRamSample(8, 1, 4);
    si->si_SubSample = bytes;
    // A type mismatch is the case in which BuildPeaks returns 0. The level must keep its zeros and
    // the refusal must appear in the crash log, which was emptied just before so that the match
    // comes from this call.
    EXPECT_EQ(0, BuildPeaks(si, 0, 512, 0, nullptr));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), Values(bytes));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("ShortPointer"));
}

// What the colour analysis is fed: every value (stereo: the sum of a frame), floats x 65536.
std::vector<int32_t> g_Fed;
// The service stubs capture nothing, so they record into globals. Each case clears these before it
// builds.
int32_t g_Inits, g_Finishes;

TEST_F(OverviewTest, TheColourAnalysisSeesEveryValue) {
    svc::analysis::Patch().IsColorWaveformEnabled = [](ProjektInfo*) { return 1; };
    svc::analysis::Patch().InitColorWaveform = [](SampleInfo*, int32_t) { ++g_Inits; };
    svc::analysis::Patch().FinishColorWaveform = [](SampleInfo*) { ++g_Finishes; };
    svc::analysis::Patch().ColorWaveformAddSample = [](SampleInfo*, int32_t v) { g_Fed.push_back(v); };
    struct Case {
        int32_t bits, channels;
        std::vector<double> data;
        std::vector<int32_t> fed;
    };
    // Stereo frames are added before they are passed on: -128 + 3 gives -125 and 10 + 20 gives 30.
    // Floats are summed and then scaled: (0.5 + 0.25) x 65536 is 49152, and (-1 + 0) x 65536 is
    // -65536.
    const Case cases[] = {
        {16, 1, {-5, 7}, {-5, 7}},
        {8, 2, {-128, 3, 10, 20}, {-125, 30}},
        {32, 2, {0.5, 0.25, -1, 0}, {49152, -65536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        g_Fed.clear();
        g_Inits = g_Finishes = 0;
        Levels l = MakeLevels(fx, c.bits, c.channels, 128 * c.channels);
        std::vector<double> data = c.data;
        data.resize(size_t(128 * c.channels), 0);
        Fill(l.track, data);
        EXPECT_EQ(1, BuildPeaks(l.track, 0, 128 * c.channels, 0, nullptr));
        // One call per frame, so a stereo track of 256 values also feeds 128. The rest of each
        // track is zero padding, and the next line compares just the first values.
        ASSERT_EQ(size_t(128), g_Fed.size());
        EXPECT_EQ(c.fed, std::vector<int32_t>(g_Fed.begin(), g_Fed.begin() + c.fed.size()));
        EXPECT_EQ(1, g_Inits);
        EXPECT_EQ(1, g_Finishes);
    }
}

// Hand-made projects: their tracks are fixture samples.
struct ProjektHolder {
    std::unique_ptr<ProjektInfo> pi{new ProjektInfo{}};
    // pi_Mode is handed to the list functions as the counter, so it holds the number of tracks.
    // Add links a sample in without taking it over: the unique_ptr frees the project, not its
    // tracks.
    ProjektHolder() { ListInit(&pi->pi_Tracks, &pi->pi_Mode); }
    void Add(SampleInfo* si) { ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode); }
};

int32_t g_EscapeChecks;

TEST_F(OverviewTest, ProjectBuildsEndOnEscapeAndKeepTheirMarks) {
    enum Stop { kNone, kEscape, kGraphicThread };
    for (Stop stop : {kNone, kEscape, kGraphicThread}) {
        SCOPED_TRACE(int(stop));
        ResetProgramWords();
        g_EscapeChecks = 0;
        const int64_t frames = 60000;
        ProjektHolder p;
        Levels a = MakeLevels(fx, 16, 2, frames * 2);
        Levels b = MakeLevels(fx, 16, 2, frames * 2);
        p.Add(a.track);
        p.Add(b.track);
        const std::vector<double> data = Pattern(16, 2, frames * 2);
        Fill(a.track, data);
        Fill(b.track, data);
        p.pi->pi_State = kPsBuildOverview | kPsNoUndo;
        p.pi->pi_Flags = kPfOverviewStale;
        a.track->si_State = b.track->si_State = kSsOverviewStale;
        if (stop == kEscape) {
            // The question answered with "stop" at the first block change.
            ProgressCalls.CheckEscapeInCursor = [](VPointer*) {
                ++g_EscapeChecks;
                ContinueDisplay = 0;
            };
        }
        if (stop == kGraphicThread) StopGraphicData = 1;

        // The range is in frames here, although BuildPeaks on a track counts values: both tracks
        // have frames * 2 values.
        const int32_t built = BuildProjektPeaks(p.pi.get(), 0, frames);
        EXPECT_EQ(0, CancelEnabled);
        EXPECT_EQ(0, CancelDisplayOnly);
        // Holds after Escape too, where the stub had set the word to 0: the build must put it back
        // to 1 before returning, or later work would look cancelled.
        EXPECT_EQ(1, ContinueDisplay);
        const std::vector<double> want1 = ExpectedLevel(data, 16, 2);
        if (stop == kNone) {
            EXPECT_EQ(1, built);
            // A complete build removes just its own mark: kPsNoUndo, set beside it, must survive.
            // The stale marks of project and track go as well.
            EXPECT_EQ(uint32_t(kPsNoUndo), p.pi->pi_State);
            EXPECT_EQ(0u, p.pi->pi_Flags);
            EXPECT_EQ(0u, b.track->si_State);
            EXPECT_EQ(want1, Values(b.level1));
            EXPECT_EQ(ExpectedLevel(want1, 16, 2), Values(b.level2));
        } else {
            EXPECT_EQ(0, built);
            EXPECT_EQ(uint32_t(kPsBuildOverview | kPsNoUndo), p.pi->pi_State);
            EXPECT_EQ(uint32_t(kPfOverviewStale), p.pi->pi_Flags);
            EXPECT_EQ(uint32_t(kSsOverviewStale), b.track->si_State);
            // The second track must be untouched after a stop, not merely incomplete. With all
            // marks kept and 0 returned, a caller can tell that the overview still has to be
            // built.
            EXPECT_EQ(std::vector<double>(want1.size(), 0), Values(b.level1));
            if (stop == kEscape) {
                EXPECT_EQ(1, g_EscapeChecks);
            }
        }
    }
}

TEST_F(OverviewTest, ProjectSubPeaksCountFramesAndClearTheMark) {
    ProjektHolder p;
    Levels mono = MakeLevels(fx, 16, 1, 40000);
    Levels stereo = MakeLevels(fx, 16, 2, 80000);
    p.Add(mono.track);
    p.Add(stereo.track);
    for (Levels* l : {&mono, &stereo}) {
        const int32_t channels = l->track->si_Channels;
        Fill(l->track, Pattern(16, channels, l->track->si_Size));
        ASSERT_EQ(1, BuildPeaks(l->track, 0, l->track->si_Size, 0, nullptr));
    }
    p.pi->pi_State = kPsBuildOverview;
    // Start and length 0 stand for the whole track here, whereas BuildPeaks does nothing for a
    // length of 0. Both tracks have 40000 frames but different value counts, so the two are
    // treated alike if the call counts frames.
    EXPECT_EQ(1, BuildProjektSubPeaks(p.pi.get(), 0, 0, 1));
    EXPECT_EQ(0u, p.pi->pi_State);
    for (Levels* l : {&mono, &stereo}) {
        const int32_t channels = l->track->si_Channels;
        EXPECT_EQ(ExpectedLevel(Values(l->level1), 16, channels), Values(l->level2));
    }
    StopGraphicData = 1;
    p.pi->pi_State = kPsBuildOverview;
    EXPECT_EQ(0, BuildProjektSubPeaks(p.pi.get(), 0, 0, 1));
    EXPECT_EQ(uint32_t(kPsBuildOverview), p.pi->pi_State);
}

// --- overview files of file-backed projects ---

constexpr uint32_t kNewFile = 2, kExistingFile = 6;

class OverviewFileTest : public ::testing::Test {
protected:
    // The order matters: pages are freed before their limit changes, and the data folder variable
    // is set before InitShadowFolder runs. ResetProgramWords clears whatever an earlier test left
    // in the stop words.
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        if (!Global) CreateGlobalInfo();
        FreeAllPages();
        Global->sb_MaxPages = 8;
        ResetProgramWords();
        data_ = kortest::MakeTempFolder("korovdata");
        setenv("KORAVANT_DATA_DIR", data_.c_str(), 1);
        InitShadowFolder();
        folder_ = kortest::MakeTempFolder("korov");
        ASSERT_FALSE(folder_.empty());
    }
    // Pages are given up before the folders they may belong to are deleted. The error_code
    // overloads keep a failed removal from throwing, and InitShadowFolder runs once more after the
    // variable is gone so that the temporary folder is not kept in use.
    void TearDown() override {
        ResetProgramWords();
        CurrentProjekt = nullptr;
        FreeAllPages();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        std::filesystem::remove_all(data_, ec);
        unsetenv("KORAVANT_DATA_DIR");
        InitShadowFolder();
    }
    // Creates a one-track project over the same file name each time; kind decides between a new
    // and an existing file. frames is a length per channel. The name and folder are copied into
    // writable members at each call, so they outlive it and start out the same.
    ProjektInfo* Open(uint32_t kind, int32_t bits, int32_t channels, int64_t frames) {
        std::snprintf(name_, sizeof name_, "%s", "ov.HDP");
        std::snprintf(folderBuf_, sizeof folderBuf_, "%s", folder_.c_str());
        NewProjectParams p{};
        p.np_Length = frames;
        p.np_Bits = bits;
        p.np_Format = kind | (channels == 2 ? kSfStereo : kSfMono);
        p.np_Tracks = 1;
        p.np_Name = name_;
        p.np_Folder = folderBuf_;
        p.np_Kind = kProjektWave;
        p.np_Rate = 44100;
        return CreateProjekt(&p);
    }
    // No separator is added, so folder_ must already end in one. The file holds level 1 of the
    // project's single track.
    std::string PeakPath() const { return folder_ + "ov.H0"; }
    // Binary mode keeps the bytes unchanged. A missing file reads as an empty string, so it fails
    // the comparison instead of stopping the test.
    std::string ReadPeakFile() const {
        std::ifstream in(PeakPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string data_, folder_;
    char name_[kMaxPath];
    char folderBuf_[kMaxPath];
};

// Level 1 as the file holds it: the values one after the other, 8-bit ones unsigned.
std::string FileBytes(const std::vector<double>& level, int32_t bits) {
    std::string out;
    for (double v : level) {
        if (bits == 8) {
            // Flipping the top bit moves signed values to the unsigned form with 128 as its
            // centre: -128 becomes 0x00, 0 becomes 0x80 and 127 becomes 0xFF.
            out.push_back(char(uint8_t(int8_t(v)) ^ 0x80));
        } else if (bits == 16) {
            const int16_t s = int16_t(v);
            out.append(reinterpret_cast<const char*>(&s), 2);
        } else {
            const float f = float(v);
            out.append(reinterpret_cast<const char*>(&f), 4);
        }
    }
    return out;
}

TEST_F(OverviewFileTest, TheOverviewFileIsWrittenAndReadBack) {
    const LevelCase cases[] = {{8, 1, 70000}, {16, 2, 50000}, {32, 1, 30000}};
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
        const int64_t values = c.values * c.channels;
        ProjektInfo* pi = Open(kNewFile, c.bits, c.channels, c.values);
        ASSERT_NE(nullptr, pi);
        SampleInfo* track = FirstTrack(pi);
        const std::vector<double> data = Pattern(c.bits, c.channels, values, 7);
        Fill(track, data);
        ASSERT_EQ(1, BuildProjektPeaks(pi, 0, c.values));
        // The file is compared after the project is closed, when level 1 must have reached the
        // disk in full.
        ASSERT_EQ(1, DeleteProjekt(pi));
        const std::vector<double> want1 = ExpectedLevel(data, c.bits, c.channels);
        EXPECT_EQ(FileBytes(want1, c.bits), ReadPeakFile());

        // Opened again, level 1 comes from the file and level 2 is made from it.
        pi = Open(kExistingFile, c.bits, c.channels, c.values);
        ASSERT_NE(nullptr, pi);
        track = FirstTrack(pi);
        EXPECT_EQ(0u, pi->pi_State & kPsBuildOverview);
        EXPECT_EQ(want1, Values(track->si_SubSample));
        // Level 2 is not in the file, whose bytes match level 1 alone, so it has to be computed
        // from what was loaded before it can be compared.
        ASSERT_EQ(1, BuildSubPeaks(track, 0, 0, 0));
        EXPECT_EQ(ExpectedLevel(want1, c.bits, c.channels), Values(track->si_SubSample->si_SubSample));
        ASSERT_EQ(1, DeleteProjekt(pi));
        // All cases use the same names, so both files go; otherwise the next format would find the
        // data of this one.
        plat::DeleteFile(PeakPath().c_str());
        plat::DeleteFile((folder_ + "ov.S0").c_str());
    }
}

TEST_F(OverviewFileTest, AnOverviewFileThatDoesNotFitIsRebuilt) {
    const int32_t bits = 16, channels = 2;
    const int64_t frames = 40000;
    struct Case {
        const char* what;
        int64_t size;  // -1: no file
    };
    // Bytes, at two per 16-bit value: 40000 frames are 312 runs, so 624 values and 1248 bytes. The
    // cases below therefore use 0, 624, 1247 and 5344 bytes besides no file at all.
    const int64_t right = LevelSize(channels, frames * channels) * 2;
    const Case cases[] = {
        {"missing", -1}, {"empty", 0}, {"short", right / 2}, {"one byte short", right - 1},
        {"long", right + 4096},
    };
    ProjektInfo* pi = Open(kNewFile, bits, channels, frames);
    ASSERT_NE(nullptr, pi);
    const std::vector<double> data = Pattern(bits, channels, frames * channels, 3);
    Fill(FirstTrack(pi), data);
    ASSERT_EQ(1, DeleteProjekt(pi));
    const std::vector<double> want1 = ExpectedLevel(data, bits, channels);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended with a file of the right size, which would be accepted, so each
        // case starts by removing it.
        plat::DeleteFile(PeakPath().c_str());
        if (c.size >= 0) {
            std::ofstream out(PeakPath(), std::ios::binary);
            // The filler would read as peaks of 0x5A5A, or 23130, so a file taken over by mistake
            // shows up in the level-1 comparison.
            out << std::string(size_t(c.size), '\x5A');
        }
        pi = Open(kExistingFile, bits, channels, frames);
        ASSERT_NE(nullptr, pi);
        SampleInfo* track = FirstTrack(pi);
        // No build is called in this test: opening the project must already have noticed the wrong
        // size, rebuilt both levels from the sample data and cleared the mark.
        EXPECT_EQ(0u, pi->pi_State & kPsBuildOverview);
        EXPECT_EQ(want1, Values(track->si_SubSample));
        EXPECT_EQ(ExpectedLevel(want1, bits, channels), Values(track->si_SubSample->si_SubSample));
        ASSERT_EQ(1, DeleteProjekt(pi));
        // Closing leaves a file of exactly the right size, so the long one has to be shortened and
        // not just overwritten at its start.
        EXPECT_EQ(right, plat::FileSize(PeakPath().c_str()));
    }
}

// --- block peak scans and word conversions ---

TEST(PeakScanTest, BlockPeaks) {
    struct Case {
        const char* what;
        std::vector<int32_t> values;  // 16-bit scale
        int32_t want;
    };
    const Case cases[] = {
        {"only -32768", {-32768, -32768}, 32767},
        {"5 and -7", {5, -7}, 7},
        {"one positive", {12}, 12},
        {"one negative", {-12}, 12},
        {"all positive", {3, 9, 4}, 9},
        {"full range", {32767, -32768}, 32767},
        {"silence", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = int32_t(c.values.size());
        std::vector<int16_t> b16;
        std::vector<uint8_t> b24;
        std::vector<int32_t> b32;
        for (int32_t v : c.values) {
            b16.push_back(int16_t(v));
            // Low bits that the scans must ignore.
            const int32_t wide = int32_t(uint32_t(v) << 8) | 0xAB;
            // Packed 24-bit samples, low byte first. The extra low bits show how the scan must
            // reduce them: -7 becomes -1621, and its upper 16 bits are again -7, while a division
            // by 256 rounding toward zero would give -6.
            b24.push_back(uint8_t(wide));
            b24.push_back(uint8_t(wide >> 8));
            b24.push_back(uint8_t(wide >> 16));
            b32.push_back(int32_t(uint32_t(v) << 16) | 0x7FFF);
        }
        EXPECT_EQ(c.want, PeakOf16BitBlock(b16.data(), n));
        EXPECT_EQ(c.want, PeakOf24BitBlock(b24.data(), n));
        EXPECT_EQ(c.want, PeakOf32BitBlock(b32.data(), n));
    }
    // Fixes the byte order: the bytes form 0x123456, of which the upper 16 bits count.
    const uint8_t packed[] = {0x56, 0x34, 0x12};
    EXPECT_EQ(0x1234, PeakOf24BitBlock(packed, 1));
}

TEST(PeakScanTest, StereoScans) {
    struct Case {
        std::vector<int32_t> values;  // 16-bit scale, left/right pairs
        int32_t lmax, lmin, rmax, rmin;
    };
    // These scans return signed extremes per channel, not magnitudes, so -32768 comes back
    // uncapped. In the first case the left values are 5 and -3 and the right ones -7 and 9.
    const Case cases[] = {
        {{5, -7, -3, 9}, 5, -3, 9, -7},
        {{-32768, 32767}, -32768, -32768, 32767, 32767},
        {{1, 2, 3}, 1, 1, 2, 2},  // the odd last value belongs to no frame
    };
    for (const Case& c : cases) {
        const int32_t n = int32_t(c.values.size());
        std::vector<int16_t> b16;
        std::vector<uint8_t> b24;
        std::vector<int32_t> b32;
        for (int32_t v : c.values) {
            b16.push_back(int16_t(v));
            const int32_t wide = int32_t(uint32_t(v) << 8) | 0xFF;
            b24.push_back(uint8_t(wide));
            b24.push_back(uint8_t(wide >> 8));
            b24.push_back(uint8_t(wide >> 16));
            b32.push_back(int32_t(uint32_t(v) << 16) | 0xFFFF);
        }
        const std::vector<int32_t> want = {c.lmax, c.lmin, c.rmax, c.rmin};
        // Filled with a number that no case expects, so a result that was not written is noticed.
        std::vector<int32_t> got(4, 12345);
        ScanPeakStereo16(b16.data(), n, &got[0], &got[1], &got[2], &got[3]);
        EXPECT_EQ(want, got);
        ScanPeakStereo24(b24.data(), n, &got[0], &got[1], &got[2], &got[3]);
        EXPECT_EQ(want, got);
        ScanPeakStereo32(b32.data(), n, &got[0], &got[1], &got[2], &got[3]);
        EXPECT_EQ(want, got);
    }
    // With no frames the results keep their starting values, a maximum of -32768 below a minimum
    // of 32767. The zeros set here show that the scan writes them even then, and a null block is
    // accepted with a count of 0.
    int32_t v[4] = {0, 0, 0, 0};
    ScanPeakStereo16(nullptr, 0, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(-32768, v[0]);
    EXPECT_EQ(32767, v[1]);
}

TEST(PeakScanTest, PairsSplitAndInterleave) {
    const int32_t pairs[] = {1, -1, 2, -2, 3, -3};
    int32_t left[3], right[3], back[6];
    // The count is of all interleaved values, not of pairs: 6 fills three places in each half.
    // InterleavePairs32 and InterleaveSwapped16 count their output the same way.
    SplitPairs32(pairs, left, right, 6);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), std::vector<int32_t>(left, left + 3));
    EXPECT_EQ((std::vector<int32_t>{-1, -2, -3}), std::vector<int32_t>(right, right + 3));
    InterleavePairs32(back, left, right, 6);
    EXPECT_EQ(0, std::memcmp(back, pairs, sizeof pairs));

    const int16_t l16[] = {0x1234, int16_t(0x8001)};
    const int16_t r16[] = {0x00FF, -1};
    int16_t out[4];
    // Swaps the bytes of each word while interleaving, so 0x1234 is stored as 0x3412. The inputs
    // with the top bit set show that the sign does not spread into the other byte.
    InterleaveSwapped16(out, l16, r16, 4);
    EXPECT_EQ((std::vector<uint16_t>{0x3412, 0xFF00, 0x0180, 0xFFFF}),
              (std::vector<uint16_t>{uint16_t(out[0]), uint16_t(out[1]), uint16_t(out[2]), uint16_t(out[3])}));
}

TEST(PeakScanTest, WordsWidenedTo16Bits) {
    std::unique_ptr<SampleInfo> si(new SampleInfo{});
    struct Case {
        const char* routine;
        int32_t bits;
        std::vector<int32_t> in;
        std::vector<int32_t> want;
    };
    // Values are moved up by 16 minus the bit count, so full scale stays full scale. Unsigned
    // input is centred on 128 for fewer bits as well: 135 at 4 bits is 7, then 7 << 12. At 12
    // bits, -1 becomes -16.
    const Case cases[] = {
        {"unsigned", 8, {128, 0, 255, 129}, {0, -32768, 32512, 256}},
        {"unsigned", 4, {135, 120}, {7 << 12, -8 << 12}},
        {"signed", 8, {-128, 127, -1, 0}, {-32768, 32512, -256, 0}},
        {"signed", 6, {-32, 31}, {-32768, 31 << 10}},
        {"short", 16, {-32768, 32767, 5}, {-32768, 32767, 5}},
        {"short", 12, {-2048, 2047, -1}, {-32768, 2047 << 4, -16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.routine << " " << c.bits);
        SetSampleFormat(si.get(), c.bits, c.bits <= 8 ? 1 : 2);
        const int32_t n = int32_t(c.in.size());
        // Preset to a pattern that none of the cases produces, so a word that was skipped fails
        // the comparison.
        std::vector<int16_t> out(size_t(n), 0x5555);
        if (std::string(c.routine) == "unsigned") {
            std::vector<uint8_t> in(c.in.begin(), c.in.end());
            Unsigned8To16(si.get(), in.data(), out.data(), n);
        } else if (std::string(c.routine) == "signed") {
            std::vector<int8_t> in(c.in.begin(), c.in.end());
            Signed8To16(si.get(), in.data(), out.data(), n);
        } else {
            std::vector<int16_t> in(c.in.begin(), c.in.end());
            ShortTo16(si.get(), in.data(), out.data(), n);
        }
        EXPECT_EQ(c.want, std::vector<int32_t>(out.begin(), out.end()));
    }
}

// --- video length of AVI files ---

struct AviStream {
    // The four-character stream type, followed by the timing fields of a stream header. rate /
    // scale is the number of frames per second, and start and length are counted in those frames.
    const char* type;
    uint32_t scale, rate, start, length;
};

void PutLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// The size field counts the body alone: an odd body gets a padding byte that is written but not
// counted, as RIFF requires.
std::string Chunk(const char* id, const std::string& body) {
    std::string s(id, 4);
    PutLe32(s, uint32_t(body.size()));
    s += body;
    if (body.size() & 1) s.push_back('\0');
    return s;
}

// A list is a chunk whose body starts with its own four-character type, so those four bytes are
// included in the size.
std::string List(const char* id, const char* type, const std::string& body) {
    return Chunk(id, std::string(type, 4) + body);
}

// Writes headers and an empty movi list: the length has to come from the stream headers, not from
// counted pictures. Each strh body is 56 bytes, with scale, rate, start and length at offsets 20,
// 24, 28 and 32.
std::string AviBytes(const std::vector<AviStream>& streams) {
    std::string header = Chunk("avih", std::string(56, '\0'));
    for (const AviStream& s : streams) {
        std::string strh(s.type, 4);
        strh += "none";
        strh.append(12, '\0');  // flags, priority, language, initial frames
        PutLe32(strh, s.scale);
        PutLe32(strh, s.rate);
        PutLe32(strh, s.start);
        PutLe32(strh, s.length);
        strh.append(20, '\0');
        header += List("LIST", "strl", Chunk("strh", strh) + Chunk("strf", std::string(40, '\0')));
    }
    return List("RIFF", "AVI ", List("LIST", "hdrl", header) + List("LIST", "movi", ""));
}

TEST(AviFileTest, VideoLengthOfTheFirstVideoStream) {
    const std::string folder = kortest::MakeTempFolder("koravi");
    const std::string path = folder + "clip.avi";
    struct Case {
        const char* what;
        std::string bytes;
        int32_t want;
    };
    // The result is in milliseconds and includes the start: (2 + 250) frames at 25 per second are
    // 10080. In the NTSC case 300 x 1001 / 30000 seconds are 10010, and the second video stream is
    // ignored.
    const std::string good = AviBytes({{"auds", 1, 44100, 0, 441000}, {"vids", 1, 25, 2, 250}});
    // The two cut files keep size fields that promise more than there is. One ends 10 bytes into
    // the video stream's header, before its timing fields; the other ends exactly 20 bytes before
    // the type, where that stream's list would begin.
    const Case cases[] = {
        {"audio first", good, 10080},
        {"NTSC rate", AviBytes({{"vids", 1001, 30000, 0, 300}, {"vids", 1, 25, 0, 1}}), 10010},
        {"audio only", AviBytes({{"auds", 1, 44100, 0, 441000}}), -1},
        {"rate 0", AviBytes({{"vids", 1, 0, 0, 250}}), -1},
        {"cut in the stream header", good.substr(0, good.find("vids") + 10), -1},
        {"cut after the first stream", good.substr(0, good.find("vids") - 20), -1},
        {"a WAVE file", List("RIFF", "WAVE", Chunk("fmt ", std::string(16, '\0'))), -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the stream, so the bytes are on disk before the file is read.
            // Truncation matters because later cases are shorter than earlier ones and use the
            // same path.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        EXPECT_EQ(c.want, GetAviVideoLength(path.c_str()));
    }
    EXPECT_EQ(-1, GetAviVideoLength((folder + "missing.avi").c_str()));
    EXPECT_EQ(-1, GetAviVideoLength(nullptr));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace
