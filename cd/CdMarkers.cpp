/*
 * Keeps a project's CD layout as flag bits on its ordinary marker list, so CD markers and plain
 * markers live side by side in position order. SetCdMarker snaps a sample position to a CD frame,
 * refuses conflicts, removes an overtaken end marker, adds the kind bit and calls
 * RenumberCdMarkers, which restores the order and rewrites track and index numbers. The searches
 * and the track distance check rely on that order, so code that inserts, moves or deletes entries
 * directly has to renumber afterwards. The two TOC checks walk the list without changing it and
 * report problems in message boxes.
 */
#include "cd/CdMarkers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/MarkerDelete.h"
#include "edit/Navigation.h"
#include "engine/playback/PlayFollow.h"
#include "midi/Smpte.h"

namespace {

constexpr int32_t kStrRemoveMarker = 573, kStrCreateMarker = 574, kStrAutomaticIndices = 540;
constexpr int32_t kStrIgnore = 1033, kCdMarkersStrCancel = 21368;

PlayListEntry* Entry(ListNode* n) { return FromNode<PlayListEntry>(n); }

int32_t Factor(const char* key, int32_t fallback) { return GetSettingInt("Factors", key, fallback); }
// The fallback 2 has bit 0x4000 clear, so without the setting times do not count from the first
// track.
bool TimesFromFirstTrack() { return (uint32_t(Factor("Flags3", 2)) & 0x4000u) != 0; }

// 64-bit, so that sums with a 32-bit position cannot wrap; 176400 samples at 44100 Hz.
int64_t FourSeconds(const ProjektInfo* pi) { return int64_t(4) * pi->pi_Rate; }

// True for a virtual project unless it is the view of a wave project; marker changes elsewhere
// leave pi_EditCount alone.
bool CountsChanges(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

// Returns the first entry in list order that has at least one of the bits, which in a sorted list
// is the earliest one.
PlayListEntry* FindByFlags(ProjektInfo* pi, uint32_t bits) {
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (Entry(n)->ple_Flags & bits) return Entry(n);
    return nullptr;
}

// Rulers and caption while CD markers were there before; else the whole window, which then
// shows the CD ruler.
void RedrawAfterCdChange(ProjektInfo* pi, bool hadCdMarkers) {
    if (hadCdMarkers) {
        svc::view::DrawTimeRulers(pi);
        svc::windows::UpdateProjectTitle(pi);
    } else {
        svc::view::RedrawProject(pi);
    }
}

void ShowText(int32_t id, const char* fallback) { ShowMessage(GetResString(id, fallback), kMbOk); }

// Undo copies are the virtual projects' history; a wave project's markers have none.
void VipUndo(ProjektInfo* pi, int32_t actionId) {
    if (pi && pi->pi_Kind == kProjektVip) CreateUndoProjekt(pi, actionId, 0, 0);
}

}  // namespace

int32_t IsCdTrackMarker(const PlayListEntry* m) { return m && (m->ple_Flags & kMarkerCdTrack) ? 1 : 0; }
int32_t IsCdSubIndexMarker(const PlayListEntry* m) { return m && (m->ple_Flags & kMarkerCdSubIndex) ? 1 : 0; }
int32_t IsCdPauseMarker(const PlayListEntry* m) { return m && (m->ple_Flags & kMarkerCdPause) ? 1 : 0; }
int32_t IsCdEndMarker(const PlayListEntry* m) { return m && (m->ple_Flags & kMarkerCdEnd) ? 1 : 0; }

// Hands out the marker's own buffer, not a copy, so a later SetMarkerIsrc on the same marker
// changes the text under the caller.
const char* MarkerIsrc(const PlayListEntry* m) { return m && m->ple_FileName ? m->ple_FileName : ""; }

int32_t SetMarkerIsrc(PlayListEntry* m, const char* isrc) {
    if (!m) return 0;
    // Clearing keeps an existing buffer for reuse and allocates none, so it cannot fail for lack
    // of memory.
    if (!isrc || !*isrc) {
        if (m->ple_FileName) m->ple_FileName[0] = 0;
        return 1;
    }
    if (!m->ple_FileName) {
        m->ple_FileName = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, 1));
        if (!m->ple_FileName) return 0;
        std::memset(m->ple_FileName, 0, kFileNameBytes);
    }
    // Leaves room for 12 characters and the terminator. Longer input is cut without an error, as
    // the form of the code is judged separately by CheckIsrc.
    std::snprintf(m->ple_FileName, kIsrcLength + 1, "%s", isrc);
    return 1;
}

int32_t SnapToCdFrame(ProjektInfo* pi, int32_t position, int32_t roundUp) {
    // Without a rate there is no frame grid, so the position is just kept from going below 0.
    if (!pi || pi->pi_Rate <= 0) return position < 0 ? 0 : position;
    // At 44100 Hz a frame is 588 samples: position 1000 gives 75000 / 44100 = frame 1, so 588, or
    // with roundUp frame 2, so 1176. A position of exactly 588 also goes to 1176 with roundUp.
    int64_t frame = int64_t(position) * kCdFramesPerSecond / pi->pi_Rate;
    if (roundUp) ++frame;
    // Multiplying before dividing keeps the result right to the sample at rates that have no whole
    // number of samples per frame.
    const int64_t snapped = frame * pi->pi_Rate / kCdFramesPerSecond;
    return int32_t(std::clamp<int64_t>(snapped, 0, INT32_MAX));
}

int32_t CheckTrackMarkerSpacing(ProjektInfo* pi, const PlayListEntry* ignore, int32_t position, int32_t showMessage) {
    if (!pi) return 0;
    const int64_t span = FourSeconds(pi);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (m == ignore || !IsCdTrackMarker(m)) continue;
        const int64_t c = m->ple_SourceStart, p = position;
        // Both ends of the span are included, so a distance of exactly 4 seconds is refused. With
        // a track marker at 588000 and 44100 Hz, 411600 to 764400 is blocked and 764401 passes.
        // CheckTocTrackDistances accepts the exact distance.
        if (p == c || (c < p && p <= c + span) || (c - span <= p && p < c)) {
            if (showMessage)
                ShowText(kStrTrackSpacing, "Between two Track Marker must be space larger than 4 Seconds!");
            return 0;
        }
    }
    return 1;
}

// The result is the caller's own name pointer or a static empty text, so it serves as a success
// sign; the entry itself comes back through out.
const char* SetCdMarker(ProjektInfo* pi, int32_t kind, const char* name, int32_t position, int32_t quiet,
                        int32_t moveCursor, int32_t useGivenPosition, int32_t redraw, PlayListEntry** out) {
    if (out) *out = nullptr;
    if (!pi || kind < kCdTrack || kind > kCdEnd) return nullptr;
    static const uint32_t kBits[4] = {kMarkerCdTrack, kMarkerCdSubIndex, kMarkerCdPause, kMarkerCdEnd};
    const char* const given = name ? name : "";
    // Taken before the nested call and NewCursorEntry, so that the cursor move at the end can
    // start from the range as it was on entry.
    const MarkedRange saved = pi->pi_RangeInfo;
    const bool playing = PlaybackRunning != 0;

    // Kept beside the snapped value because the 4-second test below measures from the position
    // asked for, not from its frame.
    const int32_t unsnapped = playing && !useGivenPosition ? GetPlaybackPosition(pi) : position;
    int32_t at = SnapToCdFrame(pi, unsnapped, kind == kCdPause || kind == kCdEnd);

    // Applies to the first track marker unless the place came from running playback. At 44100 Hz a
    // request at 100000 is 2267 ms and moves to 0; one at 200000 is 4535 ms, snaps to 199920 and
    // gets a track marker at 0 before it.
    if (kind == kCdTrack && (useGivenPosition || !playing) && CountCdMarkers(pi, 1) == 0 &&
        !(pi->pi_State & kPsBonusTracks) && !TimesFromFirstTrack()) {
        const int64_t ms = pi->pi_Rate > 0 ? int64_t(unsnapped) * 1000 / pi->pi_Rate : 0;
        if (ms < 4000) {
            at = 0;
        } else if (!FindMarkerAt(pi, 0, 0)) {
            // Recurses one level at most: position 0 gives 0 ms, so the inner call takes the
            // branch above. An entry already standing at 0, plain or not, prevents this extra
            // marker.
            SetCdMarker(pi, kCdTrack, quiet ? "" : given, 0, 0, moveCursor, 1, 1, nullptr);
        }
    }

    // Sub-indices and pauses clash with their own kind at the same place; track and end markers
    // with track starts there or within the spacing. Directly on a track start the test ends
    // before the spacing check, so no message appears.
    PlayListEntry* found = FindMarkerAt(pi, at, 0);
    // Checked before the end marker goes, so that a refusal leaves the list as it was.
    const bool refused = (kind == kCdSubIndex && IsCdSubIndexMarker(found)) ||
                         (kind == kCdPause && IsCdPauseMarker(found)) ||
                         ((kind == kCdTrack || kind == kCdEnd) &&
                          (IsCdTrackMarker(found) || !CheckTrackMarkerSpacing(pi, nullptr, at, !quiet)));
    if (refused) return nullptr;

    // CountCdTracks stops at the first end marker, so one left in front of the new track would
    // hide that track from the count.
    if (PlayListEntry* end = FindByFlags(pi, kMarkerCdEnd);
        end && (kind == kCdEnd || (kind == kCdTrack && at >= end->ple_SourceStart)))
        DeleteMarker(pi, end);
    // Counted after the old end marker went and before the new bit is set, so false means that the
    // CD ruler is about to appear for the first time.
    const bool hadCdMarkers = CountCdMarkers(pi, 0) > 0;

    // Looked up again because the earlier result may be the end marker that was just deleted.
    found = FindMarkerAt(pi, at, 0);
    // The request carries 0 when a plain marker already stands there, and 1 when the place is free
    // or holds a CD marker. Either way the kind bit is added to the entry that comes back.
    const bool plain = found && !(found->ple_Flags & kMarkerCdKinds);
    PlayListEntry* m = NewCursorEntry(pi, CursorRequest{at, given, plain ? 0 : 1});
    if (!m) return nullptr;
    m->ple_Flags |= kBits[kind];
    // Entries are relinked, not recreated, so m stays valid for the caller.
    RenumberCdMarkers(pi);

    if (!playing && moveCursor) {
        const MarkedRange old = pi->pi_RangeInfo;
        // The channels and other fields come from the range on entry; left and right collapse to
        // the marker. DrawMarkedRange gets the state before and after.
        pi->pi_RangeInfo = saved;
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = at;
        svc::view::DrawMarkedRange(pi, &old, &pi->pi_RangeInfo);
    }
    if (CountsChanges(pi)) ++pi->pi_EditCount;
    if (redraw) RedrawAfterCdChange(pi, hadCdMarkers);
    if (out) *out = m;
    return given;
}

void RenumberCdMarkers(ProjektInfo* pi) {
    if (!pi) return;
    ListHeader* list = &pi->pi_MarkerList;
    // One insertion sort pass, with next fetched before n can move. Positions 0, 500, 300 become
    // 0, 300, 500. Entries in order stay put, while a moved one lands in front of others at the
    // same position.
    for (ListNode* n = ListFirst(list); n;) {
        ListNode* next = ListNext(n);
        ListNode* prev = ListPrev(n);
        if (prev && Entry(prev)->ple_SourceStart > Entry(n)->ple_SourceStart) {
            ListUnlink(n, &pi->pi_Markers);
            // Ends as null when n belongs before the whole list.
            ListNode* after = prev;
            while (after && Entry(after)->ple_SourceStart >= Entry(n)->ple_SourceStart) after = ListPrev(after);
            ListInsertAfter(list, n, after, &pi->pi_Markers);
        }
        n = next;
    }
    // Track, sub-index, sub-index, track, sub-index get track numbers 1, 1, 1, 2, 2 and index
    // numbers 1, 2 and 1 for the sub-indices. A sub-index ahead of the first track gets track
    // number 0; pause and end markers keep their old words.
    int32_t track = 0, index = 1;
    int32_t first = -1;
    for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
        PlayListEntry* m = Entry(n);
        if (IsCdTrackMarker(m)) {
            m->ple_Group = uint16_t(++track);
            index = 1;
            if (first < 0) first = m->ple_SourceStart;
        } else if (IsCdSubIndexMarker(m)) {
            m->ple_Value1 = index++;
            m->ple_Group = uint16_t(track);
        }
    }
    // A first track at 88200 and 44100 Hz gives -2000; without a track it is 0. The offset is one
    // global value, so the project renumbered last decides it.
    if (TimesFromFirstTrack() && pi->pi_Rate > 0)
        SmpteOffsetMs = -int32_t(int64_t(std::max(first, 0)) * 1000 / pi->pi_Rate);
}

int32_t CountCdMarkers(ProjektInfo* pi, int32_t tracksOnly) {
    if (!pi) return 0;
    int32_t count = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const uint32_t f = Entry(n)->ple_Flags;
        if (f & kMarkerCdTrack) ++count;
        if (tracksOnly) continue;
        // A marker with track and pause bits therefore counts 2, one with track and end bits 1.
        if (f & (kMarkerCdSubIndex | kMarkerCdPause)) ++count;
        else if ((f & kMarkerCdEnd) && !(f & kMarkerCdTrack)) ++count;
    }
    return count;
}

int32_t CountCdTracks(ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t count = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        // Comes before the end test, so a marker that has both bits still counts.
        if (IsCdTrackMarker(Entry(n))) ++count;
        if (IsCdEndMarker(Entry(n))) break;
    }
    return count;
}

int32_t GetFirstCdTrackPosition(ProjektInfo* pi) {
    const PlayListEntry* m = pi ? FindByFlags(pi, kMarkerCdTrack) : nullptr;
    return m ? m->ple_SourceStart : 0;
}

int32_t GetCdEndPosition(ProjektInfo* pi) {
    if (!pi) return 0;
    if (const PlayListEntry* end = FindByFlags(pi, kMarkerCdEnd)) return end->ple_SourceStart;
    if (pi->pi_Kind != kProjektVip || (pi->pi_State & kPsVipView)) return pi->pi_Length;
    // The floor of 0 covers a negative result from GetLastObjectEnd.
    return std::max(GetLastObjectEnd(pi, 0), 0);
}

PlayListEntry* FindMarkerAt(ProjektInfo* pi, int32_t position, int32_t tolerant) {
    if (!pi) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        // 64-bit, since the difference of two 32-bit positions can overflow. With tolerant the
        // first hit in list order wins: for position 100, an entry at 99 comes back before one at
        // 100.
        const int64_t d = int64_t(Entry(n)->ple_SourceStart) - position;
        if (d == 0 || (tolerant && (d == 1 || d == -1))) return Entry(n);
    }
    return nullptr;
}

int32_t GetNextTrackMarker(ProjektInfo* pi, int32_t position, PlayListEntry** out, int32_t tracksOnly) {
    if (out) *out = nullptr;
    if (!pi) return 0;
    const uint32_t bits = tracksOnly ? kMarkerCdTrack : (kMarkerCdTrack | kMarkerCdPause);
    PlayListEntry* last = nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = Entry(n);
        if (!(m->ple_Flags & bits)) continue;
        // Stopping at the first later marker is right because the list is sorted.
        if (m->ple_SourceStart > position) {
            if (out) *out = m;
            return m->ple_SourceStart;
        }
        last = m;
    }
    // Here out and the result belong to different places: with tracks at 0 and 588000 and the end
    // at 1000000, position 588000 returns 1000000 while out holds the marker at 588000.
    if (out) *out = last;
    return GetCdEndPosition(pi);
}

int32_t GetPrevTrackMarker(ProjektInfo* pi, int32_t position, PlayListEntry** out) {
    if (out) *out = nullptr;
    if (!pi) return 0;
    PlayListEntry* found = nullptr;
    // Runs to the end of the list, so the last match wins, which is the nearest one in a sorted
    // list. A result of 0 may also mean a track at 0; out tells the two apart.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (IsCdTrackMarker(Entry(n)) && Entry(n)->ple_SourceStart <= position) found = Entry(n);
    if (out) *out = found;
    return found ? found->ple_SourceStart : 0;
}

int32_t NearestCdTrackOffset(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    // The place behind the disc end is the first candidate. With tracks at 0 and 588000, the end
    // at 1000000 and the default 88200, position 600000 starts at 488200 and ends at -12000, the
    // track just before it.
    int64_t best = int64_t(GetCdEndPosition(pi)) + Factor("CDPauseInSamples", 88200) - position;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        if (!IsCdTrackMarker(Entry(n))) continue;
        const int64_t d = int64_t(Entry(n)->ple_SourceStart) - position;
        if (std::llabs(d) < std::llabs(best)) best = d;
    }
    return int32_t(std::clamp<int64_t>(best, INT32_MIN, INT32_MAX));
}

int32_t DeleteSelectedCdMarker(ProjektInfo* pi) {
    if (!pi) return 0;
    PlayListEntry* m = pi->pi_CurrentMarker;
    // A current marker that is no longer selected is left alone. The kind is not tested, so a
    // selected plain marker is removed too.
    if (!m || !(m->ple_Flags & kPleSelected)) return 0;
    DeleteMarker(pi, m);
    RenumberCdMarkers(pi);
    if (CountsChanges(pi)) ++pi->pi_EditCount;
    VipUndo(pi, kStrRemoveMarker);
    // Counted after the removal, so taking away the last CD marker repaints the whole window and
    // not just the rulers.
    RedrawAfterCdChange(pi, CountCdMarkers(pi, 0) > 0);
    return 1;
}

void RemoveAllCdMarkers(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n;) {
        // Fetched first, because DeleteMarker takes n out of the list.
        ListNode* next = ListNext(n);
        if (Entry(n)->ple_Flags & kMarkerCdKinds) DeleteMarker(pi, Entry(n));
        n = next;
    }
    // With no track left this also puts the time-code offset back to 0 when times count from the
    // first track.
    RenumberCdMarkers(pi);
    svc::view::RedrawProject(pi);
}

void SetCdMarkersOnObjectEdges(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    const MarkedRange r = pi->pi_RangeInfo;
    const int32_t offset = Factor("CDAutoTimeOffset", 0);
    const uint32_t flags2 = uint32_t(Factor("Flags2", 8)), flags3 = uint32_t(Factor("Flags3", 2));
    // A range without extent or without valid channels stands for the whole time line.
    const bool empty = r.ri_Left == r.ri_Right || r.ri_StartChannel < 0 || r.ri_EndChannel < 0;
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    // The right border is excluded, so an edge exactly on it is left out.
    auto inRange = [&](int32_t e) { return empty || (lo <= e && e < hi); };

    int32_t index = 0, lastEnd = 0;
    bool tookOne = false;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        // Without a range the first track that holds objects is used and the rest are skipped;
        // with one, the tracks from its start channel to its end channel.
        if (empty ? tookOne || ListIsEmpty(&si->si_PlayList) : index < r.ri_StartChannel || index > r.ri_EndChannel)
            continue;
        tookOne = true;
        const PlayListEntry* prev = nullptr;
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Entry(n);
            // A positive offset puts the marker ahead of the sound: a start at 441000 with offset
            // 4410 gives 436590, which SetCdMarker snaps down to 436296 at 44100 Hz.
            const int32_t edge = o->ple_StartZeit - offset;
            // Neighbouring objects of one group form one CD track, so just the first gets a
            // marker; group 0 means ungrouped.
            const bool sameGroup = prev && o->ple_Group && o->ple_Group == prev->ple_Group;
            // With this flag an object that touches or overlaps its predecessor, as in a
            // crossfade, starts no new track.
            const bool overlaps = (flags3 & 0x1000) && prev && o->ple_StartZeit <= prev->ple_EndZeit;
            if (inRange(edge) && !sameGroup && !overlaps) {
                const int32_t at = std::clamp(edge, 0, std::max(pi->pi_Length - 1, 0));
                const PlayListEntry* there = FindMarkerAt(pi, at, 0);
                // Runs quietly, so an object too close to an existing track start gets no marker
                // and no message. The given position is used even during playback.
                if (!IsCdTrackMarker(there)) SetCdMarker(pi, kCdTrack, o->ple_Name, at, 1, 0, 1, 1, nullptr);
            }
            if (flags2 & 0x20000000) {
                const ListNode* nn = ListNext(n);
                const PlayListEntry* next = nn ? Entry(const_cast<ListNode*>(nn)) : nullptr;
                const int32_t gap = o->ple_EndZeit;
                if (next && inRange(gap) && !(next->ple_Group && next->ple_Group == o->ple_Group) && gap >= 0 &&
                    gap < pi->pi_Length && gap < SnapToCdFrame(pi, next->ple_StartZeit, 1) - offset &&
                    !IsCdPauseMarker(FindMarkerAt(pi, gap, 0))) {
                    // Does not go through SetCdMarker, so the pause stands at the exact object end
                    // instead of a frame, and its place in the order is settled by a later
                    // renumbering.
                    if (PlayListEntry* p = NewCursorEntry(pi, CursorRequest{gap, "", 1})) p->ple_Flags |= kMarkerCdPause;
                }
            }
            lastEnd = std::max(lastEnd, o->ple_EndZeit);
            prev = o;
        }
    }
    const int32_t end = std::max(GetLastObjectEnd(pi, 0), lastEnd);
    // Snaps up, so the end does not cut into the last object, and replaces an older end marker. If
    // a track starts within 4 seconds of it the call is refused and the older one stays.
    if (end > 0) SetCdMarker(pi, kCdEnd, "", end, 1, 0, 1, 0, nullptr);
    // Needed even after SetCdMarker, which may have refused or not run, while pauses were added
    // directly.
    RenumberCdMarkers(pi);
    svc::view::DrawTimeRulers(pi);
    if (CountCdMarkers(pi, 0) > 0) svc::view::RedrawProject(pi);
    VipUndo(pi, kStrAutomaticIndices);
}

int32_t CheckTocTrackDistances(ProjektInfo* pi) {
    if (!pi) return 0;
    const PlayListEntry* prev = nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Entry(n);
        if (!IsCdTrackMarker(m)) continue;
        // Comparing neighbours is enough in a sorted list. At 44100 Hz a distance of 176399 fails
        // and 176400 passes.
        if (prev && int64_t(m->ple_SourceStart) - prev->ple_SourceStart < FourSeconds(pi)) {
            char text[256];
            std::snprintf(text, sizeof text,
                          GetResString(kStrTrackTooNear, "The Track Marker %ld is too near on the previous Track "
                                                         "Marker. The minimum distance is 4 seconds!"),
                          long(m->ple_Group));
            ShowMessage(text, kMbOk);
            return 0;
        }
        prev = m;
    }
    return 1;
}

int32_t CheckCdPausesAndIsrc(ProjektInfo* pi) {
    if (!pi) return 0;
    char time[kTimeTextSize], text[512];
    const PlayListEntry* prev = nullptr;
    // prev is null on the first pass, which IsCdPauseMarker takes as no pause.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; prev = Entry(n), n = ListNext(n)) {
        if (IsCdPauseMarker(prev) && IsCdPauseMarker(Entry(n))) {
            FormatProjectTime(time, pi, Entry(n)->ple_SourceStart, 0, 0);
            std::snprintf(text, sizeof text,
                          "Illegal TOC at %s\n\n2 Pause Marker cannot be one after the other between tracks !\n"
                          "Please remove one Pause.",
                          time);
            ShowMessage(text, kMbOk);
            return 0;
        }
    }
    // Stays true until the user chooses to ignore a duplicate; after that the form of the
    // remaining codes is still checked.
    bool duplicates = true;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = Entry(n);
        if (!IsCdTrackMarker(m)) continue;
        char isrc[kIsrcBytes];
        // A copy, because CheckIsrc turns letters to upper case in place and a check should not
        // edit the marker.
        std::snprintf(isrc, sizeof isrc, "%s", MarkerIsrc(m));
        if (!CheckIsrc(isrc)) {
            char where[128];
            FormatProjectTime(time, pi, m->ple_SourceStart, 0, 0);
            std::snprintf(where, sizeof where, "  -  Track %d  -  %s", int(m->ple_Group), time);
            std::snprintf(text, sizeof text, GetResString(kStrIllegalIsrc, "Illegal ISRC%s !"), where);
            ShowMessage(text, kMbOk);
            return 0;
        }
        if (!duplicates || !*isrc) continue;
        for (ListNode* o = ListFirst(&pi->pi_MarkerList); o && duplicates; o = ListNext(o)) {
            const PlayListEntry* other = Entry(o);
            // Ignores case, as codes on the markers may not have been put in upper case.
            if (other == m || !IsCdTrackMarker(other) || strcasecmp(MarkerIsrc(other), isrc) != 0) continue;
            // The time shown is that of the later of the two tracks, whichever was met first.
            const PlayListEntry* later = other->ple_SourceStart > m->ple_SourceStart ? other : m;
            FormatProjectTime(time, pi, later->ple_SourceStart, 0, 0);
            std::snprintf(text, sizeof text, "Error in TOC at %s\n\nSame ISRC code on track %d and on track %d !",
                          time, int(m->ple_Group), int(other->ple_Group));
            if (AskTwoChoices(text, kStrIgnore, kCdMarkersStrCancel, nullptr, 0) != 1) return 0;
            duplicates = false;
        }
    }
    return 1;
}

int32_t CheckIsrc(char* isrc) {
    if (!isrc || !*isrc) return 1;
    if (std::strlen(isrc) != size_t(kIsrcLength)) return 0;
    // The cast matters: isdigit and toupper are undefined for negative char values.
    for (int i = 5; i < kIsrcLength; ++i)
        if (!std::isdigit(static_cast<unsigned char>(isrc[i]))) return 0;
    // Done after the tests, so a refused text stays untouched. "deabc2400017" becomes
    // "DEABC2400017".
    for (int i = 0; i < 5; ++i) isrc[i] = char(std::toupper(static_cast<unsigned char>(isrc[i])));
    return 1;
}

int32_t IsCdArrangeMode(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || !(pi->pi_State & kPsCdArrange)) return 0;
    // The fallback 0 leaves bit 0x10 clear, so the mode is available without the setting.
    return (uint32_t(Factor("Flags", 0)) & 0x10u) ? 0 : 1;
}
