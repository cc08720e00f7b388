// The linear crossfade into a track sample: its shape in every sample format, across block
// boundaries and in file-backed samples, its limits at the ends of both samples, the stop
// through the progress window and the overview levels of the target afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SampleFixture.h"
#include "TestEnv.h"
#include "core/Crossfade.h"
#include "core/Overview.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "support/Services.h"

namespace {

using kortest::SampleFixture;

std::vector<double> Values(SampleInfo* si) {
    std::vector<double> out;
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadSampleFwd(vp));
    FreeVPointer(vp, __FILE__, __LINE__);
    return out;
}

void Fill(SampleInfo* si, const std::vector<double>& v) {
    VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    for (double x : v) WriteSampleFwd(vp, float(x));
    FreeVPointer(vp, __FILE__, __LINE__);
}

double Scale(int32_t bits) { return bits == 8 ? 120 : bits == 16 ? 30000 : 0.9; }

// Slow ramps of opposite sign, so that every point of the fade has its own ideal value.
std::vector<double> Ramp(int32_t bits, int64_t n, double from, double to) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const double x = Scale(bits) * (from + (to - from) * double(i) / double(n));
        v[size_t(i)] = bits == 32 ? double(float(x)) : std::trunc(x);
    }
    return v;
}

// Distance allowed from the ideal line: the integer loops lose the low 16 bits of each
// gain and floor the sum; the float gains gather rounding over the count.
double Tolerance(int32_t bits) { return bits == 8 ? 1.5 : bits == 16 ? 3 : 1e-3; }

// Every value of [position, position + written) on the line from target to source.
void ExpectFade(const std::vector<double>& before, const std::vector<double>& source,
                const std::vector<double>& after, int32_t bits, int64_t position, int64_t count, int64_t written) {
    for (int64_t i = 0; i < int64_t(after.size()); ++i) {
        const double t = before[size_t(i)];
        if (i < position || i >= position + written) {
            ASSERT_EQ(t, after[size_t(i)]) << "outside the fade at " << i;
            continue;
        }
        const int64_t k = i - position;
        const double ideal = t + (source[size_t(k)] - t) * double(k) / double(count);
        if (k == 0) {
            ASSERT_EQ(t, after[size_t(i)]) << "first value";
        }
        ASSERT_NEAR(ideal, after[size_t(i)], Tolerance(bits)) << "at " << k << " of " << count;
    }
}

class CrossfadeTest : public ::testing::Test {
protected:
    void TearDown() override {
        ContinueProcessing = 1;
        CancelEnabled = 0;
        kortest::ResetServices();
    }
    SampleInfo* Make(int32_t bits, int64_t values, bool file) {
        return file ? fx.MakeFileSample(bits, 1, values) : fx.MakeRamSample(bits, 1, values);
    }
    SampleFixture fx;
};

TEST_F(CrossfadeTest, LinearInEveryFormatAcrossBlocks) {
    struct Case {
        int32_t bits;
        bool file;
    };
    const Case cases[] = {{8, false}, {16, false}, {32, false}, {8, true}, {16, true}, {32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.file ? " bits, file" : " bits, RAM"));
        // The fade starts 1000 values before the end of the first block.
        const int64_t blockValues = 65536 / (c.bits == 8 ? 1 : c.bits == 16 ? 2 : 4);
        const int64_t position = blockValues - 1000, count = 5000;
        SampleInfo* target = Make(c.bits, blockValues * 2, c.file);
        SampleInfo* source = Make(c.bits, count + 10, c.file);
        Fill(target, Ramp(c.bits, target->si_Size, -1.0, -0.2));
        Fill(source, Ramp(c.bits, source->si_Size, 1.0, 0.3));
        const std::vector<double> before = Values(target), src = Values(source);
        EXPECT_EQ(1, CrossfadeIntoSample(source, target, position, count));
        const std::vector<double> after = Values(target);
        ExpectFade(before, src, after, c.bits, position, count, count);
        // The last value is (count - 1) / count of the way.
        const double t = before[size_t(position + count - 1)], s = src[size_t(count - 1)];
        EXPECT_NEAR(t + (s - t) * (count - 1) / count, after[size_t(position + count - 1)], Tolerance(c.bits));
        EXPECT_EQ(src, Values(source));
    }
}

TEST_F(CrossfadeTest, TwoValuesGiveTheTargetThenTheMean) {
    struct Case {
        int32_t bits;
        double t0, t1, s0, s1;
        double want1;
    };
    const Case cases[] = {
        {8, -100, -100, 50, 51, -25},      {8, 127, 127, -128, -128, -1},
        {16, -32768, 1000, 32767, 3001, 2000}, {16, 7, 7, 0, 0, 3},
        {32, 0.25, 0.25, -1.0, -0.75, -0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SampleInfo* target = fx.MakeRamSample(c.bits, 1, 4);
        SampleInfo* source = fx.MakeRamSample(c.bits, 1, 2);
        Fill(target, {c.t0, c.t1, 9, 9});
        Fill(source, {c.s0, c.s1});
        EXPECT_EQ(1, CrossfadeIntoSample(source, target, 0, 2));
        EXPECT_EQ((std::vector<double>{c.t0, c.want1, 9, 9}), Values(target));
    }
}

TEST_F(CrossfadeTest, NothingPastTheEndOfEitherSample) {
    for (int32_t bits : {8, 16, 32}) {
        SCOPED_TRACE(bits);
        SampleInfo* target = fx.MakeRamSample(bits, 1, 1000);
        SampleInfo* source = fx.MakeRamSample(bits, 1, 600);
        Fill(target, Ramp(bits, 1000, -1.0, -0.5));
        Fill(source, Ramp(bits, 600, 1.0, 0.5));
        std::vector<double> before = Values(target);
        const std::vector<double> src = Values(source);
        // The target ends first: the values up to its end follow the fade of 500.
        EXPECT_EQ(1, CrossfadeIntoSample(source, target, 900, 500));
        std::vector<double> after = Values(target);
        ExpectFade(before, src, after, bits, 900, 500, 100);
        // The source ends first: the target keeps its values behind the source's end.
        before = after;
        EXPECT_EQ(1, CrossfadeIntoSample(source, target, 0, 800));
        after = Values(target);
        ExpectFade(before, src, after, bits, 0, 800, 600);
        // No mix for a count of 0; a position outside the target is refused.
        before = after;
        EXPECT_EQ(1, CrossfadeIntoSample(source, target, 10, 0));
        EXPECT_EQ(0, CrossfadeIntoSample(source, target, 1000, 5));
        EXPECT_EQ(before, Values(target));
    }
}

TEST_F(CrossfadeTest, DifferentFormatsAreRefused) {
    kortest::ClearCrashLog();
    SampleInfo* target = fx.MakeRamSample(16, 1, 100);
    SampleInfo* source = fx.MakeRamSample(8, 1, 100);
    Fill(target, std::vector<double>(100, 1234));
    Fill(source, std::vector<double>(100, 5));
    EXPECT_EQ(0, CrossfadeIntoSample(source, target, 0, 100));
    EXPECT_EQ(std::vector<double>(100, 1234), Values(target));
    EXPECT_NE(std::string::npos, kortest::ReadCrashLog().find("Crossfade"));
    // The setup of a format refuses samples of another one before writing anything.
    EXPECT_EQ(0, CrossfadeInto8Setup(source, target, 0, 100));
    EXPECT_EQ(std::vector<double>(100, 1234), Values(target));
}

TEST_F(CrossfadeTest, StoppingKeepsWhatWasWritten) {
    SampleInfo* target = fx.MakeFileSample(16, 1, 65536);
    SampleInfo* source = fx.MakeRamSample(16, 1, 5000);
    Fill(target, Ramp(16, 65536, -1.0, -0.2));
    Fill(source, Ramp(16, 5000, 1.0, 0.3));
    const std::vector<double> before = Values(target), src = Values(source);
    // The user confirms stopping at the first block change (the target's, at 32768).
    CancelEnabled = 1;
    ProgressCalls.CheckEscapeInCursor = [](VPointer*) { ContinueProcessing = 0; };
    EXPECT_EQ(0, CrossfadeIntoSample(source, target, 30000, 5000));
    ExpectFade(before, src, Values(target), 16, 30000, 5000, 32768 - 30000);
}

// Peaks per 128 values of a mono level.
std::vector<double> Peaks(const std::vector<double>& v) {
    std::vector<double> out(v.size() / 128);
    for (size_t r = 0; r < out.size(); ++r)
        for (size_t i = r * 128; i < r * 128 + 128; ++i) out[r] = std::max(out[r], std::min(std::fabs(v[i]), 32767.0));
    return out;
}

TEST_F(CrossfadeTest, TheTargetsOverviewFollows) {
    SampleInfo* target = fx.MakeFileSample(16, 1, 128 * 128 * 4);
    SampleInfo* level1 = fx.AttachRamOverview(target);
    SampleInfo* level2 = fx.AttachRamOverview(level1);
    SampleInfo* source = fx.MakeRamSample(16, 1, 30000);
    Fill(target, Ramp(16, target->si_Size, -0.1, -0.05));
    Fill(source, std::vector<double>(30000, 32000));
    ASSERT_EQ(1, BuildPeaks(target, 0, target->si_Size, 0, nullptr));
    ASSERT_EQ(1, BuildPeaks(level1, 0, level1->si_Size, 0, nullptr));
    EXPECT_EQ(1, CrossfadeIntoSample(source, target, 20000, 30000));
    const std::vector<double> want1 = Peaks(Values(target));
    EXPECT_EQ(want1, Values(level1));
    EXPECT_EQ(Peaks(want1), Values(level2));
}

} // namespace
