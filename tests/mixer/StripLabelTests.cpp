// The routing and status labels of a track strip (the strip of track 1 on a bare tree) and the
// master destination: their texts and lamp states from the track's routing, inputs, name and
// chain, with lamps taken only where the button has the bitmap for them.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ProjectChains.h"
#include "core/RecordParts.h"
#include "core/services/MixerService.h"
#include "engine/render/TrackRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/window/StripLabels.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/SurroundLaw.h"
#include "model/MixerModelFixture.h"
#include "view/HeaderLabels.h"

namespace {

using namespace mixer;

// The hook that SetUp installs is a lambda without captures, so it reaches the fixture's tree
// through this pointer.
SctrlControl* g_Root = nullptr;

// Stands for the stereo enhancer of track chains: only its switch counts here.
class Enhancer : public CAudioEffect {
public:
    Enhancer() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    // The lamp test registers its maker under this number and asks FindTrackEffect for the same
    // one, so the three have to change together.
    int32_t GetTypeId() override { return 235; }
    int32_t CalcBlock(void*, int32_t) override { return 0; }
};

// Builds one strip by hand: seven buttons that belong to track 1, and a master button without a
// track. The other tracks of a test's project have no buttons, so they serve as routing targets or
// as the case of a track without a strip.
class StripLabelTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        SctrlInitControl(&root_, SctrlMixerRoot, 0, 0, 600, 400);
        for (int32_t id : {kElTrackDest, kElTrackInput, kElTrackInput2, kElTrackMonitoring, kElTrackInfo, kElTrackInfo2,
                           kElTrackFxPage}) {
            SctrlControl* c = SctrlCreateChild(&root_, SctrlButton, 0, 0, 20, 20);
            SctrlSetId(c, id, 1, 0);
        }
        SctrlSetId(SctrlCreateChild(&root_, SctrlButton, 0, 0, 20, 20), kElMasterDestination, kSctrlNoTrack, 0);
        g_Root = &root_;
        // The update functions are handed a project and at most a track, but no tree, so the
        // buttons they write to have to come through this hook.
        g_SctrlPeers.ShownMixerRoot = [] { return g_Root; };
    }
    void TearDown() override {
        // The hook goes before the tree is freed, so that nothing called during the teardown can
        // reach freed controls through it.
        g_SctrlPeers.ShownMixerRoot = nullptr;
        SctrlFree(&root_);
        VipFixture::TearDown();
    }
    // Ties the project to the tree and hands the pointer back, so a test can build a project and
    // show it in one expression.
    ProjektInfo* Show(ProjektInfo* pi) {
        root_.project = pi;
        return pi;
    }
    // The master button has no track and is looked up with -1, the others under track 1. The last
    // -1 leaves the column open: the buttons were given column 0 and are still found.
    SctrlControl* At(int32_t id) { return SctrlFind(&root_, id, id == kElMasterDestination ? -1 : 1, -1); }
    // The button gets bitmaps for the lamp states 1 .. states.
    void Lamps(int32_t id, int32_t states) {
        // The slot is the lamp state plus one, so Lamps(id, 2) fills slots 2 and 3. One bitmap
        // serves every slot because only its presence matters here.
        for (int32_t s = 1; s <= states; ++s) At(id)->bitmaps[s + 1] = &bitmap_;
    }
    SctrlControl root_{};
    SctrlBitmap bitmap_{};
};

TEST_F(StripLabelTest, TheOutputLabelNamesTheBusTheSurroundPairTheMasterOrTheOutput) {
    // Track 2 is a plain bus and track 3 a bus with muted inputs. Captions count from 1, so
    // without names they appear as 3 and 4.
    ProjektInfo* pi = Show(Vip({{}, {}, {kBusIsBus}, {kBusIsBus | kBusInputsMuted}}));
    std::strcpy(T(2)->si_Name, "Reverb hall long");
    SampleInfo* t = T(1);
    struct Row {
        const char* name;
        // With kBusToBus the target is a track index, with 0 it is an output device. The same
        // target number therefore means different things from row to row.
        uint32_t kind;
        int32_t target;
        const char* bus2;       // the name of track 2 (bus 3 has none)
        int32_t surround;       // surround pair routing bits, -1 not a surround project
        const char* caption;
        int32_t state;
    };
    const Row rows[] = {
        {"a named bus: its first 7 characters", kBusToBus, 2, "Reverb hall long", -1, "Reverb ", 1},
        {"inputs muted without a name: a star and the number", kBusToBus, 3, nullptr, -1, " * 4", 1},
        {"a bus without a name: its number", kBusToBus, 2, "", -1, "   3", 1},
        {"the master's device", 0, 0, nullptr, -1, "StMast", 0},
        {"another device: the third lamp", 0, 4, nullptr, -1, "   5", 2},
        {"the front pair", 0, 0, nullptr, 0x4, "Front", 0},
        {"the rear pair", 0, 0, nullptr, 0x8, "Rear", 0},
        {"centre and LFE", 0, 0, nullptr, 0x2, "C/LFE", 0},
        {"LFE only", 0, 0, nullptr, kRouteLfeOnly, "LFE", 0},
        {"panned in 5.1", 0, 0, nullptr, 0, "5.1 Sur", 0},
    };
    Lamps(kElTrackDest, 2);
    // Device 0 becomes the master's own, so a row with target 0 reads "StMast" and keeps its lamp
    // off, while target 4 reads as output 5 with lamp 2.
    MasterDevice(GetMasterSection(pi, 0)) = 0;
    for (const Row& r : rows) {
        TrackBusFlags(t) = r.kind;
        TrackOutputTarget(t) = r.target;
        // A null name leaves track 2 as the row before left it. The unnamed case needs the empty
        // string, since the first row has already written a name.
        if (r.bus2) std::strcpy(T(2)->si_Name, r.bus2);
        pi->pi_Surround.sl_Switch = r.surround >= 0 ? 1 : 0;
        t->si_Panner.tp.SurroundRouting = uint32_t(r.surround >= 0 ? r.surround : 0);
        MixerUpdateOutputLabel(pi, t);
        EXPECT_STREQ(r.caption, At(kElTrackDest)->caption) << r.name;
        EXPECT_EQ(r.state, At(kElTrackDest)->buttonState) << r.name;
    }
    // A bus with muted inputs gets a longer caption than the 7 characters of a plain bus: a space,
    // the star and 17 characters of the name.
    std::strcpy(T(3)->si_Name, "Submix with a long name");
    TrackBusFlags(t) = kBusToBus;
    TrackOutputTarget(t) = 3;
    pi->pi_Surround.sl_Switch = 0;
    MixerUpdateOutputLabel(pi, t);
    EXPECT_STREQ(" *Submix with a lon", At(kElTrackDest)->caption) << "19 characters in all";
    // The project has tracks 0 to 3, so target 9 finds no bus. The caption of the previous update
    // has to survive.
    TrackOutputTarget(t) = 9;
    MixerUpdateOutputLabel(pi, t);
    EXPECT_STREQ(" *Submix with a lon", At(kElTrackDest)->caption) << "a missing bus leaves the caption";

    // The same routing as the table's device row, which gave lamp 2. With both slots empty the
    // state has to fall back to 0.
    At(kElTrackDest)->bitmaps[2] = At(kElTrackDest)->bitmaps[3] = nullptr;
    TrackBusFlags(t) = 0;
    TrackOutputTarget(t) = 4;
    MixerUpdateOutputLabel(pi, t);
    EXPECT_EQ(0, At(kElTrackDest)->buttonState) << "no bitmap, no lamp";
    MixerUpdateOutputLabel(pi, T(0));  // no strip: nothing
}

TEST_F(StripLabelTest, TheInputLabelShowsTheInputChannelAndTheArmLamps) {
    ProjektInfo* pi = Show(Vip({{}, {}}));
    SampleInfo* t = T(1);
    struct Row {
        int32_t input, code;
        uint32_t flags;
        const char* caption;
        int32_t state;
    };
    // The input number is shown plus one and padded to four places, then a letter follows for
    // left, right or mono. Stereo and the codes 3 and 16 get no letter, so input 0 with code 3
    // reads "   1".
    const Row rows[] = {
        {0, kChLeft, 0, "   1 l", 0},      {1, kChRight, 0x100, "   2 r", 1}, {2, kChStereo, 0, "   3", 0},
        {9, kChMono, 0, "  10 m", 0},      {0, 3, 0x10000000, "   1", 2},     {0, 16, 0, "   1", 0},
    };
    Lamps(kElTrackInput, 2);
    Lamps(kElTrackInput2, 2);
    for (const Row& r : rows) {
        t->si_TrackSettings[kTsRecordDeviceSlot] = r.input;
        t->si_TrackSettings[kTsRecordChannels] = r.code;
        t->si_Flags = r.flags;
        MixerUpdateInputLabel(pi, t);
        EXPECT_STREQ(r.caption, At(kElTrackInput)->caption) << r.input << "/" << r.code;
        EXPECT_EQ(r.state, At(kElTrackInput)->buttonState) << r.input << "/" << r.code;
        // The second input button has to show the same lamp as the first; its caption is not
        // checked.
        EXPECT_EQ(r.state, At(kElTrackInput2)->buttonState);
    }
    // For a MIDI track the number comes from its MIDI device instead of the record slot: device 2
    // is shown as 3.
    t->si_Format = kSdkMidi;
    t->si_MidiRecordDevice = 2;
    MixerUpdateInputLabel(pi, t);
    EXPECT_STREQ("MIDI  3", At(kElTrackInput)->caption);
    t->si_Flags = 0x800;
    MixerUpdateInputLabel(pi, t);
    EXPECT_EQ(0, At(kElTrackMonitoring)->buttonState) << "monitoring shows only on the driver";
}

TEST_F(StripLabelTest, TheNameButtonsShowShortChannelNamesTheNumberAndTheBusKind) {
    ProjektInfo* pi = Show(Vip({{}, {}}));
    SampleInfo* t = T(1);
    // The two buttons differ in their bitmaps on purpose: the aux row lights lamp 2 on the first,
    // while the second has just lamp 1 to offer and shows that one.
    Lamps(kElTrackInfo, 2);
    Lamps(kElTrackInfo2, 1);
    struct Row {
        const char* name;
        uint32_t kind;
        const char* caption;
        int32_t state, state2;
    };
    // Names of surround channels turn into their short forms ("Surround Left" gives "RL"), other
    // names are cut to 7 characters.
    const Row rows[] = {
        {"Guitars and more", 0, "Guitars", 0, 0}, {"Surround Left", 0, "RL", 0, 0}, {"Low Frequency", kBusIsBus, "LFE", 1, 1},
        {"Center", kBusIsAux, "C", 2, 1},          {"Front Left", 0, "FL", 0, 0},
    };
    for (const Row& r : rows) {
        std::strcpy(t->si_Name, r.name);
        TrackBusFlags(t) = r.kind;
        MixerUpdateTrackInfoButton(pi, t);
        EXPECT_STREQ(r.caption, At(kElTrackInfo)->caption) << r.name;
        EXPECT_EQ(r.state, At(kElTrackInfo)->buttonState) << r.name;
        EXPECT_STREQ("2", At(kElTrackInfo2)->caption);
        EXPECT_EQ(r.state2, At(kElTrackInfo2)->buttonState) << r.name << ": an aux lamp falls back to the first";
    }
}

TEST_F(StripLabelTest, TheFxLampFollowsTheChainAndItsSwitchAtOnce) {
    ProjektInfo* pi = Show(Vip({{}, {}}));
    SampleInfo* t = T(1);
    // No bitmaps are given in this test, yet state 1 is expected further down: this lamp does not
    // depend on them as the routing lamps do.
    MixerUpdateFxIndicator(pi, t);
    EXPECT_EQ(0, At(kElTrackFxPage)->buttonState) << "no chain";
    // Registering returns the maker that was in place. It is kept so that the last line can put it
    // back for the tests that follow.
    const AudioEffectMaker before = RegisterAudioEffectType(235, [](int32_t) -> CAudioEffect* { return new Enhancer; });
    // Passing true creates the effect: the track had no chain a moment ago, and still a valid
    // pointer has to come back.
    ASSERT_NE(FindTrackEffect(t, 235, true), nullptr);
    MixerUpdateFxIndicator(pi, t);
    EXPECT_EQ(1, At(kElTrackFxPage)->buttonState);
    // The call returns the new switch state. No label update is called between the switch and the
    // check, so the switch itself has to refresh the lamp.
    EXPECT_EQ(0, TrackEffectSwitch(pi, t, 36, kSwitchOff));
    EXPECT_EQ(0, At(kElTrackFxPage)->buttonState) << "the switch turns the lamp off";
    EXPECT_EQ(1, TrackEffectSwitch(pi, t, 36, kSwitchToggle));
    EXPECT_EQ(1, At(kElTrackFxPage)->buttonState);
    ReleaseTrackEffectChains(t);
    RegisterAudioEffectType(235, before);
}

TEST_F(StripLabelTest, TheMasterDestinationShortensLongDeviceNames) {
    struct Row {
        int32_t device;
        const char* name;
        const char* text;
    };
    // A device appears as its number plus one, a colon and its name. Names of up to 18 characters
    // stay whole; a longer one keeps its first 9 and last 6 around three dots, which makes 18
    // again. The negative values -1 and -3 give fixed texts.
    const Row rows[] = {
        {-1, "", "???"},
        {-3, "", "-------"},
        {0, "Speakers", "1:Speakers"},
        {2, "Eighteen character", "3:Eighteen character"},
        {1, "Nineteen characters", "2:Nineteen ...acters"},
        {3, "USB Audio Interface (Rear)", "4:USB Audio...(Rear)"},
    };
    for (const Row& r : rows) {
        char text[64];
        MasterDestinationText(r.device, r.name, text, int32_t(sizeof text));
        EXPECT_STREQ(r.text, text) << r.name;
    }
    ProjektInfo* pi = Show(Vip({{}}));
    // Device -1 gives a fixed text, so the way from the master section to the button can be tested
    // without a real device name.
    MasterDevice(GetMasterSection(pi, 0)) = -1;
    MixerUpdateMasterDestination(pi, 0);
    EXPECT_STREQ("???", At(kElMasterDestination)->caption);
}

}  // namespace
