// Peaks of tracks, ranges and objects (the overview read for long ranges), and normalising:
// a wave range against sox's --norm, objects through their volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Overview.h"
#include "core/PlayListEntry.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "edit/Peak.h"
#include "edit/WaveUndo.h"
#include "project/VipTestEnv.h"

using namespace edittest;

namespace {

struct Boxes : UserServices {
    std::vector<std::string> messages;
    Boxes() { InstallUserServices(this); }
    ~Boxes() override { InstallUserServices(nullptr); }
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return 1; }
};

std::vector<float> Noise(size_t n, uint32_t seed, int32_t amplitude) {
    std::mt19937 rng(seed);
    std::vector<float> v(n);
    for (float& x : v) x = float(int32_t(rng() % uint32_t(2 * amplitude + 1)) - amplitude);
    return v;
}

// sox's "Maximum amplitude" and "Minimum amplitude" of a file.
double SoxPeak(const std::string& path) {
    const std::string out = wavtest::Run("sox '" + path + "' -n stat 2>&1 | cat");
    double maxAmp = 0, minAmp = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const double v = std::atof(line.c_str() + colon + 1);
        if (line.rfind("Maximum amplitude", 0) == 0) maxAmp = v;
        if (line.rfind("Minimum amplitude", 0) == 0) minAmp = v;
    }
    return std::max(maxAmp, -minAmp) * 32768.0;
}

class PeakTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        ResetEditFlags();
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        ResetEditFlags();
        settings_.reset();
    }
    ProjektInfo* Make(int32_t channels, const std::vector<float>& values, bool ram = true, int32_t bits = 16) {
        const std::string name = "p" + std::to_string(count_++) + (ram ? ".RAP" : ".WAV");
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, name.c_str(), bits, channels, 1,
                                               int64_t(values.size()) / channels, ram);
        if (!pi) return nullptr;
        WriteValues(Track(pi, 0), 0, values);
        BuildProjektPeaks(pi, 0, pi->pi_Length);
        return pi;
    }
    std::string Wav(const std::vector<float>& values, int32_t channels) {
        std::vector<double> d(values.begin(), values.end());
        for (double& x : d) x /= 32768.0;
        const std::string path = folder_.path + "/in" + std::to_string(count_++) + ".wav";
        EXPECT_TRUE(wavtest::WriteWithSndfile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 44100, d));
        return path;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    int32_t count_ = 0;
};

TEST_F(PeakTest, LongRangesReadTheOverviewBetweenTheirPartialBlocks) {
    // A value only the overview holds (a stale overview) shows which path was taken.
    std::vector<float> v = Noise(40000, 1, 1000);
    ProjektInfo* pi = Make(1, v);
    WriteValues(Track(pi, 0)->si_SubSample, 100, {30000});
    struct Case {
        int64_t frames;
        float peak;
    };
    const Case cases[] = {{32000, 1000}, {32001, 30000}};
    for (const Case& c : cases) EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 0, c.frames, 0), c.peak) << c.frames;
    // The partial blocks at both ends are read value by value.
    WriteValues(Track(pi, 0), 5, {-20000});
    WriteValues(Track(pi, 0), 39990, {25000});
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 3, 39995, 0), 25000);
    EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 3, 39980, 0), 20000);
}

TEST_F(PeakTest, OneChannelOfAStereoTrack) {
    for (int64_t frames : {1000, 50000}) {
        SCOPED_TRACE(frames);
        std::vector<float> v = Noise(size_t(frames * 2), 2, 500);
        v[size_t(frames)] = 9000;        // left (even)
        v[size_t(frames + 3)] = -12000;  // right (odd)
        ProjektInfo* pi = Make(2, v);
        EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 0, frames, 0), 12000);
        EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 0, frames, 2), 9000);
        EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 0, frames, 1), 12000);
        EXPECT_EQ(ProjectRangePeak(pi, 0, frames * 4, 0), 12000) << "end limited to the project";
        EXPECT_EQ(ProjectRangePeak(pi, 10, 10, 0), 0);
    }
}

TEST_F(PeakTest, PeakEqualsTheLargestMagnitudeSoxReports) {
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<float> v = Noise(size_t(300000 * channels), uint32_t(channels), 20000);
        v[123457] = -31111;
        ProjektInfo* pi = Make(channels, v, false);
        // sox prints six decimals of full scale.
        EXPECT_EQ(ProjectRangePeak(pi, 0, pi->pi_Length, 0), std::round(SoxPeak(Wav(v, channels))));
    }
}

TEST_F(PeakTest, NormalisedRangeEqualsSoxNormWithinOneStep) {
    std::vector<float> v = Noise(200000 * 2, 3, 9000);
    v[777] = 12345;
    ProjektInfo* pi = Make(2, v, false);
    const std::string in = Wav(v, 2), out = folder_.path + "/norm.wav";
    ASSERT_EQ(1, NormalizeWaveRange(pi, 0, pi->pi_Length, 1.0, 0));
    ASSERT_EQ(0, std::system(("sox -D --norm '" + in + "' '" + out + "'").c_str()));
    const wavtest::SndfileView sox = wavtest::ReadWithSndfile(out);
    ASSERT_TRUE(sox.opened);
    const std::vector<float> ours = TrackValues(Track(pi, 0));
    ASSERT_EQ(ours.size(), sox.ints.size());
    double worst = 0, dotOurs = 0, dotSox = 0, dotIn = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double s = sox.ints[i] >> 16;
        worst = std::max(worst, std::fabs(ours[i] - s));
        dotOurs += double(ours[i]) * v[i], dotSox += s * v[i], dotIn += double(v[i]) * v[i];
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_NEAR(20 * std::log10(dotOurs / dotIn), 20 * std::log10(dotSox / dotIn), 0.01) << "the gains agree";
    ASSERT_EQ(1, UndoHistUndo(pi));
    EXPECT_EQ(TrackValues(Track(pi, 0)), v);
}

TEST_F(PeakTest, NormaliseToATargetAndRefuseSilence) {
    struct Case {
        double target;
        float peak;
    };
    const Case cases[] = {{std::pow(10.0, -30 / 20.0), 1036}, {0.5, 16384}, {1.0, 32767}};
    for (const Case& c : cases) {
        ProjektInfo* pi = Make(1, Noise(1000, 4, 3000));
        ASSERT_EQ(1, NormalizeWaveRange(pi, 0, pi->pi_Length, c.target, 0));
        EXPECT_EQ(TrackPeak(pi, Track(pi, 0), 0, pi->pi_Length, 0), c.peak) << c.target;
    }
    ProjektInfo* silent = Make(1, std::vector<float>(1000, 0));
    Boxes boxes;
    EXPECT_EQ(0, NormalizeWaveRange(silent, 0, silent->pi_Length, 1.0, 0));
    ASSERT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(boxes.messages[0], "The marked range contains zero values only!");
    EXPECT_EQ(silent->pi_WaveUndoCount, 0);
}

TEST_F(PeakTest, ObjectsNormaliseTogetherOrEachOnItsOwn) {
    std::vector<float> v(20000, 0);
    v[5000] = 16384;  // 0.5 of the maximum inside the first object
    v[15000] = 8192;  // 0.25 inside the second
    ProjektInfo* wave = Make(1, v);
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "n.VIP", kProjektVip, 1, 44100 * 200);
    PlayListEntry* a = viptest::AddObject(viptest::TrackOf(vip, 0), 0, 10000, 0, wave);
    PlayListEntry* b = viptest::AddObject(viptest::TrackOf(vip, 0), 20000, 30000, 10000, wave);
    ASSERT_TRUE(a && b);
    a->ple_Flags |= kPleSelected, b->ple_Flags |= kPleSelected;
    EXPECT_NEAR(ObjectPeak(vip, a, 1, 0), 0.5, 1e-4);
    EXPECT_NEAR(ObjectPeak(vip, b, 1, 0), 0.25, 1e-4);
    EXPECT_NEAR(SelectedObjectsPeak(vip, 1, 0), 0.5, 1e-4);
    struct Case {
        int32_t separately;
        double a, b;  // volume factors
    };
    for (const Case& c : {Case{0, 2, 2}, Case{1, 2, 4}}) {
        a->ple_Volume = b->ple_Volume = 65535;
        NormalizeObjects(vip, nullptr, 0, 1.0, c.separately);
        EXPECT_NEAR(a->ple_Volume / 65535.0, c.a, 1e-3) << c.separately;
        EXPECT_NEAR(b->ple_Volume / 65535.0, c.b, 1e-3) << c.separately;
    }
    a->ple_Volume = 65535;
    NormalizeObjects(vip, a, 0, 1e6, 0);
    EXPECT_EQ(a->ple_Volume, kMaxObjectVolume) << "limited";
    EXPECT_GT(vip->pi_UndoCount, 0) << "each normalising stores an undo copy";
}

}  // namespace
