// Layout operations on a mixer-shaped tree: a head section, a strip container whose six track
// strips carry the optional rows by visual group, a master section of two columns, a surround
// section and a tail; and the arrow-key neighbour search.
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/Services.h"

using namespace mixer;

namespace {

constexpr int kStrips = 6;
constexpr int kTrackWidth = 60;

// The pointers are shortcuts to controls that Child makes beneath record. The fixture never frees
// them one by one, only through record.
struct Strip {
    SctrlControl record{};
    SctrlControl* aux = nullptr;   // group 1
    SctrlControl* aux2 = nullptr;  // group 8
    SctrlControl* fx = nullptr;    // group 2
    SctrlControl* pan = nullptr;   // group 4
    SctrlControl* sur = nullptr;   // group 5
    SctrlControl* fader = nullptr; // group 3
};

// The tree must stay where it was built: the container holds the address of root, the strips hold
// the address of the container, and Current() holds the address of the whole tree. Root, container
// and strip records are members set up in place, while the other controls come from
// SctrlCreateChild.
struct MixerTree {
    SctrlControl root{};
    SctrlControl container{};
    Strip strips[kStrips];
    SctrlControl *head = nullptr, *delay = nullptr, *panLabel = nullptr, *headKnob = nullptr;
    SctrlControl *master = nullptr, *surround = nullptr, *tail = nullptr, *bar = nullptr;
    // Tracks that the TrackSurroundPanned hook reports as surround. A test edits the list and then
    // calls the layout code, which sees the change at its next query.
    std::vector<int> surroundTracks;

    // StripAt and the hooks capture nothing and are not handed the tree, so they reach it through
    // this static pointer. It names the tree built last, so only one can be in use at a time.
    static MixerTree*& Current() {
        static MixerTree* t = nullptr;
        return t;
    }
    // The bounds check matters because the clamp test sets stripCount to as much as 10 while only
    // six strips exist. An index past the last strip gives null.
    static SctrlControl* StripAt(SctrlControl*, int32_t i) {
        return i >= 0 && i < kStrips ? &Current()->strips[i].record : nullptr;
    }

    // The position is relative to the parent, but the control then holds root coordinates: a fader
    // made at x 20 in a strip at 40 has left 60. The track is copied from the parent, so the
    // parent's track must be set first.
    static SctrlControl* Child(SctrlControl* parent, int32_t kind, int x, int y, int w, int h, int group, int id) {
        SctrlControl* c = SctrlCreateChild(parent, kind, x, y, w, h);
        SctrlSetVisualGroup(c, group);
        SctrlSetId(c, id, parent->track, 0);
        return c;
    }

    MixerTree() {
        Current() = this;
        // Width is 40 for the head, 6 * 60 = 360 for the strips and 200 for master (60), surround
        // (100) and tail (40), 600 in all.
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 40 + kStrips * kTrackWidth + 200, 580);
        head = SctrlCreateChild(&root, SctrlGroup, 0, 0, 40, 580);
        SctrlSetId(head, kGroupHead, -1, 0);
        delay = Child(head, SctrlPicture, 0, 10, 40, 10, 0, kStaticDelay);
        panLabel = Child(head, SctrlPicture, 0, 30, 40, 10, 0, kStaticPan);
        headKnob = Child(head, SctrlKnob, 4, 50, 32, 32, 0, 600);
        SctrlInitControl(&container, SctrlStripContainer, 40, 0, kStrips * kTrackWidth, 560);
        SctrlSetId(&container, kGroupTracks, -1, 0);
        // The container is a member and not made by SctrlCreateChild, so its parent, root and
        // place in the child list are set by hand. Its strips are not put in a child list; they
        // are found through trackStripAt.
        container.parent = &root;
        container.root = &root;
        container.trackStripAt = StripAt;
        ListPushBack(&root.childList, AsNode(&container), &root.childCount);
        for (int i = 0; i < kStrips; ++i) {
            Strip& s = strips[i];
            SctrlInitControl(&s.record, SctrlStrip, 40 + i * kTrackWidth, 0, kTrackWidth, 560);
            s.record.root = &root;
            s.record.parent = &container;
            // Must come before the Child calls below, which copy this track into the strip's
            // controls.
            s.record.track = i;
            s.aux = Child(&s.record, SctrlKnob, 14, 20, 32, 32, kVisualAux, 300);
            s.aux2 = Child(&s.record, SctrlKnob, 14, 115, 32, 32, kVisualAux2, 301);
            s.fx = Child(&s.record, SctrlKnob, 14, 160, 32, 32, kVisualFx, 302);
            s.pan = Child(&s.record, SctrlKnob, 14, 390, 32, 32, kVisualPan, 303);
            // Takes the same rectangle as the pan knob, so a strip should show only one of the
            // two.
            s.sur = Child(&s.record, SctrlSurroundDisplay, 14, 390, 32, 32, kVisualSurround, 304);
            s.fader = Child(&s.record, SctrlFader, 20, 430, 20, 120, kVisualMain, kVolumeFader);
        }
        bar = SctrlCreateChild(&root, SctrlScrollBar, 40, 560, kStrips * kTrackWidth, 20);
        SctrlSetId(bar, kScrollBar, -1, 0);
        const int right = 40 + kStrips * kTrackWidth;
        master = SctrlCreateChild(&root, SctrlGroup, right, 0, 60, 580);
        SctrlSetId(master, kGroupMaster, -1, 0);
        for (int i = 0; i < 2; ++i) {
            SctrlControl* column = SctrlCreateChild(master, SctrlGroup, 0, 0, 60, 580);
            SctrlSetId(column, kGroupMasterSecond, -1, i);
            // Hides the second column, which matches masterColumns = 1 below.
            if (i == 1) SctrlMoveByVisualGroup(column, 0, 0, 0, 0);
        }
        root.masterColumns = 1;
        surround = SctrlCreateChild(&root, SctrlGroup, right + 60, 0, 100, 580);
        SctrlSetId(surround, kGroupSurround, -1, 0);
        tail = SctrlCreateChild(&root, SctrlGroup, right + 160, 0, 40, 580);
        SctrlSetId(tail, kGroupTail, -1, 0);
        root.stripCount = kStrips;
        root.visibleStrips = kStrips;
        root.tracksSingle = 1;
        g_SctrlStrips.MixerRoot = [](ProjektInfo*) { return &Current()->root; };
        g_SctrlStrips.TrackSurroundPanned = [](ProjektInfo*, int32_t track) -> int32_t {
            for (int t : Current()->surroundTracks)
                if (t == track) return 1;
            return 0;
        };
        // The skin values are global, so they start from their defaults here. The two heights
        // match the rows above: aux to aux2 is 115 - 20 = 95, and aux2 to fx is 160 - 115 = 45.
        MixerSkin = MixerSkinValues{};
        MixerSkin.auxHeight = 95;
        MixerSkin.auxHeight2 = 45;
    }
    // The strips are in no child list, so each gets its own SctrlFree call. Resetting the skin
    // keeps these row heights out of later tests.
    ~MixerTree() {
        for (Strip& s : strips) SctrlFree(&s.record);
        SctrlFree(&root);
        MixerSkin = MixerSkinValues{};
    }
};

// Reads the control's own flag only; whether its parent is shown plays no part.
bool Visible(const SctrlControl* c) { return (c->state & kSctrlStateVisible) != 0; }

class StripLayoutTest : public ::testing::Test {
protected:
    // Declared before tree, so it is constructed first and is still alive while the tree is
    // destroyed.
    kortest::ServiceScope scope;
    MixerTree tree;
};

TEST_F(StripLayoutTest, HidingTheAuxRowMovesTheRowsBelowUpAndShowingItRestoresEveryPosition) {
    std::vector<int> before;
    std::vector<SctrlControl*> all;
    for (Strip& s : tree.strips)
        for (SctrlControl* c : {s.aux, s.aux2, s.fx, s.pan, s.sur, s.fader}) all.push_back(c);
    for (SctrlControl* c : all) before.push_back(c->top);
    const int height = tree.root.height, stripHeight = tree.strips[0].record.height;

    MixerToggleRow(nullptr, kVisualAux, 1);
    for (Strip& s : tree.strips) {
        EXPECT_FALSE(Visible(s.aux));
        // No track is surround panned here, so the display may be hidden and is exempt from the
        // check.
        for (SctrlControl* c : {s.aux2, s.fx, s.pan, s.sur, s.fader}) EXPECT_TRUE(Visible(c) || c == s.sur);
    }
    // Indexes 0 to 5 are strip 0's controls in the order of the inner list: 1 is aux2, 2 is fx and
    // 5 is the fader. Hiding the row moves aux2 from 115 to 20.
    EXPECT_EQ(before[1] - 95, tree.strips[0].aux2->top);
    EXPECT_EQ(before[2] - 95, tree.strips[0].fx->top);
    EXPECT_EQ(before[5] - 95, tree.strips[0].fader->top);
    EXPECT_EQ(height - 95, tree.root.height);
    EXPECT_EQ(stripHeight - 95, tree.strips[3].record.height);
    EXPECT_EQ(tree.container.top + tree.container.height, tree.container.bottom);
    EXPECT_EQ(560 - 95, tree.bar->top);

    MixerToggleRow(nullptr, kVisualAux, 0);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(before[i], all[i]->top) << i;
    EXPECT_TRUE(Visible(tree.strips[2].aux));
    EXPECT_EQ(height, tree.root.height);
}

TEST_F(StripLayoutTest, ARowWithoutHeightOnlyShowsTheMainPart) {
    const int fxTop = tree.strips[0].fx->top;
    // Takes the main group out first, so that a visible fader below must be the work of the
    // toggle.
    SctrlMoveByVisualGroup(&tree.root, 0, 0, 0, kVisualMain);
    MixerToggleRow(nullptr, kVisualInput, 1);
    EXPECT_EQ(fxTop, tree.strips[0].fx->top);
    EXPECT_TRUE(Visible(tree.strips[0].fader));
    EXPECT_EQ(580, tree.root.height);
}

TEST_F(StripLayoutTest, TheFirstStripIsClampedAndEvenInPairMode) {
    struct Case {
        int count, visible, first, single, expected;
    };
    // The highest first strip is count - visible, and never below 0. In pair mode (single 0) an
    // odd limit rounds up, since 9 - 4 = 5 gives 6 and strip 8 stays reachable, while an odd
    // request within the limit rounds down, 5 to 4.
    const Case cases[] = {
        {10, 4, 9, 0, 6}, {9, 4, 9, 0, 6}, {10, 4, 9, 1, 6}, {9, 4, 9, 1, 5},
        {10, 4, -3, 0, 0}, {10, 4, 5, 0, 4}, {3, 4, 2, 1, 0},
    };
    for (const Case& c : cases) {
        tree.root.stripCount = c.count;
        tree.root.visibleStrips = c.visible;
        tree.root.firstStrip = c.first;
        tree.root.tracksSingle = c.single;
        MixerScrollStrips(nullptr, kTrackWidth, 0);
        EXPECT_EQ(c.expected, tree.root.firstStrip) << c.count << " " << c.first << " single " << c.single;
    }
}

TEST_F(StripLayoutTest, ScrollingShowsTheStripsFromTheFirstInTheSlotsOfTheShownOnes) {
    tree.root.visibleStrips = 2;
    MixerScrollStrips(nullptr, kTrackWidth, 0);
    EXPECT_TRUE(Visible(&tree.strips[1].record));
    EXPECT_FALSE(Visible(&tree.strips[2].record));
    tree.root.firstStrip = 2;
    MixerScrollStrips(nullptr, kTrackWidth, 0);
    for (int i = 0; i < kStrips; ++i) EXPECT_EQ(i == 2 || i == 3, Visible(&tree.strips[i].record)) << i;
    // Strip 2 was built at 160 and now takes the first slot at 40. Its fader moves along, from 180
    // to 60.
    EXPECT_EQ(40, tree.strips[2].record.left);
    EXPECT_EQ(40 + kTrackWidth, tree.strips[3].record.left);
    EXPECT_EQ(40 + 20, tree.strips[2].fader->left);
    // The first scroll had hidden strip 3, so its rows must come back together with the strip.
    EXPECT_TRUE(Visible(tree.strips[3].aux));
}

TEST_F(StripLayoutTest, SurroundPannedStripsShowTheDisplayAndTheOthersThePanKnob) {
    tree.surroundTracks = {1};
    MixerRelayoutStrips(nullptr, kTrackWidth, 0);
    EXPECT_TRUE(Visible(tree.strips[1].sur));
    EXPECT_FALSE(Visible(tree.strips[1].pan));
    EXPECT_TRUE(Visible(tree.strips[0].pan));
    EXPECT_FALSE(Visible(tree.strips[0].sur));
    // Alone it only hides: track 1 back to stereo leaves its pan knob hidden.
    tree.surroundTracks.clear();
    MixerShowStripPanOrSurround(nullptr);
    EXPECT_FALSE(Visible(tree.strips[1].sur));
    EXPECT_FALSE(Visible(tree.strips[1].pan));
}

TEST_F(StripLayoutTest, WithoutShownStripsTheHeadHidesTheDelayLabelAndThePanLabelWithTheFxRow) {
    tree.root.visibleStrips = 0;
    tree.root.rootFlags = kHideFx;
    MixerApplyRowVisibility(nullptr);
    EXPECT_TRUE(Visible(tree.head));
    EXPECT_FALSE(Visible(tree.delay));
    EXPECT_FALSE(Visible(tree.panLabel));
    EXPECT_FALSE(Visible(tree.strips[0].fx));
    // Only the output mode changes between the two calls, so it alone accounts for the head going
    // away.
    g_SctrlStrips.MasterOutputMode = [](ProjektInfo*) { return int32_t(2); };
    MixerApplyRowVisibility(nullptr);
    EXPECT_FALSE(Visible(tree.head));
}

TEST_F(StripLayoutTest, MasterColumnsShowAndPushTheTailAndTheSurroundSectionGoes) {
    const int tailLeft = tree.tail->left, width = tree.root.width;
    // The second column adds 60 to the master section and to the root, and the tail moves from 560
    // to 620.
    MixerLayoutMasterColumns(nullptr, 0);
    EXPECT_EQ(2, tree.root.masterColumns);
    EXPECT_EQ(tailLeft + 60, tree.tail->left);
    EXPECT_EQ(120, tree.master->width);
    EXPECT_EQ(width + 60, tree.root.width);
    // A nonzero last argument drops the surround section. The tail closes its gap of 100, from 620
    // to 520, with both master columns still in place.
    MixerLayoutMasterColumns(nullptr, 1);
    EXPECT_FALSE(Visible(tree.surround));
    EXPECT_EQ(tailLeft + 60 - 100, tree.tail->left);
}

TEST_F(StripLayoutTest, ArrowNeighbours) {
    // Up from strip 0's fx knob stays in the pair of tracks 0 and 1, even though strip 2 has a
    // control nearer above.
    SctrlControl* near2 = MixerTree::Child(&tree.strips[2].record, SctrlButton, 14, 150, 20, 8, 0, 305);
    // Puts the button almost in line with strip 0's fx knob, at left 55 against 54. It ends at
    // 158, 2 above the knob, while aux2 ends at 147, so distance alone would pick the button.
    near2->left = tree.strips[0].fx->left + 1;
    near2->right = near2->left + 20;
    // The last argument is the direction: 1 left, 2 right, 4 up, 8 down.
    EXPECT_EQ(tree.strips[0].aux2, SctrlFindNeighbour(&tree.root, tree.strips[0].fx, 4));
    EXPECT_EQ(tree.strips[1].fader, SctrlFindNeighbour(&tree.root, tree.strips[1].pan, 8));
    // Right: the control on exactly the same row wins over a nearer one.
    SctrlControl* nearer = MixerTree::Child(tree.head, SctrlButton, 10, 52, 8, 8, 0, 606);
    // Starts 26 to the right of the knob's left edge with the same top of 50; the other button
    // starts only 6 to the right, but at top 52.
    SctrlControl* sameRow = MixerTree::Child(tree.head, SctrlButton, 30, 50, 8, 8, 0, 607);
    (void)nearer;
    EXPECT_EQ(sameRow, SctrlFindNeighbour(&tree.root, tree.headKnob, 2));
    // Left from strip 1's fader: the nearest control in the cone, strip 0's fader.
    EXPECT_EQ(tree.strips[0].fader, SctrlFindNeighbour(&tree.root, tree.strips[1].fader, 1));
    // Invisible controls are no candidates.
    SctrlMoveByVisualGroup(&tree.strips[0].record, 0, 0, 0, 0);
    EXPECT_NE(tree.strips[0].fader, SctrlFindNeighbour(&tree.root, tree.strips[1].fader, 1));
}

}  // namespace
