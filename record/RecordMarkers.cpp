/*
 * Derives the take name and the names of markers set during a recording, both by reading and
 * rewriting the last run of digits in a text. Setting a marker writes entries into the take
 * projects and the VIP and remembers them per unit, so that a following rename can reach the same
 * entries. The remembered pointers belong to the projects' lists and may go stale, so a rename
 * looks them up in the marker list first. The counters run on until ResetRecordMarkers is called.
 */
#include "record/RecordMarkers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/services/ViewService.h"
#include "engine/devices/RecordUnit.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"

namespace {

// The counter supplies the number for a marker text without digits. The two pointers are the
// entries last made in the unit's take projects, one per slot.
struct UnitMarkers {
    int32_t counter = 1;
    PlayListEntry* take[2] = {nullptr, nullptr};
};
UnitMarkers gUnits[kRecordUnits];
RecordUnit* gCurrentUnit = nullptr;
PlayListEntry* gCurrentVip = nullptr;

// A marker pointer kept across user actions is used only while the list still holds it.
bool Holds(ProjektInfo* pi, const PlayListEntry* m) {
    if (!pi || !m) return false;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n) == m) return true;
    return false;
}

void Rename(PlayListEntry* m, const char* text, size_t limit) {
    // The limit counts characters, so one byte is added for the terminator; the name field's own
    // size still wins when it is smaller.
    std::snprintf(m->ple_Name, std::min(sizeof m->ple_Name, limit + 1), "%s", text);
}

// The last run of digits: its start and length; false without digits.
bool LastDigits(const char* text, size_t* at, size_t* length) {
    const size_t n = std::strlen(text);
    // In "Take 12b" the end moves from 8 back to 7 and the beginning to 5, so the run is two
    // digits at 5 and "b" stays behind it.
    size_t end = n;
    while (end > 0 && !std::isdigit(uint8_t(text[end - 1]))) --end;
    if (end == 0) return false;
    size_t begin = end;
    while (begin > 0 && std::isdigit(uint8_t(text[begin - 1]))) --begin;
    *at = begin;
    *length = end - begin;
    return true;
}

int32_t DigitsValue(const char* p, size_t length) {
    int64_t v = 0;
    // The sum is held at INT32_MAX after each digit, so the 64-bit product cannot overflow however
    // long the run is; "99999999999" gives 2147483647.
    for (size_t i = 0; i < length; ++i) v = std::min<int64_t>(v * 10 + (p[i] - '0'), INT32_MAX);
    return int32_t(v);
}

}  // namespace

int32_t ReplaceTrailingNumber(char* text, size_t size, int32_t number) {
    size_t at = 0, length = 0;
    if (!text || !LastDigits(text, &at, &length)) return -1;
    const int32_t value = DigitsValue(text + at, length);
    if (number == -1) return value;
    if (number == -2) number = value == INT32_MAX ? value : value + 1;
    // The tail must be copied before the number is written over it, since a longer number moves
    // it: "Take 9b" becomes "Take 10b". Leading zeros are lost, "007" plus one giving "8".
    const std::string tail = text + at + length;
    std::snprintf(text + at, size > at ? size - at : 0, "%d%s", number, tail.c_str());
    return number;
}

int32_t NextTakeName(ProjektInfo* pi, int32_t advance) {
    const int32_t number = pi ? GetHighestTakeNumber(pi, 1) + 1 : 1;
    char* name = TakeNameText;
    const size_t size = sizeof TakeNameText;
    if (!name[0]) {
        std::snprintf(name, size, "Take%d", number);
        return number;
    }
    if (char* take = std::strstr(name, "Take")) {
        // The number is written at this point and ends the name, so text behind the old number
        // goes: "Take 7 vocal" with advance becomes "Take 8". Without digits here the project's
        // next number is used and not advanced again.
        char* p = take + 4;
        while (*p == ' ' || *p == '_') ++p;
        int32_t n = number;
        if (std::isdigit(uint8_t(*p))) {
            size_t length = 0;
            while (std::isdigit(uint8_t(p[length]))) ++length;
            n = DigitsValue(p, length);
            if (advance && n < INT32_MAX) ++n;
        }
        std::snprintf(p, size - size_t(p - name), "%d", n);
        return n;
    }
    const int32_t found = ReplaceTrailingNumber(name, size, -1);
    if (found < 0) {
        const size_t used = std::strlen(name);
        std::snprintf(name + used, size - used, "%d", number);
        return number;
    }
    return ReplaceTrailingNumber(name, size, advance ? -2 : found);
}

int32_t SetRecordMarker(RecordUnit* u, const char* text, char* name, size_t nameSize, char* next, size_t nextSize) {
    if (!u || !RecordingRunning || !name || nameSize == 0) return 0;
    const int32_t index = int32_t(u - RecordUnits);
    if (index < 0 || index >= kRecordUnits) return 0;
    UnitMarkers& state = gUnits[index];
    char typed[25];
    std::snprintf(typed, sizeof typed, "%s", text ? text : "");
    if (ReplaceTrailingNumber(typed, sizeof typed, -1) >= 0) {
        state.counter = ReplaceTrailingNumber(typed, sizeof typed, -1);
        std::snprintf(name, nameSize, "%s", typed);
        ReplaceTrailingNumber(name, nameSize, -2);
    } else if (typed[0]) {
        // "Solo" with counter 1 gives "Solo 1"; without a text the name is "1 R". The edit is then
        // offered "Marker 2".
        std::snprintf(name, nameSize, "%s %d", typed, state.counter);
    } else {
        std::snprintf(name, nameSize, "%d R", state.counter);
    }
    for (int32_t s = 0; s < 2; ++s) {
        // Cleared even for an unused slot, so that a rename cannot reach the entry of an earlier
        // marker.
        state.take[s] = nullptr;
        ProjektInfo* tp = u->ru_SlotUsed[s] ? u->ru_TakeProject[s] : nullptr;
        if (tp) state.take[s] = NewCursorEntry(tp, CursorRequest{u->ru_Recorded[s], name, 1});
    }
    gCurrentVip = nullptr;
    if (ProjektInfo* vip = u->ru_Vip; vip && vip->pi_Kind == kProjektVip) {
        // Recorded samples back to the take's rate, then to the VIP's.
        const double factor = RecordEngine.re_RecordFactor > 0 ? RecordEngine.re_RecordFactor : 1.0;
        // With factor 1, 96000 samples recorded at 48000 Hz are 88200 samples in a VIP at 44100
        // Hz, counted from where the take went in.
        double at = double(u->ru_RecordPos) / factor;
        if (u->ru_Rate > 0 && vip->pi_Rate > 0) at = at * vip->pi_Rate / u->ru_Rate;
        gCurrentVip = NewCursorEntry(vip, CursorRequest{u->ru_VipStart + int32_t(at), name, 1});
        svc::view::RedrawProject(vip);
    }
    gCurrentUnit = u;
    ++state.counter;
    if (next && nextSize) {
        std::snprintf(next, nextSize, "Marker %d", state.counter);
    }
    return 1;
}

void RenameRecordMarker(RecordUnit* u, const char* text) {
    // Only the unit that set the last marker can rename it. Both pointers are dropped at the end,
    // so a second rename does nothing until a new marker is set.
    if (!u || u != gCurrentUnit || !text) return;
    const int32_t index = int32_t(u - RecordUnits);
    if (Holds(u->ru_Vip, gCurrentVip)) {
        Rename(gCurrentVip, text, 28);
        svc::view::RedrawProject(u->ru_Vip);
    }
    for (int32_t s = 0; s < 2; ++s)
        if (PlayListEntry* m = gUnits[index].take[s]; m && Holds(u->ru_TakeProject[s], m)) Rename(m, text, 28);
    gCurrentVip = nullptr;
    gCurrentUnit = nullptr;
}

void ResetRecordMarkers() {
    for (UnitMarkers& m : gUnits) m = UnitMarkers{};
    gCurrentUnit = nullptr;
    gCurrentVip = nullptr;
}
