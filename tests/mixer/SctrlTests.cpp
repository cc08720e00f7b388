// The skinned-control record on a small mixer-shaped tree: a root with a section, a strip
// container whose three track strips live outside the tree, and a few loose controls.
#include "mixer/skin/Sctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/Services.h"

using namespace mixer;

namespace {

// The root, container and strips are members while the other controls are created records held by
// pointer. The records point back into this object through root, parent and Current(), so a Tree
// must stay at one address for as long as its controls are used.
struct Tree {
    SctrlControl root{};
    SctrlControl container{};
    SctrlControl strips[3]{};
    SctrlControl* stripFader[3]{};
    SctrlControl* stripMute[3]{};
    SctrlControl* head = nullptr;  // a section group
    SctrlControl* knob = nullptr;
    SctrlControl* picture = nullptr;
    SctrlControl* scroll = nullptr;

    // The trackStripAt callback is a plain function pointer without a context argument of its own,
    // so the tree is reached through this static. The last Tree constructed wins, which means two
    // trees cannot be walked side by side.
    static Tree*& Current() {
        static Tree* tree = nullptr;
        return tree;
    }
    // Indexes 0 to 2 give a strip and others give null. The lookups of tracks 8192 and 9000 below
    // depend on null standing for "no such strip".
    static SctrlControl* StripAt(SctrlControl*, int32_t index) {
        return index >= 0 && index < 3 ? &Current()->strips[index] : nullptr;
    }

    // Builds from the root down, because a created control is expected to carry its root already.
    // The order of creation is also the order of the search: the group with the knob comes first,
    // then the scroll bar, then the container.
    Tree() {
        Current() = this;
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 600, 400);
        head = SctrlCreateChild(&root, SctrlGroup, 0, 0, 100, 400);
        SctrlSetId(head, 700, -1, 0);
        knob = SctrlCreateChild(head, SctrlKnob, 10, 10, 32, 32);
        SctrlSetId(knob, 300, kSctrlNoTrack, 0);
        picture = SctrlCreateChild(head, SctrlPicture, 0, 100, 20, 20);
        scroll = SctrlCreateChild(&root, SctrlScrollBar, 100, 380, 400, 20);
        // The container is a member, so it is initialised in place, and its parent, its root and
        // its entry in the child list are set by hand.
        SctrlInitControl(&container, SctrlStripContainer, 100, 0, 400, 380);
        container.parent = &root;
        container.root = &root;
        container.trackStripAt = StripAt;
        // This makes three children of the root: group, scroll bar and container.
        // FreeingAControlClearsTheRootsPointersAndTheSelection counts on it when it expects two
        // after the group is gone.
        ListPushBack(&root.childList, AsNode(&container), &root.childCount);
        for (int i = 0; i < 3; ++i) {
            SctrlControl& s = strips[i];
            SctrlInitControl(&s, SctrlStrip, 100 + i * 60, 0, 60, 380);
            // A strip gets its root and parent but is not pushed on the container's child list, so
            // going down from the container reaches it through StripAt alone. Both are set before
            // the fader and the button are created under it.
            s.root = &root;
            s.parent = &container;
            s.track = i;
            stripFader[i] = SctrlCreateChild(&s, SctrlFader, 10, 100, 20, 200);
            // The three faders share one id and column 0; the track number tells them apart. The
            // mute buttons follow the same scheme with id 230.
            SctrlSetId(stripFader[i], kVolumeFader, i, 0);
            stripMute[i] = SctrlCreateChild(&s, SctrlButton, 10, 20, 20, 10);
            SctrlSetId(stripMute[i], 230, i, 0);
        }
    }
    // The destructor's body runs before the members are destroyed, so whatever SctrlFree reaches
    // from the root is still alive.
    ~Tree() { SctrlFree(&root); }
};

// Each test gets a new fixture and so a new tree with the creation defaults. Members are built in
// order and destroyed in reverse, so the scope must stay declared before the tree: it then exists
// both while the tree is built and while it is freed.
class SctrlTest : public ::testing::Test {
protected:
    kortest::ServiceScope scope;
    Tree t;
};

// ---- Identity and lookup ------------------------------------------------------------------

TEST_F(SctrlTest, WildcardSetReachesEveryValueControlIncludingTrackStrips) {
    // Faders are created at 1.0. Setting them to 0.0 first gives the three a common start, so 0.7
    // afterwards can only come from the call.
    for (int i = 0; i < 3; ++i) t.stripFader[i]->position = 0.0;
    EXPECT_EQ(1, SctrlSetValue(&t.root, -1, -1, -1, 0, 0.7, nullptr, 0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(0.7, t.stripFader[i]->position) << i;
        // The same 0.7 reaches the buttons, where it is rounded to the state 1 instead of being
        // stored as a position.
        EXPECT_EQ(1, t.stripMute[i]->buttonState) << i;
    }
}

// Each row puts the old values back, sends 0.25 and then looks at every fader and the knob, so a
// control hit by mistake fails the row just as a missed one does.
TEST_F(SctrlTest, SetValueMatchesByIdTrackAndColumn) {
    struct Case {
        const char* what;
        // -1 is the wildcard in each of the three. The faders sit in column 0, so asking for
        // column 3 misses them; track 9000 has no strip, and the knob without a track does not
        // match it either, although the id is a wildcard.
        int32_t id, track, column;
        bool fader[3];
        bool knob;
    } cases[] = {
        {"one track", kVolumeFader, 1, 0, {false, true, false}, false},
        {"every track", kVolumeFader, -1, -1, {true, true, true}, false},
        {"other column", kVolumeFader, 1, 3, {false, false, false}, false},
        {"the knob outside the strips", 300, -1, -1, {false, false, false}, true},
        {"track beyond the strip range", -1, 9000, -1, {false, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) t.stripFader[i]->position = 0.0;
        t.knob->position = 0.0;
        SctrlSetValue(&t.root, c.id, c.track, c.column, 0, 0.25, nullptr, 0);
        // 0.25 has an exact binary form, so comparing with == is right here and needs no
        // tolerance.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.fader[i], t.stripFader[i]->position == 0.25) << i;
        EXPECT_EQ(c.knob, t.knob->position == 0.25);
    }
}

TEST_F(SctrlTest, FindWalksDepthFirstAndStripsAfterOwnChildren) {
    EXPECT_EQ(t.stripFader[2], SctrlFind(&t.root, kVolumeFader, 2, 0));
    // With a wildcard track the strips are tried in index order, so strip 0 answers although three
    // faders match.
    EXPECT_EQ(t.stripFader[0], SctrlFind(&t.root, kVolumeFader, -1, -1));
    EXPECT_EQ(t.head, SctrlFind(&t.root, 700, -1, -1));         // a group by its exact id
    EXPECT_EQ(t.knob, SctrlFind(&t.root, -1, -1, -1));           // never a group for the wildcard
    EXPECT_EQ(nullptr, SctrlFind(&t.root, kVolumeFader, 8192, -1));
    t.stripMute[1]->buttonState = 3;
    EXPECT_EQ(3, SctrlFindButtonState(&t.root, 230, 1, 0));
    // A control of another kind with a matching id gives 0, the same answer as a button that is
    // off. A caller cannot tell the two apart from the result.
    EXPECT_EQ(0, SctrlFindButtonState(&t.root, kVolumeFader, 1, 0));  // not a button
    // While the root is marked as being freed a lookup answers null even for a control that is
    // still there. The flag is cleared again before the hit tests.
    t.root.rootStyle |= kSctrlRootFreeing;
    EXPECT_EQ(nullptr, SctrlFind(&t.root, kVolumeFader, 2, 0));
    t.root.rootStyle = 0;
    // The knob starts at x = 10 and is 32 wide, so 10 to 41 hit and 42 is the first miss. Its
    // group stands at 0, 0, so relative and absolute coordinates agree.
    EXPECT_EQ(1, SctrlHitTest(t.knob, 10, 10));
    EXPECT_EQ(0, SctrlHitTest(t.knob, 42, 10));  // right edge exclusive
}

// The finder against the walk it replaces: ids shared by groups and leaves, columns repeated
// in and out of groups, the track strips after the container's own children.
TEST_F(SctrlTest, FinderAnswersAsFind) {
    // The inner group shares id 300 with the knob but has column 1, so a query for 300 has to
    // weigh a group against leaves by column and by order.
    SctrlControl* inner = SctrlCreateChild(t.head, SctrlGroup, 0, 0, 50, 50);
    SctrlSetId(inner, 300, kSctrlNoTrack, 1);
    // Pairs of id and column. {230, 1} occurs twice, so the first one must win, and {0, 0} checks
    // that id 0 is an ordinary id and is not taken for the wildcard.
    const int32_t leaves[][2] = {{300, 1}, {300, 0}, {700, 0}, {kVolumeFader, 2}, {230, 1}, {230, 1}, {0, 0}};
    for (const auto& l : leaves) SctrlSetId(SctrlCreateChild(inner, SctrlButton, 0, 0, 5, 5), l[0], kSctrlNoTrack, l[1]);
    SctrlSetId(SctrlCreateChild(&t.strips[1], SctrlKnob, 0, 0, 5, 5), 300, 1, 2);
    // Created after the container was linked, so it comes behind the strips in the walk. The other
    // controls with this id have column 0 in the strips and column 2 in the inner group, so a
    // query for column 1 must get as far as this button.
    SctrlSetId(SctrlCreateChild(&t.root, SctrlButton, 0, 0, 5, 5), kVolumeFader, kSctrlNoTrack, 1);
    // The starting points include a strip, which is in no child list, and the knob, a leaf without
    // children. Each is asked 7 ids times 5 columns, 35 queries, with a wildcard track because the
    // finder's query takes no track.
    for (SctrlControl* from : {&t.root, t.head, &t.container, &t.strips[1], t.knob}) {
        SctrlFinder finder(from);
        for (int32_t id : {-1, 0, 230, 300, 700, kVolumeFader, 999})
            for (int32_t column = -1; column <= 3; ++column)
                EXPECT_EQ(SctrlFind(from, id, -1, column), finder.Find(id, column)) << id << " " << column;
    }
    // This finder is built while the root is in order and the freeing flag is set afterwards, so
    // the flag has to be looked at when a query is made; checking it on construction would not be
    // enough.
    SctrlFinder finder(&t.root);
    EXPECT_EQ(t.knob, finder.Find(300, 0));
    t.root.rootStyle |= kSctrlRootFreeing;
    EXPECT_EQ(nullptr, finder.Find(300, 0));
    t.root.rootStyle = 0;
}

TEST_F(SctrlTest, CreationSetsDefaultsByKindAndRootStyle) {
    EXPECT_EQ(nullptr, SctrlAlloc(SctrlStrip));  // embedded kinds are not allocated
    EXPECT_EQ(nullptr, SctrlCreateChild(&t.root, 7, 0, 0, 1, 1));
    EXPECT_EQ(nullptr, SctrlCreateChild(t.knob, SctrlButton, 0, 0, 1, 1));  // a leaf holds no children
    // Set before the two controls are created, because they take their style and background mode
    // from the root at creation.
    t.root.rootStyle = kSctrlRootButtonsRepaint | kSctrlRootOwnerFaderBack;
    SctrlControl* b = SctrlCreateChild(t.head, SctrlButton, 5, 6, 10, 10);
    SctrlControl* f = SctrlCreateChild(t.head, SctrlFader, 5, 6, 10, 10);
    EXPECT_TRUE(b->style & kSctrlStyleRepaintBack);
    EXPECT_EQ(4, f->backgroundMode);
    EXPECT_EQ(&t.root, b->root);
    EXPECT_EQ(5, b->relX);
    EXPECT_EQ(6, b->top);
    EXPECT_EQ(2u, b->buttonStyle);
    EXPECT_EQ(3u, b->state);
    EXPECT_STREQ("%.2f", b->valueFormat);
    EXPECT_EQ(kSctrlNoTrack, b->track);
    // A fader starts at 1.0 and a knob at 0.0. SelectedSlidersMoveByTheSameAmount relies on the
    // 1.0 for the fader it leaves alone.
    EXPECT_DOUBLE_EQ(1.0, f->position);
    EXPECT_DOUBLE_EQ(0.0, t.knob->position);
    EXPECT_EQ(30, f->handleHeight);
    EXPECT_TRUE(f->style & kSctrlStyleFont2);
    // The knob, the picture and the two new controls. The refused creations above add nothing.
    EXPECT_EQ(4, t.head->childCount);
}

TEST_F(SctrlTest, ChangeKindTakesTheNewGeometryAndKeepsTheValue) {
    // 0.3 is the default of neither kind, so a change of kind that set the position up anew would
    // show, as 1.0 for a fader.
    t.knob->position = 0.3;
    t.knob->valueBoxFlags |= kSctrlBoxShown;
    SctrlChangeKind(t.knob, SctrlFader);
    EXPECT_EQ(SctrlFader, t.knob->kind);
    EXPECT_EQ(30, t.knob->handleHeight);
    EXPECT_EQ(0, t.knob->radius);
    EXPECT_DOUBLE_EQ(0.3, t.knob->position);
    EXPECT_TRUE(t.knob->state & kSctrlStateKindChanged);
    EXPECT_EQ(uint32_t(kSctrlBoxShown), t.knob->valueBoxFlags);  // the knob's angle bit dropped
    SctrlChangeKind(t.knob, SctrlSlider);
    EXPECT_TRUE(t.knob->valueBoxFlags & kSctrlBoxFineDrag);
    // A kind outside the family is refused silently: there is no result to check, the picture just
    // stays a picture.
    SctrlChangeKind(t.picture, SctrlFader);  // not of the family
    EXPECT_EQ(SctrlPicture, t.picture->kind);
}

TEST_F(SctrlTest, CaptionsAreBoundedAndTerminated) {
    const std::string longText(80, 'x');
    // 80 characters are cut to 49, which leaves room for the terminator; the 3 becomes the text's
    // x position.
    SctrlSetText(t.picture, longText.c_str(), 3, -1);
    EXPECT_EQ(49u, std::string(t.picture->caption).size());
    EXPECT_EQ(3, t.picture->textX);
    // A length of 3 takes that many characters, while -1 below means the whole string, still under
    // the limit of 49. A null text gives an empty caption whatever length comes with it.
    SctrlSetCaption(t.picture, "abcdef", 3);
    EXPECT_STREQ("abc", t.picture->caption);
    SctrlSetCaption(t.picture, longText.c_str(), -1);
    EXPECT_EQ(49u, std::string(t.picture->caption).size());
    SctrlSetCaption(t.picture, nullptr, 5);
    EXPECT_STREQ("", t.picture->caption);
}

// ---- Values ---------------------------------------------------------------------------------

TEST_F(SctrlTest, SliderPositionsAreClampedAndInvalidOnesKeepTheOld) {
    // Each row starts from 0.4. Too large a value is clamped, 1.7 to 1.0, but a negative one
    // counts as invalid and keeps 0.4 instead of becoming 0.0. NaN is neither below 0 nor above 1
    // in a comparison, so range checks alone would let it through.
    struct Case {
        double value, expected;
    } cases[] = {{-0.3, 0.4}, {1.7, 1.0}, {NAN, 0.4}, {0.0, 0.0}, {0.55, 0.55}};
    for (const Case& c : cases) {
        t.knob->position = 0.4;
        SctrlSetPosition(t.knob, c.value, 0);
        EXPECT_DOUBLE_EQ(c.expected, t.knob->position) << c.value;
    }
}

TEST_F(SctrlTest, ButtonStatesAndToggleRequests) {
    // Static because a lambda used as a plain function pointer cannot capture. It is set to 0 by
    // hand, since a static keeps its value if the test is repeated in one process.
    static int changes;
    changes = 0;
    // Values from 0 up are rounded to a state, with 0.5 still going down to 0. -1 asks for a
    // toggle, which happens with no flags, or with kSctrlCallChange if there is a callback to
    // call; where no toggle happens the old state stays.
    struct Case {
        const char* what;
        int32_t before;
        double value;
        uint32_t flags;
        bool onChange, momentary;
        int32_t after;
    } cases[] = {
        {"2.49 gives 2", 0, 2.49, 0, false, false, 2},
        {"1.99 gives 2", 0, 1.99, 0, false, false, 2},
        {"0.6 gives 1", 0, 0.6, 0, false, false, 1},
        {"0.5 gives 0", 1, 0.5, 0, false, false, 0},
        {"-1 with 0x2 only does not toggle", 0, -1.0, kSctrlPropagate, false, false, 0},
        {"-1 with flags 0 toggles on", 0, -1.0, 0, false, false, 1},
        {"-1 toggles state 3 off", 3, -1.0, 0, false, false, 0},
        {"-1 with 0x1 but no callback stays", 0, -1.0, kSctrlCallChange, false, false, 0},
        {"-1 with 0x1 and a callback toggles", 0, -1.0, kSctrlCallChange, true, false, 1},
        {"momentary toggle gives 0", 1, -1.0, 0, false, true, 0},
        {"0x10 keeps the state", 1, 0.0, kSctrlCallRelease, false, false, 1},
    };
    SctrlControl* b = t.stripMute[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b->buttonState = c.before;
        b->onChange = c.onChange ? +[](SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++changes; } : SctrlEvent(nullptr);
        b->buttonStyle = c.momentary ? kSctrlButtonMomentary : kSctrlButtonPressRelease;
        SctrlSetPosition(b, c.value, c.flags);
        EXPECT_EQ(c.after, b->buttonState);
    }
    // Exactly one row has a callback, so the count also shows that no other row called one.
    EXPECT_EQ(1, changes);
}

// A plain step is 0.01 and fine divides it by ten. In user units the step is 0.1 by default:
// position 0.5 is 50 units, one step makes 50.1, which converts back to 0.501. Coarse makes the
// step 1.0 unit, giving 0.51, and fine makes it 0.01, giving 0.4999 downwards.
TEST_F(SctrlTest, StepsBySizeFineCoarseAndUserUnits) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool user;
        double expected;
    } cases[] = {
        {"up", kSctrlStepUp, false, 0.51},
        {"down", kSctrlStepDown, false, 0.49},
        {"fine", kSctrlStepUp | kSctrlStepFine, false, 0.501},
        {"coarse without user units", kSctrlStepUp | kSctrlStepCoarse, false, 0.51},
        {"user step 0 means 0.1", kSctrlStepUp | kSctrlStepUser, true, 0.501},
        {"user coarse", kSctrlStepUp | kSctrlStepUser | kSctrlStepCoarse, true, 0.51},
        {"user fine down", kSctrlStepDown | kSctrlStepUser | kSctrlStepFine, true, 0.4999},
        {"user flag without callbacks", kSctrlStepUp | kSctrlStepUser, false, 0.51},
    };
    SctrlControl* k = t.knob;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        k->position = 0.5;
        // Both converters are set or neither is. Without them the user flag falls back to the
        // plain step of 0.01.
        k->getUserValue = c.user ? +[](SctrlControl*, ProjektInfo*, int32_t, int32_t, double p) { return p * 100.0; } : SctrlConvert(nullptr);
        k->setUserValue = c.user ? +[](SctrlControl*, ProjektInfo*, int32_t, int32_t, double u) { return u / 100.0; } : SctrlConvert(nullptr);
        // The 0.0 is not used as a value: with a step flag set the new position comes from the old
        // one.
        SctrlSetPosition(k, 0.0, c.flags);
        EXPECT_NEAR(c.expected, k->position, 1e-12);
    }
}

TEST_F(SctrlTest, ScrollBarStepsReachTheOwnerAsCodes) {
    static std::vector<float> codes;
    codes.clear();
    t.scroll->onChange = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float v) { codes.push_back(v); };
    // 0x200 gives code 16 and 0x100 gives 17; adding 0x400 raises either by 2, to 18 and 19. The
    // owner gets the code in the place where a slider would pass its position.
    for (uint32_t f : {0x200u, 0x600u, 0x100u, 0x500u})
        SctrlSetPosition(t.scroll, 0.0, f | kSctrlCallChange);
    EXPECT_EQ((std::vector<float>{16, 18, 17, 19}), codes);
}

TEST_F(SctrlTest, ChangeCallbackOrderAndSurface) {
    static std::vector<std::string> log;
    log.clear();
    g_SctrlPeers.ValueToSurface = [](SctrlControl*, double p) { log.push_back("surface " + std::to_string(int(p * 100))); };
    // Strip 1 is used so that the track number in the log differs from 0 and shows that the
    // callback got the fader's own track.
    SctrlControl* f = t.stripFader[1];
    f->onChange = [](SctrlControl*, ProjektInfo*, int32_t track, int32_t, float v) {
        log.push_back("change " + std::to_string(track) + " " + std::to_string(int(v * 100)));
    };
    f->onRelease = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { log.push_back("release"); };
    SctrlSetPosition(f, 0.25, kSctrlCallChange | kSctrlCallRelease);
    SctrlSetPosition(f, 0.5, kSctrlNoSurface);  // a refresh: nothing echoed
    EXPECT_EQ((std::vector<std::string>{"change 1 25", "surface 25", "release"}), log);
    EXPECT_EQ(1, t.root.skipBackground);
}

// ---- Links and selection ------------------------------------------------------------------

struct LinkCase {
    // It also becomes the last part of the generated test's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* what;
    // Inversion counts between the two ends: with one end inverted 0.8 arrives as 0.2, with both
    // inverted the two cancel and 0.8 arrives as 0.8.
    uint32_t flagsA, flagsB;
    int32_t id;  // element id of both (200: a level element)
    // a0 and b0 are the positions at the moment of linking, and a relative link keeps their
    // distance: A going from 0.5 to 0.6 takes B from 0.2 to 0.3, or to 0.1 if B is inverted.
    double a0, b0, aNew, bExpected;
};

class SctrlLinkTest : public SctrlTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SctrlLinkTest, LinkedFaderFollows) {
    const LinkCase& c = GetParam();
    // A level law that is not linear: equal dB offsets differ from equal position offsets.
    g_SctrlPeers.FaderPosToLevel = [](double p) { return p * p; };
    // The max keeps a level below zero from turning into NaN in the square root.
    g_SctrlPeers.LevelToFaderPos = [](double l) { return std::sqrt(std::max(0.0, l)); };
    static int changesA, changesB;
    changesA = changesB = 0;
    SctrlControl* a = t.stripFader[0];
    SctrlControl* b = t.stripFader[1];
    // Ids and positions are in place before SctrlSetLink, since a relative link takes its
    // reference positions when it is made.
    a->elementId = b->elementId = c.id;
    a->position = c.a0;
    b->position = c.b0;
    a->onChange = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++changesA; };
    b->onChange = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++changesB; };
    SctrlSetLink(a, 65001, c.flagsA);
    SctrlSetLink(b, 65001, c.flagsB);
    SctrlSetPosition(a, c.aNew, kSctrlCallChange | kSctrlPropagate);
    EXPECT_NEAR(c.bExpected, b->position, 1e-9);
    EXPECT_DOUBLE_EQ(c.aNew, a->position);  // never set again through its own group
    // One call on each side: the change reaches the partner once and does not come back round the
    // group to A.
    EXPECT_EQ(1, changesA);
    EXPECT_EQ(1, changesB);
}

// In the last case the link hands over the level: A at 0.6 has level 0.36, and B takes the
// position for 0.36, again 0.6, whatever its old 0.8 was.
INSTANTIATE_TEST_SUITE_P(
    Links, SctrlLinkTest,
    ::testing::Values(
        LinkCase{"absolute_one_inverted", 0, kSctrlLinkInverted, 100, 0.5, 0.5, 0.8, 0.2},
        LinkCase{"absolute_both_inverted", kSctrlLinkInverted, kSctrlLinkInverted, 100, 0.5, 0.5, 0.8, 0.8},
        LinkCase{"relative", kSctrlLinkRelative, kSctrlLinkRelative, 100, 0.5, 0.2, 0.6, 0.3},
        LinkCase{"relative_target_inverted", kSctrlLinkRelative, kSctrlLinkRelative | kSctrlLinkInverted, 100, 0.5,
                 0.2, 0.6, 0.1},
        // Level domain: A 0.25 -> 0.36 (+0.11), B 0.64 -> 0.75, so B's position is sqrt(0.75).
        LinkCase{"relative_db_keeps_level_offsets", kSctrlLinkRelative, kSctrlLinkRelative, kVolumeFader, 0.5, 0.8,
                 0.6, std::sqrt(0.75)},
        LinkCase{"absolute_db_takes_the_level", 0, 0, kVolumeFader, 0.5, 0.8, 0.6, 0.6}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.what); });

TEST_F(SctrlTest, NotifyOfAMouseChangeEndsTheGestureAcrossTheGroup) {
    static std::vector<std::string> log;
    log.clear();
    static bool alt;
    alt = false;
    // 0x12 is the virtual key code of Alt. The lambda reads the static, so the test can press and
    // release the key between calls.
    g_SctrlPeers.KeyDown = [](int32_t vk) -> int32_t { return vk == 0x12 && alt; };
    SctrlControl* a = t.stripFader[0];
    SctrlControl* b = t.stripFader[1];
    a->position = b->position = 0.5;
    SctrlSetLink(a, 65004, kSctrlLinkRelative);
    SctrlSetLink(b, 65004, kSctrlLinkRelative);
    for (SctrlControl* c : {a, b}) {
        c->onChange = [](SctrlControl*, ProjektInfo*, int32_t track, int32_t, float) {
            log.push_back("change " + std::to_string(track));
        };
        c->onRelease = [](SctrlControl*, ProjektInfo*, int32_t track, int32_t, float) {
            log.push_back("release " + std::to_string(track));
        };
    }
    a->position = 0.7;  // moved by the mouse, then told
    // The position was already written, so the old one is gone from the control and the partner's
    // move has to come from the references kept with the link: A went from 0.5 to 0.7, so B
    // follows by 0.2.
    SctrlNotify(a, kSctrlCallChange | kSctrlPropagate | kSctrlCallRelease);
    EXPECT_NEAR(0.7, b->position, 1e-12);
    // The source reports its change first and its release last, with both of the partner's calls
    // in between, so the gesture is still open at the source while the group follows.
    EXPECT_EQ((std::vector<std::string>{"change 0", "change 1", "release 1", "release 0"}), log);
    // With Alt the references are taken again: the offset changes, the partner stays.
    alt = true;
    // A drops to 0.2 while B stays at 0.7, so the distance is now 0.5. Moving A to 0.3 without Alt
    // then puts B at 0.8.
    a->position = 0.2;
    SctrlNotify(a, kSctrlPropagate);
    EXPECT_NEAR(0.7, b->position, 1e-12);
    alt = false;
    a->position = 0.3;
    SctrlNotify(a, kSctrlPropagate);
    EXPECT_NEAR(0.8, b->position, 1e-12);
    // The scroll bar reports its step code, or its drag fraction without one.
    static float got;
    t.scroll->onChange = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float v) { got = v; };
    t.scroll->dragFraction = 0.25;
    SctrlNotify(t.scroll, kSctrlCallChange);
    EXPECT_FLOAT_EQ(0.25f, got);
    // The drag fraction is still 0.25 here, so a step code takes precedence over it.
    t.scroll->stepCode = 17;
    SctrlNotify(t.scroll, kSctrlCallChange);
    EXPECT_FLOAT_EQ(17.0f, got);
}

TEST_F(SctrlTest, LinkedButtonsToggleUnlessShiftIsHeld) {
    static bool shift;
    shift = false;
    // 0x10 is the virtual key code of Shift.
    g_SctrlPeers.KeyDown = [](int32_t vk) -> int32_t { return vk == 0x10 && shift; };
    for (int i = 0; i < 3; ++i) {
        SctrlSetLink(t.stripMute[i], 65002, 0);
        // The callback does nothing but has to be there: a toggle asked for with kSctrlCallChange
        // has no effect on a button without one, as ButtonStatesAndToggleRequests shows.
        t.stripMute[i]->onChange = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {};
    }
    SctrlSetPosition(t.stripMute[0], 1.0, kSctrlCallChange | kSctrlPropagate);
    EXPECT_EQ(1, t.stripMute[1]->buttonState);
    EXPECT_EQ(1, t.stripMute[2]->buttonState);
    EXPECT_TRUE(!(t.stripMute[1]->state & kSctrlStateReleased));
    shift = true;
    SctrlSetPosition(t.stripMute[0], 0.0, kSctrlCallChange | kSctrlPropagate);
    EXPECT_EQ(1, t.stripMute[1]->buttonState);
}

TEST_F(SctrlTest, SelectedSlidersMoveByTheSameAmount) {
    t.stripFader[0]->position = 0.5;
    t.stripFader[1]->position = 0.2;
    t.knob->position = 0.9;
    SctrlSetSelected(t.stripFader[0], 1);
    SctrlSetSelected(t.stripFader[1], 1);
    SctrlSetSelected(t.knob, 1);
    EXPECT_EQ(3, t.root.selectionCount);
    // Nothing is linked here; kSctrlPropagate also carries the change through the selection. The
    // fader moves by 0.1, so the others go from 0.2 to 0.3 and from 0.9 to 1.0.
    SctrlSetPosition(t.stripFader[0], 0.6, kSctrlPropagate);
    EXPECT_NEAR(0.3, t.stripFader[1]->position, 1e-12);
    EXPECT_NEAR(1.0, t.knob->position, 1e-12);  // 0.9 + 0.1
    EXPECT_DOUBLE_EQ(1.0, t.stripFader[2]->position);  // not selected: untouched
}

TEST_F(SctrlTest, CtrlClickOfAnotherKindReplacesTheSelection) {
    SctrlSelect(&t.root, t.stripMute[0], 0);
    // The third argument holds the mouse message's key bits: 0x8 for Ctrl, 0x4 for Shift, so 0xC
    // below is both.
    SctrlSelect(&t.root, t.stripMute[1], 0x8);
    EXPECT_EQ(2, t.root.selectionCount);
    EXPECT_EQ(t.stripMute[1], t.root.focus);
    SctrlSelect(&t.root, t.knob, 0x8);
    EXPECT_EQ(1, t.root.selectionCount);
    EXPECT_FALSE(t.stripMute[0]->style & kSctrlStyleSelected);
    EXPECT_FALSE(t.stripMute[1]->style & kSctrlStyleSelected);
    EXPECT_TRUE(t.knob->style & kSctrlStyleSelected);
    EXPECT_EQ(t.knob, t.root.focus);
    // Ctrl on the same kind adds; Ctrl on a selected one removes it; Ctrl+Shift inverts.
    SctrlSelect(&t.root, t.stripFader[0], 0x8);
    // A fader joins a selected knob, so "kind" here means the family of value controls and not the
    // exact kind. A button and a knob, as above, do not mix.
    EXPECT_EQ(2, t.root.selectionCount);
    SctrlSelect(&t.root, t.knob, 0x8);
    EXPECT_EQ(1, t.root.selectionCount);
    SctrlSelect(&t.root, t.stripFader[0], 0xC);
    EXPECT_TRUE(t.stripFader[0]->linkFlags & kSctrlLinkInverted);
    // A plain click on nothing clears everything.
    SctrlSelect(&t.root, nullptr, 0);
    EXPECT_EQ(0, t.root.selectionCount);
    EXPECT_EQ(nullptr, t.root.focus);
}

// Clicking one member is enough, but the selection does not go beyond the group: the fader of
// strip 1 is not linked, so the count stays at 2.
TEST_F(SctrlTest, SelectingALinkedControlSelectsItsGroup) {
    SctrlSetLink(t.stripFader[0], 65003, 0);
    SctrlSetLink(t.stripFader[2], 65003, 0);
    SctrlSelect(&t.root, t.stripFader[0], 0);
    EXPECT_EQ(2, t.root.selectionCount);
    EXPECT_TRUE(t.stripFader[2]->style & kSctrlStyleSelected);
}

TEST_F(SctrlTest, CopyLinkGroupTakesTheFirstFreeIdAboveTheMixersOwn) {
    // The mixer's own ids (64000, 64064-64070, track pairs below 64000) stay below the range.
    static_assert(kSctrlFirstLinkId > 64070 && kSctrlLastLinkId == 70000);
    // Takes 65000 away, so the next free id must be 65001.
    SctrlSetLink(t.knob, 65000, 0);
    SctrlSetSelected(t.stripFader[0], 1);
    SctrlSetSelected(t.stripFader[1], 1);
    SctrlCopyLinkGroup(&t.root, t.stripFader[0], 1);
    EXPECT_EQ(65001, t.stripFader[0]->linkGroup);
    EXPECT_EQ(65001, t.stripFader[1]->linkGroup);
    EXPECT_TRUE(t.stripFader[1]->linkFlags & kSctrlLinkLevel);  // a level element
    SctrlCopyLinkGroup(&t.root, t.stripFader[0], 0);
    EXPECT_EQ(0, t.stripFader[0]->linkGroup);
    // Every id in use: nothing changes.
    for (int32_t id = kSctrlFirstLinkId; id <= kSctrlLastLinkId; ++id) {
        // Pictures are no value controls, yet their link ids count as used. The id is written
        // straight into the field, which is enough for the search for a free one.
        SctrlControl* p = SctrlCreateChild(t.head, SctrlPicture, 0, 0, 1, 1);
        p->linkGroup = id;
    }
    SctrlCopyLinkGroup(&t.root, t.stripFader[0], 1);
    EXPECT_EQ(0, t.stripFader[0]->linkGroup);
}

TEST_F(SctrlTest, FreeingAControlClearsTheRootsPointersAndTheSelection) {
    SctrlSelect(&t.root, t.knob, 0);
    t.root.hover = t.knob;
    t.root.captured = t.knob;
    ASSERT_EQ(1, t.root.selectionCount);
    SctrlFree(t.knob);
    EXPECT_EQ(nullptr, t.root.focus);
    EXPECT_EQ(nullptr, t.root.hover);
    EXPECT_EQ(nullptr, t.root.captured);
    EXPECT_EQ(0, t.root.selectionCount);
    // The picture is what remains in the group.
    EXPECT_EQ(1, t.head->childCount);
    // A plain group is unlinked and released with its children.
    SctrlFree(t.head);
    // The scroll bar and the container. The group and its picture are released now, so t.head and
    // t.picture must not be used any more.
    EXPECT_EQ(2, t.root.childCount);
    EXPECT_EQ(nullptr, SctrlFind(&t.root, 700, -1, -1));
}

TEST_F(SctrlTest, ValueTextAndTheShownMixersDisplays) {
    static std::string shown;
    shown.clear();
    static SctrlControl* shownRoot;
    shownRoot = &t.root;
    g_SctrlPeers.ShownMixerRoot = [] { return shownRoot; };
    g_SctrlPeers.ShowValueField = [](ProjektInfo*, const char* text) { shown = text; };
    SctrlControl* f = t.stripFader[0];
    f->position = 0.25;
    // The text is made with the control's default format "%.2f" and stored in the control whether
    // or not it is shown anywhere.
    SctrlUpdateValueText(f, 0);
    EXPECT_STREQ("0.25", f->valueText);
    EXPECT_EQ("", shown);  // not the focus
    t.root.focus = f;
    SctrlUpdateValueText(f, 0);
    EXPECT_EQ("0.25", shown);
    // A formatValue callback takes the place of the format string and writes the control's text
    // buffer itself, so it must keep to the size of that buffer.
    f->formatValue = [](SctrlControl* c) { std::snprintf(c->valueText, sizeof c->valueText, "%+.1f dB", -6.0); };
    SctrlUpdateValueText(f, 0);
    EXPECT_EQ("-6.0 dB", shown);
}

TEST_F(SctrlTest, SurfaceResyncSendsVisibleOrAll) {
    static int buttons, values;
    buttons = values = 0;
    g_SctrlPeers.ButtonToSurface = [](SctrlControl*, int32_t) { ++buttons; };
    g_SctrlPeers.ValueToSurface = [](SctrlControl*, double) { ++values; };
    // Hides one fader, so the first resync sends two faders and the knob, and the second, asked
    // for everything, sends four values. The scroll bar and the picture are not among them.
    t.stripFader[2]->state &= ~uint32_t(kSctrlStateVisible);
    SctrlSurfaceResync(&t.root, 0);
    EXPECT_EQ(3, buttons);
    EXPECT_EQ(3, values);  // the knob and two faders
    buttons = values = 0;
    SctrlSurfaceResync(&t.root, 1);
    EXPECT_EQ(4, values);
}

}  // namespace
