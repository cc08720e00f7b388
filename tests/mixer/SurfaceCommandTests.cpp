// The generic surface commands on the surface tests' tree of twelve strips, its tracks a bare
// virtual project's: the bank mapping, encoder assignments and their touch rules, fader touch,
// the jog law and the repeat gaps, with the stepped surface clock.
#include "mixer/console/SurfaceCommands.h"

#include <cstring>
#include <memory>
#include <vector>

#include "SurfaceFixture.h"
#include "core/Lists.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "mixer/console/TransportActions.h"

using namespace mixer;
using namespace surfacetest;

namespace {

// Serve as expected encoder assignments in the table below; no control is looked up by them.
enum : int32_t { kAux = 202, kEqFreq = 208 };

// Adds to the binding tests' tree a zeroed project with twelve tracks. It is needed because these
// commands go through the project's track list as well as through the controls.
class SurfaceCommandTest : public SurfaceBindingTest {
protected:
    void SetUp() override {
        SurfaceBindingTest::SetUp();
        host.settings.ss_Mode = 11;
        std::memset(static_cast<void*>(&vip_), 0, sizeof vip_);
        vip_.pi_Kind = kProjektVip;
        ListInitUnlocked(&vip_.pi_Tracks, &vip_.pi_Mode);
        // The vector gets its full size before the tracks are linked. The list keeps their
        // addresses, so growing it later would leave the nodes dangling.
        tracks_.resize(kTracks);
        for (auto& t : tracks_) {
            std::memset(static_cast<void*>(&t), 0, sizeof t);
            ListPushBack(&vip_.pi_Tracks, AsNode(&t), &vip_.pi_Mode);
        }
        m.root.project = &vip_;
        // Held keys, jog history and speed are global, so they are reset before and after each
        // test. The playback settings are saved for the same reason, since several tests change
        // them.
        ResetSurfaceCommands();
        ResetTransportState();
        saved_ = PlaySettings;
    }
    void TearDown() override {
        PlaySettings = saved_;
        ResetSurfaceCommands();
        ResetTransportState();
        SurfaceBindingTest::TearDown();
    }
    void Command(int32_t code, int32_t value, int32_t sub = 0) { SurfaceCommand(&m.root, code, value, sub); }
    double Pos(int32_t id, int32_t track, int32_t column = -1) { return m.At(id, track, column)->position; }
    // count jog steps in one direction, interval ms apart; the speed after the last.
    double Jog(int32_t direction, uint32_t interval, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // The clock moves before the step, so each step sees the interval to the one before
            // it.
            host.now += interval;
            SurfaceJogStep(direction, 1);
        }
        return GetPlaybackSpeed();
    }

    ProjektInfo vip_;
    std::vector<SampleInfo> tracks_;
    PlaybackSettings saved_{};
};

TEST_F(SurfaceCommandTest, StripCodesActOnTheBankFromTheFirstVisibleStrip) {
    // With the bank at 8, code 17 is track 8 and code 20 is track 11, the last one. Code 21 would
    // be track 12, which does not exist, and must change nothing.
    m.root.firstStrip = 8;
    struct Row {
        const char* name;
        int32_t code, value, id, track, column;
        double expected;
    };
    const Row rows[] = {
        {"fader 1 moves track 8", 17, 30, kVolumeFader, 8, -1, 0.30},
        {"fader 4 moves track 11", 20, 70, kVolumeFader, 11, -1, 0.70},
        {"master left", 25, 40, kMasterVolumeFader, -1, 0, 0.40},
        {"master left from its second code", 174, 20, kMasterVolumeFader, -1, 0, 0.20},
        {"master right", 26, 60, kMasterVolumeFader, -1, 1, 0.60},
        {"master EQ code 28 is column 1", 28, 35, kMasterEq, -1, 1, 0.35},
        {"master EQ code 29 is column 3", 29, 90, kMasterEq, -1, 3, 0.90},
        {"master EQ code 30 is column 2", 30, 10, kMasterEq, -1, 2, 0.10},
    };
    for (const Row& r : rows) {
        Command(r.code, r.value);
        EXPECT_DOUBLE_EQ(r.expected, Pos(r.id, r.track, r.column)) << r.name;
    }
    Command(21, 90);  // strip 4 of the bank has no track
    EXPECT_DOUBLE_EQ(0.5, Pos(kVolumeFader, 7));

    // The flip key is marked as held directly in the key table, which spares the test its key
    // message. Code 18 is the second strip, track 9.
    SurfaceKeys.slots[host.settings.ss_PanFlipKey].held = 127;
    Command(18, 80);
    EXPECT_DOUBLE_EQ(0.80, Pos(kPan, 9)) << "flipped faders move the pan knobs";
    EXPECT_DOUBLE_EQ(0.5, Pos(kVolumeFader, 9));
    SurfaceKeys.slots[host.settings.ss_PanFlipKey].held = 0;

    Command(33, 127);
    Command(33, 0);
    EXPECT_EQ(1, m.Button(kMute, 8)) << "a release leaves the mute";
    // Code 41 is 33 + 8 and names the first strip again, so it takes back the mute set by 33.
    Command(41, 127);
    EXPECT_EQ(0, m.Button(kMute, 8)) << "the second row of mute codes names the same strips";
    Command(50, 127);
    EXPECT_EQ(1, m.Button(kSolo, 9));
}

TEST_F(SurfaceCommandTest, AssignmentCodesChooseTheEncodersControlAndSendTheEightValues) {
    struct Row {
        int32_t code, sub, element, column;
    };
    // The order of the rows matters: the last two have sub numbers outside the range and must
    // leave the pan assignment that 267 made. Subs 5 and 7 of code 268 choose the same columns as
    // 1 and 3, but of the other element.
    const Row rows[] = {
        {268, 0, kEq, 2}, {268, 1, kEq, 3}, {268, 2, kEq, 1}, {268, 3, kEq, 0}, {268, 5, kEqFreq, 3},
        {268, 7, kEqFreq, 0}, {269, 2, kAux, 2}, {403, 0, kVolumeFader, 0}, {267, 3, kPan, 0},
        {269, 6, kPan, 0},  // no seventh send: the assignment stays
        {268, 8, kPan, 0},
    };
    for (const Row& r : rows) {
        Command(r.code, 127, r.sub);
        EXPECT_EQ(r.element, host.settings.ss_EncoderElement) << r.code << "/" << r.sub;
        EXPECT_EQ(r.column, host.settings.ss_EncoderColumn) << r.code << "/" << r.sub;
    }
    // An assignment makes the encoders stand for other controls, so the surface needs their
    // values: codes 97 to 104, each with 50 for a knob at 0.5.
    host.sent.clear();
    Command(268, 127, 0);
    ASSERT_EQ(8u, host.sent.size()) << "one value for each strip of the bank";
    EXPECT_EQ("97/50/4", host.sent.front());
    EXPECT_EQ("104/50/4", host.sent.back());

    // Ten steps of 0.005 take the knob from 0.5 to 0.55.
    Command(97, 10);
    EXPECT_DOUBLE_EQ(0.55, Pos(kEq, 0, 2)) << "encoder 1 steps the assigned EQ knob";
    Command(186, 127);
    EXPECT_DOUBLE_EQ(0.5, Pos(kEq, 0, 2)) << "its push resets it";
}

TEST_F(SurfaceCommandTest, PanEncodersStepWithoutAutomationOrWhileTheirTouchHolds) {
    Command(267, 127);
    Command(97, 10);
    EXPECT_DOUBLE_EQ(0.55, Pos(kPan, 0));
    // Code 146 is held around the turn. Value 20 counts as a large turn, and with shift it adds
    // 0.2 to the 0.55.
    Command(146, 127);
    Command(97, 20);  // large turns step 0.2 with surface shift
    Command(146, 0);
    EXPECT_DOUBLE_EQ(0.75, Pos(kPan, 0));

    // Auto is set on the button directly. Track 1 now follows the opposite rule to track 0: its
    // pan moves while touched, that of track 0 while not touched.
    m.At(kAuto, 1)->buttonState = 1;
    Command(98, 10);
    EXPECT_DOUBLE_EQ(0.5, Pos(kPan, 1)) << "under automation the pan needs its touch";
    Command(296, 127);
    EXPECT_EQ(1, host.settings.ss_PanTouch);
    Command(98, 10);
    EXPECT_DOUBLE_EQ(0.55, Pos(kPan, 1));
    EXPECT_TRUE(m.At(kPan, 1)->state & kSurfaceWriting);
    Command(97, 10);
    EXPECT_DOUBLE_EQ(0.75, Pos(kPan, 0)) << "touched, a pan without automation stays";
    Command(296, 0);
    EXPECT_EQ(0, host.settings.ss_PanTouch);
    EXPECT_FALSE(m.At(kPan, 1)->state & kSurfaceWriting) << "the release lets go of the held pan";

    // With the EQ assigned, the same touch code has to leave the pan touch off.
    Command(268, 127, 0);
    Command(296, 127);
    EXPECT_EQ(0, host.settings.ss_PanTouch) << "pan touch belongs to the pan assignment";
}

TEST_F(SurfaceCommandTest, FaderTouchAndShiftedCodesReset) {
    Command(129, 127);
    EXPECT_TRUE(SurfaceCommands.faderTouch[0]);
    Command(129, 0);
    EXPECT_FALSE(SurfaceCommands.faderTouch[0]);
    // Both faders are moved off their default of 0.5, so that a reset can be told from no change.
    m.At(kVolumeFader, 0)->position = 0.9;
    m.At(kMasterVolumeFader, -1, 0)->position = 0.9;
    Command(243, 127);
    EXPECT_DOUBLE_EQ(0.9, Pos(kMasterVolumeFader, -1, 0)) << "243 resets only with surface shift";
    // Under shift, code 129 resets the volume of the first strip instead of noting a touch, so the
    // touch flag has to stay off.
    Command(146, 127);
    Command(129, 127);
    Command(243, 127);
    EXPECT_FALSE(SurfaceCommands.faderTouch[0]);
    EXPECT_DOUBLE_EQ(0.5, Pos(kVolumeFader, 0));
    EXPECT_DOUBLE_EQ(0.5, Pos(kMasterVolumeFader, -1, 0));
}

TEST_F(SurfaceCommandTest, JogSpeedFollowsTheAverageOfTheLastIntervals) {
    PlaySettings.ScrubbingSpeed = 0.125;
    struct Row {
        const char* name;
        int32_t mode, direction;
        uint32_t interval;
        double start, expected;
    };
    // The speed s is 50 divided by the average interval in ms, at most 2.0: 100 ms gives 0.5, and
    // 10 ms would give 5 and is capped. Mode 2 takes s with the sign of the direction. Mode 3
    // gives 1.0 for s above 1.5 and the scrub speed below it: 40 ms is 1.25 and gives 0.125.
    const Row rows[] = {
        {"mode 2, 10 ms apart", 2, 1, 10, 0.0, 2.0},
        {"mode 2, 100 ms apart", 2, 1, 100, 0.0, 0.5},
        {"mode 2, counter-clockwise", 2, 0, 100, 0.0, -0.5},
        {"mode 2, 60 ms", 2, 1, 60, 0.0, 50.0 / 60},
        {"mode 3, fast gives 1.0", 3, 1, 10, 0.0, 1.0},
        {"mode 3, slow gives the scrub speed", 3, 0, 100, 0.0, -0.125},
        {"mode 3, s 2.0 above 1.5 from 0.5", 3, 1, 10, 0.5, 1.0},
        {"mode 3, s 1.25 below 1.5 from 0.5", 3, 1, 40, 0.5, 0.125},
        {"other modes take s as it is", 0, 0, 100, 0.0, 0.5},
    };
    for (const Row& r : rows) {
        ResetTransportState();
        PlaySettings.ScrubbingMode = r.mode;
        // The average covers five intervals. Filling them first makes the single measured step
        // independent of the reset state, and the start speed is set afterwards because these
        // steps change it.
        Jog(r.direction, r.interval, 5);  // the ring fills with the interval
        SetPlaybackSpeed(r.start);
        EXPECT_NEAR(r.expected, Jog(r.direction, r.interval, 1), 1e-9) << r.name;
    }
}

TEST_F(SurfaceCommandTest, APauseStaysInTheJogAverageForFourStepsAndATurnChangesNothingAtFirst) {
    PlaySettings.ScrubbingMode = 2;
    Jog(1, 10, 6);
    ASSERT_DOUBLE_EQ(2.0, GetPlaybackSpeed());
    for (int32_t step = 0; step < 5; ++step) {
        const double speed = Jog(1, step == 0 ? 1000 : 10, 1);
        // While the pause is among the five intervals, the average is (1000 + 4 * 10) / 5 = 208
        // ms. The sixth step pushes it out, and the speed is back at the cap.
        EXPECT_NEAR(50.0 / 208, speed, 1e-9) << "step " << step << " after the pause";
    }
    EXPECT_DOUBLE_EQ(2.0, Jog(1, 10, 1));
    EXPECT_DOUBLE_EQ(2.0, Jog(0, 10, 1)) << "the first step of a turn only notes it";
    EXPECT_EQ(-1, SurfaceJog.lastDirection);
    EXPECT_DOUBLE_EQ(-2.0, Jog(0, 10, 1));
}

TEST_F(SurfaceCommandTest, ModeOneShuttleStopsInsideTheScrubSpeedAndSkipsFiveSteps) {
    PlaySettings.ScrubbingMode = 1;
    PlaySettings.ScrubbingSpeed = 0.125;
    // Fills the average with 100 ms, so the next step is the 0.1 that is taken from 0.2.
    Jog(0, 100, 5);
    SetPlaybackSpeed(0.2);
    EXPECT_DOUBLE_EQ(0.0, Jog(0, 100, 1)) << "0.2 - 0.1 falls inside the scrub speed";
    EXPECT_EQ(5, SurfaceJog.skip);
    // The speed is set to 0.7 so that the skipped step shows its effect: it forces the speed back
    // to 0 and uses up one of the five.
    SetPlaybackSpeed(0.7);
    EXPECT_DOUBLE_EQ(0.0, Jog(1, 100, 1)) << "a skipped step";
    EXPECT_EQ(4, SurfaceJog.skip);
    SetPlaybackSpeed(1.0);
    EXPECT_GT(Jog(1, 1500, 1), 1.0) << "a pause over a second ends the skipping";
    EXPECT_EQ(0, SurfaceJog.skip);
}

TEST_F(SurfaceCommandTest, HeldButtonsRepeatEleventhThenSeventhFifthAndThirdTick) {
    SurfaceRepeatStart(263, 0);  // value 0: the steps count without zooming
    // Notes the tick numbers at which the step counter moved.
    std::vector<int32_t> at;
    // Forty repeats need 10 * 11 + 10 * 7 + 10 * 5 + 9 * 3 = 257 ticks after the first. The limit
    // of 400 ends the loop if the repeats stop coming.
    for (int32_t tick = 0; tick < 400 && at.size() < 40; ++tick) {
        const int32_t before = SurfaceCommands.repeatSteps;
        SurfaceRepeatTick();
        if (SurfaceCommands.repeatSteps != before) at.push_back(tick);
    }
    ASSERT_EQ(40u, at.size());
    EXPECT_EQ(0, at[0]) << "the first tick repeats";
    for (size_t k = 1; k < at.size(); ++k) {
        const int32_t expected = k <= 10 ? 11 : k <= 20 ? 7 : k <= 30 ? 5 : 3;
        EXPECT_EQ(expected, at[k] - at[k - 1]) << "the gap after repeat " << k;
    }
    SurfaceRepeatStop();
    // A tick after the stop must not count, and the counter has to be back at 0 for the next held
    // button.
    SurfaceRepeatTick();
    EXPECT_EQ(0, SurfaceCommands.repeatSteps);
    EXPECT_TRUE(host.status.empty());
}

}  // namespace
