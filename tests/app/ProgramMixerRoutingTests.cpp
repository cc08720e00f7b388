// The mixer's effect routing in the running program, on the stepped virtual device: an 8-track VIP
// plays one object on track 0, which sends to the aux bus on track 7. Moving the post-fader send
// in front of the fader and raising an EQ band with the strip's knob are heard from the next
// buffer, against the samples they must give. The routing dialog and the aux routing dialog are
// worked with real input (rows, moves, switches, presets with the delete question, sends).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "ProgramMixerFixture.h"
#include "DSP/equalizers/EqDesign.h"
#include "DialogInput.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/Presets.h"
#include "core/EffectOrder.h"
#include "core/IntTable.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipObjects.h"
#include "mixer/window/AuxRouting.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"

namespace {

using mixertest::kFrames;
using mixertest::kRate;
constexpr UINT kCmdTrackRouting = 33881;

double A(int32_t i) { return 9000 * std::sin(i * 0.03) + 3000 * std::sin(i * 0.21); }

std::vector<std::string> Rows(HWND dlg) {
    std::vector<std::string> rows;
    HWND list = ui::GetDlgItem(dlg, mixer::kErEffects);
    const int n = int(ui::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        ui::SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        rows.emplace_back(text);
    }
    return rows;
}
int RowOf(HWND dlg, const char* name) {
    const std::vector<std::string> rows = Rows(dlg);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() >= std::strlen(name) && rows[i].compare(rows[i].size() - std::strlen(name), std::string::npos, name) == 0)
            return int(i);
    return -1;
}

class AnsweringUser : public UserServices {
public:
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.emplace_back(text ? text : "");
        return answer;
    }
    int32_t answer = 1;
    std::vector<std::string> questions;
};

class ProgramMixerRoutingTest : public mixertest::ProgramMixerTest {
protected:
    double Tone(int32_t i) const override { return A(i); }
    void TearDown() override {
        if (previous_) InstallUserServices(previous_);
        ProgramMixerTest::TearDown();
    }
    // The program with an 8-track VIP whose track 0 plays the song and sends to the bus on 7.
    ProjektInfo* Start() {
        ProjektInfo* vip = StartVip(0);
        if (!vip) return nullptr;
        TrackBusFlags(TrackAt(vip, 7)) |= kBusIsAux;
        mixer::MixerCreateRoot(vip);
        return vip;
    }
    void Answer(AnsweringUser* user) {
        if (!previous_) previous_ = GetUserServices();
        InstallUserServices(user);
    }

    UserServices* previous_ = nullptr;
};

TEST_F(ProgramMixerRoutingTest, AnOrderSwapAndAnEqGainAreHeardFromTheNextBuffer) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t0 = TrackAt(vip, 0);
    mixer::VolumeFaderChanged(vip, t0, 0, float(DbToFaderPos(-6.0f)));
    const double g = (t0->si_Volume + 32768) / 65536.0;
    ASSERT_EQ(AuxKnobChanged(vip, t0, 0, 0.25f), kAuxSet);  // 0.5 to the bus
    ASSERT_EQ(GetAuxSend(vip, t0, 0, nullptr), 7);
    // Band 0 a peak at 1 kHz; flat until the knob moves.
    EqBand& band = t0->si_Rt.tr_Equalizer.eq_Bands[0];
    band = EqBand{0.0f, 1000.0f, 1.0f, 0};
    StartPlaying(vip);
    if (HasFatalFailure()) return;
    Step(4);

    // The post-fader send moved in front of the fader with the routing dialog's moves.
    mixer::EffectRoutingModel routing(vip, t0);
    routing.Fill();
    const int32_t send = FindOrderCode(t0->si_Rt.tr_EffectOrder, kOrderSendPost);
    ASSERT_GT(send, FindOrderCode(t0->si_Rt.tr_EffectOrder, kOrderVolume));
    routing.Select(send);
    routing.MoveUp();
    routing.MoveUp();
    ASSERT_LT(FindOrderCode(t0->si_Rt.tr_EffectOrder, kOrderSendPost),
              FindOrderCode(t0->si_Rt.tr_EffectOrder, kOrderVolume));
    const int32_t swapFrom = PlayUnits[0].pu_ReadPos;
    Step(6);

    // +6 dB on band 0 with the strip's knob.
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(mixer::SctrlFind(root, mixer::kElEqKnob, 0, 0), nullptr);
    mixer::SctrlSetValue(root, mixer::kElEqKnob, 0, 0, 0, 0.65, nullptr, mixer::kSctrlCallChange);
    ASSERT_FLOAT_EQ(band.eb_GainDb, 6.0f);
    ASSERT_EQ(mixer::TrackEffectSwitch(vip, t0, 2, mixer::kSwitchQuery), 1) << "the EQ switched on";
    const int32_t eqFrom = PlayUnits[0].pu_ReadPos;
    Step(6);
    Step(4);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, eqFrom + 3 * kFrames);
    EXPECT_EQ(swapFrom % kFrames, 0);
    EXPECT_EQ(eqFrom % kFrames, 0);

    auto near = [](double want) { return std::max(6.0, 0.02 * std::abs(want)); };
    for (int32_t i = kFrames; i < swapFrom; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i) * g * 1.5, near(A(i) * g * 1.5)) << "post-fader send, frame " << i;
    for (int32_t i = swapFrom; i < eqFrom; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i) * (g + 0.5), near(A(i) * (g + 0.5))) << "send before the fader, " << i;
    // The equalized track from the EQ's first buffer on, its filters starting from rest.
    EqBand bands[4];
    std::memcpy(bands, t0->si_Rt.tr_Equalizer.eq_Bands, sizeof bands);
    EqBandFilter states[4] = {};
    DesignEqBandsAt(bands, states, 4, kRate);
    const int32_t n = played - eqFrom;
    std::vector<int16_t> e(2 * size_t(n));
    for (int32_t i = 0; i < n; ++i) e[2 * size_t(i)] = e[2 * size_t(i) + 1] = int16_t(A(eqFrom + i));
    RunEqBlock16(states, bands, 4, e.data(), n, 2, 0.0f);
    double louder = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double want = e[2 * size_t(i)] * (g + 0.5);
        ASSERT_NEAR(out_[2 * size_t(eqFrom + i)], want, near(want)) << "EQ, frame " << eqFrom + i;
        louder = std::max(louder, std::abs(want - A(eqFrom + i) * (g + 0.5)));
    }
    EXPECT_GT(louder, 500) << "the band changes the sound";
}

// The routing dialog opened by the track command: a row moved up with its button, a switch
// turned on, the inserts shown, a preset chosen from the list and deleted after the question;
// the output set to a submix bus; Cancel puts the order back but keeps the switch and the output.
TEST_F(ProgramMixerRoutingTest, TheRoutingDialogMovesSwitchesAndReadsPresets) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t0 = TrackAt(vip, 0);
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    std::filesystem::create_directories(folder);
    const std::string preset = std::string(folder) + "VolumeFirst.eo1";
    {
        uint8_t order[kEffectOrderBytes] = {71, 72};
        ASSERT_EQ(WriteTrackOrderFile(order, preset.c_str()), 1);
    }
    TrackBusFlags(TrackAt(vip, 5)) |= kBusIsBus;
    AnsweringUser user;
    Answer(&user);
    uint8_t before[kEffectOrderBytes];
    std::memcpy(before, t0->si_Rt.tr_EffectOrder, sizeof before);
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ran = true;
        char title[256] = "";
        ui::GetWindowText(dlg, title, int(sizeof title));
        EXPECT_STREQ(title, "Effect Routing - Mixer Track 1");
        EXPECT_EQ(Rows(dlg).size(), 12u);
        // Move "AUX Send (Post)" up with the button.
        const int send = RowOf(dlg, "AUX Send (Post)");
        ASSERT_EQ(send, 11);
        dlgtest::Choose(dlg, mixer::kErEffects, send);
        dlgtest::Click(dlg, mixer::kErUp);
        EXPECT_EQ(RowOf(dlg, "AUX Send (Post)"), 10);
        EXPECT_EQ(FindOrderCode(t0->si_Rt.tr_EffectOrder, kOrderSendPost), 10) << "the order itself changed";
        // Dynamics switched on: the row's state and the strip's button follow.
        dlgtest::Choose(dlg, mixer::kErEffects, RowOf(dlg, "Dynamics"));
        dlgtest::Click(dlg, mixer::kErOnOff);
        EXPECT_EQ(Rows(dlg)[size_t(RowOf(dlg, "Dynamics"))].rfind("[on]", 0), 0u);
        EXPECT_TRUE(t0->si_Rt.tr_Flags & mixer::kStripDynOn);
        mixer::SctrlControl* dyn = mixer::SctrlFind(mixer::MixerRootOf(vip), mixer::kElDynButton, 0, 0);
        if (dyn) { EXPECT_EQ(dyn->buttonState, 1); }
        // Fixed stages have no switch.
        dlgtest::Choose(dlg, mixer::kErEffects, RowOf(dlg, "Volume"));
        dlgtest::Click(dlg, mixer::kErOnOff);
        EXPECT_EQ(Rows(dlg)[size_t(RowOf(dlg, "Volume"))].rfind("      ", 0), 0u);
        // FX Inserts shows the offered insert effects under it, none of them present.
        dlgtest::Choose(dlg, mixer::kErEffects, RowOf(dlg, "FX Inserts"));
        dlgtest::Click(dlg, mixer::kErOnOff);
        EXPECT_EQ(Rows(dlg).size(), 19u);
        EXPECT_EQ(Rows(dlg)[size_t(RowOf(dlg, "FX Inserts")) + 1], "[ - ]     Dehisser");
        dlgtest::Png(dlg, "effect_routing_track.png");
        dlgtest::Choose(dlg, mixer::kErEffects, RowOf(dlg, "FX Inserts"));
        dlgtest::Click(dlg, mixer::kErOnOff);
        EXPECT_EQ(Rows(dlg).size(), 12u);
        // The preset from the list: Volume first, Gain second.
        HWND combo = ui::GetDlgItem(dlg, mixer::kErPresets);
        ASSERT_EQ(ui::SendMessage(combo, CB_GETCOUNT, 0, 0), 1);
        dlgtest::Choose(dlg, mixer::kErPresets, 0);
        EXPECT_EQ(t0->si_Rt.tr_EffectOrder[0], kOrderVolume);
        EXPECT_EQ(t0->si_Rt.tr_EffectOrder[1], kOrderGain);
        EXPECT_EQ(RowOf(dlg, "Volume"), 0);
        // Delete asks first: declined, the file stays; confirmed, it goes.
        user.answer = 2;
        dlgtest::Click(dlg, mixer::kErDelete);
        EXPECT_TRUE(std::filesystem::exists(preset));
        user.answer = 1;
        dlgtest::Click(dlg, mixer::kErDelete);
        EXPECT_FALSE(std::filesystem::exists(preset));
        ASSERT_EQ(user.questions.size(), 2u);
        EXPECT_EQ(user.questions[0], "The preset will be deleted! Are you sure?");
        EXPECT_EQ(ui::SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
        // Output: the devices, then the submix bus after the track.
        HWND output = ui::GetDlgItem(dlg, mixer::kErOutput);
        const int entries = int(ui::SendMessage(output, CB_GETCOUNT, 0, 0));
        ASSERT_GE(entries, 2);
        EXPECT_EQ(dlgtest::Selected(dlg, mixer::kErOutput), TrackOutputTarget(t0));
        dlgtest::Choose(dlg, mixer::kErOutput, entries - 1);
        EXPECT_TRUE(TrackBusFlags(t0) & kBusToBus);
        EXPECT_EQ(TrackOutputTarget(t0), 5);
        dlgtest::Click(dlg, IDCANCEL);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, kCmdTrackRouting, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(ran);
    EXPECT_EQ(std::memcmp(before, t0->si_Rt.tr_EffectOrder, sizeof before), 0) << "Cancel puts the order back";
    EXPECT_TRUE(t0->si_Rt.tr_Flags & mixer::kStripDynOn) << "switches stay";
}

// The aux routing opened from the routing dialog's send row: the bus to the right shows, the
// one to the left is disabled; the fader, "Pre" and "Reset AUX Sends" change the send table.
TEST_F(ProgramMixerRoutingTest, TheAuxRoutingEditsTheSendsOfTheTrack) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    SampleInfo* t2 = TrackAt(vip, 2);
    TrackBusFlags(TrackAt(vip, 1)) |= kBusIsAux;  // left of the track
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND aux) {
            ran = true;
            char title[256] = "";
            ui::GetWindowText(aux, title, int(sizeof title));
            EXPECT_STREQ(title, "AUX Routing - Mixer Track 3");
            EXPECT_EQ(dlgtest::Text(aux, mixer::kArBusCount), "Project:\t2 AUX Busses");
            EXPECT_FALSE(dlgtest::Enabled(aux, mixer::kArFader + 0)) << "the bus before the track";
            EXPECT_TRUE(dlgtest::Enabled(aux, mixer::kArFader + 1));
            EXPECT_FALSE(dlgtest::Visible(aux, mixer::kArFader + 2));
            EXPECT_FALSE(dlgtest::Enabled(aux, mixer::kArNext));
            ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(aux, mixer::kArFader + 1), SB_PAGEDOWN));
            ASSERT_EQ(GetAuxSend(vip, t2, 0, nullptr), 7);
            const float level = SendEntryLevel(IntTableAt(t2->si_Rt.tr_Sends, 0));
            EXPECT_GT(level, 0.0f);
            dlgtest::Click(aux, mixer::kArPre + 1);
            int32_t pre = 0;
            EXPECT_EQ(GetAuxSend(vip, t2, 0, &pre), 7);
            EXPECT_EQ(pre, 1);
            EXPECT_EQ(dlgtest::Text(aux, mixer::kArSendCount),
                      "Track:  \t1 AUX Sends active, 1 AUX Sends Pre Fader");
            dlgtest::Png(aux, "aux_routing_track.png");
            dlgtest::Click(aux, mixer::kArReset);
            EXPECT_EQ(t2->si_Rt.tr_Sends, nullptr);
            dlgtest::Click(aux, IDOK);
        });
        dlgtest::Choose(dlg, mixer::kErEffects, RowOf(dlg, "AUX Send (Pre)"));
        dlgtest::Click(dlg, mixer::kErEdit);
        dlgtest::Click(dlg, IDOK);
    });
    mixer::EditTrackEffectOrder(vip, 2);
    ASSERT_TRUE(ran);
}

}  // namespace
