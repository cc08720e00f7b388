/*
 * Builds the controls of one mixer track strip, answers their moves and brings them back in line
 * with the track. MixerBuildTrackStrip creates the controls, tags them with the track index and
 * hooks up the callbacks; a callback turns the 0..1 position into the track's own unit and stores
 * it in the SampleInfo. The MixerUpdate functions go the other way: they find a control again
 * through StripControl and set it from the stored value. Callback, text formatter and refresher of
 * a knob each hold their own copy of its scale, so a change of range has to be made in all of
 * them. Undo steps for volume and pan are pushed on release, not while the control moves.
 */
#include "mixer/window/MixerStrip.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ProgramState.h"
#include "core/Lists.h"
#include "edit/TrackProperties.h"
#include "project/Envelopes.h"
#include "mixer/model/SurroundLaw.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "controls/PopupContext.h"
#include "controls/services/EffectsUiService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerTrackHelpers.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/window/StripButtons.h"
#include "mixer/window/StripLabels.h"
#include "mixer/window/StripLinks.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "platform/ui/Input.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"

namespace mixer {

namespace {

// These two are the step names handed to CreateUndoProjekt by PushUndo.
constexpr int32_t kStrButtonFader = 584;
constexpr int32_t kStrFaderAutomation = 505;
constexpr int32_t kMixerStripRecordAutoButton = 426;
constexpr uint32_t kTrackRedrawPartner = 0x4000;  // the track's flag word: redraw the pair after a fader
constexpr uint32_t kMixerStripTrackSurroundOn = 0x40000;
constexpr uint32_t kTrackSurroundActive = 0x40000000;
// Indexed by the EQ knob's column, so the order is that of the bands: column 2 is "Hi" and column
// 3 is "MH".
constexpr const char* kBandNames[4] = {"Lo", "ML", "Hi", "MH"};

SampleInfo* TrackOf(ProjektInfo* pi, int32_t track) { return GetVipTrack(pi, track); }

// Relaxed is enough for reading single bits; the load orders nothing else, so don't use a flag to
// announce that other data is ready.
uint32_t RtFlags(const SampleInfo* t) { return __atomic_load_n(&t->si_Rt.tr_Flags, __ATOMIC_RELAXED); }
// One atomic read-modify-write changes the bit, so a change made to another bit of the same word
// at the same moment is not lost.
void SetRtFlag(SampleInfo* t, uint32_t bit, bool on) {
    if (on) __atomic_fetch_or(&t->si_Rt.tr_Flags, bit, __ATOMIC_RELAXED);
    else __atomic_fetch_and(&t->si_Rt.tr_Flags, ~bit, __ATOMIC_RELAXED);
}

// The peer hook, where set, decides alone; 0x10 is the code of VK_SHIFT. GetKeyState reports a
// held key in its top bit, hence the test for a negative value.
bool MixerStripShiftHeld() {
    if (g_SctrlPeers.KeyDown) return g_SctrlPeers.KeyDown(0x10) != 0;
    return ui::GetKeyState(VK_SHIFT) < 0;
}

// Looks the control up by the track's present index, so it finds nothing once strips and track
// list disagree. Null comes back without a mixer root, for a null track or for one not in the
// list; the setters below accept that null.
SctrlControl* StripControl(ProjektInfo* pi, SampleInfo* track, int32_t id, int32_t column) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root || !track) return nullptr;
    const int32_t index = TrackIndexOf(pi, track);
    return index < 0 ? nullptr : SctrlFind(root, id, index, column);
}

// Writes the state directly and does not call onChange itself, so callbacks can use it to correct
// buttons without starting another round of changes.
void SetButton(SctrlControl* c, int32_t state) {
    if (!c || c->buttonState == state) return;
    c->buttonState = state;
    SctrlRedraw(c);
}

// Positions outside 0..1 are pinned to the ends here, which the refreshers rely on when a stored
// value lies beyond the knob's range. The text refresh is requested whatever flags the caller
// passes.
void SetKnob(SctrlControl* c, double x, uint32_t flags = 0) {
    if (!c) return;
    SctrlSetPosition(c, std::clamp(x, 0.0, 1.0), flags | kSctrlRefreshText);
}

// Compares the style before and after, so repeated refreshes with the same state cost no redraw.
void SetGreyed(SctrlControl* c, bool on) {
    if (!c) return;
    const uint32_t before = c->style;
    if (on) c->style |= kSctrlStyleAwayFromDefault;
    else c->style &= ~uint32_t(kSctrlStyleAwayFromDefault);
    if (c->style != before) SctrlRedraw(c);
}

// Goes through the button of the mixer root rather than a flag of the track, so without an open
// mixer it does nothing.
void SetRecordAuto(ProjektInfo* pi, int32_t on) {
    if (SctrlControl* root = MixerRootOf(pi)) SctrlSetValue(root, kMixerStripRecordAutoButton, -1, -1, 0, on, nullptr, 0);
}

// Both must hold: playback is running and the track has its automation switched on.
bool AutomationRecording(SampleInfo* t) { return PlaybackRunning && (TrackMixFlags(t) & kMixAutomation); }

// ---- value texts ------------------------------------------------------------------------------

void MixerStripFormatVolume(SctrlControl* c) { FaderText(float(c->position), c->valueText, int32_t(sizeof c->valueText)); }
// The 0..1 travel covers -12 to +12 dB with 0 dB in the middle: 0.75 gives 6.0. OnGain uses the
// same scale.
void FormatGain(SctrlControl* c) {
    std::snprintf(c->valueText, sizeof c->valueText, "%.1f", (c->position - 0.5) * 24.0);
}
void FormatPan(SctrlControl* c) { PanText(c->position, c->valueText, int32_t(sizeof c->valueText)); }
// The travel covers -20 to +20 dB, so 0.75 reads 10.0. At the centre the band's name stands in
// place of the number.
void FormatEq(SctrlControl* c) {
    const double db = (c->position * 200.0 - 100.0) * 0.2;
    if (std::fabs(db) < 1e-9 && c->column >= 0 && c->column < 4)
        std::snprintf(c->valueText, sizeof c->valueText, "%s", kBandNames[c->column]);
    else
        std::snprintf(c->valueText, sizeof c->valueText, "%.1f", db);
}
// From 1000 Hz up the text changes to kilohertz with one decimal: position 0.5 reads 501 and
// position 1 reads 25.1k.
void MixerStripFormatEqFreq(SctrlControl* c) {
    const double f = KnobToEqFreq(c->position);
    if (f >= 1000.0) std::snprintf(c->valueText, sizeof c->valueText, "%.1fk", f / 1000.0);
    else std::snprintf(c->valueText, sizeof c->valueText, "%.0f", f);
}
// The ratio runs from 1 to 11, so position 0.5 reads 6.0. A ratio of 1 leaves the level unchanged
// and reads "off".
void FormatDyn(SctrlControl* c) {
    const double ratio = c->position * 200.0 * 0.05 + 1.0;
    if (ratio <= 1.0) std::snprintf(c->valueText, sizeof c->valueText, "off");
    else std::snprintf(c->valueText, sizeof c->valueText, "%.1f", ratio);
}
// The amount runs from -100 to 100 and is cut to a whole number as in OnDist, so positions just
// beside the centre still read "off": 0.503 gives 0.6, which becomes 0.
void FormatDist(SctrlControl* c) {
    const int32_t amount = int32_t(c->position * 200.0 - 100.0);
    if (amount == 0) std::snprintf(c->valueText, sizeof c->valueText, "off");
    else std::snprintf(c->valueText, sizeof c->valueText, "%.1f", double(amount));
}
// Above 99.95 the "%.1f" form would round to 100.0, so the full end gets its own shorter text.
void FormatDelay(SctrlControl* c) {
    const double percent = c->position * 100.0;
    if (percent <= 0.0) std::snprintf(c->valueText, sizeof c->valueText, "off");
    else if (percent > 99.95) std::snprintf(c->valueText, sizeof c->valueText, "100");
    else std::snprintf(c->valueText, sizeof c->valueText, "%.1f", percent);
}

// The pairs below convert between position and displayed unit and are bound as getUserValue and
// setUserValue. Each pair has to stay inverse, or a typed value would land somewhere else.
double PanToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return PanPosToDisplay(x); }
double PanFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double v) { return PanDisplayToPos(v); }
double MixerStripVolumeToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return FaderPosToDb(float(x)); }
double MixerStripVolumeFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double db) { return DbToFaderPos(float(db)); }

// ---- callbacks --------------------------------------------------------------------------------

void PushUndo(ProjektInfo* pi, int32_t name, int32_t mergeKey) { CreateUndoProjekt(pi, name, 0, mergeKey); }

// Runs for each move of the fader and so pushes no undo step; OnVolumeRelease does that once the
// move ends.
void MixerStripOnVolume(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    VolumeFaderChanged(pi, t, track, x);
    MarkProjectModified(pi, 0);
}

// A track with kTrackRedrawPartner set takes its own way: with automation on, recording is
// switched off and an automation step is pushed if playback runs. Other tracks get the plain fader
// step with merge key 1.
void OnVolumeRelease(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    if (t->si_Flags & kTrackRedrawPartner) {
        if (TrackMixFlags(t) & kMixAutomation) {
            SetRecordAuto(pi, 0);
            if (PlaybackRunning) PushUndo(pi, kStrFaderAutomation, 0);
        }
        // Leaving here keeps the plain fader step below from being pushed on top of the automation
        // step.
        return;
    }
    PushUndo(pi, kStrButtonFader, 1);
}

// While automation is being recorded the move only switches recording on; the track's static pan
// and the modified mark are left alone.
void OnPan(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    if (AutomationRecording(t)) {
        SetRecordAuto(pi, 1);
        return;
    }
    // The position becomes a track pan value, which the mixer's own SetTrackPan clamps to the
    // 16-bit range before passing it on.
    SetTrackPan(pi, t, track, PanPosToValue(x));
    MarkProjectModified(pi, 0);
}

// Ends what OnPan began: recording is switched off before the automation step is pushed, while a
// static pan change gets the plain fader step.
void OnPanRelease(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    if (AutomationRecording(t)) {
        SetRecordAuto(pi, 0);
        PushUndo(pi, kStrFaderAutomation, 0);
        return;
    }
    PushUndo(pi, kStrButtonFader, 1);
}

void OnSurroundDisplayPress(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float) {
    ShowSurroundPresetPopup(pi, track);
}

// Stores the gain as a linear factor of 65535, shifted down by 32768: 0 dB becomes 32767 and -12
// dB becomes -16307. MixerUpdateGainFader undoes the same shift, and the monitor matrix is
// refreshed because the gain has changed.
void OnGain(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    const double db = (x - 0.5) * 24.0;
    __atomic_store_n(&t->si_Volume2, int32_t(65535.0 * std::pow(10.0, db * 0.05)) - 32768, __ATOMIC_RELAXED);
    IO_UpdateAsioMonitorMatrix(pi, 0);
}

// Values within 0.0001 dB of zero count as flat, so rounding left over from the position
// arithmetic doesn't keep the EQ switched on. The output gain counts as content too.
bool MixerStripEqHasContent(const SampleInfo* t) {
    const EqBlock& eq = t->si_Rt.tr_Equalizer;
    for (const EqBand& b : eq.eq_Bands)
        if (std::fabs(b.eb_GainDb) > 0.0001f) return true;
    return std::fabs(eq.eq_OutputGainDb) > 0.0001f;
}

// One knob of the four bands. A column outside 0..3 has to be refused because it indexes eq_Bands
// directly.
void OnEq(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t || column < 0 || column > 3) return;
    const float db = float((x * 200.0 - 100.0) * 0.2);
    // The float is written as one 32-bit word, so a concurrent reader sees either the old or the
    // new gain and not a mixture of both.
    __atomic_store_n(reinterpret_cast<uint32_t*>(&t->si_Rt.tr_Equalizer.eq_Bands[column].eb_GainDb),
                     std::bit_cast<uint32_t>(db), __ATOMIC_RELAXED);
    // Comes after the store, so that what is published already holds the new gain.
    PublishTrackEq(pi, &t->si_Rt);
    // Centred: off unless another band still shapes the sound.
    const bool on = std::fabs(double(x) - 0.5) > 1e-9 || MixerStripEqHasContent(t);
    // The flag means bypassed, the opposite of the button state, hence the negation here and the
    // plain value on the next line.
    SetRtFlag(t, kStripEqBypassed, !on);
    SetButton(StripControl(pi, t, kElEqButton, 0), on ? 1 : 0);
    MarkProjectModified(pi, 0);
}

// The upper limit stays 1 Hz below half the sample rate. At 44100 the limit is 22049, so the
// knob's top of about 25119 Hz is held there; a rate of zero or less counts as 44100.
void MixerStripOnEqFreq(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t || column < 0 || column > 3) return;
    const double nyquist = (pi->pi_Rate > 0 ? pi->pi_Rate : 44100) / 2.0 - 1.0;
    const float f = float(std::max(1.0, std::min(KnobToEqFreq(x), nyquist)));
    __atomic_store_n(reinterpret_cast<uint32_t*>(&t->si_Rt.tr_Equalizer.eq_Bands[column].eb_FrequencyHz),
                     std::bit_cast<uint32_t>(f), __ATOMIC_RELAXED);
    PublishTrackEq(pi, &t->si_Rt);
    MarkProjectModified(pi, 0);
}

// A lit button means the EQ is in use, so the bypass flag gets the opposite. The gains stay
// untouched and return when the button is pressed again.
void MixerStripOnEqButton(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float v) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    SetRtFlag(t, kStripEqBypassed, !(v > 0.5f));
    MarkProjectModified(pi, 0);
}

// The ratio is 1 + 10x, so 0.5 gives 6. Moving the knob off zero switches the dynamics on; turning
// it back to zero leaves the switch as it was, with a ratio of 1.
void OnDyn(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    t->si_Rt.tr_Dynamics.ratio = float(x * 200.0 * 0.05 + 1.0);
    // The coefficients are worked out before the flag goes on, so the stage isn't switched on with
    // those of the previous ratio.
    UpdateDynamicsCoefficients(&t->si_Rt.tr_Dynamics);
    if (x != 0.0f) {
        SetRtFlag(t, kStripDynOn, true);
        SetButton(StripControl(pi, t, kElDynButton, 0), 1);
    }
    MarkProjectModified(pi, 0);
}

// The neutral point is the centre: 0.75 stores 50 and 0.5 stores 0. Moving away from the centre
// switches the effect on, while returning to it leaves the switch alone.
void OnDist(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    __atomic_store_n(&t->si_Rt.tr_Dynamics.distortionAmount, int32_t(x * 200.0 - 100.0), __ATOMIC_RELAXED);
    UpdateDynamicsCoefficients(&t->si_Rt.tr_Dynamics);
    if (std::fabs(double(x) - 0.5) > 1e-9) {
        SetRtFlag(t, kStripDistOn, true);
        SetButton(StripControl(pi, t, kElDistButton, 0), 1);
    }
    MarkProjectModified(pi, 0);
}

// Any position above zero switches the delay on. Returning to zero sets the wet level to 0 but
// keeps the switch, so the button still tells whether the effect is engaged.
void OnDelay(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    EchoLine& e = t->si_Rt.tr_Echo;
    __atomic_store_n(&e.el_Wet, int32_t(32767.0 * x), __ATOMIC_RELAXED);
    // With the link flag set, dry falls as wet rises: at 0.25 the wet level is 8191 and the dry
    // level 24575. Without it the dry level is left as it is.
    if (e.el_Flags & kEchoLinkMix) __atomic_store_n(&e.el_Dry, int32_t(32767.0 * (1.0 - x)), __ATOMIC_RELAXED);
    if (x != 0.0f) {
        SetRtFlag(t, kStripDelayOn, true);
        SetButton(StripControl(pi, t, kElDelayButton, 0), 1);
    }
    MarkProjectModified(pi, 0);
}

// The flag bit is a template argument, so each instance has the callback's plain signature and
// needs no lookup of which button was pressed.
template <uint32_t kBit>
void OnSwitch(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float v) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    SetRtFlag(t, kBit, v >= 0.5f);
    MarkProjectModified(pi, 0);
}

// Without a graph before or after and without a VST table there is nothing to switch off, so the
// flag is held on.
void MixerStripOnDirx(SctrlControl* c, ProjektInfo* pi, int32_t track, int32_t, float v) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    const bool none = !t->si_Rt.tr_PreGraph && !t->si_Rt.tr_PostGraph && !t->si_Rt.tr_VstTable;
    // Without plug-ins the switch stays on: the plug-in dialog is the way to add one.
    SetRtFlag(t, kStripPlugins, v != 0.0f || none);
    // The press may have turned the button off, so it is set back to match the flag.
    if (none) SetButton(c, 1);
    MarkProjectModified(pi, 0);
}

// A plug-in slot button: a held slot toggles its bypass (the context opens its editor), an empty
// one opens the track's plug-in window.
void OnPluginSlot(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float) {
    if (!TrackOf(pi, track)) return;
    if (svc::effectsui::GetTrackFxSlot(pi, TrackOf(pi, track), column, nullptr, 0, nullptr))
        svc::effectsui::TrackFxSlotCommand(pi, track, column, 2);
    else
        svc::effectsui::OpenTrackPluginDialog(pi, track);
    // The slot buttons are drawn again from what the plug-in service reports, so a button shows
    // the result and not merely that it was pressed.
    MixerUpdatePluginSlots(pi, TrackOf(pi, track));
}

// Same choice as in OnPluginSlot, but a held slot gets command 4 instead of the bypass command 2.
void OnPluginSlotContext(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float) {
    if (!TrackOf(pi, track)) return;
    if (svc::effectsui::GetTrackFxSlot(pi, TrackOf(pi, track), column, nullptr, 0, nullptr))
        svc::effectsui::TrackFxSlotCommand(pi, track, column, 4);
    else
        svc::effectsui::OpenTrackPluginDialog(pi, track);
    MixerUpdatePluginSlots(pi, TrackOf(pi, track));
}

// Slots and plug-in button are refreshed separately because they come from different state: the
// slots from the effects service, the button from the track's kStripPlugins flag.
void OnPluginSlotMenu(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float) {
    if (!TrackOf(pi, track)) return;
    svc::effectsui::ShowFxSlotMenu(pi, kPopupTrackFxSlot, track, column);
    MixerUpdatePluginSlots(pi, TrackOf(pi, track));
    MixerUpdatePluginButton(pi, TrackOf(pi, track));
}

// Gives the partner only while the pair is linked. Whichever of the two is passed in, the flag is
// read on the track with the odd index, so both directions give the same answer.
SampleInfo* LinkedPartner(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return nullptr;
    SampleInfo* partner = GetStripPartnerTrack(pi, t);
    if (!partner) return nullptr;
    const int32_t i = TrackIndexOf(pi, t);
    // The odd strip carries the link to its even partner.
    SampleInfo* odd = (i & 1) ? t : partner;
    return (TrackMixFlags(odd) & kStripLinked) ? partner : nullptr;
}

// Shared by Mute and Solo; which is the mix flag to change. The partner is left out for a button
// in a link group because passing it as well would switch the partner twice.
void OnMuteSolo(SctrlControl* c, ProjektInfo* pi, int32_t track, float v, int32_t which) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    // A linked button hands the press on to its partner itself.
    SampleInfo* partner = c && c->linkGroup ? nullptr : LinkedPartner(pi, t);
    SetTrackMuteSolo(pi, t, partner, v >= 0.5f ? 1 : 0, which, MixerStripShiftHeld() ? 1 : 0);
    MarkProjectModified(pi, 0);
}
void OnMute(SctrlControl* c, ProjektInfo* pi, int32_t track, int32_t, float v) { OnMuteSolo(c, pi, track, v, kMixMute); }
void OnSolo(SctrlControl* c, ProjektInfo* pi, int32_t track, int32_t, float v) { OnMuteSolo(c, pi, track, v, kMixSolo); }

// No partner is passed, so a linked track's automation is not switched along from here. Switching
// on shows the automation curves instead of touching the controls.
void OnAuto(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t, float v) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    const bool on = v > 0.5f;
    SetTrackMuteSolo(pi, t, nullptr, on ? 1 : 0, kMixAutomation, MixerStripShiftHeld() ? 1 : 0);
    if (on) {
        ShowAutomationCurves(track);
    } else {
        // The controls leave the automation's values for the track's own.
        MixerUpdateVolumeFader(pi, t, 0);
        MixerUpdatePanKnob(pi, t, 0);
    }
    MarkProjectModified(pi, 0);
}

// The refresh also runs after an ignored change, so a knob that was moved in vain is brought back
// to what the track holds.
void OnAux(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    if (AuxKnobChanged(pi, t, column, x) != kAuxIgnored) MarkProjectModified(pi, 0);
    MixerUpdateAuxSends(pi, t);
}

// Follows the same pattern as OnAux: mark the project only for an accepted change, then refresh in
// either case.
void OnAuxDest(SctrlControl*, ProjektInfo* pi, int32_t track, int32_t column, float x) {
    SampleInfo* t = TrackOf(pi, track);
    if (!t) return;
    if (AuxDestChanged(pi, t, column, x) != kAuxIgnored) MarkProjectModified(pi, 0);
    MixerUpdateAuxSends(pi, t);
}

// ---- building ---------------------------------------------------------------------------------

struct MixerStripBuilder {
    // Controls become children of this strip and carry the track index below, which is what
    // StripControl later searches by.
    SctrlControl* strip;
    int32_t track;

    // New controls start outside the visible area with a token size, so nothing shows at a wrong
    // place before the layout positions them. Creation can fail, in which case null is returned
    // and the caller has to skip its setup.
    SctrlControl* Add(int32_t kind, int32_t id, int32_t group, int32_t column = 0) {
        SctrlControl* c = SctrlCreateChild(strip, kind, -100, -100, 10, 10);
        if (!c) return nullptr;
        SctrlSetId(c, id, track, column);
        SctrlSetVisualGroup(c, group);
        if (SctrlIsSlider(c)) c->style |= kSctrlStyleEditNumber;
        return c;
    }
    SctrlControl* Knob(int32_t id, int32_t group, int32_t column = 0) {
        SctrlControl* c = Add(SctrlKnob, id, group, column);
        SctrlSetValueBox(c, -7, 33, 30, MixerColours.value);
        return c;
    }
};

// Sets start, default and saved position directly, without a change callback. The formatter has to
// be in place before the text is updated on the last line. Null is accepted, so the result of Knob
// can be passed straight in.
void Slider(SctrlControl* c, double position, double defaultPosition, SctrlEvent change, SctrlFormat format) {
    if (!c) return;
    c->position = position;
    c->defaultPosition = defaultPosition;
    c->savedPosition = position;
    c->onChange = change;
    c->formatValue = format;
    SctrlUpdateValueText(c, 0);
}

}  // namespace

// ---- laws ---------------------------------------------------------------------------------------

double KnobToEqFreq(double x) { return std::pow(10.0, 3.4 * x + 1.0); }
// Inverse of the power above, the factor being 1/3.4: 1000 Hz gives 2/3.4, about 0.588.
// Frequencies from 1 to just under 10 Hz give a negative result, so a caller that needs 0..1 has
// to clamp as SetKnob does.
double EqFreqToKnob(double f) { return f >= 1.0 ? (std::log10(f) - 1.0) * 0.2941176470588235 : 0.0; }

double PanPosToDisplay(double x) {
    const double b = 200.0 * x;
    if (std::fabs(b - 100.0) < 1e-9) return 0.0;
    if (b < 100.0) return b < 1.0 ? -90.0 : 20.0 * std::log10(b * 0.01);
    return b > 199.0 ? 90.0 : -20.0 * std::log10((200.0 - b) * 0.01);
}

// Inverse of PanPosToDisplay: 6.02 leads back to about 0.75 and 0 to exactly 0.5. Values between
// -90 and -40 give positions so near the end that they are displayed as -90 again.
double PanDisplayToPos(double v) {
    if (v <= -90.0) return 0.0;
    if (v >= 90.0) return 1.0;
    if (v > 0.0) return (200.0 - 100.0 * std::pow(10.0, -v * 0.05)) * 0.005;
    return 100.0 * std::pow(10.0, v * 0.05) * 0.005;
}

// Unlike PanPosToDisplay, 90 appears only at the very ends, so b = 0.5 prints -46.0 here. A null
// buffer or a size of zero or less writes nothing.
void PanText(double x, char* text, int32_t size) {
    if (!text || size <= 0) return;
    const double b = 200.0 * x;
    if (b <= 0.0) std::snprintf(text, size_t(size), "-90");
    else if (b >= 200.0) std::snprintf(text, size_t(size), "90");
    else if (std::fabs(b - 100.0) < 1e-9) std::snprintf(text, size_t(size), "0.0");
    else if (b < 100.0) std::snprintf(text, size_t(size), "%.1f", 20.0 * std::log10(b * 0.01));
    else std::snprintf(text, size_t(size), "%.1f", -20.0 * std::log10((200.0 - b) * 0.01));
}

// ---- building -----------------------------------------------------------------------------------

namespace {
// Declared ahead because MixerBuildTrackStrip fills the display as it creates it, while the
// definition stands with the other surround code.
void FillSurroundDisplay(ProjektInfo* pi, SampleInfo* t, SctrlControl* d, int32_t position);
}  // namespace

// The track may be missing: the strip is then built with default values. With a track, most
// controls still start at their defaults and need MixerUpdateTrackStrip to show the real ones.
void MixerBuildTrackStrip(ProjektInfo* pi, SctrlControl* strip, int32_t track) {
    if (!strip) return;
    // Raised for the whole build and lowered at the end. The null test comes before it, so an
    // early return cannot leave the flag raised; a new return further down would.
    SetMixerBuildingFlag(1);
    MixerStripBuilder b{strip, track};
    const uint32_t features = MixerSkin.features;
    SampleInfo* t = GetVipTrack(pi, track);

    for (int32_t column = 0; column < 2; ++column) b.Add(SctrlPeakMeter, kElTrackPeakMeter, kVisualMain, column);
    if (features & kMixerClipButton) b.Add(SctrlButton, kElClipButton, kVisualMain);
    if (features & kMixerPeakMeterType) b.Add(SctrlButton, kElPeakMeterType, kVisualMain);

    if (SctrlControl* c = b.Add(SctrlFader, kElVolumeFader, kVisualMain)) {
        SctrlSetValueBox(c, -8, 148, 30, MixerColours.value);
        // The position of level 32767 serves both as start and as default, so a fresh fader
        // already stands where a reset would put it.
        const double zero = VolumeLevelToFaderPos(32767);
        Slider(c, zero, zero, MixerStripOnVolume, MixerStripFormatVolume);
        c->onRelease = OnVolumeRelease;
        c->getUserValue = MixerStripVolumeToUser;
        c->setUserValue = MixerStripVolumeFromUser;
    }
    if (SctrlControl* c = b.Knob(kElPanKnob, kVisualPan)) {
        Slider(c, 0.5, 0.5, OnPan, FormatPan);
        c->onRelease = OnPanRelease;
        c->getUserValue = PanToUser;
        c->setUserValue = PanFromUser;
    }
    if (SctrlControl* c = b.Add(SctrlSurroundDisplay, kElSurPanDisplay, kVisualSurround)) {
        c->onPress = OnSurroundDisplayPress;
        // A strip made by a re-layout shows the track's source and the speakers from the start.
        if (t) FillSurroundDisplay(pi, t, c, std::max(0, pi->pi_RangeInfo.ri_Left));
    }
    if (SctrlControl* c = b.Knob(kElGainFader, kVisualAux)) {
        Slider(c, 0.5, 0.5, OnGain, FormatGain);
        c->valueBoxFlags |= kSctrlBoxFrameEmpty;
    }
    // At least one aux knob is built even when no aux is visible. The destination buttons further
    // down have no such minimum.
    const int32_t auxes = std::max(1, VisibleAuxes());
    for (int32_t n = 0; n < auxes; ++n)
        if (SctrlControl* c = b.Knob(kElAuxKnob, kVisualAux, n)) {
            // These knobs don't go through Slider; their positions come later from
            // MixerUpdateAuxSends.
            c->onChange = OnAux;
            c->formatValue = [](SctrlControl* k) { AuxKnobText(float(k->position), k->valueText, sizeof k->valueText); };
            c->colors[3] = MixerColours.grayedPeak;
        }
    for (int32_t n = 0; n < VisibleAuxes(); ++n)
        if (SctrlControl* c = b.Add(SctrlButton, kElAuxDest, kVisualAux, n)) c->onChange = OnAuxDest;

    // The default is each effect's neutral point: 0 for dynamics and delay, which run one way, and
    // 0.5 for distortion, which runs both ways.
    Slider(b.Knob(kElDynKnob, kVisualFx), 0.0, 0.0, OnDyn, FormatDyn);
    if (features & kMixerDynThresh) Slider(b.Knob(kElDynThreshKnob, kVisualFx), 0.0, 0.0, OnDyn, FormatDyn);
    Slider(b.Knob(kElDistKnob, kVisualFx), 0.5, 0.5, OnDist, FormatDist);
    if (SctrlControl* c = b.Knob(kElDelayKnob, kVisualFx)) {
        Slider(c, 0.0, 0.0, OnDelay, FormatDelay);
        c->userStep = 1.0;
    }
    if (features & kMixerDelayLen)
        if (SctrlControl* c = b.Knob(kElDelayLenKnob, kVisualFx)) {
            Slider(c, 0.0, 0.0, OnDelay, FormatDelay);
            c->userStep = 1.0;
        }
    for (int32_t n = 3; n >= 0; --n)
        if (SctrlControl* c = b.Knob(kElEqKnob, kVisualEq, n)) {
            Slider(c, 0.5, 0.5, OnEq, FormatEq);
            // On the 40 dB travel of OnEq one step of 0.0025 is 0.1 dB.
            c->stepSize = 0.0025;
            c->userStep = 0.1;
            c->style |= kSctrlStyleNoRightRelease;
        }
    if (features & kMixerEqFreq)
        for (int32_t n = 3; n >= 0; --n)
            if (SctrlControl* c = b.Knob(kElEqFreqKnob, kVisualEq, n)) {
                // The frequency at the time of building becomes the default too, so a reset
                // returns to that and not to a fixed value. Without a track it is 1000 Hz.
                const double f = t ? t->si_Rt.tr_Equalizer.eq_Bands[n].eb_FrequencyHz : 1000.0;
                Slider(c, EqFreqToKnob(f), EqFreqToKnob(f), MixerStripOnEqFreq, MixerStripFormatEqFreq);
                c->userStep = 1.0;
                c->style |= kSctrlStyleNoRightRelease;
            }

    // The link button exists on odd strips alone, matching LinkedPartner, which reads the link
    // flag from the odd track.
    if (track & 1)
        if (SctrlControl* c = b.Add(SctrlButton, kElTrackLink, kVisualMain)) {
            SctrlSetLinkCaption(c);
            c->onChange = OnTrackLinkButton;
        }
    struct Switch {
        int32_t id, caption;
        const char* text;
        SctrlEvent change;
    };
    const Switch switches[] = {{kElDirxButton, kElStaticDirx, "DirX", MixerStripOnDirx},
                               {kElMuteButton, kElStaticMute, "Mute", OnMute},
                               {kElSoloButton, kElStaticSolo, "Solo", OnSolo},
                               {kElAutoButton, kElStaticAuto, "Auto", OnAuto}};
    // Each strip gets the four switches, but the caption pictures are made for even indexes only.
    for (const Switch& s : switches) {
        if (SctrlControl* c = b.Add(SctrlButton, s.id, kVisualMain)) c->onChange = s.change;
        if (!(track & 1))
            if (SctrlControl* p = b.Add(SctrlPicture, s.caption, kVisualMain)) {
                SctrlSetText(p, s.text, 0, 0);
                p->style |= kSctrlStyleCentred;
            }
    }
    if (SctrlControl* c = b.Add(SctrlButton, kElTrackInfo, kVisualMain)) {
        c->buttonStyle |= kSctrlButtonSunken | kSctrlButtonMomentary;
        c->style |= kSctrlStyleCentred;
        if (t) SctrlSetText(c, t->si_Name, 7, 2);
    }
    if (SctrlControl* c = b.Add(SctrlButton, kElTrackInfo2, kVisualMain)) c->buttonStyle |= kSctrlButtonMomentary;
    if (SctrlControl* c = b.Add(SctrlButton, kElTrackRouting, kVisualMain)) c->buttonStyle |= kSctrlButtonMomentary;
    b.Add(SctrlButton, kElAuxRouting, kVisualAux);
    if (SctrlControl* c = b.Add(SctrlButton, kElEqButton, kVisualEq)) c->onChange = MixerStripOnEqButton;
    if (SctrlControl* c = b.Add(SctrlButton, kElDynButton, kVisualFx)) c->onChange = OnSwitch<kStripDynOn>;
    if (SctrlControl* c = b.Add(SctrlButton, kElDistButton, kVisualFx)) c->onChange = OnSwitch<kStripDistOn>;
    if (SctrlControl* c = b.Add(SctrlButton, kElDelayButton, kVisualFx)) c->onChange = OnSwitch<kStripDelayOn>;
    b.Add(SctrlButton, kElTrackFxPage, kVisualFx);
    // The slot number is stored as the control's column, and that is how the slot callbacks know
    // which plug-in is meant.
    for (int32_t n = 0; n < MixerSkin.visibleTrackSlots; ++n) {
        if (SctrlControl* c = b.Add(SctrlButton, kElPluginSlot, kVisualFx, n)) {
            c->onChange = OnPluginSlot;
            c->onContext = OnPluginSlotContext;
        }
        if (SctrlControl* c = b.Add(SctrlButton, kElPluginSlotMenu, kVisualFx, n)) {
            c->buttonStyle |= kSctrlButtonMomentary;
            c->onChange = OnPluginSlotMenu;
            c->onContext = OnPluginSlotMenu;
        }
    }
    b.Add(SctrlButton, kElTrackDest, kVisualMain);
    b.Add(SctrlButton, kElTrackInput, kVisualInput);
    b.Add(SctrlButton, kElTrackInput2, kVisualInput);
    b.Add(SctrlButton, kElTrackMonitoring, kVisualInput);
    // Has to come after the routing, input and destination buttons are added, since it is given
    // only the strip that holds them.
    BindStripRoutingButtons(strip);
    SetMixerBuildingFlag(0);
}

// ---- refreshers ---------------------------------------------------------------------------------

void MixerUpdatePanKnob(ProjektInfo* pi, SampleInfo* t, uint32_t flags) {
    if (!t) return;
    if (SctrlControl* c = StripControl(pi, t, kElPanKnob, 0)) {
        // Greyed when surround is active on the track itself, or when the project's surround is
        // switched on and the track has its surround flag set.
        SetGreyed(c, (t->si_Flags & kTrackSurroundActive) || (pi->pi_Surround.sl_Switch && (t->si_Flags & kMixerStripTrackSurroundOn)));
        // Of the caller's flags only the bits in 0x32 get through; SetKnob adds the text refresh
        // on its own.
        SetKnob(c, PanValueToPos(t->si_Pan), flags & 0x32);
    }
    // Stands outside the control test, so the monitor matrix is refreshed even when the track has
    // no pan knob on screen.
    IO_UpdateAsioMonitorMatrix(pi, 0);
}

// Reverses OnGain: 32767 gives a factor of 1, 0 dB and position 0.5. Factors of 0.001 or less
// count as -90 dB to keep zero out of the logarithm, and SetKnob pins anything beyond 12 dB either
// way to the ends.
void MixerUpdateGainFader(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    const double b = (t->si_Volume2 + 32768.0) / 65535.0;
    const double db = b > 0.001 ? 20.0 * std::log10(b) : -90.0;
    SetKnob(StripControl(pi, t, kElGainFader, 0), db / 24.0 + 0.5);
}

void MixerUpdateEqKnobs(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    const EqBlock& eq = t->si_Rt.tr_Equalizer;
    for (int32_t n = 0; n < 4; ++n) {
        const EqBand& band = eq.eq_Bands[n];
        if (SctrlControl* c = StripControl(pi, t, kElEqKnob, n)) {
            // Band types 4 and 5 and an output gain other than zero grey the gain knob; note that
            // the output gain greys all four bands.
            SetGreyed(c, band.eb_Type == 4 || band.eb_Type == 5 || std::fabs(eq.eq_OutputGainDb) > 0.0001f);
            // Inverse of the scale in OnEq: 10 dB gives 30/40, position 0.75.
            SetKnob(c, (band.eb_GainDb + 20.0) / 40.0);
        }
        SetKnob(StripControl(pi, t, kElEqFreqKnob, n), EqFreqToKnob(band.eb_FrequencyHz));
    }
    const bool bypassed = (RtFlags(t) & kStripEqBypassed) != 0;
    int32_t state = bypassed ? 0 : 1;
    // OnEq sets the bypass flag by itself once everything is flat. With this skin feature such a
    // flat EQ still shows a lit button, so only a bypass that hides real settings looks switched
    // off.
    if (bypassed && (MixerSkin.features & kMixerEqBypass) && !MixerStripEqHasContent(t)) state = 1;
    SetButton(StripControl(pi, t, kElEqButton, 0), state);
}

void MixerUpdateDynKnob(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    // Equals (ratio - 1) / 10, the inverse of OnDyn: a ratio of 6 gives 0.5.
    SetKnob(StripControl(pi, t, kElDynKnob, 0), (t->si_Rt.tr_Dynamics.ratio * 20.0 - 20.0) * 0.005);
    SetButton(StripControl(pi, t, kElDynButton, 0), (RtFlags(t) & kStripDynOn) ? 1 : 0);
}

void MixerUpdateDistKnob(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    // The amount is stored as a whole number, so a refreshed knob settles on steps of 0.005; 50
    // gives 0.75.
    SetKnob(StripControl(pi, t, kElDistKnob, 0), (t->si_Rt.tr_Dynamics.distortionAmount + 100.0) * 0.005);
    SetButton(StripControl(pi, t, kElDistButton, 0), (RtFlags(t) & kStripDistOn) ? 1 : 0);
}

void MixerUpdateDelayKnob(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    // Only the wet level decides the position; the dry level isn't shown here, even when the two
    // are linked.
    SetKnob(StripControl(pi, t, kElDelayKnob, 0), t->si_Rt.tr_Echo.el_Wet / 32767.0);
    SetButton(StripControl(pi, t, kElDelayButton, 0), (RtFlags(t) & kStripDelayOn) ? 1 : 0);
}

void MixerUpdatePluginButton(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    SetButton(StripControl(pi, t, kElDirxButton, 0), (RtFlags(t) & kStripPlugins) ? 1 : 0);
}

void MixerUpdatePluginSlots(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return;
    // Stays false from the first empty slot on, so later slots are shown empty without being asked
    // for. This relies on the slots being filled from 0 without gaps.
    bool held = true;
    for (int32_t n = 0; n < MixerSkin.visibleTrackSlots; ++n) {
        SctrlControl* c = StripControl(pi, t, kElPluginSlot, n);
        char name[128] = "";
        uint32_t state = 0;
        // Asked before the test for a missing control, so that a slot without a button still
        // counts for the slots after it.
        held = held && svc::effectsui::GetTrackFxSlot(pi, t, n, name, int32_t(sizeof name), &state) != 0;
        if (!c) continue;
        // Text is compared first, so refreshing an unchanged strip causes no redraw.
        if (std::strcmp(c->caption, held ? name : "") != 0) {
            SctrlSetText(c, held ? name : "", -1, -1);
            SctrlRedraw(c);
        }
        // The button lights from bit 0 of the reported state, and an empty slot is dark whatever
        // that state holds.
        SetButton(c, held && (state & 1u) ? 1 : 0);
    }
}

// Brings a whole strip in line with its track by calling the single refreshers, each of which
// skips controls the strip lacks. Solo and automation have no refresher of their own and are set
// here from the mix flags.
void MixerUpdateTrackStrip(ProjektInfo* pi, SampleInfo* t) {
    if (!t || !MixerRootOf(pi)) return;
    MixerUpdateVolumeFader(pi, t, kSctrlRefreshText);
    MixerUpdatePanKnob(pi, t, kSctrlRefreshText);
    MixerUpdateGainFader(pi, t);
    MixerUpdateEqKnobs(pi, t);
    MixerUpdateDynKnob(pi, t);
    MixerUpdateDistKnob(pi, t);
    MixerUpdateDelayKnob(pi, t);
    MixerUpdatePluginButton(pi, t);
    MixerUpdatePluginSlots(pi, t);
    MixerUpdateAuxSends(pi, t);
    MixerUpdateMuteButton(pi, t);
    SetButton(StripControl(pi, t, kElSoloButton, 0), (TrackMixFlags(t) & kMixSolo) ? 1 : 0);
    SetButton(StripControl(pi, t, kElAutoButton, 0), (TrackMixFlags(t) & kMixAutomation) ? 1 : 0);
    MixerUpdateStripLabels(pi, t);
    // Last: a new link takes the positions just set as its reference.
    MixerUpdateTrackLinkButton(pi, t);
}

// The index parameter is unnamed because the track pointer is enough; it keeps the signature
// callers use. The value is held to -32768..32767 before it goes on.
void SetTrackPan(ProjektInfo* pi, SampleInfo* t, int32_t, int32_t value) {
    if (!pi || !t) return;
    // The track view's path erases and rescales the pan envelope and calls the mixer back.
    ::SetTrackPan(pi, t, std::clamp(value, -32768, 32767));
}

// ---- surround displays ---------------------------------------------------------------------

namespace {

// The tracks whose strip shows a surround display: every track in 5.1, else the two-channel ones.
template <class F>
void EachSurroundTrack(ProjektInfo* pi, F f) {
    const bool surround = (pi->pi_Surround.sl_Switch & 1) != 0;
    // Counts every track, including those passed over, because the index has to match the one
    // stored in the strip's controls.
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        if (surround || (t->si_Flags & kTrackTwoChannelSurround)) f(t, i);
    }
}

// Divides the stored Y coordinates; X coordinates are divided by 1000.
constexpr double kSurroundDisplayDepth = 666.0;
constexpr int32_t kPanEnvelopeIndex = 1, kSurroundYEnvelope = 19;

// Gives the source's place as 0..1 display coordinates, from the envelopes at the given position
// or from the panner's static source.
void ShowSurroundSource(ProjektInfo* pi, SampleInfo* t, SctrlControl* d, int32_t position) {
    const TrackSurroundState& st = t->si_Surround;
    // A panner that writes shows its static source, not the envelope it is writing.
    const bool writing = st.PannerOpen && st.AutomationWriting;
    if ((t->si_Flags & kTrackSurroundAutomation) && !writing) {
        // The envelope is centred on 0 and the two axes run in opposite directions: a value of
        // 16384 gives 0.25 for X but 0.75 for Y.
        d->posX = 0.5 - GetEnvelopeValue(pi, t, position, kPanEnvelopeIndex) / 65536.0;
        d->posY = 0.5 + GetEnvelopeValue(pi, t, position, kSurroundYEnvelope) / 65536.0;
    } else {
        // Static coordinates have another scale, with Y turned over: X 500 and Y 333 both come out
        // at 0.5.
        d->posX = t->si_Panner.tp.XSourcePositionStatic[0] * 0.001;
        d->posY = 1.0 - t->si_Panner.tp.YSourcePositionStatic[0] / kSurroundDisplayDepth;
    }
}

// Uses the same scaling as the static source, so speakers and source share one coordinate system.
// If one is changed without the other, the source appears at the wrong place among the speakers.
void ShowSpeakers(const ProjektInfo* pi, SctrlControl* d) {
    const SurroundLayout& s = pi->pi_Surround;
    for (int32_t j = 0; j < 5; ++j) {
        d->speakerX[j] = s.sl_X[j] * 0.001;
        d->speakerY[j] = 1.0 - s.sl_Y[j] / kSurroundDisplayDepth;
    }
}

void FillSurroundDisplay(ProjektInfo* pi, SampleInfo* t, SctrlControl* d, int32_t position) {
    ShowSurroundSource(pi, t, d, position);
    ShowSpeakers(pi, d);
}

}  // namespace

// Moves only the sources; the speakers keep their places, which makes this the lighter call while
// the position changes.
void MixerUpdateSurroundPositions(ProjektInfo* pi, int32_t position) {
    SctrlControl* root = pi ? MixerRootOf(pi) : nullptr;
    if (!root) return;
    EachSurroundTrack(pi, [&](SampleInfo* t, int32_t i) {
        if (SctrlControl* d = SctrlFind(root, kElSurPanDisplay, i, -1)) {
            ShowSurroundSource(pi, t, d, position);
            SctrlRedrawSelected(d);
        }
    });
}

// The counterpart for a changed speaker layout: the speakers move and the sources stay as they
// were last shown.
void MixerUpdateSpeakerLayout(ProjektInfo* pi) {
    SctrlControl* root = pi ? MixerRootOf(pi) : nullptr;
    if (!root) return;
    EachSurroundTrack(pi, [&](SampleInfo*, int32_t i) {
        if (SctrlControl* d = SctrlFind(root, kElSurPanDisplay, i, -1)) {
            ShowSpeakers(pi, d);
            SctrlRedrawSelected(d);
        }
    });
}

void MixerUpdateSurroundDisplays(ProjektInfo* pi) {
    SctrlControl* root = pi ? MixerRootOf(pi) : nullptr;
    if (!root) return;
    // The re-layout comes first because it can make new strips; the two updates after it then find
    // the new displays as well. The root is redrawn once everything has its final place.
    MixerRelayoutStrips(pi, 0, 0);
    MixerUpdateSurroundPositions(pi, pi->pi_RangeInfo.ri_Left);
    MixerUpdateSpeakerLayout(pi);
    SctrlRedraw(root);
}

}  // namespace mixer
