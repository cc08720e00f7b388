/*
 * Connects the surround master group's controls to the project's records, in both directions.
 * MixerBindSurroundGroup looks the controls up, installs handlers and text formatters, then runs
 * the refreshers, which turn stored gains, ratios and decibels into knob positions from 0 to 1. A
 * handler goes the other way: it checks project and channel, writes the value, recomputes what
 * depends on it and marks the project modified. The formulas of handler and refresher must stay
 * inverse to one another, or a knob jumps at the next refresh.
 */
#include "mixer/window/SurroundMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/services/EffectsUiService.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "engine/devices/EngineState.h"
#include "engine/render/RtDynamics.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/MixerMaster.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/RtWords.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/ui/Input.h"

namespace mixer {

void (*SurroundEqDialog)(ProjektInfo* pi, int32_t channel) = nullptr;
void (*SurroundEchoDialog)(ProjektInfo* pi, int32_t channel) = nullptr;

namespace {

constexpr int32_t kChannels = 6;
// Indexed by kind of control, with the last EQ band out of line: 0 faders, 1 to 3 EQ bands 0 to 2,
// 4 limiters, 5 delays, 6 EQ band 3. SurroundMasterOnLink relies on this order.
constexpr int32_t kSurroundLinkGroups[7] = {64064, 64065, 64066, 64067, 64068, 64069, 64070};

SctrlControl* Group(ProjektInfo* pi) { return GetMixerGroup(MixerRootOf(pi), kGroupSurround); }
// Gives null when the group or the control is missing, so callers test the result before using it.
SctrlControl* Find(ProjektInfo* pi, int32_t id, int32_t column) {
    SctrlControl* g = Group(pi);
    return g ? SctrlFind(g, id, -1, column) : nullptr;
}
// Accepts null, so the refreshers can pass the result of Find unchecked. The clamp covers stored
// values beyond the knob's travel: a threshold of -80 dB works out at 1.33 and shows as 1.
void SurroundMasterSetKnob(SctrlControl* c, double x) {
    if (c) SctrlSetPosition(c, std::clamp(x, 0.0, 1.0), kSctrlRefreshText);
}
// For these two types the limiter knob sets the threshold, for the others the ratio. Handler,
// refresher and text must all decide by this same test.
bool LimiterThresholdType(int32_t type) { return type == 3 || type == 5; }
bool ShiftDown() { return ui::GetKeyState(VK_SHIFT) < 0; }

// Turns the position into decibels and then into a linear gain: 0 dB stores 1.0, -6 dB about
// 0.501. The channel check has to come before SurroundChannelSpeaker, whose -1 for a bad channel
// would otherwise be taken for the LFE.
void OnFader(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t channel, float x) {
    if (!pi || channel < 0 || channel >= kChannels) return;
    const float gain = float(std::pow(10.0, FaderPosToDb(x) * 0.05));
    const int32_t speaker = SurroundChannelSpeaker(channel);
    if (speaker < 0) pi->pi_Surround.sl_LfeVolume = gain;
    else pi->pi_Surround.sl_SpeakerOutputVolume[speaker] = gain;
    UpdateAllSurroundGains(pi);
    MarkProjectModified(pi, 0);
    (void)c;
}

// Position 0.5 stores a threshold of -30 dB, or a ratio of 6 for the ratio types. The coefficients
// derive from the record, so they are recomputed after the write.
void OnLimiter(SctrlControl*, ProjektInfo* pi, int32_t, int32_t channel, float x) {
    if (!pi || channel < 0 || channel >= kChannels) return;
    DynamicsRecord& d = pi->pi_SurroundChannels[channel].sc_Dynamics;
    if (LimiterThresholdType(d.type)) d.thresholdDb = -60.0f * x;
    else d.ratio = 10.0f * x + 1.0f;
    UpdateDynamicsCoefficients(&d);
    MarkProjectModified(pi, 0);
}

// The dynamics dialog on the channel's record; its knob follows what the dialog left.
void OnLimiterContext(SctrlControl*, ProjektInfo* pi, int32_t, int32_t channel, float) {
    if (!pi || channel < 0 || channel >= kChannels) return;
    svc::effectsui::EditSectionDynamics(pi, &pi->pi_SurroundChannels[channel].sc_Dynamics, 5, channel);
    MixerRefresh(pi);
    MarkProjectModified(pi, 0);
}

void SurroundMasterOnEq(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float x) {
    if (!pi) return;
    // The column packs both numbers as channel + 8 * band: column 17 is channel 1, band 2.
    // Remainders 6 and 7 name no channel and are refused. Position 0.75 stores 40 * 0.75 - 20 =
    // +10 dB.
    const int32_t channel = column % 8, band = column / 8;
    if (channel >= kChannels || band > 3) return;
    // A buffer that began before the channel's first set still reads the block.
    StoreWord(&pi->pi_SurroundChannels[channel].sc_Equalizer.eq_Bands[band].eb_GainDb, 40.0f * x - 20.0f);
    PublishSurroundEq(pi, channel);
    MarkProjectModified(pi, 0);
}

void OnEqContext(SctrlControl*, ProjektInfo* pi, int32_t, int32_t column, float) {
    const int32_t channel = column % 8;
    if (!pi || channel >= kChannels || !SurroundEqDialog) return;
    SurroundEqDialog(pi, channel);
    MixerUpdateSurroundEqKnobs(pi);
    MarkProjectModified(pi, 0);
}

// Stores the wet share on a scale of 0 to 32767. With kEchoLinkMix set the dry share takes the
// complement: position 0.25 gives wet 8191 and dry 24575. Without it the dry share stays as it
// was.
void SurroundMasterOnDelay(SctrlControl*, ProjektInfo* pi, int32_t, int32_t channel, float x) {
    if (!pi || channel < 0 || channel >= kChannels) return;
    EchoLine& e = pi->pi_SurroundChannels[channel].sc_Echo;
    __atomic_store_n(&e.el_Wet, int32_t(32767.0 * x), __ATOMIC_RELAXED);
    if (e.el_Flags & kEchoLinkMix) __atomic_store_n(&e.el_Dry, int32_t(32767.0 * (1.0 - x)), __ATOMIC_RELAXED);
    MarkProjectModified(pi, 0);
}

void SurroundOnDelayContext(SctrlControl*, ProjektInfo* pi, int32_t, int32_t channel, float) {
    if (!pi || channel < 0 || channel >= kChannels || !SurroundEchoDialog) return;
    SurroundEchoDialog(pi, channel);
    MixerUpdateSurroundDelayKnobs(pi);
    MarkProjectModified(pi, 0);
}

void SurroundMasterOnSolo(SctrlControl*, ProjektInfo* pi, int32_t, int32_t channel, float x) {
    if (!pi || channel < 0 || channel >= kChannels) return;
    // With Shift held the mask starts empty, so switching channel 2 on leaves just 0x4 and
    // switching it off leaves 0. Without Shift the other bits stay. Bits count channels, not
    // speakers.
    int32_t mask = ShiftDown() ? 0 : pi->pi_Surround.sl_SpeakerSoloMask;
    if (x != 0.0f) mask |= 1 << channel;
    else mask &= ~(1 << channel);
    pi->pi_Surround.sl_SpeakerSoloMask = mask;
    UpdateAllSurroundGains(pi);
    MixerUpdateSurroundSolo(pi);
    MixerUpdateButtonStates(pi);
    MarkProjectModified(pi, 0);
}

void OnFft(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float x) {
    if (!pi) return;
    MasterSection& ms = pi->pi_Master;
    // The flag can be set here only with a StudioBuffer of at least 8000. Below that it is cleared
    // and the button goes back to off, whichever way it was clicked.
    if (PlaySettings.StudioBuffer >= 8000) {
        if (x != 0.0f) ms.ms_Flags |= kMasterSurroundFftFlag;
        else ms.ms_Flags &= ~kMasterSurroundFftFlag;
    } else {
        ms.ms_Flags &= ~kMasterSurroundFftFlag;
        SctrlSetPosition(c, 0.0, 0);
    }
    MarkProjectModified(pi, 0);
}

// No plug-in host yet: every surround graph slot is empty, so a switch goes back off.
// Graph t's switch (0 front 0x2, 1 rear 0x4, 2 LFE 0x8, 3 centre 0x1): an empty slot keeps it
// off; the context prepares the graph, opens its chain editor and switches it on.
constexpr uint32_t kSurroundDirxBits[4] = {0x2, 0x4, 0x8, 0x1};

void SurroundMasterOnDirx(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float x) {
    if (!pi || column < 0 || column > 3) return;
    // The bit changes by an atomic read-modify-write, so switching one graph cannot lose a change
    // made to another graph's bit in the same word.
    const bool on = x != 0.0f && pi->pi_SurroundGraphs[column];
    if (on) __atomic_fetch_or(&pi->pi_SurroundDirx, kSurroundDirxBits[column], __ATOMIC_ACQ_REL);
    else __atomic_fetch_and(&pi->pi_SurroundDirx, ~kSurroundDirxBits[column], __ATOMIC_ACQ_REL);
    if (c && !on) SctrlSetPosition(c, 0.0, 0);
    MarkProjectModified(pi, 0);
}

void SurroundMasterOnDirxContext(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t column, float) {
    if (!pi || column < 0 || column > 3) return;
    __atomic_fetch_or(&pi->pi_SurroundDirx, kSurroundDirxBits[column], __ATOMIC_ACQ_REL);
    if (c) SctrlSetPosition(c, 1.0, 0);
    if (g_MasterStripCalls.SurroundChains) g_MasterStripCalls.SurroundChains(pi, column);
    MarkProjectModified(pi, 0);
}

// Puts the matching knobs of the six channels into one group per kind, seven groups in all, linked
// relatively; switching off sets group and flags back to 0. EQ columns advance by 8 per band, so
// band 3 of channel 2 is column 26.
void SurroundMasterOnLink(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float x) {
    if (!pi) return;
    const bool on = x != 0.0f;
    for (int32_t c = 0; c < kChannels; ++c) {
        const struct { int32_t id, column, group; } links[] = {
            {kSurVolumeFader, c, kSurroundLinkGroups[0]}, {kSurEqKnob, c, kSurroundLinkGroups[1]},
            {kSurEqKnob, c + 8, kSurroundLinkGroups[2]},  {kSurEqKnob, c + 16, kSurroundLinkGroups[3]},
            {kSurLimiterKnob, c, kSurroundLinkGroups[4]}, {kSurDelayKnob, c, kSurroundLinkGroups[5]},
            {kSurEqKnob, c + 24, kSurroundLinkGroups[6]}};
        for (const auto& l : links)
            if (SctrlControl* k = Find(pi, l.id, l.column)) {
                k->linkGroup = on ? l.group : 0;
                k->linkFlags = on ? uint32_t(kSctrlLinkRelative) : 0u;
            }
    }
    MarkProjectModified(pi, 0);
}

void SurroundMasterFormatLimiter(SctrlControl* c) {
    ProjektInfo* pi = MixerRootProject(c->root);
    // Without a project, or with a column out of range, the type falls back to 3, which prints a
    // threshold.
    const int32_t type = pi && c->column >= 0 && c->column < kChannels ? pi->pi_SurroundChannels[c->column].sc_Dynamics.type : 3;
    SurroundLimiterText(type, c->position, c->valueText, int32_t(sizeof c->valueText));
}

void SurroundMasterFormatEq(SctrlControl* c) { SurroundEqText(c->column / 8, 40.0 * c->position - 20.0, c->valueText, int32_t(sizeof c->valueText)); }

}  // namespace

// Fader channels and speaker slots are ordered differently: channel 1, the centre, drives speaker
// 4. The -1 stands both for the LFE and for a channel out of range, so callers have to check the
// range themselves.
int32_t SurroundChannelSpeaker(int32_t channel) {
    static constexpr int32_t kSpeaker[kChannels] = {0, 4, 1, 2, 3, -1};  // FL, C, FR, RL, RR, LFE
    return channel >= 0 && channel < kChannels ? kSpeaker[channel] : -1;
}

// Uses the formulas of OnLimiter, so position 0.25 reads -15.0 as a threshold and 3.5 as a ratio.
// Exactly 0 prints "off" for both kinds.
void SurroundLimiterText(int32_t type, double position, char* text, int32_t size) {
    if (position == 0.0) {
        std::snprintf(text, size_t(size), "off");
        return;
    }
    std::snprintf(text, size_t(size), "%.1f", LimiterThresholdType(type) ? -60.0 * position : 10.0 * position + 1.0);
}

// Within 1e-6 of 0 dB the knob shows its band name instead of a number. The names follow the band
// index of eq_Bands, which is not in ascending order: index 2 is "Hi", index 3 is "MH".
void SurroundEqText(int32_t band, double gainDb, char* text, int32_t size) {
    static const char* const kNames[4] = {"Lo", "ML", "Hi", "MH"};
    if (std::fabs(gainDb) < 1e-6 && band >= 0 && band < 4) std::snprintf(text, size_t(size), "%s", kNames[band]);
    else std::snprintf(text, size_t(size), "%.1f", gainDb);
}

// Handlers and formatters go in first and the refreshers run last, so positions are set on
// controls that already print in their own units.
void MixerBindSurroundGroup(ProjektInfo* pi) {
    SctrlControl* g = Group(pi);
    if (!g) return;
    for (int32_t c = 0; c < kChannels; ++c) {
        if (SctrlControl* f = Find(pi, kSurVolumeFader, c)) {
            f->onChange = OnFader;
            f->style |= 0x40000;
            SctrlSetValueBox(f, -3, 148, f->valueBox[2], f->valueColor);
            f->formatValue = [](SctrlControl* k) { FaderText(float(k->position), k->valueText, int32_t(sizeof k->valueText)); };
            // The fader's user value is in decibels; this and the next function convert between it
            // and the position.
            f->getUserValue = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, double x) { return FaderPosToDb(float(x)); };
            f->setUserValue = [](SctrlControl*, ProjektInfo*, int32_t, int32_t, double db) { return DbToFaderPos(float(db)); };
            f->defaultPosition = f->savedPosition = DbToFaderPos(0.0f);
        }
        if (SctrlControl* k = Find(pi, kSurLimiterKnob, c)) {
            k->onChange = OnLimiter;
            k->onContext = OnLimiterContext;
            k->style |= 0x40000;
            k->defaultEpsilon = 0.001;
            k->formatValue = SurroundMasterFormatLimiter;
        }
        if (SctrlControl* k = Find(pi, kSurDelayKnob, c)) {
            k->onChange = SurroundMasterOnDelay;
            k->onContext = SurroundOnDelayContext;
            k->style |= 0x40000;
        }
        for (int32_t b = 0; b < 4; ++b)
            if (SctrlControl* k = Find(pi, kSurEqKnob, c + 8 * b)) {
                k->onChange = SurroundMasterOnEq;
                k->onContext = OnEqContext;
                k->style |= 0x41000;
                k->formatValue = SurroundMasterFormatEq;
                // The middle is 0 dB, since 40 * 0.5 - 20 = 0.
                k->defaultPosition = 0.5;
            }
        if (SctrlControl* s = Find(pi, kSurSoloButton, c)) s->onChange = SurroundMasterOnSolo;
    }
    for (int32_t t = 0; t < 4; ++t)
        if (SctrlControl* d = Find(pi, kSurDirxButton, t)) {
            d->onChange = SurroundMasterOnDirx;
            d->onContext = SurroundMasterOnDirxContext;
            // Lit only when the bit is set and the slot holds a graph, the same condition under
            // which SurroundMasterOnDirx leaves the button on.
            SctrlSetPosition(d, (pi->pi_SurroundDirx & kSurroundDirxBits[t]) && pi->pi_SurroundGraphs[t] ? 1.0 : 0.0, 0);
        }
    if (SctrlControl* f = Find(pi, kSurFftButton, 0)) f->onChange = OnFft;
    if (SctrlControl* l = Find(pi, kSurLinkButton, 0)) l->onChange = SurroundMasterOnLink;
    MixerUpdateSurroundFaders(pi);
    MixerUpdateSurroundLimiterKnobs(pi);
    MixerUpdateSurroundEqKnobs(pi);
    MixerUpdateSurroundDelayKnobs(pi);
    MixerUpdateSurroundSolo(pi);
}

void MixerUpdateSurroundFaders(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t c = 0; c < kChannels; ++c) {
        const int32_t speaker = SurroundChannelSpeaker(c);
        const float gain = speaker < 0 ? pi->pi_Surround.sl_LfeVolume : pi->pi_Surround.sl_SpeakerOutputVolume[speaker];
        // A gain of 0 has no finite logarithm, so it is placed at -90 dB; a gain of 0.5 comes out
        // at about -6.0 dB.
        const float db = gain > 0.0f ? float(20.0 * std::log10(gain)) : -90.0f;
        if (SctrlControl* f = Find(pi, kSurVolumeFader, c)) SctrlSetPosition(f, DbToFaderPos(db), kSctrlRefreshText);
    }
}

// Inverse of OnLimiter: a threshold of -30 gives 30 / 60 = 0.5, and a ratio of 6 gives (120 - 20)
// * 0.005 = 0.5.
void MixerUpdateSurroundLimiterKnobs(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t c = 0; c < kChannels; ++c) {
        const DynamicsRecord& d = pi->pi_SurroundChannels[c].sc_Dynamics;
        SurroundMasterSetKnob(Find(pi, kSurLimiterKnob, c),
                LimiterThresholdType(d.type) ? -d.thresholdDb / 60.0 : (d.ratio * 20.0 - 20.0) * 0.005);
    }
}

// Inverse of SurroundMasterOnEq over the same column packing: +10 dB gives 30 / 40 = 0.75.
void MixerUpdateSurroundEqKnobs(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t c = 0; c < kChannels; ++c)
        for (int32_t b = 0; b < 4; ++b)
            SurroundMasterSetKnob(Find(pi, kSurEqKnob, c + 8 * b), (pi->pi_SurroundChannels[c].sc_Equalizer.eq_Bands[b].eb_GainDb + 20.0) / 40.0);
}

void MixerUpdateSurroundDelayKnobs(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t c = 0; c < kChannels; ++c)
        SurroundMasterSetKnob(Find(pi, kSurDelayKnob, c), pi->pi_SurroundChannels[c].sc_Echo.el_Wet / 32767.0);
}

// Sets all six buttons, because a Shift click can clear the bits of channels other than the one
// clicked.
void MixerUpdateSurroundSolo(ProjektInfo* pi) {
    if (!pi) return;
    for (int32_t c = 0; c < kChannels; ++c)
        if (SctrlControl* s = Find(pi, kSurSoloButton, c))
            SctrlSetPosition(s, (pi->pi_Surround.sl_SpeakerSoloMask >> c) & 1 ? 1.0 : 0.0, 0);
}

}  // namespace mixer
