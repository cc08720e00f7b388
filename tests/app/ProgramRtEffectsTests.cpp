// The master strip's real-time effects in the running program, heard on the stepped virtual
// device: "MB Dyn." switched on in the mixer while the tone plays; from the next buffer the
// output is the multiband dynamics run directly on the same tone.
#include "ProgramMixerFixture.h"

#include "DSP/multiband/MultibandDynamics.h"
#include "dsp/DynamicsRig.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerMaster.h"

namespace {

using namespace mixertest;

class ProgramRtEffectsTest : public ProgramMixerTest {
protected:
    void Click(mixer::SctrlControl* c) { ClickControl(window_, root_, c); }
    mixer::SctrlControl* C(int32_t id) { return mixer::SctrlFind(root_, id, -1, 0); }
    void PlayWithMixer() {
        vip_ = StartVipInMixer(0);
        ASSERT_NE(vip_, nullptr);
        root_ = mixer::MixerRootOf(vip_);
        window_ = mixer::GetMixerWindow(nullptr);
        ASSERT_TRUE(root_ && window_);
        static uint32_t now = 0;
        mixer::SetSctrlClock([] { return now += 10000; });
        StartPlaying(vip_);
        if (HasFatalFailure()) return;
        Step(4);
    }
    mixer::SctrlControl* root_ = nullptr;
    HWND window_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

// The effect's own output for the tone from frame `from` on, pulled in buffers of kFrames.
std::vector<float> MultibandDirect(int32_t from, int32_t frames) {
    std::vector<float> tone(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) tone[2 * size_t(i)] = tone[2 * size_t(i) + 1] = float(A(from + i) / 32768.0);
    CMultibandDynamics fx;
    fx.SetEnabled(true, false, false);
    dsptest::DynamicsInput input;
    input.data = tone.data();
    input.count = tone.size();
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
    fx.GlobalPlayStart(&s);
    fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
    fx.SetFormat(4, 7);
    fx.SetFormat(5, 7);
    fx.LocalPlayStart();
    std::vector<float> all, out(2 * size_t(kFrames));
    for (int32_t at = 0; at < frames; at += kFrames) {
        if (fx.RenderBlock(out.data(), 8 * kFrames, nullptr) != 0) break;
        for (float v : out) all.push_back(v * 32768.0f);
    }
    fx.LocalPlayStop();
    fx.GlobalPlayStop();
    return all;
}

}  // namespace

TEST_F(ProgramRtEffectsTest, MasterMultibandDynamicsIsHeardAsTheEngineRunsIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    CAudioEffect* fx = mixer::FindChainEffect(mixer::MasterChain(vip_, 0), kEffectTypeMultibandDynamics);
    ASSERT_NE(fx, nullptr) << "the master chain holds the multiband dynamics";
    EXPECT_FALSE(fx->IsEnabled(true)) << "off in a new project";
    const int32_t from = PlayUnits[0].pu_ReadPos;
    Click(C(mixer::kElMasterCompressor));
    ASSERT_TRUE(fx->IsEnabled(true)) << "MB Dyn. switched on";
    const int32_t latency = fx->GetLatency();
    ASSERT_EQ(latency, 12666);
    Step(24);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, from + latency + 4 * kFrames);
    const std::vector<float> direct = MultibandDirect(from, played - from);
    ASSERT_GE(direct.size(), 2 * size_t(played - from));
    for (int32_t i = from - kFrames; i < from; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), std::max(6.0, 0.02 * std::abs(A(i)))) << "dry before " << i;
    double loudest = 0;
    for (int32_t i = from; i < played; ++i) {
        const double want = direct[2 * size_t(i - from)];
        ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.01 * std::abs(want))) << "left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], want, std::max(6.0, 0.01 * std::abs(want))) << "right " << i;
        loudest = std::max(loudest, std::abs(want));
    }
    EXPECT_GT(loudest, 13000) << "the default band laws raise the tone once the delay has passed";
}
