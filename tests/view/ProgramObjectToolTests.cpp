// The object tool on a virtual project laid out in its window in the running program: presses,
// mouse steps and releases at pixel positions of the laid-out tracks, checked on the objects,
// the undo list and pictures of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../app/AppTestEnv.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/ObjectDrag.h"
#include "platform/base/File.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "project/Envelopes.h"
#include "project/ObjectEdit.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "view/ObjectPainter.h"
#include "view/ObjectTool.h"
#include "view/OpenFiles.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"
#include "support/TestPaths.h"

namespace {

// Creates the artifacts folder on every call, so a test can write its picture without any set-up
// of its own.
std::string Artifact(const char* name) {
    plat::CreateFolders(kortest::ArtifactsDir());
    return std::string(kortest::ArtifactsDir()) + "/" + name;
}

// Finds an open project by its exact name, case included, and takes the first match. Entries with
// a nonzero pi_SpecialKind are passed over even when the name fits. Returns null when Global is
// not set up or nothing matches.
ProjektInfo* OpenProject(const char* name) {
    for (ListNode* n = Global ? ListFirst(&Global->sb_PLProjektList) : nullptr; n; n = ListNext(n)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (pi->pi_SpecialKind == 0 && std::strcmp(pi->pi_Name, name) == 0) return pi;
    }
    return nullptr;
}

// Counts from zero along the play list, so 0 is the first object. An index past the end gives null
// rather than the last object.
PlayListEntry* Nth(SampleInfo* si, int32_t n) {
    ListNode* node = ListFirst(&si->si_PlayList);
    while (node && n-- > 0) node = ListNext(node);
    return node ? FromNode<PlayListEntry>(node) : nullptr;
}

// The [Factors] object mode the program reads, over the settings it has.
int32_t ObjectModeSetting = 0;
// The reader that was installed before the tests' own, kept both for forwarding calls and for
// putting back in TearDown.
int32_t (*SettingsGetInt)(const char*, const char*, int32_t) = nullptr;
// Answers only the one key, and only while ObjectModeSetting is nonzero. Every other request goes
// on to the saved reader, or yields the caller's default if none was saved.
int32_t GetIntWithObjectMode(const char* section, const char* key, int32_t def) {
    if (ObjectModeSetting && std::strcmp(section, "Factors") == 0 && std::strcmp(key, "ObjectMode") == 0)
        return ObjectModeSetting;
    return SettingsGetInt ? SettingsGetInt(section, key, def) : def;
}

// Drives the tool by direct calls to BeginObjectDrag, DragObjects and EndObjectDrag on a started
// program. The tool's state, its settings and the mouse mode are globals that outlive a test, so
// TearDown resets them.
class ProgramObjectToolTest : public apptest::ProgramFixture {
protected:
    static void UseObjectMode(int32_t mode) {
        // The hook goes in only once. Saving the provider's reader a second time would store
        // GetIntWithObjectMode in SettingsGetInt, and it would then call itself without end.
        if (svc::settings::Provider().IniGetInt != GetIntWithObjectMode) {
            SettingsGetInt = svc::settings::Provider().IniGetInt;
            svc::settings::Patch().IniGetInt = GetIntWithObjectMode;
        }
        ObjectModeSetting = mode;
    }
    void TearDown() override {
        // A test that never called UseObjectMode has no saved reader, so the provider is touched
        // only when the hook is really in place.
        if (svc::settings::Provider().IniGetInt == GetIntWithObjectMode) svc::settings::Patch().IniGetInt = SettingsGetInt;
        ObjectModeSetting = 0;
        ui::test::OnNextModalDialog(nullptr);
        ViewInputSettings.vis_MouseMode = kMmRanges;
        ObjectToolSettings = ObjectToolSettingsRecord{};
        ObjectTool = ObjectToolState{};
        ResetEditModes();
        // The base class comes last, after the globals and the settings hook are back in order.
        apptest::ProgramFixture::TearDown();
    }
    static void Pump() {
        // Several passes, so that messages posted while others are being handled get their turn as
        // well.
        for (int i = 0; i < 5; ++i) ui::PumpPendingMessages();
    }
    // A VIP made from an arrangement of the stereo song, its stereo tracks showing fade handles,
    // the first 300000 frames in view.
    ProjektInfo* StartVip(const std::string& name, const std::string& tracks) {
        const std::string wav = dir_ + "song.wav";
        // The arrangements of one test share this file: a second StartVip finds it and leaves it
        // alone. It holds 4 seconds, 176400 frames, enough for the source positions used below.
        if (!plat::FileExists(wav.c_str())) apptest::WriteStereoWav(wav, 44100 * 4);
        apptest::WriteAll(dir_ + name + ".edl", "Koravant EDL File Format Version 1.29\nSample Rate: 44100\n"
                                                "Source Table Entries:\n\"" + wav + "\"\n" + tracks);
        const int32_t mode = ViewInputSettings.vis_MouseMode;  // start-up reads the settings' mode
        // The program can be started only once in a test. The first arrangement goes in as a start
        // argument, a later one is opened in the program already running.
        if (!started_) {
            UseVirtualDevice();
            Start({dir_ + name + ".edl"});
            started_ = true;
        } else {
            OpenFileByPath((dir_ + name + ".edl").c_str(), 1, 1, nullptr, nullptr, 0);
        }
        Pump();
        // Put back after the pumping, so that messages still pending from the start cannot replace
        // the mode the test chose.
        ViewInputSettings.vis_MouseMode = mode;
        // The project made from name.edl is listed under name.VIP.
        ProjektInfo* vip = OpenProject((name + ".VIP").c_str());
        if (!vip) return nullptr;
        for (int32_t t = 0; t < TrackCount(vip); ++t) {
            // The flags and the visible range have to be set before the Layout call below, which
            // works out the handle rectangles from them.
            TrackAt(vip, t)->si_Flags |= kTrkFadeHandles;
            TrackAt(vip, t)->si_Format |= kSfStereo;
        }
        SetVisibleRange(vip, 0, 300000);
        Layout(vip);
        return vip;
    }
    // Null when the project has no document or its active view is of another class.
    static CKor4View* ViewOf(ProjektInfo* vip) {
        CKor4Doc* doc = FindProjectDocument(vip);
        return doc ? dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView()) : nullptr;
    }
    // Lays out the panes first, then the crossfades, then the object rectangles, which need the
    // pane positions. A test that changes an object's fields or a track's flags directly has to
    // call this before it reads handle rectangles, or it would press at the old places.
    static void Layout(ProjektInfo* vip) {
        if (CKor4View* v = ViewOf(vip)) v->LayoutProjectView();
        UpdateAllCrossfades(vip);
        UpdateObjectRects(vip);
        Pump();
    }
    static const PaneView& Pane(ProjektInfo* vip, int32_t track) { return TrackAt(vip, track)->si_Panes[0]; }
    // Converts through the first track's pane whichever row is meant, which works because the
    // tracks show the same time range.
    static int32_t X(ProjektInfo* vip, int32_t position) { return SamplePosToPixel(&Pane(vip, 0), position); }
    // A height three quarters down the pane: with a top of 100 and a height of 80 it gives 160.
    // Take it again after anything that changes the pane heights.
    static int32_t Row(ProjektInfo* vip, int32_t track) { return Pane(vip, track).pv_Top + Pane(vip, track).pv_Height * 3 / 4; }
    static POINT Centre(const HandleRect& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Press, the steps and the release as the view's handlers would call them.
    static void Drag(ProjektInfo* vip, POINT from, const std::vector<POINT>& steps, uint32_t keys) {
        // The left button is added to the keys for the press and the moves but not for the
        // release. A failed assertion here leaves only Drag, and the calling test goes on.
        ASSERT_NE(0, BeginObjectDrag(vip, from.x, from.y, keys | kToolKeyLeft));
        for (POINT p : steps) DragObjects(vip, p.x, p.y, keys | kToolKeyLeft, 1, 1);
        // Without steps the button is released where it was pressed.
        const POINT end = steps.empty() ? from : steps.back();
        EndObjectDrag(vip, end.x, end.y, keys);
        Pump();
    }
    static void Png(ProjektInfo* vip, const char* name) {
        // The whole window is marked for repainting and the messages are pumped, so the picture
        // shows the state after the last edit. The view has to exist.
        ui::InvalidateRect(ViewOf(vip)->Handle(), nullptr, true);
        Pump();
        EXPECT_TRUE(ui::WriteWindowPng(Artifact(name).c_str(), ViewOf(vip)->Handle()));
    }
    // Starts false in every test, since the framework builds a new fixture object for each one.
    bool started_ = false;
};

// Track one holds objects at 0 to 40000, 30000 to 80000 and 100000 to 140000, so the first two
// overlap by 10000 frames and a gap precedes the third. Track two holds one at 20000 to 60000, and
// track three is empty. The tests' positions and object indexes depend on these numbers.
const char* kTwoTracks =
    "Track 1 \"One\"\n1 1 0 40000 0 40000\n1 1 30000 80000 40000 90000\n1 1 100000 140000 0 40000\n"
    "Track 2 \"Two\"\n1 2 20000 60000 0 40000\nTrack 3 \"Three\"\n";

TEST_F(ProgramObjectToolTest, AHandleUnderALaterObjectsBodyWinsAndEachDragIsOneUndoStep) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ViewOf(vip), nullptr);
    SampleInfo* one = TrackAt(vip, 0);
    PlayListEntry* a = Nth(one, 0);
    PlayListEntry* b = Nth(one, 1);
    // Equal to the overlap: a ends at 40000, so a fade of 10000 begins at 30000, exactly where b
    // starts.
    a->ple_FadeOut = 10000;
    Layout(vip);
    // a's fade-out handle ends where b starts: its last column lies on b's body too.
    const HandleRect r = HandleRectsOf(a)->hr_Rects[kHandleFadeOut][0];
    ASSERT_TRUE(HandleExists(r));
    ASSERT_GE(r.right, X(vip, b->ple_StartZeit) - 1);
    const int32_t undo = vip->pi_UndoCount;
    // Pressed on the handle's right edge, the place where both a's handle and b's body could claim
    // the mouse.
    ASSERT_NE(0, BeginObjectDrag(vip, r.right, Centre(r).y, kToolKeyLeft));
    EXPECT_EQ(a, ObjectTool.ot_Grabbed);
    EXPECT_EQ(kEditFadeOut, ObjectEdit.oes_Mode);
    // The fade is counted back from the object's end, so dragging its handle to the left makes it
    // longer.
    DragObjects(vip, r.right - 20, Centre(r).y, kToolKeyLeft, 1, 1);
    EndObjectDrag(vip, r.right - 20, Centre(r).y, 0);
    EXPECT_GT(a->ple_FadeOut, 10000);
    EXPECT_EQ(30000, b->ple_StartZeit) << "the later object stayed";
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    Png(vip, "object_tool_fade_out.png");

    // The body next to the handle moves b; again one step.
    const int32_t y = Row(vip, 0);
    // Position 60000 lies past a's end at 40000 and inside b, so only b can be grabbed. The two
    // moves of this drag still have to make a single undo step.
    Drag(vip, POINT{X(vip, 60000), y}, {{X(vip, 60000) + 3, y}, {X(vip, 60000) + 10, y}}, 0);
    EXPECT_GT(b->ple_StartZeit, 30000);
    EXPECT_EQ(undo + 2, vip->pi_UndoCount);
}

TEST_F(ProgramObjectToolTest, ShiftMovesOnlyAcrossTracksAndControlCopiesPastFivePixels) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* c = Nth(TrackAt(vip, 0), 2);
    const int32_t x = X(vip, 120000), y0 = Row(vip, 0), y2 = Row(vip, 2);
    // The steps go 15 and then 40 pixels sideways as well as down two tracks. With Shift the
    // sideways part must be dropped.
    Drag(vip, POINT{x, y0}, {{x + 15, y2}, {x + 40, y2}}, kToolKeyShift);
    ASSERT_EQ(c, Nth(TrackAt(vip, 2), 0)) << "moved to the third track";
    EXPECT_EQ(100000, c->ple_StartZeit) << "time kept";

    const int32_t undo = vip->pi_UndoCount;
    ASSERT_NE(0, BeginObjectDrag(vip, x, y2, kToolKeyLeft | kToolKeyControl));
    // Exactly five pixels in both directions, the largest distance that still counts as no
    // movement.
    DragObjects(vip, x + 5, y2 - 5, kToolKeyLeft | kToolKeyControl, 1, 1);
    EXPECT_EQ(1, TrackAt(vip, 2)->si_Objects) << "no copy within five pixels";
    EXPECT_EQ(100000, c->ple_StartZeit);
    DragObjects(vip, x + 30, y2, kToolKeyLeft | kToolKeyControl, 1, 1);
    // A further move of the same drag has to carry the copy along and not make another, so the
    // track ends with two objects, not three.
    DragObjects(vip, x + 31, y2, kToolKeyLeft | kToolKeyControl, 1, 1);
    EndObjectDrag(vip, x + 31, y2, kToolKeyControl);
    ASSERT_EQ(2, TrackAt(vip, 2)->si_Objects);
    EXPECT_EQ(100000, Nth(TrackAt(vip, 2), 0)->ple_StartZeit) << "the original stays";
    EXPECT_GT(Nth(TrackAt(vip, 2), 1)->ple_StartZeit, 100000);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    Png(vip, "object_tool_copy.png");
}

TEST_F(ProgramObjectToolTest, AStereoObjectIsRefusedOnAMonoTrack) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* c = Nth(TrackAt(vip, 0), 2);
    ASSERT_TRUE(c->ple_SI && (c->ple_SI->si_Format & kSfStereo)) << "the song is stereo";
    TrackAt(vip, 0)->si_Format |= kSfStereo;
    // StartVip made all tracks stereo, so the flag is taken away here to get a mono target.
    TrackAt(vip, 1)->si_Format &= ~kSfStereo;
    const int32_t x = X(vip, 120000);
    std::string text;
    // The message box is modal and would hold up the drag, so the handler must be in place
    // beforehand. It reads the text and closes the box through the control with id 1.
    ui::test::OnNextModalDialog([&text](HWND box) {
        char buffer[256] = {};
        ui::GetDlgItemText(box, controls::kBoxTextId, buffer, int(sizeof buffer));
        text = buffer;
        ui::test::ClickControl(ui::GetDlgItem(box, 1));
    });
    const int32_t undo = vip->pi_UndoCount;
    // Shift keeps the time and both steps stay on the mono track, so the track's format is the
    // only thing that can stop the move.
    Drag(vip, POINT{x, Row(vip, 0)}, {{x, Row(vip, 1)}, {x + 1, Row(vip, 1)}}, kToolKeyShift);
    EXPECT_EQ(c, Nth(TrackAt(vip, 0), 2)) << "stayed on its stereo track";
    EXPECT_EQ("Cannot include Stereo object in VIP with Mono tracks!", text);
    EXPECT_EQ(undo, vip->pi_UndoCount) << "nothing changed, no undo step";
}

TEST_F(ProgramObjectToolTest, VolumeAndPitchDragsOverThePaneHeight) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* c = Nth(TrackAt(vip, 0), 2);
    c->ple_Flags |= kPleSelected;
    c->ple_Volume = 16384;
    // The track has to show object levels before the layout, as the drag below starts from the
    // level handle.
    TrackAt(vip, 0)->si_Flags |= kTrkObjectLevels;
    Layout(vip);
    const int32_t h = Pane(vip, 0).pv_Height;
    // A drag up by one full pane height adds 87381 to the volume, and with Shift a sixteenth of
    // that, 5461. The type hides the fixture's Row function for the rest of this test.
    struct Row { uint32_t keys; int32_t gain; };
    for (const Row& row : {Row{0, 87381}, Row{kToolKeyShift, 5461}}) {
        SCOPED_TRACE(row.gain);
        // The volume has changed since the previous pass, so the handle's place is worked out
        // afresh.
        Layout(vip);
        const HandleRect r = HandleRectsOf(c)->hr_Rects[kHandleLevel][0];
        ASSERT_TRUE(HandleExists(r));
        const POINT p = Centre(r);
        // The second pass goes on from the first one's result: 16384 + 87381 = 103765, then 103765
        // + 5461 = 109226.
        const int32_t before = c->ple_Volume;
        Drag(vip, p, {{p.x, p.y - h}}, row.keys);
        EXPECT_EQ(before + row.gain, c->ple_Volume);
        // The value dragged showed beside the object.
        const controls::CToolTip* tip = ProjectToolTip(vip);
        ASSERT_NE(tip, nullptr);
        char db[32];
        // 65536 stands for 0 dB, so 103765 shows as 4.0 dB and 109226 as 4.4 dB.
        std::snprintf(db, sizeof db, "%.1f", 20.0 * std::log10(double(c->ple_Volume) / 65536.0));
        EXPECT_EQ(tip->Text(), std::string("Object Volume: ") + db + " dB");
    }
    Png(vip, "object_tool_volume.png");

    // In the stretch mode the same handle transposes, 12 semitones a pane, held within 6.
    ViewInputSettings.vis_MouseMode = kMmObjects | kMouseModeStretch;
    Layout(vip);
    const POINT p = Centre(HandleRectsOf(c)->hr_Rects[kHandleLevel][0]);
    ASSERT_NE(0, BeginObjectDrag(vip, p.x, p.y, kToolKeyLeft));
    DragObjects(vip, p.x, p.y - h / 4, kToolKeyLeft, 1, 1);
    // The word holds hundredths of a semitone. The whole-number h / 4 repeats the mouse's real
    // step: a height of 80 gives 20 pixels and 300, a height of 90 gives 22 pixels and 293.
    EXPECT_EQ(int32_t(std::lround(12.0 * (h / 4) / h * 100)), c->ple_Resampler.rs_Words[0]);
    // Two pane heights would be 24 semitones, so the value stops at its upper limit of 600. The
    // next move, three heights below the press, does the same at the lower limit.
    DragObjects(vip, p.x, p.y - 2 * h, kToolKeyLeft, 1, 1);
    EXPECT_EQ(600, c->ple_Resampler.rs_Words[0]);
    DragObjects(vip, p.x, p.y + 3 * h, kToolKeyLeft, 1, 1);
    EXPECT_EQ(-600, c->ple_Resampler.rs_Words[0]);
    EndObjectDrag(vip, p.x, p.y + 3 * h, 0);
}

TEST_F(ProgramObjectToolTest, DrawingTakesAPointOnlyPastTheThreshold) {
    ViewInputSettings.vis_MouseMode = kMmDrawVolume;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    RubberBand* volume = &TrackAt(vip, 1)->si_RubberBands[0];
    // The track's only object ends at 60000, so the press at 200000 falls on empty track.
    const int32_t x = X(vip, 200000), y = Row(vip, 1) - 10;
    const int32_t undo = vip->pi_UndoCount;
    ASSERT_NE(0, BeginObjectDrag(vip, x, y, kToolKeyLeft));
    // Counted after the press, which may itself have set points, so that the checks below see only
    // what the moves add.
    const int32_t drawn = volume->rb_Count;
    EXPECT_GE(drawn, 1);
    DragObjects(vip, x + 2, y + 3, kToolKeyLeft, 1, 1);
    EXPECT_EQ(drawn, volume->rb_Count) << "2 right, 3 down: no point";
    DragObjects(vip, x + 2, y + 4, kToolKeyLeft, 1, 1);
    EXPECT_EQ(drawn + 1, volume->rb_Count) << "2 right, 4 down: one point";
    EndObjectDrag(vip, x + 2, y + 4, 0);
    EXPECT_EQ(undo + 1, vip->pi_UndoCount);
    Png(vip, "object_tool_drawn.png");
}

TEST_F(ProgramObjectToolTest, AMovePastTheEndLengthensTheVipToAQuarterMoreThanTheLastEnd) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("long", "Track 1 \"One\"\n1 1 0 40000 0 40000\n");
    ASSERT_NE(vip, nullptr);
    PlayListEntry* a = Nth(TrackAt(vip, 0), 0);
    const int32_t length = vip->pi_Length;
    // The object ends just before the VIP does.
    MoveObject(a, length - 20000 - a->ple_EndZeit);
    // Near the end, so that the drag's pixels are few frames each.
    SetVisibleRange(vip, length - 400000, length);
    Layout(vip);
    const int32_t x = X(vip, a->ple_StartZeit + 20000), y = Row(vip, 0);
    // About 30000 frames in pixels: from 20000 before the end, the object gets roughly 10000 past
    // it.
    const int32_t pixels = SamplesToPixels(&Pane(vip, 0), 30000);
    Drag(vip, POINT{x, y}, {{x + pixels / 2, y}, {x + pixels, y}}, 0);
    ASSERT_GT(a->ple_EndZeit, length);
    // The product is formed in 64 bits, as five times a long position may not fit in 32. An end at
    // 400000 would give a length of 500000.
    EXPECT_EQ(int32_t(int64_t(a->ple_EndZeit) * 5 / 4), vip->pi_Length);
}

TEST_F(ProgramObjectToolTest, LinkedDragsAndGroupsEnteringAnotherVip) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    // "Link all Tracks": what lies behind the grabbed start moves on every track.
    UseObjectMode(kObjModeLinkAll);
    PlayListEntry* c = Nth(TrackAt(vip, 0), 2);
    PlayListEntry* behind = Nth(TrackAt(vip, 1), 0);
    // Moved on by 130000 from 20000, it starts at 150000, behind c's start at 100000.
    MoveObject(behind, 130000);
    Layout(vip);
    const int32_t x = X(vip, 110000), y = Row(vip, 0);
    Drag(vip, POINT{x, y}, {{x + 10, y}}, 0);
    // How many frames ten pixels make depends on the window's width, so the distance is read from
    // c and then expected of the other track.
    const int32_t moved = c->ple_StartZeit - 100000;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(150000 + moved, behind->ple_StartZeit);
    EXPECT_EQ(0, Nth(TrackAt(vip, 0), 0)->ple_StartZeit) << "before the edit point";
    UseObjectMode(kObjModeNormal);

    ProjektInfo* other = StartVip("other", "Track 1 \"A\"\n1 1 0 40000 0 40000\nTrack 2 \"B\"\n");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(ViewOf(other), nullptr);
    // The target already uses group 5, and the two objects about to enter bring groups 1 and 2.
    Nth(TrackAt(other, 0), 0)->ple_Group = 5;
    c->ple_Group = 1;
    Nth(TrackAt(vip, 0), 1)->ple_Group = 2;
    // The target takes the source's rate and comes to the front.
    other->pi_Rate = 48000;
    // The source has to be the active project first, or the check at the end could not show that
    // the drop brought the target forward.
    svc::windows::ActivateProjektWindow(vip, 0);
    Pump();
    ASSERT_EQ(GetActiveProject(), vip);
    const int32_t y0 = Row(vip, 0);
    ASSERT_NE(0, BeginObjectDrag(vip, X(vip, c->ple_StartZeit + 5000), y0, kToolKeyLeft));
    // Selected only after the press, so that the press cannot alter it. The object then travels
    // along with the grabbed c.
    Nth(TrackAt(vip, 0), 1)->ple_Flags |= kPleSelected;
    const int32_t ox = X(other, 250000), oy = Row(other, 0);
    // Passing the other project, with a position in its own window, is how the mouse crosses from
    // one window into the next.
    DragObjects(other, ox, oy, kToolKeyLeft, 1, 1);
    EndObjectDrag(other, ox, oy, 0);
    Pump();
    std::vector<int32_t> groups;
    for (ListNode* n = ListFirst(&TrackAt(other, 0)->si_PlayList); n; n = ListNext(n))
        groups.push_back(FromNode<PlayListEntry>(n)->ple_Group);
    // The entering groups are numbered on from the target's 5, so 1 becomes 6 and 2 becomes 7. The
    // object of group 2 lies earlier in time, which puts 7 before 6.
    EXPECT_EQ((std::vector<int32_t>{5, 7, 6}), groups);
    EXPECT_EQ(44100, other->pi_Rate);
    EXPECT_EQ(GetActiveProject(), other);
    Png(other, "object_tool_other_vip.png");
}

TEST_F(ProgramObjectToolTest, ARubberBandFromEmptySpaceSelectsTheObjectsItCovers) {
    ViewInputSettings.vis_MouseMode = kMmObjectsVolume;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    PlayListEntry* a = Nth(TrackAt(vip, 0), 0);
    PlayListEntry* b = Nth(TrackAt(vip, 0), 1);
    PlayListEntry* c = Nth(TrackAt(vip, 0), 2);
    PlayListEntry* d = Nth(TrackAt(vip, 1), 0);
    // From below the objects of the second track, right and up to the first track, over the
    // second object's end only.
    const POINT from{X(vip, 70000), Row(vip, 2)};
    // The band runs from 70000 to 90000 over all three tracks. It meets only b, which ends at
    // 80000, so a partial overlap is enough; a ends at 40000 and c starts at 100000.
    const std::vector<POINT> steps{{X(vip, 80000), Row(vip, 1)}, {X(vip, 90000), Row(vip, 0)}};
    Drag(vip, from, steps, 0);
    EXPECT_FALSE(a->ple_Flags & kPleSelected);
    EXPECT_TRUE(b->ple_Flags & kPleSelected);
    EXPECT_FALSE(c->ple_Flags & kPleSelected);
    EXPECT_FALSE(d->ple_Flags & kPleSelected) << "it ends at 60000, before the band";
    EXPECT_EQ(30000, b->ple_StartZeit) << "a band moves nothing";
}

TEST_F(ProgramObjectToolTest, MouseZoomHalvesTimeAroundTheMouseAndShiftZoomsTracks) {
    ViewInputSettings.vis_MouseMode = kMmObjects;
    ProjektInfo* vip = StartVip("arr", kTwoTracks);
    ASSERT_NE(vip, nullptr);
    const int32_t x = X(vip, 100000), y = Row(vip, 1);
    // Read back from the pixel, because one pixel covers many frames and the position under the
    // mouse is seldom exactly 100000.
    const int64_t p = PixelToSamplePos(&Pane(vip, 1), x);
    ZoomPaneAtPoint(vip, x, y, 0, 1);
    // With p at 100000 the range 0 to 300000 becomes 50000 to 200000: half as long, and the mouse
    // still a third of the way in.
    EXPECT_EQ(p / 2, Pane(vip, 0).pv_VisibleStart);
    EXPECT_EQ(300000 - (300000 - p) / 2, Pane(vip, 1).pv_VisibleEnd) << "every track follows the pane";
    // Alt turns it into a zoom out about the same position.
    const int64_t s = Pane(vip, 0).pv_VisibleStart, e = Pane(vip, 0).pv_VisibleEnd;
    const int64_t q = PixelToSamplePos(&Pane(vip, 0), x);
    ZoomPaneAtPoint(vip, x, y, kToolKeyAlt, 1);
    // Doubling the distances from q undoes the zoom: 50000 to 200000 around 100000 gives 0 to
    // 300000 again. The limits are the project's start and its length.
    EXPECT_EQ(std::max<int64_t>(0, 2 * s - q), Pane(vip, 0).pv_VisibleStart);
    EXPECT_EQ(std::min<int64_t>(vip->pi_Length, 2 * e - q), Pane(vip, 0).pv_VisibleEnd);

    // Three tracks shown: Shift zooms in to two around the second, and back out to all.
    ZoomPaneAtPoint(vip, x, y, kToolKeyShift, 1);
    // The end index is one past the last track shown, so a difference of two means two tracks. The
    // next two checks ensure that the second track is among them.
    EXPECT_EQ(1, vip->pi_VisibleEndChannels[0] - vip->pi_VisibleStartChannels[0] - 1);
    EXPECT_LE(vip->pi_VisibleStartChannels[0], 1);
    EXPECT_GT(vip->pi_VisibleEndChannels[0], 1);
    Layout(vip);
    // The last argument chooses the direction, and 0 zooms out. The row is taken anew, since two
    // tracks fill the panes differently from three.
    ZoomPaneAtPoint(vip, x, Row(vip, 1), kToolKeyShift, 0);
    EXPECT_EQ(0, vip->pi_VisibleStartChannels[0]);
    EXPECT_EQ(3, vip->pi_VisibleEndChannels[0]);
}

}  // namespace
