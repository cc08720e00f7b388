// The effect switches of a track and a master section by EffectNumber: every mode over state and
// content, the strip button that follows, the EQ bypass-switch skins, the aux sends' content.
#include <gtest/gtest.h>

#include <cstring>

#include "core/IntTable.h"
#include "core/ObjectDspSettings.h"
#include "core/RtRecords.h"
#include "engine/render/TrackChain.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "model/MixerModelFixture.h"

namespace {

using namespace mixer;

// The ShownMixerRoot hook is a lambda without captures and cannot see the fixture, so it takes the
// root from here.
SctrlControl* g_Root = nullptr;

// Builds a small control tree, a mixer root with an EQ and a dynamics button, and offers it as the
// shown mixer. The switch functions can then update real buttons without a mixer window.
class EffectSwitchTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        SctrlInitControl(&root_, SctrlMixerRoot, 0, 0, 600, 400);
        for (int32_t id : {int32_t(kElEqButton), int32_t(kElDynButton)}) {
            SctrlControl* c = SctrlCreateChild(&root_, SctrlButton, 0, 0, 20, 20);
            SctrlSetId(c, id, 0, 0);
        }
        g_Root = &root_;
        g_SctrlPeers.ShownMixerRoot = [] { return g_Root; };
        // The project is built anew with two tracks. root_.project borrows the raw pointer, so it
        // can be set only after Vip has made the project.
        pi_ = nullptr;
        Vip({{}, {}});
        root_.project = pi_.get();
        InitTrackRtBlock(&T(0)->si_Rt);
    }
    // The hook is cleared before the tree is freed, so that no lookup can reach a freed root. The
    // base fixture comes last because the root still points to its project. The skin features are
    // global and have to be reset for the next test.
    void TearDown() override {
        MixerSkin.features = 0;
        g_SctrlPeers.ShownMixerRoot = nullptr;
        SctrlFree(&root_);
        VipFixture::TearDown();
    }
    void FreeTable(SampleInfo* si) override { IntTableFree(&si->si_Rt.tr_Sends); }
    // The lookup result is used unchecked, so the id must be one of the two buttons made in SetUp.
    int32_t Button(int32_t id) { return SctrlFind(&root_, id, 0, 0)->buttonState; }
    SctrlControl root_{};
};

TEST_F(EffectSwitchTest, ModesOverStateAndContent) {
    ProjektInfo* pi = pi_.get();
    SampleInfo* t = T(0);
    // result is the answer of the tested call and state that of a query made afterwards; a state
    // of -1 skips the query. The two can differ: the EQ content query with 3 dB answers 1, while
    // the switch itself stays off and then reads 0.
    struct Case {
        const char* name;
        int32_t number, startState, gainDb, mode, result, state;
    } cases[] = {
        // Equalizer: content is a band with gain (or a low/high pass) or an output offset.
        {"EQ toggle on", 2, 0, 0, kSwitchToggle, 1, 1},
        {"EQ off unless content, flat", 2, 1, 0, kSwitchOffUnlessContent, 0, 0},
        {"EQ off unless content, with gain", 2, 1, 3, kSwitchOffUnlessContent, 1, 1},
        {"EQ on if content, flat", 2, 0, 0, kSwitchOnIfContent, 0, 0},
        {"EQ to content", 2, 1, 0, kSwitchToContent, 0, 0},
        {"EQ content query", 2, 0, 3, kSwitchQueryContent, 1, 0},
        {"EQ other mode", 2, 1, 0, 9, 1, 1},
        // Dynamics always has content: mode 3 switches on, mode 2 never off.
        {"dynamics on if content", 4, 0, 0, kSwitchOnIfContent, 1, 1},
        {"dynamics off unless content", 4, 1, 0, kSwitchOffUnlessContent, 1, 1},
        {"dynamics off", 4, 1, 0, kSwitchOff, 0, 0},
        // Chain effects: none in the track's chain, so off without content.
        {"advanced dynamics absent", 76, 0, 0, kSwitchOn, 0, 0},
        {"room simulation has no switch", 30, 0, 0, kSwitchOn, -1, -1},
        {"volume has no switch", 71, 0, 0, kSwitchQuery, -1, -1},
    };
    for (const Case& c : cases) {
        // Bands and flags are set anew for each case, so that gain or a switch left by the
        // previous case cannot count as content or state.
        InitEqBands(t->si_Rt.tr_Equalizer.eq_Bands, 4);
        t->si_Rt.tr_Equalizer.eq_Bands[2].eb_GainDb = float(c.gainDb);
        t->si_Rt.tr_Flags = 0;
        // The two flags have opposite senses: the EQ is off when its bypass bit is set, the
        // dynamics are on when theirs is. Cleared flags therefore mean EQ on and dynamics off.
        if (c.number == 2 && !c.startState) t->si_Rt.tr_Flags |= kStripEqBypassed;
        if (c.number == 4 && c.startState) t->si_Rt.tr_Flags |= kStripDynOn;
        EXPECT_EQ(TrackEffectSwitch(pi, t, c.number, c.mode), c.result) << c.name;
        if (c.state >= 0) {
            EXPECT_EQ(TrackEffectSwitch(pi, t, c.number, kSwitchQuery), c.state) << c.name;
        }
    }
    // The strip's button follows a change.
    t->si_Rt.tr_Flags = 0;
    EXPECT_EQ(TrackEffectSwitch(pi, t, 4, kSwitchOn), 1);
    EXPECT_EQ(Button(kElDynButton), 1);
    EXPECT_EQ(MasterEffectSwitch(pi, 2, kSwitchQuery, 5), -1) << "no such master section";
    EXPECT_EQ(MasterEffectSwitch(pi, 71, kSwitchQuery, 0), -1);
}

TEST_F(EffectSwitchTest, AFlatEqWithTheBypassSkinKeepsShowingOn) {
    ProjektInfo* pi = pi_.get();
    SampleInfo* t = T(0);
    MixerSkin.features = kMixerEqBypass;
    InitEqBands(t->si_Rt.tr_Equalizer.eq_Bands, 4);
    t->si_Rt.tr_Flags = 0;
    // The flags were written directly, which does not touch the button, so it is set by hand to
    // match an EQ that is on.
    SctrlFind(&root_, kElEqButton, 0, 0)->buttonState = 1;
    EXPECT_EQ(TrackEffectSwitch(pi, t, 2, kSwitchOffUnlessContent), 0);
    EXPECT_TRUE(t->si_Rt.tr_Flags & kStripEqBypassed) << "bypassed";
    EXPECT_EQ(Button(kElEqButton), 1) << "the skin's bypass switch still shows on";
    // Clearing the bypass bit turns the EQ on again. The skin feature stays set, so the different
    // button result comes from the mode: a plain off shows 0, off for lack of content keeps 1.
    t->si_Rt.tr_Flags = 0;
    EXPECT_EQ(TrackEffectSwitch(pi, t, 2, kSwitchOff), 0);
    EXPECT_EQ(Button(kElEqButton), 0) << "switched off plainly";
}

TEST_F(EffectSwitchTest, AuxSendsHaveContentOnlyWithADestinationAndLevel) {
    ProjektInfo* pi = pi_.get();
    SampleInfo* t = T(0);
    int32_t** sends = &t->si_Rt.tr_Sends;
    ASSERT_TRUE(IntTableResize(sends, 4));
    // A key of -1 means no destination. Entry 0 then has a level but no destination, and entry 1 a
    // destination but a level of just 0.0005, so neither meets both conditions and the query
    // answers 0.
    for (int32_t n = 0; n < 4; ++n) SetSendEntryKey(IntTableAt(*sends, n), -1);
    SetSendEntryLevel(IntTableAt(*sends, 0), 1.0f);  // no destination
    SetSendEntryKey(IntTableAt(*sends, 1), 1);
    SetSendEntryLevel(IntTableAt(*sends, 1), 0.0005f);  // too quiet
    EXPECT_EQ(TrackEffectSwitch(pi, t, 73, kSwitchQueryContent), 0);
    // Raising entry 1 to 0.01 gives one entry with both destination and level, which is enough for
    // content although the other three still have no destination.
    SetSendEntryLevel(IntTableAt(*sends, 1), 0.01f);
    EXPECT_EQ(TrackEffectSwitch(pi, t, 74, kSwitchQueryContent), 1);
    EXPECT_EQ(TrackEffectSwitch(pi, t, 73, kSwitchOff), 1) << "aux sends are always on";
    EXPECT_FLOAT_EQ(SendEntryLevel(IntTableAt(*sends, 1)), 0.01f) << "and left alone";
}

}  // namespace
