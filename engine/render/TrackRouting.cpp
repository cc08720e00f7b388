/*
 * Answers where tracks and master sections send their audio and rewrites those targets when tracks
 * or devices change. One routing word per track serves two purposes: with kBusToBus set it holds
 * the index of another track, otherwise an output device index, so the code here tests that bit
 * before it interprets or changes the word. Track edits go through RemapTrackRouting, which
 * renumbers bus targets and sends alike. Device changes go from SetDefaultPlayDevice through
 * ReassignMasterDevices for each open project, masters first and then the tracks that follow them.
 * The send queries share one static list array, so they must not run concurrently or nested.
 */
#include "engine/render/TrackRouting.h"

#include <algorithm>

#include "core/RenderWords.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/devices/OutputDevices.h"
#include "project/AudioLoad.h"
#include "engine/devices/AsioMonitor.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/SurroundLaw.h"

namespace {

// Differs from -1, which GetTrackOutputDevice returns for a bus feeder and ReassignMasterDevices
// reads as "the current default".
constexpr int32_t kNoDevice = -2;

// The send lists of a track (its own, then one per object) from the mixer.
int32_t SendListsOf(ProjektInfo* pi, SampleInfo* track, TrackSendList* lists) {
    if (!track) return 0;
    // The clamp keeps loops over the result inside the kMaxSendLists entries of the caller's
    // array.
    return std::clamp(GetTrackSendLists(pi, track, lists, kMaxSendLists), 0, kMaxSendLists);
}

// Scratch refilled by each SendListsOf call here; its contents hold only until the next call, for
// whichever track that is.
TrackSendList g_Lists[kMaxSendLists];

} // namespace

bool IsSurroundProject(ProjektInfo* pi) { return pi && (pi->pi_Surround.sl_Switch & 1); }

bool IsMultiOutputProject(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && pi->pi_OutputMode == 2; }

int32_t& MasterDevice(MasterSection* ms) { return ms->ms_Device; }

int32_t GetTrackOutputDevice(ProjektInfo*, SampleInfo* track) {
    if (!track || (LoadBusFlags(track) & kBusToBus)) return -1;
    return TrackOutputTarget(track);
}

bool IsBusOrAuxTrack(SampleInfo* track) { return track && (LoadBusFlags(track) & (kBusIsBus | kBusIsAux)); }

// One-based so that 0 can mean "feeds no bus": a track feeding track index 4 gives 5.
int32_t GetTrackSubmixTarget(ProjektInfo*, SampleInfo* track) {
    return track && (LoadBusFlags(track) & kBusToBus) ? 1 + TrackOutputTarget(track) : 0;
}

// The index counts tracks of every kind, and the track at it is excluded; -1 counts all bus
// tracks.
int32_t CountBusTracksAfter(ProjektInfo* pi, int32_t index) {
    int32_t n = 0, i = 0;
    if (!pi) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ, ++i)
        if (i > index && (LoadBusFlags(FromNode<SampleInfo>(t)) & kBusIsBus)) ++n;
    return n;
}

int32_t CountTracksWithRoutingFlags(ProjektInfo* pi, uint32_t mask) {
    int32_t n = 0;
    if (!pi) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ)
        if (LoadBusFlags(FromNode<SampleInfo>(t)) & mask) ++n;
    return n;
}

namespace {
// One more than the number of other tracks carrying the bit, so with two aux tracks a third gets
// 3. Existing names are not consulted.
int32_t NextNumber(ProjektInfo* pi, SampleInfo* except, uint32_t bit) {
    int32_t n = 1;
    if (!pi) return 1;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        if (si != except && (LoadBusFlags(si) & bit)) ++n;
    }
    return n;
}
} // namespace

int32_t NextAuxTrackNumber(ProjektInfo* pi, SampleInfo* exceptTrack) { return NextNumber(pi, exceptTrack, kBusIsAux); }
int32_t NextBusTrackNumber(ProjektInfo* pi, SampleInfo* exceptTrack) { return NextNumber(pi, exceptTrack, kBusIsBus); }

bool TrackSendsTo(ProjektInfo* pi, SampleInfo* track, int32_t target) {
    const int32_t lists = SendListsOf(pi, track, g_Lists);
    for (int32_t l = 0; l < lists; ++l)
        for (int32_t k = 0; k < g_Lists[l].tsl_Count && g_Lists[l].tsl_Sends; ++k)
            if (g_Lists[l].tsl_Sends[k].ts_Target == target) return true;
    return false;
}

// A null track means every track of the project; projects of another kind than kProjektVip are
// left alone.
void FreeTrackBusBuffers(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    if (track) {
        FreeTrackInputBuffer(track);
        svc::mixer::FreeTrackBusBuffer(track);
        return;
    }
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
        FreeTrackInputBuffer(FromNode<SampleInfo>(t));
        svc::mixer::FreeTrackBusBuffer(FromNode<SampleInfo>(t));
    }
}

namespace {

// The new value of one routing target of track `own`, or `kCut` when it is cut.
constexpr int32_t kCut = -0x7FFFFFFF;
int32_t Remapped(int32_t t, int32_t own, int32_t a, int32_t b, int32_t flags, bool submix) {
    // Negative targets name no track, so no edit shifts them.
    if (t < 0) return t;
    // Tracks a..b are the new ones: inserting 3..4 turns target 3 into 5 and leaves 2 as it is.
    if (flags & kRemapInserted) return t >= a ? t + (b - a + 1) : t;
    if (flags & (kRemapDeleted | kRemapSubmixRemoved | kRemapSendsRemoved)) {
        // Removing only submixes or only sends cuts just that kind of target, while deleting the
        // tracks cuts both.
        const bool cuts = submix ? (flags & (kRemapDeleted | kRemapSubmixRemoved)) : (flags & (kRemapDeleted | kRemapSendsRemoved));
        if (t >= a && t <= b) return cuts ? kCut : t;
        // Only a real deletion closes the gap: with 2..3 deleted, target 5 becomes 3. The other
        // two flags leave the numbering unchanged.
        if ((flags & kRemapDeleted) && t > b) return t - (b - a + 1);
        return t;
    }
    if (flags & kRemapMoved) {
        const int32_t lo = std::min(a, b), hi = std::max(a, b);
        if (t < lo || t > hi) return t;
        // The moved track lands on b and those between shift one place towards a. Moving 2 to 5
        // turns target 2 into 5 and 4 into 3; moving 5 to 2 turns 3 into 4.
        const int32_t moved = t == a ? b : (a < b ? t - 1 : t + 1);
        // A target must stay after the track that feeds it.
        return moved <= own ? kCut : moved;
    }
    return t;
}

} // namespace

// With kRemapCheckOnly nothing is written: the first target that would be cut raises one question,
// and its answer is the result. Without the flag the targets are rewritten and the result is 1.
int32_t RemapTrackRouting(ProjektInfo* pi, int32_t a, int32_t b, int32_t flags) {
    if (!pi) return 1;
    const bool check = (flags & kRemapCheckOnly) != 0;
    int32_t own = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++own) {
        SampleInfo* si = FromNode<SampleInfo>(n);
        if (LoadBusFlags(si) & kBusToBus) {
            const int32_t v = Remapped(TrackOutputTarget(si), own, a, b, flags, true);
            if (v == kCut) {
                if (check)
                    return AskTwoChoicesId(21445, 21247, 21368, nullptr, 0) == 1 ? 1 : 0;
                ClearBusBits(si, kBusToBus);
                // With the bus bit cleared the word is read as a device index, so the old track
                // index has to be replaced, here by the default device.
                TrackOutputTarget(si) = PlaySettings.PlayDevice;
            } else if (!check) {
                TrackOutputTarget(si) = v;
            }
        }
        const int32_t lists = SendListsOf(pi, si, g_Lists);
        for (int32_t l = 0; l < lists; ++l) {
            for (int32_t k = 0; k < g_Lists[l].tsl_Count && g_Lists[l].tsl_Sends; ++k) {
                TrackSend& s = g_Lists[l].tsl_Sends[k];
                const int32_t v = Remapped(s.ts_Target, own, a, b, flags, false);
                if (v == kCut) {
                    if (check) return AskTwoChoicesId(21445, 21247, 21368, nullptr, 0) == 1 ? 1 : 0;
                    // The entry stays in its list with target -1, so the count and the positions
                    // of the other sends do not change.
                    s = TrackSend{-1, 0, 0};
                } else if (!check) {
                    s.ts_Target = v;
                }
            }
        }
    }
    return 1;
}

// In a surround project a track qualifies when it has no fixed pair bit (0xE) and feeds no bus; in
// other projects the matrix flag decides.
bool IsTrackSurroundPanned(ProjektInfo* pi, SampleInfo* track) {
    if (!track) return false;
    if (IsSurroundProject(pi)) {
        const uint32_t bits = GetTrackSurroundRouting(track);
        return !(bits & 0xE) && !(LoadBusFlags(track) & kBusToBus);
    }
    return (TrackMixerFlags(track) & kMixSurroundMatrix) != 0;
}

// If several pair bits are set, 0x4 wins over 0x8, and 0x8 over 0x2; -1 means no fixed pair.
int32_t GetTrackSurroundPair(ProjektInfo*, SampleInfo* track) {
    const uint32_t bits = track ? GetTrackSurroundRouting(track) : 0;
    if (bits & 0x4) return 1;
    if (bits & 0x8) return 2;
    if (bits & 0x2) return 0;
    return -1;
}

void ReassignMasterDevices(ProjektInfo* pi, int32_t newDevice, int32_t oldDevice, int32_t masterIndex) {
    if (!pi) return;
    if (oldDevice == -1) oldDevice = PlaySettings.PlayDevice;
    // Stays at 0 even when no device is active, so out-of-range indices still have a place to fall
    // back to.
    const int32_t last = std::max(0, GetActiveAudioOutDeviceCount() - 1);
    bool changed = false;
    const int32_t masters = MasterSectionCount(pi);
    for (int32_t i = 0; i < masters; ++i) {
        MasterSection* ms = GetMasterSection(pi, i);
        if (!ms) continue;
        int32_t& d = MasterDevice(ms);
        if (newDevice >= 0) {
            if (masterIndex < 0 && d == oldDevice) {
                d = newDevice;
                changed = true;
            } else if (masterIndex == i) {
                // The tracks are matched against oldDevice further down, so it takes this master's
                // former device and they move along with it.
                oldDevice = d;
                d = newDevice;
                changed = true;
            }
        }
        // Other masters on the last device, and masters before this one on the new device.
        int32_t onLast = 0, onNew = 0;
        for (int32_t k = 0; k < masters; ++k) {
            MasterSection* o = k == i ? nullptr : GetMasterSection(pi, k);
            if (!o) continue;
            onLast += MasterDevice(o) == last;
            onNew += k < i && newDevice >= 0 && MasterDevice(o) == newDevice;
        }
        // With three devices, a master on index 4 goes to 2 if no other master is there, otherwise
        // to kNoDevice.
        if (d > last) d = onLast == 0 ? last : kNoDevice;
        // Masters do not share the new device: the lowest-numbered one keeps it and later ones
        // lose theirs.
        if (newDevice >= 0 && d == newDevice && onNew > 0) d = kNoDevice;
        svc::mixer::MixerUpdateMasterDestination(pi, i);
    }
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // This word is a track index here, and comparing it with device numbers would corrupt the
        // bus routing.
        if (LoadBusFlags(si) & kBusToBus) continue;
        int32_t& out = TrackOutputTarget(si);
        if (changed && out == oldDevice) out = newDevice;
        if (out > last) out = last;
    }
    svc::mixer::RefreshOutputDisplays();
    IO_UpdateAsioMonitorMatrix(pi, 0);
}

void SetDefaultPlayDevice(int32_t device, ProjektInfo* pi, int32_t masterIndex) {
    // Read before the default is overwritten, because the masters and tracks to move are found by
    // the old index.
    const int32_t old = PlaySettings.PlayDevice;
    if (device >= 0) PlaySettings.PlayDevice = device;
    if (!Global) return;
    ListHeader* list = &Global->sb_PLProjektList;
    for (ListNode* n = ListFirst(list); n && n != ListEnd(list); n = n->ln_Succ) {
        ProjektInfo* p = FromNode<ProjektInfo>(n);
        // A negative device leaves the default as it is, but each project still gets its
        // out-of-range devices corrected.
        ReassignMasterDevices(p, device, old, p == pi ? masterIndex : -1);
    }
}

void SetProjectSampleRate(ProjektInfo* pi, int32_t rate) {
    if (!pi) return;
    pi->pi_Rate = rate;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks); t = t->ln_Succ)
        FromNode<SampleInfo>(t)->si_Rate = rate;
    // Runs last, when the project and all its tracks already carry the new rate.
    if (pi->pi_Kind == kProjektWave) svc::windows::FlushHdWaveProject(pi);
}
