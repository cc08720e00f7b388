// The surround master group of the mixer on the default skin: the channel faders reach the
// render's gains, solo with Shift, the FFT switch's buffer rule, the knobs' texts and links.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "controls/SkinFolders.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "project/MixerChunks.h"
#include "AudioEffects/ProjectChains.h"
#include "engine/EngineState.h"
#include "mixer/MixerRoot.h"
#include "mixer/MixerWindow.h"
#include "platform/ui/Png.h"
#include <filesystem>
#include "mixer/MixerTailGroup.h"
#include "mixer/SctrlStrips.h"
#include "mixer/Sctrl.h"
#include "mixer/SctrlBitmap.h"
#include "mixer/SctrlWindow.h"
#include "mixer/SurroundMaster.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/SurroundLaw.h"
#include "model/MixerModelFixture.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"

namespace {

using namespace mixer;

class SurroundMasterTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        controls::SetBitmapsFolderOverride(KOR_DEFAULT_SKIN_DIR);
        MixerInitSkin(KOR_DEFAULT_SKIN_DIR, 1);
        ProjektInfo* pi = Vip({{}});
        pi->pi_State |= kPsNoUndo;
        pi->pi_Surround.sl_Switch = 1;
        pi->pi_Surround.sl_SpeakerCount = 5;
        pi->pi_Surround.sl_LfeActive = 1;
        pi->pi_Surround.sl_LfeVolume = 1.0f;
        const int x[5] = {220, 780, 360, 640, 500}, y[5] = {222, 222, 443, 443, 222};
        for (int i = 0; i < 32; ++i) {
            pi->pi_Surround.sl_X[i] = i < 5 ? x[i] : 0;
            pi->pi_Surround.sl_Y[i] = i < 5 ? y[i] : 0;
            pi->pi_Surround.sl_SpeakerOutputVolume[i] = 1.0f;
        }
        DefaultTrackSurround(T(0));
        T(0)->si_Panner.tp.XSourcePositionStatic[0] = 220;
        T(0)->si_Panner.tp.YSourcePositionStatic[0] = 222;
        ASSERT_EQ(MixerCreateRoot(pi), 1);
        group_ = GetMixerGroup(MixerRootOf(pi), kGroupSurround);
        ASSERT_NE(group_, nullptr);
    }
    void TearDown() override {
        MixerFreeRoot(pi_.get(), 1);
        FreeMixerRecords(pi_.get());
        FreeMasterEffectChains(pi_.get());  // the mixer's root made it
        MixerFreeSkin(1);
        controls::SetBitmapsFolderOverride(nullptr);
        ForgetTrackSurround(nullptr);
        RtFreeAllRetired();
        VipFixture::TearDown();
    }
    SctrlControl* C(int32_t id, int32_t column) { return SctrlFind(group_, id, -1, column); }
    void Set(SctrlControl* c, double x) {
        ASSERT_NE(c, nullptr);
        SctrlSetPosition(c, x, kSctrlCallChange | kSctrlRefreshText);
    }
    SctrlControl* group_ = nullptr;
};

TEST_F(SurroundMasterTest, ChannelFadersSetTheSpeakerVolumesTheRenderPlays) {
    UpdateTrackSurroundGains(pi_.get(), T(0), 0, 1);
    float k[6];
    ASSERT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 1);
    EXPECT_NEAR(k[0], 1.0, 1e-5);
    Set(C(kSurVolumeFader, 0), DbToFaderPos(-6.0f));  // FL
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_SpeakerOutputVolume[0]), -6.0, 0.01);
    GetTrackSurroundGains(T(0), -1, -1, k);
    EXPECT_NEAR(20 * std::log10(k[0]), -6.0, 0.01) << "the published set has the new volume";
    Set(C(kSurVolumeFader, 1), DbToFaderPos(-12.0f));  // C is speaker 5
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_SpeakerOutputVolume[4]), -12.0, 0.01);
    Set(C(kSurVolumeFader, 5), DbToFaderPos(-20.0f));  // LFE
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_LfeVolume), -20.0, 0.01);
}

TEST_F(SurroundMasterTest, SoloAddsChannelsAndShiftLeavesOnlyOne) {
    Set(C(kSurSoloButton, 0), 1);
    Set(C(kSurSoloButton, 2), 1);
    EXPECT_EQ(pi_->pi_Surround.sl_SpeakerSoloMask, 0x5);
    ui::Window w;
    ASSERT_TRUE(w.Create("keys", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, nullptr));
    ui::test::SendKey(w.Handle(), VK_SHIFT, true);
    ASSERT_LT(ui::GetKeyState(VK_SHIFT), 0);
    Set(C(kSurSoloButton, 4), 1);
    ui::test::SendKey(w.Handle(), VK_SHIFT, false);
    EXPECT_EQ(pi_->pi_Surround.sl_SpeakerSoloMask, 0x10) << "only RR";
    EXPECT_EQ(C(kSurSoloButton, 0)->position, 0.0);
    UpdateTrackSurroundGains(pi_.get(), T(0), 0, 1);
    EXPECT_EQ(SurroundResultsOf(T(0))->SpeakerGain[0], 0.0f) << "FL is not soloed";
}

TEST_F(SurroundMasterTest, FftNeedsAStudioBufferOf8000) {
    const int32_t saved = PlaySettings.StudioBuffer;
    PlaySettings.StudioBuffer = 4000;
    Set(C(kSurFftButton, 0), 1);
    EXPECT_FALSE(pi_->pi_Master.ms_Flags & kMasterSurroundFftFlag);
    EXPECT_EQ(C(kSurFftButton, 0)->position, 0.0) << "the button goes back off";
    PlaySettings.StudioBuffer = 8192;
    Set(C(kSurFftButton, 0), 1);
    EXPECT_TRUE(pi_->pi_Master.ms_Flags & kMasterSurroundFftFlag);
    PlaySettings.StudioBuffer = saved;
}

TEST_F(SurroundMasterTest, KnobTextsLawsAndLinks) {
    const char* names[4] = {"Lo", "ML", "Hi", "MH"};
    char text[16];
    for (int b = 0; b < 4; ++b) {
        SurroundEqText(b, 0.0, text, sizeof text);
        EXPECT_STREQ(text, names[b]);
    }
    SurroundEqText(0, 4.0, text, sizeof text);
    EXPECT_STREQ(text, "4.0");
    SurroundLimiterText(3, 0.0, text, sizeof text);
    EXPECT_STREQ(text, "off");
    SurroundLimiterText(3, 0.5, text, sizeof text);
    EXPECT_STREQ(text, "-30.0");
    SurroundLimiterText(1, 0.5, text, sizeof text);
    EXPECT_STREQ(text, "6.0");
    Set(C(kSurEqKnob, 8 + 2), 0.75);  // band 1 of FR
    EXPECT_FLOAT_EQ(pi_->pi_SurroundChannels[2].sc_Equalizer.eq_Bands[1].eb_GainDb, 10.0f);
    pi_->pi_SurroundChannels[3].sc_Dynamics.type = 5;
    Set(C(kSurLimiterKnob, 3), 0.25);
    EXPECT_FLOAT_EQ(pi_->pi_SurroundChannels[3].sc_Dynamics.thresholdDb, -15.0f);
    pi_->pi_SurroundChannels[1].sc_Echo.el_Flags |= kEchoLinkMix;
    Set(C(kSurDelayKnob, 1), 0.25);
    EXPECT_EQ(pi_->pi_SurroundChannels[1].sc_Echo.el_Wet, int32_t(32767 * 0.25));
    EXPECT_EQ(pi_->pi_SurroundChannels[1].sc_Echo.el_Dry, int32_t(32767 * 0.75));
    Set(C(kSurLinkButton, 0), 1);
    EXPECT_EQ(C(kSurVolumeFader, 3)->linkGroup, 64064);
    ASSERT_NE(C(kSurEqKnob, 16 + 5), nullptr);
    EXPECT_EQ(C(kSurEqKnob, 16 + 5)->linkGroup, 64067);
    Set(C(kSurLinkButton, 0), 0);
    EXPECT_EQ(C(kSurVolumeFader, 3)->linkGroup, 0);
    Set(C(kSurDirxButton, 1), 1);
    EXPECT_EQ(C(kSurDirxButton, 1)->position, 0.0) << "no graph: the switch stays off";
}

}  // namespace

namespace {

// The row-hiding buttons of the tail: the second row hidden on its own stays hidden when the
// pair is shown again.
TEST_F(SurroundMasterTest, RowHidingRemembersTheSecondRowHiddenOnItsOwn) {
    SctrlControl* root = MixerRootOf(pi_.get());
    SctrlControl* aux = SctrlFind(root, kHideAuxButton, -1, 0);
    SctrlControl* aux2 = SctrlFind(root, kHideAux2Button, -1, 0);
    ASSERT_TRUE(aux && aux2);
    auto rows = [&] { return MixerHideFlags(pi_.get()) & (kHideAux | kHideAux2 | kHideEq); };
    Set(aux2, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux2));
    Set(aux, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux | kHideAux2));
    EXPECT_TRUE(MixerHideFlags(pi_.get()) & kHideAux2Own) << "the second row was hidden on its own";
    Set(aux, 0);
    EXPECT_EQ(rows(), uint32_t(kHideAux2)) << "the second aux row stays hidden";
    Set(aux2, 0);
    EXPECT_EQ(rows(), 0u);
    // Both with the first: showing the first shows the second too.
    Set(aux, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux | kHideAux2));
    EXPECT_FALSE(MixerHideFlags(pi_.get()) & kHideAux2Own);
    Set(aux, 0);
    EXPECT_EQ(rows(), 0u);
    SctrlControl* eq = SctrlFind(root, kHideEqButton, -1, 0);
    ASSERT_NE(eq, nullptr);
    Set(eq, 1);
    EXPECT_EQ(rows(), uint32_t(kHideEq));
}

}  // namespace

namespace {

// The mixer window of a 5.1 project shows the surround group with its six channels.
TEST_F(SurroundMasterTest, TheSurroundGroupShowsInTheMixerWindow) {
    MixerInitWindowClass();
    SetMixerProject(pi_.get());
    EXPECT_TRUE(IsSurroundGroupVisible(pi_.get()));
    ToggleMixerWindow(pi_.get());
    ui::PumpPendingMessages();
    HWND h = GetMixerWindow(nullptr);
    ASSERT_NE(h, nullptr);
    Set(C(kSurSoloButton, 1), 1);
    ui::PumpPendingMessages();
    std::filesystem::create_directories(KOR_ARTIFACTS_DIR);
    EXPECT_TRUE(ui::WriteWindowPng(KOR_ARTIFACTS_DIR "/mixer_surround_group.png", h));
    CloseMixerWindow(pi_.get());
    ui::PumpPendingMessages();
    SkinWindowUnregisterKind(kSkinWindowMixer);
}

}  // namespace
