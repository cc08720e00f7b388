/*
 * Switches a track's or master section's effects on and off by effect number and opens their
 * editors. A request goes through TrackEffectSwitch or MasterEffectSwitch, which pick one of two
 * stores: a bit in the flag word of the strip or section, or an effect object in an insert chain,
 * found by its type. Both stores work out the new state in ApplySwitchMode, and a change marks the
 * project modified. The editor openers use the same switches before and after the dialog and pass
 * them into some dialogs as callbacks. Equalizer edits are also published to the render, together
 * with a linked partner's.
 */
#include "mixer/window/EffectSwitches.h"

#include <cmath>
#include <cstring>
#include <string>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/ProjectChains.h"
#include "controls/services/EffectsUiService.h"
#include "core/IntTable.h"
#include "core/Locks.h"
#include "core/ObjectDspSettings.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtEqualizer.h"
#include "mixer/window/AuxRouting.h"
#include "mixer/window/EffectHosting.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/window/StripLabels.h"
#include "mixer/window/MixerTrackOps.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/MuteSolo.h"
#include "platform/ui/Window.h"

namespace mixer {

namespace {

constexpr uint32_t kEffectSwitchesProjectAdvancedDynamics = 0x40000000;

uint32_t LoadFlags(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }
// Atomic read-modify-write, so a simultaneous change of another bit in the same word is not lost.
// The relaxed order covers only this word: it does not make other data written before it visible.
void SetFlagBit(uint32_t* word, uint32_t bit, bool on) {
    if (on) __atomic_fetch_or(word, bit, __ATOMIC_RELAXED);
    else __atomic_fetch_and(word, ~bit, __ATOMIC_RELAXED);
}

// A flat set of bands still counts as content when the output gain is off zero, at -0.5 dB for
// instance.
bool EqContent(const EqBlock& eq) { return EqHasGain(eq.eq_Bands, 4) || std::fabs(eq.eq_OutputGainDb) > 0.0001f; }

// Entries with a negative key are passed over, and a send must be above 0.001 to count, so sends
// that are present but turned down are no content.
bool HasAuxContent(const int32_t* table) {
    for (int32_t i = 0; i < IntTableCount(table); ++i) {
        const IntTableEntry* e = IntTableAt(table, i);
        if (e->it_Key >= 0 && SendEntryLevel(e) > 0.001f) return true;
    }
    return false;
}

// Tells which modes look at content, so that the others skip working it out and are handed 0.
bool NeedsContent(int32_t mode) { return mode == kSwitchQueryContent || (mode >= 2 && mode <= 4); }

// Enabled but paused counts as off, and so does a missing effect.
bool EffectOn(CAudioEffect* e) { return e && e->IsEnabled(true) && !e->IsPaused(true); }
// Switching on also lifts the pause, since EffectOn would otherwise go on reporting off. Switching
// off leaves the pause as it is. The effect must not be null.
void SwitchEffect(CAudioEffect* e, bool on) {
    if (on) {
        e->SetEnabled(true, false, false);
        e->SetPaused(false, false, false);
    } else {
        e->SetEnabled(false, false, false);
    }
}

// A flag switch of a strip or master: the state, its change and the button it shows on.
struct FlagSwitch {
    uint32_t* word;
    uint32_t bit;
    // True where a set bit means off, as with kStripEqBypassed.
    bool inverse;
    // 1 when there is something to switch on; effects without a test of their own pass a fixed 1.
    int32_t content;
    int32_t button;  // 0 none
    // Lets RunFlagSwitch apply the rule for the button of an equalizer without content.
    bool isEq;
};

// The equalizer dialog's change on a track: a linked partner takes the same bands and volume,
// and both reach the render.
void TrackEqFromDialog(ProjektInfo* pi, SampleInfo* track) {
    SampleInfo* partner = GetStripPartnerTrack(pi, track);
    // The link flag of a pair is read from its odd-indexed track: for index 5 from the track
    // itself, for index 4 from the partner.
    if (partner && (TrackMixFlags((TrackIndexOf(pi, track) & 1) ? track : partner) & kStripLinked)) {
        // Bands and volume are copied under one lock, so nobody holding it meets new bands with
        // the old volume. The guard ends with this block, before the publishing below.
        PlayLockGuard lock(1);
        const EqBlock& from = track->si_Rt.tr_Equalizer;
        EqBlock& to = partner->si_Rt.tr_Equalizer;
        std::memcpy(to.eq_Bands, from.eq_Bands, sizeof to.eq_Bands);
        to.eq_OutputGainDb = from.eq_OutputGainDb;
    }
    MixerEqEdited(pi, track);
    MarkProjectModified(pi, 0);
}

// Returns the state after the mode, 0 or 1, or the content for kSwitchQueryContent. The word is
// written and the project marked only when the state really changes, so queries and repeated
// requests leave no trace.
int32_t RunFlagSwitch(ProjektInfo* pi, SctrlControl* root, int32_t track, const FlagSwitch& s, int32_t mode) {
    const bool set = (LoadFlags(s.word) & s.bit) != 0;
    // With inverse, a set bit gives state 0 and a clear bit gives 1.
    const int32_t state = (set != s.inverse) ? 1 : 0;
    const int32_t content = NeedsContent(mode) ? s.content : 0;
    if (mode == kSwitchQueryContent) return content;
    const int32_t next = ApplySwitchMode(mode, state, content);
    if (next != state) {
        // The reverse mapping: next 0 with inverse sets the bit, next 0 without it clears the bit.
        SetFlagBit(s.word, s.bit, (next != 0) != s.inverse);
        MarkProjectModified(pi, 0);
        // With eq_bypassswitch an EQ without content keeps showing on unless switched on.
        const bool keepButton = s.isEq && NeedsContent(mode) && !content && (MixerSkin.features & kMixerEqBypass) &&
                                !next && mode != kSwitchOff;
        // Master callers pass no root and button 0, so they never get here. When the button is
        // kept, the flag has changed all the same and the returned state is the new one.
        if (SctrlControl* c = root && s.button && !keepButton ? SctrlFind(root, s.button, track, 0) : nullptr) {
            c->buttonState = next;
            SctrlRedraw(c);
        }
    }
    return next;
}

// Being present is the content of a chain effect. Nothing is created here, so a missing effect
// stays missing.
int32_t RunChainSwitch(ProjektInfo* pi, CAudioEffect* e, int32_t mode) {
    const int32_t content = e ? 1 : 0;
    const int32_t state = EffectOn(e) ? 1 : 0;
    if (mode == kSwitchQueryContent) return content;
    const int32_t next = ApplySwitchMode(mode, state, NeedsContent(mode) ? content : 0);
    if (next != state && e) {
        SwitchEffect(e, next != 0);
        MarkProjectModified(pi, 0);
    }
    // For a missing effect kSwitchOn gives next 1, but nothing was switched, so the answer is 0.
    return e ? next : 0;
}

// Switching on (or opening) the master room is what puts one into the master chain: a project
// that never used it keeps the chain it was stored with.
bool NeedsRoom(int32_t mode) {
    return mode == kSwitchOn || mode == kSwitchToggle || mode == kSwitchOnIfContent || mode == kSwitchToContent;
}

CAudioEffect* MasterRoom(ProjektInfo* pi, int32_t master, bool create) {
    CAudioEffect* chain = MasterChain(pi, master);
    // The creation call takes no master number, so the chain is looked up again and may still be
    // missing.
    if (!chain && create && CreateMasterEffectChain(pi)) chain = MasterChain(pi, master);
    CAudioEffect* room = FindChainEffect(chain, kEffectTypeRoomSim);
    // Only a chain of kind 2 may be cast to CAudioEffChain below; with another kind no room is
    // added.
    if (room || !create || !chain || chain->GetKind() != 2) return room;
    const AudioEffectPlaySettings allow{kPlayAllowRoomSim, -1, -1, 0};
    room = CreateAudioEffect(kEffectTypeRoomSim, &allow);
    if (!room) return nullptr;
    // Put in switched off, so that the caller's mode starts from state 0: a toggle that has just
    // created the room turns it on.
    room->SetEnabled(false, false, false);
    if (static_cast<CAudioEffChain*>(chain)->AppendEffect(room) != 0) {
        // The chain did not take the room, so it has to be released here; after a successful
        // append it is left to the chain.
        room->Release();
        return nullptr;
    }
    MarkProjectModified(pi, 0);
    return room;
}

}  // namespace

// Gives the chain type of an effect number, 35 to 201 for example, and 0 for numbers without one.
// Number 4 maps to 236 for the master; on a track it is a flag and is handled before this table is
// asked.
int32_t EffectNumberToTypeId(int32_t number) {
    switch (number) {
    case 4: return 236;
    case 32: return 202;
    case 35: return 201;
    case 36: return 235;
    case 37: return 234;
    case 76: return 237;
    case 83: return 241;
    case 84: return 242;
    case 30: return kEffectTypeRoomSim;
    default: return 0;
    }
}

CAudioEffect* FindChainEffect(CAudioEffect* chain, int32_t type) {
    if (!chain || type <= 0) return nullptr;
    // A chain that cannot be locked looks the same to the caller as one without the effect.
    if (!chain->LockSubEffects()) return nullptr;
    CAudioEffect* found = nullptr;
    for (CAudioEffect* e = chain->FindFirstEffect(0, 0); e && !found; e = chain->FindNextEffect(0, 0))
        if (e->GetTypeId() == type) found = e;
    chain->UnlockSubEffects();
    // The first match in chain order wins. No reference is taken, so the pointer holds only as
    // long as the chain keeps the effect.
    return found;
}

// The whole rule for modes, without side effects. With state 1 and content 0,
// kSwitchOffUnlessContent gives 0, kSwitchOnIfContent keeps 1 and kSwitchToContent gives 0. Modes
// not listed, queries among them, return the state unchanged.
int32_t ApplySwitchMode(int32_t mode, int32_t state, int32_t content) {
    switch (mode) {
    case kSwitchToggle: return state ? 0 : 1;
    case kSwitchOff: return 0;
    case kSwitchOn: return 1;
    case kSwitchOffUnlessContent: return content ? state : 0;
    case kSwitchOnIfContent: return content ? 1 : state;
    case kSwitchToContent: return content ? 1 : 0;
    default: return state;
    }
}

// Finds an effect in the track's first chain and, with create, makes the chain and the effect when
// they are missing. chains is written only once a chain array exists, so callers set it to null
// beforehand.
CAudioEffect* FindTrackEffect(SampleInfo* track, int32_t type, bool create, void*** chains) {
    if (!track || type <= 0) return nullptr;
    TrackRtBlock& rt = track->si_Rt;
    if (create) {
        // A type the factory cannot make leaves the track as it was.
        CAudioEffect* probe = CreateAudioEffect(type, nullptr);
        // The second call does not create, but still finds an effect of this type that is already
        // in the chain.
        if (!probe) return FindTrackEffect(track, type, false, chains);
        // The probe only proves that the type can be made; the effect that stays comes from the
        // calls below.
        probe->Release();
    }
    if (!rt.tr_Chains && create) CreateTrackEffectChain(track, &type, 1);
    if (!rt.tr_Chains || rt.tr_ChainCount <= 0) return nullptr;
    auto* chain = static_cast<CAudioEffect*>(rt.tr_Chains[0]);
    CAudioEffect* e = nullptr;
    if (chain && chain->LockSubEffects()) {
        e = chain->FindFirstEffect(type, 0x8);
        chain->UnlockSubEffects();
    }
    if (!e && create) e = InsertEffectInOrder(chain, type, kHostMixerTrack);
    if (chains) *chains = rt.tr_Chains;
    return e;
}

// Gives the first chain of the section, or null when its slots or chains are missing; it never
// creates one.
CAudioEffect* MasterChain(ProjektInfo* pi, int32_t master) {
    int32_t* count = nullptr;
    CAudioEffect*** chains = GetMasterFxChainSlots(pi, &count, master);
    if (!chains || !*chains || !count || *count <= 0) return nullptr;
    return (*chains)[0];
}

// Returns 0 or 1, or -1 without a track or for a number that tracks do not have.
int32_t TrackEffectSwitch(ProjektInfo* pi, SampleInfo* track, int32_t number, int32_t mode) {
    if (!track) return -1;
    TrackRtBlock& rt = track->si_Rt;
    SctrlControl* root = MixerControlRoot(pi);
    const int32_t index = TrackIndexOf(pi, track);
    const bool want = NeedsContent(mode);
    switch (number) {
    case 2:
        return RunFlagSwitch(pi, root, index,
                             {&rt.tr_Flags, kStripEqBypassed, true, want && EqContent(rt.tr_Equalizer), kElEqButton, true},
                             mode);
    case 4: return RunFlagSwitch(pi, root, index, {&rt.tr_Flags, kStripDynOn, false, 1, kElDynButton, false}, mode);
    case 38:
    case 70: {
        const int32_t content = (rt.tr_PreGraph || rt.tr_PostGraph || rt.tr_VstTable) ? 1 : 0;
        return RunFlagSwitch(pi, root, index, {&rt.tr_Flags, kStripPlugins, false, content, kElDirxButton, false},
                             mode);
    }
    case 39: return RunFlagSwitch(pi, root, index, {&rt.tr_Flags, kStripDelayOn, false, 1, kElDelayButton, false}, mode);
    case 69: return RunFlagSwitch(pi, root, index, {&rt.tr_Flags, kStripDistOn, false, 1, kElDistButton, false}, mode);
    case 73:
    // Sends have no switch here: they always report on, and only the content query looks at their
    // levels.
    case 74: return mode == kSwitchQueryContent ? (HasAuxContent(rt.tr_Sends) ? 1 : 0) : 1;
    default: break;
    }
    const int32_t type = EffectNumberToTypeId(number);
    // Tracks offer no room (30 is the master's).
    if (!type || type == kEffectTypeRoomSim) return -1;
    // Switching never inserts an effect; only OpenTrackEffectEditor does that.
    const int32_t state = RunChainSwitch(pi, FindTrackEffect(track, type, false), mode);
    if (mode != kSwitchQueryContent && mode != kSwitchQuery) MixerUpdateFxIndicator(pi, track);
    return state;
}

// The master has no strip button, hence the null root and button 0 in the flag cases. Unlike on a
// track, number 4 is a chain effect here.
int32_t MasterEffectSwitch(ProjektInfo* pi, int32_t number, int32_t mode, int32_t master) {
    MasterSection* ms = GetMasterSection(pi, master);
    if (!ms) return -1;
    switch (number) {
    case 2:
        return RunFlagSwitch(pi, nullptr, -2,
                             {&ms->ms_Flags, kMsEqualizerOff, true, NeedsContent(mode) && EqContent(ms->ms_Equalizer), 0,
                              true},
                             mode);
    case 38:
    case 70: {
        const int32_t content = (ms->ms_PreGraph || ms->ms_PostGraph || ms->ms_VstTable) ? 1 : 0;
        return RunFlagSwitch(pi, nullptr, -2, {&ms->ms_Flags, kMsPlugins, false, content, 0, false}, mode);
    }
    case 69: return RunFlagSwitch(pi, nullptr, -2, {&ms->ms_Flags, kMsDistortion, false, 1, 0, false}, mode);
    case 4:
    case 76:
    case 32:
    case 35:
    case 36:
    case 37:
    case 83:
    case 84: return RunChainSwitch(pi, FindChainEffect(MasterChain(pi, master), EffectNumberToTypeId(number)), mode);
    // The only number whose switching may add an effect to the chain.
    case 30: return RunChainSwitch(pi, MasterRoom(pi, master, NeedsRoom(mode)), mode);
    default: return -1;
    }
}

// Hook for the editor of number 39. While it is null no dialog opens, but the delay knob is still
// refreshed.
void (*TrackEchoDialog)(ProjektInfo* pi, SampleInfo* track) = nullptr;

// Flag 1 switches the effect on first, flag 2 switches it off afterwards if it has no content. The
// numbers that return 0 skip that last step, the sends too, although their window has been opened.
int32_t OpenTrackEffectEditor(ProjektInfo* pi, SampleInfo* track, int32_t number, uint32_t flags) {
    if (!track) return 0;
    if (flags & 0x1) TrackEffectSwitch(pi, track, number, kSwitchOn);
    switch (number) {
    case 73:
    case 74: OpenAuxRouting(pi, track, nullptr, VisibleAuxes()); return 0;
    case 38:
    case 70:
    case 75:
    case 200: return 0;
    case 2:
        svc::effectsui::EditTrackEq(pi, track, TrackEqFromDialog, [](ProjektInfo* p, SampleInfo* t, int32_t mode) {
            return TrackEffectSwitch(p, t, 2, mode);
        });
        break;
    case 4:
        svc::effectsui::EditTrackDynamics(pi, track, [](ProjektInfo* p, SampleInfo* t, int32_t mode) {
            return TrackEffectSwitch(p, t, 4, mode);
        });
        break;
    case 69:
        svc::effectsui::EditTrackDistortion(pi, track, [](ProjektInfo* p, SampleInfo* t, int32_t mode) {
            return TrackEffectSwitch(p, t, 69, mode);
        });
        break;
    case 39:
        if (TrackEchoDialog) TrackEchoDialog(pi, track);
        MixerUpdateDelayKnob(pi, track);
        break;
    default:
        if (const int32_t type = EffectNumberToTypeId(number); type && type != kEffectTypeRoomSim) {
            void** chains = nullptr;
            // Opening the editor inserts a missing effect, and chains then gives the chain that
            // holds it.
            if (CAudioEffect* e = FindTrackEffect(track, type, true, &chains)) {
                const EffectHostContext host{kHostMixerTrack, TrackIndexOf(pi, track)};
                // On an edit copy in the track's chain, so that Cancel gives every editor's values back.
                RunEffectDialog(e, chains ? static_cast<CAudioEffect*>(chains[0]) : nullptr, true, &host);
            }
        } else {
            return 0;
        }
        break;
    }
    // An equalizer left flat in its dialog goes off again here.
    if (flags & 0x2) TrackEffectSwitch(pi, track, number, kSwitchOffUnlessContent);
    return 1;
}

// Returns 0 without the section, for 38 and 70, and for numbers without a chain type. Flag 1 has
// already taken effect for 38 and 70 by then.
int32_t OpenMasterEffectEditor(ProjektInfo* pi, int32_t number, int32_t master, uint32_t flags) {
    if (!GetMasterSection(pi, master)) return 0;
    // For number 30 this is also what creates the room, so it must come before the lookup below.
    if (flags & 0x1) MasterEffectSwitch(pi, number, kSwitchOn, master);
    if (number == 38 || number == 70) return 0;
    if (number == 69) svc::effectsui::EditMasterDistortion(pi, &GetMasterSection(pi, master)->ms_Compressor);
    const int32_t type = number == 36 ? 235 : number == 37 ? 234 : EffectNumberToTypeId(number);
    if (number != 2 && number != 69 && number != 71) {
        if (!type) return 0;
        int32_t* count = nullptr;
        CAudioEffect*** chains = GetMasterFxChainSlots(pi, &count, master);
        if (!chains) return 0;
        if (!*chains || !count || *count <= 0) CreateMasterEffectChain(pi);
        CAudioEffect* chain = MasterChain(pi, master);
        // A missing effect is not inserted, unlike on a track; the dialog is just left out and the
        // result is still 1.
        if (CAudioEffect* e = FindChainEffect(chain, type)) {
            const EffectHostContext host{kHostMixerMaster, -1};
            RunEffectDialog(e, chain, true, &host);
        }
    }
    if (flags & 0x2) MasterEffectSwitch(pi, number, kSwitchOffUnlessContent, master);
    return 1;
}

// Returns -2 unless an open project of kind kProjektVip is given, else 2, whatever the editor
// returned. Only flag 1 is passed, so the effect stays on after the dialog.
int32_t OpenMasterEffectEditorIfVip(int32_t number, ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || !IsProjektOpen(pi)) return -2;
    OpenMasterEffectEditor(pi, number, 0, 1);
    return 2;
}

// Appends the host's name to the dialog's present title, so a second call on the same dialog would
// append it again. Kind 6 replaces the title instead. Kind 3 adds a number counted from 1: index 4
// shows as 5.
void SetEffectDialogTitle(HWND dialog, int32_t kind, int32_t index) {
    // Slot 0 is filler, so that kinds 1 to 6 index the table directly.
    static constexpr int32_t kHostStrings[7] = {0, 875, 876, 877, 878, 879, 1152};
    if (!dialog || kind < 1 || kind > 6) return;
    const char* host = LoadResString(uint32_t(kHostStrings[kind]));
    if (!host || !*host) return;
    if (kind == 6) {
        ui::SetWindowText(dialog, host);
        return;
    }
    char text[256] = "";
    ui::GetWindowText(dialog, text, int(sizeof text));
    std::string title = std::string(text) + " - " + host;
    if (kind == 3 && index >= 0) {
        title += ' ';
        title += std::to_string(index + 1);
    }
    if (title.size() > 255) title.resize(255);
    ui::SetWindowText(dialog, title.c_str());
}

// To be called after the values are in the track, and in a linked partner, since it only publishes
// what is there. The render comes first, so it gets the values even when no mixer window exists.
void MixerEqEdited(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return;
    SampleInfo* partner = GetStripPartnerTrack(pi, track);
    PublishTrackEq(pi, &track->si_Rt);
    if (partner && (TrackMixFlags((TrackIndexOf(pi, track) & 1) ? track : partner) & kStripLinked))
        PublishTrackEq(pi, &partner->si_Rt);
    MixerUpdateEqKnobs(pi, track);
    SctrlControl* root = MixerRootOf(pi);
    const int32_t index = TrackIndexOf(pi, track);
    if (!root || index < 0) return;
    // Every band, the last one too, goes on to the controls linked with it.
    for (int32_t n = 0; n < 4; ++n)
        if (SctrlControl* c = SctrlFind(root, kElEqKnob, index, n)) SctrlPropagate(c, 0);
}

// Switches, queries or edits the dynamics stage that goes with an effect, either in master section
// 0 or in an object's chain. Returns 1 only when the stage is on at the end, else 0, also when the
// effect belongs to neither.
int32_t SwitchCompanionDynamics(ProjektInfo* pi, PlayListEntry* object, int32_t state, CAudioEffect* effect, bool edit) {
    if (!effect) return 0;
    // Editing forces the stage on; a state other than 0 or 1 only asks.
    const int32_t mode = edit || state == 1 ? kSwitchOn : state == 0 ? kSwitchOff : kSwitchQuery;
    // Compares the instance, not just the type: an object's effect of the same type as one in the
    // master chain must not switch the master.
    if (pi && GetMasterSection(pi, 0) && FindChainEffect(MasterChain(pi, 0), effect->GetTypeId()) == effect) {
        // The project flag picks between types 237 (number 76) and 236 (number 4).
        const int32_t number = (pi->pi_Flags & 0x40000000u) ? 76 : 4;
        int32_t on = MasterEffectSwitch(pi, number, mode, 0);
        if (mode != kSwitchQuery) MixerUpdateButtonStates(pi);
        if (edit) {
            OpenMasterEffectEditor(pi, number, 0, 0);
            // Asked again because the stage may have been switched in the dialog. No flags were
            // passed to the editor, as the switching was done above.
            on = MasterEffectSwitch(pi, number, kSwitchQuery, 0);
        }
        return on == 1 ? 1 : 0;
    }
    void** chains = nullptr;
    if (!object || FindObjectEffect(object, effect->GetTypeId(), false, &chains) != effect) return 0;
    constexpr int32_t kAdvancedDynamicsType = 237;
    // Only switching on may create the stage; a query or switching off on an object without one
    // ends with 0 below.
    CAudioEffect* stage = FindObjectEffect(object, kAdvancedDynamicsType, mode == kSwitchOn, &chains);
    if (!stage) return 0;
    if (mode != kSwitchQuery) SwitchEffect(stage, mode == kSwitchOn);
    if (edit) {
        const EffectHostContext host{kHostObjectEditor, -1};
        RunEffectDialog(stage, chains ? static_cast<CAudioEffect*>(chains[0]) : nullptr, true, &host);
        // Looked up afresh, so that the answer does not rest on a pointer from before the dialog;
        // if the stage is gone, EffectOn gives off.
        stage = FindObjectEffect(object, kAdvancedDynamicsType, false, &chains);
    }
    return EffectOn(stage) ? 1 : 0;
}

}  // namespace mixer
