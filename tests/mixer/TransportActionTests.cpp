// The transport actions on a stopped wave project of 100,000 samples whose one pane shows
// [0, 10000] on 1000 pixels (a wind step of 20 samples): single winds, the timed wind and the
// console's repeat wind, the deferred restart, the jog timeout, the remote keys, and the
// console's loop, marker and stored-range buttons.
#include "mixer/console/TransportActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SurfaceHostService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "core/TestEnv.h"
#include "support/Services.h"
#include "view/ViewInput.h"

using namespace mixer;

namespace {

// Calls the transport functions directly on a small wave project built by hand and reads the
// outcome from the marked range, the pane and the global Transport state. The tests call the tick
// functions themselves in place of a timer, so they can name the exact tick at which something
// happens. Effects outside the transport, such as MMC commands and the record dialog, are caught
// by patched service hooks that count or log the calls. Transport and PlayProject outlive a test,
// so the fixture sets them up before it and clears them afterwards.
constexpr int32_t kLength = 100000;
// Counted in samples, unlike pv_Width, which is in pixels: 10000 samples on 1000 pixels make 10
// samples per pixel.
constexpr int32_t kPaneWidth = 10000;
constexpr uint32_t kRecordPunch = 0x4;  // [Factors] Flags: punch-in mode

class TransportActionTest : public ::testing::Test {
protected:
    // The lists are initialised before the track is linked in, and the transport is reset before
    // PlayProject points at the new project.
    void SetUp() override {
        // A static local, so it is built by the first test and shared by the later ones until the
        // program ends.
        static kortest::GlobalScope global;
        ListInit(&pi.pi_Tracks, nullptr);
        // The range and marker lists keep their length in pi_Ranges and pi_Markers, which the
        // tests read; the track list has no counter.
        ListInit(&pi.pi_RangeList, &pi.pi_Ranges);
        ListInit(&pi.pi_MarkerList, &pi.pi_Markers);
        pi.pi_Kind = kProjektWave;
        pi.pi_Rate = 44100;
        pi.pi_Length = kLength;
        pi.pi_Displays = 1;
        pi.pi_RangeInfo.ri_StartChannel = pi.pi_RangeInfo.ri_EndChannel = -1;
        // The list links the fixture's own member, so the track must not be freed through it.
        // TearDown empties just the ranges and markers.
        ListPushBack(&pi.pi_Tracks, AsNode(&track), nullptr);
        Pane().pv_Width = 1000;
        ShowPane(0);
        ResetTransportState();
        PlayProject = &pi;
        SetPlaybackSpeed(1.0);
    }
    // PlayProject is cleared first because pi dies with the fixture. The play state kept for its
    // address is dropped too, since the next fixture may be created at the same address.
    void TearDown() override {
        PlayProject = nullptr;
        SetScrubbing(0);
        ForgetProjectPlayState(&pi);
        FreePlayList(&pi.pi_RangeList, &pi.pi_Ranges);
        FreePlayList(&pi.pi_MarkerList, &pi.pi_Markers);
        ResetTransportState();
    }
    PaneView& Pane() { return track.si_Panes[0]; }
    // Moves the pane without changing its zoom, so the wind step stays at 20.
    void ShowPane(int32_t start) {
        Pane().pv_VisibleStart = start;
        Pane().pv_VisibleEnd = start + kPaneWidth;
    }
    // The cursor is an empty range: both ends hold the same position.
    void Cursor(int32_t at) { pi.pi_RangeInfo.ri_Left = pi.pi_RangeInfo.ri_Right = at; }
    int32_t Left() const { return pi.pi_RangeInfo.ri_Left; }
    int32_t Right() const { return pi.pi_RangeInfo.ri_Right; }

    kortest::ServiceScope scope;
    ProjektInfo pi{};
    SampleInfo track{};
};

// ---- Single winds and return to zero ----------------------------------------------------

TEST_F(TransportActionTest, SingleWindsStepTwiceTheSamplesPerPixelAndCollapseTheRange) {
    EXPECT_DOUBLE_EQ(20.0, TransportWindStep(&pi));
    pi.pi_RangeInfo.ri_Left = 500, pi.pi_RangeInfo.ri_Right = 900;
    // The start moves from 500 to 520 and the old end, 900, is given up.
    TransportFastForward(&pi);
    EXPECT_EQ(kTransportForward, Transport.lastAction);
    EXPECT_EQ(520, Left());
    EXPECT_EQ(520, Right()) << "the range collapses to the moved start";
    TransportRewind(&pi);
    EXPECT_EQ(kTransportRewind, Transport.lastAction);
    EXPECT_EQ(500, Left());

    Cursor(10);
    // 10 - 20 would be -10.
    TransportRewind(&pi);
    EXPECT_EQ(0, Left()) << "clamped at 0";
    Cursor(kLength - 5);
    // 99995 + 20 would be 100015, past the project.
    TransportFastForward(&pi);
    EXPECT_EQ(kLength, Left()) << "clamped at the length";

    // A zoomed-in pane never steps below one sample.
    Pane().pv_VisibleEnd = Pane().pv_VisibleStart + 100;
    // 100 samples on 1000 pixels are 0.1 per pixel; twice that is 0.2, which is raised to 1 so
    // that a wind still moves the cursor.
    EXPECT_DOUBLE_EQ(1.0, TransportWindStep(&pi));
}

TEST_F(TransportActionTest, ReturnToZeroCollapsesAtZeroUnlessMmcOutputRewindsTheMachine) {
    pi.pi_RangeInfo.ri_Left = 300, pi.pi_RangeInfo.ri_Right = 700;
    TransportReturnToZero(&pi);
    EXPECT_EQ(kTransportReturnToZero, Transport.lastAction);
    EXPECT_EQ(0, Left());
    EXPECT_EQ(0, Right());

    // The hooks are lambdas without captures, so what they count has to be static. It is set to 0
    // by hand because a static keeps its value if the test runs again.
    static int rewinds = 0;
    rewinds = 0;
    svc::surfacehost::Patch().MmcOutputActive = [] { return 1; };
    svc::surfacehost::Patch().SendMmcRewind = [](ProjektInfo*) { ++rewinds; };
    Cursor(300);
    // With MMC output active the rewind goes out as a command, and the range at 300 must not be
    // touched.
    TransportReturnToZero(&pi);
    EXPECT_EQ(1, rewinds);
    EXPECT_EQ(300, Left()) << "the external machine rewinds, the cursor stays";

    TransportReturnToZero(nullptr);
    EXPECT_EQ(1, rewinds) << "without a project only the last action is noted";
}

// ---- Timed wind ---------------------------------------------------------------------------

TEST_F(TransportActionTest, TimedWindGrowsElevenPercentATickAndEndsAtTheProjectEnds) {
    struct Case {
        const char* name;
        int32_t constant, ticks;
        // The expected growth of the step over the ticks: 1.11 to the power of 10 when
        // accelerating, 1 when the step is constant.
        double factor;
    } cases[] = {{"accelerating", 0, 10, std::pow(1.11, 10)}, {"constant", 1, 10, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTransportState();
        Cursor(0);
        ShowPane(0);
        // The single wind comes first: it sets the starting step and, as the last action, the
        // direction that the ticks follow.
        TransportFastForward(&pi);
        const double first = Transport.windStep;
        // The argument says whether the speed is constant, and windMode stores it as 1 for
        // accelerating and 2 for constant; 0 is left to mean that no wind is running.
        SetWindMode(c.constant);
        // Ten ticks from the start cover a few hundred samples, far from the end at 100000, so the
        // wind cannot end early here.
        for (int32_t i = 0; i < c.ticks; ++i) TransportWindTick();
        EXPECT_NEAR(c.factor, Transport.windStep / first, 1e-9);
        if (!c.constant) {
            EXPECT_NEAR(2.84, Transport.windStep / first, 0.005);
        }
        EXPECT_EQ(c.constant ? 2 : 1, Transport.windMode) << "still winding";
    }

    // Forward to the end: the wind ends there and the pane ends with the project.
    ResetTransportState();
    Cursor(kLength - 50);
    // The pane shows 80000 to 90000 while the cursor is at 99950, so the wind has to bring the
    // pane along as well.
    ShowPane(kLength - 2 * kPaneWidth);
    TransportFastForward(&pi);
    SetWindMode(1);
    // The single wind reaches 99970, and two more steps of 20 already pass 100000. The remaining
    // ticks show that nothing moves once the wind has ended.
    for (int32_t i = 0; i < 5; ++i) TransportWindTick();
    EXPECT_EQ(kLength, Left());
    EXPECT_EQ(0, Transport.windMode);
    EXPECT_EQ(kLength - kPaneWidth, Pane().pv_VisibleStart);
    EXPECT_EQ(kLength, Pane().pv_VisibleEnd);

    // Back from near the start: exactly 0, the pane shows [0, w].
    ResetTransportState();
    Cursor(kPaneWidth + 30);
    // The pane starts at 10020 and the first rewind puts the cursor at 10010, just left of it, so
    // the pane has to follow back to 0.
    ShowPane(kPaneWidth + 20);
    TransportRewind(&pi);
    SetWindMode(0);
    // Growing by 11 percent, the steps cover the 10010 samples in about 40 ticks. The limit of 200
    // keeps the test from hanging if the wind does not end.
    for (int32_t i = 0; i < 200 && Transport.windMode; ++i) TransportWindTick();
    EXPECT_EQ(0, Left());
    EXPECT_EQ(0, Transport.windMode);
    EXPECT_EQ(0, Pane().pv_VisibleStart);
    EXPECT_EQ(kPaneWidth, Pane().pv_VisibleEnd);

    // The direction of the last action: a stop moves nothing and ends the wind.
    ResetTransportState();
    Cursor(5000);
    SetWindMode(1);
    // The stop becomes the last action, which gives the next tick no direction to move in, so the
    // tick ends the wind.
    TransportStop(&pi);
    TransportWindTick();
    EXPECT_EQ(5000, Left());
    EXPECT_EQ(0, Transport.windMode);
}

TEST_F(TransportActionTest, ConsoleRepeatWindGrowsTenPercentCappedAtAnEighthOfTheLength) {
    Cursor(50000);
    // The second argument is the direction, 1 for forward and 0 for back. The press itself makes
    // one normal step of 20.
    TransportWindPress(&pi, 1);
    EXPECT_EQ(50020, Left());
    double step = 20.0;
    for (int32_t i = 0; i < 5; ++i) {
        TransportWindRepeat(&pi, 1);
        // The step grows before it is compared, so the first repeat already uses 22.
        step *= 1.1;
        EXPECT_DOUBLE_EQ(step, Transport.windStep) << "repeat " << i;
    }
    // Held long enough (back and forth, so neither end stops the growth): one eighth.
    for (int32_t i = 0; i < 200; ++i) TransportWindRepeat(&pi, i % 2);
    // 100000 / 8 is 12500; without the cap 200 repeats at 10 percent would grow far beyond the
    // project.
    EXPECT_DOUBLE_EQ(kLength / 8, Transport.windStep);

    // At the end forward steps stop growing; backward they grow again.
    Transport.windStep = 100.0;
    Cursor(kLength);
    TransportWindRepeat(&pi, 1);
    EXPECT_DOUBLE_EQ(100.0, Transport.windStep);
    EXPECT_EQ(kLength, Left());
    // The step grows first and is used afterwards: 100 becomes 110, and the cursor goes from
    // 100000 to 99890.
    TransportWindRepeat(&pi, 0);
    EXPECT_DOUBLE_EQ(110.0, Transport.windStep);
    EXPECT_EQ(kLength - 110, Left());
}

// ---- Deferred play and the jog timeout ----------------------------------------------------

TEST_F(TransportActionTest, DeferredPlayStartsOnTheSeventeenthTickAfterTheLastRequest) {
    PlayProject = nullptr;  // the start is seen as the last action
    TransportRequestDeferredPlay();
    // Ten ticks are fewer than the seventeen needed, so nothing has started when the second
    // request arrives.
    for (int32_t i = 0; i < 10; ++i) TransportDeferredPlayTick(0);
    TransportRequestDeferredPlay();  // a later jog step restarts the count
    // By now 26 ticks have passed since the first request, so a count that did not restart would
    // have fired already.
    for (int32_t i = 0; i < 16; ++i) TransportDeferredPlayTick(0);
    EXPECT_EQ(kTransportNone, Transport.lastAction) << "tick 16";
    TransportDeferredPlayTick(0);
    EXPECT_EQ(kTransportPlay, Transport.lastAction) << "tick 17";
    EXPECT_EQ(0, Transport.deferredRequests);

    Transport.lastAction = kTransportNone;
    TransportRequestDeferredPlay();
    TransportStop(&pi);
    // Twenty ticks are more than the seventeen a pending request needs, so one that survived the
    // stop would show up as a play action.
    for (int32_t i = 0; i < 20; ++i) TransportDeferredPlayTick(0);
    EXPECT_EQ(kTransportStop, Transport.lastAction) << "a stop cancels the request";
}

TEST_F(TransportActionTest, JogTimeoutDropsTheSpeedAfterFourQuietTicksWhileScrubbing) {
    struct Case {
        const char* name;
        int32_t scrubMode;
        double speedAfter;
    } cases[] = {{"mode 3", 3, 0.0}, {"mode 1 keeps the speed", 1, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaySettings.ScrubbingMode = c.scrubMode;
        SetPlaybackSpeed(0.7);
        SetScrubbing(1);
        // Set to a real direction, so that the -1 expected after the timeout proves it was
        // cleared.
        SurfaceJog.lastDirection = 1;
        JogTimeoutStart();
        // The wind tick also serves the jog timeout, although no wind is running here.
        for (int32_t i = 0; i < 4; ++i) TransportWindTick();
        EXPECT_DOUBLE_EQ(0.7, GetPlaybackSpeed()) << "four ticks are within the limit";
        // The start sets the count to 1 and the four ticks raise it to 5. The limit is tested
        // before counting, so the last of them still saw 4.
        EXPECT_EQ(5, Transport.jogTicks);
        TransportWindTick();  // counted 5 before: over the limit
        EXPECT_DOUBLE_EQ(c.speedAfter, GetPlaybackSpeed());
        EXPECT_EQ(-1, SurfaceJog.lastDirection) << "the jog state forgets its direction";
        // The next tick finds scrubbing off and sets the count to 0, which means that the timeout
        // is not running.
        SetScrubbing(0);
        TransportWindTick();
        EXPECT_EQ(0, Transport.jogTicks) << "scrubbing ended: the timeout stops";
    }
    PlaySettings.ScrubbingMode = 3;
    // A restart must leave a count of 0 alone; otherwise a stray jog event would bring a finished
    // timeout back.
    JogTimeoutRestart();
    EXPECT_EQ(0, Transport.jogTicks) << "a restart does not start a stopped timeout";
}

// ---- Remote keys ----------------------------------------------------------------------------

TEST_F(TransportActionTest, RemoteKeysWindOpenTheRecordDialogAndIgnoreStrayReleases) {
    static std::vector<ProjektInfo*> dialogs;
    dialogs.clear();
    svc::recordwindows::Patch().RunRecordDialog = [](ProjektInfo* p) { dialogs.push_back(p); };
    // The rows run in order and share the held key in Transport.remoteKey, where -1 means none.
    // That makes the second code 17 a stray release: code 19 has already let go of the key.
    struct Case {
        int32_t code, cursorBefore, cursorAfter, heldAfter;
    } cases[] = {
        {16, 1000, 980, 16},  // rewind by the remote step
        {17, 980, 980, -1},   // release
        {18, 1000, 1020, 18},
        {19, 1020, 1020, -1},
        {17, 1020, 1020, -1}, // a release without a press does nothing
        {20, 1000, 1000, 20}, // stop while stopped
        {28, 1000, 1000, 28}, // marker only while playing
        {23, 1000, 1000, 23}, // unknown codes do nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Cursor(c.cursorBefore);
        // Codes 17 and 19 are the releases of 16 and 18. The other codes count as presses,
        // including the odd 23, which is why the test stops at 19.
        if (c.code % 2 == 1 && c.code <= 19) RemoteTransportUp(c.code);
        else RemoteTransportDown(c.code);
        EXPECT_EQ(c.cursorAfter, Left());
        EXPECT_EQ(c.heldAfter, Transport.remoteKey);
        // Matters for code 28, which must not set a marker while playback is stopped.
        EXPECT_EQ(0, pi.pi_Markers);
    }
    EXPECT_EQ(20, Transport.remoteStep) << "truncated whole samples";
    RemoteTransportDown(24);
    ASSERT_EQ(1u, dialogs.size());
    EXPECT_EQ(&pi, dialogs[0]);

    PlayProject = nullptr;
    Cursor(1000);
    RemoteTransportDown(16);
    EXPECT_EQ(1000, Left()) << "no play project: nothing";
}

TEST_F(TransportActionTest, RecordCommandStartsPunchInPressesTheOpenDialogOrPostsTheCommand) {
    // The log holds the hook calls in order, so the comparison below checks the sequence as well
    // as the set of calls.
    static std::vector<std::string> log;
    static int32_t busy = 0, open = 0;
    log.clear();
    svc::recordui::Patch().StartRecord = [](ProjektInfo*) { return log.push_back("start"), 1; };
    svc::recordwindows::Patch().IsRecordDialogBusy = [] { return busy; };
    svc::recordwindows::Patch().IsRecordDialogOpen = [] { return open; };
    svc::recordwindows::Patch().PressRecordDialogButton = [] { log.push_back("press"); };
    // MMC output is active in all four cases, so their logs begin with the play command and the
    // stop due at the end of recording, whatever happens to the recording itself.
    svc::surfacehost::Patch().MmcOutputActive = [] { return 1; };
    svc::surfacehost::Patch().SendMmcPlay = [](ProjektInfo*) { return log.push_back("mmc play"), 1; };
    svc::surfacehost::Patch().MmcStopAtRecordEnd = [] { log.push_back("mmc stop due"); };
    g_TransportConsole.UpdateButtons = [](ProjektInfo*) { log.push_back("buttons"); };
    // The log tells which way the command took: it starts recording, presses the dialog's button,
    // or does neither when the dialog is busy or the command is posted. In those last two cases
    // the state bit 0x800000 is kept; the other two clear it.
    struct Case {
        const char* name;
        int32_t busy, open;
        uint32_t flags;
        std::vector<std::string> log;
        bool stateBitKept;
    } cases[] = {
        {"busy dialog", 1, 0, 0, {"mmc play", "mmc stop due", "buttons"}, true},
        {"punch-in mode", 0, 0, kRecordPunch, {"mmc play", "mmc stop due", "start", "buttons"}, false},
        {"open dialog", 0, 1, 0, {"mmc play", "mmc stop due", "press", "buttons"}, false},
        {"no dialog: the command is posted", 0, 0, 0, {"mmc play", "mmc stop due", "buttons"}, true},
    };
    const uint32_t savedFlags = PlaySettings.Flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        busy = c.busy, open = c.open;
        // Just the punch-in bit is replaced, so the user's other flags stay as they were found.
        PlaySettings.Flags = (savedFlags & ~kRecordPunch) | c.flags;
        // Raised again for each case, because the cases that start recording or press the button
        // clear it.
        ProgramStateFlags |= 0x800000;
        TransportRecordCommand(&pi);
        EXPECT_EQ(kTransportRecord, Transport.lastAction);
        EXPECT_EQ(c.log, log);
        EXPECT_EQ(c.stateBitKept, (ProgramStateFlags & 0x800000) != 0);
    }
    PlaySettings.Flags = savedFlags;
    ProgramStateFlags &= ~0x800000u;
}

// ---- The console's buttons ------------------------------------------------------------------

TEST_F(TransportActionTest, MarkerButtonsGoToTheNumberedMarkerOrSetItAndLightByName) {
    struct Case {
        const char* name;
        int32_t number;
    } names[] = {{"1", 1}, {"7 Verse", 7}, {"12", 12}, {"12b", 12}, {"13", 0},
                 {"123", 0}, {"0", 0}, {"A1", 0}, {"", 0}};
    // One or two leading digits give the number if it lies between 1 and 12 and no third digit
    // follows. So "12b" is 12, while "13" is too large and "123" is not read as 12.
    for (const Case& c : names) EXPECT_EQ(c.number, MarkerButtonNumber(c.name)) << '"' << c.name << '"';

    Cursor(4000);
    // Buttons count from 0 and markers from 1, so button 2 stands for marker 3.
    TransportMarkerClick(&pi, 2, 0);  // marker 3 is missing: set at the cursor
    ASSERT_NE(nullptr, FindNumberedMarker(&pi, 3));
    EXPECT_EQ(4000, FindNumberedMarker(&pi, 3)->ple_SourceStart);
    Cursor(9000);
    TransportMarkerClick(&pi, 2, 0);  // now it exists: go there
    EXPECT_EQ(4000, Left());

    // The name "punch" has no number and so belongs to no button; the flag 0x2000 is what lights
    // the in lamp.
    NewCursorEntry(&pi, CursorRequest{100, "punch", 1})->ple_Flags |= 0x2000;
    // The array starts uninitialised, so TransportMarkerLamps has to write the unlit entries too,
    // and the loop below checks all twelve.
    int32_t lit[12], in = 0, out = 0;
    TransportMarkerLamps(&pi, lit, &in, &out);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(i == 2 ? 1 : 0, lit[i]) << "button " << i + 1;
    EXPECT_EQ(1, in);
    EXPECT_EQ(0, out);
}

TEST_F(TransportActionTest, StoredRangeButtonsStoreRecallAndDeleteF2AndF3) {
    pi.pi_RangeInfo.ri_Left = 1000, pi.pi_RangeInfo.ri_Right = 3000;
    EXPECT_EQ(0, TransportStoredRangeExists(&pi, 1));
    // The same click stores when the range is missing and recalls when it exists. Button 1 belongs
    // to "F2" and button 2 to "F3".
    TransportStoredRangeClick(&pi, 1);  // none: stores the marked range as "F2"
    ASSERT_EQ(1, TransportStoredRangeExists(&pi, 1));
    EXPECT_EQ(0, TransportStoredRangeExists(&pi, 2));
    // Moves away from the stored range first, so that finding 1000 and 3000 again can come from
    // the recall alone.
    Cursor(50);
    TransportStoredRangeClick(&pi, 1);  // recalls it
    EXPECT_EQ(1000, Left());
    EXPECT_EQ(3000, Right());
    // Deleting a range that does not exist is harmless and must not take "F2" instead.
    TransportStoredRangeDelete(&pi, 2);  // nothing named "F3"
    EXPECT_EQ(1, pi.pi_Ranges);
    TransportStoredRangeDelete(&pi, 1);
    EXPECT_EQ(0, pi.pi_Ranges);
    EXPECT_EQ(0, TransportStoredRangeExists(&pi, 1));
}

TEST_F(TransportActionTest, WithMmcOutputPlayAndStopGoToTheExternalMachineOnly) {
    static int32_t plays = 0, stops = 0;
    plays = stops = 0;
    svc::surfacehost::Patch().MmcOutputActive = [] { return 1; };
    svc::surfacehost::Patch().SendMmcPlay = [](ProjektInfo*) { return ++plays, 1; };
    svc::sync::Patch().SendMmcStop = [] { return ++stops, 1; };
    // Taken before the click to show that the local play mode is left alone when the external
    // machine does the playing.
    const int32_t mode = ProjectPlayMode(&pi);
    EXPECT_EQ(0, TransportPlayButton(&pi, 1, 1)) << "the button goes back to 0";
    EXPECT_EQ(1, plays);
    EXPECT_EQ(mode, ProjectPlayMode(&pi)) << "nothing else happens";
    // Puts a wind in place, so that the stop has something to end besides sending its command.
    SetWindMode(1);
    TransportStopButton(&pi, 1000, 500);
    EXPECT_EQ(1, stops);
    EXPECT_EQ(0, Transport.windMode) << "the stop ends the wind";
    EXPECT_EQ(0u, Transport.stopClickTime);

    // The wind tells the machine where to go and leaves the cursor.
    Cursor(1000);
    // Without MMC output this press would move the cursor to 1020. Here syncWinding marks the wind
    // from the press until the release clears it.
    TransportWindPress(&pi, 1);
    EXPECT_EQ(1000, Left());
    EXPECT_TRUE(Transport.syncWinding);
    TransportWindRelease(&pi);
    EXPECT_FALSE(Transport.syncWinding);
}

TEST_F(TransportActionTest, LoopButtonSetsTheLoopOffFlagAndSyncWithoutAnOptionAsksForSetup) {
    EXPECT_EQ(1, TransportSetLoop(&pi, 1));
    EXPECT_EQ(1, TransportLoopShown(&pi));
    EXPECT_EQ(0, TransportSetLoop(&pi, 0));
    EXPECT_EQ(0, TransportLoopShown(&pi));
    // The mode stores the loop the other way round: bit 0x8 is set when the loop is off.
    EXPECT_NE(0, ProjectPlayMode(&pi) & 0x8);

    // The patched getter and setter share this variable in place of the real flags. It starts with
    // 0x4000, the suspended bit, set, so that the first click has something to clear.
    static uint32_t flags5 = 0x4000;
    svc::app::Patch().GetFlags5 = [] { return flags5; };
    svc::app::Patch().SetFlags5 = [](uint32_t f) { flags5 = f; };
    EXPECT_EQ(0, TransportSyncClick(&pi)) << "no sync option";
    EXPECT_EQ(0u, flags5 & 0x4000) << "the suspended bit is cleared";
    svc::surfacehost::Patch().IsSyncEnabled = [](ProjektInfo*) { return 1; };
    // With the option present each click toggles the suspended bit: the first sets it and returns
    // 0, the second clears it and returns 1.
    EXPECT_EQ(0, TransportSyncClick(&pi)) << "suspended now";
    EXPECT_EQ(1, TransportSyncClick(&pi)) << "active again";
}

}  // namespace
