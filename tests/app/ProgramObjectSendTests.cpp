// The object editor's AUX sends in the running program: the send fader (the wheel over it) and
// the send edit (typed) reach the object's send table at once and are heard on the stepped
// virtual device from the next buffer, through the aux bus to its right; Cancel takes them back.
// A send without a free AUX track has the main frame append one, and the sends go out with the
// VIP and come back from it. "Edit..." opens the AUX routing dialog on the object's sends.
// The editor's EQ switch is heard the same way: from the buffer after the click.
#include "DialogInput.h"
#include "ProgramMixerFixture.h"
#include "controls/services/AppService.h"
#include "dialogs/ObjectEditor.h"
#include "mixer/window/AuxRouting.h"

namespace {

using namespace mixertest;
using namespace dlgtest;

constexpr UINT kCmdObjectEditor = 32973;

class ProgramObjectSendTest : public ProgramMixerTest {
protected:
    PlayListEntry* FirstObject(ProjektInfo* vip, int32_t track) {
        ListNode* n = ListFirst(&TrackAt(vip, track)->si_PlayList);
        return n ? FromNode<PlayListEntry>(n) : nullptr;
    }
    HWND OpenEditor(ProjektInfo* vip) {
        svc::app::SetProgramSetting("Factors", "ObjectEditorID", kOeEffects);
        ui::SendMessage(DocOf(vip)->m_Frame->Handle(), WM_COMMAND, MAKEWPARAM(kCmdObjectEditor, 0), 0);
        ui::PumpPendingMessages();
        return ObjectEditorWindow();
    }
    // Wheel notches over the send fader: ten positions (a gain of 0.1) each.
    void Wheel(HWND dlg, int32_t id, int notches) {
        RECT r{};
        ui::GetWindowRect(ui::GetDlgItem(dlg, id), &r);
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ui::ScreenToClient(dlg, &centre);
        for (int i = 0; i < notches; ++i) ASSERT_TRUE(ui::test::SendWheel(dlg, centre.x, centre.y, 120, 0));
        ui::PumpPendingMessages();
    }
    static float Level(const PlayListEntry* o, int32_t n) {
        const IntTableEntry* e = IntTableAt(static_cast<const int32_t*>(o->ple_LoopTable), n);
        return e ? SendEntryLevel(e) : -1.0f;
    }
    static int32_t Target(const PlayListEntry* o, int32_t n) {
        const IntTableEntry* e = IntTableAt(static_cast<const int32_t*>(o->ple_LoopTable), n);
        return e ? e->it_Key : -2;
    }
    static std::string Label(SampleInfo* track) { return std::string(track->si_Name).substr(0, 9); }
    // The program started with the song and a VIP of eight tracks; one selected object of the
    // song on the track; null when a step failed.
    PlayListEntry* StartWithObject(int32_t track) { return StartWithSelectedObject(8, track, &vip_); }
    ProjektInfo* vip_ = nullptr;
};

TEST_F(ProgramObjectSendTest, TheSendFaderAndEditAreHeardFromTheNextBufferAndCancelTakesThemBack) {
    PlayListEntry* o = StartWithObject(0);
    ASSERT_NE(o, nullptr);
    ProjektInfo* vip = vip_;
    SampleInfo* bus = TrackAt(vip, 7);
    TrackBusFlags(bus) |= kBusIsAux;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    StartPlaying(vip);
    if (HasFatalFailure()) return;
    Step(4);
    // Opened while playing, so it lies above the view that took the space bar.
    HWND dlg = OpenEditor(vip);
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(Text(dlg, 1082), "No AUX");
    EXPECT_EQ(Text(dlg, 1085), "No AUX");
    EXPECT_FALSE(Enabled(dlg, 1081));
    EXPECT_TRUE(Enabled(dlg, 1080));

    struct Phase {
        const char* name;
        std::function<void()> change;
        double send;
        int32_t from = 0;
    };
    std::vector<Phase> phases = {
        {"no send", [] {}, 0},
        {"fader", [&] {
             Wheel(dlg, 1080, 5);
             EXPECT_EQ(Target(o, 0), 7) << "the AUX track to the right";
             EXPECT_FLOAT_EQ(Level(o, 0), 0.5f);
             EXPECT_EQ(Text(dlg, 1082), Label(bus));
             EXPECT_TRUE(Enabled(dlg, 1081));
             EXPECT_EQ(Text(dlg, 1081), "-6.02");
             EXPECT_NE(Caption(dlg).find(" *"), std::string::npos) << "the change mark";
         }, 0.5},
        {"typed", [&] {
             Type(dlg, 1081, "0");
             EXPECT_FLOAT_EQ(Level(o, 0), 1.0f);
             Type(dlg, 1081, "7");  // above +6 dB: nothing
             EXPECT_FLOAT_EQ(Level(o, 0), 1.0f);
         }, 1.0},
        {"cancel", [&] {
             ui::SetFocus(ui::GetDlgItem(dlg, 1080));
             Click(dlg, IDCANCEL);
             ui::PumpPendingMessages();
             EXPECT_EQ(ObjectEditorWindow(), nullptr);
             EXPECT_EQ(o->ple_LoopTable, nullptr) << "the object had no sends";
         }, 0},
    };
    for (Phase& p : phases) {
        p.change();
        p.from = PlayUnits[0].pu_ReadPos;
        Step(6);
    }
    Step(4);  // the buffers rendered ahead reach the device
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (size_t k = 0; k < phases.size(); ++k) {
        const Phase& p = phases[k];
        EXPECT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
        const int32_t end = k + 1 < phases.size() ? phases[k + 1].from : played;
        for (int32_t i = p.from; i < end; ++i) {
            const double want = A(i) * (1 + p.send);
            ASSERT_NEAR(out_[2 * size_t(i)], want, std::max(6.0, 0.02 * std::abs(want))) << p.name << " frame " << i;
        }
        if (k > 0) {
            const int32_t i = p.from - 1;
            const double was = A(i) * (1 + phases[k - 1].send);
            EXPECT_NEAR(out_[2 * size_t(i)], was, std::max(6.0, 0.02 * std::abs(was))) << p.name << ": the buffer before";
        }
    }
}

TEST_F(ProgramObjectSendTest, ASendWithoutAFreeAuxTrackGetsANewOneAndTheSendsAreSavedWithTheVip) {
    PlayListEntry* o = StartWithObject(4);
    ASSERT_NE(o, nullptr);
    ProjektInfo* vip = vip_;
    TrackBusFlags(TrackAt(vip, 2)) |= kBusIsAux;  // left of the object: never chosen
    HWND dlg = OpenEditor(vip);
    ASSERT_NE(dlg, nullptr);
    Wheel(dlg, 1083, 1);
    ASSERT_EQ(vip->pi_Mode, 9) << "an AUX track appended";
    EXPECT_TRUE(TrackBusFlags(TrackAt(vip, 8)) & kBusIsAux);
    EXPECT_EQ(Target(o, 1), -1);
    EXPECT_EQ(Text(dlg, 1085), "No AUX");
    Wheel(dlg, 1083, 3);
    EXPECT_EQ(vip->pi_Mode, 9) << "no second track";
    EXPECT_EQ(Target(o, 1), 8);
    EXPECT_FLOAT_EQ(Level(o, 1), 0.3f);
    EXPECT_EQ(Text(dlg, 1085), Label(TrackAt(vip, 8)));
    EXPECT_EQ(Text(dlg, 1082), "No AUX");
    Png(dlg, "object_editor_sends.png");
    const int32_t undos = vip->pi_UndoCount;
    ui::SetFocus(ui::GetDlgItem(dlg, 1080));
    Click(dlg, IDOK);
    ui::PumpPendingMessages();
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(vip->pi_UndoCount, undos + 1) << "the send change is one undo step";
    EXPECT_EQ(Target(o, 1), 8);

    const std::string path = dir_ + "sends.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip, path);
    ASSERT_NE(back, nullptr);
    PlayListEntry* loaded = FirstObject(back, 4);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Target(loaded, 1), 8);
    EXPECT_FLOAT_EQ(Level(loaded, 1), 0.3f);
    EXPECT_EQ(Target(loaded, 0), -1);
    ExpectSavedTheSameTwice(back, path, dir_ + "again.VIP");
}

// "Edit..." runs the AUX routing dialog on the object: its sends to every AUX track after the
// object's track, no pre-fader switch; the editor shows what it set, and Cancel in the editor
// takes it back with the rest.
TEST_F(ProgramObjectSendTest, TheAuxRoutingDialogEditsTheObjectsSends) {
    PlayListEntry* o = StartWithObject(1);
    ASSERT_NE(o, nullptr);
    ProjektInfo* vip = vip_;
    for (int32_t t : {0, 6, 7}) TrackBusFlags(TrackAt(vip, t)) |= kBusIsAux;
    HWND dlg = OpenEditor(vip);
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(Enabled(dlg, 212));
    bool ran = false;
    ui::test::OnNextModalDialog([&](HWND aux) {
        ran = true;
        EXPECT_EQ(Caption(aux), "AUX Routing - Object Editor");
        EXPECT_EQ(Text(aux, mixer::kArBusCount), "Project:\t3 AUX Busses");
        EXPECT_FALSE(Enabled(aux, mixer::kArFader + 0)) << "the AUX track before the object's";
        EXPECT_TRUE(Enabled(aux, mixer::kArFader + 2));
        EXPECT_FALSE(Visible(aux, mixer::kArPre + 2)) << "object sends have no pre-fader switch";
        ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(aux, mixer::kArFader + 2), SB_PAGEDOWN));
        EXPECT_EQ(Target(o, 0), 7);
        EXPECT_GT(Level(o, 0), 0.0f);
        EXPECT_EQ(Text(aux, mixer::kArSendCount), "Object: \t1 AUX Sends active, 0 AUX Sends Pre Fader");
        EXPECT_EQ(Text(dlg, 1082), Label(TrackAt(vip, 7))) << "the editor follows";
        Png(aux, "aux_routing_object.png");
        Click(aux, IDOK);
    });
    Click(dlg, 212);
    ui::PumpPendingMessages();
    ASSERT_TRUE(ran);
    EXPECT_EQ(Text(dlg, 1082), Label(TrackAt(vip, 7)));
    EXPECT_NE(Caption(dlg).find(" *"), std::string::npos);
    ui::SetFocus(ui::GetDlgItem(dlg, 1080));
    Click(dlg, IDCANCEL);
    ui::PumpPendingMessages();
    EXPECT_EQ(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(o->ple_LoopTable, nullptr);
}

}  // namespace

namespace {

// The EQ's "ON" of the object editor while the object plays: off, the object is heard as it is
// from the next buffer on; on again, the band is back from the next buffer.
TEST_F(ProgramObjectSendTest, TheEqSwitchIsHeardFromTheNextBuffer) {
    PlayListEntry* o = StartWithObject(0);
    ASSERT_NE(o, nullptr);
    ProjektInfo* vip = vip_;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    StartPlaying(vip);
    if (HasFatalFailure()) return;
    Step(2);
    HWND dlg = OpenEditor(vip);
    ASSERT_NE(dlg, nullptr);
    Type(dlg, 357, "20");
    ui::SetFocus(ui::GetDlgItem(dlg, 1080));
    ui::PumpPendingMessages();
    ASSERT_TRUE(o->ple_Flags2 & 0x400);
    ASSERT_TRUE(Checked(dlg, 1835));

    struct Phase {
        const char* name;
        bool eq;
        int32_t from = 0;
    };
    std::vector<Phase> phases = {{"band on", true}, {"switched off", false}, {"switched on", true}};
    for (size_t k = 0; k < phases.size(); ++k) {
        if (k > 0) {
            Click(dlg, 1835);
            ui::PumpPendingMessages();
            ASSERT_EQ((o->ple_Flags2 & 0x400) != 0, phases[k].eq) << phases[k].name;
        }
        phases[k].from = PlayUnits[0].pu_ReadPos;
        Step(6);
    }
    Step(4);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (size_t k = 0; k < phases.size(); ++k) {
        const Phase& p = phases[k];
        EXPECT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
        const int32_t end = k + 1 < phases.size() ? phases[k + 1].from : played;
        // The first buffer of an "on" phase carries the filter's start; the rest is the band.
        int32_t far = 0, frames = 0;
        for (int32_t i = p.from; i < end; ++i) {
            const double d = std::abs(out_[2 * size_t(i)] - A(i));
            if (!p.eq) { ASSERT_LE(d, 6.0) << p.name << " frame " << i; }
            far += d > 1000;
            ++frames;
        }
        if (p.eq) { EXPECT_GT(far, frames / 2) << p.name << ": the band is heard"; }
    }
}

}  // namespace
