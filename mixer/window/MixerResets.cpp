/*
 * Binds the whole-mix buttons and carries out the resets behind them on the track records and
 * master section 0. A reset writes default values into the records, redesigns the equalizer
 * filters from them and refreshes the mixer, so that the controls show the records. ResetLayout,
 * the per-track effect reset and the surround reset are the parts that the larger resets combine.
 * A reset that takes a project does nothing unless master section 0 exists, and echo buffers and
 * effect chains are released only while playback is stopped.
 */
#include "mixer/window/MixerResets.h"

#include <cstring>
#include <initializer_list>

#include "controls/services/TransportUiService.h"
#include "core/Lists.h"
#include "core/ObjectDspSettings.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EffectsService.h"
#include "AudioEffects/AudioEffect.h"
#include "DSP/echo/EchoEngine.h"
#include "DSP/equalizers/EqDesign.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/window/RtWords.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "core/ResourceStrings.h"

namespace mixer {

namespace {

constexpr int32_t kStrResetQuestion = 754, kMixerResetsStrCancel = 21368;
constexpr int32_t kStrResetMono = 28, kStrResetStereo = 29, kStrResetFx = 31, kStrMuteFx = 32;
// The pan knob's position that stores pan value 0.
constexpr double kPanCentre = 0.5000076295109483;
constexpr uint32_t kMasterEffectBits = 0x183C0800;
constexpr uint32_t kTrackEffectBits = kStripPlugins | kStripDynOn | kStripDelayOn | kStripDistOn;
// Non-zero while the confirmation still asks (its box starts set).
int32_t g_AskResets = 1;

// The index passed to f counts from 0 in list order and serves as the track number of the
// controls. The successor is read after f returns, so f must not unlink or free the track it is
// given.
template <typename F>
void MixerResetsEachTrack(ProjektInfo* pi, F f) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        f(FromNode<SampleInfo>(n), i);
}

// Takes the defaults from InitEqBands into a local array and copies four fields of each band word
// by word. The caller has to run DesignTrackEq or DesignMaster afterwards, so that the filters
// follow the new bands.
void DefaultBands(EqBlock& eq) {
    EqBand bands[4];
    InitEqBands(bands, 4);
    for (int32_t b = 0; b < 4; ++b) {
        StoreWord(&eq.eq_Bands[b].eb_GainDb, bands[b].eb_GainDb);
        StoreWord(&eq.eq_Bands[b].eb_FrequencyHz, bands[b].eb_FrequencyHz);
        StoreWord(&eq.eq_Bands[b].eb_Width, bands[b].eb_Width);
        StoreWord(&eq.eq_Bands[b].eb_Type, bands[b].eb_Type);
    }
    StoreWord(&eq.eq_OutputGainDb, 0.0f);
}

void DesignMaster(ProjektInfo* pi, MasterSection* ms) { PublishMasterEq(pi, ms); }

struct DynamicsDefaults {
    float attack, release, threshold, ratio, gate;
    int32_t distortionOn, distortionAmount, type;
};
constexpr DynamicsDefaults kTrackDynamics{50.0f, 150.0f, -10.0f, 1.0f, -100.0f, 0, -20, 1};
constexpr DynamicsDefaults kSurroundDynamics{2.0f, 6.0f, 0.0f, 1.0f, -100.0f, 0, -20, 3};

void SetDynamics(DynamicsRecord& d, const DynamicsDefaults& v) {
    StoreWord(&d.attackMs, v.attack);
    StoreWord(&d.releaseMs, v.release);
    StoreWord(&d.thresholdDb, v.threshold);
    StoreWord(&d.ratio, v.ratio);
    StoreWord(&d.gateDb, v.gate);
    StoreWord(&d.distortionOn, v.distortionOn);
    StoreWord(&d.distortionAmount, v.distortionAmount);
    StoreWord(&d.type, v.type);
    UpdateDynamicsCoefficients(&d);
}

// The parameters return to their defaults whether or not playback runs; just the buffers wait for
// a stop. On the scale where 32767 is full, dry 32767 with wet 0 leaves the echo unheard, and a
// feedback of 9830 is about 0.3.
void SetEcho(EchoLine& e, EchoParams* reverb) {
    // The buffers go only while nothing renders with them.
    if (!PlaybackRunning) FreeEchoBuffers(&e, reverb);
    StoreWord(&e.el_DelayMs, 250.0f);
    StoreWord(&e.el_DelaySamples, 0);
    StoreWord(&e.el_Feedback, 9830);
    StoreWord(&e.el_Mode, 1);
    StoreWord(&e.el_Wet, 0);
    StoreWord(&e.el_Dry, 32767);
    StoreWord(&e.el_Flags, 0u);
}

// Sets the value with kSctrlCallChange, so the control's own change handler runs. MixerFxReset
// relies on this to get volume and pan into the records.
void SetControl(SctrlControl* root, int32_t id, int32_t track, int32_t column, double value) {
    if (root) SctrlSetValue(root, id, track, column, 0, value, nullptr, kSctrlCallChange | kSctrlRefreshText);
}

// The refresh comes first because the link references are taken from the controls, which must
// already show the new records.
void RefreshAndStoreLinks(ProjektInfo* pi) {
    MixerRefresh(pi);
    if (SctrlControl* root = MixerRootOf(pi)) SctrlStoreLinkReference(root, 0, 1);
}

// A one- or two-channel track set for the stereo (mono false) or mono layout.
void ResetLayout(ProjektInfo* pi, bool mono) {
    // In the stereo layout the tracks that are not two-channel alternate hard left and right by
    // index; in the mono layout the two-channel ones do. Such tracks at indexes 0, 1 and 2 get
    // positions 0.0, 1.0 and 0.0, the others 0.5. The strips are not refreshed here, so
    // MixerSetupProject and MixerMonoResetAll do that afterwards.
    SctrlControl* root = MixerRootOf(pi);
    MixerResetsEachTrack(pi, [&](SampleInfo* t, int32_t i) {
        StoreBits(&t->si_Rt.tr_Flags, kTrackEffectBits, 0);
        // The inverted mask clears the mix flags except mute, solo and audible. The link bit is
        // set further down for the alternating tracks, so this clear has to come first.
        StoreBits(&t->si_Rt.tr_MixFlags, ~uint32_t(kMixMute | kMixSolo | kMixAudible), 0);
        StoreWord(&t->si_Volume2, 32767);
        StoreWord(&t->si_Volume, 32767);
        const bool alternating = mono ? t->si_Channels == 2 : t->si_Channels != 2;
        const double x = alternating ? ((i & 1) ? 1.0 : 0.0) : 0.5;
        StoreWord(&t->si_Pan, PanPosToValue(x));
        if (alternating) SetTrackMixBit(t, kStripLinked, true);
        if (root)
            if (SctrlControl* pan = SctrlFind(root, kElPanKnob, i, 0)) pan->defaultPosition = x;
    });
    SetMasterGain(pi, 0, 1.0f);
    SetMasterGain(pi, 1, 1.0f);
    // The stereo layout links the two master channels, the mono layout unlinks them.
    if (MasterSection* ms = GetMasterSection(pi, 0)) StoreBits(&ms->ms_Flags, kMasterLinked, mono ? 0u : uint32_t(kMasterLinked));
    MixerUpdateMasterLinkButton(pi);
}

// ---- buttons ---------------------------------------------------------------------------------------

void OnPlay(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (PlaybackRunning) svc::transportui::TransportStop(pi);
    else svc::transportui::TransportStartPlay(pi);
}
void OnPlayContext(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { svc::transportui::ToggleTransportConsole(); }

void OnAuxReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    ClearAllAuxSends(pi);
    MixerRefresh(pi);
    MarkProjectModified(pi, 0);
}
void OnFxReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!ConfirmMixerReset(kStrResetFx)) return;
    MixerFxReset(pi, 0);
    MarkProjectModified(pi, 0);
}
// No mark here: MixerEqReset marks the project itself, whereas MixerFxReset leaves that to its
// callers.
void OnEqReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { MixerEqReset(pi); }
// Runs the full setup rather than MixerStereoReset alone, so AUX sends, effects and surround
// sections are reset along with pans and volumes.
void OnStereoReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!ConfirmMixerReset(kStrResetStereo)) return;
    MixerSetupProject(pi);
    MarkProjectModified(pi, 0);
}
void OnMonoReset(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!ConfirmMixerReset(kStrResetMono)) return;
    MixerMonoResetAll(pi);
    MarkProjectModified(pi, 0);
}
// The value is the button's new state: non-zero sets the bypass flag and pauses the master's
// effect chains, zero clears the flag and resumes them. Empty chain slots are skipped.
void OnFxMute(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms) return;
    StoreBits(&ms->ms_Flags, kMsBypass, v != 0.0f ? kMsBypass : 0u);
    for (int32_t i = 0; ms->ms_Chains && i < ms->ms_ChainCount; ++i)
        if (auto* chain = static_cast<CAudioEffect*>(ms->ms_Chains[i])) chain->SetPaused(v != 0.0f, false, false);
    MarkProjectModified(pi, 0);
}

void Momentary(SctrlControl* c, SctrlEvent change, int32_t group) {
    if (!c) return;
    c->buttonStyle |= kSctrlButtonMomentary;
    c->onChange = change;
    if (group) SctrlSetVisualGroup(c, group);
}

void Label(SctrlControl* c, int32_t id) {
    SctrlSetLabelText(c, LoadResString(uint32_t(id)));
}

SctrlControl* Create(SctrlControl* parent, int32_t id) {
    SctrlControl* c = SctrlCreateChild(parent, SctrlButton, -100, -100, 10, 10);
    SctrlSetId(c, id, kSctrlNoTrack, 0);
    return c;
}

// Serves both the creators and MixerBindResetControls. The element id alone decides the handler; a
// null control or an id not listed here is passed over.
void Bind(SctrlControl* c) {
    if (!c) return;
    switch (c->elementId) {
    case kElAuxReset:
        SctrlSetText(c, "Reset", 0, 0);
        c->style |= kSctrlStyleCentred;
        Momentary(c, OnAuxReset, 1);
        break;
    case kElFxReset: Label(c, kStrResetFx), Momentary(c, OnFxReset, 12); break;
    case kElEqReset: Momentary(c, OnEqReset, 12); break;
    case kElStereoReset: Label(c, kStrResetStereo), Momentary(c, OnStereoReset, 0); break;
    case kElMonoReset: Label(c, kStrResetMono), Momentary(c, OnMonoReset, 0); break;
    case kElFxMute:
        SctrlSetText(c, LoadResString(kStrMuteFx), 15, 2);
        c->style |= kSctrlStyleRepaintBack;
        // Not made momentary like the reset buttons, because this one has to hold its state for
        // OnFxMute to read as on or off.
        c->onChange = OnFxMute;
        SctrlSetVisualGroup(c, 12);
        break;
    case kElPlayButton: BindPlayButton(c, kSctrlNoTrack, 0); break;
    default: break;
    }
}

}  // namespace

SctrlControl* CreateAuxResetButton(SctrlControl* p) { SctrlControl* c = Create(p, kElAuxReset); Bind(c); return c; }
SctrlControl* CreateFxResetButton(SctrlControl* p) { SctrlControl* c = Create(p, kElFxReset); Bind(c); return c; }
SctrlControl* CreateEqResetButton(SctrlControl* p) { SctrlControl* c = Create(p, kElEqReset); Bind(c); return c; }
SctrlControl* CreateStereoResetButton(SctrlControl* p) { SctrlControl* c = Create(p, kElStereoReset); Bind(c); return c; }
SctrlControl* CreateMonoResetButton(SctrlControl* p) { SctrlControl* c = Create(p, kElMonoReset); Bind(c); return c; }
SctrlControl* CreateFxMuteButton(SctrlControl* p) { SctrlControl* c = Create(p, kElFxMute); Bind(c); return c; }

void BindPlayButton(SctrlControl* c, int32_t, int32_t) {
    if (!c) return;
    c->onChange = OnPlay;
    c->onContext = OnPlayContext;
}

void MixerBindResetControls(SctrlControl* group) {
    if (!group) return;
    for (int32_t id : {kElAuxReset, kElFxReset, kElEqReset, kElStereoReset, kElMonoReset, kElFxMute, kElPlayButton})
        Bind(SctrlFind(group, id, -1, 0));
}

// An answer of 1 goes on, every other answer cancels. The dialog gets the address of g_AskResets;
// once that is zero, the question is skipped and the result is 1.
int32_t ConfirmMixerReset(int32_t captionId) {
    if (!g_AskResets) return 1;
    return AskTwoChoicesId(kStrResetQuestion, captionId, kMixerResetsStrCancel, &g_AskResets, 0) == 1 ? 1 : 0;
}

// ---- resets -------------------------------------------------------------------------------------------

void ClearAllAuxSends(ProjektInfo* pi) {
    if (!pi || !GetMasterSection(pi, 0)) return;
    MixerResetsEachTrack(pi, [](SampleInfo* t, int32_t) { SetTrackSendTable(t, nullptr); });
}

// Resets a track's processing but not its volume or pan. The default bands are stored before
// DesignTrackEq, which works from them. During playback the chains and echo buffers stay, yet the
// plug-in, dynamics, delay and distortion bits are cleared in either case.
void MixerResetTrackEffects(TrackRtBlock* b) {
    if (!b) return;
    SetDynamics(b->tr_Dynamics, kTrackDynamics);
    DefaultBands(b->tr_Equalizer);
    DesignTrackEq(b);
    // Chains and plug-ins are swapped out by their owners; while playback runs they stay.
    if (!PlaybackRunning) svc::effects::ReleaseEffectChains(&b->tr_Chains, &b->tr_ChainCount);
    SetEcho(b->tr_Echo, &b->tr_Reverb);
    StoreBits(&b->tr_Flags, kTrackEffectBits | kStripEqBypassed, kStripEqBypassed);
}

void ResetSurroundMasterSections(ProjektInfo* pi) {
    if (!pi || !GetMasterSection(pi, 0)) return;
    for (int32_t c = 0; c < 6; ++c) {
        SurroundChannel& sc = pi->pi_SurroundChannels[c];
        // Built aside and handed on whole: the render may still be reading the block.
        EqBand bands[4];
        InitEqBands(bands, 4);
        PublishSectionEqBands(pi, &sc.sc_Equalizer, &sc.sc_PlayEq, bands, 0.0f);
        SetDynamics(sc.sc_Dynamics, kSurroundDynamics);
        SetEcho(sc.sc_Echo, &sc.sc_Reverb);
    }
}

// The records are reset first, then the controls that show them, with flags 0 instead of
// kSctrlCallChange so that no change handler is asked for. Surround sections are included here
// only in 5.1; MixerSetupProject and MixerMonoResetAll call that reset themselves to cover a
// project outside it.
void MixerResetAllEffects(ProjektInfo* pi) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    if (!ms) return;
    SctrlControl* root = MixerRootOf(pi);
    MixerResetsEachTrack(pi, [&](SampleInfo* t, int32_t i) {
        MixerResetTrackEffects(&t->si_Rt);
        if (!root) return;
        for (int32_t id : {kElDelayKnob, kElEqButton, kElDynButton, kElDelayButton})
            SctrlSetValue(root, id, i, -1, 0, 0.0, nullptr, 0);
    });
    if (pi->pi_Surround.sl_Switch) ResetSurroundMasterSections(pi);
    DefaultBands(ms->ms_Equalizer);
    DesignMaster(pi, ms);
    StoreBits(&ms->ms_Flags, kMasterEffectBits | kMsEqualizerOff, kMsEqualizerOff);
    if (root) SctrlSetValue(root, kElMasterEqButton, -1, -1, 0, 0.0, nullptr, 0);
}

void MixerEqReset(ProjektInfo* pi) {
    MasterSection* ms = pi ? GetMasterSection(pi, 0) : nullptr;
    if (!ms) return;
    MixerResetsEachTrack(pi, [](SampleInfo* t, int32_t) {
        DefaultBands(t->si_Rt.tr_Equalizer);
        DesignTrackEq(&t->si_Rt);
        StoreBits(&t->si_Rt.tr_Flags, kStripEqBypassed, kStripEqBypassed);
    });
    DefaultBands(ms->ms_Equalizer);
    DesignMaster(pi, ms);
    StoreBits(&ms->ms_Flags, kMsEqualizerOff, kMsEqualizerOff);
    RefreshAndStoreLinks(pi);
    MarkProjectModified(pi, 0);
}

// With levels, a project that has a mixer is reset through its controls, whose change handlers
// write volume and pan; without one the track records are written directly. The FX reset button
// passes 0 and so keeps the levels.
void MixerFxReset(ProjektInfo* pi, int32_t withLevels) {
    if (!pi || !GetMasterSection(pi, 0)) return;
    if (withLevels) {
        SctrlControl* root = MixerRootOf(pi);
        const double zero = DbToFaderPos(0.0f);
        MixerResetsEachTrack(pi, [&](SampleInfo* t, int32_t i) {
            if (!root) {
                StoreWord(&t->si_Volume, 32767);
                StoreWord(&t->si_Pan, 0);
                return;
            }
            SetControl(root, kElVolumeFader, i, 0, zero);
            // kPanCentre is 32768 / 65535; a plain 0.5 would fall slightly short of it.
            SetControl(root, kElPanKnob, i, 0, kPanCentre);
        });
        for (int32_t side = 0; side < 2; ++side) {
            SetMasterGain(pi, side, 1.0f);
            SetControl(root, kElMasterVolume, -1, side, zero);
        }
    }
    MixerResetAllEffects(pi);
    RefreshAndStoreLinks(pi);
}

void MixerStereoReset(ProjektInfo* pi) {
    if (pi && GetMasterSection(pi, 0)) ResetLayout(pi, false);
}

void MixerMonoReset(ProjektInfo* pi) {
    if (pi && GetMasterSection(pi, 0)) ResetLayout(pi, true);
}

void MixerSetupProject(ProjektInfo* pi) {
    if (!pi || !GetMasterSection(pi, 0)) return;
    MixerStereoReset(pi);
    ClearAllAuxSends(pi);
    MixerResetAllEffects(pi);
    ResetSurroundMasterSections(pi);
    RefreshAndStoreLinks(pi);
}

// Here the layout comes after a first refresh. The second refresh is needed because MixerMonoReset
// changes pans, volumes and link bits after the first one.
void MixerMonoResetAll(ProjektInfo* pi) {
    if (!pi || !GetMasterSection(pi, 0)) return;
    ClearAllAuxSends(pi);
    MixerResetAllEffects(pi);
    ResetSurroundMasterSections(pi);
    MixerRefresh(pi);
    MixerMonoReset(pi);
    RefreshAndStoreLinks(pi);
}

}  // namespace mixer
