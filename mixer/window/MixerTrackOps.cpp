/*
 * Changes a track's volume, mute, solo and automation switches and brings the mixer's controls,
 * the track view and the render in line. Mute and solo exist as mix bits, as saved bits in
 * si_Flags and as render flags: a change first takes the saved bits into the mix bits, alters
 * those, then passes them on through ApplyToView. Volume goes through StoreTrackLevel, which snaps
 * and stores the level and refreshes the fader. The MixerUpdate routines go from track to control
 * and do without a control that is not there.
 */
#include "mixer/window/MixerTrackOps.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/IntTable.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/MixerService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/render/VipTrackMix.h"
#include "engine/render/TrackRouting.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/skin/Sctrl.h"
#include "edit/TrackEdit.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/MuteSolo.h"
#include "project/Envelopes.h"
#include "view/EnvelopePainter.h"
#include "view/HeaderClicks.h"
#include "view/TrackHeader.h"
#include "view/ViewSnapshots.h"

namespace mixer {

namespace {

constexpr int32_t kMixerTrackOpsStrButtonFader = 584;
constexpr uint32_t kMixerTrackOpsSavedMute = 0x1, kSavedSolo = 0x4;
int32_t g_Building = 0;

// The next link is read after f returns, so f must not unlink or free the track it is given.
template <typename F>
void MixerTrackOpsEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
        f(FromNode<SampleInfo>(n));
}

// The render's copy of the switches (engine/render/VipTrackMix.h), one word each.
void MirrorToRender(ProjektInfo* pi) {
    MixerTrackOpsEachTrack(pi, [](SampleInfo* t) {
        const uint32_t mix = TrackMixFlags(t);
        const uint32_t old = __atomic_load_n(&t->si_Rt.tr_Flags, __ATOMIC_RELAXED);
        // The other bits of the word are kept, and both switches change in one store, so the
        // render does not meet a new mute beside an old solo.
        const uint32_t next = (old & ~(kMixerMute | kMixerSolo)) | ((mix & kMixMute) ? kMixerMute : 0u) |
                              ((mix & kMixSolo) ? kMixerSolo : 0u);
        __atomic_store_n(&t->si_Rt.tr_Flags, next, __ATOMIC_RELAXED);
    });
}

// The track view takes the switches: saved bits, marks, buttons and the render's words.
void ApplyToView(ProjektInfo* pi) {
    UpdateTrackAudibility(pi);
    MirrorToRender(pi);
    ApplyMuteSoloStates(pi, 1);
}

}  // namespace

void StoreTrackLevel(ProjektInfo* pi, SampleInfo* track, int32_t level) {
    if (!track) return;
    // Atomic because the level can be read on another thread while the ui changes it; the snapped
    // level is stored, not the one passed in.
    __atomic_store_n(&track->si_Volume, SnapVolumeLevel(level), __ATOMIC_RELAXED);
    if (pi) MixerUpdateVolumeFader(pi, track, 0);
}

void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t level) {
    if (!pi || !track) return;
    const bool shown = IsTrackShownInView(pi, index);
    // The envelope is drawn by inversion: this call erases the old curve, and the same call at the
    // end draws the rescaled one. Rescaling before the erase would leave the old curve on screen.
    if (shown) InvertEnvelope(pi, track, 0, -1, nullptr);
    const int32_t old = track->si_Volume;
    StoreTrackLevel(pi, track, level);
    FormatTrackVolume(pi, track);
    if (shown) {
        TrackControls* tc = TrackControlsOf(track);
        DrawTrackSlider(pi, &tc->tc_Controls[kTcVolume], track->si_Volume, &tc->tc_Controls[kTcVolumeLabel]);
    }
    // Uses the stored level, not the argument, since snapping may have changed it.
    RescaleEnvelope(track, old, track->si_Volume, 0);
    if (shown) InvertEnvelope(pi, track, 0, -1, nullptr);
}

void VolumeFaderChanged(ProjektInfo* pi, SampleInfo* track, int32_t index, float x) {
    if (!pi || !track) return;
    // Automation takes the move; the level stays as the envelope has it.
    if (TrackMixFlags(track) & kMixAutomation) return;
    SetTrackVolume(pi, track, index, FaderPosToVolumeLevel(x));
}

// The track view may have changed the saved bits on its own (snapshots, memories): they hold
// between calls.
static void TakeSavedBits(ProjektInfo* pi) {
    MixerTrackOpsEachTrack(pi, [](SampleInfo* t) {
        SetTrackMixBit(t, kMixMute, (t->si_Flags & kMixerTrackOpsSavedMute) != 0);
        SetTrackMixBit(t, kMixSolo, (t->si_Flags & kSavedSolo) != 0);
    });
}

int32_t SetTrackMuteSolo(ProjektInfo* pi, SampleInfo* track, SampleInfo* partner, int32_t state, int32_t which,
                         int32_t exclusive) {
    if (!pi || (which != kMixMute && which != kMixSolo && which != kMixAutomation)) return 0;
    const uint32_t bit = uint32_t(which);
    // Automation has no saved bit or render flag here, so this branch skips the view update and
    // the undo step and just refreshes the buttons.
    if (which == kMixAutomation) {
        if (!track) return 0;
        if (exclusive) MixerTrackOpsEachTrack(pi, [&](SampleInfo* t) { SetTrackMixBit(t, bit, false); });
        for (SampleInfo* t : {track, partner})
            if (t) SetTrackMixBit(t, bit, state != 0);
        MixerUpdateButtonStates(pi);
        return 1;
    }
    // Needed before any change: ApplyToView hands the mix bits to the view, and stale ones would
    // overwrite what the view had set itself.
    TakeSavedBits(pi);
    // Without a track the call works on the whole project, as a switch with memory. With tracks 2
    // and 5 muted, the first call stores that state and clears both; the next finds none muted and
    // recalls 2 and 5.
    if (!track) {
        bool any = false;
        MixerTrackOpsEachTrack(pi, [&](SampleInfo* t) { any = any || (TrackMixFlags(t) & bit); });
        const int32_t memory = which == kMixMute ? kMuteMemorySlot : kSoloMemorySlot;
        if (any) {
            // Has to come before the clearing below, or the memory would hold the emptied state.
            StoreStateSnapshot(pi, memory);
            exclusive = 1;
        } else {
            RecallStateSnapshot(pi, memory, bit);
            // The recall changes the saved bits, so the mix bits, buttons and render are refreshed
            // from them.
            ApplyTrackMuteSoloFlags(pi);
            return 1;
        }
    }
    // Clears every track first, so the loop below leaves the bit on just the given track, its
    // partner and whatever SetSoloLinked adds.
    if (exclusive) MixerTrackOpsEachTrack(pi, [&](SampleInfo* t) { SetTrackMixBit(t, bit, false); });
    for (SampleInfo* t : {track, partner}) {
        if (!t) continue;
        if (which == kMixSolo)
            SetSoloLinked(pi, t, state ? 1 : 0, 1, 1);
        else
            SetTrackMixBit(t, kMixMute, state != 0);
    }
    MixerUpdateButtonStates(pi);
    ApplyToView(pi);
    // Taken after the change is applied everywhere; skipped while SetMixerBuildingFlag has the
    // flag set.
    if (!g_Building) CreateUndoProjekt(pi, kMixerTrackOpsStrButtonFader, 0, 0);
    return 1;
}

void SetTrackSolo(ProjektInfo* pi, int32_t index, int32_t state) {
    SampleInfo* t = pi ? TrackAt(pi, index) : nullptr;
    if (!t) return;
    // A negative state means toggle, judged by the saved bit because the mix bit may lag behind
    // the view.
    if (state < 0) state = (t->si_Flags & kSavedSolo) ? 0 : 1;
    SetTrackMuteSolo(pi, t, nullptr, state, kMixSolo, 1);
}

// For callers that changed the saved bits themselves: those win over the mix bits, and no undo
// step is made.
void ApplyTrackMuteSoloFlags(ProjektInfo* pi) {
    if (!pi) return;
    TakeSavedBits(pi);
    MixerUpdateButtonStates(pi);
    ApplyToView(pi);
}

namespace {

enum : int32_t { kMixerTrackOpsAuxKnob = 202, kAuxDest = 272, kMixerTrackOpsMuteButton = 301 };
constexpr uint32_t kTrackInactive = 0x80000000u;

// The shown mixer's root when it shows this project.
SctrlControl* MixerTrackOpsRootFor(ProjektInfo* pi) {
    if (!g_SctrlPeers.ShownMixerRoot) return MixerRootOf(pi);
    SctrlControl* root = g_SctrlPeers.ShownMixerRoot();
    return root && pi && SctrlRootProject(root) == pi ? root : nullptr;
}

// Gives the zero-based place in the track list, which is also the track index of the strip's
// controls, or -1 for a track outside the project.
int32_t IndexOf(ProjektInfo* pi, SampleInfo* t) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        if (FromNode<SampleInfo>(n) == t) return i;
    return -1;
}

void SetButtonState(SctrlControl* c, int32_t state) {
    if (!c || c->buttonState == state) return;
    c->buttonState = state;
    SctrlRedraw(c);
}

}  // namespace

void MixerUpdateVolumeFader(ProjektInfo* pi, SampleInfo* track, uint32_t flags) {
    if (!pi || !track) return;
    const double x = VolumeLevelToFaderPos(track->si_Volume);
    if (SctrlControl* root = MixerTrackOpsRootFor(pi)) {
        const int32_t index = IndexOf(pi, track);
        if (SctrlControl* fader = SctrlFind(root, kVolumeFader, index, 0)) {
            // The fader has a second look for tracks that serve as a bus or an aux.
            SetButtonState(fader, (LoadBusFlags(track) & (uint32_t(kRouteIsBus) | uint32_t(kBusIsAux))) ? 1 : 0);
            SctrlSetValue(root, kVolumeFader, index, 0, 0, x, nullptr, flags & 0x32);
        }
    }
    // Outside the root test on purpose of the level: monitoring follows the volume even when no
    // mixer is shown.
    IO_UpdateAsioMonitorMatrix(pi, 0);
}

// Walks the visible aux slots and sets each knob and destination button from the send table; the
// result is the number of slots, or 0 without a mixer or track.
int32_t MixerUpdateAuxSends(ProjektInfo* pi, SampleInfo* track) {
    SctrlControl* root = MixerTrackOpsRootFor(pi);
    if (!root || !track) return 0;
    const int32_t index = IndexOf(pi, track);
    const int32_t* table = track->si_Rt.tr_Sends;
    int32_t n = 0;
    for (; n < VisibleAuxes(); ++n) {
        SctrlControl* knob = SctrlFind(root, kMixerTrackOpsAuxKnob, index, n);
        SctrlControl* dest = SctrlFind(root, kAuxDest, index, n);
        const IntTableEntry* e = IntTableAt(table, n);
        if (!e) {
            if (dest) {
                SctrlSetCaption(dest, "", 0);
                SctrlSetPosition(dest, 0.0, 0);
            }
            if (knob) SctrlSetPosition(knob, 0.0, 0);
            continue;
        }
        // The knob's state: 0 for a normal send, 1 for a pre send, 2 for one that is off, leads to
        // a missing bus or meets muted bus inputs. The later tests override the earlier ones.
        int32_t colour = (e->it_Word1 & kSendPre) ? 1 : 0;
        if (e->it_Word1 & kSendOff) colour = 2;
        char caption[16] = "";
        if (e->it_Key >= 0) {
            SampleInfo* bus = TrackAt(pi, e->it_Key);
            if (!bus) {
                // The bus is gone, so its one-based number stands in for the name: key 11 shows as
                // "12".
                std::snprintf(caption, sizeof caption, "%2d", int(e->it_Key + 1));
                colour = 2;
            } else {
                const bool inputsMuted = (LoadBusFlags(bus) & kBusInputsMuted) != 0;
                // At most a star and nine characters, which with the ending zero fits the 16
                // bytes.
                std::snprintf(caption, sizeof caption, "%s%.9s", inputsMuted ? "*" : "", bus->si_Name);
                if (inputsMuted) colour = 2;
            }
        }
        SetButtonState(knob, colour);
        // Halved to fit the knob's travel: a level of 1.0 puts the knob in the middle.
        const double value = SendEntryLevel(e) / 2.0;
        if (knob) SctrlSetPosition(knob, value, 0);
        if (dest) {
            SctrlSetCaption(dest, caption, int32_t(std::strlen(caption)));
            // Lit when the send is switched on and its level is above practically zero.
            SctrlSetPosition(dest, !(e->it_Word1 & kSendOff) && value > 0.000001 ? 1.0 : 0.0, 0);
        }
    }
    return n;
}

int32_t MixerUpdateMuteButton(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return 0;
    const bool muted = (TrackMixFlags(track) & kMixMute) != 0;
    if (SctrlControl* root = MixerTrackOpsRootFor(pi)) {
        SctrlControl* button = SctrlFind(root, kMixerTrackOpsMuteButton, IndexOf(pi, track), 0);
        if (button) {
            // State 3 needs its own bitmap in the skin; without one, an inactive muted track shows
            // the plain muted state.
            const bool inactive = muted && (track->si_Flags & kTrackInactive) && button->bitmaps[4];
            SetButtonState(button, inactive ? 3 : muted ? 1 : 0);
        }
    }
    return muted ? 1 : 0;
}

// A plain flag, not a counter: the first call with 0 ends it, even after several calls with 1.
void SetMixerBuildingFlag(int32_t on) { g_Building = on; }

void MixerFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // lParam carries a pointer to the entry, so the entry must still exist when the message is
    // handled.
    if (message == kMsgNewAuxBus) CreateAuxBusForSend(reinterpret_cast<PlayListEntry*>(lParam), int32_t(wParam));
}

SctrlControl* MixerControlRoot(ProjektInfo* pi) { return MixerTrackOpsRootFor(pi); }

}  // namespace mixer
