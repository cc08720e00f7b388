/*
 * Carries out level, mute and solo changes on tracks and brings the track view and the render's
 * flags into line with them. Mute and solo exist as saved bits in si_Flags and as mix flags. A
 * change first copies the saved bits into the mix flags, edits those, and then updates the
 * buttons, the view and the render through ApplyToView. A level change passes through
 * StoreTrackLevel, after which the envelope is rescaled from the old level to the stored one.
 */
#include "mixer/MixerTrackOps.h"

#include <cstdint>
#include <initializer_list>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/MixerService.h"
#include "engine/AsioMonitor.h"
#include "engine/VipTrackMix.h"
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

constexpr int32_t kStrButtonFader = 584;
constexpr uint32_t kSavedMute = 0x1, kSavedSolo = 0x4;
int32_t g_Building = 0;

template <typename F>
void EachTrack(ProjektInfo* pi, F f) {
    // The successor is read after f returns, so f must not unlink or free its track.
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ)
        f(FromNode<SampleInfo>(n));
}

// The render's copy of the switches (engine/VipTrackMix.h), one word each.
void MirrorToRender(ProjektInfo* pi) {
    EachTrack(pi, [](SampleInfo* t) {
        const uint32_t mix = TrackMixFlags(t);
        const uint32_t old = __atomic_load_n(&t->si_Rt.tr_Flags, __ATOMIC_RELAXED);
        const uint32_t next = (old & ~(kMixerMute | kMixerSolo)) | ((mix & kMixMute) ? kMixerMute : 0u) |
                              ((mix & kMixSolo) ? kMixerSolo : 0u);
        // Both switches change in a single store, so a reader does not see one without the other;
        // the remaining bits are carried over from the word just read.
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
    // The level is snapped first, so si_Volume can differ from the level asked for. Without a
    // project it is still stored, but the monitor matrix is not updated.
    __atomic_store_n(&track->si_Volume, SnapVolumeLevel(level), __ATOMIC_RELAXED);
    if (pi) IO_UpdateAsioMonitorMatrix(pi, 0);
}

void SetTrackVolume(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t level) {
    if (!pi || !track) return;
    // Read once, so that the two InvertEnvelope calls around the change stay paired.
    const bool shown = IsTrackShownInView(pi, index);
    if (shown) InvertEnvelope(pi, track, 0, -1, nullptr);
    // Kept before the store because RescaleEnvelope needs both levels, and the new one is read
    // back from the track since snapping may have changed it.
    const int32_t old = track->si_Volume;
    StoreTrackLevel(pi, track, level);
    FormatTrackVolume(pi, track);
    if (shown) {
        TrackControls* tc = TrackControlsOf(track);
        DrawTrackSlider(pi, &tc->tc_Controls[kTcVolume], track->si_Volume, &tc->tc_Controls[kTcVolumeLabel]);
    }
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
    EachTrack(pi, [](SampleInfo* t) {
        SetTrackMixBit(t, kMixMute, (t->si_Flags & kSavedMute) != 0);
        SetTrackMixBit(t, kMixSolo, (t->si_Flags & kSavedSolo) != 0);
    });
}

// Without a track this works as a toggle over the project. If some track has the switch on, the
// states are stored and the switch is cleared everywhere; if none has, the stored states are
// recalled. Returns 0 for a missing project or an unknown switch, otherwise 1.
int32_t SetTrackMuteSolo(ProjektInfo* pi, SampleInfo* track, SampleInfo* partner, int32_t state, int32_t which,
                         int32_t exclusive) {
    if (!pi || (which != kMixMute && which != kMixSolo)) return 0;
    const uint32_t bit = uint32_t(which);
    TakeSavedBits(pi);
    if (!track) {
        bool any = false;
        EachTrack(pi, [&](SampleInfo* t) { any = any || (TrackMixFlags(t) & bit); });
        const int32_t memory = which == kMixMute ? kMuteMemorySlot : kSoloMemorySlot;
        if (any) {
            // Must come before the exclusive pass below, which clears the bits the snapshot has to
            // remember.
            StoreStateSnapshot(pi, memory);
            exclusive = 1;
        } else {
            RecallStateSnapshot(pi, memory, bit);
            ApplyTrackMuteSoloFlags(pi);
            return 1;
        }
    }
    if (exclusive) EachTrack(pi, [&](SampleInfo* t) { SetTrackMixBit(t, bit, false); });
    for (SampleInfo* t : {track, partner}) {
        if (!t) continue;
        if (which == kMixSolo)
            SetSoloLinked(pi, t, state ? 1 : 0, 1, 1);
        else
            SetTrackMixBit(t, kMixMute, state != 0);
    }
    svc::mixer::MixerUpdateButtonStates(pi);
    ApplyToView(pi);
    // No undo step is made while the building flag is set. The recall branch above returns before
    // it gets here.
    if (!g_Building) CreateUndoProjekt(pi, kStrButtonFader, 0, 0);
    return 1;
}

void SetTrackSolo(ProjektInfo* pi, int32_t index, int32_t state) {
    SampleInfo* t = pi ? TrackAt(pi, index) : nullptr;
    if (!t) return;
    // A negative state toggles by the saved bit, because the mix flags are not refreshed from it
    // until SetTrackMuteSolo runs.
    if (state < 0) state = (t->si_Flags & kSavedSolo) ? 0 : 1;
    SetTrackMuteSolo(pi, t, nullptr, state, kMixSolo, 1);
}

void ApplyTrackMuteSoloFlags(ProjektInfo* pi) {
    if (!pi) return;
    TakeSavedBits(pi);
    svc::mixer::MixerUpdateButtonStates(pi);
    ApplyToView(pi);
}

int32_t MixerUpdateMuteButton(ProjektInfo*, SampleInfo* track) {
    return track && (TrackMixFlags(track) & kMixMute) ? 1 : 0;
}

void SetMixerBuildingFlag(int32_t on) { g_Building = on; }

void MixerFrameMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // lParam must carry a PlayListEntry pointer for this message; other messages are ignored.
    if (message == kMsgNewAuxBus) CreateAuxBusForSend(reinterpret_cast<PlayListEntry*>(lParam), int32_t(wParam));
}

}  // namespace mixer
