/*
 * Moves range and marker entries between projects, translates 64-bit time stamps into sample
 * positions, and carries out the commands that store, recall or set named ranges and markers. New
 * entries come from the core list functions, and the code here then fills in the fields those
 * calls do not take. Selection changes pass through SelectSpan, which edits a copy of the marked
 * range and hands it to ChangeMarkedRange. The storing commands change the list first, then
 * refresh the displays, and record undo last for a kProjektVip project, so the undo step sees the
 * finished list.
 */
#include "view/RangeLists.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/services/AppService.h"
#include "controls/services/CdUiService.h"
#include "controls/services/DialogsUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TransportUiService.h"
#include "controls/services/UndoUiService.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/ViewCalls.h"
#include "view/ZoomScroll.h"

// TimeStampToPosition uses the millisecond origin when it has no project but knows a sample rate,
// and the sample origin when it has neither.
int64_t DefaultTimeCodeOriginMillis = 0;
int64_t DefaultTimeCodeOriginSamples = 0;

namespace {

constexpr const char* kModule = "RangeLists.cpp";
constexpr MemType kEntryTextType = 1;
// Bit in the application's flags5 word that makes markers go to the record position while
// recording. SetMarkerAtCursor both reads and updates it.
constexpr uint32_t kFlags5PreferRecord = 0x8000;

PlayListEntry* Entry(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }

// Lets wave and VIP projects through. For another kind it reports the operation's name and the
// kind, and the caller must give up on false.
bool HasLists(ProjektInfo* pi, const char* operation) {
    if (pi->pi_Kind == kProjektWave || pi->pi_Kind == kProjektVip) return true;
    char message[96];
    std::snprintf(message, sizeof message, "%s: project kind %d has no range lists", operation, int(pi->pi_Kind));
    DeadLocksDetected(message, kModule, __LINE__, 0);
    return false;
}

// A text block of the entry (comment or CD text), made when missing.
char* EnsureText(char** slot) {
    // The block has the full kFileNameBytes because the callers copy that many bytes into it
    // whatever the text length. The result can still be null, so they test it.
    if (!*slot) *slot = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, kEntryTextType));
    return *slot;
}

// Converting an out-of-range double to an integer is undefined, so the limits are tested first.
// The negated comparison also catches NaN, which becomes INT32_MIN.
int32_t ClampToInt32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// The last marker name typed, for the next proposal.
char gLastMarkerName[256] = "";

// "Take 9 b" -> "Take 10 b": the last group of digits increased by one.
void ProposeNextName(const char* last, char* out, size_t size) {
    // The name is copied, cut to the buffer size, before the edit, which then works in place on
    // out.
    std::snprintf(out, size, "%s", last);
    int32_t end = int32_t(std::strlen(out));
    while (end > 0 && !std::isdigit(uint8_t(out[end - 1]))) --end;
    // A name without digits is proposed again unchanged.
    if (end == 0) return;
    // Carries through trailing nines: "Take 19" becomes "Take 10" here with i left on the 1, which
    // is then raised to give "Take 20".
    int32_t i = end - 1;
    while (i >= 0 && out[i] == '9') out[i--] = '0';
    if (i >= 0 && std::isdigit(uint8_t(out[i]))) {
        ++out[i];
        return;
    }
    // All nines: one more digit in front of the group.
    if (std::strlen(out) + 1 >= size) return;
    // Here i is the character before the group, or -1. For "Take 99" the text is now "Take 00" and
    // i is 4, so "00" and its terminator move one place right and the 1 goes to index 5, giving
    // "Take 100".
    std::memmove(out + i + 2, out + i + 1, std::strlen(out + i + 1) + 1);
    out[i + 1] = '1';
}

// The first track's pane supplies the visible time span. Without tracks the answer is true, so
// GotoMarkerNumber does not try to scroll.
bool InActivePane(ProjektInfo* pi, int32_t position) {
    SampleInfo* first = FirstTrack(pi);
    if (!first) return true;
    // An active display outside 0 to 2 falls back to pane 0, which keeps the array index valid.
    const int32_t pane = pi->pi_ActiveDisplay >= 0 && pi->pi_ActiveDisplay < 3 ? pi->pi_ActiveDisplay : 0;
    const PaneView& pv = first->si_Panes[pane];
    return position >= pv.pv_VisibleStart && position < pv.pv_VisibleEnd;
}

// Starts from the present selection, so a null top or bottom keeps the old vertical limits and the
// channel fields stay as they were.
void SelectSpan(ProjektInfo* pi, int32_t start, int32_t end, const int32_t* top, const int32_t* bottom) {
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Left = start;
    next.ri_Right = end;
    if (top) next.ri_Top = *top;
    if (bottom) next.ri_Bottom = *bottom;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
}

}  // namespace

// The low half is in ple_Value4 and the high half in ple_Value5. Going through uint32_t stops sign
// extension: values -1 and 0 give 4294967295, whereas a direct widening of the low half would
// spill ones into the high half.
int64_t RangeTimeStamp(const PlayListEntry* r) {
    return int64_t(uint64_t(uint32_t(r->ple_Value4)) | (uint64_t(uint32_t(r->ple_Value5)) << 32));
}

// The inverse of RangeTimeStamp. Negative stamps survive the round trip: -1 is stored as -1 in
// both fields.
void SetRangeTimeStamp(PlayListEntry* r, int64_t stamp) {
    r->ple_Value4 = int32_t(uint32_t(uint64_t(stamp)));
    r->ple_Value5 = int32_t(uint32_t(uint64_t(stamp) >> 32));
}

void CopyRangeEntries(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to) {
    if (!source || !destination) return;
    // The entries are collected before anything is created, because source and destination may be
    // the same project and the loop would otherwise walk a list it is extending.
    std::vector<PlayListEntry*> ranges;
    for (ListNode* n = ListFirst(&source->pi_RangeList); n; n = ListNext(n)) ranges.push_back(Entry(n));
    const bool rescale = source->pi_Rate > 0 && destination->pi_Rate > 0 && source->pi_Rate != destination->pi_Rate;
    for (PlayListEntry* r : ranges) {
        // A range that only partly overlaps the span is left out, not trimmed. An end exactly at
        // the upper limit still counts as inside.
        if (r->ple_SourceStart < from || r->ple_SourceEnd > to || std::strcmp(r->ple_Name, "All") == 0) continue;
        RangeRequest rq{r->ple_SourceStart - from, r->ple_SourceEnd - from, r->ple_Top, r->ple_Bottom, r->ple_Name, 0};
        PlayListEntry* e = NewRangeEntry(destination, rq);
        if (!e) continue;
        e->ple_Flags = r->ple_Flags;
        e->ple_Flags2 = r->ple_Flags2;
        int64_t stamp = RangeTimeStamp(r);
        // The stamp counts samples, so it follows the rate: 48000 at 48000 Hz becomes 44100 at
        // 44100 Hz, one second in both cases.
        if (rescale) stamp = int64_t(double(stamp) * destination->pi_Rate / source->pi_Rate);
        SetRangeTimeStamp(e, stamp);
        e->ple_Value2 = r->ple_Value2;
        // When both pointers name the same entry the copy is skipped, since memcpy must not work
        // on overlapping memory.
        if (r->ple_FileName && r != e) {
            if (char* text = EnsureText(&e->ple_FileName)) std::memcpy(text, r->ple_FileName, kFileNameBytes);
        }
    }
}

void CopyMarkerEntries(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to, int32_t offset,
                       uint32_t flags, double scale) {
    if (!source || !destination) return;
    // Collected up front for the same reason as the ranges: the destination can be the source.
    std::vector<PlayListEntry*> markers;
    for (ListNode* n = ListFirst(&source->pi_MarkerList); n; n = ListNext(n)) markers.push_back(Entry(n));
    for (PlayListEntry* m : markers) {
        const int32_t pos = m->ple_SourceStart;
        if (pos < from || pos >= to) continue;
        // Scaling applies to the distance from the start of the span, and the offset is added
        // afterwards unscaled. With from 1000, position 1500 and offset 200, a scale of 0.5 gives
        // 450, and no scale gives 700.
        const double target = scale > 0 ? std::trunc(scale * (double(pos) - from) + offset)
                                        : double(pos) - from + offset;
        // The target is held as a double so that an overflow shows up here, before the cast.
        // Markers that would land outside 0 to 2147483647 are dropped.
        if (target < 0 || target > 2147483647.0) continue;
        PlayListEntry* e = NewCursorEntry(destination, CursorRequest{int32_t(target), m->ple_Name, 0});
        // If the call returns the source marker itself, there is nothing to transfer.
        if (!e || e == m) continue;
        e->ple_Flags = m->ple_Flags;
        e->ple_Value1 = m->ple_Value1;
        if (!(flags & 0x4000)) {
            e->ple_Flags2 = m->ple_Flags2;
            e->ple_Top = m->ple_Top;
            e->ple_Bottom = m->ple_Bottom;
            e->ple_Group = m->ple_Group;
        }
        if (m->ple_FileName) {
            if (char* text = EnsureText(&e->ple_FileName)) std::memcpy(text, m->ple_FileName, kFileNameBytes);
        }
        // CD text is a fixed-size block copied whole. A block the new entry already has is reused,
        // so it does not leak.
        if (m->ple_CdText) {
            if (!e->ple_CdText) e->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, kEntryTextType));
            if (e->ple_CdText) std::memcpy(e->ple_CdText, m->ple_CdText, kCdTextBytes);
        }
    }
    if (flags & 0x8000) {
        svc::cdui::RenumberCdMarkers(destination);
        ViewCalls.DrawTimeRulers(destination);
    }
}

void CopyMarkerEntriesInclusive(ProjektInfo* source, ProjektInfo* destination, int32_t from, int32_t to,
                                int32_t offset, uint32_t flags) {
    // A marker at INT32_MAX cannot be asked for inclusively without overflow: it stays out.
    CopyMarkerEntries(source, destination, from, to == INT32_MAX ? to : to + 1, offset, flags | 0x9000, 0);
}

int32_t TimeStampToPosition(const ProjektInfo* pi, int64_t stamp, int32_t otherRate) {
    // A project's own origin wins. Otherwise the millisecond default is converted with the given
    // rate: 2000 ms at 48000 Hz is 96000 samples.
    int64_t origin = DefaultTimeCodeOriginSamples;
    if (pi)
        origin = pi->pi_TimeCodeOrigin;
    else if (otherRate > 0)
        origin = DefaultTimeCodeOriginMillis * otherRate / 1000;
    if (stamp < 0) return 0;
    const int64_t d = stamp - origin;
    if (d < 0) return 0;
    // Distances too large for 32 bits are held at INT32_MAX instead of wrapping round.
    return d < (int64_t(1) << 31) ? int32_t(d) : INT32_MAX;
}

// Finds the stamped range that governs the position in the wave, then converts its stamp and the
// distance from its start to the other project's rate. Returns -1 if the project is not a wave, no
// range is stamped, or the chosen stamp is negative.
int32_t MapPositionByRangeTimeStamp(ProjektInfo* wave, ProjektInfo* other, int32_t position) {
    if (!wave || wave->pi_Kind != kProjektWave) return -1;
    double factor = 1.0;
    if (other && other->pi_Rate > 0 && wave->pi_Rate > 0) factor = double(other->pi_Rate) / wave->pi_Rate;
    PlayListEntry* chosen = nullptr;
    PlayListEntry* candidate = nullptr;
    const ListNode* firstNode = ListFirst(&wave->pi_RangeList);
    for (ListNode* n = ListFirst(&wave->pi_RangeList); n; n = ListNext(n)) {
        PlayListEntry* r = Entry(n);
        if (!(r->ple_Flags2 & kRangeTimeStamped)) continue;
        const bool inside = position >= r->ple_SourceStart && position < r->ple_SourceEnd;
        // A position before the start of the list's first entry is measured back from that entry,
        // provided it is stamped.
        if (inside || (n == firstNode && position < r->ple_SourceStart)) {
            chosen = r;
            break;
        }
        candidate = r;
    }
    // With no direct match, the last stamped range in list order is used.
    if (!chosen) chosen = candidate;
    if (!chosen) return -1;
    const int64_t stamp = RangeTimeStamp(chosen);
    if (stamp < 0) return -1;
    // With rates 48000 and 96000 the factor is 2. For a range at 1000 stamped 5000 and an origin
    // of 0, position 1100 gives a base of 10000 plus 200, so 10200.
    const double base = TimeStampToPosition(other, int64_t(factor * double(stamp)), wave->pi_Rate);
    return ClampToInt32(factor * (double(position) - chosen->ple_SourceStart) + base);
}

// Numbers n from 1 and counts stamped ranges only. The walk goes on past the match so that count
// receives the total. Both outputs are filled even if the result is -1 because nothing matched or
// the stamp is negative.
int32_t GetTimeStampedRange(ProjektInfo* pi, int32_t n, int32_t* count, PlayListEntry** entry) {
    if (count) *count = 0;
    if (entry) *entry = nullptr;
    if (!pi) return -1;
    int32_t k = 0;
    PlayListEntry* found = nullptr;
    for (ListNode* node = ListFirst(&pi->pi_RangeList); node; node = ListNext(node))
        if (Entry(node)->ple_Flags2 & kRangeTimeStamped)
            if (++k == n) found = Entry(node);
    if (count) *count = k;
    if (entry) *entry = found;
    if (!found || RangeTimeStamp(found) < 0) return -1;
    return TimeStampToPosition(nullptr, RangeTimeStamp(found), pi->pi_Rate);
}

PlayListEntry* RecallRangeF(ProjektInfo* pi, int32_t n) {
    if (!pi) return nullptr;
    char name[16];
    // The name must match the one StoreRangeF builds, as the range is found by name alone.
    std::snprintf(name, sizeof name, "F%ld", long(n));
    PlayListEntry* r = FindRangeByName(pi, name);
    if (r) SelectSpan(pi, r->ple_SourceStart, r->ple_SourceEnd, &r->ple_Top, &r->ple_Bottom);
    return r;
}

PlayListEntry* StoreRangeF(ProjektInfo* pi, int32_t n) {
    if (!pi) return nullptr;
    const MarkedRange& mr = pi->pi_RangeInfo;
    if (mr.ri_Left == mr.ri_Right) {
        ShowNoRangeMarked();
        return nullptr;
    }
    char name[128];
    // Numbers 11 to 19 ask the user for a name, and cancelling leaves the project unchanged. Other
    // numbers use "F" and the number.
    if (n >= 11 && n <= 19) {
        name[0] = 0;
        if (!svc::dialogsui::AskRangeName(pi, name, int32_t(sizeof name))) return nullptr;
        name[sizeof name - 1] = 0;
    } else {
        std::snprintf(name, sizeof name, "F%ld", long(n));
    }
    PlayListEntry* r = FindRangeByName(pi, name);
    // An existing range of that name is overwritten in place, so its comment, flags and time stamp
    // are kept.
    if (r) {
        r->ple_SourceStart = mr.ri_Left;
        r->ple_SourceEnd = mr.ri_Right;
        r->ple_Top = mr.ri_Top;
        r->ple_Bottom = mr.ri_Bottom;
        pi->pi_CurrentRange = r;
    } else {
        r = NewRangeEntry(pi, RangeRequest{mr.ri_Left, mr.ri_Right, mr.ri_Top, mr.ri_Bottom, name, 0});
    }
    svc::transportui::RefreshTransportRange(pi);
    if (pi->pi_Kind == kProjektVip) svc::undoui::StoreUndo(pi, LoadResString(512, "Define new Range"));
    return r;
}

void GotoMarkerNumber(ProjektInfo* pi, int32_t n) {
    PlayListEntry* m = FindNumberedMarker(pi, n);
    if (!m) return;
    const int32_t pos = m->ple_SourceStart;
    // Equal ends make the selection a cursor. The vertical limits are passed as null and stay as
    // they are.
    SelectSpan(pi, pos, pos, nullptr, nullptr);
    if (!InActivePane(pi, pos)) CenterPaneOnPosition(pi, nullptr, pos, 1, 0);
}

PlayListEntry* SetMarkerAtCursor(ProjektInfo* pi, int32_t n, int32_t atPlayPosition, int32_t preferRecordPosition) {
    if (!pi || !HasLists(pi, "SetMarkerAtCursor")) return nullptr;
    int32_t cursor = pi->pi_RangeInfo.ri_Left;
    // A negative play position means there is none, and the left edge of the selection is kept.
    if (atPlayPosition) {
        const int32_t play = ViewCalls.GetPlayPosition(pi);
        if (play >= 0) cursor = play;
    }
    const int32_t recordPos = RecordingRunning ? svc::recordui::GetRecordPosition(pi) : -1;
    const bool recording = recordPos >= 0;
    const uint32_t flags5 = svc::app::GetFlags5();
    // The record position is used only while it is valid, and then if either the caller or the
    // remembered setting asks for it.
    const bool useRecord = recording && (preferRecordPosition || (flags5 & kFlags5PreferRecord));
    PlayListEntry* made = nullptr;
    if (n > 0 || n == -1) {
        if (n == -1) {
            n = 1;
            while (FindNumberedMarker(pi, n) && n < INT32_MAX) ++n;
        }
        char name[16];
        std::snprintf(name, sizeof name, "%ld", long(n));
        const int32_t pos = useRecord ? recordPos : cursor;
        // An existing marker with this number is moved, not duplicated. It is unlinked and
        // inserted again because its new position may change its place in the sorted list.
        if (PlayListEntry* m = FindNumberedMarker(pi, n)) {
            m->ple_SourceStart = m->ple_SourceEnd = pos;
            ListUnlink(AsNode(m), &pi->pi_Markers);
            InsertMarkerSorted(pi, m);
            pi->pi_CurrentMarker = m;
            made = m;
        } else {
            made = NewCursorEntry(pi, CursorRequest{pos, name, 1});
        }
    } else if (n == -2) {
        char name[256];
        if (gLastMarkerName[0])
            ProposeNextName(gLastMarkerName, name, sizeof name);
        else
            std::snprintf(name, sizeof name, "%s", LoadResString(21321, "Marker"));
        // Shown while the name is asked; added on its own, so no marker already there is touched.
        PlayListEntry* temp = NewCursorEntry(pi, CursorRequest{cursor, name, 1});
        int32_t choice = useRecord ? 1 : 0;
        const int32_t ok = svc::dialogsui::AskMarkerName(pi, name, int32_t(sizeof name), recording ? &choice : nullptr);
        // The temporary marker goes whether or not the dialog was confirmed. The current-marker
        // pointer is cleared first, or it would point at freed memory.
        if (temp) {
            ListUnlink(AsNode(temp), &pi->pi_Markers);
            if (pi->pi_CurrentMarker == temp) pi->pi_CurrentMarker = nullptr;
            FreePlayListEntry(temp);
        }
        // The rulers are redrawn on cancel to wipe the temporary marker from the screen.
        if (!ok) {
            ViewCalls.DrawTimeRulers(pi);
            return nullptr;
        }
        name[sizeof name - 1] = 0;
        std::snprintf(gLastMarkerName, sizeof gLastMarkerName, "%s", name);
        const bool chosenRecord = recording && choice;
        made = NewCursorEntry(pi, CursorRequest{chosenRecord ? recordPos : cursor, name, 1});
        // The choice is remembered for next time, except that a record position the caller had
        // already asked for does not switch the setting on.
        if (recording) {
            if (chosenRecord && !preferRecordPosition)
                svc::app::SetFlags5(flags5 | kFlags5PreferRecord);
            else if (!chosenRecord)
                svc::app::SetFlags5(flags5 & ~kFlags5PreferRecord);
        }
    } else {
        return nullptr;
    }
    if (pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) ++pi->pi_EditCount;
    if (!atPlayPosition) UpdateRangeDisplays(pi, 1, 0);
    ViewCalls.DrawTimeRulers(pi);
    if (pi->pi_Kind == kProjektVip) svc::undoui::StoreUndo(pi, LoadResString(513, "Define new Marker"));
    UpdateProjectTitle(pi);
    return made;
}

PlayListEntry* SetMarkerAtPlayUnit(ProjektInfo* pi) {
    if (!pi || !PlaybackRunning) return nullptr;
    const int32_t pos = ViewCalls.GetPlayPosition(pi);
    if (pos < 0) return nullptr;
    PlayListEntry* m = NewCursorEntry(pi, CursorRequest{pos, "J", 1});
    ViewCalls.DrawTimeRulers(pi);
    return m;
}

int32_t SetMarkersAtRangeBorders(ProjektInfo* pi) {
    if (!pi) return 0;
    const MarkedRange& mr = pi->pi_RangeInfo;
    if (mr.ri_Left == mr.ri_Right) {
        ShowNoRangeMarked();
        return 0;
    }
    // The limits are copied because mr refers to the project's live selection, so the second
    // marker does not depend on what the first call does to it.
    const int32_t start = mr.ri_Left, end = mr.ri_Right;
    if (!NewCursorEntry(pi, CursorRequest{start, "S", 0})) return 0;
    NewCursorEntry(pi, CursorRequest{end, "E", 0});
    ViewCalls.DrawTimeRulers(pi);
    return 1;
}
