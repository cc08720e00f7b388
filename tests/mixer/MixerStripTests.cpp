// The strip controls that follow a track's records when the project's mixer shows: the volume
// fader for the stored level, the aux knobs and destinations, the mute button.
#include <gtest/gtest.h>

#include <cstring>

#include "core/IntTable.h"
#include "engine/render/TrackRouting.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "model/MixerModelFixture.h"

namespace {

using namespace mixer;

// The hook installed in SetUp is a lambda without captures and can't reach the fixture, so it
// finds the root through this pointer.
SctrlControl* g_Root = nullptr;

// Builds by hand the few controls that the updaters look for, without skin or window. They form
// the strip of track 1 only, so the tests set up T(1) and use other tracks as destinations.
class MixerStripTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        SctrlInitControl(&root_, SctrlMixerRoot, 0, 0, 600, 400);
        fader_ = Child(SctrlFader, kVolumeFader, 0);
        mute_ = Child(SctrlButton, 301, 0);
        for (int32_t n = 0; n < 2; ++n) {
            knob_[n] = Child(SctrlKnob, 202, n);
            dest_[n] = Child(SctrlButton, 272, n);
        }
        g_Root = &root_;
        g_SctrlPeers.ShownMixerRoot = [] { return g_Root; };
    }
    // The hook is cleared first, so nothing can find the root while it is being freed. SctrlFree
    // then releases the children with it; the root itself is a member of the fixture.
    void TearDown() override {
        g_SctrlPeers.ShownMixerRoot = nullptr;
        SctrlFree(&root_);
        VipFixture::TearDown();
    }
    void FreeTable(SampleInfo* si) override { IntTableFree(&si->si_Rt.tr_Sends); }
    SctrlControl* Child(int32_t kind, int32_t id, int32_t column) {
        SctrlControl* c = SctrlCreateChild(&root_, kind, 0, 0, 20, 20);
        SctrlSetId(c, id, 1, column);  // the strip of track 1
        return c;
    }
    // The updaters touch the controls only when the root belongs to the project they are given.
    // Without this step a test would change records and see no control move.
    ProjektInfo* Show(ProjektInfo* pi) {
        root_.project = pi;
        return pi;
    }
    SctrlControl root_{};
    SctrlControl *fader_ = nullptr, *mute_ = nullptr, *knob_[2]{}, *dest_[2]{};
};

TEST_F(MixerStripTest, AuxControlsShowDestinationPreAndMutedInputs) {
    ProjektInfo* pi = Show(Vip({{}, {}, {kBusIsAux | kBusInputsMuted}, {kBusIsAux}}));
    std::strcpy(T(2)->si_Name, "Reverb hall long");
    std::strcpy(T(3)->si_Name, "Delay");
    int32_t** sends = &T(1)->si_Rt.tr_Sends;
    struct Row {
        int32_t key, flags;
        float level;
        const char* caption;
        int32_t state;
        double knob, dest;
    };
    // The knob shows half the level: 1.0 gives 0.5 and 0.5 gives 0.25. State 2 is the grey look,
    // caused by the muted inputs in the first row and by the pre-fader flag in the second.
    const Row rows[] = {
        {2, 0, 1.0f, "*Reverb ha", 2, 0.5, 1.0},     // inputs muted: star and grey, 9 characters
        {11, kSendPre, 0.5f, "12", 2, 0.25, 1.0},    // no such track: its number
    };
    ASSERT_TRUE(IntTableResize(sends, 2));
    for (int32_t n = 0; n < 2; ++n) {
        IntTableEntry* e = IntTableAt(*sends, n);
        e->it_Key = rows[n].key;
        e->it_Word1 = rows[n].flags;
        SetSendEntryLevel(e, rows[n].level);
    }
    // This count is global and not part of the project, which is why the test sets it back to 4 at
    // its end.
    SetVisibleAuxes(2);
    EXPECT_EQ(MixerUpdateAuxSends(pi, T(1)), 2);
    for (int32_t n = 0; n < 2; ++n) {
        EXPECT_STREQ(dest_[n]->caption, rows[n].caption) << n;
        EXPECT_EQ(knob_[n]->buttonState, rows[n].state) << n;
        EXPECT_DOUBLE_EQ(knob_[n]->position, rows[n].knob) << n;
        EXPECT_EQ(dest_[n]->buttonState, int32_t(rows[n].dest)) << n;
    }
    // The first send now goes to a bus with open inputs and has no flags, so both the star and the
    // grey look must go.
    IntTableAt(*sends, 0)->it_Key = 3;
    // Switched off, the send keeps its grey knob because it is still a pre send, but its
    // destination button is released.
    IntTableAt(*sends, 1)->it_Word1 = kSendPre | kSendOff;
    MixerUpdateAuxSends(pi, T(1));
    EXPECT_STREQ(dest_[0]->caption, "Delay");
    EXPECT_EQ(knob_[0]->buttonState, 0) << "a post send";
    EXPECT_EQ(knob_[1]->buttonState, 2) << "an off send";
    EXPECT_EQ(dest_[1]->buttonState, 0);
    IntTableFree(sends);
    // With the table gone the strip has to be emptied too, or it would keep showing the sends from
    // before.
    MixerUpdateAuxSends(pi, T(1));
    EXPECT_STREQ(dest_[0]->caption, "");
    EXPECT_EQ(knob_[0]->position, 0.0);
    SetVisibleAuxes(4);
}

TEST_F(MixerStripTest, VolumeFaderAndMuteButtonFollowTheTrack) {
    ProjektInfo* pi = Show(Vip({{}, {kBusIsAux}}));
    T(1)->si_Volume = -32768;
    MixerUpdateVolumeFader(pi, T(1), 0);
    // -32768 is zero gain, the lower end of the fader.
    EXPECT_EQ(fader_->position, 0.0);
    EXPECT_EQ(fader_->buttonState, 1) << "a bus's fader is highlighted";
    T(1)->si_Volume = 32767;
    MixerUpdateVolumeFader(pi, T(1), 0);
    EXPECT_NEAR(fader_->position, 90.0 / 110, 1e-4);
    StoreTrackLevel(pi, T(1), 32600);
    // 32600 is 167 steps from unity and is pulled onto it, while 33000 below is 233 steps away and
    // is stored as given.
    EXPECT_EQ(T(1)->si_Volume, 32767) << "near unity snaps";
    StoreTrackLevel(pi, T(1), 33000);
    EXPECT_EQ(T(1)->si_Volume, 33000);
    EXPECT_EQ(MixerUpdateMuteButton(pi, T(1)), 0);
    SetTrackMixBit(T(1), kMixMute, true);
    EXPECT_EQ(MixerUpdateMuteButton(pi, T(1)), 1);
    EXPECT_EQ(mute_->buttonState, 1);
    EXPECT_DOUBLE_EQ(fader_->position, VolumeLevelToFaderPos(33000));
    // The record is now -32768, but the fader has to keep the position of 33000, because the shown
    // root no longer belongs to this project.
    root_.project = nullptr;  // another project shown: the records only
    T(1)->si_Volume = -32768;
    MixerUpdateVolumeFader(pi, T(1), 0);
    EXPECT_DOUBLE_EQ(fader_->position, VolumeLevelToFaderPos(33000));
}

}  // namespace
