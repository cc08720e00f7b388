// Mouse editing in the running program: real mouse messages to the project windows of a wave
// project and a virtual project, checked on ranges, markers, samples, objects, the undo lists,
// hover texts, cursor shapes and pictures of the windows. The click timing runs on a stepped
// clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "controls/MessageBoxes.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/EditUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/VPointer.h"
#include "dialogs/ObjectEditor.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "platform/base/File.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/HoverTips.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/ObjectPainter.h"
#include "view/ObjectTool.h"
#include "view/OpenFiles.h"
#include "view/Pencil.h"
#include "view/RangeDragDrop.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"
#include "support/TestPaths.h"

namespace {

using ui::test::kLeftDown;
using ui::test::kLeftUp;
using ui::test::kMouseMove;

// Creates the artifacts folder on each call, so a caller can write to the returned path at once
// without preparing anything.
std::string Artifact(const char* name) {
    plat::CreateFolders(kortest::ArtifactsDir());
    return std::string(kortest::ArtifactsDir()) + "/" + name;
}

// Time of the stepped clock in milliseconds. It stands still unless a test adds to it, so a press
// and its release take 0 ms however slowly the test really runs.
uint32_t g_Now = 1000;
// Stands in for plat::TickCount in MouseEditClock while a test of this fixture runs.
uint32_t SteppedClock() { return g_Now; }

// Looks up an ordinary project (pi_SpecialKind 0) in the list of virtual projects. The name must
// match whole and in case, which is why OpenVip asks for "arr.VIP" with a capital extension. Null
// comes back when Global is not there or no name fits.
ProjektInfo* OpenProject(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// Sums the play list lengths of all tracks, so an object that merely changes tracks leaves the
// count alone while a copy raises it by one.
int32_t CountObjects(ProjektInfo* vip) {
    int32_t n = 0;
    for (int32_t t = 0; t < TrackCount(vip); ++t)
        for (ListNode* o = ListFirst(&TrackAt(vip, t)->si_PlayList); o; o = ListNext(o)) ++n;
    return n;
}

// Reads one sample value through a temporary read pointer. The pointer counts single values with
// the channels interleaved, so frame 1110, channel 1 of a stereo sample is value 1110 * 2 + 1 =
// 2221. Channel 1 makes sense for stereo samples alone. A pointer that cannot be made gives -1,
// which a real sample may hold too.
int16_t SampleAt(SampleInfo* si, int32_t frame, int32_t channel = 0) {
    const int32_t channels = (si->si_Format & kSfStereo) ? 2 : 1;
    VPointer* vp = CreateSamplePointer(si, uint32_t(frame * channels + channel), kVpRead, __FILE__, __LINE__, 0);
    const int16_t v = vp ? int16_t(PeekSample(vp)) : int16_t(-1);
    FreeVPointer(vp, __FILE__, __LINE__);
    return v;
}

// Runs the program with a wave project and, on request, an arrangement of it, and turns short
// calls such as Drag into window messages. The mouse settings and the drag state it touches are
// globals shared with the program, so SetUp and TearDown bracket them.
class ProgramMouseEditTest : public apptest::ProgramFixture {
protected:
    // The clock is swapped before a test opens its first window, so no press is ever timed by the
    // real clock.
    void SetUp() override {
        apptest::ProgramFixture::SetUp();
        MouseEditClock = SteppedClock;
        g_Now = 1000;
    }
    // The globals outlive the test, so they go back to their defaults here, before the base class
    // takes the program down. A drag that a failed assertion left half done would otherwise reach
    // into the next test.
    void TearDown() override {
        MouseEditClock = plat::TickCount;
        MouseEditSettings = MouseEditSettingsRecord{};
        ViewInputSettings.vis_MouseMode = kMmRanges;
        ObjectTool = ObjectToolState{};
        ClearDragState();
        ClearRangeDrop();
        apptest::ProgramFixture::TearDown();
    }
    static void Pump() {
        // Handling a message can post further ones, so several rounds run before the next check
        // looks at the state.
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // The stereo song (and, with tracks, an arrangement of it) opened in the program.
    ProjektInfo* OpenWaveOrSkip() {
        const std::string wav = dir_ + "song.wav";
        apptest::WriteStereoWav(wav, 44100 * 4);
        // The device is chosen before Start, so the program already comes up with it.
        UseVirtualDevice();
        Start({wav});
        Pump();
        // Set after the start, so the mode the program came up with does not matter.
        ViewInputSettings.vis_MouseMode = kMmRanges;
        ProjektInfo* pi = nullptr;
        // Takes the first ordinary wave project and stops there; special projects in the same list
        // are passed over.
        for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n && !pi; n = ListNext(n))
            if (FromNode<ProjektInfo>(n)->pi_Kind == kProjektWave && FromNode<ProjektInfo>(n)->pi_SpecialKind == 0)
                pi = FromNode<ProjektInfo>(n);
        if (pi) NoMoveThreshold(pi);
        else ADD_FAILURE() << "song.wav did not open";
        return pi;
    }
    // Writes a small EDL text with song.wav as its one source, opens it as a file and finds the
    // resulting project by name. In a track line such as "1 1 20000 60000 0 40000" the third and
    // fourth numbers are the place in the arrangement: that object starts at 20000 and ends at
    // 60000. The song must have been written before, as OpenWaveOrSkip does. Returns null when no
    // such project opened.
    ProjektInfo* OpenVip(const std::string& name, const std::string& tracks) {
        const std::string wav = dir_ + "song.wav";
        apptest::WriteAll(dir_ + name + ".edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                                "Source Table Entries:\n\"" + wav + "\"\n" + tracks);
        // The mode is carried over the opening, so whatever loading does to it, the caller's mode
        // holds afterwards.
        const int32_t mode = ViewInputSettings.vis_MouseMode;
        OpenFileByPath((dir_ + name + ".edl").c_str(), 1, 1, nullptr, nullptr, 0);
        Pump();
        ViewInputSettings.vis_MouseMode = mode;
        ProjektInfo* vip = OpenProject((name + ".VIP").c_str());
        if (!vip) return nullptr;
        // A span of 300000 brings every position the arrangement tests press, up to 250000, into
        // the window. The object rectangles follow from the range and the layout, so they are
        // updated last; a press would otherwise be tested against old places.
        SetVisibleRange(vip, 0, 300000);
        if (CKor4View* v = ViewOf(vip)) v->LayoutProjectView();
        UpdateObjectRects(vip);
        NoMoveThreshold(vip);
        Pump();
        return vip;
    }
    // A drag counts from its first step (the view's move delay would otherwise need real time);
    // stereo tracks show both channels in one row.
    static void NoMoveThreshold(ProjektInfo* pi) {
        // Both mode entries get the words of the mode the project shows now, less the two flags.
        // Clearing a flag twice changes nothing, so the call may be repeated for the wave project
        // and the arrangement.
        const DrawModeEntry* dm = DrawModeOf(pi);
        for (int32_t m = 0; m < 2; ++m)
            SetDrawModeWords(m, dm->dm_ObjectFlags & ~uint32_t(kDmMoveThreshold), dm->dm_DisplayFlags & ~0x2000u, 0);
        ConfirmDrawModes();
    }
    // Finds the view through the project's document and its frame. Null means there is no document
    // or the active view is of another class; Mouse and Png use the result directly, so they need
    // a project with an open view.
    static CKor4View* ViewOf(ProjektInfo* pi) {
        CKor4Doc* doc = FindProjectDocument(pi);
        return doc ? dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()) : nullptr;
    }
    // Hands out a reference, not a copy: a caller that keeps it sees the new values after a zoom,
    // and writing to it changes the pane itself.
    static PaneView& Pane(ProjektInfo* pi, int32_t track = 0) { return TrackAt(pi, track)->si_Panes[0]; }
    // Measures in the pane of the first track, also when the press then goes to another track; the
    // tests take the horizontal scale as common to all tracks.
    static int32_t X(ProjektInfo* pi, int32_t position) { return SamplePosToPixel(&Pane(pi), position); }
    // Sends one message in client coordinates of the project's view and lets its effects settle.
    // The assertion leaves just this helper, as gtest does in a called function, so the test
    // itself carries on after a failed send.
    static void Mouse(ProjektInfo* pi, ui::test::MouseAction a, int32_t x, int32_t y, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendMouse(ViewOf(pi)->Handle(), a, x, y, keys));
        Pump();
    }
    // Presses, moves halfway, moves to the end and releases there, with the modifier keys held
    // throughout. The stepped clock does not advance, so a range drag has to cover ten pixels or
    // more; a shorter one counts as a click.
    static void Drag(ProjektInfo* pi, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t keys = 0) {
        Mouse(pi, kLeftDown, x0, y0, keys);
        Mouse(pi, kMouseMove, (x0 + x1) / 2, (y0 + y1) / 2, keys | MK_LBUTTON);
        Mouse(pi, kMouseMove, x1, y1, keys | MK_LBUTTON);
        Mouse(pi, kLeftUp, x1, y1, keys);
    }
    // The ruler strip of the first pane. Its upper and lower halves react differently, so tests
    // press at top + 1 or bottom - 1.
    static RECT Strip(ProjektInfo* pi) {
        RECT r{};
        GetRulerStripRect(&r, pi, 0);
        return r;
    }
    // Repaints the whole window first, so the picture shows the state just reached. What is
    // checked is that the file gets written, not how it looks.
    static void Png(ProjektInfo* pi, const char* name) {
        ui::InvalidateRect(ViewOf(pi)->Handle(), nullptr, true);
        Pump();
        EXPECT_TRUE(ui::WriteWindowPng(Artifact(name).c_str(), ViewOf(pi)->Handle()));
    }
    static void Command(UINT id) {
        // Sent rather than posted, so the command has run by the time the call returns; the pump
        // takes care of what it posted in turn.
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        Pump();
    }
};

TEST_F(ProgramMouseEditTest, TheRulerStripPlacesThePlayCursorAboveAndMarksARangeBelow) {
    ProjektInfo* pi = OpenWaveOrSkip();
    const RECT s = Strip(pi);
    // At least five pixels of height keep top + 1 and bottom - 1 in different halves of the strip.
    ASSERT_GT(s.bottom, s.top + 4);
    const int32_t x0 = Pane(pi).pv_Left + 100, x1 = Pane(pi).pv_Left + 300;
    // A click in the upper half leaves an empty range, left equal to right, at the sample under
    // the pointer.
    Mouse(pi, kLeftDown, x0, s.top + 1);
    Mouse(pi, kLeftUp, x0, s.top + 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, PixelToSamplePos(&Pane(pi), x0));
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, pi->pi_RangeInfo.ri_Left);

    // Sets the next press apart in time from the click before it.
    g_Now += 500;
    // The same start pixel as the click, but in the lower half and 200 pixels long: here both ends
    // of the drag become the ends of the range.
    Drag(pi, x0, s.bottom - 1, x1, s.bottom - 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, PixelToSamplePos(&Pane(pi), x0));
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, PixelToSamplePos(&Pane(pi), x1));
    Png(pi, "mouse_strip_range.png");
}

TEST_F(ProgramMouseEditTest, AQuickShortDragIsAClickAndAHundredMillisecondsKeepTheRange) {
    ProjektInfo* pi = OpenWaveOrSkip();
    const int32_t y = Pane(pi).pv_Top + Pane(pi).pv_Height / 2, x = Pane(pi).pv_Left + 200;
    // A click needs both less than 100 ms and less than 10 pixels. The first row stays just under
    // both limits; the other two reach one limit each, 100 ms with 9 pixels and 10 pixels with 50
    // ms, and either is enough for a range.
    struct Case { uint32_t ms; int32_t dx; bool click; } cases[] = {{99, 9, true}, {100, 9, false}, {50, 10, false}};
    for (const Case& c : cases) {
        // Clears the range, so the result of the previous case cannot satisfy this one.
        SetMarkedRange(pi, 0, 0);
        Mouse(pi, kLeftDown, x, y);
        // The time passes between press and first move; the release then comes at the same clock
        // value as the move.
        g_Now += c.ms;
        Mouse(pi, kMouseMove, x + c.dx, y, MK_LBUTTON);
        Mouse(pi, kLeftUp, x + c.dx, y);
        const int32_t press = PixelToSamplePos(&Pane(pi), x);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, press) << c.ms << " ms";
        // A click collapses the range onto the press position, not onto the pixel where the button
        // came up.
        const int32_t end = c.click ? press : PixelToSamplePos(&Pane(pi), x + c.dx);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, end) << c.ms << " ms";
        g_Now += 1000;
    }
}

TEST_F(ProgramMouseEditTest, AStripDragZoomsByTheExponentOfItsHeight) {
    ProjektInfo* pi = OpenWaveOrSkip();
    // A width of 40000 frames inside the song leaves room on both sides.
    SetVisibleRange(pi, 20000, 60000);
    Pump();
    const RECT s = Strip(pi);
    const int32_t x = Pane(pi).pv_Left + 200, y = s.top + 1;
    const int32_t before = Pane(pi).pv_VisibleEnd - Pane(pi).pv_VisibleStart;
    Mouse(pi, kLeftDown, x, y);
    Mouse(pi, kMouseMove, x, y + 20, MK_LBUTTON);  // within 20 pixels: no zoom yet
    EXPECT_EQ(before, Pane(pi).pv_VisibleEnd - Pane(pi).pv_VisibleStart);
    // 44 pixels down: m = 24, the width shrinks by e^1.2 (the pointer above widens it).
    Mouse(pi, kMouseMove, x, y + 44, MK_LBUTTON);
    const double width = Pane(pi).pv_VisibleEnd - Pane(pi).pv_VisibleStart;
    // The first 20 pixels do nothing, and the 24 beyond them count 0.05 each: 24 * 0.05 = 1.2. A
    // width of 40000 becomes 40000 / 3.32, about 12048. The tolerance of 2 allows for rounding at
    // both ends.
    EXPECT_NEAR(width, before / std::exp(1.2), 2.0);
    Mouse(pi, kMouseMove, x, y + 5, MK_LBUTTON);  // back within reach: the width at the press
    // Exact equality holds because the width is worked out anew from the one at the press, not by
    // zooming the current width step by step, which would gather rounding errors.
    EXPECT_EQ(before, Pane(pi).pv_VisibleEnd - Pane(pi).pv_VisibleStart);
    Mouse(pi, kLeftUp, x, y + 5);
}

TEST_F(ProgramMouseEditTest, MarkersAreHitWithinFivePixelsAndADragIsOneMoveMarkersStep) {
    ProjektInfo* pi = OpenWaveOrSkip();
    ProjektInfo* vip = OpenVip("arr", "Track 1 \"One\"\n1 1 0 40000 0 40000\nTrack 2 \"Two\"\n");
    ASSERT_NE(vip, nullptr);
    (void)pi;
    PlayListEntry* m = NewCursorEntry(vip, CursorRequest{100000, "Intro", 1});
    ASSERT_NE(m, nullptr);
    Pump();
    const RECT s = Strip(vip);
    // Measured from the position the entry really holds, so the distances below count from the
    // marker's own pixel.
    const int32_t mx = SamplePosToPixelUnclamped(&Pane(vip), m->ple_SourceStart), y = s.top + 1;
    // The reach is the same on both sides: five pixels away still hits, six misses.
    struct Case { int32_t dx; bool hit; } cases[] = {{0, true}, {5, true}, {-5, true}, {6, false}, {-6, false}};
    for (const Case& c : cases) {
        int32_t pane = -1, near = 0;
        EXPECT_EQ(c.hit, FindMarkerInRulerStrip(vip, mx + c.dx, y, 0, 1, &pane, &near) == m) << c.dx;
    }
    // The lower half holds only the lower-lane kinds.
    EXPECT_EQ(nullptr, FindMarkerInRulerStrip(vip, mx, s.bottom - 1, 0, 1, nullptr, nullptr));

    const int32_t undo = vip->pi_UndoCount;
    // The press is exactly on the marker's pixel, so after the drag the marker belongs at the
    // sample 40 pixels further on.
    Drag(vip, mx, y, mx + 40, y);
    EXPECT_EQ(m->ple_SourceStart, PixelToSamplePos(&Pane(vip), mx + 40));
    // Two moves and a release, yet a single undo step for the whole drag.
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    ProjektInfo* copy = GetUndoCopy(vip, 0);
    ASSERT_NE(copy, nullptr);
    // Compares 13 characters, the twelve of "Move Markers" and the tab; whatever follows the tab
    // is left open. Copy 0 is the step just made.
    EXPECT_EQ(0, std::strncmp(copy->pi_UndoName, "Move Markers\t", 13)) << copy->pi_UndoName;
    Png(vip, "mouse_marker_moved.png");
}

TEST_F(ProgramMouseEditTest, ObjectsModeHandsPressesToTheObjectToolOneUndoStepEach) {
    OpenWaveOrSkip();
    // Set before the opening, because OpenVip puts back the mode it finds on entry.
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = OpenVip("arr", "Track 1 \"One\"\n1 1 0 40000 0 40000\n1 1 100000 140000 0 40000\nTrack 2 \"Two\"\n");
    ASSERT_NE(vip, nullptr);
    ViewInputSettings.vis_MouseMode = kMmObjects;
    PlayListEntry* a = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 0)->si_PlayList));
    // Three quarters down the track is where a press takes hold of the object; the upper part is
    // left for ranges in other modes.
    const int32_t y = Pane(vip).pv_Top + Pane(vip).pv_Height * 3 / 4;
    const int32_t undo = vip->pi_UndoCount;
    Drag(vip, X(vip, 20000), y, X(vip, 20000) + 30, y);
    EXPECT_GT(a->ple_StartZeit, 0) << "moved";
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    // Ctrl past five pixels copies the one object pressed: one more object, one more step.
    auto deselectAll = [&] {
        // Clears the selection in the flags directly, which makes no undo step. Without it the
        // first object, still selected from its drag, could be copied along and the count would be
        // wrong.
        for (int32_t t = 0; t < TrackCount(vip); ++t)
            for (ListNode* n = ListFirst(&TrackAt(vip, t)->si_PlayList); n; n = ListNext(n))
                FromNode<PlayListEntry>(n)->ple_Flags &= ~kPleSelected;
    };
    deselectAll();
    const int32_t count = CountObjects(vip);
    // 120000 lies in the middle of the second object, and 40 pixels are well past the five that a
    // copy needs.
    Drag(vip, X(vip, 120000), y, X(vip, 120000) + 40, y, MK_CONTROL);
    EXPECT_EQ(count + 1, CountObjects(vip));
    EXPECT_EQ(undo + 2, vip->pi_UndoCount);
    // A rubber band from empty space selects what it covers.
    deselectAll();
    // The band starts near the bottom of the empty second track and ends at the top of the first,
    // from 250000 back to 90000. It covers the object at 100000 but ends to the right of the first
    // object, which must stay unselected.
    const int32_t y2 = Pane(vip, 1).pv_Top + Pane(vip, 1).pv_Height - 2;
    Drag(vip, X(vip, 250000), y2, X(vip, 90000), Pane(vip).pv_Top + 2);
    EXPECT_FALSE(a->ple_Flags & kPleSelected);
    int32_t selected = 0;
    for (ListNode* n = ListFirst(&TrackAt(vip, 0)->si_PlayList); n; n = ListNext(n))
        selected += (FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) ? 1 : 0;
    EXPECT_GE(selected, 1);
    Png(vip, "mouse_objects.png");

    // Both buttons: the object editor for the selected object.
    static PlayListEntry* opened = nullptr;
    // The replacement records the object instead of opening a window. A call without an object is
    // stored as address 1, so it still counts as a call; that value is just compared with null and
    // never followed. The lambda captures nothing, since the variable it writes is static.
    svc::editui::Patch().OpenObjectEditor = [](ProjektInfo*, PlayListEntry* o) { opened = o ? o : reinterpret_cast<PlayListEntry*>(1); };
    // The left press arrives with the right button reported as held, which is how a press of both
    // buttons looks to the window.
    Mouse(vip, kLeftDown, X(vip, 120000), y, MK_RBUTTON);
    Mouse(vip, kLeftUp, X(vip, 120000), y);
    EXPECT_NE(opened, nullptr);
}

TEST_F(ProgramMouseEditTest, ScrubSpeedFollowsThePointerByTheScrubbingMode) {
    ProjektInfo* pi = OpenWaveOrSkip();
    static int32_t play = -1;
    auto savedPlay = ViewCalls.GetPlayPosition;
    // Lets the test decide the play position. The variable is static, so the lambda can read it
    // without a capture; -1 stands for no play position.
    ViewCalls.GetPlayPosition = [](ProjektInfo*) { return play; };
    const PaneView& pv = Pane(pi);
    const int32_t centre = pv.pv_Left + pv.pv_Width / 2, q = pv.pv_Width / 4;
    // Mode 1 measures from the middle of the pane, with a quarter of its width as speed 1: an
    // eighth to the left gives -0.5, and three quarters to the right would give 3 but stops at 2.
    // Mode 0 without a play position also counts from the middle, 50 pixels * 0.02 = 1. The -2 row
    // is no position but picks the branch that tries several distances.
    struct Case { int32_t mode; int32_t playPos; int32_t x; double speed; } cases[] = {
        {1, -1, centre + q, 1.0},  {1, -1, centre - q / 2, -0.5}, {1, -1, centre + 3 * q, 2.0},
        {1, -1, centre, 0.0},      {0, -1, centre + 50, 1.0},     {0, -2, 0, 0.0}};
    const int32_t saved = PlaySettings.ScrubbingMode;
    for (const Case& c : cases) {
        PlaySettings.ScrubbingMode = c.mode;
        play = c.playPos;
        int32_t x = c.x;
        double expect = c.speed;
        if (c.playPos == -2) {  // mode 0 with a play position: 0.02 per pixel, at most 2
            play = PixelToSamplePos(&pv, centre);
            // The pixel is worked out again from the stored position, because rounding to a sample
            // may shift it from the middle.
            const int32_t px = SamplePosToPixelUnclamped(&pv, play);
            for (int32_t d : {25, -40, 150}) {
                // Distances of 25, -40 and 150 pixels give 0.5, -0.8 and 3, the last held at 2.
                SetScrubSpeedFromMouse(pi, px + d, 0);
                EXPECT_NEAR(GetPlaybackSpeed(), std::clamp(d * 0.02, -2.0, 2.0), 1e-9) << d;
            }
            continue;
        }
        SetScrubSpeedFromMouse(pi, x, 0);
        // Dividing the width by four and by eight drops fractions of a pixel, hence the wider
        // tolerance than above.
        EXPECT_NEAR(GetPlaybackSpeed(), expect, 0.01) << "mode " << c.mode << " x " << x;
    }
    PlaySettings.ScrubbingMode = saved;
    ViewCalls.GetPlayPosition = savedPlay;
    // The speed is global as well, so it goes back to normal along with the mode and the play
    // position call.
    SetPlaybackSpeed(1.0);
}

TEST_F(ProgramMouseEditTest, ThePencilDrawsAndScalesSamplesAndUndoRestoresThem) {
    ProjektInfo* pi = OpenWaveOrSkip();
    SampleInfo* si = FirstTrack(pi);
    // Three of the samples the pencil will overwrite, kept to show later that undo brings back the
    // old values and not silence.
    const int16_t before[3] = {SampleAt(si, 1000), SampleAt(si, 1002), SampleAt(si, 1004)};
    // A press at 100 samples per pixel only zooms in to 8 around the pointer.
    MouseEditSettings.mes_WaveMouseMode = kWaveModeDraw;
    SetVisibleRange(pi, 0, 100 * Pane(pi).pv_Width);
    Pump();
    const int32_t px = Pane(pi).pv_Left + Pane(pi).pv_Width / 2, py = Pane(pi).pv_Top + 5;
    const int32_t under = PixelToSamplePos(&Pane(pi), px);
    Mouse(pi, kLeftDown, px, py);
    Mouse(pi, kLeftUp, px, py);
    // The press is used up by the zoom: 8 samples per pixel afterwards, and the sample at 1000
    // still has its old value.
    EXPECT_EQ(8 * Pane(pi).pv_Width, Pane(pi).pv_VisibleEnd - Pane(pi).pv_VisibleStart);
    // The sample under the pointer may be off by one pixel of the new scale, which is 8 samples.
    EXPECT_NEAR(PixelToSamplePos(&Pane(pi), px), under, 8);
    EXPECT_EQ(before[0], SampleAt(si, 1000));

    // One sample per pixel and 100 per pixel row: (1000, 0) to (1004, 400) writes a line.
    PaneView& pv = Pane(pi);
    // One sample per pixel, with sample 1000 ten pixels in from the left edge so that it can be
    // pressed.
    SetVisibleRange(pi, 1000 - 10, 1000 - 10 + pv.pv_Width);
    Pump();
    // Searches the rows from the top for the first whose value, cut to a whole number, is v. No
    // such row gives -1, which the assertions on y0 and y4 catch.
    auto valueY = [&](int32_t v) {
        for (int32_t y = pv.pv_Top; y < pv.pv_Top + pv.pv_Height; ++y)
            if (int32_t(PixelToValue(&pv, y)) == v) return y;
        return -1;
    };
    // An even height with 100 per pixel row: the middle row is 0 and every row a whole value.
    pv.pv_Height -= pv.pv_Height % 2;
    // With a height of 200, for example, the limits are 10000 and -10000: 20000 over 200 rows is
    // 100 per row, and the value 400 lies four rows above the zero row.
    pv.pv_UpperValue = 100.0f * float(pv.pv_Height / 2);
    pv.pv_LowerValue = -pv.pv_UpperValue;
    const int32_t y0 = valueY(0), y4 = valueY(400);
    ASSERT_GE(y0, 0);
    ASSERT_GE(y4, 0);
    const int32_t x0 = SamplePosToPixelUnclamped(&pv, 1000), x4 = SamplePosToPixelUnclamped(&pv, 1004);
    // The line check below needs pixels that lead back to exactly samples 1000 and 1004; a pixel
    // off would move the whole slope.
    ASSERT_EQ(1000, PixelToSamplePos(&pv, x0));
    ASSERT_EQ(1004, PixelToSamplePos(&pv, x4));
    Mouse(pi, kLeftDown, x0, y0);
    // One jump over four samples. The pencil gets just the two end points, so 100, 200 and 300 in
    // between have to come from its own interpolation.
    Mouse(pi, kMouseMove, x4, y4, MK_LBUTTON);
    Mouse(pi, kLeftUp, x4, y4);
    for (int32_t i = 0; i <= 4; ++i) EXPECT_EQ(100 * i, SampleAt(si, 1000 + i)) << i;
    Png(pi, "mouse_pencil_line.png");
    Command(32968);  // Undo
    EXPECT_EQ(before[0], SampleAt(si, 1000));
    EXPECT_EQ(before[1], SampleAt(si, 1002));
    EXPECT_EQ(before[2], SampleAt(si, 1004));

    // Draw Volume: the middle keeps the samples, the bottom silences them.
    MouseEditSettings.mes_WaveMouseMode = kWaveModeVolume;
    // The bottom is one row past the last row of the pane, the lowest point a volume drag needs
    // for full silence.
    const int32_t mid = valueY(0), bottom = pv.pv_Top + pv.pv_Height;
    const int32_t xa = SamplePosToPixelUnclamped(&pv, 1100), xb = SamplePosToPixelUnclamped(&pv, 1120);
    const int16_t keep = SampleAt(si, 1110);
    // The sample must not be zero to begin with, or silencing it would prove nothing.
    ASSERT_NE(0, keep);
    Drag(pi, xa, mid, xb, mid);
    EXPECT_EQ(keep, SampleAt(si, 1110));
    Drag(pi, xa, bottom, xb, bottom);
    // Frame 1110 lies between the ends 1100 and 1120, so it is reached by the drag passing over
    // it. Both channels fall silent, although the drag runs in a single pane.
    EXPECT_EQ(0, SampleAt(si, 1110));
    EXPECT_EQ(0, SampleAt(si, 1110, 1));
    // Ctrl+Z, as the keyboard gives it, takes the silence back.
    ui::test::SendKey(ViewOf(pi)->Handle(), 'Z', true, MK_CONTROL);
    ui::test::SendKey(ViewOf(pi)->Handle(), 'Z', false, MK_CONTROL);
    Pump();
    EXPECT_EQ(keep, SampleAt(si, 1110));
}

TEST_F(ProgramMouseEditTest, ARangeDroppedOnAVipTrackBecomesAnObjectAndStereoOnMonoIsRefused) {
    ProjektInfo* wave = OpenWaveOrSkip();
    ProjektInfo* vip = OpenVip("arr", "Track 1 \"One\"\n1 1 0 40000 0 40000\nTrack 2 \"Two\"\n");
    ASSERT_NE(vip, nullptr);
    // The song is stereo, and a mono track would refuse it, as the second half of the test shows.
    for (int32_t t = 0; t < TrackCount(vip); ++t) TrackAt(vip, t)->si_Format |= kSfStereo;
    SetMarkedRange(wave, 10000, 30000);
    const int32_t before = CountObjects(vip);
    // Over the second track of the virtual project at its pixel for 200000.
    StartRangeDragDrop(wave);
    const int32_t ty = Pane(vip, 1).pv_Top + Pane(vip, 1).pv_Height / 2;
    // The point is given in coordinates of the target's view, and the answer is the cursor to
    // show.
    EXPECT_EQ(kCursorDrop, DragRangeOver(wave, vip, X(vip, 200000), ty));
    EXPECT_EQ(1, RangeDrop.dr_TargetTrack);
    // Two pixels from the top of the view lies above the tracks. The point over the track has to
    // be visited again afterwards, because the drop goes by the last place passed.
    EXPECT_EQ(kCursorNoDrop, DragRangeOver(wave, vip, X(vip, 200000), 2)) << "no track there";
    EXPECT_EQ(kCursorDrop, DragRangeOver(wave, vip, X(vip, 200000), ty));
    const int32_t undo = vip->pi_UndoCount;
    CompleteRangeDrop(kStrDragAndDrop);
    EXPECT_EQ(before + 1, CountObjects(vip));
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    PlayListEntry* made = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 1)->si_PlayList));
    ASSERT_NE(made, nullptr);
    // The start comes from a pixel, so one sample of rounding is allowed; the length, 30000 -
    // 10000 = 20000, has to be exact.
    EXPECT_NEAR(made->ple_StartZeit, PixelToSamplePos(&Pane(vip, 1), X(vip, 200000)), 1);
    EXPECT_EQ(20000, made->ple_EndZeit - made->ple_StartZeit);
    EXPECT_FALSE(RangeDragDropRunning());

    // A mono track refuses the stereo song: the release says so and nothing is made.
    TrackAt(vip, 1)->si_Format &= ~kSfStereo;
    std::string message;
    // The handler must be in place before the drop, because the message box holds up
    // CompleteRangeDrop until somebody answers it. It copies the text out and then posts OK, so
    // the box closes after the handler has returned.
    ui::test::OnNextModalDialog([&](HWND box) {
        char buffer[256] = {};
        ui::GetDlgItemText(box, controls::kBoxTextId, buffer, int(sizeof buffer));
        message = buffer;
        ui::PostMessage(box, WM_COMMAND, IDOK, 0);
    });
    StartRangeDragDrop(wave);
    // The refusal already shows in the cursor while hovering, before the button is released.
    EXPECT_EQ(kCursorNoDrop, DragRangeOver(wave, vip, X(vip, 250000), ty));
    CompleteRangeDrop(kStrDragAndDrop);
    // Still the one object from the first drop.
    EXPECT_EQ(before + 1, CountObjects(vip));
    EXPECT_NE(message.find("Cannot include Stereo object in VIP with Mono tracks!"), std::string::npos) << message;
}

TEST_F(ProgramMouseEditTest, ARangeDroppedOnTheWorkspaceMakesAnUntitledVipOfItsLength) {
    ProjektInfo* wave = OpenWaveOrSkip();
    SetMarkedRange(wave, 5000, 50000);
    StartRangeDragDrop(wave);
    // A point of the workspace outside every project window; over its own window the
    // pointer is no workspace.
    HWND client = GetKorMainFrame()->GetMdiClient();
    RECT r;
    ASSERT_TRUE(ui::GetClientRect(client, &r));
    POINT own{Pane(wave).pv_Left + 20, Pane(wave).pv_Top + 5};
    EXPECT_EQ(kCursorNoDrop, DragRangeOver(wave, nullptr, own.x, own.y));
    // Shrinks the wave window to the top left quarter, which frees the bottom right corner of the
    // workspace for the drop.
    ui::MoveWindow(FindProjectDocument(wave)->m_Frame->Handle(), 0, 0, r.right / 2, r.bottom / 2);
    Pump();
    // Three pixels inside the corner, first taken to screen coordinates and then to those of the
    // wave view: with no target project the point counts from the view where the drag began.
    POINT p{r.right - 3, r.bottom - 3};
    ui::ClientToScreen(client, &p);
    ui::ScreenToClient(ViewOf(wave)->Handle(), &p);
    EXPECT_EQ(kCursorDrop, DragRangeOver(wave, nullptr, p.x, p.y));
    EXPECT_EQ(1, RangeDrop.dr_Workspace);
    CompleteRangeDrop(kStrDragAndDrop);
    ProjektInfo* made = nullptr;
    // Compares the first eight characters, so a number after "Untitled" does not matter.
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        if (std::strncmp(FromNode<ProjektInfo>(n)->pi_Name, "Untitled", 8) == 0) made = FromNode<ProjektInfo>(n);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(kProjektVip, made->pi_Kind);
    EXPECT_EQ(1, CountObjects(made));
    // The project is exactly as long as the dropped range, 50000 - 5000 = 45000.
    EXPECT_EQ(45000, made->pi_Length);
    // The new project counts as edited from the start, though nothing was done in it but the drop.
    EXPECT_NE(0, made->pi_EditCount);
}

TEST_F(ProgramMouseEditTest, HoverTextsAndCursorShapes) {
    ProjektInfo* pi = OpenWaveOrSkip();
    char text[kTipTextSize];
    // Each row holds the envelope type, the raw value, the expected text id and a piece the text
    // must contain. The two ends of the pan share the figure -90.3 and differ in the id, 664
    // against 663, while 0 has an id and a word of its own.
    struct Env { int32_t type, value, id; const char* has; } envs[] = {
        {kTipPan, 32767, 664, "-90.3"},   {kTipPan, -32767, 663, "-90.3"}, {kTipPan, 0, 658, "Center"},
        {kTipSurround, 32767, 661, "101.0"}, {kTipSurround, -16384, 662, "50.0"}, {kTipSurround, 2, 659, "Center"},
        {kTipVolume, 0, 657, "-6.0"},     {kTipVolume, -32768, 657, "-90.0"}, {kTipWaveDrawing, 0, 861, "0.0"}};
    for (const Env& e : envs) {
        EXPECT_EQ(e.id, EnvelopeHoverText(text, sizeof text, pi, 0, e.value, e.type)) << e.type << " " << e.value;
        EXPECT_NE(std::string(text).find(e.has), std::string::npos) << text;
    }
    PlayListEntry* intro = NewCursorEntry(pi, CursorRequest{1000, "Intro", 1});
    // An entry named just "Marker" has no name worth repeating: its text starts "Marker -
    // Position: ", where the other says "Marker: Intro - Position: ".
    PlayListEntry* plain = NewCursorEntry(pi, CursorRequest{2000, "Marker", 1});
    MarkerHoverText(text, sizeof text, pi, intro);
    EXPECT_EQ(0, std::strncmp(text, "Marker: Intro - Position: ", 26)) << text;
    MarkerHoverText(text, sizeof text, pi, plain);
    EXPECT_EQ(0, std::strncmp(text, "Marker - Position: ", 19)) << text;
    PlayListEntry o{};
    // 65536 is full, unchanged volume, so the text has to say 0.0 dB.
    o.ple_Volume = 65536;
    ObjectHoverText(text, sizeof text, pi, &o, 654);
    EXPECT_NE(std::string(text).find(" 0.0 dB"), std::string::npos) << text;
    // In the pitch mouse mode the end tip names how the object is stretched: by rate
    // conversion once resampled from another rate (free values), not for the slicing option.
    {
        // Saved for this block and put back at its end, because the cursor checks further down
        // expect the earlier mode.
        const int32_t mode = MouseEditSettings.mes_WaveMouseMode;
        MouseEditSettings.mes_WaveMouseMode = kMmPitch;  // this project is a wave's
        // A factor other than 1 makes the object a stretched one; the two flag values then choose
        // the text.
        o.ple_Stretch = 1.5f;
        o.ple_Flags2 = kPle2FreeValues;
        EXPECT_EQ(ObjectHoverText(text, sizeof text, pi, &o, 652), 1116);
        o.ple_Flags2 = kPle2StretchSlicing;
        EXPECT_EQ(ObjectHoverText(text, sizeof text, pi, &o, 652), 1070);
        MouseEditSettings.mes_WaveMouseMode = mode;
    }

    // The ruler strip explains itself, but not while playing.
    const RECT s = Strip(pi);
    const int32_t x = Pane(pi).pv_Left + 150;
    EXPECT_EQ(1, HoverTextAt(pi, x, s.top + 1, text, sizeof text));
    // Playback is only claimed by the flag, nothing sounds. It goes back to 0 right after the
    // check, so what follows sees a stopped program.
    PlaybackRunning = 1;
    EXPECT_EQ(0, HoverTextAt(pi, x, s.top + 1, text, sizeof text));
    PlaybackRunning = 0;

    // Cursors: a ranges-mode pane, a marker in reach, the pencil.
    const int32_t y = Pane(pi).pv_Top + 10;
    EXPECT_EQ(209, CursorShapeAt(pi, x, y));
    const int32_t mx = SamplePosToPixelUnclamped(&Pane(pi), 1000);
    // The marker at 1000 is close to the start and may fall on the left edge of the pane; it is
    // tested just when it lies to the right of it. Three pixels beside it is within the reach of
    // five.
    if (mx > Pane(pi).pv_Left) {
        EXPECT_EQ(kShapeSizeWE, CursorShapeAt(pi, mx + 3, s.top + 1));
    }
    MouseEditSettings.mes_WaveMouseMode = kWaveModeDraw;
    // The same pixel as above: the shape changes with the mode, not with the place.
    EXPECT_EQ(204, CursorShapeAt(pi, x, y));
    // Through the window layer: a move sets the shape before the message.
    Mouse(pi, kMouseMove, x, y);
    // Compares handles, so it relies on loading the same standard cursor twice giving the same
    // handle.
    EXPECT_EQ(ui::LoadCursor(nullptr, StandardCursorFor(204)), ui::GetCursor());
}

}  // namespace

namespace {

TEST_F(ProgramMouseEditTest, ADoubleClickOnTheUpperStripMarksTheSpanBetweenTheMarkers) {
    ProjektInfo* pi = OpenWaveOrSkip();
    ASSERT_NE(NewCursorEntry(pi, CursorRequest{40000, "A", 1}), nullptr);
    ASSERT_NE(NewCursorEntry(pi, CursorRequest{100000, "B", 1}), nullptr);
    const RECT s = Strip(pi);
    const int32_t y = s.top + 1;
    // Between two markers both limit the range. Before the first and after the last the missing
    // neighbour is replaced by the start or the end of the project, so 20000 gives 0 to 40000.
    struct Case { int32_t at, start, end; } cases[] = {{70000, 40000, 100000}, {20000, 0, 40000}, {150000, 100000, pi->pi_Length}};
    for (const Case& c : cases) {
        const int32_t x = X(pi, c.at);
        Mouse(pi, kLeftDown, x, y);
        Mouse(pi, kLeftUp, x, y);
        // The second press of a double click arrives as its own message in place of a second left
        // down, after a complete first click.
        Mouse(pi, ui::test::kLeftDouble, x, y);
        Mouse(pi, kLeftUp, x, y);
        EXPECT_EQ(c.start, pi->pi_RangeInfo.ri_Left) << c.at;
        EXPECT_EQ(c.end, pi->pi_RangeInfo.ri_Right) << c.at;
        g_Now += 1000;
    }
}

// The VIP gestures of the object tool through real messages: one arrangement, one object of
// 40000 frames on the first track and an empty second track.
class ProgramVipMouseTest : public ProgramMouseEditTest {
protected:
    // The editor window is closed while the program is still up, and the base class follows last,
    // since it ends the program.
    void TearDown() override {
        ViewInputSettings.vis_MouseModeOld = 0;
        ObjectToolSettings = ObjectToolSettingsRecord{};
        if (ObjectEditorWindow()) CloseObjectEditor(nullptr, 1);
        ProgramMouseEditTest::TearDown();
    }
    // The mode goes in after the wave is opened, because OpenWaveOrSkip sets ranges mode. Returns
    // null when the arrangement did not open, which the tests assert on.
    ProjektInfo* OpenArrangement(int32_t mode) {
        OpenWaveOrSkip();
        ViewInputSettings.vis_MouseMode = mode;
        ProjektInfo* vip = OpenVip("arr", "Track 1 \"One\"\n1 1 20000 60000 0 40000\nTrack 2 \"Two\"\n");
        if (vip) ViewInputSettings.vis_MouseMode = mode;
        return vip;
    }
    // Looks the object up anew at each call, so no pointer is kept across an edit. The first track
    // must not be empty.
    static PlayListEntry* First(ProjektInfo* vip) { return FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 0)->si_PlayList)); }
    // A quarter and three quarters of the height are the middles of the two halves, as far as
    // possible from the border between them.
    static int32_t Upper(ProjektInfo* vip) { return Pane(vip).pv_Top + Pane(vip).pv_Height / 4; }
    static int32_t Lower(ProjektInfo* vip) { return Pane(vip).pv_Top + Pane(vip).pv_Height * 3 / 4; }
};

TEST_F(ProgramVipMouseTest, ADoubleClickOnAnObjectOpensTheObjectEditorOnIt) {
    ProjektInfo* vip = OpenArrangement(kMmObjects);
    ASSERT_NE(vip, nullptr);
    // The editor must be closed at first, or finding it open at the end would say nothing about
    // the double click.
    ASSERT_EQ(ObjectEditorWindow(), nullptr);
    const int32_t x = X(vip, 40000), y = Lower(vip);
    Mouse(vip, kLeftDown, x, y);
    Mouse(vip, kLeftUp, x, y);
    Mouse(vip, ui::test::kLeftDouble, x, y);
    Mouse(vip, kLeftUp, x, y);
    Pump();
    EXPECT_NE(ObjectEditorWindow(), nullptr);
    EXPECT_EQ(GetObjectEditorObject(), First(vip));
    EXPECT_EQ(ObjectEditorProject(), vip);
    EXPECT_EQ(First(vip)->ple_StartZeit, 20000) << "the clicks moved nothing";
}

// "Universal": the upper half of a track marks ranges, over an object or not; the lower half
// drags the object.
TEST_F(ProgramVipMouseTest, TheUniversalModeMarksARangeInTheUpperHalfAndMovesObjectsInTheLower) {
    ProjektInfo* vip = OpenArrangement(0x806);
    ASSERT_NE(vip, nullptr);
    // All three drags run at a quarter of the track height. The first starts and ends on the
    // object, so the height alone must decide that it marks a range.
    struct Case { const char* what; int32_t from, to, track; } cases[] = {
        {"over the object", 30000, 50000, 0}, {"past the object", 100000, 150000, 0}, {"on the empty track", 70000, 90000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t y = Pane(vip, c.track).pv_Top + Pane(vip, c.track).pv_Height / 4;
        Drag(vip, X(vip, c.from), y, X(vip, c.to), y);
        EXPECT_EQ(PixelToSamplePos(&Pane(vip), X(vip, c.from)), vip->pi_RangeInfo.ri_Left);
        EXPECT_EQ(PixelToSamplePos(&Pane(vip), X(vip, c.to)), vip->pi_RangeInfo.ri_Right);
        // The range remembers the track where the drag began.
        EXPECT_EQ(c.track, vip->pi_RangeInfo.ri_StartChannel);
        EXPECT_EQ(First(vip)->ple_StartZeit, 20000);
        g_Now += 1000;
    }
    const int32_t undo = vip->pi_UndoCount;
    Drag(vip, X(vip, 40000), Lower(vip), X(vip, 40000) + 40, Lower(vip));
    // The object keeps its distance to the pointer: it moves by the samples between the two pixels
    // and does not jump to the pointer. The difference is taken from the pixels, since 40 pixels
    // need not be a round number of samples.
    EXPECT_EQ(First(vip)->ple_StartZeit, 20000 + PixelToSamplePos(&Pane(vip), X(vip, 40000) + 40) -
                                             PixelToSamplePos(&Pane(vip), X(vip, 40000)));
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
}

// A body press outside the move zone places the cursor at the release and moves nothing.
TEST_F(ProgramVipMouseTest, ABodyClickOutsideTheMoveZoneIsARangeClick) {
    ProjektInfo* vip = OpenArrangement(0x806);
    ASSERT_NE(vip, nullptr);
    // Narrows the zone in which an object can be moved, so the press ten pixels above the usual
    // height falls on the object's body but outside that zone.
    ObjectToolSettings.ots_MoveZone = kZoneLowerStrip;
    // A range that is not empty, so its collapse to a single position can be seen.
    SetMarkedRange(vip, 1000, 5000);
    const int32_t x = X(vip, 45000), y = Lower(vip) - 10;
    Drag(vip, x, y, x + 30, y);
    EXPECT_EQ(First(vip)->ple_StartZeit, 20000);
    // The release decides, not the press 30 pixels before it.
    const int32_t at = PixelToSamplePos(&Pane(vip), x + 30);
    EXPECT_EQ(at, vip->pi_RangeInfo.ri_Left);
    EXPECT_EQ(at, vip->pi_RangeInfo.ri_Right);
    EXPECT_EQ(0, vip->pi_RangeInfo.ri_StartChannel);
}

// [Special] MouseModeOld=1: the right button drags objects (one undo step), Control copies.
TEST_F(ProgramVipMouseTest, TheOldLayoutDragsObjectsWithTheRightButton) {
    ProjektInfo* vip = OpenArrangement(0);
    ASSERT_NE(vip, nullptr);
    // Switched on after the opening, so it concerns the gesture alone; TearDown turns it off
    // again.
    ViewInputSettings.vis_MouseModeOld = 1;
    const int32_t x = X(vip, 40000), y = Lower(vip);
    const int32_t delta = PixelToSamplePos(&Pane(vip), x + 50) - PixelToSamplePos(&Pane(vip), x);
    const int32_t undo = vip->pi_UndoCount;
    // Written out step by step, because Drag sends the left button.
    Mouse(vip, ui::test::kRightDown, x, y);
    Mouse(vip, kMouseMove, x + 25, y, MK_RBUTTON);
    Mouse(vip, kMouseMove, x + 50, y, MK_RBUTTON);
    Mouse(vip, ui::test::kRightUp, x + 50, y);
    EXPECT_EQ(20000 + delta, First(vip)->ple_StartZeit);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    // Without Control the object is moved and not copied.
    EXPECT_EQ(1, CountObjects(vip));
}

// Escape ends a drag where it stands: later moves with the button still down change nothing
// and the drag is one undo step.
TEST_F(ProgramVipMouseTest, EscapeEndsAnObjectDragAndARangeDragWhereTheyStand) {
    ProjektInfo* vip = OpenArrangement(0x806);
    ASSERT_NE(vip, nullptr);
    const int32_t x = X(vip, 40000), y = Lower(vip);
    const int32_t undo = vip->pi_UndoCount;
    Mouse(vip, kLeftDown, x, y);
    Mouse(vip, kMouseMove, x + 20, y, MK_LBUTTON);
    Mouse(vip, kMouseMove, x + 40, y, MK_LBUTTON);
    const int32_t at = First(vip)->ple_StartZeit;
    // The object has to have moved already, or staying in place after Escape would prove nothing.
    ASSERT_GT(at, 20000);
    ASSERT_TRUE(ui::test::SendKey(ViewOf(vip)->Handle(), VK_ESCAPE, true));
    ASSERT_TRUE(ui::test::SendKey(ViewOf(vip)->Handle(), VK_ESCAPE, false));
    Pump();
    // Escape has let go of the object and closed the undo step, while the button is still down as
    // far as the messages tell.
    EXPECT_EQ(0, ObjectTool.ot_Active);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    // Forty pixels further with the button still reported as down, then the late release: neither
    // may move the object or add a second step.
    Mouse(vip, kMouseMove, x + 80, y, MK_LBUTTON);
    Mouse(vip, kLeftUp, x + 80, y);
    EXPECT_EQ(at, First(vip)->ple_StartZeit);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);

    g_Now += 1000;
    // The upper half of the track, where the same mode marks a range instead of moving an object.
    const int32_t u = Upper(vip);
    Mouse(vip, kLeftDown, X(vip, 100000), u);
    Mouse(vip, kMouseMove, X(vip, 120000), u, MK_LBUTTON);
    ASSERT_TRUE(ui::test::SendKey(ViewOf(vip)->Handle(), VK_ESCAPE, true));
    ASSERT_TRUE(ui::test::SendKey(ViewOf(vip)->Handle(), VK_ESCAPE, false));
    Pump();
    // Comes after Escape, so the range has to keep its end at 120000 and not follow to 150000.
    Mouse(vip, kMouseMove, X(vip, 150000), u, MK_LBUTTON);
    Mouse(vip, kLeftUp, X(vip, 150000), u);
    EXPECT_EQ(PixelToSamplePos(&Pane(vip), X(vip, 100000)), vip->pi_RangeInfo.ri_Left);
    EXPECT_EQ(PixelToSamplePos(&Pane(vip), X(vip, 120000)), vip->pi_RangeInfo.ri_Right);
}

}  // namespace
