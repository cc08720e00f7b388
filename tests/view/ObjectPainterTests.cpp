// Objects on VIP tracks: effective crossfades, the picture (frame, fades, labels, handles)
// read back from an off-screen surface, and the rubber-band outline.
#include <vector>

#include "ViewTestEnv.h"
#include "view/DrawModes.h"
#include "view/ObjectPainter.h"
#include "view/Redraw.h"
#include "view/ViewSetup.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class ObjectTrack : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = DrawModeTable[0];
        track = project.Track(0);
        ListInit(&track->si_PlayList, &track->si_Objects);
        PaneView& pv = track->si_Panes[0];
        pv = PaneView{};
        pv.pv_Top = 10;
        pv.pv_Width = 400;
        pv.pv_Height = 100;
        pv.pv_VisibleEnd = 4000;  // 10 positions per pixel
        pv.pv_UpperValue = 32767;
        pv.pv_LowerValue = -32768;
        pv.pv_Zoom = 1.0f;
        track->si_Flags = kTrkFadeHandles | kTrkObjectLevels;
    }
    void TearDown() override {
        for (PlayListEntry* o : objects) {
            ForgetObjectHandles(o);
            delete o;
        }
        DrawModeTable[0] = saved_;
        ConfirmDrawModes();
    }
    PlayListEntry* Add(int32_t start, int32_t end, int32_t fadeIn, int32_t fadeOut, uint32_t flags = 0) {
        auto* o = new PlayListEntry{};
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_SourceStart = 100;
        o->ple_SourceEnd = 100 + end - start;
        o->ple_FadeIn = fadeIn;
        o->ple_FadeOut = fadeOut;
        o->ple_Volume = 65535;
        o->ple_Level2 = 65535;
        o->ple_Stretch = 1.0f;
        o->ple_Flags = flags;
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects.push_back(o);
        return o;
    }
    PaneView* Pane() { return &track->si_Panes[0]; }

    viewtest::TestProject project{kProjektVip, 1, 4000};
    SampleInfo* track = nullptr;
    std::vector<PlayListEntry*> objects;

private:
    DrawModeEntry saved_{};
};

TEST_F(ObjectTrack, CrossfadesFollowOverlapAndFlag) {
    struct Case {
        const char* what;
        uint32_t secondFlags;
        int32_t secondStart;
        int32_t altEnd, altFadeOut, secondFadeIn;
        bool marked;
    };
    const Case cases[] = {
        // Overlap without the crossfade flag: the first ends where the second starts and its
        // fade-out shrinks to fit (fade-out start 700).
        {"plain overlap", 0, 800, 800, 100, 400, false},
        // Crossfade: the second's fade-in is limited to the overlap, the first's fade-out equals it.
        {"crossfade", kObjCrossfade, 800, 1000, 200, 200, true},
        {"apart", 0, 1200, 1000, 300, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayListEntry* a = Add(0, 1000, 100, 300);
        PlayListEntry* b = Add(c.secondStart, 2000, 400, 100, c.secondFlags);
        a->ple_EditState = kOdRightInCrossfade;  // stale marks are cleared
        UpdateTrackCrossfades(project.pi, track);
        EXPECT_EQ(c.altEnd, a->ple_AltEnd);
        EXPECT_EQ(c.altFadeOut, a->ple_AltFadeOut);
        EXPECT_EQ(c.secondFadeIn, b->ple_AltFadeIn);
        EXPECT_EQ(c.marked, (a->ple_EditState & kOdRightInCrossfade) != 0);
        EXPECT_EQ(c.marked, (b->ple_EditState & kOdLeftInCrossfade) != 0);
        EXPECT_EQ(1, a->ple_Short3 & 1);  // index counted from the last object
        EXPECT_EQ(0, b->ple_Short3);
        EXPECT_EQ(2000, b->ple_AltEnd);
        ListInit(&track->si_PlayList, &track->si_Objects);
    }
}

TEST_F(ObjectTrack, PictureShowsFrameFadesLabelAndHollowHandles) {
    SetDrawModeWords(0, kDmDrawSamples | kDmObjectName | kDmBackground, 0, 200);
    ConfirmDrawModes();
    PlayListEntry* o = Add(500, 3000, 500, 500, uint32_t(kObjSelected) | uint32_t(kObjLoop));
    o->ple_BackColor = kBlue;
    std::snprintf(o->ple_Name, sizeof o->ple_Name, "Kick");
    o->ple_SI = track;  // a source without samples: the painter shows the selected object's background
    ui::DC* dc = ui::test::CreateSurfaceDC(400, 120);
    ASSERT_NE(nullptr, dc);
    DrawTrackObjects(project.pi, track, Pane(), dc, 0, 1, 1, nullptr);
    ui::WritePng(viewtest::ArtifactPath("view_object.png").c_str(), dc, nullptr);

    EXPECT_EQ(kWhite, ui::GetPixel(dc, 150, 10));   // frame top
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 50, 60));    // left edge
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 280, 109));  // bottom line, right of the labels
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 300, 60));   // right edge
    const COLORREF inside = ui::GetPixel(dc, 150, 60);
    EXPECT_NE(kWhite, inside);  // background inside
    EXPECT_EQ(inside, ui::GetPixel(dc, 250, 60)) << "one colour along a row";
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 20, 60));    // nothing before the object
    // Level line at 3/4 of the pane for unity level, from the fade-in end to the fade-out start.
    const int32_t yL = ObjectHandleY(project.pi, track, Pane(), o);
    EXPECT_EQ(35, yL);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 175, yL));
    // The fade-in line falls from (100, yL) to (50, bottom).
    const int32_t yMid = (yL + 109) / 2;
    bool fadeLine = false;
    for (int32_t x = 70; x <= 80; ++x) fadeLine |= ui::GetPixel(dc, x, yMid) == kBlack;
    EXPECT_TRUE(fadeLine);
    // The name label sits on light yellow in the label row; the loop tag on light blue.
    int32_t yellow = 0, blue = 0;
    for (int32_t y = 90; y < 110; ++y)
        for (int32_t x = 100; x < 300; ++x) {
            yellow += ui::GetPixel(dc, x, y) == COLORREF(0xE1FFFF);
            blue += ui::GetPixel(dc, x, y) == COLORREF(0xFFF0F0);
        }
    EXPECT_GT(yellow, 20);
    EXPECT_GT(blue, 20);
    // Unity level: the level handle is hollow (frame inverted, centre not).
    const HandleRect lh = HandleRectsOf(o)->hr_Rects[kHandleLevel][0];
    ASSERT_TRUE(HandleExists(lh));
    EXPECT_EQ(yL + 1, lh.top);
    const int32_t cx = (lh.left + lh.right) / 2, cy = (lh.top + lh.bottom) / 2;
    const COLORREF back = ui::GetPixel(dc, lh.right + 6, cy);  // the background beside it
    EXPECT_EQ(back, ui::GetPixel(dc, cx, cy));
    EXPECT_NE(back, ui::GetPixel(dc, lh.left, cy));
    // A non-zero fade-in: the fade-in handle is solid.
    const HandleRect fh = HandleRectsOf(o)->hr_Rects[kHandleFadeIn][0];
    ASSERT_TRUE(HandleExists(fh));
    EXPECT_NE(ui::GetPixel(dc, fh.right + 6, (fh.top + fh.bottom) / 2),
              ui::GetPixel(dc, (fh.left + fh.right) / 2, (fh.top + fh.bottom) / 2));
    EXPECT_EQ(kObjSelectedDrawn, o->ple_Flags & kObjSelectedDrawn);
    ui::test::DeleteSurfaceDC(dc);
}

TEST_F(ObjectTrack, NarrowObjectHasNoLabelsAndLockedOneShowsRedLine) {
    SetDrawModeWords(0, kDmDrawSamples | kDmObjectName | kDmLockButton, 0, 200);
    ConfirmDrawModes();
    PlayListEntry* narrow = Add(100, 180, 0, 0, kObjLocked);  // 8 pixels
    std::snprintf(narrow->ple_Name, sizeof narrow->ple_Name, "Narrow");
    PlayListEntry* wide = Add(1000, 3000, 0, 0, kObjLocked);
    ui::DC* dc = ui::test::CreateSurfaceDC(400, 120);
    DrawTrackObjects(project.pi, track, Pane(), dc, 0, 1, 1, nullptr);
    ui::WritePng(viewtest::ArtifactPath("view_object_locks.png").c_str(), dc, nullptr);
    // No label on the narrow one; no room for the lock icon: the red line along the pane top.
    for (int32_t y = 90; y < 109; ++y)
        for (int32_t x = 11; x < 18; ++x) ASSERT_NE(COLORREF(0xE1FFFF), ui::GetPixel(dc, x, y));
    EXPECT_FALSE(HandleExists(HandleRectsOf(narrow)->hr_Rects[kHandleLockButton][0]));
    EXPECT_EQ(RGB(255, 0, 0), ui::GetPixel(dc, 14, 10));
    // The wide one gets the lock icon and a hit on it counts.
    const HandleRect lock = HandleRectsOf(wide)->hr_Rects[kHandleLockButton][0];
    ASSERT_TRUE(HandleExists(lock));
    EXPECT_TRUE(HitObjectLockButton(project.pi, track, wide, Pane(), lock.left + 2, lock.bottom - 2, 0));
    EXPECT_FALSE(HitObjectLockButton(project.pi, track, wide, Pane(), lock.left - 5, lock.bottom - 2, 0));
    ui::test::DeleteSurfaceDC(dc);
}

// Two crossfading objects: the first picture stops at the second's start, the second begins
// at the first's drawn end, so the overlap between them takes the second's background (or
// the highlight colour). Drawn through the real painter on the virtual project itself.
TEST_F(ObjectTrack, CrossfadeOverlapTakesTheFollowingBackground) {
    struct Case {
        const char* what;
        uint32_t highlight;
    };
    for (const Case& c : {Case{"following colours", 0}, Case{"highlight", kDmHighlightCrossfades}}) {
        SCOPED_TRACE(c.what);
        SetDrawModeWords(0, kDmDrawSamples | kDmBackground | c.highlight, 0, 200);
        ConfirmDrawModes();
        PlayListEntry* a = Add(0, 1000, 0, 300);
        PlayListEntry* b = Add(800, 2000, 400, 0, kObjCrossfade);
        a->ple_BackColor = kBlue;
        b->ple_BackColor = RGB(0, 200, 0);
        a->ple_SI = b->ple_SI = track;
        ui::DC* dc = ui::test::CreateSurfaceDC(400, 120);
        ASSERT_NE(nullptr, dc);
        DrawTrackObjects(project.pi, track, Pane(), dc, 0, 1, 1, nullptr);
        ui::WritePng(viewtest::ArtifactPath(c.highlight ? "view_crossfade_highlight.png" : "view_crossfade.png").c_str(),
                     dc, nullptr);
        ASSERT_EQ(1000, a->ple_AltEnd);  // overlap 800..1000: pixels 80..100
        const COLORREF inA = ui::GetPixel(dc, 40, 70), inB = ui::GetPixel(dc, 150, 70);
        EXPECT_GT(GetBValue(inA), 200);
        EXPECT_GT(GetGValue(inB), 150);
        // Between the two fade lines, off both.
        for (int32_t x : {85, 95}) {
            const COLORREF px = ui::GetPixel(dc, x, 70);
            if (c.highlight) {
                EXPECT_EQ(ViewColours.cs_CrossfadeHighlight, px) << x;
            } else {
                EXPECT_GT(GetGValue(px), 150) << x;
                EXPECT_LT(GetBValue(px), 80) << x;
            }
        }
        ui::test::DeleteSurfaceDC(dc);
        ListInit(&track->si_PlayList, &track->si_Objects);
    }
}

TEST_F(ObjectTrack, OutlineDrawnTwiceIsGone) {
    PlayListEntry* o = Add(500, 3000, 700, 400);
    UpdateTrackCrossfades(project.pi, track);
    ui::DC* dc = ui::test::CreateSurfaceDC(400, 120);
    DrawObjectShapeXor(project.pi, track, Pane(), o, R2_NOT, dc);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 150, 109));                                   // bottom line
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 200, ObjectHandleY(project.pi, track, Pane(), o)));  // level row
    DrawObjectShapeXor(project.pi, track, Pane(), o, R2_NOT, dc);
    int32_t changed = 0;
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 400; ++x) changed += ui::GetPixel(dc, x, y) != kWhite;
    EXPECT_EQ(0, changed);
    ui::test::DeleteSurfaceDC(dc);
}

TEST_F(ObjectTrack, SearchesFindTrackAndProject) {
    PlayListEntry* o = Add(0, 100, 0, 0);
    int marker = 0;
    o->ple_OwnedBlock = &marker;
    EXPECT_EQ(track, FindTrackOfObject(project.pi, o));
    SampleInfo* found = nullptr;
    int32_t index = -1;
    EXPECT_EQ(o, FindObjectByLink(project.pi, &marker, &found, &index));
    EXPECT_EQ(track, found);
    EXPECT_EQ(0, index);
    PlayListEntry stranger{};
    EXPECT_EQ(nullptr, FindTrackOfObject(project.pi, &stranger));
    EXPECT_EQ(nullptr, FindProjectOfObject(&stranger));
}

}  // namespace
