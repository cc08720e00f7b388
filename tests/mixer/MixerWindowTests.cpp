// The mixer of an 8-track virtual project on the default skin, on the offscreen display: the
// strips built from the skin and their value laws, the root's accessors, rebuilding around a
// track change, the window opened with real mouse input into fader, pan, mute and solo, the
// fit of strips and zoom to the window, scrolling, the caption zoom and the window states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/SkinFolders.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/window/StripLinks.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "MixerSkinFixture.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "project/MixerChunks.h"

namespace {

using namespace mixer;
namespace t = ui::test;

// The double-click synthesis runs on this clock: every release moves it past the double-click time.
uint32_t g_now = 100000;
// Both Click and the hand-made drags add 1000 to this clock, so one press never joins with the
// next into a double-click.
uint32_t Clock() { return g_now; }

TEST(MixerLawTest, PanTextEqFrequencyAndTheirInverses) {
    struct Pan {
        double x;
        const char* text;
    } pans[] = {{0.5, "0.0"}, {0.25, "-6.0"}, {0.75, "6.0"}, {0.0, "-90"}, {1.0, "90"}, {0.004, "-90"}};
    for (const Pan& p : pans) {
        char text[16];
        PanText(p.x, text, sizeof text);
        // Near the end the display sticks at -90, the same value as for position 0. The way back
        // can't recover 0.004, so this case checks the conversion only and skips the round trip.
        if (p.x == 0.004) {
            EXPECT_DOUBLE_EQ(PanPosToDisplay(p.x), -90.0) << "the conversion gives -90 below b = 1";
            continue;
        }
        EXPECT_STREQ(text, p.text) << p.x;
        EXPECT_NEAR(PanDisplayToPos(PanPosToDisplay(p.x)), p.x, 1e-9) << p.x;
    }
    // Values beyond the display's range are held at the ends of the knob.
    EXPECT_DOUBLE_EQ(PanDisplayToPos(-200), 0.0);
    EXPECT_DOUBLE_EQ(PanDisplayToPos(200), 1.0);
    EXPECT_NEAR(KnobToEqFreq(0), 10.0, 1e-9);
    // The two ends fit 10 * 10^(3.4 x): 10 Hz at 0 and 10^4.4 = 25118.86 Hz at 1. A frequency
    // below 10 Hz goes to position 0 instead of a negative one.
    EXPECT_NEAR(KnobToEqFreq(1), 25118.86, 0.01);
    for (double f : {10.0, 100.0, 1000.0, 12000.0}) EXPECT_NEAR(KnobToEqFreq(EqFreqToKnob(f)), f, 1e-6 * f);
    EXPECT_EQ(EqFreqToKnob(0.5), 0.0);
}

// Each test starts with eight named tracks at unity gain and a built mixer root, the window still
// closed. Most tests work on the controls directly; those with real mouse input call Open first.
class MixerTest : public mixertest::MixerSkinFixture {
protected:
    void SetUp() override {
        MixerSkinFixture::SetUp();
        LoadSkin(Clock);
        Make(8);
    }
    // The skin must be loaded before this runs, since MixerCreateRoot builds the strips from it.
    // The names count from one, so T(2) is called "Track 3".
    void Make(int32_t n) {
        ProjektInfo* pi = Vip(std::vector<mixertest::TrackSpec>(size_t(n)));
        pi->pi_Rate = 44100;
        pi->pi_State |= kPsNoUndo;  // the bare record has no undo list
        pi->pi_OutputMode = 1;
        for (int32_t i = 0; i < n; ++i) {
            std::snprintf(T(i)->si_Name, sizeof T(i)->si_Name, "Track %d", i + 1);
            T(i)->si_Volume = 32767;
            T(i)->si_Rt.tr_Equalizer.eq_Bands[i % 4].eb_FrequencyHz = 1000.0f;
        }
        ASSERT_EQ(MixerCreateRoot(pi), 1);
        SetMixerProject(pi);
        root = MixerRootOf(pi);
        ASSERT_NE(root, nullptr);
    }
    SctrlControl* C(int32_t id, int32_t track, int32_t column = 0) { return SctrlFind(root, id, track, column); }
    void Change(SctrlControl* c, double x) { SctrlSetPosition(c, x, kSctrlCallChange | kSctrlRefreshText); }
    HWND Open() {
        ToggleMixerWindow(pi_.get());
        ui::PumpPendingMessages();
        return GetMixerWindow(nullptr);
    }
    // Gives layout units, which match window pixels only while the zoom is 1.
    POINT Centre(SctrlControl* c) { return POINT{(c->left + c->right) / 2, (c->top + c->bottom) / 2}; }
    // Near a button's lower right corner: the default skin lays knobs over the others' middles.
    void Click(HWND h, SctrlControl* c, uint32_t keys = 0) {
        // The point isn't scaled here, so a click lands on its button only at zoom 1.
        const POINT p{c->right - 2, c->bottom - 2};
        t::SendMouse(h, t::kLeftDown, p.x, p.y, keys);
        t::SendMouse(h, t::kLeftUp, p.x, p.y, keys);
        g_now += 1000;
        ui::PumpPendingMessages();
    }

    SctrlControl* root = nullptr;
};

TEST_F(MixerTest, EvenStripsCarryCaptionPicturesOddStripsTheLinkButton) {
    EXPECT_EQ(root->stripCount, 8);
    // The first and the last pair stand for all: within a pair the even strip carries the captions
    // and the odd one the link button.
    for (int32_t track : {0, 1, 6, 7}) {
        const bool odd = track & 1;
        for (int32_t id : {kElStaticMute, kElStaticSolo, kElStaticDirx, kElStaticAuto})
            EXPECT_EQ(C(id, track) != nullptr, !odd) << track << " " << id;
        SctrlControl* link = C(kElTrackLink, track);
        ASSERT_EQ(link != nullptr, odd) << track;
        if (link) {
            EXPECT_STREQ(link->caption, "Link");
        }
        // The layout placed the controls off their creation place.
        SctrlControl* fader = C(kElVolumeFader, track);
        ASSERT_NE(fader, nullptr);
        // A control is created small and gets its real size from the skin's layout, so a tall
        // fader shows that the layout was applied.
        EXPECT_GT(fader->height, 10) << track;
    }
    EXPECT_STREQ(C(kElStaticMute, 0)->caption, "Mute");
    EXPECT_STREQ(C(kElTrackInfo, 3)->caption, "Track 4");
    for (int32_t n = 0; n < 4; ++n) EXPECT_NE(C(kElAuxKnob, 2, n), nullptr) << n;
}

TEST_F(MixerTest, StripKnobsSetTheTrackAndShowTheirTexts) {
    SampleInfo* t2 = T(2);
    struct Case {
        int32_t id, column;
        double x;
        const char* text;
    } cases[] = {
        {kElEqKnob, 0, 0.5, "Lo"}, {kElEqKnob, 3, 0.5, "MH"}, {kElEqKnob, 1, 0.75, "10.0"},
        {kElDelayKnob, 0, 0.0, "off"}, {kElDelayKnob, 0, 1.0, "100"}, {kElDelayKnob, 0, 0.5, "50.0"},
        {kElDistKnob, 0, 0.5, "off"}, {kElDynKnob, 0, 0.0, "off"}, {kElDynKnob, 0, 0.5, "6.0"},
        {kElGainFader, 0, 0.75, "6.0"}, {kElPanKnob, 0, 0.25, "-6.0"},
    };
    // The rows run in order on the same strip, so the last row for a knob decides what the records
    // hold afterwards. An equalizer knob shows its band's name at the centre and the gain in dB
    // elsewhere.
    for (const Case& c : cases) {
        SctrlControl* k = C(c.id, 2, c.column);
        ASSERT_NE(k, nullptr) << c.id;
        Change(k, c.x);
        EXPECT_STREQ(k->valueText, c.text) << c.id << " at " << c.x;
    }
    EXPECT_FLOAT_EQ(t2->si_Rt.tr_Equalizer.eq_Bands[1].eb_GainDb, 10.0f);
    EXPECT_FLOAT_EQ(t2->si_Rt.tr_Dynamics.ratio, 6.0f);
    // The last delay row is 0.5, and half of 32767 is 16383.5, cut to 16383.
    EXPECT_EQ(t2->si_Rt.tr_Echo.el_Wet, 16383);
    EXPECT_EQ(t2->si_Pan, PanPosToValue(0.25));
    // The gain fader at 0.75 is +6 dB: 65535 * 1.99526 - 32768 = 97991. One step is allowed for
    // the rounding of the position.
    EXPECT_NEAR(t2->si_Volume2, int32_t(65535 * std::pow(10.0, 0.3)) - 32768, 1);
    EXPECT_EQ(C(kElPanKnob, 2)->defaultPosition, 0.5);
    EXPECT_EQ(C(kElDistKnob, 2)->defaultPosition, 0.5);
}

TEST_F(MixerTest, SwitchesFollowTheirKnobsOnlyAwayFromTheNeutralValue) {
    SampleInfo* t = T(4);
    SctrlControl *eq = C(kElEqKnob, 4, 0), *eqButton = C(kElEqButton, 4);
    // A very small move is enough: the switch is decided by whether the band is off its neutral
    // value and not by a threshold that could be heard.
    Change(eq, 0.5001);
    EXPECT_FALSE(t->si_Rt.tr_Flags & kStripEqBypassed) << "a band away from centre switches the EQ on";
    EXPECT_EQ(eqButton->buttonState, 1);
    Change(eq, 0.5);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kStripEqBypassed) << "centred and no other band: off";
    EXPECT_EQ(eqButton->buttonState, 0);
    Change(C(kElEqKnob, 4, 2), 0.6);
    // Band 2 still holds content, so centring band 0 must not bypass the whole equalizer. Only
    // when the last band returns to neutral does the switch go off.
    Change(eq, 0.5);
    EXPECT_FALSE(t->si_Rt.tr_Flags & kStripEqBypassed) << "another band still has content";

    Change(C(kElDelayKnob, 4), 0.0);
    EXPECT_FALSE(t->si_Rt.tr_Flags & kStripDelayOn) << "0 leaves the switch as it was";
    Change(C(kElDelayKnob, 4), 0.2);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kStripDelayOn);
    EXPECT_EQ(C(kElDelayButton, 4)->buttonState, 1);
    Change(C(kElDistKnob, 4), 0.5);
    EXPECT_FALSE(t->si_Rt.tr_Flags & kStripDistOn);
    Change(C(kElDistKnob, 4), 0.75);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kStripDistOn);
    // The distortion knob has its neutral point in the middle: 0.75 is halfway to the end and
    // gives 50 of 100.
    EXPECT_EQ(t->si_Rt.tr_Dynamics.distortionAmount, 50);

    // No plug-ins on the track: the switch stays on (the plug-in dialog is the way to add one).
    SctrlControl* dirx = C(kElDirxButton, 4);
    // Asks for off, but the button ends up on and so does the flag, because a track without
    // plug-ins refuses to be switched off here.
    SctrlSetPosition(dirx, 0.0, kSctrlCallChange);
    EXPECT_EQ(dirx->buttonState, 1);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kStripPlugins);
}

TEST_F(MixerTest, RefreshersShowTheTrackRecords) {
    SampleInfo* t = T(5);
    t->si_Pan = PanPosToValue(0.75);
    t->si_Volume = FaderPosToVolumeLevel(0.3f);
    t->si_Rt.tr_Equalizer.eq_Bands[2].eb_GainDb = -10.0f;
    t->si_Rt.tr_Equalizer.eq_Bands[3].eb_Type = 4;
    t->si_Rt.tr_Echo.el_Wet = 32767;
    // The records were written directly, so until this call the strip still shows the old values.
    MixerUpdateTrackStrip(pi_.get(), t);
    EXPECT_NEAR(C(kElPanKnob, 5)->position, 0.75, 1e-4);
    EXPECT_STREQ(C(kElPanKnob, 5)->valueText, "6.0");
    EXPECT_NEAR(C(kElVolumeFader, 5)->position, 0.3, 1e-3);
    EXPECT_NEAR(C(kElEqKnob, 5, 2)->position, 0.25, 1e-6);
    // The grey look comes from the band's type and not from its gain, so band 2, which has -10 dB,
    // must not get it.
    EXPECT_TRUE(C(kElEqKnob, 5, 3)->style & kSctrlStyleAwayFromDefault) << "a band of type 4 is greyed";
    EXPECT_FALSE(C(kElEqKnob, 5, 2)->style & kSctrlStyleAwayFromDefault);
    EXPECT_DOUBLE_EQ(C(kElDelayKnob, 5)->position, 1.0);
}

TEST_F(MixerTest, TracksAndPartnersOfTheRoot) {
    EXPECT_EQ(GetVipTrack(pi_.get(), 3), T(3));
    EXPECT_EQ(GetVipTrack(pi_.get(), 8), nullptr);
    // Large indices are refused like the first one past the end, and so is a missing project: the
    // result is null and not a wrapped or clamped track.
    EXPECT_EQ(GetVipTrack(pi_.get(), 0xFFFF), nullptr);
    EXPECT_EQ(GetVipTrack(nullptr, 0), nullptr);
    // Partners are fixed by parity: an odd track pairs with the one before it, an even track with
    // the one after.
    EXPECT_EQ(GetStripPartnerTrack(pi_.get(), T(3)), T(2));
    EXPECT_EQ(GetStripPartnerTrack(pi_.get(), T(4)), T(5));
    // A project of another kind has no tracks to give, even though the list is still filled. The
    // kind is put back because the rest of the test needs it.
    pi_->pi_Kind = kProjektWave;
    EXPECT_EQ(GetVipTrack(pi_.get(), 3), nullptr);
    pi_->pi_Kind = kProjektVip;
    // One track: no partner.
    while (TrackCount(pi_.get()) > 1) {
        // Taking out index 1 again and again leaves track 0 alone. The records are still held by
        // the fixture; only their links in the project's list go.
        ListUnlink(AsNode(TrackAt(pi_.get(), 1)), &pi_->pi_Mode);
    }
    EXPECT_EQ(GetStripPartnerTrack(pi_.get(), T(0)), nullptr);
}

TEST_F(MixerTest, ARebuildAfterDeletingATrackKeepsTheOtherStripsLinkGroups) {
    // Two strips behind the deleted track get groups of their own, with different controls and
    // flags, so a mix-up between strips would show.
    SctrlSetLink(C(kElVolumeFader, 3), 65001, kSctrlLinkLevel);
    SctrlSetLink(C(kElPanKnob, 6), 65002, 0);
    // The strips are detached while the track list is still whole. Then the track is unlinked, and
    // the rebuild makes strips for the seven that are left.
    MixerDetachStrips(pi_.get());
    EXPECT_EQ(root->stripCount, 0);
    ListUnlink(AsNode(T(0)), &pi_->pi_Mode);
    MixerRebuildStrips(pi_.get());
    ASSERT_EQ(root->stripCount, 7);
    EXPECT_EQ(C(kElVolumeFader, 2)->linkGroup, 65001) << "track 3 is the third now";
    EXPECT_EQ(C(kElVolumeFader, 2)->linkFlags, kSctrlLinkLevel);
    EXPECT_EQ(C(kElPanKnob, 5)->linkGroup, 65002);
    // The groups have to move with their tracks, from 3 to 2 and from 6 to 5. Strip 0 never had a
    // group and must not pick one up.
    EXPECT_EQ(C(kElPanKnob, 0)->linkGroup, 0);
    // Parity is worked out anew: the strip that used to be track 1 had the link button, but as
    // strip 0 it no longer gets one.
    EXPECT_EQ(C(kElTrackLink, 0), nullptr) << "the first strip is even now";
    EXPECT_NE(C(kElTrackLink, 1), nullptr);
}

// The root and every strip laid out from one read of the skin's file, by a rebuild and by a
// new layout, hold what a read of the file for each of them gives.
TEST_F(MixerTest, OneReadOfTheLayoutServesTheRootAndEveryStrip) {
    std::vector<SctrlControl*> strips;
    // The fader's parent is the strip group, which is what SctrlLoadLayout needs below.
    for (int32_t i = 0; i < 8; ++i) strips.push_back(C(kElVolumeFader, i)->parent);
    // Writes down place, size, pictures, style and colours of every direct child of the root and
    // of the strips, one line each. Comparing two such lists finds any difference. The pictures
    // are compared by address, so both ways must lead to the same loaded bitmaps.
    auto look = [&] {
        std::vector<std::string> out;
        auto add = [&](SctrlControl* g) {
            for (ListNode* n = ListFirst(&g->childList); n && n != ListEnd(&g->childList); n = n->ln_Succ) {
                const SctrlControl* c = FromNode<SctrlControl>(n);
                char line[160];
                std::snprintf(line, sizeof line, "%d %d %d %d %d %d %p %p %x %d %d", int(c->elementId), int(c->column),
                              int(c->left), int(c->top), int(c->right), int(c->bottom), static_cast<void*>(c->bitmaps[0]),
                              static_cast<void*>(c->bitmaps[1]), unsigned(c->style), int(c->textColor), int(c->valueColor));
                out.push_back(line);
            }
        };
        add(root);
        for (SctrlControl* s : strips) add(s);
        return out;
    };
    // Sets every strip control to size zero, so that the later match can only come from a layout
    // that really ran.
    auto disturb = [&] {
        for (SctrlControl* s : strips)
            for (ListNode* n = ListFirst(&s->childList); n && n != ListEnd(&s->childList); n = n->ln_Succ)
                SctrlResize(FromNode<SctrlControl>(n), 0, 0);
    };
    const std::vector<std::string> made = look();
    for (SctrlControl* s : strips) SctrlLoadLayout(s, "mixer.ini", 0, kTrackStripElements, nullptr);
    EXPECT_EQ(made, look()) << "the strips of the rebuild";
    disturb();
    // Guards the test itself: if the snapshot couldn't see the disturbance, the comparisons before
    // and after it would prove nothing.
    EXPECT_NE(made, look()) << "the look sees the strips";
    MixerApplyLayout(pi_.get());
    // The shared read is recorded first. Then the root and each strip are laid out again by a read
    // of their own, and both results have to be the same.
    const std::vector<std::string> applied = look();
    SctrlLoadLayout(root, "mixer.ini", 0, kMasterElements, nullptr);
    for (SctrlControl* s : strips) SctrlLoadLayout(s, "mixer.ini", 0, kTrackStripElements, nullptr);
    EXPECT_EQ(applied, look()) << "a new layout";
}

TEST_F(MixerTest, FitShowsWholeColumnsAndNeverZoomsAboveOne) {
    // Head, tail and master area take a fixed width; what is left is shared out in columns, and
    // one column holds a pair of strips.
    const int32_t fixed = MixerSkin.headWidth + MixerSkin.tailWidth + MixerSkin.masterWidth;
    const int32_t tw = MixerSkin.trackWidth, h = MixerSkin.mixerHeight;
    struct Case {
        double columns;
        int32_t height, strips;
        double zoom;
    } cases[] = {
        {2.4, h, 4, 1.0}, {2.6, h, 6, 1.0}, {3.0, h + 300, 6, 1.0}, {0.3, h, 0, 1.0}, {9.0, h, 8, 1.0},
        {2.0, h / 2, 4, 0.5},
    };
    for (const Case& c : cases) {
        // The client width is made from the wanted columns and the zoom. The count is rounded to
        // whole columns: 2.4 becomes 2 columns or 4 strips, 2.6 becomes 3 or 6 strips, 0.3 becomes
        // none, and 9 stops at the 8 tracks there are.
        MixerFitToWindow(pi_.get(), int32_t(c.zoom * (fixed + c.columns * tw)), c.height);
        EXPECT_EQ(root->visibleStrips, c.strips) << c.columns;
        // The zoom follows the height: half the skin's height gives 0.5, while 300 extra pixels
        // still give 1.0.
        EXPECT_DOUBLE_EQ(root->zoomY, c.zoom) << c.columns;
        int32_t shown = 0;
        // Counts the strips one by one, so the stored number and the strips really shown can't
        // drift apart.
        for (int32_t i = 0; i < 8; ++i) shown += IsTrackStripVisible(pi_.get(), i);
        EXPECT_EQ(shown, c.strips) << c.columns;
    }
}

TEST_F(MixerTest, ScrollingInPairsStopsAtAnEvenFirstStrip) {
    const int32_t fixed = MixerSkin.headWidth + MixerSkin.tailWidth + MixerSkin.masterWidth;
    // Three columns show six of the eight strips, so the first strip can be at most 8 - 6 = 2.
    MixerFitToWindow(pi_.get(), fixed + 3 * MixerSkin.trackWidth, MixerSkin.mixerHeight);
    ASSERT_EQ(root->visibleStrips, 6);
    const int32_t x0 = C(kElVolumeFader, 0)->left;
    MixerScrollTo(pi_.get(), 100, 0);
    EXPECT_EQ(root->firstStrip, 2);
    EXPECT_FALSE(IsTrackStripVisible(pi_.get(), 1));
    EXPECT_TRUE(IsTrackStripVisible(pi_.get(), 7));
    EXPECT_EQ(C(kElVolumeFader, 2)->left, x0) << "the first shown pair takes the first column";
    // Strip 6 is two pairs after strip 2, so it lies two column widths to the right of the first
    // column.
    EXPECT_EQ(C(kElVolumeFader, 6)->left, x0 + 2 * MixerSkin.trackWidth);
    MixerScrollTo(pi_.get(), 3, 0);
    // An odd target would split a pair, and this one is also past the last possible start, so the
    // view stays at 2.
    EXPECT_EQ(root->firstStrip, 2);
    MixerScrollTo(pi_.get(), -5, 0);
    EXPECT_EQ(root->firstStrip, 0);
    EXPECT_EQ(C(kElVolumeFader, 0)->left, x0);
    // ensureVisible: a strip right of the view brings it in at the right edge.
    MixerScrollTo(pi_.get(), 7, 1);
    // Strip 7 fits into a view of six only when the view starts at 2, so the scroll goes just as
    // far as needed. Strip 3 below lies within 2 to 7 and moves nothing.
    EXPECT_EQ(root->firstStrip, 2);
    MixerScrollTo(pi_.get(), 3, 1);
    EXPECT_EQ(root->firstStrip, 2) << "already visible";
}

TEST_F(MixerTest, WindowStateSlotsRoundTripHiddenRowsStripsAndZoom) {
    const int32_t fixed = MixerSkin.headWidth + MixerSkin.tailWidth + MixerSkin.masterWidth;
    MixerFitToWindow(pi_.get(), fixed + 2 * MixerSkin.trackWidth, MixerSkin.mixerHeight);
    root->rootFlags |= kHideFx;
    // The flag was set by hand just above; this call applies it to the rows of the strips.
    MixerToggleRow(pi_.get(), kVisualFx, 1);
    MixerScrollTo(pi_.get(), 2, 0);
    MixerSaveWindowState(pi_.get(), 2);
    const uint8_t* slot = GetMixerRecords(pi_.get(), 0)->mr_Memories[2];
    int32_t words[6];
    // The slot is a plain byte array, so the words are copied out instead of being read through a
    // cast pointer, which might not be aligned.
    std::memcpy(words, slot, sizeof words);
    EXPECT_EQ(words[0] & 1, 1);
    EXPECT_EQ(words[1], 2);
    // Four strips are visible, so 5 is stored. Anyone who reads the word back has to take the one
    // off again.
    EXPECT_EQ(words[2], 5) << "visible strips + 1";
    EXPECT_TRUE(words[4] & kHideFx);
    EXPECT_EQ(words[5], MixerSkin.mixerHeight);

    // Scroll position and hidden row are both changed back, so that the restore has something to
    // do and can't pass by accident.
    MixerScrollTo(pi_.get(), 0, 0);
    root->rootFlags &= ~kHideFx;
    MixerToggleRow(pi_.get(), kVisualFx, 0);
    MixerRestoreWindowState(pi_.get(), 2);
    EXPECT_TRUE(root->rootFlags & kHideFx);
    EXPECT_EQ(root->firstStrip, 2);
    EXPECT_EQ(root->visibleStrips, 4);
    EXPECT_FALSE(C(kElDynKnob, 2)->state & kSctrlStateVisible) << "the fx row is hidden again";
    // An empty slot changes nothing.
    MixerRestoreWindowState(pi_.get(), 4);
    // Slot 4 was never saved. Its valid bit is clear, so the restore has to leave the view as it
    // is.
    EXPECT_EQ(root->firstStrip, 2);
}

TEST_F(MixerTest, RealInputMovesFaderAndPanAndShiftSoloIsExclusive) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(IsMixerWindowOpen(), 1);
    SctrlControl* fader = C(kElVolumeFader, 2);
    ASSERT_TRUE(fader->state & kSctrlStateVisible);
    const double before = fader->position;
    // On the handle: a press beside it pages instead of dragging.
    const POINT p{(fader->left + fader->right) / 2,
                  fader->top + int32_t((1.0 - before) * (fader->height - fader->handleHeight)) + fader->handleHeight / 2};
    // The point is the middle of the fader's handle. The handle travels height minus handleHeight
    // pixels, with position 1 at the top, so its upper edge lies (1 - position) of that travel
    // below the fader's top.
    t::SendMouse(h, t::kLeftDown, p.x, p.y, 0);
    t::SendMouse(h, t::kMouseMove, p.x, p.y + 30, MK_LBUTTON);
    t::SendMouse(h, t::kLeftUp, p.x, p.y + 30, 0);
    g_now += 1000;
    ui::PumpPendingMessages();
    // Thirty pixels downwards lower the position by 30 divided by the handle's travel. The stored
    // level then goes through the snap near unity, so it is compared with the snapped value.
    EXPECT_NEAR(fader->position, before - 30.0 / (fader->height - fader->handleHeight), 0.01) << "dragged";
    EXPECT_NEAR(T(2)->si_Volume, SnapVolumeLevel(FaderPosToVolumeLevel(float(fader->position))), 1);
    EXPECT_EQ(T(0)->si_Volume, 32767);

    SctrlControl* pan = C(kElPanKnob, 0);
    const POINT q = Centre(pan);
    t::SendMouse(h, t::kLeftDown, q.x, q.y, 0);
    // Moves right and up at once. The test asks only for a value above the centre and for a stored
    // pan that matches the knob.
    t::SendMouse(h, t::kMouseMove, q.x + 20, q.y - 20, MK_LBUTTON);
    t::SendMouse(h, t::kLeftUp, q.x + 20, q.y - 20, 0);
    g_now += 1000;
    ui::PumpPendingMessages();
    EXPECT_GT(pan->position, 0.5);
    EXPECT_EQ(T(0)->si_Pan, PanPosToValue(pan->position));

    Click(h, C(kElMuteButton, 2));
    EXPECT_TRUE(TrackMixFlags(T(2)) & kMixMute);
    EXPECT_EQ(C(kElMuteButton, 2)->buttonState, 1);
    Click(h, C(kElSoloButton, 0));
    Click(h, C(kElSoloButton, 2));
    EXPECT_TRUE((TrackMixFlags(T(0)) & kMixSolo) && (TrackMixFlags(T(2)) & kMixSolo)) << "plain clicks add";
    // Shift turns the solo of track 4 on and takes it from tracks 0 and 2, whose buttons have to
    // follow as well.
    Click(h, C(kElSoloButton, 4), MK_SHIFT);
    EXPECT_TRUE(TrackMixFlags(T(4)) & kMixSolo);
    EXPECT_FALSE(TrackMixFlags(T(0)) & kMixSolo) << "Shift makes it exclusive";
    EXPECT_FALSE(TrackMixFlags(T(2)) & kMixSolo);
    EXPECT_EQ(C(kElSoloButton, 0)->buttonState, 0);
    EXPECT_TRUE(uitest::WriteArtifact(h, "mixer_8tracks.png"));

    // The scroll arrow through the window moves by a pair.
    int32_t fixed = MixerSkin.headWidth + MixerSkin.tailWidth + MixerSkin.masterWidth;
    MixerFitToWindow(pi_.get(), fixed + 2 * MixerSkin.trackWidth, MixerSkin.mixerHeight);
    ui::PumpPendingMessages();
    SctrlControl* right = C(kScrollRight, -1);
    ASSERT_NE(right, nullptr);
    // The arrow is shown only when strips are left to scroll to. The value -1 counts as a press,
    // not as a position to take over.
    if (right->state & kSctrlStateVisible) {
        SctrlSetPosition(right, -1.0, kSctrlCallChange);
        EXPECT_EQ(root->firstStrip, 2);
    }
    // The same call that opened the window closes it, and closing stores the window state in slot
    // 0.
    ToggleMixerWindow(pi_.get());
    ui::PumpPendingMessages();
    EXPECT_EQ(IsMixerWindowOpen(), 0);
    EXPECT_EQ(GetMixerRecords(pi_.get(), 0)->mr_Memories[0][0] & 1, 1) << "closing saved state 0";
}

TEST_F(MixerTest, TwoCaptionDoubleClicksReturnToTheStartingZoom) {
    HWND h = Open();
    ASSERT_NE(h, nullptr);
    // Three quarters of the skin's height force a zoom below 1, so that the first double-click has
    // something to change.
    MixerFitToWindow(pi_.get(), 400, MixerSkin.mixerHeight * 3 / 4);
    ui::PumpPendingMessages();
    const double start = root->zoomY;
    ASSERT_LT(start, 0.99);
    // Sends the caption double-click straight to the window. The first one goes to zoom 1; the
    // second returns to the zoom from before, within 0.01, because the window size is in whole
    // pixels.
    ui::SendMessage(h, 0x00A3, 2, 0);
    ui::PumpPendingMessages();
    EXPECT_DOUBLE_EQ(root->zoomY, 1.0);
    ui::SendMessage(h, 0x00A3, 2, 0);
    ui::PumpPendingMessages();
    EXPECT_NEAR(root->zoomY, start, 0.01);
    EXPECT_TRUE(uitest::WriteArtifact(h, "mixer_zoomed.png"));
}

TEST_F(MixerTest, HintsNameTheTrackTheElementAndTheValue) {
    char text[400];
    SctrlControl* eq = C(kElEqKnob, 2, 1);
    ASSERT_EQ(MixerHintFor(eq, text, sizeof text), 1);
    // Track 2 is "Track 3" by name, and column 1 is named as the band "MidLow". The hint is
    // searched for its parts, so the wording around them may change.
    EXPECT_NE(std::strstr(text, "Track 3"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "(MidLow)"), nullptr) << text;
    ASSERT_EQ(MixerHintFor(C(kElPanKnob, 0), text, sizeof text), 1);
    EXPECT_NE(std::strstr(text, ": 0.000 dB"), nullptr) << text;
    // A control without a parent and with an id that no element has. The hint then falls back to
    // the name of the control's kind.
    SctrlControl loose{};
    SctrlInitControl(&loose, SctrlKnob, 0, 0, 10, 10);
    SctrlSetId(&loose, 9999, -1, 0);
    ASSERT_EQ(MixerHintFor(&loose, text, sizeof text), 1);
    EXPECT_STREQ(text, "Knob");
    SctrlSetId(&loose, 9999, -1, 0);
    loose.kind = SctrlPicture;
    // A picture has no such fallback name, so no hint is made and the result is 0.
    EXPECT_EQ(MixerHintFor(&loose, text, sizeof text), 0);
}

TEST_F(MixerTest, SurroundModeTradesTheMasterForTheSurroundGroupAndWaitsForPlaybackToStop) {
    ProjektInfo* pi = pi_.get();
    SctrlControl *master = GetMixerGroup(root, kGroupMaster), *sur = GetMixerGroup(root, kGroupSurround);
    ASSERT_TRUE(master && sur);
    ASSERT_TRUE(master->state & kSctrlStateVisible);
    ASSERT_FALSE(sur->state & kSctrlStateVisible);
    // Remembered now, since the root's width changes with the group shown and has to come back
    // exactly at the end.
    const int32_t width = root->width;
    pi->pi_Master.ms_Flags = 0x3001;
    T(2)->si_Flags |= 0x40000;  // wants the surround panner
    SetProjectSurround(pi, 1);
    EXPECT_EQ(pi->pi_Surround.sl_Switch, 1);
    EXPECT_FALSE(master->state & kSctrlStateVisible);
    EXPECT_TRUE(sur->state & kSctrlStateVisible);
    // The two groups trade places, so the root loses the width of the master and gains that of the
    // surround group.
    EXPECT_EQ(root->width, width - master->width + sur->width);
    // Traced through: 0x3001 without 0x3000 leaves 0x0001, and with 0xC600 set it becomes 0xC601.
    // The lowest bit is not touched.
    EXPECT_EQ(pi->pi_Master.ms_Flags, 0xC601u) << "0xC600 on, 0x3000 off";
    EXPECT_TRUE(T(2)->si_Flags & 0x40000000);
    EXPECT_FALSE(T(3)->si_Flags & 0x40000000);

    PlaybackRunning = 1;
    // During playback the switch is refused. The result tells whether the project is in the asked
    // state, not whether something was changed: surround is on, so asking for 0 gives 0 and asking
    // for 1 gives 1.
    EXPECT_EQ(SetSurroundState(pi, 0), 0) << "refused, and not in that state";
    EXPECT_EQ(SetSurroundState(pi, 1), 1) << "refused, but already in that state";
    EXPECT_EQ(pi->pi_Surround.sl_Switch, 1);
    PlaybackRunning = 0;

    SetProjectSurround(pi, 0);
    EXPECT_EQ(pi->pi_Surround.sl_Switch, 0);
    EXPECT_TRUE(master->state & kSctrlStateVisible);
    EXPECT_FALSE(sur->state & kSctrlStateVisible);
    EXPECT_EQ(root->width, width);
    // The flags are the ones from before surround, bits 0x3000 included, so leaving must restore
    // them and not just clear what entering had set.
    EXPECT_EQ(pi->pi_Master.ms_Flags, 0x3001u) << "the flags from before";
    EXPECT_FALSE(T(2)->si_Flags & 0x40000000);

    SetMasterOutputMode(pi, 1);
    // The argument 1 is stored as output mode 2, and bit 0x10000 in the master's flags goes with
    // it. Surround and this mode exclude each other, so turning on one ends the other, in both
    // directions.
    EXPECT_EQ(pi->pi_OutputMode, 2);
    EXPECT_TRUE(pi->pi_Master.ms_Flags & 0x10000);
    SetProjectSurround(pi, 1);
    EXPECT_EQ(pi->pi_OutputMode, 1) << "surround leaves multi-card mode";
    EXPECT_FALSE(pi->pi_Master.ms_Flags & 0x10000);
    SetMasterOutputMode(pi, 1);
    EXPECT_EQ(pi->pi_Surround.sl_Switch, 0) << "multi-card leaves surround";
    EXPECT_EQ(pi->pi_OutputMode, 2);
}

TEST_F(MixerTest, ARefreshShowsTheRecordsWithoutMarkingTheProjectModified) {
    ProjektInfo* pi = pi_.get();
    T(6)->si_Volume = FaderPosToVolumeLevel(0.4f);
    T(6)->si_Rt.tr_Echo.el_Wet = 16384;
    pi->pi_Master.ms_Flags |= 0x1;
    // Cleared after the records were written by hand, so the zero below speaks only for the
    // refresh.
    pi->pi_EditCount = 0;
    MixerRefresh(pi);
    EXPECT_EQ(pi->pi_EditCount, 0);
    EXPECT_NEAR(C(kElVolumeFader, 6)->position, 0.4, 1e-3);
    // 16384 of 32767 is just over one half, so the knob is near the middle and not exactly on it.
    EXPECT_NEAR(C(kElDelayKnob, 6)->position, 0.5, 1e-3);
    EXPECT_EQ(C(310, -1)->buttonState, 1) << "MASTER_TRACKLINK_BUTTON";
    // A change by a control counts.
    Change(C(kElDelayKnob, 6), 0.25);
    // One change by a control counts once, and the refresh that follows must not add to it.
    EXPECT_EQ(pi->pi_EditCount, 1);
    MixerRefresh(pi);
    EXPECT_EQ(pi->pi_EditCount, 1);
}

// Every linkable control of a pair gets (group << 6) + its slot with the relative flag, the
// second track's pan mirrored; a given group names the id; unlinking clears ids and flags.
TEST_F(MixerTest, LinkSlotsPerElementAndColumnAndUnlinkClearsThem) {
    ProjektInfo* pi = pi_.get();
    struct Slot {
        int32_t id, column, slot;
    } slots[] = {
        {kElEqKnob, 0, 1},     {kElEqKnob, 1, 2},     {kElEqKnob, 2, 3},      {kElDelayKnob, 0, 4},
        {kElDynKnob, 0, 5},    {kElAuxKnob, 0, 7},    {kElAuxKnob, 1, 8},     {kElPanKnob, 0, 9},
        {kElSoloButton, 0, 10}, {kElMuteButton, 0, 11}, {kElAutoButton, 0, 12}, {kElVolumeFader, 0, 13},
        {kElEqKnob, 3, 14},    {kElAuxKnob, 2, 15},   {kElAuxKnob, 3, 16},    {kElDistKnob, 0, 25},
    };
    const uint32_t relative = kSctrlLinkRelative;
    // With no group given, the first track's index becomes the group, so pair 3 and 2 uses 3 << 6
    // = 192 as its base and the volume faders get 192 + 13 = 205. The second call has no partner
    // and names group 2, with base 128.
    LinkTrackControls(pi, 3, 2, -1);
    LinkTrackControls(pi, 5, -1, 2);
    for (const Slot& s : slots) {
        SctrlControl *a = C(s.id, 3, s.column), *b = C(s.id, 2, s.column), *g = C(s.id, 5, s.column);
        ASSERT_TRUE(a && b && g) << s.id << "/" << s.column;
        EXPECT_EQ(a->linkGroup, (3 << 6) + s.slot) << s.id << "/" << s.column;
        EXPECT_EQ(b->linkGroup, a->linkGroup) << s.id << "/" << s.column;
        EXPECT_EQ(g->linkGroup, (2 << 6) + s.slot) << "group given: " << s.id << "/" << s.column;
        // The level flag is masked out because it may be set on some of the controls; only the
        // relative and the mirror flag are of interest here.
        EXPECT_EQ(a->linkFlags & ~kSctrlLinkLevel, relative) << s.id << "/" << s.column;
        EXPECT_EQ(g->linkFlags & ~kSctrlLinkLevel, relative) << "no mirror without a pair: " << s.id;
        // Only the second track of a pair gets its pan mirrored. The first one, and a track linked
        // without a partner, move in the same direction as the control.
        EXPECT_EQ(b->linkFlags & ~kSctrlLinkLevel, s.id == kElPanKnob ? relative | kSctrlLinkInverted : relative)
            << s.id << "/" << s.column;
        EXPECT_EQ(C(s.id, 4, s.column)->linkGroup, 0) << "other strips stay: " << s.id;
    }
    for (int32_t id : {kElGainFader, kElTrackInfo, kElTrackDest, kElDirxButton, kElEqButton})
        EXPECT_EQ(C(id, 3)->linkGroup, 0) << id;
    UnlinkTrackControls(pi, 3, 2);
    for (const Slot& s : slots)
        for (int32_t track : {3, 2}) {
            EXPECT_EQ(C(s.id, track, s.column)->linkGroup, 0) << s.id << "/" << s.column;
            EXPECT_EQ(C(s.id, track, s.column)->linkFlags, 0u) << s.id << "/" << s.column;
        }
    // Unlinking goes by track: track 5 keeps (2 << 6) + 13 = 141.
    EXPECT_EQ(C(kElVolumeFader, 5)->linkGroup, (2 << 6) + 13) << "another group stays";
}

// The link button links the pair: a fader moves its partner by the same amount, the pan mirrored,
// a solo press solos both once. Off again, each moves alone; a rebuild links from the flag.
TEST_F(MixerTest, TheLinkButtonMovesThePairTogetherAndARebuildLinksAgain) {
    ProjektInfo* pi = pi_.get();
    // No Shift: it would make the solo exclusive and keep it from the partner.
    struct NoShift {
        // Set in a constructor and cleared in a destructor, so the global hook is also removed
        // when an ASSERT leaves the test early.
        NoShift() { g_SctrlPeers.KeyDown = [](int32_t) { return 0; }; }
        ~NoShift() { g_SctrlPeers.KeyDown = nullptr; }
    } noShift;
    // Unlike Change, this asks for the move to be passed on to the linked controls, which is the
    // part under test.
    auto move = [&](SctrlControl* c, double x) { SctrlSetPosition(c, x, kSctrlCallChange | kSctrlPropagate); };
    // Track 2 goes to 0.6 while track 3 stays near 0.818. If both stood at the same place, a link
    // that copies positions would look the same as one that keeps the distance.
    move(C(kElVolumeFader, 2), 0.6);  // apart before the link
    const double a0 = C(kElVolumeFader, 3)->position, b0 = C(kElVolumeFader, 2)->position;
    ASSERT_NE(a0, b0);
    SctrlControl* link = C(kElTrackLink, 3);
    SctrlSetPosition(link, -1, kSctrlCallChange);
    ASSERT_EQ(link->buttonState, 1);
    EXPECT_TRUE(TrackMixFlags(T(3)) & kStripLinked);
    EXPECT_TRUE(TrackMixFlags(T(2)) & kStripLinked);
    EXPECT_GT(pi->pi_EditCount, 0);

    // Track 3 goes down by 0.1, and track 2 must go from 0.6 to 0.5 instead of jumping to the
    // position of track 3.
    move(C(kElVolumeFader, 3), a0 - 0.1);
    // Within the rounding of the stored level the strip shows again.
    EXPECT_NEAR(C(kElVolumeFader, 2)->position, b0 - 0.1, 1e-4) << "relative to where each stood";
    EXPECT_NEAR(T(2)->si_Volume, SnapVolumeLevel(FaderPosToVolumeLevel(float(C(kElVolumeFader, 2)->position))), 1);
    move(C(kElPanKnob, 3), 0.8);
    // The mirrored pan moves by the same amount the other way: from the centre, +0.3 on track 3 is
    // -0.3 on track 2.
    EXPECT_NEAR(C(kElPanKnob, 2)->position, 0.2, 1e-4);
    EXPECT_NEAR(T(2)->si_Pan, -T(3)->si_Pan, 2);
    SctrlSetPosition(C(kElSoloButton, 3), -1, kSctrlCallChange | kSctrlPropagate);
    EXPECT_TRUE(TrackMixFlags(T(3)) & kMixSolo);
    // A toggle passed on to a linked partner could come back and switch it off again, so the flag
    // has to be on after exactly one change.
    EXPECT_TRUE(TrackMixFlags(T(2)) & kMixSolo) << "the partner follows once, not back off";
    EXPECT_EQ(C(kElSoloButton, 2)->buttonState, 1);
    EXPECT_FALSE(TrackMixFlags(T(4)) & kMixSolo);

    // Rebuilt strips (as after a load) link again from the flag.
    MixerDetachStrips(pi);
    MixerRebuildStrips(pi);
    EXPECT_EQ(C(kElTrackLink, 3)->buttonState, 1);
    // The group isn't carried over by the controls but made again from the linked flag in the
    // track records, with the odd track's index 3 as its number.
    EXPECT_EQ(C(kElVolumeFader, 2)->linkGroup, (3 << 6) + 13);
    const double b1 = C(kElVolumeFader, 2)->position;
    move(C(kElVolumeFader, 3), C(kElVolumeFader, 3)->position + 0.05);
    EXPECT_GT(C(kElVolumeFader, 2)->position, b1) << "the rebuilt pair moves together";

    // The same press that linked the pair now unlinks it, and the flag must go from both tracks,
    // or the next rebuild would link them again.
    SctrlSetPosition(C(kElTrackLink, 3), -1, kSctrlCallChange);
    EXPECT_FALSE(TrackMixFlags(T(2)) & kStripLinked);
    EXPECT_EQ(C(kElVolumeFader, 2)->linkGroup, 0);
    const int32_t kept = T(2)->si_Volume;
    move(C(kElVolumeFader, 3), 0.3);
    EXPECT_EQ(T(2)->si_Volume, kept) << "unlinked";
}

// GROUP with a TRACKINFO button in focus links the tracks whose TRACKINFO is selected under the
// focus's track, UNGROUP unlinks them; with another control in focus the selection gets a free
// link group, as the G key gives it.
TEST_F(MixerTest, GroupAndUngroupFollowTheFocusControl) {
    // With Control each selection adds to the ones before. The control selected last has the
    // focus, so track 6 gives the group its number.
    for (int32_t track : {1, 4, 6}) SctrlSelect(root, C(kElTrackInfo, track), MK_CONTROL);
    ASSERT_EQ(root->focus, C(kElTrackInfo, 6));
    SctrlControl* group = C(430, -1);
    ASSERT_NE(group, nullptr);
    SctrlSetPosition(group, -1, kSctrlCallChange);
    // Group 6 gives 6 << 6 = 384 as its base, so the three volume faders get 397, although the
    // selected controls were the info buttons.
    for (int32_t track : {1, 4, 6}) EXPECT_EQ(C(kElVolumeFader, track)->linkGroup, (6 << 6) + 13) << track;
    EXPECT_EQ(C(kElVolumeFader, 5)->linkGroup, 0);
    // The group is also written to the track's own strip state, and so it isn't lost with the
    // controls.
    EXPECT_EQ(TrackStripStates(T(4))[0].ss_Words[1] != 0, true) << "kept with the track";
    SctrlSetPosition(C(431, -1), -1, kSctrlCallChange);
    for (int32_t track : {1, 4, 6}) EXPECT_EQ(C(kElVolumeFader, track)->linkGroup, 0) << track;

    // Selecting without Control replaces the old selection and moves the focus from an info button
    // to a fader, which switches GROUP to its other way of working.
    SctrlSelect(root, C(kElVolumeFader, 2), 0);
    SctrlSelect(root, C(kElVolumeFader, 7), MK_CONTROL);
    SctrlSetPosition(group, -1, kSctrlCallChange);
    // These ids come from a range of their own, starting at kSctrlFirstLinkId. Only the selected
    // faders get the id, not the rest of their strips.
    EXPECT_GE(C(kElVolumeFader, 2)->linkGroup, kSctrlFirstLinkId);
    EXPECT_EQ(C(kElVolumeFader, 7)->linkGroup, C(kElVolumeFader, 2)->linkGroup);
    EXPECT_EQ(C(kElVolumeFader, 3)->linkGroup, 0);
}

// AUTO on makes the track's curves active; with Shift it is the only track in automation; off,
// fader and pan show the track's own values again.
TEST_F(MixerTest, AutoSwitchesTheCurvesOnAndShiftMakesItExclusive) {
    // Static because the hook is a lambda without captures and couldn't reach a local variable
    // otherwise.
    static int32_t shift = 0;
    struct Keys {
        Keys() { g_SctrlPeers.KeyDown = [](int32_t vk) { return vk == 0x10 ? shift : 0; }; }
        ~Keys() { g_SctrlPeers.KeyDown = nullptr; }
    } keys;
    T(2)->si_Channels = 2;
    // A static keeps its value when the test is repeated in one process, so it is cleared before
    // the first use.
    shift = 0;
    for (int32_t track : {2, 4}) SctrlSetPosition(C(kElAutoButton, track), 1, kSctrlCallChange);
    EXPECT_TRUE(TrackMixFlags(T(2)) & kMixAutomation);
    EXPECT_TRUE(TrackMixFlags(T(4)) & kMixAutomation);
    EXPECT_TRUE(T(2)->si_Flags & 0x4000) << "volume curve active";
    // The pan curve is checked on a track with two channels, which was set up for this above.
    EXPECT_TRUE(T(2)->si_Flags & 0x40000) << "pan curve of a stereo track";
    shift = 1;
    SctrlSetPosition(C(kElAutoButton, 6), 1, kSctrlCallChange);
    // Pressed with Shift on track 6, the switch takes tracks 2 and 4 out of automation; track 2 is
    // checked here, with its button.
    EXPECT_FALSE(TrackMixFlags(T(2)) & kMixAutomation) << "exclusive";
    EXPECT_EQ(C(kElAutoButton, 2)->buttonState, 0);
    EXPECT_TRUE(TrackMixFlags(T(6)) & kMixAutomation);
    shift = 0;
    // Puts fader and pan where automation could have left them, while the records keep the track's
    // own values. Switching off has to bring the controls back to the records.
    C(kElVolumeFader, 6)->position = 0.1;
    C(kElPanKnob, 6)->position = 0.9;
    SctrlSetPosition(C(kElAutoButton, 6), 0, kSctrlCallChange);
    EXPECT_FALSE(TrackMixFlags(T(6)) & kMixAutomation);
    EXPECT_NEAR(C(kElVolumeFader, 6)->position, VolumeLevelToFaderPos(T(6)->si_Volume), 1e-6);
    EXPECT_NEAR(C(kElPanKnob, 6)->position, PanValueToPos(T(6)->si_Pan), 1e-6);
    // This project was built by the fixture and never opened in the program, so the call refuses
    // it with -2.
    EXPECT_EQ(OpenMasterEffectEditorIfVip(71, pi_.get()), -2) << "not an open project";
}

}  // namespace
