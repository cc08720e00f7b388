/*
 * Connects the mixer's master strip to the master section, in both directions.
 * MixerBindMasterControls hangs callbacks, value formats and number conversions on the controls; a
 * callback then turns a position into a gain, frequency or flag, stores it in the MasterSection
 * and, in most cases, marks the project modified. The MixerUpdate functions go the other way and
 * set positions and button states from the stored values, so each pair of conversions has to stay
 * inverse. Binding gives defaults only, so the refreshers must run after it to show a project.
 * Chain effects, dialogs and menus are reached through g_MasterStripCalls, and elements a skin
 * lacks are skipped.
 */
#include "mixer/window/MixerMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/PopupContext.h"
#include "controls/services/EffectsUiService.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/ObjectDspSettings.h"
#include "core/UserServices.h"
#include "DSP/equalizers/EqDesign.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/render/MasterOutput.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtEqualizer.h"
#include "ui/engine/BounceDialog.h"
#include "mixer/window/MixerMeters.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/MixerWindow.h"
#include "mixer/window/RtWords.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlStrips.h"
#include "mixer/model/FaderLaw.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "core/ResourceStrings.h"

namespace mixer {

// The hooks to chain effects, dialogs and menus. Each use here tests its pointer first, so an
// unset hook leaves that action out instead of crashing.
MasterStripCalls g_MasterStripCalls;

namespace {

constexpr int32_t kStrNoPeakData = 1051, kStrMixInFile = 33;
// The bit of pi_Flags that decides which dynamics effect the limiter controls stand for.
constexpr uint32_t kAdvancedDynamics = 0x40000000;
constexpr int32_t kEqBandCount = 4;

// The current section, or null without a project or section. The callbacks use it as their guard
// before touching anything.
MasterSection* Master(ProjektInfo* pi) { return pi ? GetMasterSection(pi, 0) : nullptr; }

// Null when the project has no mixer root or the skin lacks the element, so callers must test the
// result. column picks the side, equalizer band or slot among controls sharing an id.
SctrlControl* MixerMasterFind(ProjektInfo* pi, int32_t id, int32_t column = 0) {
    SctrlControl* root = MixerRootOf(pi);
    return root ? SctrlFind(root, id, -1, column) : nullptr;
}

// Does nothing without a mixer root, so section flags can be changed while no mixer exists.
void MixerMasterSetState(ProjektInfo* pi, int32_t id, int32_t state) {
    if (SctrlControl* root = MixerRootOf(pi)) SctrlSetValue(root, id, -1, -1, 0, state, nullptr, 0);
}

// Changes one bit in a single atomic step, so a simultaneous atomic change of another bit in
// ms_Flags is not lost. Relaxed order: the flag says nothing about whether words stored before it
// are visible yet.
void SetFlag(MasterSection* ms, uint32_t bit, bool on) {
    if (on) __atomic_fetch_or(&ms->ms_Flags, bit, __ATOMIC_RELAXED);
    else __atomic_fetch_and(&ms->ms_Flags, ~bit, __ATOMIC_RELAXED);
}

// Linear gain to fader position by way of dB: 1.0 is 0 dB, 0.5 about -6 dB. Zero and negative
// gains have no logarithm and are taken as -70 dB.
double GainToFaderPos(float gain) { return DbToFaderPos(gain > 0.0f ? float(20.0 * std::log10(gain)) : -70.0f); }

// mode is an EffectSwitchMode value. The result is 0 without a hook, which can't be told from an
// effect that is off.
int32_t Switch(ProjektInfo* pi, int32_t effect, int32_t mode) {
    return g_MasterStripCalls.EffectSwitch ? g_MasterStripCalls.EffectSwitch(pi, effect, mode) : 0;
}
void Editor(ProjektInfo* pi, int32_t effect, uint32_t flags) {
    if (g_MasterStripCalls.OpenEditor) g_MasterStripCalls.OpenEditor(pi, effect, flags);
}
// Number for switching and editing. LimiterType must choose by the same bit, since its type ids
// belong to these numbers: 4 goes with 236, 76 with 237.
int32_t LimiterEffect(ProjektInfo* pi) { return (pi->pi_Flags & kAdvancedDynamics) ? 76 : 4; }
int32_t LimiterType(ProjektInfo* pi) { return (pi->pi_Flags & kAdvancedDynamics) ? 237 : 236; }

// The effect number an element switches and opens (0: none).
int32_t EffectOf(ProjektInfo* pi, int32_t id) {
    // Button, edit button, caption and knob of one effect lead to the same number, which lets
    // OnEffectSwitch, OnEffectEditor and OnEffectOnKnob serve them all. An element newly bound to
    // one of those needs a case here, or it passes on 0.
    switch (id) {
    case kElMasterCompressor: case kElMasterCompressorEdit: case kElStaticMasterComp: case kElMasterCompressKnob:
        return 37;
    case kElMasterLimiter: case kElMasterLimiterEdit: case kElStaticMasterLimiter: case kElMasterLimiterKnob:
        return LimiterEffect(pi);
    case kElMasterDistortion: return 69;
    case kElMasterAmpSim: return 83;
    case kElMasterRoomSim: return 30;
    case kElMasterVocoder: return 84;
    case kElMasterFftButton: case kElMasterFftEdit: case kElStaticMasterFft: case kElMasterFftKnob: return 32;
    case kElMasterDehisser: case kElMasterDehisserEdit: case kElStaticMasterDehiss: return 35;
    case kElMasterSteButton: case kElStaticMasterStereo: case kElMasterSteKnob: return 36;
    default: return 0;
    }
}

// ---- callbacks ---------------------------------------------------------------------------------

void OnEffectSwitch(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float v) {
    // Passes an explicit on or off, not a toggle, so the effect follows the button even if the two
    // had drifted apart.
    if (!Master(pi)) return;
    Switch(pi, EffectOf(pi, c->elementId), v > 0.5f ? 1 : 0);
    MarkProjectModified(pi, 0);
}

void OnEffectEditor(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!Master(pi)) return;
    // 3 joins both flag bits of the effect editors: switched on first, and off again afterwards if
    // the effect is left without content. The switch may thus have changed either way, hence the
    // refresh that follows.
    Editor(pi, EffectOf(pi, c->elementId), 3);
    MixerRefresh(pi);
    MarkProjectModified(pi, 0);
}

void OnVolume(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float x) {
    // Column 0 is left, 1 is right; another column is dropped before it can choose a gain.
    if (!Master(pi) || column < 0 || column > 1) return;
    (void)c;
    // dB times 0.05 is dB / 20, the exponent of an amplitude factor: 0 dB gives 1.0, -20 dB gives
    // 0.1.
    SetMasterGain(pi, column, float(std::pow(10.0, FaderPosToDb(x) * 0.05)));
    MarkProjectModified(pi, 0);
    IO_UpdateAsioMonitorMatrix(pi, 1);
}

// A group the user made of a fader stays as it is.
void SetFaderLink(ProjektInfo* pi, bool on) {
    for (int32_t c = 0; c < 2; ++c) {
        SctrlControl* f = MixerMasterFind(pi, kElMasterVolume, c);
        // Skips a missing fader, one in a foreign group and, when linking, one already in the
        // master group, so repeated calls from the refresher don't set the link anew.
        if (!f || (f->linkGroup != 0 && f->linkGroup != kMasterLinkGroup) || (on && f->linkGroup == kMasterLinkGroup))
            continue;
        SctrlSetLink(f, on ? kMasterLinkGroup : 0, on ? uint32_t(kSctrlLinkRelative) : 0u);
    }
}

void OnLink(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    // The flag is what lasts and what MixerNormalizeMaster reads; the link group is only its
    // effect on the two faders. Both have to change together.
    MasterSection* ms = Master(pi);
    if (!ms) return;
    SetFlag(ms, kMasterLinked, v > 0.5f);
    SetFaderLink(pi, v > 0.5f);
    MarkProjectModified(pi, 0);
}

void OnNorm(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { MixerNormalizeMaster(pi); }

void OnMono(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    if (MasterSection* ms = Master(pi)) {
        SetFlag(ms, kMsMono, v > 0.5f);
        MarkProjectModified(pi, 0);
    }
}

void OnMixToFile(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    if (MasterSection* ms = Master(pi)) {
        SetFlag(ms, kMsCapture, v > 0.5f);
        MarkProjectModified(pi, 0);
    }
}

void OnMixToName(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (Master(pi) && g_MasterStripCalls.AskMixFileName) g_MasterStripCalls.AskMixFileName(pi);
}

bool EqHasContent(const MasterSection* ms) {
    // Only gains count, of the bands and of the output. Frequencies and band types don't, as a
    // band at 0 dB is taken to leave the sound alone. The 0.0001 dB margin absorbs rounding.
    for (const EqBand& b : ms->ms_Equalizer.eq_Bands)
        if (std::fabs(b.eb_GainDb) > 0.0001f) return true;
    return std::fabs(ms->ms_Equalizer.eq_OutputGainDb) > 0.0001f;
}

// The equalizer is on while it shapes the sound; off otherwise (the button follows unless the
// skin switches the bypass itself).
void EqSwitchFromContent(ProjektInfo* pi, MasterSection* ms) {
    const bool on = EqHasContent(ms);
    SetFlag(ms, kMsEqualizerOff, !on);
    // With kMixerEqBypass a flat equalizer leaves the button as it is, though the off flag is set.
    // MixerUpdateMasterEqKnobs shows that same case as on.
    if (on || !(MixerSkin.features & kMixerEqBypass)) MixerMasterSetState(pi, kElMasterEqButton, on ? 1 : 0);
}

// The render may be playing the master: the new design goes to it whole.
void Redesign(ProjektInfo* pi, MasterSection* ms) { PublishMasterEq(pi, ms); }

void OnEqKnob(SctrlControl*, ProjektInfo* pi, int32_t, int32_t band, float x) {
    MasterSection* ms = Master(pi);
    // The band comes from the control's column and indexes eq_Bands, so it is checked before use.
    if (!ms || band < 0 || band >= kEqBandCount) return;
    // Positions 0 to 1 span -20 to +20 dB: 0.5 is 0 dB, 0.75 is +10 dB. FormatEqGain, EqToUser,
    // EqFromUser and MixerUpdateMasterEqKnobs rely on the same scale.
    StoreWord(&ms->ms_Equalizer.eq_Bands[band].eb_GainDb, float(40.0 * x - 20.0));
    Redesign(pi, ms);
    // x is a float whose nearest neighbour to 0.5 is about 3e-8 away, so only the exact centre
    // passes. There this band is at 0 dB and the others decide: with one of them at +3 dB the
    // equalizer stays on, with none it goes off. Elsewhere the band has gain and the equalizer is
    // switched on at once.
    if (std::fabs(double(x) - 0.5) < 1e-9) {
        EqSwitchFromContent(pi, ms);
    } else {
        SetFlag(ms, kMsEqualizerOff, false);
        MixerMasterSetState(pi, kElMasterEqButton, 1);
    }
    MarkProjectModified(pi, 0);
}

void OnEqFreq(SctrlControl*, ProjektInfo* pi, int32_t, int32_t band, float x) {
    MasterSection* ms = Master(pi);
    if (!ms || band < 0 || band >= kEqBandCount) return;
    // Keeps the band 1 Hz under half the sample rate: 23999 Hz at 48000. A project without a rate
    // counts as 44100, which gives 22049 Hz.
    const double nyquist = (pi->pi_Rate > 0 ? pi->pi_Rate : 44100) / 2.0 - 1.0;
    StoreWord(&ms->ms_Equalizer.eq_Bands[band].eb_FrequencyHz, float(std::clamp(KnobToEqFreq(x), 1.0, nyquist)));
    // Moving the frequency of a flat equalizer changes nothing audible, so the off flag is cleared
    // only when some gain is set.
    if (EqHasContent(ms)) SetFlag(ms, kMsEqualizerOff, false);
    Redesign(pi, ms);
    MarkProjectModified(pi, 0);
}

void OnEqButton(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    if (MasterSection* ms = Master(pi)) {
        // The user's choice is stored as it is, without asking EqHasContent, so a flat equalizer
        // can be on until a knob or the dialog settles it by content.
        SetFlag(ms, kMsEqualizerOff, !(v > 0.5f));
        MarkProjectModified(pi, 0);
    }
}

void OnEqDialog(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    // On before the dialog opens, so its settings can be heard while it is up. Afterwards
    // EqSwitchFromContent decides, and a dialog left with all gains at zero ends with the
    // equalizer off.
    SetFlag(ms, kMsEqualizerOff, false);
    MixerMasterSetState(pi, kElMasterEqButton, 1);
    if (g_MasterStripCalls.EqualizerDialog) {
        g_MasterStripCalls.EqualizerDialog(pi);
        Redesign(pi, ms);  // what the dialog set reaches a playing render whole
    }
    EqSwitchFromContent(pi, ms);
    MixerRefresh(pi);
    MarkProjectModified(pi, 0);
}

// Knobs that only switch their effect on: the knob snaps back.
void OnEffectOnKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!Master(pi)) return;
    const int32_t effect = EffectOf(pi, c->elementId);
    // Order matters: mode 1 switches the effect on, the knob returns to zero, then mode 2
    // (kSwitchOffUnlessContent) takes the effect off again if it has no content. Turning the knob
    // therefore keeps an effect on only when it already has settings.
    Switch(pi, effect, 1);
    SctrlSetPosition(c, 0.0, kSctrlRefreshText);
    Switch(pi, effect, 2);
    MarkProjectModified(pi, 0);
}

void OnLimiterKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float x) {
    if (!Master(pi)) return;
    Switch(pi, LimiterEffect(pi), 1);
    // Positions 0 to 1 become 1 to 11 for parameter 1, so 0.5 sends 6.0, the number FormatLimiter
    // shows. The type must be the one belonging to the effect switched on above.
    const bool set = g_MasterStripCalls.SetChainParameter &&
                     g_MasterStripCalls.SetChainParameter(pi, LimiterType(pi), 1, float(10.0 * x + 1.0));
    // With no hook or no effect to take the value, the knob goes back, so it doesn't show a
    // setting that was not stored, and the project isn't marked.
    if (!set) SctrlSetPosition(c, 0.0, kSctrlRefreshText);
    else MarkProjectModified(pi, 0);
}

void OnSteKnob(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float x) {
    if (!Master(pi)) return;
    Switch(pi, 36, 1);
    // 235 is the chain type of effect 36. Parameter 13 gets 0 to 200, with the centre at 100;
    // MixerUpdateMasterEffectKnobs reads it back times 0.005.
    const bool set = g_MasterStripCalls.SetChainParameter &&
                     g_MasterStripCalls.SetChainParameter(pi, 235, 13, float(200.0 * x));
    if (!set) SctrlSetPosition(c, 0.0, kSctrlRefreshText);
    else MarkProjectModified(pi, 0);
}

void OnDirx(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float v) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    SetFlag(ms, kMsPlugins, v > 0.5f);
    // With neither graph nor VST table there is nothing to switch. The flag and button are then
    // forced on, even by a click that meant off, and the chains are opened to be filled.
    if (!ms->ms_PreGraph && !ms->ms_PostGraph && !ms->ms_VstTable) {
        SetFlag(ms, kMsPlugins, true);
        SctrlSetPosition(c, 1.0, 0);
        if (g_MasterStripCalls.PluginChains) g_MasterStripCalls.PluginChains(pi, 0, 0);
    }
    MarkProjectModified(pi, 0);
}

void OnDirxContext(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!Master(pi)) return;
    if (g_MasterStripCalls.PluginChains) g_MasterStripCalls.PluginChains(pi, 1, 0);
    MarkProjectModified(pi, 0);
}

// The master's plug-in slots: a held one toggles its bypass (switching the plug-ins on first
// when it was bypassed) or, from the context, opens its editor; an empty one prepares the
// chains and switches them on.
void SwitchPluginsOn(ProjektInfo* pi, MasterSection* ms) {
    SetFlag(ms, kMsPlugins, true);
    if (SctrlControl* root = MixerRootOf(pi)) SctrlSetValue(root, kElMasterDirx, -1, -1, 0, 1, nullptr, 0);
}

void OnSlot(ProjektInfo* pi, int32_t column, bool context) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    // The null name and state ask only whether the slot is held.
    if (svc::effectsui::GetMasterFxSlot(pi, column, nullptr, 0, nullptr)) {
        // The bypass has to be asked before command 2 toggles it, as afterwards the answer would
        // be the new state. From the context the question is skipped and the plug-ins are switched
        // on in any case.
        if (context || svc::effectsui::MasterFxSlotCommand(pi, column, 1)) SwitchPluginsOn(pi, ms);
        svc::effectsui::MasterFxSlotCommand(pi, column, context ? 4 : 2);
    } else {
        SwitchPluginsOn(pi, ms);
        if (g_MasterStripCalls.PluginChains) g_MasterStripCalls.PluginChains(pi, 1, 0);
    }
    // The command or the chains may have changed names and states, so the slots are read again.
    MixerUpdateMasterPluginSlots(pi);
    MarkProjectModified(pi, 0);
}
void OnSlotChange(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) { OnSlot(pi, column, false); }
void OnSlotContext(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) { OnSlot(pi, column, true); }
void OnSlotMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (!Master(pi)) return;
    svc::effectsui::ShowFxSlotMenu(pi, kPopupMasterFxSlot, -1, column);
    // The menu may have changed the slot, so captions and states are read again once it returns.
    MixerUpdateMasterPluginSlots(pi);
}

void OnDestination(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (Master(pi) && g_MasterStripCalls.OutputMenu) g_MasterStripCalls.OutputMenu(pi);
}

void OnRouting(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (Master(pi) && g_MasterStripCalls.EffectOrderDialog) g_MasterStripCalls.EffectOrderDialog(pi);
}

void OnBouncing(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!Master(pi)) return;
    // Posted, not sent: the command runs from the message loop after this callback has returned,
    // not inside the control's mouse handling.
    if (ui::FrameWindow* f = ui::GetMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, kCmdTrackBouncing, 0);
}

void OnPeakPress(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    // Needs no master section. Meters and peak memory are reset as a pair, as after Norm.
    MixerResetMeters(pi, 1);
    ResetPeakMemory(pi);
}

// ---- value texts ---------------------------------------------------------------------------------

void FormatVolume(SctrlControl* c) { FaderText(float(c->position), c->valueText, int32_t(sizeof c->valueText)); }
void FormatEqGain(SctrlControl* c) { std::snprintf(c->valueText, sizeof c->valueText, "%.1f", 40.0 * c->position - 20.0); }
void FormatEqFreq(SctrlControl* c) {
    const double f = KnobToEqFreq(c->position);
    // 1000 Hz and up reads in thousands with one decimal: 2500 gives "2.5k", 440 gives "440". The
    // choice is made before rounding, so 999.7 reads "1000".
    if (f >= 1000.0) std::snprintf(c->valueText, sizeof c->valueText, "%.1fk", f / 1000.0);
    else std::snprintf(c->valueText, sizeof c->valueText, "%.0f", f);
}
void FormatCompress(SctrlControl* c) { std::snprintf(c->valueText, sizeof c->valueText, " %.0f", 10.0 * c->position + 1.0); }
void FormatFft(SctrlControl* c) {
    // The cast cuts towards zero, so the small offset keeps a whole number that came out a hair
    // short from losing one: 0.4 is -12.0001 and reads -12. Only zero carries the unit.
    const int32_t v = int32_t(-30.0 * c->position - 0.0001);
    if (v == 0) std::snprintf(c->valueText, sizeof c->valueText, "%d dB", v);
    else std::snprintf(c->valueText, sizeof c->valueText, "%d", v);
}
void FormatLimiter(SctrlControl* c) { std::snprintf(c->valueText, sizeof c->valueText, "%.1f", 10.0 * c->position + 1.0); }
void FormatSte(SctrlControl* c) { std::snprintf(c->valueText, sizeof c->valueText, "%d", int32_t(200.0 * c->position)); }

double VolumeToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return FaderPosToDb(float(x)); }
double VolumeFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double db) { return DbToFaderPos(float(db)); }
double EqToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return 40.0 * x - 20.0; }
// Typed gains beyond the knob's range stop at its ends: 30 dB becomes 20 and position 1.0.
double EqFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double db) { return (std::clamp(db, -20.0, 20.0) + 20.0) / 40.0; }
double FreqToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return KnobToEqFreq(x); }
double FreqFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double f) { return std::clamp(EqFreqToKnob(f), 0.0, 1.0); }
double TenToUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return 10.0 * x + 1.0; }
// Inverse of TenToUser: 6 gives 0.5, and a typed 0 is held at position 0, which stands for 1.
double TenFromUser(SctrlControl*, ProjektInfo*, int32_t, int32_t, double v) { return std::clamp((v - 1.0) / 10.0, 0.0, 1.0); }

void MixerMasterSlider(SctrlControl* c, double position, SctrlEvent change, SctrlFormat format) {
    if (!c) return;
    // The start position is also the default and the saved one, so the value passed in is the one
    // a return to default leads to. The text is made last because it needs both the position and
    // the format function.
    c->position = c->defaultPosition = c->savedPosition = position;
    c->onChange = change;
    c->formatValue = format;
    c->style |= kSctrlStyleEditNumber;
    SctrlUpdateValueText(c, 0);
}

// Looks up elements inside the column being bound, not from the mixer root as MixerMasterFind
// does. Get may return null, and each use tests for it.
struct Binder {
    SctrlControl* column;
    SctrlControl* Get(int32_t id, int32_t col = 0) { return SctrlFind(column, id, -1, col); }
    void Caption(int32_t id, const char* text, uint32_t style) {
        if (SctrlControl* c = Get(id)) {
            SctrlSetText(c, text, 0, 0);
            c->style |= style;
        }
    }
};

}  // namespace

// ---- gains and Norm ------------------------------------------------------------------------------

void SetMasterGain(ProjektInfo* pi, int32_t side, float gain) {
    // gain is a linear factor, not dB. Only the word is stored: moving the fader and marking the
    // project are left to the caller.
    MasterSection* ms = Master(pi);
    if (!ms || side < 0 || side > 1) return;
    StoreWord(side == 0 ? &ms->ms_VolumeLeft : &ms->ms_VolumeRight, gain);
}

int32_t MixerNormalizeMaster(ProjektInfo* pi) {
    MasterSection* ms = Master(pi);
    if (!ms) return 0;
    // Works on copies, so levelling the two sides below leaves the meters' own holds alone.
    float peaks[2] = {MasterPeakHolds[0], MasterPeakHolds[1]};
    // A hold at or below -100 dB means no peak was measured. One such side is enough to refuse,
    // with gains and meters untouched.
    if (peaks[0] <= -100.0f || peaks[1] <= -100.0f) {
        ShowMessageId(kStrNoPeakData, kMbOk);
        return 0;
    }
    // Linked sides both use the louder peak and so get the same factor, which keeps the balance
    // between them.
    if (ms->ms_Flags & kMasterLinked) peaks[0] = peaks[1] = std::max(peaks[0], peaks[1]);
    float* gains[2] = {&ms->ms_VolumeLeft, &ms->ms_VolumeRight};
    float* levels[2] = {&ms->ms_PanLeft, &ms->ms_PanRight};
    for (int32_t side = 0; side < 2; ++side) {
        // Brings the peak to 0.99 of full scale: a hold of +6 dB gives about 0.496, one of -6 dB
        // about 1.975. The factor multiplies the present gain, so the holds must have been
        // measured with that gain in effect.
        const double factor = std::pow(10.0, -0.05 * peaks[side]) * 0.99;
        const float gain = float(*gains[side] * factor);
        StoreWord(gains[side], gain);
        // A gain of zero has no logarithm and counts as -90 dB.
        const double db = gain > 0.0f ? 20.0 * std::log10(gain) : -90.0;
        *levels[side] = float(db > -10.0 ? db * 3.3333 + 90.0 : db + 70.0);
        if (SctrlControl* f = MixerMasterFind(pi, kElMasterVolume, side)) SctrlSetPosition(f, GainToFaderPos(gain), kSctrlRefreshText);
    }
    // The holds belong to the old gains. Kept, they would make a second Norm apply the same
    // correction again.
    MixerResetMeters(pi, 1);
    ResetPeakMemory(pi);
    MarkProjectModified(pi, 0);
    return 1;
}

// ---- binding ---------------------------------------------------------------------------------------

void MixerBindMasterControls(ProjektInfo*, SctrlControl* column) {
    // Reads nothing from the project: positions set here are defaults until the refreshers run.
    if (!column) return;
    Binder b{column};
    b.Caption(kElStaticMasterComp, "MB Dyn.", 0);
    b.Caption(kElStaticMasterLimiter, "Dyn./Limiter", 0);
    b.Caption(kElStaticMasterFft, "FFT Filter", 0);
    b.Caption(kElStaticMasterDehiss, "Dehisser", 0);
    b.Caption(kElStaticMasterStereo, "Stereo Enh.", 0);
    b.Caption(kElStaticMasterEq, "Master Equalizer", 0xc);
    b.Caption(kElStaticMasterDirx, "DirX", 0x4);
    // Captions only get the context action, which opens the editor; no change handler is set on
    // them here.
    for (int32_t id : {kElStaticMasterComp, kElStaticMasterLimiter, kElStaticMasterFft, kElStaticMasterDehiss,
                       kElStaticMasterStereo})
        if (SctrlControl* c = b.Get(id)) c->onContext = OnEffectEditor;
    for (int32_t id : {kElMasterCompressor, kElMasterLimiter, kElMasterDistortion, kElMasterAmpSim, kElMasterRoomSim,
                       kElMasterVocoder, kElMasterFftButton, kElMasterDehisser, kElMasterSteButton})
        if (SctrlControl* c = b.Get(id)) {
            c->onChange = OnEffectSwitch;
            c->onContext = OnEffectEditor;
        }
    // Edit buttons are momentary because they hold no state: click and context both open the
    // editor.
    for (int32_t id : {kElMasterCompressorEdit, kElMasterLimiterEdit, kElMasterFftEdit, kElMasterDehisserEdit})
        if (SctrlControl* c = b.Get(id)) {
            c->buttonStyle |= kSctrlButtonMomentary;
            c->onChange = OnEffectEditor;
            c->onContext = OnEffectEditor;
        }

    for (int32_t side = 0; side < 2; ++side)
        if (SctrlControl* c = b.Get(kElMasterVolume, side)) {
            MixerMasterSlider(c, DbToFaderPos(0.0f), OnVolume, FormatVolume);
            c->getUserValue = VolumeToUser;
            c->setUserValue = VolumeFromUser;
            SctrlSetValueBox(c, side == 0 ? -10 : -1, 148, 30, MixerColours.value);
        }
    if (SctrlControl* c = b.Get(kElMasterLink)) {
        SctrlSetLinkCaption(c);
        c->onChange = OnLink;
    }
    if (SctrlControl* c = b.Get(kElMasterNorm)) {
        SctrlSetText(c, "Norm", 0, 0);
        c->style |= 0x44;
        c->buttonStyle |= kSctrlButtonSunken | kSctrlButtonMomentary;
        c->onChange = OnNorm;
    }
    for (int32_t band = 0; band < kEqBandCount; ++band) {
        if (SctrlControl* c = b.Get(kElMasterEqKnob, band)) {
            MixerMasterSlider(c, 0.5, OnEqKnob, FormatEqGain);
            // 0.0025 of the 40 dB range is 0.1 dB, so a step of the knob matches userStep.
            c->stepSize = 0.0025;
            c->userStep = 0.1;
            c->getUserValue = EqToUser;
            c->setUserValue = EqFromUser;
            c->onContext = OnEqDialog;
            SctrlSetValueBox(c, 0, 33, 30, MixerColours.value);
        }
        if (SctrlControl* c = b.Get(kElMasterEqFreq, band)) {
            EqBand bands[kEqBandCount];
            // The default position of a frequency knob comes from a fresh set of bands, not from
            // the project, so a return to default gives the band's initial frequency.
            InitEqBands(bands, kEqBandCount);
            MixerMasterSlider(c, EqFreqToKnob(bands[band].eb_FrequencyHz), OnEqFreq, FormatEqFreq);
            c->userStep = 1.0;
            c->getUserValue = FreqToUser;
            c->setUserValue = FreqFromUser;
            c->onContext = OnEqDialog;
            SctrlSetValueBox(c, 0, 33, 30, MixerColours.value);
        }
    }
    if (SctrlControl* c = b.Get(kElMasterEqButton)) {
        c->onChange = OnEqButton;
        c->onContext = OnEqDialog;
    }
    if (SctrlControl* c = b.Get(kElMasterCompressKnob)) {
        MixerMasterSlider(c, 0.0, OnEffectOnKnob, FormatCompress);
        c->getUserValue = TenToUser;
        c->setUserValue = TenFromUser;
        c->onContext = OnEffectEditor;
        SctrlSetValueBox(c, -5, 33, 30, MixerColours.value);
    }
    if (SctrlControl* c = b.Get(kElMasterFftKnob)) {
        MixerMasterSlider(c, 0.0, OnEffectOnKnob, FormatFft);
        c->onContext = OnEffectEditor;
        SctrlSetValueBox(c, -5, 33, 30, MixerColours.value);
    }
    if (SctrlControl* c = b.Get(kElMasterLimiterKnob)) {
        MixerMasterSlider(c, 0.0, OnLimiterKnob, FormatLimiter);
        c->getUserValue = TenToUser;
        c->setUserValue = TenFromUser;
        c->onContext = OnEffectEditor;
        SctrlSetValueBox(c, 5, 33, 30, MixerColours.value);
    }
    if (SctrlControl* c = b.Get(kElMasterSteKnob)) {
        // The centre stands for 100 on the 0 to 200 scale of OnSteKnob.
        MixerMasterSlider(c, 0.5, OnSteKnob, FormatSte);
        c->userStep = 1.0;
        c->onContext = OnEffectEditor;
        SctrlSetValueBox(c, 5, 33, 30, MixerColours.value);
    }
    if (SctrlControl* c = b.Get(kElMasterDirx)) {
        c->onChange = OnDirx;
        c->onContext = OnDirxContext;
    }
    for (int32_t n = 0; n < MixerSkin.visibleMasterSlots; ++n) {
        if (SctrlControl* c = b.Get(kElMasterSlot, n)) {
            c->onChange = OnSlotChange;
            c->onContext = OnSlotContext;
        }
        if (SctrlControl* c = b.Get(kElMasterSlotMenu, n)) {
            c->buttonStyle |= kSctrlButtonMomentary;
            c->onChange = OnSlotMenu;
            c->onContext = OnSlotMenu;
        }
    }
    // Momentary entries start an action and keep no state; Mono stays pressed and mirrors kMsMono.
    struct Query {
        int32_t id;
        SctrlEvent change;
        bool momentary;
    };
    for (const Query& q : {Query{kElMasterDestination, OnDestination, true}, Query{kElMasterRouting, OnRouting, true},
                           Query{kElMasterBouncing, OnBouncing, true}, Query{kElMasterMono, OnMono, false}})
        if (SctrlControl* c = b.Get(q.id)) {
            SctrlSetQueryCaption(c);
            if (q.momentary) c->buttonStyle |= kSctrlButtonMomentary;
            c->onChange = q.change;
            // The output menu opens from a click and from the context alike.
            if (q.id == kElMasterDestination) c->onContext = OnDestination;
        }
    for (int32_t side = 0; side < 2; ++side) {
        if (SctrlControl* c = b.Get(kElMasterPeakMeter, side)) {
            c->meterFlags |= 0xa;
            c->onPress = OnPeakPress;
        }
        if (SctrlControl* c = b.Get(kElPeakText, side)) {
            SctrlSetText(c, side == 0 ? "l.Peak" : "r.Peak", 0, 0);
            c->style |= 0xc0;
        }
        if (SctrlControl* c = b.Get(kElPeakDisplay, side)) {
            c->style |= 0xc0;
            c->onPress = OnPeakPress;
        }
    }
    if (SctrlControl* c = b.Get(kElMixToFile)) {
        SctrlSetText(c, LoadResString(kStrMixInFile), 15, 0);
        c->style |= kSctrlStyleRepaintBack;
        c->onChange = OnMixToFile;
    }
    if (SctrlControl* c = b.Get(kElMixToName)) {
        c->style |= 0xe0;
        c->buttonStyle |= kSctrlButtonMomentary;
        c->onChange = OnMixToName;
    }
}

// ---- refreshers ------------------------------------------------------------------------------------

void MixerUpdateMasterFaders(ProjektInfo* pi) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    // The stored gains are linear factors, so they pass through GainToFaderPos, the way back from
    // OnVolume.
    const float gains[2] = {ms->ms_VolumeLeft, ms->ms_VolumeRight};
    for (int32_t side = 0; side < 2; ++side)
        if (SctrlControl* f = MixerMasterFind(pi, kElMasterVolume, side)) SctrlSetPosition(f, GainToFaderPos(gains[side]), kSctrlRefreshText);
}

void MixerUpdateMasterEqKnobs(ProjektInfo* pi) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    const EqBlock& eq = ms->ms_Equalizer;
    for (int32_t band = 0; band < kEqBandCount; ++band) {
        const EqBand& e = eq.eq_Bands[band];
        if (SctrlControl* c = MixerMasterFind(pi, kElMasterEqKnob, band)) {
            const uint32_t before = c->style;
            // Band types 4 and 5 and an output gain force the away-from-default look, since a knob
            // standing at 0 dB would show none of them.
            if (e.eb_Type == 4 || e.eb_Type == 5 || std::fabs(eq.eq_OutputGainDb) > 0.0001f)
                c->style |= kSctrlStyleAwayFromDefault;
            else
                c->style &= ~uint32_t(kSctrlStyleAwayFromDefault);
            // Inverse of OnEqKnob: +10 dB gives 0.75. A stored gain outside -20 to +20 dB shows at
            // the end of the range and is not changed.
            SctrlSetPosition(c, std::clamp((e.eb_GainDb + 20.0) / 40.0, 0.0, 1.0), kSctrlRefreshText);
            // The style can change while the position stays the same, so the redraw is asked for
            // separately.
            if (c->style != before) SctrlRedraw(c);
        }
        if (SctrlControl* c = MixerMasterFind(pi, kElMasterEqFreq, band))
            SctrlSetPosition(c, std::clamp(EqFreqToKnob(e.eb_FrequencyHz), 0.0, 1.0), kSctrlRefreshText);
    }
    const bool bypassed = (ms->ms_Flags & kMsEqualizerOff) != 0;
    int32_t state = bypassed ? 0 : 1;
    // In a skin with kMixerEqBypass the button stands for the user's bypass. A flat equalizer is
    // off for want of content, not by that choice, so it shows as on.
    if (bypassed && (MixerSkin.features & kMixerEqBypass) && !EqHasContent(ms)) state = 1;
    MixerMasterSetState(pi, kElMasterEqButton, state);
}

void MixerUpdateMasterLinkButton(ProjektInfo* pi) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    const bool on = (ms->ms_Flags & kMasterLinked) != 0;
    MixerMasterSetState(pi, kElMasterLink, on ? 1 : 0);
    // The fader group is rebuilt from the flag, so a loaded or newly bound strip moves its faders
    // together as stored.
    SetFaderLink(pi, on);
}

void MixerUpdateMonoButton(ProjektInfo* pi) {
    if (MasterSection* ms = Master(pi)) MixerMasterSetState(pi, kElMasterMono, (ms->ms_Flags & kMsMono) ? 1 : 0);
}

void MixerUpdateMixToFileButton(ProjektInfo* pi) {
    if (MasterSection* ms = Master(pi)) MixerMasterSetState(pi, kElMixToFile, (ms->ms_Flags & kMsCapture) ? 1 : 0);
}

void MixerUpdateMasterEffectKnobs(ProjektInfo* pi) {
    MasterSection* ms = Master(pi);
    if (!ms) return;
    // Clamps, so that a stored value outside a knob's range shows at its end.
    auto set = [&](int32_t id, double x) {
        if (SctrlControl* c = MixerMasterFind(pi, id)) SctrlSetPosition(c, std::clamp(x, 0.0, 1.0), kSctrlRefreshText);
    };
    // Shared by the parameter reads below: param fills it and the same expression uses it at once.
    // A failed read takes the 0.0 branch and never sees an earlier value.
    float v = 0;
    auto param = [&](int32_t type, int32_t p) {
        return g_MasterStripCalls.ChainParameter && g_MasterStripCalls.ChainParameter(pi, type, p, &v);
    };
    set(kElMasterSteKnob, param(235, 13) ? v * 0.005 : 0.0);
    // The setting counts 0 to 30, so 15 puts the knob at 0.5 and FormatFft shows it as -15.
    const int32_t fft = ms->ms_SpectralSettings[0];
    set(kElMasterFftKnob, fft / 30.0);
    set(kElMasterCompressKnob, 0.0);
    set(kElMasterLimiterKnob, param(LimiterType(pi), 1) ? (v - 1.0) / 10.0 : 0.0);
}

void MixerClearFftButton(ProjektInfo* pi) {
    // With sl_Switch set in the project's surround record, element 363 is cleared in place of the
    // stereo FFT button.
    MixerMasterSetState(pi, pi && pi->pi_Surround.sl_Switch ? 363 : kElMasterFftButton, 0);
}

int32_t IsMixerMasterShown(ProjektInfo* pi) { return MixerRootOf(pi) ? IsMasterGroupVisible(pi) : 0; }

// ---- the master's dynamics record for the dynamics dialogs ----

int32_t OpenMasterDynamicsDialog(ProjektInfo* pi) {
    MasterSection* ms = GetMasterSection(pi, 0);
    if (!ms) return 0;
    // The dialog edits the section's own compressor record in place. Its result is returned, but
    // the dynamics are switched on whatever it says.
    const int32_t ok = svc::effectsui::EditSectionDynamics(pi, &ms->ms_Compressor, 4, -1);
    ms->ms_Flags |= kMasterDynamicsOn;
    MixerRefresh(pi);
    return ok;
}

void SetMasterDynamicsFlag(int32_t mode, ProjektInfo* pi) {
    MasterSection* ms = GetMasterSection(pi, 0);
    // Only 0 and 1 are taken; the toggle and query modes of the effect switches do nothing here.
    if (!ms || (mode != 0 && mode != 1)) return;
    if (mode == 1) ms->ms_Flags |= kMasterDynamicsOn;
    else ms->ms_Flags &= ~kMasterDynamicsOn;
    MixerUpdateButtonStates(pi);
}


void MixerUpdateMasterPluginSlots(ProjektInfo* pi) {
    SctrlControl* root = MixerRootOf(pi);
    if (!root || !Master(pi)) return;
    SctrlSetValue(root, kElMasterDirx, -1, -1, 0, (Master(pi)->ms_Flags & kMsPlugins) ? 1 : 0, nullptr, 0);
    // Stays false from the first empty slot on: later slots are no longer asked and show as empty,
    // so slots count as filled from the front without gaps.
    bool held = true;
    for (int32_t n = 0; n < MixerSkin.visibleMasterSlots; ++n) {
        char name[128] = "";
        uint32_t state = 0;
        // Asked before the control is looked up, so a slot missing from the skin still counts
        // towards held for those after it.
        held = held && svc::effectsui::GetMasterFxSlot(pi, n, name, int32_t(sizeof name), &state) != 0;
        SctrlControl* c = SctrlFind(root, kElMasterSlot, -1, n);
        if (!c) continue;
        // Text and state are compared first, so a refresh that changes nothing causes no redraw.
        if (std::strcmp(c->caption, held ? name : "") != 0) {
            SctrlSetText(c, held ? name : "", -1, -1);
            SctrlRedraw(c);
        }
        // Bit 0 of the slot's state lights the button; an empty slot is dark whatever state holds.
        const int32_t on = held && (state & 1u) ? 1 : 0;
        if (c->buttonState != on) {
            c->buttonState = on;
            SctrlRedraw(c);
        }
    }
}

}  // namespace mixer
