/*
 * Keeps a track's aux sends in an integer table whose keys are destination track indices, negative
 * while a send has no bus. A knob or switch move grows the table if needed, lets AssignAuxBus look
 * for a bus and then writes the level or flags. When no bus fits, the send is made current,
 * kMsgNewAuxBus is posted and BeginAuxBusForSend later picks the request up, paired with
 * EndAuxBusForSend. The variables below carry the current send and the pending request between
 * those steps. GetTrackSendLists hands the same tables to the render without copying them.
 */
#include "mixer/model/AuxSends.h"

#include <algorithm>
#include <cstdint>

#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RtRetire.h"
#include "core/SampleInfo.h"
#include "core/services/CommandsService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "mixer/model/MasterRecords.h"
#include "mixer/model/RoutingWords.h"
#include "core/IntTable.h"

namespace {

int32_t g_VisibleAuxes = 4;
int32_t g_CurrentSend = 0;
ProjektInfo* g_Requester = nullptr;  // the project whose send asked for a new bus
PlayListEntry* g_RequestedObject = nullptr;  // and the object, for an object's send
ProjektInfo* g_CurrentProject = nullptr;
// Below this a level counts as silence: a knob resting at zero on a send that has no entry yet
// creates none.
constexpr float kSilentLevel = 0.000001f;
constexpr uint32_t kVipFlagNoNewBus = 0x4000000;

bool IsAuxBus(SampleInfo* t) { return (LoadBusFlags(t) & kBusIsAux) != 0; }

// The position found here is what send keys hold, so it has to count all tracks, not just the
// buses.
int32_t IndexOf(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ, ++i)
        if (FromNode<SampleInfo>(n) == track) return i;
    return -1;
}

// A send that is switched off still occupies its bus, since only the key is compared.
bool TableUses(const int32_t* table, int32_t key) {
    for (int32_t i = 0; i < IntTableCount(table); ++i)
        if (IntTableAt(table, i)->it_Key == key) return true;
    return false;
}

// The monitor matrix is the device layer's, above this model.
void SendsChanged(ProjektInfo* pi) { svc::mixer::UpdateAsioMonitorMatrix(pi, 0); }

int32_t* LatchedTable(SampleInfo* track) {
    return static_cast<int32_t*>(RtLatchedPointer(reinterpret_cast<void* const*>(&track->si_Rt.tr_Sends)));
}

// The knob or switch asked for send n of a track without a destination: a bus, or a request.
int32_t NeedBus(ProjektInfo* pi, SampleInfo* track, int32_t n) {
    if (AssignAuxBus(pi, track, track->si_Rt.tr_Sends, n)) return kAuxSet;
    // The posted message carries no object, so BeginAuxBusForSend finds the send through the
    // current track and index set here.
    SetCurrentAuxSend(pi, track, n);
    g_Requester = pi;
    svc::commands::PostToMainFrame(kMsgNewAuxBus, 0, 0);
    return kAuxBusRequested;
}

}  // namespace

int32_t VisibleAuxes() { return g_VisibleAuxes; }
void SetVisibleAuxes(int32_t n) { g_VisibleAuxes = std::clamp(n, 0, 64); }

int32_t GetAuxSend(ProjektInfo*, SampleInfo* track, int32_t n, int32_t* pre) {
    if (pre) *pre = 0;
    const IntTableEntry* e = track ? IntTableAt(static_cast<const int32_t*>(track->si_Rt.tr_Sends), n) : nullptr;
    if (!e) return -1;
    if (pre) *pre = (e->it_Word1 & kSendPre) ? 1 : 0;
    return e->it_Key;
}

SampleInfo* GetBusTrack(ProjektInfo* pi, int32_t n) {
    if (!pi || pi->pi_Kind != kProjektVip || n < 0) return nullptr;
    for (ListNode* l = ListFirst(&pi->pi_Tracks); l && l != ListEnd(&pi->pi_Tracks); l = l->ln_Succ) {
        SampleInfo* t = FromNode<SampleInfo>(l);
        // The countdown runs for bus tracks only, because the && skips it for others: with buses
        // at tracks 3 and 5, n = 1 gives track 5.
        if (IsAuxBus(t) && n-- == 0) return t;
    }
    return nullptr;
}

// Entry n must be unassigned on entry. Its rank r among the unassigned entries up to n picks the
// r-th free bus, which leaves nearer buses to the earlier columns. For track 2 with keys {5, -1,
// -1}, n = 2 and buses at 4, 5 and 6, r is 2; bus 5 is in use, 4 counts as first and 6 as second,
// so entry 2 gets key 6. Entry 1 would later get 4. Only buses after the track qualify.
int32_t AssignAuxBus(ProjektInfo* pi, SampleInfo* track, int32_t* table, int32_t n) {
    if (!pi || pi->pi_Kind != kProjektVip || !track || n < 0 || n >= IntTableCount(table) || n >= g_VisibleAuxes)
        return 0;
    int32_t r = 0;
    for (int32_t i = 0; i <= n; ++i)
        if (IntTableAt(table, i)->it_Key < 0) ++r;
    const int32_t source = IndexOf(pi, track);
    int32_t j = 0, counted = 0;
    for (ListNode* l = ListFirst(&pi->pi_Tracks); l && l != ListEnd(&pi->pi_Tracks); l = l->ln_Succ, ++j) {
        if (!IsAuxBus(FromNode<SampleInfo>(l)) || j <= source || TableUses(table, j)) continue;
        if (++counted == r) {
            SetSendEntryKey(IntTableAt(table, n), j);
            return 1;
        }
    }
    return 0;
}

SampleInfo* GetCurrentVipTrack(ProjektInfo* pi) {
    return pi && pi->pi_Kind == kProjektVip ? TrackAt(pi, pi->pi_ViewRecord.pvr_CurrentTrack) : nullptr;
}

IntTableEntry* GetCurrentAuxSend(ProjektInfo* pi) {
    SampleInfo* t = GetCurrentVipTrack(pi);
    return t ? IntTableAt(t->si_Rt.tr_Sends, g_CurrentSend) : nullptr;
}

int32_t CurrentAuxSendIndex() { return g_CurrentSend; }

void SetCurrentAuxSend(ProjektInfo* pi, SampleInfo* track, int32_t n) {
    const int32_t index = pi && track ? IndexOf(pi, track) : -1;
    // A track that is not in the project leaves the current track as it was, though the send index
    // still changes.
    if (index >= 0) pi->pi_ViewRecord.pvr_CurrentTrack = index;
    g_CurrentSend = n;
    if (pi) g_CurrentProject = pi;
}

ProjektInfo* CurrentAuxSendProject() {
    ProjektInfo* pi = svc::mixer::GetMixerProject();
    if (pi) return pi;
    // The remembered project may have been closed meanwhile, so it is checked against the open
    // ones before it is handed out.
    return IsOpenVIP(g_CurrentProject) ? g_CurrentProject : nullptr;
}

// The table grows before a bus is sought, because both AssignAuxBus and the later message need an
// existing entry with a negative key. On a request the function returns before the level is
// written, so the knob's value is not kept. Once a bus is set, x = 0.5 stores level 1.0, which is
// unity.
int32_t AuxKnobChanged(ProjektInfo* pi, SampleInfo* track, int32_t n, float x) {
    if (!pi || !track || n < 0 || !GetMasterSection(pi, 0)) return kAuxIgnored;
    int32_t** table = &track->si_Rt.tr_Sends;
    if (n >= IntTableCount(*table)) {
        if (x < kSilentLevel) return kAuxIgnored;
        if (!IntTableResize(table, n + 1)) return kAuxKnobBack;
    }
    if (IntTableAt(*table, n)->it_Key < 0) {
        const int32_t got = NeedBus(pi, track, n);
        if (got != kAuxSet) return got;
    }
    // Fetched only now, through the track's own pointer, since growing the table may have replaced
    // it.
    IntTableEntry* e = IntTableAt(*table, n);
    const float old = SendEntryLevel(e);
    SetSendEntryLevel(e, 2.0f * x);
    // Moving the knob of a switched-off send turns it on again, whatever the new level.
    if ((e->it_Word1 & kSendOff) || old < kSilentLevel) SetSendEntryFlags(e, e->it_Word1 & ~kSendOff);
    SendsChanged(pi);
    return kAuxSet;
}

int32_t AuxDestChanged(ProjektInfo* pi, SampleInfo* track, int32_t n, float x) {
    if (!pi || !track || n < 0) return kAuxIgnored;
    int32_t** table = &track->si_Rt.tr_Sends;
    if (n >= IntTableCount(*table)) {
        if (x < 0.5f) return kAuxIgnored;
        if (!IntTableResize(table, n + 1)) return kAuxKnobBack;
    }
    if (IntTableAt(*table, n)->it_Key < 0) {
        const int32_t got = NeedBus(pi, track, n);
        if (got != kAuxSet) return got;
    }
    IntTableEntry* e = IntTableAt(*table, n);
    // Only the off bit changes, so switching back on restores the former bus and level.
    SetSendEntryFlags(e, x < 0.5f ? (e->it_Word1 | kSendOff) : (e->it_Word1 & ~kSendOff));
    SendsChanged(pi);
    return kAuxSet;
}

void RequestAuxBusForObject(ProjektInfo* pi, PlayListEntry* object, int32_t n) {
    // One request until the main frame served it: more moves before that add no more tracks.
    if (g_Requester == pi && g_RequestedObject == object) return;
    g_Requester = pi;
    g_RequestedObject = object;
    svc::commands::PostToMainFrame(kMsgNewAuxBus, uintptr_t(n), intptr_t(object));
}

namespace {
bool g_BusRunning = false;  // a bus is being made: its own notices ask for none
}

ProjektInfo* BeginAuxBusForSend(PlayListEntry* object, int32_t n) {
    ProjektInfo* pi = svc::mixer::GetMixerProject();
    // An object's send asks for a bus in its own project, whichever the mixer shows.
    if ((!pi || object) && IsOpenVIP(g_Requester)) pi = g_Requester;
    // Cleared before the checks below, so that a refused request does not block the next one from
    // RequestAuxBusForObject.
    g_Requester = nullptr;
    g_RequestedObject = nullptr;
    if (!pi || pi->pi_Kind != kProjektVip || (pi->pi_Flags & kVipFlagNoNewBus)) return nullptr;
    if (g_BusRunning) return nullptr;
    const IntTableEntry* send = nullptr;
    if (object) {
        // The message may come after the object went: only an object of the project counts.
        bool found = false;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && t != ListEnd(&pi->pi_Tracks) && !found; t = t->ln_Succ) {
            ListHeader& objects = FromNode<SampleInfo>(t)->si_PlayList;
            // Only addresses are compared here; the object itself is not read until it has been
            // found.
            for (ListNode* o = ListFirst(&objects); o && o != ListEnd(&objects) && !found; o = o->ln_Succ)
                found = FromNode<PlayListEntry>(o) == object;
        }
        if (!found) return nullptr;
        send = IntTableAt(static_cast<const int32_t*>(object->ple_LoopTable), n);
    } else {
        send = GetCurrentAuxSend(pi);
    }
    // The send may have received a bus between the post and this call, and then no further one is
    // made.
    if (!send || send->it_Key >= 0) return nullptr;
    g_BusRunning = true;
    return pi;
}

// To be called only after a non-null answer: after a refusal it could lift the hold of a bus still
// being made.
void EndAuxBusForSend() { g_BusRunning = false; }

int32_t AuxPreFaderState(ProjektInfo* pi) {
    const IntTableEntry* e = GetCurrentAuxSend(pi);
    if (!e || e->it_Key < 0) return -1;
    return (e->it_Word1 & kSendPre) ? 1 : 0;
}

int32_t ToggleAuxPreFader(ProjektInfo* pi) {
    IntTableEntry* e = GetCurrentAuxSend(pi);
    if (!e || e->it_Key < 0) return -1;
    SetSendEntryFlags(e, e->it_Word1 ^ kSendPre);
    SendsChanged(pi);
    return 1;
}

void ResetAuxSends(ProjektInfo* pi) {
    SampleInfo* t = GetCurrentVipTrack(pi);
    if (!t) return;
    // Drops the whole table, so destinations, levels and flags all go, not just the current send.
    IntTableFree(&t->si_Rt.tr_Sends);
    SendsChanged(pi);
}

int32_t GetTrackSendLists(ProjektInfo*, SampleInfo* track, TrackSendList* lists, int32_t max) {
    if (!track || !lists || max < 1) return 0;
    auto put = [&](TrackSendList& l, int32_t* table) {
        l.tsl_Count = IntTableCount(table);
        // The entries start one int32_t after the table's start and are viewed in place as
        // TrackSend, so the two layouts must agree and the list owns nothing.
        l.tsl_Sends = table ? reinterpret_cast<TrackSend*>(table + 1) : nullptr;
    };
    put(lists[0], LatchedTable(track));
    int32_t n = 1;
    for (ListNode* o = ListFirst(&track->si_PlayList); o && o != ListEnd(&track->si_PlayList) && n < max;
         o = o->ln_Succ, ++n)
        put(lists[n], static_cast<int32_t*>(
                          RtLatchedPointer(reinterpret_cast<void* const*>(&FromNode<PlayListEntry>(o)->ple_LoopTable))));
    return n;
}

// The copy belongs to the caller until it goes to FreeSendTable or SetTrackSendTable.
int32_t* CloneSendTable(const int32_t* table) {
    int32_t* copy = nullptr;
    IntTableClone(&copy, table);
    return copy;
}

void FreeSendTable(int32_t* table) {
    int32_t* t = table;
    IntTableFree(&t);
}

void SetTrackSendTable(SampleInfo* track, int32_t* table) {
    if (!track) return;
    // The new table is published in one step before the old one is given up, so a reader finds one
    // or the other. Ownership of the new table passes to the track.
    int32_t* old = __atomic_exchange_n(&track->si_Rt.tr_Sends, table, __ATOMIC_SEQ_CST);
    FreeSendTable(old);
}
