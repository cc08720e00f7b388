// The surround master group of the mixer on the default skin: the channel faders reach the
// render's gains, solo with Shift, the FFT switch's buffer rule, the knobs' texts and links.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "controls/SkinFolders.h"
#include "core/ProjektInfo.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/ProgramState.h"
#include "core/RtRetire.h"
#include "core/RtTrackSets.h"
#include "core/SampleInfo.h"
#include "project/MixerChunks.h"
#include "AudioEffects/ProjectChains.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/MixerResets.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerWindow.h"
#include "platform/ui/Png.h"
#include <filesystem>
#include "mixer/window/MixerTailGroup.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/window/SurroundMaster.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/SurroundLaw.h"
#include "model/MixerModelFixture.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "support/AllocationCount.h"
#include "support/TestPaths.h"

namespace {

using namespace mixer;

// Builds the mixer's real control tree on the default skin for a project with five speakers and an
// LFE. Tests move controls through Set, whose change handlers write to the project, and then read
// the project's fields or the gains and equalizer sets the render uses. The project's surround
// settings must stand before the root is created, and the skin must outlive the controls.
class SurroundMasterTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        // The folder override comes before the skin is loaded, and TearDown lifts it after the
        // skin is freed.
        controls::SetBitmapsFolderOverride(kortest::DefaultSkinDir());
        MixerInitSkin(kortest::DefaultSkinDir(), 1);
        ProjektInfo* pi = Vip({{}});
        pi->pi_State |= kPsNoUndo;
        pi->pi_Surround.sl_Switch = 1;
        pi->pi_Surround.sl_SpeakerCount = 5;
        pi->pi_Surround.sl_LfeActive = 1;
        pi->pi_Surround.sl_LfeVolume = 1.0f;
        // Speaker order is not channel order: indexes 0 and 1 are the front pair, 2 and 3 the rear
        // pair and 4 the centre, at x 500. The 27 unused entries are set to 0.
        const int x[5] = {220, 780, 360, 640, 500}, y[5] = {222, 222, 443, 443, 222};
        for (int i = 0; i < 32; ++i) {
            pi->pi_Surround.sl_X[i] = i < 5 ? x[i] : 0;
            pi->pi_Surround.sl_Y[i] = i < 5 ? y[i] : 0;
            pi->pi_Surround.sl_SpeakerOutputVolume[i] = 1.0f;
        }
        DefaultTrackSurround(T(0));
        // Puts the track's source exactly on speaker 0, so that its gain is 1 and a later change
        // of the speaker's volume can be read straight from the result.
        T(0)->si_Panner.tp.XSourcePositionStatic[0] = 220;
        T(0)->si_Panner.tp.YSourcePositionStatic[0] = 222;
        ASSERT_EQ(MixerCreateRoot(pi), 1);
        group_ = GetMixerGroup(MixerRootOf(pi), kGroupSurround);
        ASSERT_NE(group_, nullptr);
    }
    void TearDown() override {
        // Controls go before the records, the effect chains and the skin, the reverse of how they
        // came up.
        MixerFreeRoot(pi_.get(), 1);
        FreeMixerRecords(pi_.get());
        FreeMasterEffectChains(pi_.get());  // the mixer's root made it
        MixerFreeSkin(1);
        controls::SetBitmapsFolderOverride(nullptr);
        ForgetTrackSurround(nullptr);
        // The equalizer sets are dropped before RtFreeAllRetired, so whatever this retires is
        // freed while the project still exists.
        for (SurroundChannel& sc : pi_->pi_SurroundChannels) DropSectionEq(&sc.sc_Equalizer, &sc.sc_PlayEq);
        RtFreeAllRetired();
        VipFixture::TearDown();
    }
    // The group's controls belong to no track, hence -1. The column is the channel; for the EQ
    // knobs it is the channel plus 8 times the band.
    SctrlControl* C(int32_t id, int32_t column) { return SctrlFind(group_, id, -1, column); }
    void Set(SctrlControl* c, double x) {
        // A failed ASSERT leaves this helper but not the test that called it; loops that must stop
        // have to ask HasFatalFailure.
        ASSERT_NE(c, nullptr);
        // The call flag runs the control's change handler, which carries the value into the
        // project; without it the move would stay in the control.
        SctrlSetPosition(c, x, kSctrlCallChange | kSctrlRefreshText);
    }
    SctrlControl* group_ = nullptr;
};

TEST_F(SurroundMasterTest, ChannelFadersSetTheSpeakerVolumesTheRenderPlays) {
    UpdateTrackSurroundGains(pi_.get(), T(0), 0, 1);
    // Room for five speakers and the LFE.
    float k[6];
    ASSERT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 1);
    EXPECT_NEAR(k[0], 1.0, 1e-5);
    Set(C(kSurVolumeFader, 0), DbToFaderPos(-6.0f));  // FL
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_SpeakerOutputVolume[0]), -6.0, 0.01);
    // Read again without an update call in between, so the fader's own handler must have published
    // the new gains.
    GetTrackSurroundGains(T(0), -1, -1, k);
    EXPECT_NEAR(20 * std::log10(k[0]), -6.0, 0.01) << "the published set has the new volume";
    // Column 1 writes speaker index 4, while the LFE in column 5 has a volume field of its own
    // outside the speaker array.
    Set(C(kSurVolumeFader, 1), DbToFaderPos(-12.0f));  // C is speaker 5
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_SpeakerOutputVolume[4]), -12.0, 0.01);
    Set(C(kSurVolumeFader, 5), DbToFaderPos(-20.0f));  // LFE
    EXPECT_NEAR(20 * std::log10(pi_->pi_Surround.sl_LfeVolume), -20.0, 0.01);
}

TEST_F(SurroundMasterTest, SoloAddsChannelsAndShiftLeavesOnlyOne) {
    Set(C(kSurSoloButton, 0), 1);
    Set(C(kSurSoloButton, 2), 1);
    // The mask is counted in columns: columns 0 and 2 give 1 + 4 = 0x5, and column 4 below gives
    // 0x10.
    EXPECT_EQ(pi_->pi_Surround.sl_SpeakerSoloMask, 0x5);
    // The key press needs a window to be sent to. The check of GetKeyState, negative while a key
    // is down, makes sure Shift really counts as held before the click.
    ui::Window w;
    ASSERT_TRUE(w.Create("keys", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, nullptr));
    ui::test::SendKey(w.Handle(), VK_SHIFT, true);
    ASSERT_LT(ui::GetKeyState(VK_SHIFT), 0);
    Set(C(kSurSoloButton, 4), 1);
    ui::test::SendKey(w.Handle(), VK_SHIFT, false);
    EXPECT_EQ(pi_->pi_Surround.sl_SpeakerSoloMask, 0x10) << "only RR";
    // The earlier solo buttons must go back off too, not just their bits in the mask.
    EXPECT_EQ(C(kSurSoloButton, 0)->position, 0.0);
    UpdateTrackSurroundGains(pi_.get(), T(0), 0, 1);
    EXPECT_EQ(SurroundResultsOf(T(0))->SpeakerGain[0], 0.0f) << "FL is not soloed";
}

TEST_F(SurroundMasterTest, FftNeedsAStudioBufferOf8000) {
    // PlaySettings is global, so the old size is put back at the end. The checks in between are
    // EXPECTs, which do not return early and skip that.
    const int32_t saved = PlaySettings.StudioBuffer;
    PlaySettings.StudioBuffer = 4000;
    Set(C(kSurFftButton, 0), 1);
    EXPECT_FALSE(pi_->pi_Master.ms_Flags & kMasterSurroundFftFlag);
    EXPECT_EQ(C(kSurFftButton, 0)->position, 0.0) << "the button goes back off";
    // 8192 is above the limit of 8000 where 4000 was below it, so the same click is now accepted.
    PlaySettings.StudioBuffer = 8192;
    Set(C(kSurFftButton, 0), 1);
    EXPECT_TRUE(pi_->pi_Master.ms_Flags & kMasterSurroundFftFlag);
    PlaySettings.StudioBuffer = saved;
}

TEST_F(SurroundMasterTest, KnobTextsLawsAndLinks) {
    // At 0 dB a knob shows its band's name instead of a number. The bands are not in order of
    // frequency: index 2 is "Hi" and index 3 is "MH".
    const char* names[4] = {"Lo", "ML", "Hi", "MH"};
    char text[16];
    for (int b = 0; b < 4; ++b) {
        SurroundEqText(b, 0.0, text, sizeof text);
        EXPECT_STREQ(text, names[b]);
    }
    SurroundEqText(0, 4.0, text, sizeof text);
    EXPECT_STREQ(text, "4.0");
    SurroundLimiterText(3, 0.0, text, sizeof text);
    EXPECT_STREQ(text, "off");
    // The first argument picks the scale: the same position of 0.5 reads -30.0 with 3 and 6.0 with
    // 1.
    SurroundLimiterText(3, 0.5, text, sizeof text);
    EXPECT_STREQ(text, "-30.0");
    SurroundLimiterText(1, 0.5, text, sizeof text);
    EXPECT_STREQ(text, "6.0");
    // Column 10 is channel 2, band 1, and the gain is 40 * 0.75 - 20 = 10 dB.
    Set(C(kSurEqKnob, 8 + 2), 0.75);  // band 1 of FR
    EXPECT_FLOAT_EQ(pi_->pi_SurroundChannels[2].sc_Equalizer.eq_Bands[1].eb_GainDb, 10.0f);
    pi_->pi_SurroundChannels[3].sc_Dynamics.type = 5;
    Set(C(kSurLimiterKnob, 3), 0.25);
    EXPECT_FLOAT_EQ(pi_->pi_SurroundChannels[3].sc_Dynamics.thresholdDb, -15.0f);
    // With the mix linked, one knob sets both levels: 0.25 gives wet 8191 and dry 24575, each cut
    // down to a whole number.
    pi_->pi_SurroundChannels[1].sc_Echo.el_Flags |= kEchoLinkMix;
    Set(C(kSurDelayKnob, 1), 0.25);
    EXPECT_EQ(pi_->pi_SurroundChannels[1].sc_Echo.el_Wet, int32_t(32767 * 0.25));
    EXPECT_EQ(pi_->pi_SurroundChannels[1].sc_Echo.el_Dry, int32_t(32767 * 0.75));
    Set(C(kSurLinkButton, 0), 1);
    EXPECT_EQ(C(kSurVolumeFader, 3)->linkGroup, 64064);
    // Column 21 is band 2 of channel 5. The EQ knobs get another link group than the volume
    // faders, so moving one kind does not drag the other along.
    ASSERT_NE(C(kSurEqKnob, 16 + 5), nullptr);
    EXPECT_EQ(C(kSurEqKnob, 16 + 5)->linkGroup, 64067);
    Set(C(kSurLinkButton, 0), 0);
    EXPECT_EQ(C(kSurVolumeFader, 3)->linkGroup, 0);
    Set(C(kSurDirxButton, 1), 1);
    EXPECT_EQ(C(kSurDirxButton, 1)->position, 0.0) << "no graph: the switch stays off";
}

// The surround channels' equalizer, limiter and delay knobs turned and the channels reset from
// the ui while another thread renders the three surround pairs without pause: every buffer
// filters each channel with one published set (bands and coefficients of the same design, in the
// render's own filters), the same to the buffer's end, the render thread allocates nothing, and
// every replaced set is freed once it stopped.
TEST_F(SurroundMasterTest, KnobsAndResetsWhilePlaybackRendersArriveWhole) {
    constexpr float kKnobs[3] = {0.25f, 0.5f, 0.75f};  // -10, 0 (the reset's) and +10 dB
    // Indexed by knob position, band and coefficient word: the reference each played set is
    // compared with.
    float designs[3][4][6];
    for (int32_t k = 0; k < 3; ++k) {
        EqBand bands[4];
        InitEqBands(bands, 4);
        // The gain is all that differs from the default bands, as it is all an EQ knob changes.
        // The same formula is used in the search below, and its results of -10, 0 and 10 are exact
        // in float, so comparing with != works.
        for (EqBand& b : bands) b.eb_GainDb = 40.0f * kKnobs[k] - 20.0f;
        EqBandFilter designed[4] = {};
        DesignEqBandsAt(bands, designed, 4, 44100);
        for (int32_t b = 0; b < 4; ++b) {
            const EqBandFilter& f = designed[b];
            // The order must match the words of tes_Coefficients, where word 2 is eq_A. The unused
            // word is copied as well, because memcmp looks at all six.
            const float w[6] = {f.eq_InGain, f.eq_Unused1, f.eq_A, f.eq_B, f.eq_SumWeight, f.eq_DiffWeight};
            std::memcpy(designs[k][b], w, sizeof w);
        }
    }
    // A set is whole when each band's coefficients are the design of its own gain.
    auto whole = [&](const TrackEqSet& set) {
        for (int32_t b = 0; b < 4; ++b) {
            int32_t k = 0;
            while (k < 3 && set.tes_Bands[b].eb_GainDb != 40.0f * kKnobs[k] - 20.0f) ++k;
            // k reaching 3 means the gain is none of the three, which counts as torn just like
            // coefficients that belong to another gain. The test of k comes first, so designs is
            // not read past its end.
            if (k == 3 || std::memcmp(set.tes_Coefficients[b], designs[k][b], sizeof designs[k][b]) != 0) return false;
        }
        return true;
    };
    ProjektInfo* pi = pi_.get();
    PlaybackRunning = 1;
    ResetSurroundMasterSections(pi);  // every channel has a set before the render starts
    kortest::CountRenderAllocations(true);
    std::atomic<bool> stop{false};
    // The render thread just counts, and the main thread judges after the join: torn for a missing
    // or mixed set, moved for a set replaced within a buffer, unloaded for filters that do not
    // hold the set's values.
    std::atomic<int64_t> buffers{0}, torn{0}, moved{0}, unloaded{0};
    std::thread render([&] {
        kortest::MarkRenderThread(true);
        int16_t pair[2 * 64], next[2 * 64];
        while (!stop.load()) {
            // One scope for each pass. The set pointers taken below are read again after the
            // filters have run, so the scope has to last until then.
            const RtBufferScope buffer;
            const TrackEqSet* sets[6];
            for (int32_t c = 0; c < 6; ++c) {
                sets[c] = PlayedEqSet(pi->pi_SurroundChannels[c].sc_PlayEq);
                if (!sets[c] || !whole(*sets[c])) torn.fetch_add(1);
            }
            for (int32_t p = 0; p < 3; ++p) {
                // Both buffers are filled anew for each pair with the same sawtooth-like signal: i
                // = 0 gives -10000, i = 1 gives -9023, i = 21 wraps to -9483. The values stay
                // between -10000 and 9999 and so fit 16 bits.
                for (int32_t i = 0; i < 128; ++i) pair[i] = next[i] = int16_t((i * 977) % 20000 - 10000);
                RunSurroundPair16(pi, pair, next, 64, p);
            }
            for (int32_t c = 0; c < 6; ++c) {
                const EqPlayback& played = pi->pi_SurroundChannels[c].sc_PlayEq;
                // After rendering, the serial the filters took and the first filter's eq_A must
                // both be those of the set seen at the start of the buffer.
                if (sets[c] && (played.epb_Taken != sets[c]->tes_Serial ||
                                played.epb_Filters[0].eq_A != sets[c]->tes_Coefficients[0][2]))
                    unloaded.fetch_add(1);
                // The pointer is read a second time; a different one means the set changed while
                // the buffer was being rendered.
                if (PlayedEqSet(played) != sets[c]) moved.fetch_add(1);
            }
            buffers.fetch_add(1);
        }
        kortest::MarkRenderThread(false);
    });
    // Runs for at least 300 turns and until 300 buffers are done, so a render thread that starts
    // late still meets changes.
    for (int32_t i = 0; i < 300 || buffers.load() < 300; ++i) {
        // Channel, band, action and knob value cycle at different speeds. Turn 31 has channel 1,
        // band 1 and action 1, so it sets column 9 to 0.25, which is -10 dB. As 5 and 6 share no
        // factor, every action meets every channel within 30 turns.
        const int32_t c = i % 6, band = (i / 6) % 4;
        switch (i % 5) {
        case 0:
        case 1:  // the LFE channel has no third band knob
            // Not every channel has every knob, and Set would record a fatal failure for a null
            // control.
            if (SctrlControl* k = C(kSurEqKnob, c + 8 * band)) Set(k, kKnobs[(i / 2) % 3]);
            break;
        case 2: Set(C(kSurLimiterKnob, c), 0.3); break;
        case 3: Set(C(kSurDelayKnob, c), 0.6); break;
        default: ResetSurroundMasterSections(pi); break;
        }
        // Collects while the render is still reading, so a set freed too early would be caught in
        // use.
        RtCollectRetired();
        // Leaves the loop rather than the test, because the thread must still be stopped and
        // joined: destroying a joinable std::thread ends the program.
        if (HasFatalFailure()) break;
    }
    stop = true;
    render.join();
    kortest::CountRenderAllocations(false);
    PlaybackRunning = 0;

    EXPECT_GT(buffers.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "a buffer saw a set whose coefficients are not its bands' design";
    EXPECT_EQ(moved.load(), 0) << "a set changed within a buffer";
    EXPECT_EQ(unloaded.load(), 0) << "the render filtered with other coefficients than its set's";
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    EXPECT_EQ(RtCollectRetired(), 0) << "with the render stopped every replaced set is freed";
    // The block in the project has to follow the published set, since saving uses the block.
    for (SurroundChannel& sc : pi->pi_SurroundChannels)
        for (int32_t b = 0; b < 4; ++b)
            EXPECT_EQ(sc.sc_Equalizer.eq_States[b].eq_A, sc.sc_PlayEq.epb_Set->tes_Coefficients[b][2])
                << "the block holds the design it is saved with";
}

}  // namespace

namespace {

// The row-hiding buttons of the tail: the second row hidden on its own stays hidden when the
// pair is shown again.
TEST_F(SurroundMasterTest, RowHidingRemembersTheSecondRowHiddenOnItsOwn) {
    SctrlControl* root = MixerRootOf(pi_.get());
    SctrlControl* aux = SctrlFind(root, kHideAuxButton, -1, 0);
    SctrlControl* aux2 = SctrlFind(root, kHideAux2Button, -1, 0);
    ASSERT_TRUE(aux && aux2);
    // Masks out the other flags, kHideAux2Own among them, so the comparisons below see exactly the
    // three row bits. The flags are read afresh on each call.
    auto rows = [&] { return MixerHideFlags(pi_.get()) & (kHideAux | kHideAux2 | kHideEq); };
    Set(aux2, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux2));
    // The first button hides both rows, so the flag word alone could not tell how the second came
    // to be hidden; kHideAux2Own keeps that and decides what showing the first one again does.
    Set(aux, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux | kHideAux2));
    EXPECT_TRUE(MixerHideFlags(pi_.get()) & kHideAux2Own) << "the second row was hidden on its own";
    Set(aux, 0);
    EXPECT_EQ(rows(), uint32_t(kHideAux2)) << "the second aux row stays hidden";
    Set(aux2, 0);
    EXPECT_EQ(rows(), 0u);
    // Both with the first: showing the first shows the second too.
    Set(aux, 1);
    EXPECT_EQ(rows(), uint32_t(kHideAux | kHideAux2));
    EXPECT_FALSE(MixerHideFlags(pi_.get()) & kHideAux2Own);
    Set(aux, 0);
    EXPECT_EQ(rows(), 0u);
    SctrlControl* eq = SctrlFind(root, kHideEqButton, -1, 0);
    ASSERT_NE(eq, nullptr);
    // The EQ row has its own bit and leaves both aux rows shown.
    Set(eq, 1);
    EXPECT_EQ(rows(), uint32_t(kHideEq));
}

}  // namespace

namespace {

// The mixer window of a 5.1 project shows the surround group with its six channels.
TEST_F(SurroundMasterTest, TheSurroundGroupShowsInTheMixerWindow) {
    // The window class has to exist and the project has to be set before the toggle, which opens
    // the window here because none is open yet.
    MixerInitWindowClass();
    SetMixerProject(pi_.get());
    EXPECT_TRUE(IsSurroundGroupVisible(pi_.get()));
    ToggleMixerWindow(pi_.get());
    ui::PumpPendingMessages();
    HWND h = GetMixerWindow(nullptr);
    ASSERT_NE(h, nullptr);
    // One solo button is switched on so that the saved picture also shows a pressed state.
    Set(C(kSurSoloButton, 1), 1);
    ui::PumpPendingMessages();
    std::filesystem::create_directories(kortest::ArtifactsDir());
    EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/mixer_surround_group.png").c_str(), h));
    // The window is closed and its messages are pumped before its kind is unregistered, and all of
    // this before TearDown frees the controls and the skin it shows.
    CloseMixerWindow(pi_.get());
    ui::PumpPendingMessages();
    SkinWindowUnregisterKind(kSkinWindowMixer);
}

}  // namespace
namespace {

// A project already in 5.1 opens its mixer with the surround group in the master's place and the
// master hidden; the switches to stereo and back swap the two in that place.
TEST_F(SurroundMasterTest, TheSurroundGroupStandsInTheMastersPlace) {
    SctrlControl* root = MixerRootOf(pi_.get());
    SctrlControl* master = GetMixerGroup(root, kGroupMaster);
    SctrlControl* sur = GetMixerGroup(root, kGroupSurround);
    SctrlControl* tail = GetMixerGroup(root, kGroupTail);
    ASSERT_TRUE(master && sur && tail);
    auto shown = [](SctrlControl* g) { return (g->state & kSctrlStateVisible) != 0; };
    // Taken before any switch, while the surround group is showing, as the reference for both
    // rounds below.
    const int32_t place = sur->left, tailAt = tail->left, width = root->width;
    EXPECT_TRUE(shown(sur));
    EXPECT_FALSE(shown(master));
    EXPECT_EQ(tailAt, place + sur->width) << "the tail right of the surround group";
    // Stereo comes first: the project starts in 5.1, so each of the two rounds is a real change.
    for (int32_t on : {0, 1}) {
        pi_->pi_Surround.sl_Switch = on;
        MixerUpdateMasterStrip(pi_.get());
        SctrlControl* front = on ? sur : master;
        EXPECT_TRUE(shown(front)) << on;
        EXPECT_FALSE(shown(on ? master : sur)) << on;
        EXPECT_EQ(front->left, place) << on;
        // Neither the tail nor the root's width may move, so the swap must not leave a gap or push
        // the tail along.
        EXPECT_EQ(tail->left, tailAt) << on;
        EXPECT_EQ(root->width, width) << on;
    }
}

// A reset of channels that never had a set, while another thread renders them: the render
// reads each block itself until the first set comes, so every buffer must find the block's
// bands and coefficients of one design (the old bands with the old design, or the reset's with
// its own), never the reset's bands over the old coefficients; afterwards the blocks hold the
// reset's bands with their design.
TEST_F(SurroundMasterTest, AResetBeforeAnySetNeverShowsTheRenderAHalfDesignedBlock) {
    ProjektInfo* pi = pi_.get();
    EqBand raised[4], defaults[4];
    InitEqBands(raised, 4);
    InitEqBands(defaults, 4);
    // Far from the default of 0 dB, so that the two designs differ and a mixture of them can be
    // recognised.
    for (EqBand& b : raised) b.eb_GainDb = 12.0f, b.eb_Type = 0;
    EqBandFilter raisedDesign[4] = {}, defaultDesign[4] = {};
    // The rate falls back to 44100 when the project has none. The expected designs match the
    // reset's only if both are made for the same rate.
    DesignEqBandsAt(raised, raisedDesign, 4, pi->pi_Rate > 0 ? pi->pi_Rate : 44100);
    DesignEqBandsAt(defaults, defaultDesign, 4, pi->pi_Rate > 0 ? pi->pi_Rate : 44100);
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        ASSERT_EQ(sc.sc_PlayEq.epb_Set, nullptr) << "a channel without a set";
        // Bands and coefficients are written straight into the block, past the code that would
        // publish a set, so the render has nothing but the block to read.
        std::memcpy(sc.sc_Equalizer.eq_Bands, raised, sizeof raised);
        for (int32_t b = 0; b < 4; ++b) sc.sc_Equalizer.eq_States[b] = raisedDesign[b];
    }
    // One design: every band's gain and coefficient word 2 from the same pair.
    auto oneDesign = [&](const EqBlock& e) {
        // std::pair turns the arrays into pointers, so nothing is copied; they stay valid because
        // the arrays outlive the thread.
        for (const auto& [bands, design] : {std::pair{raised, raisedDesign}, std::pair{defaults, defaultDesign}}) {
            // All four bands must match the same pair. Default gains of 0 dB over the raised
            // coefficients fit neither pair, so such a block is reported as torn.
            bool all = true;
            for (int32_t b = 0; b < 4 && all; ++b)
                all = e.eq_Bands[b].eb_GainDb == bands[b].eb_GainDb && e.eq_States[b].eq_A == design[b].eq_A;
            if (all) return true;
        }
        return false;
    };
    PlaybackRunning = 1;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> buffers{0}, torn{0};
    std::thread render([&] {
        int16_t pair[2 * 64], next[2 * 64];
        while (!stop.load()) {
            const RtBufferScope buffer;
            // The block is examined just while the channel has no set; from the first set on, the
            // render plays that instead.
            for (SurroundChannel& sc : pi->pi_SurroundChannels)
                if (!PlayedEqSet(sc.sc_PlayEq) && !oneDesign(sc.sc_Equalizer)) torn.fetch_add(1);
            for (int32_t p = 0; p < 3; ++p) {
                for (int32_t i = 0; i < 128; ++i) pair[i] = next[i] = int16_t((i * 977) % 20000 - 10000);
                RunSurroundPair16(pi, pair, next, 64, p);
            }
            buffers.fetch_add(1);
        }
    });
    while (buffers.load() < 50) std::this_thread::yield();
    // By now at least 50 buffers have been rendered from the bare blocks, so the reset falls in
    // the middle of running playback.
    ResetSurroundMasterSections(pi);
    // The count is taken after the reset, so the next 50 buffers run with its result in place.
    const int64_t at = buffers.load();
    while (buffers.load() < at + 50) std::this_thread::yield();
    while (RtCollectRetired() > 0) std::this_thread::yield();
    // The retired sets were collected down to none before this, with the render still going.
    stop = true;
    render.join();
    PlaybackRunning = 0;
    EXPECT_EQ(torn.load(), 0) << "a buffer read the reset's bands with the old design";
    for (SurroundChannel& sc : pi->pi_SurroundChannels) {
        // The thread is already joined, so a failing ASSERT can leave the test here without harm.
        ASSERT_NE(sc.sc_PlayEq.epb_Set, nullptr);
        for (int32_t b = 0; b < 4; ++b) {
            // The reset's bands are flat, and their coefficients must have replaced the raised
            // ones in the block as well as in the set.
            EXPECT_EQ(sc.sc_Equalizer.eq_Bands[b].eb_GainDb, 0.0f);
            EXPECT_EQ(sc.sc_Equalizer.eq_States[b].eq_A, defaultDesign[b].eq_A) << "the block keeps the reset's design";
        }
    }
}

}  // namespace
