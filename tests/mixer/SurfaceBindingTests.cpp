// The mixer's surface binding against a recording fake of the surface host, on a mixer-shaped
// tree of twelve track strips (volume, pan, EQ knobs and the strip buttons) and a master group,
// with a stepped surface clock.
#include "mixer/console/SurfaceBinding.h"

#include "SurfaceFixture.h"

using namespace mixer;
using namespace surfacetest;

namespace {

// ---- Feedback -------------------------------------------------------------------------------

TEST_F(SurfaceBindingTest, ValueAndButtonChangesSendTheirCodesToTheSurface) {
    // Each case adjusts a copy of the settings, changes the tree and compares everything the fake
    // host recorded. A record reads code, value and message number; in these rows the last is 2
    // for faders, 16 for 14-bit faders, 4 for encoder values, 3 for buttons and 6 for the bank
    // change.
    struct Case {
        const char* name;
        std::function<void(SurfaceSettings&)> settings;
        std::function<void(Mixer&)> change;
        std::vector<std::string> sent;
    } cases[] = {
        {"volume, tracks page: raw value of strip + 16, once while unchanged", nullptr,
         [](Mixer& m) {
             // Track 2 is the third strip of the bank, so its code is 16 + 3 = 19, and 0.75 goes
             // out as 75. The second call sets the same value and must add no message.
             SctrlSetPosition(m.At(kVolumeFader, 2), 0.75, 0);
             SctrlSetPosition(m.At(kVolumeFader, 2), 0.75, 0);
         },
         {"19/75/2"}},
        {"volume, master page: nothing", [](SurfaceSettings& s) { s.ss_Page = 1; },
         [](Mixer& m) { SctrlSetPosition(m.At(kVolumeFader, 2), 0.75, 0); }, {}},
        {"volume, 14-bit surface", [](SurfaceSettings& s) { s.ss_Extended = 1; },
         [](Mixer& m) { SctrlSetPosition(m.At(kVolumeFader, 0), 1.0, 0); }, {"17/16383/16"}},
        {"no motor faders: no value feedback", [](SurfaceSettings& s) { s.ss_MotorFaders = 0; },
         [](Mixer& m) { SctrlSetPosition(m.At(kVolumeFader, 0), 0.2, 0); }, {}},
        {"the no-echo flag", nullptr, [](Mixer& m) { SctrlSetPosition(m.At(kVolumeFader, 0), 0.2, kSctrlNoSurface); }, {}},
        {"pan of the encoder assignment", [](SurfaceSettings& s) { s.ss_EncoderElement = kPan; },
         [](Mixer& m) { SctrlSetPosition(m.At(kPan, 3), 0.25, 0); }, {"100/25/4"}},
        {"pan outside the encoder assignment", [](SurfaceSettings& s) { s.ss_EncoderElement = kEq; },
         [](Mixer& m) { SctrlSetPosition(m.At(kPan, 3), 0.25, 0); }, {}},
        {"mute, solo, auto of strips 1, 2, 1", nullptr,
         [](Mixer& m) {
             // The codes are a base plus the strip counted from 1: 32 for mute, 48 for solo and
             // 112 for auto. Solo on track 1 is strip 2 and gives 50. On the 14-bit surface auto
             // has another base: track 5 is strip 6 and gives 293.
             SctrlSetPosition(m.At(kMute, 0), 1, 0);
             SctrlSetPosition(m.At(kSolo, 1), 1, 0);
             SctrlSetPosition(m.At(kAuto, 0), 0, 0);
         },
         {"33/127/3", "50/127/3", "113/0/3"}},
        {"auto on a 14-bit surface", [](SurfaceSettings& s) { s.ss_Extended = 1; },
         [](Mixer& m) { SctrlSetPosition(m.At(kAuto, 5), 1, 0); }, {"293/127/3"}},
        {"a bank change with three tracks left drops the faders of the empty places",
         [](SurfaceSettings& s) { s.ss_Extended = 1; },
         [](Mixer& m) {
             // From track 9 on, the twelve tracks fill strips 1 to 3. Strips 4 to 8 have nothing
             // behind them, so their faders, codes 20 to 24, are sent to 0 before the message of
             // the scroll button itself.
             m.root.firstStrip = 9;
             SctrlButtonToSurface(m.scroll, 1);
         },
         {"20/0/2", "21/0/2", "22/0/2", "23/0/2", "24/0/2", "0/1/6"}},
        {"a bank from track 4: strip 2 is track 5", nullptr,
         [](Mixer& m) {
             // The strip is counted from the first visible track: 5 - 4 + 1 = 2, and 32 + 2 = 34.
             m.root.firstStrip = 4;
             SctrlSetPosition(m.At(kMute, 5), 1, 0);
         },
         {"34/127/3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and first strip are put back after each case, and the record is emptied before
        // its change. The control positions are not restored, so they carry over into the next
        // case.
        SurfaceSettings saved = host.settings;
        if (c.settings) c.settings(host.settings);
        ResetSurfaceKeys();
        host.sent.clear();
        c.change(m);
        EXPECT_EQ(c.sent, host.sent);
        host.settings = saved;
        m.root.firstStrip = 0;
    }

    // The console's buttons have codes of their own; without a surface nothing goes out.
    SctrlControl* console = SctrlAlloc(SctrlConsoleRoot);
    SctrlInitControl(console, SctrlConsoleRoot, 0, 0, 380, 79);
    SctrlControl* play = SctrlCreateChild(console, SctrlButton, 0, 0, 10, 10);
    SctrlSetId(play, 100, kSctrlNoTrack, 0);
    host.sent.clear();
    SctrlButtonToSurface(play, 1);
    EXPECT_EQ(std::vector<std::string>{"251/127/3"}, host.sent);
    // Without a settings hook there is no surface. The play button's message stays the single one
    // in the record, although a button and a fader change after it.
    svc::surfacehost::Patch().Settings = nullptr;
    SctrlButtonToSurface(play, 0);
    SctrlSetPosition(m.At(kVolumeFader, 0), 0.9, 0);
    EXPECT_EQ(1u, host.sent.size());
    SctrlFree(console);
}

// Modes 12 and 14 have feedback whatever the motor setting in their rows; mode 11 has it with
// motor kind 2 and lacks it with 0 or 1. The meter code needs both the extended surface and the
// meter flag, otherwise it is 0.
TEST_F(SurfaceBindingTest, FeedbackAndMeterCodesFollowTheSurfaceKind) {
    struct Case {
        int32_t mode, extended, motors, meters;
        bool feedback, tracksPage;
        int32_t meterOfTrack6;
    } cases[] = {
        {11, 0, 1, 1, false, true, 0}, {12, 0, 0, 0, true, true, 0}, {14, 0, 1, 0, true, true, 0},
        {11, 1, 0, 1, false, true, 318}, {11, 1, 2, 1, true, true, 318}, {11, 1, 2, 0, true, true, 0},
    };
    // Static, because the hook's lambda captures nothing and still has to find this test's tree.
    static SctrlControl* shown = nullptr;
    shown = &m.root;
    g_SctrlPeers.ShownMixerRoot = [] { return shown; };
    ProjektInfo pi{};
    m.root.project = &pi;
    for (const Case& c : cases) {
        host.settings.ss_Mode = c.mode;
        host.settings.ss_Extended = c.extended;
        host.settings.ss_MotorFaders = c.motors;
        host.settings.ss_MeterFlag = c.meters;
        EXPECT_EQ(c.feedback, SurfaceHasFeedback()) << c.mode << " " << c.extended << " " << c.motors;
        EXPECT_EQ(c.tracksPage, SurfaceOnTracksPage());
        EXPECT_EQ(c.meterOfTrack6, SurfaceMeterCode(&pi, 6));
    }
    // The last row left the surface extended, so the flag alone brings the meter codes back.
    host.settings.ss_MeterFlag = 1;
    m.root.firstStrip = 4;
    // The meter code is 312 plus the distance from the first strip: track 6 gives 318 with the
    // bank at 0, and track 4 gives 312 with the bank at 4. That bank covers tracks 4 to 11, so the
    // neighbours 3 and 12 get 0.
    EXPECT_EQ(312, SurfaceMeterCode(&pi, 4));
    EXPECT_EQ(0, SurfaceMeterCode(&pi, 12)) << "right of the bank";
    EXPECT_EQ(0, SurfaceMeterCode(&pi, 3)) << "left of the bank";
    host.settings.ss_Page = 1;
    EXPECT_FALSE(SurfaceOnTracksPage());
    // The page is still 1 here. Mode 15 counts as being on the tracks page all the same, unlike
    // mode 11.
    host.settings.ss_Mode = 15;
    EXPECT_TRUE(SurfaceOnTracksPage());
    svc::surfacehost::Patch().Settings = nullptr;
    EXPECT_FALSE(SurfaceHasFeedback());
    EXPECT_FALSE(SurfaceOnTracksPage());
}

// A name travels as two messages, codes 404 and 405, with the same display index and four
// characters in each. Both are sent even when the name fits into the first.
TEST_F(SurfaceBindingTest, ATrackNameGoesToTheDisplayAsTwoFourCharacterWords) {
    SctrlControl* info = m.At(kInfo, 2);
    SctrlSetCaption(info, "abc", -1);
    SctrlButtonToSurface(info, 0);
    // 'a' 'b' 'c' 0 and four spaces, little end first; display index strip - 1.
    EXPECT_EQ((std::vector<std::string>{"404/2/00636261", "405/2/20202020"}), host.shown);
    host.shown.clear();
    // Only the first eight characters arrive: "Lead" is 4c 65 61 64 and becomes 6461654c, " Voc"
    // becomes 636f5620, and "als" is dropped.
    SctrlSetCaption(info, "Lead Vocals", -1);
    SctrlButtonToSurface(info, 0);
    EXPECT_EQ((std::vector<std::string>{"404/2/6461654c", "405/2/636f5620"}), host.shown);
}

// ---- The surface fader ------------------------------------------------------------------------

TEST_F(SurfaceBindingTest, PickUpFadersTakeOverWithinThreeHundredthsAndAgainAfterASecond) {
    // The faders start at 0.5. With pick-up on, a hand fader has to come within 0.03 of its
    // control before it moves it, so that the sound does not jump. Until then its place is shown
    // by the second marker, and -1 means that there is none.
    host.settings.ss_PickUp = 1;
    SctrlControl* near = m.At(kVolumeFader, 0);
    SctrlControl* far = m.At(kVolumeFader, 1);
    SurfaceFaderMove(near, 48, 17);  // 0.02 below
    EXPECT_DOUBLE_EQ(0.48, near->position);
    EXPECT_NE(0u, near->state & kSurfacePickedUp);

    SurfaceFaderMove(far, 45, 18);  // 0.05 below: only the second marker
    EXPECT_DOUBLE_EQ(0.5, far->position);
    EXPECT_DOUBLE_EQ(0.45, far->secondPosition);
    host.now += 50;
    SurfaceFaderMove(far, 48, 18);  // within 0.03
    EXPECT_DOUBLE_EQ(0.48, far->position);
    EXPECT_DOUBLE_EQ(-1.0, far->secondPosition);

    // 550 ms have passed since this fader last moved. It is still picked up, so it may go from
    // 0.48 to 0.20 at once, far beyond the 0.03 of a first contact.
    host.now += 500;
    SurfaceFaderMove(near, 20, 17);  // picked up, moved within the second: follows
    EXPECT_DOUBLE_EQ(0.20, near->position);
    // Longer than a second, so the pick-up has lapsed: 0.60 is 0.40 away from the control and
    // reaches just the marker.
    host.now += 1500;
    SurfaceFaderMove(near, 60, 17);  // a second later it must be picked up again
    EXPECT_DOUBLE_EQ(0.20, near->position);
    EXPECT_EQ(0u, near->state & kSurfacePickedUp);
    EXPECT_DOUBLE_EQ(0.60, near->secondPosition);
    EXPECT_TRUE(host.sent.empty()) << "the surface's own moves are not echoed without motor faders of kind 2";

    // The same fader is now 0.70 away from its control, and without the option the distance plays
    // no part.
    host.settings.ss_PickUp = 0;
    SurfaceFaderMove(near, 90, 17);
    EXPECT_DOUBLE_EQ(0.90, near->position) << "without pick-up the fader always takes over";
}

// A pick-up fader moved by hand far from its control stays where the hand left it: the value the
// program sets next goes out, although it is the one sent before the move.
TEST_F(SurfaceBindingTest, AFaderMovedByHandGetsTheProgramsValueAgain) {
    host.settings.ss_PickUp = 1;
    SctrlControl* volume = m.At(kVolumeFader, 0);
    SctrlSetPosition(volume, 0.75, 0);
    SurfaceFaderMove(volume, 30, 17);
    EXPECT_DOUBLE_EQ(0.75, volume->position) << "not picked up";
    // Emptied after the hand's move, so that just the repeated value counts. Without a move in
    // between, a repeat of 0.75 sends nothing, as the first feedback case shows; the move has to
    // make the binding forget what it sent last.
    host.sent.clear();
    SctrlSetPosition(volume, 0.75, 0);
    EXPECT_EQ((std::vector<std::string>{"17/75/2"}), host.sent);
}

TEST_F(SurfaceBindingTest, UnderAutomationATouchedFaderHoldsItsTargetUntilReleased) {
    // Auto is switched on with the no-echo flag, so setting up the test sends nothing to the
    // surface.
    SctrlSetPosition(m.At(kAuto, 0), 1, kSctrlNoSurface);
    SctrlControl* volume = m.At(kVolumeFader, 0);
    host.touched = true;
    SurfaceFaderMove(volume, 30, 17);
    EXPECT_DOUBLE_EQ(0.30, volume->position);
    // Held and writing belong together: a touched move under automation sets both, and an
    // untouched move or a release clears both.
    EXPECT_EQ(kSurfaceHeld | kSurfaceWriting, volume->state & (kSurfaceHeld | kSurfaceWriting));
    host.touched = false;
    SurfaceFaderMove(volume, 40, 17);
    EXPECT_DOUBLE_EQ(0.30, volume->position) << "an untouched fader writes nothing";
    EXPECT_EQ(0u, volume->state & (kSurfaceHeld | kSurfaceWriting));

    host.touched = true;
    SurfaceFaderMove(volume, 35, 17);
    // The second way out of the held state, for the whole tree and without another fader move. It
    // has to leave the position at the last value written.
    SurfaceReleaseHeldFaders(&m.root);
    EXPECT_EQ(0u, volume->state & (kSurfaceHeld | kSurfaceWriting));
    EXPECT_DOUBLE_EQ(0.35, volume->position);
}

// ---- Encoders -------------------------------------------------------------------------------

TEST_F(SurfaceBindingTest, EncoderStepsByMagnitudeOrByHalfAndPanSnapsToTheCentre) {
    // The bit 0x40 gives the direction, down when set, and the bits below it the size. Sizes up to
    // 14 step 0.005 each: 0x4E is 14 down, so 0.5 becomes 0.43. From 15 on the step is a fixed
    // 0.5, or 0.2 in the fine variant. Results are kept within 0 to 1, so 0.7 plus 0.5 ends at
    // 1.0.
    struct Case {
        int32_t value;
        bool fine;
        double from, to;
    } cases[] = {
        {0x41, false, 0.5, 0.495}, {0x4E, false, 0.5, 0.43}, {0x4F, false, 0.8, 0.3}, {0x4F, true, 0.8, 0.6},
        {14, false, 0.5, 0.57},    {15, false, 0.7, 1.0},    {15, true, 0.5, 0.7},    {0x7F, false, 0.2, 0.0},
    };
    SctrlControl* knob = m.At(kEq, 0, 0);
    for (const Case& c : cases) {
        knob->position = c.from;
        (c.fine ? SurfaceEncoderStepFine : SurfaceEncoderStep)(knob, c.value);
        EXPECT_NEAR(c.to, knob->position, 1e-12) << "value " << c.value << (c.fine ? " fine" : "");
    }

    SctrlControl* pan = m.At(kPan, 0);
    // Just below the centre on purpose: one step of 0.005 leads to 0.5005, close enough to be
    // pulled to exactly 0.5.
    pan->position = 0.4955;
    SurfacePanEncoderStep(pan, 1);
    EXPECT_DOUBLE_EQ(0.4955, pan->position) << "pan changes only while touched";
    host.settings.ss_PanTouch = 1;
    SurfacePanEncoderStep(pan, 1);
    EXPECT_EQ(0.5, pan->position) << "0.5005 snaps to the centre";
    EXPECT_NE(0u, pan->state & kSurfaceWriting);
    // The step without touch has to drop the flags that the touched step set, or the pan would
    // count as being written on.
    host.settings.ss_PanTouch = 0;
    SurfacePanEncoderStep(pan, 1);
    EXPECT_EQ(0u, pan->state & (kSurfaceHeld | kSurfaceWriting)) << "released when no longer touched";
}

// ---- Buttons and modes ----------------------------------------------------------------------

TEST_F(SurfaceBindingTest, ChannelButtonsToggleByBankAndADoublePressTogglesSolo) {
    // In this mode buttons 1 to 8 act on the strips, and the keys 12 to 14 choose what they
    // toggle. With no such key active they toggle mute.
    host.settings.ss_Mode = 11;
    SurfaceChannelButton(&m.root, 1, 127);
    EXPECT_EQ(1, m.Button(kMute, 0));
    // A double press cannot be known at the first press, which has already toggled mute. The
    // second press therefore toggles it back and switches solo instead.
    host.now += 100;
    SurfaceChannelButton(&m.root, 1, 127);  // within the double-press time
    EXPECT_EQ(0, m.Button(kMute, 0)) << "mute as it was";
    EXPECT_EQ(1, m.Button(kSolo, 0));

    SurfaceChannelButton(&m.root, 12, 127);  // bank 2 while held: DirectX (none here)
    SurfaceChannelButton(&m.root, 12, 0);
    SurfaceChannelButton(&m.root, 13, 127);  // bank 3: the pair's link on the odd track
    // Button 3 is track 2, but a link belongs to the pair 2 and 3 and is kept on the odd track, so
    // track 3 shows it.
    SurfaceChannelButton(&m.root, 3, 127);
    SurfaceChannelButton(&m.root, 13, 0);
    EXPECT_EQ(1, m.Button(kLink, 3));
    EXPECT_EQ(0, m.Button(kLink, 2));

    SurfaceChannelButton(&m.root, 14, 127);  // toggle key: bank 4 (auto) until pressed again
    // Moves the clock well past the double-press time, so the next press counts as a single one.
    host.now += 1000;
    SurfaceChannelButton(&m.root, 2, 127);
    EXPECT_EQ(1, m.Button(kAuto, 1));
    SurfaceChannelButton(&m.root, 14, 127);
    EXPECT_EQ(0, SurfaceBankMode());
    SurfaceChannelButton(&m.root, 9, 127);
    EXPECT_EQ(1, m.Button(kMasterLink, -1));
}

TEST_F(SurfaceBindingTest, ModeTwelveHandlesBankLinksModeKeysEncodersPagesAndSpeeds) {
    // A link toggle for channel 0 with the bank at track 4 toggles track 5's link button.
    m.root.firstStrip = 4;
    SurfaceCommandMode12(&m.root, 113, 127);
    EXPECT_EQ(1, m.Button(kLink, 5));
    EXPECT_EQ(0, m.Button(kLink, 4));
    SurfaceCommandMode12(&m.root, 113, 0);
    EXPECT_EQ(1, m.Button(kLink, 5)) << "releases toggle nothing";

    // The encoder mode keys cycle 0 -> 1 -> 2 -> 0 with lamps 127, 64, 0.
    host.sent.clear();
    // The first key goes to mode 1 with lamp 127, and the lamps of the other two keys are sent
    // along as 0.
    SurfaceCommandMode12(&m.root, 155, 127);
    EXPECT_EQ((std::vector<std::string>{"155/127/3", "156/0/3", "157/0/3"}), host.sent);
    SurfaceCommandMode12(&m.root, 163, 127);  // band 0: the EQ knob of column 2
    // Encoder 1 has code 97 and belongs to track 4, the first of the bank. Value 14 is 14 steps of
    // 0.005, which takes 0.5 to 0.57.
    SurfaceCommandMode12(&m.root, 97, 14);
    EXPECT_NEAR(0.57, m.At(kEq, 4, 2)->position, 1e-12);
    EXPECT_DOUBLE_EQ(0.5, m.At(kEq, 4, 0)->position);
    SurfaceCommandMode12(&m.root, 155, 127);
    EXPECT_EQ(2, host.settings.ss_EncoderModes[0]);
    SurfaceCommandMode12(&m.root, 155, 127);
    EXPECT_EQ(0, host.settings.ss_EncoderModes[0]);
    // Pan takes encoder steps here only while touched, so the touch is set before the turn. 0x41
    // is one step down.
    host.settings.ss_PanTouch = 1;
    SurfaceCommandMode12(&m.root, 97, 0x41);  // no mode: the pan knob
    EXPECT_NEAR(0.495, m.At(kPan, 4)->position, 1e-12);

    // The master page: encoders of the channels do nothing; the page resends its values.
    host.settings.ss_MotorFaders = 1;
    SurfaceCommandMode12(&m.root, 162, 127);
    EXPECT_EQ(1, host.settings.ss_Page);
    SurfaceCommandMode12(&m.root, 97, 14);
    EXPECT_NEAR(0.57, m.At(kEq, 4, 2)->position, 1e-12);

    // Lamp keys, reset to default, speeds.
    host.sent.clear();
    // The key toggles its lamp on each press, and no release is needed in between.
    SurfaceCommandMode12(&m.root, 81, 127);
    SurfaceCommandMode12(&m.root, 81, 127);
    EXPECT_EQ((std::vector<std::string>{"81/127/3", "81/0/3"}), host.sent);
    m.At(kMasterEq, -1, 1)->position = 0.9;
    SurfaceCommandMode12(&m.root, 92, 127);
    EXPECT_DOUBLE_EQ(0.25, m.At(kMasterEq, -1, 1)->position);
    // Code 253 sets double speed and 254 plays backwards. The release of 254 comes before the
    // wheel's code 112, and neither key adds a line to the status list checked below.
    SurfaceCommandMode12(&m.root, 253, 127);
    EXPECT_DOUBLE_EQ(2.0, GetPlaybackSpeed());
    SurfaceCommandMode12(&m.root, 254, 127);
    EXPECT_DOUBLE_EQ(-1.0, GetPlaybackSpeed());
    SurfaceCommandMode12(&m.root, 254, 0);
    SurfaceCommandMode12(&m.root, 112, 0x41);
    EXPECT_DOUBLE_EQ(1.01, GetPlaybackSpeed());
    EXPECT_EQ((std::vector<std::string>{"Set EQ Mid on default", "PitchLevel: 1.010000"}), host.status);
}

TEST_F(SurfaceBindingTest, ModeFourteenMovesFadersResetsKnobsAndTogglesKeys) {
    host.settings.ss_Mode = 14;
    SurfaceCommandMode14(&m.root, 17, 20);
    EXPECT_DOUBLE_EQ(0.20, m.At(kVolumeFader, 0)->position);
    // Key 10 acts for as long as it is held. The fader message between press and release reaches
    // the pan knob of its strip and leaves the volume at 0.5.
    SurfaceCommandMode14(&m.root, 10, 127);  // held: faders move the pan knobs (bank 2)
    SurfaceCommandMode14(&m.root, 18, 80);
    EXPECT_DOUBLE_EQ(0.80, m.At(kPan, 1)->position);
    EXPECT_DOUBLE_EQ(0.5, m.At(kVolumeFader, 1)->position);
    SurfaceCommandMode14(&m.root, 10, 0);

    SurfaceCommandMode14(&m.root, 9, 127);  // bank 1: auto
    SurfaceCommandMode14(&m.root, 1, 127);
    SurfaceCommandMode14(&m.root, 9, 0);
    EXPECT_EQ(1, m.Button(kAuto, 0));
    // The list is compared whole, so everything up to here may have reported one 1 followed by one
    // 0 and nothing else.
    EXPECT_EQ((std::vector<int32_t>{1, 0}), host.flags);
    SurfaceCommandMode14(&m.root, 2, 127);  // bank 0: mute
    EXPECT_EQ(1, m.Button(kMute, 1));

    m.At(kMasterEq, -1, 0)->position = 0.8;
    SurfaceCommandMode14(&m.root, 57, 127);
    EXPECT_DOUBLE_EQ(0.25, m.At(kMasterEq, -1, 0)->position);
    EXPECT_EQ(std::vector<std::string>{"Set EQ Low on default"}, host.status);
    // Code 27 is the third in the order and so reaches column 3. The numbering differs from the
    // generic surface commands, where 29 is column 3.
    SurfaceCommandMode14(&m.root, 27, 40);  // master EQ columns 0, 1, 3, 2
    EXPECT_DOUBLE_EQ(0.40, m.At(kMasterEq, -1, 3)->position);

    // This key toggles: the second press alone clears the held value, without a release message.
    SurfaceCommandMode14(&m.root, 12, 127);
    EXPECT_EQ(127, SurfaceKeys.slots[12].held);
    SurfaceCommandMode14(&m.root, 12, 127);
    EXPECT_EQ(0, SurfaceKeys.slots[12].held);
    SurfaceCommandMode14(&m.root, 62, 127);
    EXPECT_EQ(1, m.Button(kMixerPlay, -1));
}

}  // namespace

#include "mixer/console/SurfaceDirect.h"

namespace {

// The direct controls' relative pot step: up by value / 31, down by (128 - value) / 31 (0 too),
// near the centre snapped to it, kept within 0..1.
TEST(SurfaceDirectPot, RelativeStepsSnapToTheCentreAndStayInRange) {
    // Values 1 to 63 step up, 0 and 64 to 127 step down. From 0.47 a value of 1 leads to 0.502,
    // which snaps to 0.5. From 0.5 a value of 127 leads to 0.468, which is too far away to be
    // pulled back. Value 0 means 128 / 31 down and ends at 0.
    struct Case {
        double from;
        int32_t value;
        double to;
    } cases[] = {{0.47, 1, 0.5}, {0.5, 2, 0.5 + 2.0 / 31}, {0.5, 0, 0.0}, {0.5, 127, 0.5 - 1.0 / 31},
                 {0.53, 65, 0.0}, {0.98, 63, 1.0}, {0.2, 64, 0.0}};
    for (const Case& c : cases)
        EXPECT_NEAR(SurfaceDirectPotStep(c.from, c.value), c.to, 1e-12) << c.from << " " << c.value;
}

}  // namespace
