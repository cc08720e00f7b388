// The master strip, snapshots, resets, meters and automation follow of the mixer of an 8-track
// virtual project on the default skin, on the offscreen display: link and Norm pressed with the
// mouse in the window, the equalizer knobs' limits, snapshot store/recall/delete through the
// buttons and labels, the reset commands with their confirmation, the meter scale, fall-back and
// zoomed drawing, the old fader law and the automation follow of the queued play buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "controls/SkinFolders.h"
#include "platform/base/File.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/RtRetire.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRender.h"
#include "engine/render/VipTrackMix.h"
#include "engine/render/MasterOutput.h"
#include "engine/render/TrackMeters.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerResets.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerSnapshots.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackHelpers.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "MixerSkinFixture.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "project/MixerChunks.h"

namespace {

using namespace mixer;
namespace t = ui::test;

// Handed to LoadSkin as the double-click clock. Click moves it on by 1000 after each release, so
// two clicks on one control are never taken for a double-click.
uint32_t g_now = 100000;
uint32_t Clock() { return g_now; }
// A second clock, read by the engine through EngineTestClock.TickCount. It stands still unless a
// test moves it, so the meters fall only when told. It is not set back between tests, so work with
// differences and not with absolute values.
uint32_t g_ticks = 1000;
uint32_t Ticks() { return g_ticks; }

// Records the boxes and questions; answers questions with `answer`, ticks the box when told.
struct Boxes : UserServices {
    // Texts and ids grow in step, one entry per MessageBox call, so an index into one fits the
    // other.
    std::vector<std::string> texts;
    std::vector<int32_t> ids;
    // The answer goes back to the caller as it is: the reset test uses 1 to go ahead and 2 for
    // Cancel.
    int32_t questions = 0, answer = 1;
    bool tick = false;
    int32_t MessageBox(const char* text, uint32_t, int32_t id) override {
        texts.push_back(text ? text : "");
        ids.push_back(id);
        return 1;
    }
    // The comma operator counts the question first and then returns the answer, so a cancelled
    // question counts too.
    int32_t TwoChoices(const char*, int32_t, int32_t) override { return ++questions, answer; }
    // Writes the tick on each call, whatever the answer, so a test that wants a question repeated
    // must leave `tick` false.
    int32_t TwoChoicesAsk(const char*, int32_t, int32_t, uint32_t, bool* ticked) override {
        *ticked = tick;
        return ++questions, answer;
    }
};

// Every test gets a fresh project of eight tracks with its mixer root built but the window still
// closed. Tests that need mouse input call Open; the others work on the controls and records
// directly.
class MixerMasterTest : public mixertest::MixerSkinFixture {
protected:
    // The order matters: the skin has to be loaded before MixerCreateRoot builds the strips from
    // it, and the master section must be set up and listed before the root reads it.
    void SetUp() override {
        MixerSkinFixture::SetUp();
        LoadSkin(Clock);
        EngineTestClock.TickCount = Ticks;
        InstallUserServices(&boxes_);
        // The peak holds are globals and would carry over from the test before. At -100 the mixer
        // takes a side as having no playback peak.
        MasterPeakHolds[0] = MasterPeakHolds[1] = -100.0f;
        ProjektInfo* pi = Vip(std::vector<mixertest::TrackSpec>(8));
        pi->pi_Rate = 44100;
        pi->pi_State |= kPsNoUndo;
        pi->pi_OutputMode = 1;
        // Must come before the list push, which links this same record. The record is embedded in
        // the project, so the list refers to it and doesn't own it.
        InitMasterSection(&pi->pi_Master);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        for (int32_t i = 0; i < 8; ++i) {
            // 32767 is unity in the stored scale: gain is (level + 32768) / 65535, so 32767 gives
            // exactly 1.0, or 0 dB.
            T(i)->si_Volume = 32767;
            T(i)->si_Volume2 = 32767;
        }
        // The root is created first, then the project is made the mixer's current one, and only
        // then is the root fetched. A failed ASSERT here ends SetUp, and gtest then skips the test
        // body.
        ASSERT_EQ(MixerCreateRoot(pi), 1);
        SetMixerProject(pi);
        root = MixerRootOf(pi);
        ASSERT_NE(root, nullptr);
    }
    // The base goes first because it closes the window and frees the root, which may still use the
    // clock and the message boxes. The hooks are cleared afterwards, since boxes_ dies with the
    // fixture and must not stay installed.
    void TearDown() override {
        MixerSkinFixture::TearDown();
        EngineTestClock.TickCount = nullptr;
        InstallUserServices(nullptr);
    }
    ProjektInfo* P() { return pi_.get(); }
    // Track -1 addresses the controls of the master side. The column tells apart controls that
    // share an id, such as the left and right master fader or the bands of an equalizer. The
    // result is null when nothing matches.
    SctrlControl* C(int32_t id, int32_t track, int32_t column = 0) { return SctrlFind(root, id, track, column); }
    // The call toggles, so a second Open in one test would close the window again. The pump lets
    // the posted creation and paint messages run before the handle is used.
    HWND Open() {
        ToggleMixerWindow(P());
        ui::PumpPendingMessages();
        return GetMixerWindow(nullptr);
    }
    // Window pixels are the layout's times the zoom; near the lower right corner of a button.
    void Click(HWND h, SctrlControl* c, uint32_t keys = 0) {
        // An ASSERT in a helper leaves only the helper: the test goes on after a missing control,
        // with the failure recorded.
        ASSERT_NE(c, nullptr);
        // The two pixels are taken off in layout units and the result is scaled, so the point
        // stays inside the button at each zoom: a right edge of 102 at zoom 0.5 gives (102 - 2) *
        // 0.5 = 50, left of the drawn edge at 51.
        const int32_t x = int32_t((c->right - 2) * root->zoomX), y = int32_t((c->bottom - 2) * root->zoomY);
        t::SendMouse(h, t::kLeftDown, x, y, keys);
        t::SendMouse(h, t::kLeftUp, x, y, keys);
        g_now += 1000;
        ui::PumpPendingMessages();
    }
    // Sets a position as if the user had moved the control: the change callback runs and the value
    // text is redrawn. kSctrlPropagate is left out, so this call doesn't ask for linked controls
    // to be moved as well.
    void Change(SctrlControl* c, double x) { SctrlSetPosition(c, x, kSctrlCallChange | kSctrlRefreshText); }
    MasterSection& M() { return P()->pi_Master; }

    Boxes boxes_;
    SctrlControl* root = nullptr;
};

// The law is level = 65535 * 10^(dB/20) - 32768. Position 90 is 0 dB, position 0 is -70 dB and
// position 110 is +6 dB: 65535 * 1.99526 = 130759, less 32768 gives 97991.
TEST(MixerOldFaderLawTest, PositionsAndLevels) {
    struct Case {
        int32_t position, level;
    } cases[] = {{90, 32767}, {0, -32768 + int32_t(65535 * std::pow(10.0, -3.5))}, {110, 97991}};
    for (const Case& c : cases) EXPECT_EQ(OldFaderPosToLevel(c.position), c.level) << c.position;
    EXPECT_EQ(OldLevelToFaderPos(32767), 90);
    // Silence gets -20, below the scale, so it stays apart from position 0, whose level is -32748:
    // 65535 * 10^-3.5 is 20.7, cut to 20.
    EXPECT_EQ(OldLevelToFaderPos(-32768), -20);
    // Not every position comes back: the law has a knee at 62/63.
    struct Back {
        int32_t from, to;
    } backs[] = {{30, 29}, {63, 61}, {64, 67}, {70, 72}, {80, 81}, {89, 90}, {0, 0}, {95, 95}, {105, 104}, {110, 108}};
    // These pairs pin the rounding of both directions at once. The largest drift in the table is
    // three steps, 64 to 67, so code that stores a level and reads the position back must not
    // expect the same number.
    for (const Back& b : backs) EXPECT_EQ(OldLevelToFaderPos(OldFaderPosToLevel(b.from)), b.to) << b.from;
}

TEST_F(MixerMasterTest, LinkAndNormThroughTheWindow) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    SctrlControl *link = C(kElMasterLink, -1), *norm = C(kElMasterNorm, -1);
    SctrlControl *left = C(kElMasterVolume, -1, 0), *right = C(kElMasterVolume, -1, 1);
    ASSERT_TRUE(link && norm && left && right);
    EXPECT_STREQ(norm->caption, "Norm");
    EXPECT_NEAR(left->position, DbToFaderPos(0.0f), 1e-9);

    // No playback peaks: the message, nothing changes.
    MasterPeakHolds[0] = -6.0f;
    // Only the left side has a peak; the right hold is still at the -100 from SetUp. One side
    // alone is not enough, so the press ends in the message and both gains stay as they were.
    Click(h, norm);
    ASSERT_EQ(boxes_.ids.size(), 1u);
    EXPECT_EQ(boxes_.ids[0], 1051) << "no playback peaks";
    EXPECT_EQ(M().ms_VolumeLeft, 1.0f);

    Click(h, link);
    EXPECT_EQ(link->buttonState, 1);
    EXPECT_TRUE(M().ms_Flags & kMasterLinked);
    EXPECT_EQ(left->linkGroup, kMasterLinkGroup);
    EXPECT_EQ(right->linkGroup, kMasterLinkGroup);
    // Linked: both sides by the louder peak.
    MasterPeakHolds[0] = -6.0f;
    MasterPeakHolds[1] = -3.0f;
    Click(h, norm);
    // The louder peak is -3 dB, so the gain that lifts it to full scale is 10^(3/20) = 1.4125. The
    // factor 0.99 leaves a little headroom, which gives about 1.3984 for both sides.
    const float want = float(std::pow(10.0, 0.15) * 0.99);
    EXPECT_NEAR(M().ms_VolumeLeft, want, 1e-5);
    EXPECT_NEAR(M().ms_VolumeRight, want, 1e-5);
    // ms_PanLeft holds the fader level on the old 0..110 scale here: the gain is about 2.913 dB,
    // times 3.3333 is 9.71, plus 90 gives 99.71.
    EXPECT_NEAR(M().ms_PanLeft, 20.0 * std::log10(want) * 3.3333 + 90.0, 1e-3) << "the 0..110 level";
    EXPECT_NEAR(left->position, DbToFaderPos(float(20.0 * std::log10(want))), 1e-6);
    EXPECT_EQ(MasterPeakHolds[0], -100.0f) << "the peak memory is reset";
    EXPECT_GT(P()->pi_EditCount, 0);

    // Unlinked, each side by its own peak.
    Click(h, link);
    EXPECT_EQ(left->linkGroup, 0);
    EXPECT_FALSE(M().ms_Flags & kMasterLinked);
    // The linked run left both gains near 1.398. They go back to 1.0 so that the gains expected
    // below come from the peaks alone.
    SetMasterGain(P(), 0, 1.0f);
    SetMasterGain(P(), 1, 1.0f);
    // Set again because normalizing cleared the holds. Left now gets 10^0.3 * 0.99 = 1.975 and
    // right 10^0.15 * 0.99 = 1.398, where the linked run gave both sides the smaller gain.
    MasterPeakHolds[0] = -6.0f;
    MasterPeakHolds[1] = -3.0f;
    EXPECT_EQ(MixerNormalizeMaster(P()), 1);
    EXPECT_NEAR(M().ms_VolumeLeft, std::pow(10.0, 0.3) * 0.99, 1e-5);
    EXPECT_NEAR(M().ms_VolumeRight, std::pow(10.0, 0.15) * 0.99, 1e-5);
    EXPECT_TRUE(uitest::WriteArtifact(h, "mixer_master_norm.png"));
}

TEST_F(MixerMasterTest, MasterFaderMonoAndEqualizerKnobs) {
    // Column 1 is the right side. The faders are not linked, so the left gain has to stay at
    // exactly 1.0.
    Change(C(kElMasterVolume, -1, 1), DbToFaderPos(-6.0f));
    EXPECT_NEAR(M().ms_VolumeRight, std::pow(10.0, -0.3), 1e-5);
    EXPECT_EQ(M().ms_VolumeLeft, 1.0f);
    EXPECT_STREQ(C(kElMasterVolume, -1, 1)->valueText, " -6.0");

    Change(C(kElMasterMono, -1), 1.0);
    EXPECT_TRUE(M().ms_Flags & kMsMono);
    Change(C(kElMixToFile, -1), 1.0);
    EXPECT_TRUE(M().ms_Flags & kMsCapture);

    // The top of a frequency knob stays below half the rate.
    Change(C(kElMasterEqFreq, -1, 2), 1.0);
    // Half of 44100 is 22050, and the cap lies 1 Hz below it. The knob's own law would reach about
    // 25119 Hz at position 1, so here the cap decides and not the law.
    EXPECT_FLOAT_EQ(M().ms_Equalizer.eq_Bands[2].eb_FrequencyHz, 22049.0f);
    Change(C(kElMasterEqKnob, -1, 1), 0.75);
    // Centre is 0 dB and a quarter turn is 10 dB, so 0.75 gives +10 and, in the refresh below, -10
    // shows as 0.25. Moving a band off centre also switches the equalizer on and lights its
    // button.
    EXPECT_FLOAT_EQ(M().ms_Equalizer.eq_Bands[1].eb_GainDb, 10.0f);
    EXPECT_FALSE(M().ms_Flags & kMsEqualizerOff);
    EXPECT_EQ(C(kElMasterEqButton, -1)->buttonState, 1);
    Change(C(kElMasterEqKnob, -1, 1), 0.5);
    EXPECT_TRUE(M().ms_Flags & kMsEqualizerOff) << "back at 0 dB with no other band: off";
    EXPECT_EQ(C(kElMasterEqButton, -1)->buttonState, 0);

    // A refresh shows the records without marking the project modified.
    M().ms_VolumeLeft = 0.5f;
    M().ms_Equalizer.eq_Bands[3].eb_GainDb = -10.0f;
    // Cleared after the records were changed by hand, so that a count found after MixerRefresh
    // could only come from the refresh itself.
    P()->pi_EditCount = 0;
    MixerRefresh(P());
    EXPECT_NEAR(C(kElMasterVolume, -1, 0)->position, DbToFaderPos(float(20 * std::log10(0.5))), 1e-6);
    EXPECT_NEAR(C(kElMasterEqKnob, -1, 3)->position, 0.25, 1e-6);
    EXPECT_EQ(P()->pi_EditCount, 0);
}

// The render's objects: a steady signal on every track.
int32_t Steady(PlayUnit*, RenderCursor*, SampleInfo*, void*, void* trackBuffer, int32_t frames, int32_t, int32_t frameOffset,
               int32_t) {
    // The offset and the length come in frames, while the buffer is addressed in bytes, so both
    // are multiplied by the frame size of the mix format. The widening to size_t comes before the
    // product and keeps it from overflowing int32_t.
    const int32_t bpf = MixFrameBytes();
    // Each byte becomes 0x11, so the tracks carry a signal that isn't zero and the effect stages
    // have something to work on.
    std::memset(static_cast<char*>(trackBuffer) + size_t(frameOffset) * bpf, 0x11, size_t(frames) * bpf);
    return 1;
}

// Equalizer knobs, aux knobs, the resets and a snapshot recall worked from the ui while a render
// thread fills play buffers without pause (the hand-over run under ThreadSanitizer shows no race):
// playback goes on, and every block replaced meanwhile is freed once the render stopped.
TEST_F(MixerMasterTest, ResetsRecallsAndKnobsWhilePlaybackRenders) {
    ProjektInfo* pi = P();
    // A length far beyond the few hundred buffers the loop asks for, so playback doesn't reach the
    // project's end during the run.
    pi->pi_Length = 1 << 30;
    for (int32_t i = 0; i < 8; ++i) {
        InitTrackRtBlock(&T(i)->si_Rt);
        // Equalizer, dynamics and echo are all on, so the render thread is using their blocks
        // while the ui side replaces them. With a stage off, its hand-over would hardly be
        // exercised.
        T(i)->si_Rt.tr_Flags = (T(i)->si_Rt.tr_Flags & ~kRtEqualizerOff) | kRtDynamicsOn | kRtEchoOn;
        T(i)->si_Objects = 1;
    }
    // Case 5 of the loop recalls slot 0. Recalling an empty slot returns 0, so the snapshot has to
    // exist before the render starts.
    ASSERT_EQ(mixer::MixerSnapshot(pi, 0, 1), 1) << "stored while stopped";
    ResetPlaybackSettings();
    PlaySettings.StudioBuffer = 256;
    // The seam is a global and takes the place of rendering real objects. It has to be put back
    // before the test ends, or the next test would render the steady signal too.
    TrackMixTestSeam.RenderObjects = Steady;
    PlaybackRunning = 1;
    PlayUnit* u = &PlayUnits[0];
    ASSERT_EQ(OpenAOU(u, pi, -1, nullptr), 1);
    u->pu_Ring = 0;
    u->pu_ReadPos = u->pu_FillPos = 0;
    // The first fill runs on this thread before the second one starts. If it fails, the ASSERT can
    // return without harm, since no thread is running yet.
    ASSERT_EQ(FillPlayUnitBuffer(u, 1, 0, 0, 0), 1);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> buffers{0};
    // From here to the join only EXPECT may be used: an ASSERT would return with the thread still
    // joinable, and the destructor of std::thread would end the program. The thread cycles through
    // buffers 0, 1 and 2 and counts each fill.
    std::thread render([&] {
        int32_t b = 0;
        while (!stop.load()) {
            FillPlayUnitBuffer(u, 1, b++ % 3, 0, 0);
            buffers.fetch_add(1);
        }
    });
    // Runs for at least 240 steps and also until 200 buffers were filled, so a slow render thread
    // still overlaps with the changes. Seven actions and eight tracks share no factor, so in 56
    // steps each action meets each track number.
    for (int32_t i = 0; i < 240 || buffers.load() < 200; ++i) {
        const int32_t track = i % 8, band = i % 4;
        switch (i % 7) {
        // The positions are 0.25, 0.35, 0.45 and 0.55. None is the neutral 0.5, so this step
        // leaves its band with content and the equalizer at work.
        case 0: Change(C(kElMasterEqKnob, -1, band), 0.25 + 0.1 * band); break;
        case 1: Change(C(kElEqKnob, track, band), 0.75 - 0.1 * band); break;
        case 2: Change(C(kElAuxKnob, track, band % 2), 0.6); break;
        case 3: MixerEqReset(pi); break;
        case 4: MixerResetAllEffects(pi); break;
        case 5: EXPECT_EQ(mixer::MixerSnapshot(pi, 0, 0), 1) << "recalled while playing"; break;
        default: ClearAllAuxSends(pi); break;
        }
        // Collected from the ui thread in each step, so replaced blocks are freed during playback
        // as well and don't pile up until the end.
        RtCollectRetired();
    }
    stop = true;
    render.join();
    // Checked after the join: none of the knobs, resets or recalls may have stopped playback.
    EXPECT_EQ(PlaybackRunning, 1);
    PlaybackRunning = 0;
    // The return value is the number of blocks still waiting. With the render thread joined
    // nothing can hold one, so any remainder would be a leak in the hand-over.
    EXPECT_EQ(RtCollectRetired(), 0) << "with the render stopped every replaced block is freed";
    // The unit is closed before the tracks' and the project's render resources are freed. The last
    // collect then frees what those calls retired.
    CloseAOU(u);
    TrackMixTestSeam = {};
    for (int32_t i = 0; i < 8; ++i) FreeTrackRtResources(T(i), 0);
    FreeProjectRtState(pi);
    RtCollectRetired();
    ResetPlaybackSettings();
}

TEST_F(MixerMasterTest, SnapshotButtonsStoreRecallAndDelete) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    // Column 2 is the third slot, counted from zero, which is why its default name below is "Snap
    // 3".
    SctrlControl *button = C(kElSnapshotButton, -1, 2), *label = C(kElSnapshotName, -1, 2);
    ASSERT_TRUE(button && label);
    // The last argument picks the action: 1 stores, 0 recalls and -1 deletes. Recall returns 1
    // when it restored something.
    EXPECT_EQ(mixer::MixerSnapshot(P(), 2, 0), 0) << "recall of an empty slot does nothing";

    // The track level and the master gain are both moved off unity, so the recall below proves
    // that a snapshot carries the strips and the master section.
    T(3)->si_Volume = FaderPosToVolumeLevel(0.4f);
    SetMasterGain(P(), 0, 0.5f);
    Click(h, button);  // empty: stores
    MixerRecords* r = GetMixerRecords(P(), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->mr_Snapshots[2].sn_Flags & 1);
    EXPECT_NE(r->mr_Snapshots[2].sn_Data, nullptr);
    EXPECT_STREQ(label->caption, "Snap 3");
    EXPECT_EQ(button->buttonState, 1);

    // Both values go back to unity first. Without this the recall would find them already right
    // and would prove nothing.
    T(3)->si_Volume = 32767;
    SetMasterGain(P(), 0, 1.0f);
    Click(h, button);  // filled: recalls
    EXPECT_EQ(T(3)->si_Volume, FaderPosToVolumeLevel(0.4f));
    EXPECT_FLOAT_EQ(M().ms_VolumeLeft, 0.5f);
    EXPECT_NEAR(C(kElVolumeFader, 3)->position, 0.4, 1e-3) << "the mixer shows the recall";

    // A label edit is cut to 29 characters; Shift stores again and keeps it.
    SctrlSetCaption(label, "a label of more than twenty-nine characters", -1);
    // SctrlSetCaption only changes the shown text, so the callback is called by hand, as the end
    // of an edit would do. The callback is what copies the name into the slot and cuts it.
    label->onChange(label, P(), label->track, label->column, 0);
    EXPECT_EQ(std::strlen(r->mr_Snapshots[2].sn_Name), 29u);
    T(3)->si_Volume = 1000;
    // A plain click on a filled slot would recall and overwrite the 1000. With Shift it stores,
    // which the recall at 32767 below proves by bringing 1000 back.
    Click(h, button, MK_SHIFT);
    EXPECT_EQ(std::strlen(r->mr_Snapshots[2].sn_Name), 29u);
    T(3)->si_Volume = 32767;
    EXPECT_EQ(mixer::MixerSnapshot(P(), 2, 0), 1);
    EXPECT_EQ(T(3)->si_Volume, 1000);

    // Deleting returns 0 even when it worked. It drops the data, empties the label and releases
    // the button, and the slot counts as empty again.
    EXPECT_EQ(mixer::MixerSnapshot(P(), 2, -1), 0);
    EXPECT_EQ(r->mr_Snapshots[2].sn_Data, nullptr);
    EXPECT_STREQ(label->caption, "");
    EXPECT_EQ(button->buttonState, 0);
    Click(h, button);
    // The next click stores into the emptied slot. The edited name went with the deleted snapshot,
    // so the default name returns.
    EXPECT_STREQ(r->mr_Snapshots[2].sn_Name, "Snap 3");
    // Valid slots are 0 to 7. A slot outside gives -1, which differs from the 0 of an empty slot.
    EXPECT_EQ(mixer::MixerSnapshot(P(), 8, 1), -1) << "no ninth slot";
    // The scratch file lives in a folder only this user can enter.
    const std::string file = MixerSnapshotFile();
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.find("/koravant-"), std::string::npos);
    // Two programs of one user never share it, and it is gone once the slot holds the snapshot.
    EXPECT_NE(file.find("snapshot-" + std::to_string(getpid()) + ".mix"), std::string::npos) << file;
    EXPECT_FALSE(plat::FileExists(file.c_str()));
}

TEST_F(MixerMasterTest, ViewSnapshotRecallsTheScrollPositionOnly) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    ui::MoveWindow(h, 0, 0, 500, 500, true);
    ui::PumpPendingMessages();
    // The window was made small so that not all eight strips fit; with all of them shown there
    // would be nowhere to scroll to.
    MixerScrollTo(P(), 4, 0);
    const double zoom = root->zoomY;
    EXPECT_EQ(MixerViewSnapshot(P(), 1, 1), 1);
    MixerScrollTo(P(), 0, 0);
    // Set after the view was stored. A recall that brought back the whole window state would clear
    // this flag again, so its survival shows that only the scroll position is taken.
    root->rootFlags |= kHideFx;
    EXPECT_EQ(MixerViewSnapshot(P(), 1, 0), 1);
    EXPECT_EQ(root->firstStrip, 4);
    EXPECT_TRUE(root->rootFlags & kHideFx) << "hidden rows stay";
    EXPECT_EQ(root->zoomY, zoom);
    EXPECT_EQ(MixerViewSnapshot(P(), 1, -1), 0);
    EXPECT_EQ(MixerViewSnapshot(P(), 1, 0), 0) << "deleted: nothing to recall";
}

TEST_F(MixerMasterTest, ResetsAskOnceAndSetTheLayouts) {
    // Tracks 0 to 3 become mono and 4 to 7 keep two channels, since the two reset commands treat
    // these groups in opposite ways.
    for (int32_t i = 0; i < 4; ++i) T(i)->si_Channels = 1;
    SetTrackMixBit(T(1), kMixMute, true);
    SetTrackMixBit(T(2), kMixSolo, true);
    T(0)->si_Rt.tr_Flags |= kStripDynOn;
    HWND h = Open();
    ASSERT_NE(h, nullptr);

    boxes_.answer = 2;  // Cancel
    // The cancelled question still counts, but the ticked box is off, so the next press has to ask
    // again.
    Click(h, C(kElStereoReset, -1));
    EXPECT_EQ(boxes_.questions, 1);
    EXPECT_TRUE(T(0)->si_Rt.tr_Flags & kStripDynOn) << "cancelled: nothing changes";

    boxes_.answer = 1;
    boxes_.tick = true;  // and do not ask again
    Click(h, C(kElStereoReset, -1));
    EXPECT_EQ(boxes_.questions, 2);
    for (int32_t i = 0; i < 4; ++i) {
        // Stereo reset spreads the mono tracks in pairs: even tracks hard left at position 0.0,
        // odd ones hard right at 1.0. Tracks with two channels go to the centre.
        EXPECT_EQ(T(i)->si_Pan, PanPosToValue((i & 1) ? 1.0 : 0.0)) << i;
        EXPECT_TRUE(TrackMixFlags(T(i)) & kStripLinked) << i;
    }
    EXPECT_EQ(T(5)->si_Pan, PanPosToValue(0.5));
    EXPECT_TRUE(TrackMixFlags(T(1)) & kMixMute) << "mute kept";
    EXPECT_TRUE(TrackMixFlags(T(2)) & kMixSolo) << "solo kept";
    EXPECT_FALSE(T(0)->si_Rt.tr_Flags & kStripDynOn);
    EXPECT_TRUE(M().ms_Flags & kMasterLinked);

    Click(h, C(kElMonoReset, -1));
    // The tick given with the last answer holds for the mono reset too, so the count stays at 2
    // although another button was pressed.
    EXPECT_EQ(boxes_.questions, 2) << "the box was cleared: no more questions";
    EXPECT_EQ(T(0)->si_Pan, PanPosToValue(0.5));
    EXPECT_EQ(T(6)->si_Pan, PanPosToValue(0.0)) << "two-channel tracks alternate now";
    EXPECT_EQ(T(7)->si_Pan, PanPosToValue(1.0));
    EXPECT_FALSE(M().ms_Flags & kMasterLinked);

    // EQ reset, no question: every band flat and bypassed, the knobs at 0 dB.
    T(4)->si_Rt.tr_Equalizer.eq_Bands[1].eb_GainDb = 8.0f;
    T(4)->si_Rt.tr_Flags &= ~kStripEqBypassed;
    M().ms_Equalizer.eq_Bands[0].eb_GainDb = -4.0f;
    Click(h, C(kElEqReset, -1));
    EXPECT_EQ(T(4)->si_Rt.tr_Equalizer.eq_Bands[1].eb_GainDb, 0.0f);
    EXPECT_TRUE(T(4)->si_Rt.tr_Flags & kStripEqBypassed);
    EXPECT_NEAR(C(kElEqKnob, 4, 1)->position, 0.5, 1e-9);
    EXPECT_TRUE(M().ms_Flags & kMsEqualizerOff);

    // AUX reset frees every send table.
    T(2)->si_Rt.tr_Sends = CloneSendTable(nullptr);
    // The track was just given a table made from nothing, so the reset has something to free.
    // Afterwards the pointer must be null and not merely lead to an empty table.
    Click(h, C(kElAuxReset, -1));
    EXPECT_EQ(T(2)->si_Rt.tr_Sends, nullptr);
    // FX reset with levels: faders at 0 dB, pan knobs storing pan 0 exactly.
    T(5)->si_Volume = 100;
    T(5)->si_Pan = 9000;
    MixerFxReset(P(), 1);
    EXPECT_EQ(T(5)->si_Pan, 0);
    EXPECT_EQ(T(5)->si_Volume, 32767) << "0 dB";
    EXPECT_TRUE(uitest::WriteArtifact(h, "mixer_resets.png"));
}

TEST_F(MixerMasterTest, MeterScaleFeedingAndFallBack) {
    TrackMeter m{};
    BuildMeterSegments(&m, 10, 100, 8, 400, 0x12, nullptr);
    // 400 pixels over 40 segments makes 10 pixels each. Segment 0 lies at the bottom, with its top
    // at 100 + 390 = 490, and segment 39 starts at 100.
    ASSERT_EQ(m.tm_SegmentCount, 40);
    EXPECT_EQ(m.tm_Segments[39].mg_Threshold, 65534);
    EXPECT_EQ(m.tm_Segments[32].mg_Threshold, 32767) << "segment N-1-n is 0 dBFS";
    EXPECT_EQ(m.tm_Segments[0].mg_Threshold, 0);
    EXPECT_EQ(m.tm_Segments[39].mg_Top, 100);
    EXPECT_EQ(m.tm_Segments[0].mg_Top, 100 + 390);
    // Gives the highest segment whose threshold the level reaches, or -1 for none. Segment 0 has
    // threshold 0, so any level from 0 up lights at least that one.
    auto top = [&](int32_t level) {
        int32_t lit = -1;
        for (int32_t i = 0; i < m.tm_SegmentCount; ++i)
            if (m.tm_Segments[i].mg_Threshold <= level) lit = i;
        return lit;
    };
    EXPECT_EQ(top(32767), 32) << "full scale lights no overload segment";
    EXPECT_GT(top(40000), 32);
    EXPECT_LT(top(40000), 39);

    // Zoomed below 0.99: 20 segments, and the 40-segment table's upper half is gone.
    SctrlControl* c = C(kElTrackPeakMeter, 0, 0);
    ASSERT_NE(c, nullptr);
    // Without a control the builder made 40 segments; given one, it follows the zoom of that
    // control's root. The zoom is set by hand here and goes back to 1.0 before the window opens.
    root->zoomY = 0.6;
    BuildMeterSegments(&m, -1, 0, 0, 0, 0x12, c);
    EXPECT_EQ(m.tm_SegmentCount, 20);
    for (int32_t i = 20; i < kMeterSegments; ++i) EXPECT_EQ(m.tm_Segments[i].mg_Threshold, 0) << i;
    EXPECT_EQ(m.tm_Segments[19].mg_Threshold, 65534);
    root->zoomY = 1.0;

    HWND h = Open();
    ASSERT_NE(h, nullptr);
    // A mono track feeds both meters; a clip needs a full reset.
    T(0)->si_Channels = 1;
    MixerFeedMeters(P(), 0, 20000, 5000);
    // The right value of 5000 is dropped: for a mono track the left level feeds both meters.
    EXPECT_EQ(GetTrackMeter(P(), T(0), 0)->tm_Level, 20000);
    EXPECT_EQ(GetTrackMeter(P(), T(0), 1)->tm_Level, 20000);
    MixerFeedMeters(P(), 1, 32767, 1000);
    TrackMeter* m1 = GetTrackMeter(P(), T(1), 0);
    EXPECT_TRUE(m1->tm_Flags & kMeterClip);
    // This first drawing sets the time from which the fall is measured. Without it the 333 ticks
    // added below would have no starting point.
    MixerDrawMeters(P(), nullptr, 1, 0, 8, 0, 0);
    EXPECT_GT(C(kElTrackPeakMeter, 1, 0)->level, 0.5);
    g_ticks += 333;
    MixerDrawMeters(P(), nullptr, 1, 0, 8, 0, 0);
    // The fall is exponential with a time constant of 333 ms, so 20000 * e^-1 is about 7358,
    // within 200.
    EXPECT_NEAR(GetTrackMeter(P(), T(0), 0)->tm_Level, 20000 * std::exp(-1.0), 20000 * 0.01) << "37 % after 333 ms";
    MixerResetMeters(P(), 0);
    EXPECT_TRUE(m1->tm_Flags & kMeterClip) << "a plain reset keeps the clip";
    MixerResetMeters(P(), 1);
    EXPECT_FALSE(m1->tm_Flags & kMeterClip);

    // The master meters take the master device's unit only.
    MixerFeedMeters(P(), ~M().ms_Device, 12000, 13000);
    // A device is named by its bitwise complement where tracks use their index, so device 0 is -1
    // and can't be mixed up with track 0.
    EXPECT_EQ(GetMasterMeter(P(), 0, 0)->tm_Level, 12000);
    EXPECT_EQ(GetMasterMeter(P(), 1, 0)->tm_Level, 13000);
    // One less is the complement of the next device number: for device 0, ~0 - 1 is -2, which is
    // ~1. Its levels must leave the master meters as they are.
    MixerFeedMeters(P(), ~M().ms_Device - 1, 30000, 30000);
    EXPECT_EQ(GetMasterMeter(P(), 0, 0)->tm_Level, 12000);
    EXPECT_EQ(GetMasterMeter(P(), 6, 0), nullptr);
    MasterPeakHolds[0] = -3.25f;
    MixerDrawMeters(P(), nullptr, 1, 0, 8, 0, 0);
    // -3.25 lies exactly halfway between two shown values; the display is expected to give -3.2
    // and not -3.3.
    EXPECT_STREQ(C(kElPeakDisplay, -1, 0)->caption, "-3.2");
    EXPECT_TRUE(uitest::WriteArtifact(h, "mixer_meters.png"));
}

TEST_F(MixerMasterTest, DirectDrawingPassesStayInTheSegmentsInUse) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    MixerFitToWindow(P(), 400, 300);
    ui::PumpPendingMessages();
    // The rest depends on the small zoom, where a meter has 20 segments instead of 40.
    ASSERT_LT(root->zoomY, 0.99);
    TrackMeter* m = GetTrackMeter(P(), T(0), 0);
    BuildMeterSegments(m, 0, 0, 40, 400, 0x12, nullptr);  // the 40-segment table of zoom 1
    // Each segment starts with a state that neither drawing nor rebuilding is expected to leave,
    // so the checks can tell what became of each one.
    for (MeterSegment& s : m->tm_Segments) s.mg_State = 0x8;
    // 65535 lies above the highest threshold of 65534, so every segment in use has to light.
    MixerFeedMeters(P(), 0, 65535, 0);
    MixerDrawMeters(P(), nullptr, 1, 0, 8, 1, 0);
    ASSERT_EQ(m->tm_SegmentCount, 20) << "the table follows the zoom";
    for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(m->tm_Segments[i].mg_State, 0x4u) << i;
    // The rebuild cleared these entries from 0x8 to 0, and the drawing pass must stop at the
    // segment count and not write 0x4 into them.
    for (int32_t i = 20; i < kMeterSegments; ++i) EXPECT_EQ(m->tm_Segments[i].mg_State, 0u) << "left alone " << i;
}

TEST_F(MixerMasterTest, AutomationFollowsTheQueuedBuffers) {
    SampleInfo* a = T(2);
    SampleInfo* b = T(3);
    SetTrackMixBit(a, kMixAutomation, true);
    a->si_Flags |= 0x4000;  // volume curve active, no points: the track's level
    b->si_Flags |= 0x4000;  // automation off: never moved
    a->si_Volume = b->si_Volume = FaderPosToVolumeLevel(0.3f);
    SctrlControl *fa = C(kElVolumeFader, 2), *fb = C(kElVolumeFader, 3);
    // Written straight into the controls, without the callback, so the records keep 0.3 and any
    // movement of a fader shows up as a change from 0.9.
    fa->position = fb->position = 0.9;
    // The hook only queues the position. Controls belong to the ui side, so they move later, when
    // MixerAutomationStep empties the queue.
    PlayBufferHook(P(), 1000);
    PlayBufferHook(P(), 2024);
    EXPECT_EQ(fa->position, 0.9) << "nothing moves on the playback thread";
    MixerAutomationStep();
    EXPECT_EQ(LastAutomationPosition(), 2024) << "every buffer in order";
    // The old 0..110 position is divided by 110 to give the fader's 0..1 range, so the expected
    // value carries the rounding of the old law.
    EXPECT_NEAR(fa->position, OldLevelToFaderPos(FaderPosToVolumeLevel(0.3f)) / 110.0, 1e-9);
    EXPECT_EQ(fb->position, 0.9);
    // A full ring drops the newest and keeps going.
    for (int32_t i = 0; i < 300; ++i) PlayBufferHook(P(), 3000 + i);
    MixerAutomationStep();
    // The ring holds 256 entries. Of the positions 3000 to 3299 the first 256 fit, the last of
    // them being 3255, and the other 44 are dropped.
    EXPECT_EQ(LastAutomationPosition(), 3000 + 255);
}

TEST_F(MixerMasterTest, TrackHelpers) {
    EXPECT_EQ(GetMixTrackPtr(P(), 3), &T(3)->si_Rt);
    // Eight tracks have the indices 0 to 7, so 8 is the first one outside and gives null.
    EXPECT_EQ(GetMixTrackPtr(P(), 8), nullptr);
    DynamicsRecord d{};
    d.ratio = 3.0f;
    EXPECT_EQ(EditDynamicsSettings(P(), &d, 3, 0, T(0)), 0) << "no dialog: cancelled";
    EXPECT_EQ(d.ratio, 3.0f);
    // The lambda captures nothing, so what it has to show is checked inside it or through the
    // record. It returns 0 for Cancel after changing two fields, which separates the restored part
    // from the kept part.
    g_DynamicsDialogs.Dynamics = [](ProjektInfo*, DynamicsRecord* r, int32_t, int32_t, void*) {
        EXPECT_TRUE(r->meterFlags & 0x1) << "open while the dialog runs";
        r->ratio = 5.0f;
        r->distortionAmount = 40;
        return 0;
    };
    EXPECT_EQ(EditDynamicsSettings(P(), &d, 3, 0, T(0)), 0);
    EXPECT_EQ(d.ratio, 3.0f) << "cancel restores";
    EXPECT_EQ(d.distortionAmount, 40) << "but keeps the distortion side";
    EXPECT_FALSE(d.meterFlags & 0x1);
    // The dialog hooks are global, so they are emptied before the next test could run into this
    // lambda.
    g_DynamicsDialogs = {};
}

}  // namespace
