// The mixer's master strip and snapshots in the running program, heard on the stepped virtual
// device: an 8-track VIP plays one object of a WAV (track 0, the same tone on both sides); the
// master fader dragged in the mixer window, Link and Norm pressed, a snapshot stored and recalled
// with the mouse while playback goes on, an equalizer knob turned; each change shows in the
// captured output from the next buffer. Snapshots and the view snapshots saved with the VIP come back, and a file saved again
// from the loaded project is the same file.
#include "ProgramMixerFixture.h"
#include "DialogInput.h"
#include "DynamicsMeterProbe.h"

#include "DSP/dynamics/DistortionTable.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/Memory.h"
#include "core/RtRecords.h"
#include "engine/render/MasterOutput.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerResets.h"
#include "mixer/window/MixerSnapshots.h"
#include "platform/ui/UiTestEnv.h"
#include "project/MixerChunks.h"
#include "ui/edit/EchoDialogs.h"
#include "ui/edit/EqDialogs.h"
#include "ui/edit/DynamicsDialogs.h"

namespace {

using namespace mixertest;

class ProgramMixerMasterTest : public ProgramMixerTest {
protected:
    // The mixer window of a new 8-track VIP with the tone on track 0.
    ProjektInfo* OpenMixer() {
        ProjektInfo* vip = StartVipInMixer(0);
        if (!vip) return nullptr;
        root_ = mixer::MixerRootOf(vip);
        window_ = mixer::GetMixerWindow(nullptr);
        // Presses far apart on the double-click clock: no press becomes a double click.
        static uint32_t now = 0;
        mixer::SetSctrlClock([] { return now += 10000; });
        return vip;
    }
    mixer::SctrlControl* C(int32_t id, int32_t track, int32_t column = 0) {
        return mixer::SctrlFind(root_, id, track, column);
    }
    void Click(mixer::SctrlControl* c) { ClickControl(window_, root_, c); }
    // The fader's handle dragged down by dy layout pixels.
    void Drag(mixer::SctrlControl* f, int32_t dy) {
        ASSERT_NE(f, nullptr);
        const double z = root_->zoomY;
        const int32_t handle = f->top + int32_t((1.0 - f->position) * (f->height - f->handleHeight)) + f->handleHeight / 2;
        const int32_t x = int32_t((f->left + f->right) / 2 * z), y = int32_t(handle * z);
        ui::test::SendMouse(window_, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(window_, ui::test::kMouseMove, x, y + int32_t(dy * z), MK_LBUTTON);
        ui::test::SendMouse(window_, ui::test::kLeftUp, x, y + int32_t(dy * z), 0);
        ui::PumpPendingMessages();
    }

    // The mixer open on a new VIP that plays its fourth buffer.
    void PlayWithMixer() {
        vip_ = OpenMixer();
        ASSERT_NE(vip_, nullptr);
        ASSERT_TRUE(root_ && window_);
        StartPlaying(vip_);
        if (HasFatalFailure()) return;
        Step(4);
    }

    mixer::SctrlControl* root_ = nullptr;
    HWND window_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

TEST_F(ProgramMixerMasterTest, MasterGainNormAndSnapshotRecallAreHeardFromTheNextBuffer) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    ProjektInfo* vip = vip_;
    MasterSection& ms = vip->pi_Master;
    Click(C(mixer::kElSnapshotButton, -1, 0));  // stores: unity
    MixerRecords* records = GetMixerRecords(vip, 0);
    ASSERT_TRUE(records && records->mr_Snapshots[0].sn_Data) << "stored while playing";

    struct Phase {
        const char* name;
        double left, right;
        int32_t from;
    };
    std::vector<Phase> phases = {{"unity", 1, 1, 0}};
    auto begin = [&](const char* name) {
        phases.push_back({name, ms.ms_VolumeLeft, ms.ms_VolumeRight, PlayUnits[0].pu_ReadPos});
        Step(6);
    };
    // A new project starts with the master faders linked: unlinked, the left one moves alone.
    if (ms.ms_Flags & mixer::kMasterLinked) Click(C(mixer::kElMasterLink, -1));
    ASSERT_FALSE(ms.ms_Flags & mixer::kMasterLinked);
    Drag(C(mixer::kElMasterVolume, -1, 0), 40);
    ASSERT_LT(ms.ms_VolumeLeft, 0.9f) << "the left master fader went down";
    EXPECT_EQ(ms.ms_VolumeRight, 1.0f);
    begin("master fader");

    Click(C(mixer::kElMasterLink, -1));
    ASSERT_TRUE(ms.ms_Flags & mixer::kMasterLinked);
    ASSERT_GT(MasterPeakHolds[1], -20.0f) << "the playback peaks are known";
    const float right = MasterPeakHolds[1];
    Click(C(mixer::kElMasterNorm, -1));
    EXPECT_NEAR(ms.ms_VolumeRight, std::pow(10.0, -0.05 * right) * 0.99, 1e-3) << "linked: by the louder side";
    EXPECT_GT(ms.ms_VolumeLeft, phases.back().left);
    begin("link and Norm");

    Click(C(mixer::kElSnapshotButton, -1, 0));  // filled: recalls while playing
    EXPECT_EQ(ms.ms_VolumeLeft, 1.0f);
    EXPECT_EQ(ms.ms_VolumeRight, 1.0f);
    EXPECT_EQ(PlaybackRunning, 1) << "playback goes on";
    begin("snapshot recall");
    Step(4);  // the buffers rendered ahead reach the device
    EXPECT_TRUE(uitest::WriteArtifact(window_, "mixer_master_playing.png"));

    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (size_t k = 0; k < phases.size(); ++k) {
        const Phase& p = phases[k];
        EXPECT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
        const int32_t end = k + 1 < phases.size() ? phases[k + 1].from : played;
        for (int32_t i = p.from; i < end; ++i) {
            const double l = A(i) * p.left, r = A(i) * p.right;
            ASSERT_NEAR(out_[2 * size_t(i)], l, std::max(6.0, 0.02 * std::abs(l))) << p.name << " left " << i;
            ASSERT_NEAR(out_[2 * size_t(i) + 1], r, std::max(6.0, 0.02 * std::abs(r))) << p.name << " right " << i;
        }
        if (k == 0) continue;
        // The frame before the boundary still has the previous phase's gains.
        const int32_t i = p.from - 1;
        const double was = A(i) * phases[k - 1].left;
        EXPECT_NEAR(out_[2 * size_t(i)], was, std::max(6.0, 0.02 * std::abs(was))) << p.name;
    }
}

// A master equalizer knob turned while playing: the band's new set is heard from the next
// buffer, filtered as one design (the render's own filter run offline on the tone), and a second
// change carries on from the filters' state without a click.
TEST_F(ProgramMixerMasterTest, MasterEqualizerChangesAreHeardWholeFromTheNextBuffer) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    MasterSection& ms = vip_->pi_Master;
    ASSERT_TRUE(ms.ms_Flags & kMsEqualizerOff) << "a new project starts with the equalizer off";

    std::vector<EqPhase> phases;
    auto begin = [&](const char* name) {
        phases.push_back(EqPhaseOf(name, ms.ms_Equalizer, PlayUnits[0].pu_ReadPos));
        Step(5);
    };
    auto turn = [&](mixer::SctrlControl* k, int32_t dx, int32_t dy) { TurnKnob(window_, root_, k, dx, dy); };
    const int32_t band = 1;
    turn(C(mixer::kElMasterEqKnob, -1, band), 30, -30);
    ASSERT_GT(ms.ms_Equalizer.eq_Bands[band].eb_GainDb, 3.0f) << "the band's gain went up";
    ASSERT_FALSE(ms.ms_Flags & kMsEqualizerOff) << "the equalizer came on";
    begin("gain");
    const float frequency = ms.ms_Equalizer.eq_Bands[band].eb_FrequencyHz;
    turn(C(mixer::kElMasterEqFreq, -1, band), -30, -30);
    ASSERT_NE(ms.ms_Equalizer.eq_Bands[band].eb_FrequencyHz, frequency) << "the band's frequency moved";
    begin("frequency");
    Step(4);  // the buffers rendered ahead reach the device

    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    const int32_t first = phases.front().from;
    ASSERT_EQ(first % kFrames, 0) << "a buffer boundary";
    for (int32_t i = 0; i < first; ++i)
        ASSERT_NEAR(out_[2 * size_t(i)], A(i), 6.0) << "before the change, frame " << i;
    for (const EqPhase& p : phases) ASSERT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
    const std::vector<int16_t> want = EqualizedOffline(phases, played, 2, A);
    size_t k = 0;
    double louder = 0;
    for (int32_t i = first; i < played; ++i) {
        while (k + 1 < phases.size() && phases[k + 1].from <= i) ++k;
        const double w = want[size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], w, std::max(6.0, 0.02 * std::abs(w))) << phases[k].name << " left " << i;
        ASSERT_NEAR(out_[2 * size_t(i) + 1], w, std::max(6.0, 0.02 * std::abs(w))) << phases[k].name << " right " << i;
        louder = std::max(louder, std::abs(w) - std::abs(A(i)));
    }
    EXPECT_GT(louder, 1000.0) << "the band is heard";
}

TEST_F(ProgramMixerMasterTest, SnapshotsAndViewSnapshotsAreSavedWithTheVip) {
    ProjektInfo* vip = OpenMixer();
    ASSERT_NE(vip, nullptr);
    ASSERT_TRUE(root_ && window_);
    TrackAt(vip, 2)->si_Volume = FaderPosToVolumeLevel(0.4f);
    mixer::SetMasterGain(vip, 1, 0.5f);
    Click(C(mixer::kElSnapshotButton, -1, 3));
    mixer::SctrlControl* label = C(mixer::kElSnapshotName, -1, 3);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->caption, "Snap 4");
    // The snapshot popup's commands: kind 21 the mixer snapshots, kind 22 the view snapshots.
    HWND frame = GetKorMainFrame()->Handle();
    mixer::SetSnapshotPopupContext(22, 1);
    ui::SendMessage(frame, WM_COMMAND, 39711, 0);  // "Save Snapshot"
    mixer::SetSnapshotPopupContext(21, 5);
    ui::SendMessage(frame, WM_COMMAND, 39711, 0);
    mixer::SetSnapshotPopupContext(21, 5);
    ui::SendMessage(frame, WM_COMMAND, 39712, 0);  // "Delete Snapshot"
    ui::PumpPendingMessages();
    MixerRecords* made = GetMixerRecords(vip, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mr_Memories[2][0] & 1) << "view snapshot 2 stored";
    EXPECT_EQ(made->mr_Snapshots[5].sn_Data, nullptr) << "stored, then deleted";
    EXPECT_STREQ(made->mr_Snapshots[5].sn_Name, "");
    TrackAt(vip, 2)->si_Volume = 32767;
    mixer::SetMasterGain(vip, 1, 1.0f);

    const std::string path = dir_ + "snap.VIP", again = dir_ + "again.VIP";
    ProjektInfo* back = SaveCloseAndOpen(vip, path);
    ASSERT_NE(back, nullptr);
    MixerRecords* r = GetMixerRecords(back, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->mr_Snapshots[3].sn_Name, "Snap 4");
    EXPECT_TRUE(r->mr_Memories[2][0] & 1) << "the view snapshot";
    root_ = mixer::MixerRootOf(back);
    ASSERT_NE(root_, nullptr);
    mixer::MixerRefresh(back);
    EXPECT_STREQ(C(mixer::kElSnapshotName, -1, 3)->caption, "Snap 4");
    EXPECT_EQ(C(mixer::kElSnapshotButton, -1, 3)->buttonState, 1);
    ExpectSavedTheSameTwice(back, path, again);

    ASSERT_EQ(mixer::MixerSnapshot(back, 3, 0), 1) << "the loaded snapshot recalls";
    EXPECT_EQ(TrackAt(back, 2)->si_Volume, FaderPosToVolumeLevel(0.4f));
    EXPECT_FLOAT_EQ(back->pi_Master.ms_VolumeRight, 0.5f);
}

}  // namespace

namespace {

// A snapshot recalled after a track's equalizer knob was turned: the stored design is what is
// heard from the next buffer, not the knob's.
TEST_F(ProgramMixerMasterTest, SnapshotRecallAfterATrackEqKnobIsHeard) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    SampleInfo* track = TrackAt(vip_, 0);
    ASSERT_NE(track, nullptr);
    const EqBlock& eq = track->si_Rt.tr_Equalizer;
    std::vector<EqPhase> phases;
    auto begin = [&](const char* name) {
        phases.push_back(EqPhaseOf(name, eq, PlayUnits[0].pu_ReadPos));
        Step(5);
    };
    const int32_t band = 1;
    TurnKnob(window_, root_, C(mixer::kElEqKnob, 0, band), 30, -30);
    const float stored = eq.eq_Bands[band].eb_GainDb;
    ASSERT_GT(stored, 3.0f) << "the band's gain went up";
    begin("first knob");
    Click(C(mixer::kElSnapshotButton, -1, 0));  // stores the first knob's design
    TurnKnob(window_, root_, C(mixer::kElEqKnob, 0, band), 30, 30);
    ASSERT_GT(std::fabs(eq.eq_Bands[band].eb_GainDb - stored), 3.0f) << "the second knob moved the band";
    begin("second knob");
    Click(C(mixer::kElSnapshotButton, -1, 0));  // recalls
    ASSERT_EQ(eq.eq_Bands[band].eb_GainDb, stored);
    begin("recall");
    Step(4);  // the buffers rendered ahead reach the device

    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_GT(played, phases.back().from + 2 * kFrames);
    for (const EqPhase& p : phases) ASSERT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
    const int32_t first = phases.front().from;
    const std::vector<int16_t> want = EqualizedOffline(phases, played, 2, A);
    size_t k = 0;
    for (int32_t i = first; i < played; ++i) {
        while (k + 1 < phases.size() && phases[k + 1].from <= i) ++k;
        const double w = want[size_t(i - first)];
        ASSERT_NEAR(out_[2 * size_t(i)], w, std::max(6.0, 0.02 * std::abs(w))) << phases[k].name << " left " << i;
    }
}

}  // namespace

namespace {

// A VIP whose master section and surround channels carry distortion: the tables its load makes
// go with the project when it closes.
TEST_F(ProgramMixerMasterTest, AClosedVipTakesItsLoadedDistortionTablesWithIt) {
    vip_ = OpenMixer();
    ASSERT_NE(vip_, nullptr);
    const int32_t baseline = MemTypeCounter(kDistortionMemType);
    vip_->pi_Master.ms_MultibandBand[1].distortionOn = 40;
    vip_->pi_SurroundChannels[2].sc_Dynamics.distortionOn = -30;
    ProjektInfo* back = SaveCloseAndOpen(vip_, dir_ + "tables.VIP");
    vip_ = nullptr;
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->pi_Master.ms_MultibandBand[1].distortionOn, 40) << "kept in the file";
    ASSERT_EQ(back->pi_SurroundChannels[2].sc_Dynamics.distortionOn, -30);
    EXPECT_EQ(MemTypeCounter(kDistortionMemType), baseline + 2 * kDistortionTableBytes) << "one table each";
    back->pi_EditCount = 0;
    FindProjectDocument(back)->OnCloseDocument();
    ui::PumpPendingMessages();
    EXPECT_EQ(MemTypeCounter(kDistortionMemType), baseline);
}

}  // namespace

namespace {

// A right click on an EQ button opens the parametric equalizer on its host while playing: band 1
// typed to +20 dB is heard from the next buffer (the render's own filter run offline on the
// tone), and Cancel puts back the flat bands, heard again from the buffer after. Bypass is the
// host's own EQ switch: the opened dialog shows it on, a click switches it off, the next on.
class ProgramMixerEqDialogTest : public ProgramMixerMasterTest {
protected:
    void TypeBandAndCancel(int32_t buttonId, int32_t track, const EqBlock& eq, const char* wantTitle,
                           const std::function<bool()>& eqOn) {
        std::vector<EqPhase> phases;
        auto begin = [&](const char* name) {
            phases.push_back(EqPhaseOf(name, eq, PlayUnits[0].pu_ReadPos));
            Step(6);
        };
        std::string title;
        float typed = 0;
        bool opened = false;
        std::vector<bool> switches;  // shown on, on, off after a click, on after the next
        ui::test::OnNextModalDialog([&](HWND dlg) {
            opened = true;
            char text[128] = "";
            ui::GetWindowText(dlg, text, int(sizeof text));
            title = text;
            ui::PumpPendingMessages();
            switches.push_back(dlgtest::Enabled(dlg, kPeBypass) && !dlgtest::Checked(dlg, kPeBypass));
            switches.push_back(eqOn());
            dlgtest::Click(dlg, kPeBypass);
            switches.push_back(!eqOn());
            dlgtest::Click(dlg, kPeBypass);
            switches.push_back(eqOn());
            begin("opened");
            dlgtest::TypeText(dlg, kPeGainEdit[0], "20");
            ui::SetFocus(ui::GetDlgItem(dlg, kPeGainEdit[0]));
            ui::SetFocus(ui::GetDlgItem(dlg, kPeFilter));
            ui::PumpPendingMessages();
            typed = eq.eq_Bands[0].eb_GainDb;
            begin("typed");
            dlgtest::Click(dlg, IDCANCEL);
        });
        mixer::SctrlControl* button = C(buttonId, track);
        ASSERT_NE(button, nullptr);
        const double z = root_->zoomY;
        const int32_t x = int32_t((button->right - 2) * z), y = int32_t((button->bottom - 2) * z);
        ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
        ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_TRUE(opened);
        EXPECT_EQ(title, wantTitle);
        EXPECT_EQ(switches, std::vector<bool>(4, true)) << "Bypass: shown, then on, off, on";
        EXPECT_FLOAT_EQ(typed, 20.0f);
        EXPECT_FLOAT_EQ(eq.eq_Bands[0].eb_GainDb, 0.0f) << "Cancel put the band back";
        begin("cancelled");
        Step(4);  // the buffers rendered ahead reach the device

        const int32_t played = int32_t(out_.size() / 2);
        ASSERT_GT(played, phases.back().from + 2 * kFrames);
        for (const EqPhase& p : phases) ASSERT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
        const int32_t first = phases.front().from;
        const std::vector<int16_t> want = EqualizedOffline(phases, played, 2, A);
        size_t k = 0;
        double typedPeak = 0;
        for (int32_t i = first; i < played; ++i) {
            while (k + 1 < phases.size() && phases[k + 1].from <= i) ++k;
            const double w = want[size_t(i - first)];
            if (k == 1) typedPeak = std::max(typedPeak, std::fabs(double(out_[2 * size_t(i)])));
            ASSERT_NEAR(out_[2 * size_t(i)], w, std::max(6.0, 0.02 * std::abs(w))) << phases[k].name << " left " << i;
        }
        EXPECT_GT(typedPeak, 2 * 12000.0 * 0.9) << "+20 dB at 100 Hz lifts the 210 Hz tone";
    }
};

TEST_F(ProgramMixerEqDialogTest, OnATrack) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    ASSERT_NE(TrackAt(vip_, 0), nullptr);
    SampleInfo* t = TrackAt(vip_, 0);
    TypeBandAndCancel(mixer::kElEqButton, 0, t->si_Rt.tr_Equalizer, "Parametric Equalizer - Mixer Track 1",
                      [t] { return !(t->si_Rt.tr_Flags & mixer::kStripEqBypassed); });
}

TEST_F(ProgramMixerEqDialogTest, OnTheMaster) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    const MasterSection& ms = vip_->pi_Master;
    TypeBandAndCancel(mixer::kElMasterEqButton, -1, ms.ms_Equalizer, "Parametric Equalizer - Mixer Master",
                      [&ms] { return !(ms.ms_Flags & kMsEqualizerOff); });
    EXPECT_TRUE(vip_->pi_Master.ms_Flags & kMsEqualizerOff) << "flat again: the equalizer goes off";
}

// A right click on track 1's DELAY button opens the echo dialog on the track's echo while it
// plays: wet and dry typed to 0 silence the track from the next buffer, Cancel brings the tone
// back from the buffer after and the records as they were.
TEST_F(ProgramMixerMasterTest, TrackEchoDialogIsHeardFromTheNextBufferAndCancelRestoresIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    SampleInfo* t = TrackAt(vip_, 0);
    ASSERT_NE(t, nullptr);
    const EchoLine before = t->si_Rt.tr_Echo;
    struct Phase {
        const char* name;
        int32_t from;
    };
    std::vector<Phase> phases;
    auto begin = [&](const char* name) {
        phases.push_back({name, PlayUnits[0].pu_ReadPos});
        Step(6);
    };
    std::string title;
    bool bypassOn = false;
    int32_t dryTyped = -1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        title = dlgtest::Caption(dlg);
        bypassOn = dlgtest::Visible(dlg, kEcBypass) && !dlgtest::Checked(dlg, kEcBypass);
        begin("opened");
        dlgtest::Click(dlg, kEcModeButtons[1]);
        for (int32_t id : {kEcWetEdit, kEcDryEdit}) {
            dlgtest::TypeText(dlg, id, "0");
            ui::SetFocus(ui::GetDlgItem(dlg, id));
            ui::SetFocus(ui::GetDlgItem(dlg, kEcPlay));
            ui::PumpPendingMessages();
        }
        dryTyped = t->si_Rt.tr_Echo.el_Dry;
        begin("silenced");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::SctrlControl* button = C(mixer::kElDelayButton, 0);
    ASSERT_NE(button, nullptr);
    const double z = root_->zoomY;
    const int32_t x = int32_t((button->right - 2) * z), y = int32_t((button->bottom - 2) * z);
    ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
    ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_EQ(title, "Echo / Delay / Reverb - Mixer Track 1");
    EXPECT_TRUE(bypassOn) << "the track's echo switch is on while the dialog is open";
    EXPECT_EQ(dryTyped, 0);
    begin("cancelled");
    Step(4);
    EXPECT_EQ(t->si_Rt.tr_Echo.el_Dry, before.el_Dry);
    EXPECT_EQ(t->si_Rt.tr_Echo.el_Wet, before.el_Wet);
    EXPECT_EQ(t->si_Rt.tr_Echo.el_Mode, before.el_Mode);
    const int32_t played = int32_t(out_.size() / 2);
    ASSERT_EQ(phases.size(), 3u);
    ASSERT_GT(played, phases[2].from + 2 * kFrames);
    auto peak = [&](int32_t from, int32_t to) {
        int32_t p = 0;
        for (int32_t i = from; i < to; ++i) p = std::max({p, std::abs(int32_t(out_[2 * size_t(i)])), std::abs(int32_t(out_[2 * size_t(i) + 1]))});
        return p;
    };
    const int32_t opened = peak(phases[0].from, phases[1].from);
    ASSERT_GT(opened, 1000);
    EXPECT_EQ(peak(phases[1].from, phases[2].from), 0) << "wet and dry 0: silence from the next buffer";
    EXPECT_NEAR(peak(phases[2].from, played), opened, 2) << "Cancel: the tone again";
}

// The Track menu's effect items open their dialogs on the current track.
TEST_F(ProgramMixerMasterTest, TheTrackMenuOpensTheCurrentTracksEffectDialogs) {
    vip_ = OpenMixer();
    ASSERT_NE(vip_, nullptr);
    const struct {
        UINT command;
        const char* title;
    } items[] = {{33932, "Parametric Equalizer - Mixer Track 1"},
                 {33934, "Compressor / Expander / Noise Gate / Limiter - Mixer Track 1"},
                 {33935, "Distortion - Mixer Track 1"},
                 {33936, "Echo / Delay / Reverb - Mixer Track 1"}};
    for (const auto& item : items) {
        std::string title;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            title = dlgtest::Caption(dlg);
            dlgtest::Click(dlg, IDCANCEL);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, item.command, 0);
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(title, item.title) << item.command;
    }
}

}  // namespace

namespace {

// A right click on a track's DYN button opens the dynamics dialog on the track's record while
// playing: the limiter at -20 dB is heard from the next buffers, Cancel puts the record back and
// the tone returns at its level.
class ProgramMixerDynamicsDialogTest : public ProgramMixerMasterTest {
protected:
    double PeakOfLast(int32_t buffers) const {
        double p = 0;
        for (size_t i = out_.size() - std::min(out_.size(), size_t(2 * kFrames * buffers)); i < out_.size(); ++i)
            p = std::max(p, std::fabs(double(out_[i])));
        return p;
    }
};

TEST_F(ProgramMixerDynamicsDialogTest, LimiterOnATrackIsHeardAndCancelRestoresIt) {
    PlayWithMixer();
    if (HasFatalFailure()) return;
    SampleInfo* t = TrackAt(vip_, 0);
    ASSERT_NE(t, nullptr);
    const DynamicsRecord before = t->si_Rt.tr_Dynamics;
    std::string title;
    double open = 0, limited = 0;
    int32_t typedMode = 0;
    float typedThreshold = 0;
    bool opened = false;
    apptest::DynamicsMeterReading meters;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        opened = true;
        title = dlgtest::Caption(dlg);
        Step(6);
        open = PeakOfLast(2);
        dlgtest::Choose(dlg, kCoMode, 5);  // "Limiter"
        dlgtest::TypeText(dlg, kCoThresholdEdit, "-20");
        ui::SetFocus(ui::GetDlgItem(dlg, kCoThresholdEdit));
        ui::SetFocus(ui::GetDlgItem(dlg, kCoLinear));
        ui::PumpPendingMessages();
        typedMode = t->si_Rt.tr_Dynamics.type;
        typedThreshold = t->si_Rt.tr_Dynamics.thresholdDb;
        Step(8);
        limited = PeakOfLast(2);
        meters = apptest::TickDynamicsMeters(dlg);
        dlgtest::Png(dlg, "compressor_mixer_track.png");
        dlgtest::Click(dlg, IDCANCEL);
    });
    mixer::SctrlControl* button = C(mixer::kElDynButton, 0);
    ASSERT_NE(button, nullptr);
    const double z = root_->zoomY;
    const int32_t x = int32_t((button->right - 2) * z), y = int32_t((button->bottom - 2) * z);
    ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
    ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(opened);
    EXPECT_EQ(title, "Compressor / Expander / Noise Gate / Limiter - Mixer Track 1");
    EXPECT_EQ(typedMode, 3);
    EXPECT_FLOAT_EQ(typedThreshold, -20.0f);
    EXPECT_EQ(t->si_Rt.tr_Dynamics.type, before.type) << "Cancel put the record back";
    EXPECT_FLOAT_EQ(t->si_Rt.tr_Dynamics.thresholdDb, before.thresholdDb);
    ASSERT_GT(open, 1000.0);
    EXPECT_LT(limited, 0.6 * open) << "the tone (-9 dB) held at -20 dB is heard";
    // The render measured the track's stage for the dialog's meters: what they show in and out
    // differs by the limiting heard, and the gain meter shows it.
    ASSERT_TRUE(meters.levelsOpen);
    const float heardGain = float(20.0 * std::log10(limited / open));
    EXPECT_GT(meters.shown.in, -20.0f) << "the tone before the limiter";
    EXPECT_NEAR(meters.shown.out - meters.shown.in, heardGain, 0.3f);
    EXPECT_NEAR(meters.shown.gain, heardGain, 0.5f);
    Step(8);
    EXPECT_GT(PeakOfLast(2), 0.95 * open) << "after Cancel the tone plays at its level again";
}

}  // namespace

#include "core/PlayListEntry.h"
#include "dialogs/ObjectEditor.h"

namespace {

// The distortion dialog on each of its live hosts while playing: a mixer track's DIST button
// and the master strip's distortion (right clicks), and the object editor's entry for effect
// 69 on the playing object. A curve of -100 % typed in the dialog is heard from the next buffer
// as its square law on every sample (trunc(x^2 / 32768), the sign kept); Cancel puts the curve
// back and the tone returns dry from the next buffer, OK keeps it.
class ProgramMixerDistortionTest : public ProgramMixerMasterTest {
protected:
    enum Host { kTrack, kMaster, kObject };
    static double SquareLaw(int32_t i) {
        const int32_t x = int16_t(A(i));
        const int32_t m = x * x / 32768;
        return x < 0 ? -m : m;
    }
    void TypeCurveOn(Host host, bool ok, const char* wantTitle) {
        PlayWithMixer();
        if (HasFatalFailure()) return;
        SampleInfo* track = TrackAt(vip_, 0);
        ListNode* node = track ? ListFirst(&track->si_PlayList) : nullptr;
        PlayListEntry* object = node ? FromNode<PlayListEntry>(node) : nullptr;
        ASSERT_NE(object, nullptr);
        DynamicsRecord* record = host == kTrack    ? &track->si_Rt.tr_Dynamics
                                 : host == kMaster ? &vip_->pi_Master.ms_Compressor
                                                   : &object->ple_Dynamics;
        struct Phase {
            const char* name;
            bool curve;
            int32_t from;
        };
        std::vector<Phase> phases = {{"dry", false, 0}};
        auto begin = [&](const char* name, bool curve) {
            phases.push_back({name, curve, PlayUnits[0].pu_ReadPos});
            Step(5);
        };
        std::string title;
        int32_t typed = 0;
        bool opened = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            opened = true;
            title = dlgtest::Caption(dlg);
            dlgtest::TypeText(dlg, kDiDistortionEdit, "-100");
            ui::SetFocus(ui::GetDlgItem(dlg, kDiDistortionEdit));
            ui::SetFocus(ui::GetDlgItem(dlg, kDiLevelEdit));
            ui::PumpPendingMessages();
            typed = record->distortionOn;
            begin("curve", true);
            dlgtest::Png(dlg, (std::string("distortion_host_") + std::to_string(int(host)) + ".png").c_str());
            dlgtest::Click(dlg, ok ? IDOK : IDCANCEL);
        });
        if (host == kObject) {
            EditObjectEffect(vip_, 0, object, 69, 1);
        } else {
            mixer::SctrlControl* button = host == kTrack ? C(mixer::kElDistButton, 0) : C(mixer::kElMasterDistortion, -1);
            ASSERT_NE(button, nullptr);
            const double z = root_->zoomY;
            const int32_t x = int32_t((button->right - 2) * z), y = int32_t((button->bottom - 2) * z);
            ui::test::SendMouse(window_, ui::test::kRightDown, x, y, 0);
            ui::test::SendMouse(window_, ui::test::kRightUp, x, y, 0);
        }
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_TRUE(opened);
        EXPECT_EQ(title, wantTitle);
        EXPECT_EQ(typed, -100);
        EXPECT_EQ(record->distortionOn, ok ? -100 : 0) << (ok ? "OK keeps the curve" : "Cancel put it back");
        begin(ok ? "kept" : "cancelled", ok);
        Step(3);

        const int32_t played = int32_t(out_.size() / 2);
        ASSERT_GT(played, phases.back().from + 2 * kFrames);
        for (size_t k = 0; k < phases.size(); ++k) {
            const Phase& p = phases[k];
            EXPECT_EQ(p.from % kFrames, 0) << p.name << ": a buffer boundary";
            const int32_t end = k + 1 < phases.size() ? phases[k + 1].from : played;
            for (int32_t i = p.from; i < end; ++i) {
                const double want = p.curve ? SquareLaw(i) : double(int16_t(A(i)));
                ASSERT_NEAR(out_[2 * size_t(i)], want, 1.0) << p.name << " left " << i;
                ASSERT_NEAR(out_[2 * size_t(i) + 1], want, 1.0) << p.name << " right " << i;
            }
        }
    }
};

TEST_F(ProgramMixerDistortionTest, OnATracksDistButtonThenCancel) {
    TypeCurveOn(kTrack, false, "Distortion - Mixer Track 1");
}
TEST_F(ProgramMixerDistortionTest, OnTheMasterThenOk) { TypeCurveOn(kMaster, true, "Distortion - Mixer Master"); }
TEST_F(ProgramMixerDistortionTest, OnTheObjectThenCancel) {
    TypeCurveOn(kObject, false, "Distortion - Object Editor");
}

}  // namespace
