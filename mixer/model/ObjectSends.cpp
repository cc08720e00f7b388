/*
 * Shows an object's AUX sends and stores edits to them. The send table holds a target track and a
 * linear gain per send and is made only when a fader first leaves 0. Moving a fader can also
 * choose the target; typing a value changes the gain alone.
 */
#include "mixer/model/ObjectSends.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/IntTable.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/model/FaderLaw.h"
#include "mixer/model/RoutingWords.h"
#include "mixer/model/AuxSends.h"

namespace {

constexpr int32_t kTableRoom = 4;

bool IsLaterAux(ProjektInfo* vip, int32_t target, int32_t trackIndex) {
    // Only tracks after the object's own qualify, so an AUX track moved before it stops being a
    // valid target.
    SampleInfo* t = target > trackIndex ? TrackAt(vip, target) : nullptr;
    return t && (TrackBusFlags(t) & kBusIsAux);
}

bool ObjectSendsTableUses(const int32_t* table, int32_t key) {
    for (int32_t i = 0; i < IntTableCount(table); ++i)
        if (IntTableAt(table, i)->it_Key == key) return true;
    return false;
}

// The first AUX track after the object's track that no send of the table uses yet.
int32_t FreeAuxTarget(ProjektInfo* vip, const int32_t* table, int32_t trackIndex) {
    for (int32_t j = trackIndex + 1, n = TrackCount(vip); j < n; ++j)
        if (IsLaterAux(vip, j, trackIndex) && !ObjectSendsTableUses(table, j)) return j;
    return -1;
}

}  // namespace

ObjectSendView ShowObjectSend(ProjektInfo* vip, const PlayListEntry* o, int32_t trackIndex, int32_t n, bool mini) {
    ObjectSendView v;
    const IntTableEntry* e = o ? IntTableAt(static_cast<const int32_t*>(o->ple_LoopTable), n) : nullptr;
    // Without an entry or a target the view keeps its defaults, "No AUX" at -100 dB.
    if (!e || e->it_Key < 0) return v;
    if (SampleInfo* t = vip ? TrackAt(vip, e->it_Key) : nullptr) {
        const char* name = t->si_Name;
        if (mini)
            if (const char* aux = std::strstr(name, "AUX")) name = aux + 3;
        v.label.assign(name, strnlen(name, 9));
    } else {
        char number[16];
        // Keys count from 0 and the label from 1: key 4 shows as " 5".
        std::snprintf(number, sizeof number, "%2d", e->it_Key + 1);
        v.label = number;
    }
    v.editable = e->it_Key > trackIndex;
    const float gain = SendEntryLevel(e);
    v.text = SendText(gain);
    // A gain of 0.5 gives about -6.02 dB and fader 50. Tiny gains get a fixed value because the
    // logarithm of 0 is minus infinity.
    v.db = gain < 0.00001f ? -100.0 : 20.0 * std::log10(gain);
    v.fader = int32_t(std::lround(gain * 100.0f));
    return v;
}

int32_t ObjectSendFaderMoved(ProjektInfo* vip, PlayListEntry* o, int32_t trackIndex, int32_t n, int32_t position) {
    if (!vip || !o || n < 0 || n >= kTableRoom) return kAuxIgnored;
    if (!o->ple_LoopTable) {
        if (position == 0) return kAuxIgnored;
        if (!IntTableResize(&o->ple_LoopTable, kTableRoom)) return kAuxIgnored;
    }
    IntTableEntry* e = IntTableAt(o->ple_LoopTable, n);
    if (!e) return kAuxIgnored;
    // Silent before the target goes, so no buffer sends the old level elsewhere.
    if (e->it_Key >= 0 && !IsLaterAux(vip, e->it_Key, trackIndex)) {
        SetSendEntryKey(e, -1);
        SetSendEntryLevel(e, 0.0f);
    }
    if (e->it_Key < 0) {
        const int32_t target = FreeAuxTarget(vip, o->ple_LoopTable, trackIndex);
        if (target < 0) {
            // The position is not stored in this case; the send stays without a target.
            RequestAuxBusForObject(vip, o, n);
            return kAuxBusRequested;
        }
        // The level goes in before the target. A buffer read between the two stores still finds no
        // target, rather than the new target with an old level.
        SetSendEntryLevel(e, float(position) * 0.01f);
        SetSendEntryKey(e, target);
        return kAuxSet;
    }
    SetSendEntryLevel(e, float(position) * 0.01f);
    return kAuxSet;
}

bool ObjectSendTyped(PlayListEntry* o, int32_t n, const std::string& text) {
    IntTableEntry* e = o ? IntTableAt(o->ple_LoopTable, n) : nullptr;
    if (!e) return false;
    char* end = nullptr;
    double db = std::strtod(text.c_str(), &end);
    // strtod leaves end at the start when it finds no number; text after a number is ignored, so
    // "-6 dB" reads as -6.
    if (end == text.c_str()) db = -INFINITY;
    float gain = 0.0f;
    if (!SendGainFromEntry(db, SendEntryLevel(e), &gain)) return false;
    SetSendEntryLevel(e, gain);
    return true;
}
