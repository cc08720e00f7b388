// The spectral effects' one range pass over the filter bank: with a fixture rule (bins above
// N/8 cut), what it writes into the range is the bank run directly over the same samples, from
// the pre-roll before the range to past its end, by the bank's latency; every sample of the
// range, the last one too, at both bank scales, for a stereo pass, one channel of a stereo
// track and a float track, at the track's start, inside it and up to its end. Outside the
// range nothing changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/services/WindowsService.h"
#include "edit/EffectProcess.h"
#include "platform/dsp/Fft.h"
#include "project/VipTestEnv.h"
#include "ui/spectral/SpectralRangePass.h"

using namespace edittest;

namespace {

constexpr int32_t kN = 2048;

struct LowPass : SpectralFrameRule {
    void ShapeFrame(float* s, int32_t n, int32_t, float) override { std::fill(s + 2 * (n / 8), s + n + 2, 0.0f); }
};

class LowPassPass : public SpectralRangeProcessor {
public:
    explicit LowPassPass(float scale) : SpectralRangeProcessor("TEST", "no memory", scale) {}
    std::vector<int32_t> passes;  // track * 10 + first channel, as each pass began

private:
    bool PlanRun(const EffectRunInfo&, WolaGeometry* geo) override { return WolaGeometryFor(kN, 3, geo); }
    bool MakeRule(int32_t) override { return true; }
    void ArmRule(const EffectRunInfo&) override {}
    void BeginRulePass(int32_t track, int32_t firstChannel) override { passes.push_back(track * 10 + firstChannel); }
    SpectralFrameRule& Rule() override { return rule_; }
    LowPass rule_;
};

// The bank over frames [from, to) of the track's channels `chans` (16-bit scale), silence
// outside the track; its output from `from + latency` on.
std::vector<float> Direct(const std::vector<float>& track, int32_t trackCh, const std::vector<int32_t>& chans,
                          int64_t from, int64_t to, float toSixteen) {
    WolaGeometry geo;
    WolaGeometryFor(kN, 3, &geo);
    WolaFilterBank bank;
    const int32_t ch = int32_t(chans.size());
    bank.Start(geo, ch);
    const int64_t frames = int64_t(track.size()) / trackCh, total = to - from + bank.Latency();
    std::vector<float> in(size_t(total * ch), 0.0f), out(in.size());
    for (int64_t f = 0; f < total; ++f)
        for (int32_t c = 0; c < ch; ++c) {
            const int64_t at = from + f;
            if (at >= 0 && at < frames) in[size_t(f * ch + c)] = track[size_t(at * trackCh + chans[size_t(c)])] * toSixteen;
        }
    LowPass rule;
    bank.Process(in.data(), out.data(), int32_t(total), rule);
    out.erase(out.begin(), out.begin() + bank.Latency() * ch);
    return out;
}

class SpectralRangePass : public ::testing::Test {
protected:
    void SetUp() override {
        plat::dsp::InitFft(false);
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        svc::windows::Patch().NewDocument = [](NewProjectParams* p, int32_t) { return CreateProjekt(p); };
        ResetEditFlags();
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        ResetEditFlags();
        settings_.reset();
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
};

TEST_F(SpectralRangePass, WritesTheBankRunDirectlyOverTheRange) {
    struct Case {
        const char* name;
        int32_t bits, channels, mode;
        int64_t a, b;  // b < 0: to the track's end
        float scale;
    };
    const Case cases[] = {
        {"stereo from the start", 16, 2, kChannelsAll, 0, 30000, 32768.0f},
        {"stereo inside, short pre-roll", 16, 2, kChannelsAll, 10000, 50000, 1.0f},
        {"right inside, long pre-roll", 16, 2, kChannelsRight, 40000, 70001, 32768.0f},
        {"float mono to the end", 32, 1, kChannelsAll, 36000, -1, 1.0f},
        {"float mono to the end, 16-bit bank", 32, 1, kChannelsAll, 36000, -1, 32768.0f},
    };
    const int64_t frames = 3 * kEffectBlockFrames * 7 + 321;
    int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, ("sp" + std::to_string(++made) + ".RAP").c_str(), c.bits,
                                               c.channels, 1, frames, true);
        ASSERT_NE(nullptr, pi);
        SampleInfo* si = FirstTrack(pi);
        std::mt19937 rng(static_cast<uint32_t>(made));
        std::uniform_real_distribution<float> d(-12000, 12000);
        const float unit = c.bits == 16 ? 1.0f : 1.0f / 32768.0f;  // one 16-bit step in the track's values
        std::vector<float> values(size_t(si->si_Size));
        for (float& v : values) v = c.bits == 16 ? std::nearbyint(d(rng)) : d(rng) * unit;
        WriteValues(si, 0, values);
        const int64_t a = c.a, b = c.b < 0 ? frames : c.b;

        LowPassPass pass(c.scale);
        ASSERT_EQ(kRunDone, RunEffectProcessing(pi, 35, int32_t(a), int32_t(b), c.mode, &pass, EffectRunTarget{}));
        EXPECT_EQ(std::vector<int32_t>{c.mode == kChannelsRight ? 1 : 0}, pass.passes);
        const std::vector<float> after = TrackValues(si);

        WolaGeometry geo;
        WolaGeometryFor(kN, 3, &geo);
        const int64_t preRoll = WolaPreRoll(geo, a);
        const std::vector<int32_t> chans = c.mode == kChannelsRight ? std::vector<int32_t>{1}
                                           : c.channels == 2     ? std::vector<int32_t>{0, 1}
                                                                 : std::vector<int32_t>{0};
        const std::vector<float> want = Direct(values, c.channels, chans, a - preRoll, b, 1.0f / unit);
        float worst = 0, outside = 0;
        for (int64_t f = 0; f < frames; ++f)
            for (int32_t k = 0; k < c.channels; ++k) {
                const size_t i = size_t(f * c.channels + k);
                const auto pos = std::find(chans.begin(), chans.end(), k);
                if (f >= a && f < b && pos != chans.end()) {
                    const size_t j = size_t((preRoll + f - a) * int64_t(chans.size()) + (pos - chans.begin()));
                    worst = std::max(worst, std::fabs(after[i] / unit - want[j]));
                } else {
                    outside = std::max(outside, std::fabs(after[i] - values[i]));
                }
            }
        EXPECT_LE(worst, c.bits == 16 ? 1.0f : 0.01f) << "in 16-bit steps";
        EXPECT_EQ(0.0f, outside);
        // The filter did something: the range is not the input.
        const size_t last = size_t((b - 1) * c.channels + chans.back());
        EXPECT_NEAR(after[last] / unit, want[size_t((preRoll + b - 1 - a) * int64_t(chans.size()) + chans.size() - 1)],
                    c.bits == 16 ? 1.0f : 0.01f)
            << "the range's last sample";
        EXPECT_GT(std::fabs(after[last] - values[last]) / unit, 1.0f);
    }
}

}  // namespace
