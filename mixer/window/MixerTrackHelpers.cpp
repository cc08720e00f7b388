/*
 * Carries play positions from the playback thread to the mixer's controls, and holds track and
 * dialog routines the mixer's parts share. PlayBufferHook queues a project and position in a ring
 * without locks; MixerAutomationStep drains it on the ui thread and calls MixerFollowAutomation,
 * which moves faders and knobs along their curves or records the ones being held. g_LastPosition
 * links one follow to the next as the start of the recorded stretch. The dialog routines edit a
 * dynamics block in place and undo the edit on cancel.
 */
#include "mixer/window/MixerTrackHelpers.h"

#include <cmath>
#include <cstring>

#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/EditService.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/RtDynamics.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/MixerStrip.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/model/MuteSolo.h"
#include "project/Envelopes.h"
#include "view/HeaderClicks.h"
#include "view/Redraw.h"
#include "view/TrackHeader.h"

namespace mixer {

DynamicsDialogCalls g_DynamicsDialogs;

namespace {

constexpr uint32_t kTrackVolumeCurve = 0x4000, kTrackPanCurve = 0x40000;
constexpr uint32_t kBlockDynamicsOpen = 0x1, kBlockDistortionOpen = 0x2;

// The queued play buffers: written by the playback thread only, read by the ui thread only.
struct BufferEntry {
    ProjektInfo* pi;
    int32_t position;
};
// A power of two, so the index modulo the size stays continuous when the 32-bit counters wrap
// around.
constexpr uint32_t kRingSize = 256;
BufferEntry g_Ring[kRingSize];
// Both counters run freely and are not reduced to the ring size; tail minus head is the number of
// waiting entries, 0 when empty and 256 when full.
uint32_t g_Head = 0, g_Tail = 0;  // written by the reader, the writer
int32_t g_LastPosition = 0;

// A control counts as held when it is captured itself, when it is selected while the root has some
// control captured, or when it shares a non-zero link group with the one being dragged. Faders
// moved along with another one therefore record as well.
bool MixerTrackHelpersHeld(SctrlControl* c) {
    if (!c) return false;
    SctrlControl* root = c->root;
    if (c->state & kSctrlStateCaptured) return true;
    if (root && (c->style & kSctrlStyleSelected) && root->captured) return true;
    return root && c->linkGroup && c->linkGroup == root->dragLinkGroup;
}

}  // namespace

// The pointer leads into the track record itself, so it is valid no longer than the track. A null
// project or a negative index is reported like an index past the end.
TrackRtBlock* GetMixTrackPtr(ProjektInfo* pi, int32_t index) {
    SampleInfo* t = pi && index >= 0 ? TrackAt(pi, index) : nullptr;
    if (!t) {
        DeadLocksDetected("GetMixTrackPtr fails!", "Mixer", 142, 0);
        return nullptr;
    }
    return &t->si_Rt;
}

void RedrawTrackAndNeighbour(ProjektInfo* pi, SampleInfo* t, uint32_t flags) {
    if (!pi || !t) return;
    RedrawTrackInPanes(pi, t);
    SampleInfo* other = nullptr;
    if (t->si_Channels != 2) {
        other = svc::edit::GetPairedTrack(pi, t);
    } else {
        const int32_t i = TrackIndexOf(pi, t);
        other = (flags & 1) ? (i > 0 ? GetVipTrack(pi, i - 1) : nullptr) : GetVipTrack(pi, i + 1);
    }
    if (other) RedrawTrackInPanes(pi, other);
}

// The leading :: picks the global SetTrackPan; without it the four-argument one in this namespace
// would hide it. A pan of 32768, one past the top of the range, becomes 32767.
void SetTrackPanFromPanner(ProjektInfo* pi, SampleInfo* t, int32_t pan, int32_t) {
    // The track view's path erases, rescales and redraws the pan envelope of a shown track.
    if (pi && t) ::SetTrackPan(pi, t, pan > 32767 ? 32767 : pan);
}

int32_t EditDynamicsSettings(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner) {
    if (!block) return 0;
    // The dialog writes straight into the block, so the copy for a cancel is taken first, before
    // the open bit is set.
    const DynamicsRecord kept = *block;
    block->meterFlags |= kBlockDynamicsOpen;
    const int32_t ok = pi && g_DynamicsDialogs.Dynamics ? g_DynamicsDialogs.Dynamics(pi, block, kind, index, owner) : 0;
    if (!ok) {
        // Cancel: the block as it was, but for what the distortion side owns meanwhile.
        const int32_t on = block->distortionOn, amount = block->distortionAmount;
        // The distortion table may have been replaced while the dialog was open, and the kept copy
        // would bring back the old pointer.
        int16_t* table = block->distortionTable;
        *block = kept;
        block->distortionOn = on;
        block->distortionAmount = amount;
        block->distortionTable = table;
    }
    block->meterFlags &= ~kBlockDynamicsOpen;
    return ok;
}

int32_t EditDistortionSettings(ProjektInfo* pi, DynamicsRecord* block, int32_t kind, int32_t index, void* owner) {
    if (!block) return 0;
    const int32_t on = block->distortionOn, amount = block->distortionAmount;
    block->meterFlags |= kBlockDistortionOpen;
    const int32_t ok = pi && g_DynamicsDialogs.Distortion ? g_DynamicsDialogs.Distortion(pi, block, kind, index, owner) : 0;
    if (!ok) {
        block->distortionOn = on;
        block->distortionAmount = amount;
    }
    // Runs after OK and cancel alike, so that the coefficients match whichever values the block
    // ends up with.
    UpdateDynamicsCoefficients(block);
    block->meterFlags &= ~kBlockDistortionOpen;
    return ok;
}

void ShowAutomationCurves(int32_t index) {
    ProjektInfo* pi = GetMixerProject();
    SampleInfo* t = GetVipTrack(pi, index);
    if (!t || !(TrackMixFlags(t) & kMixAutomation)) return;
    if (!(t->si_Flags & kTrackVolumeCurve)) SetVolumeCurveActive(pi, index, 1);
    // The pan call is a toggle: without the test of the flag, a curve that is already active would
    // be switched off.
    if (t->si_Channels == 2 && !(t->si_Flags & kTrackPanCurve)) TogglePanCurveActive(pi, index);
    // The index doubles as the flags argument: an odd track redraws its previous neighbour, an
    // even one its next, so 4 and 5 refresh each other.
    RedrawTrackAndNeighbour(pi, t, uint32_t(index));
}

// Two straight pieces in dB: one dB a step up to 62 (-8 dB), about 0.3 dB a step above. Position
// 55 gives -15 dB and level -21115; 90 gives 0 dB and 32767; 110 gives about +6 dB, which is above
// the 16-bit range.
int32_t OldFaderPosToLevel(int32_t p) {
    const float db = p <= 62 ? float(p - 70) : float((p - 90) * 0.3000003000003);
    const double gain = std::pow(10.0, double(db) * 0.05);
    return int32_t(std::trunc(65535.0 * gain)) - 32768;
}

int32_t OldLevelToFaderPos(int32_t level) {
    const double db = level <= -32768 ? -90.0 : 20.0 * std::log10((double(level) + 32768.0) / 65536.0);
    return db < -8.0 ? int32_t(std::trunc(db + 70.0)) : int32_t(std::trunc(3.0 * db + 91.0));
}

void PlayBufferHook(ProjektInfo* pi, int32_t position) {
    const uint32_t tail = __atomic_load_n(&g_Tail, __ATOMIC_RELAXED);
    const uint32_t head = __atomic_load_n(&g_Head, __ATOMIC_ACQUIRE);
    if (tail - head >= kRingSize) return;
    g_Ring[tail % kRingSize] = BufferEntry{pi, position};
    // The release store publishes the entry written just before it; the reader's acquire load of
    // the tail then sees it whole.
    __atomic_store_n(&g_Tail, tail + 1, __ATOMIC_RELEASE);
}

void MixerAutomationStep() {
    const uint32_t tail = __atomic_load_n(&g_Tail, __ATOMIC_ACQUIRE);
    for (uint32_t head = __atomic_load_n(&g_Head, __ATOMIC_RELAXED); head != tail; ++head) {
        const BufferEntry e = g_Ring[head % kRingSize];
        // The slot is handed back as soon as the entry is copied, so playback can reuse it while
        // the slower control updates run.
        __atomic_store_n(&g_Head, head + 1, __ATOMIC_RELEASE);
        // A project closed since its buffer went out has no mixer any more.
        if (e.pi && MixerRootOf(e.pi)) {
            MixerFollowAutomation(e.pi, e.position);
            if (e.pi->pi_Kind == kProjektVip) MixerUpdateSurroundPositions(e.pi, e.position);
        }
    }
}

void MixerFollowAutomation(ProjektInfo* pi, int32_t position) {
    SctrlControl* root = MixerRootOf(pi);
    if (!pi || pi->pi_Kind != kProjektVip) return;
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    const int32_t frames = u ? u->pu_Frames : 0;
    const double speed = GetPlaybackSpeed();
    const int32_t loopStart = u ? u->pu_RangeStart : 0, loopEnd = u ? u->pu_RangeEnd : 0;
    const int32_t previous = g_LastPosition;
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        if (!(TrackMixFlags(t) & kMixAutomation) || !root) continue;
        SctrlControl* fader = SctrlFind(root, kElVolumeFader, i, 0);
        SctrlControl* knob = SctrlFind(root, kElPanKnob, i, 0);
        if ((t->si_Flags & kTrackVolumeCurve) && fader) {
            // While the fader is held, its position goes into the envelope over the stretch since
            // the previous follow; otherwise the envelope moves the fader.
            if (MixerTrackHelpersHeld(fader)) {
                const int32_t level = OldFaderPosToLevel(int32_t(fader->position * 110.0));
                WriteEnvelopeAutomation(pi, t, level, previous, position, 0, frames, speed, loopStart, loopEnd);
            } else {
                const double x = OldLevelToFaderPos(GetEnvelopeValue(pi, t, position, 0)) / 110.0;
                if (std::fabs(x - fader->position) > 0.001) SctrlSetPosition(fader, x, kSctrlRefreshText);
            }
        }
        if ((t->si_Flags & kTrackPanCurve) && knob) {
            if (MixerTrackHelpersHeld(knob)) {
                // The knob runs against the value: position 0.25 gives 16384, 0.5 gives 0 and 1
                // gives -32768. The follow branch below inverts this, 0.5 - 16384 / 65536 = 0.25.
                const int32_t value = int32_t(std::trunc(32768.0 - 65536.0 * knob->position));
                WriteEnvelopeAutomation(pi, t, value, previous, position, 1, frames, speed, loopStart, loopEnd);
            } else {
                const double x = 0.5 - GetEnvelopeValue(pi, t, position, 1) / 65536.0;
                // Compared with the knob's own position, so small steps add up until they pass
                // 0.001, about 66 pan units, and are not lost.
                if (std::fabs(x - knob->position) > 0.001) SctrlSetPosition(knob, x, kSctrlRefreshText);
            }
        }
    }
    g_LastPosition = position;
}

int32_t LastAutomationPosition() { return g_LastPosition; }

}  // namespace mixer
