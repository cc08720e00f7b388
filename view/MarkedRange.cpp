/*
 * Keeps a project's marked range and the visible span of its panes, and redraws what changes in
 * either. Commands build a modified copy of the range and hand it to ChangeMarkedRange, which
 * draws the difference, stores the copy and updates rulers, displays and undo. Pane changes are
 * made on the first track, spread to the others by SyncPaneRange, and drawn by RedrawChangedPanes,
 * which compares each pane with its last drawn values. A range whose borders coincide is the
 * cursor, and a track span of -1 means that no tracks are set.
 */
#include "view/MarkedRange.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/services/EditUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/PartnerService.h"
#include "controls/services/SurfacesUiService.h"
#include "controls/services/UndoUiService.h"
#include "controls/services/VideoUiService.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/playback/Transport.h"
#include "view/PaneScroll.h"
#include "view/Snap.h"
#include "view/TitleDisplay.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/ViewSnapshots.h"

namespace {

SampleInfo* Track(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }

// The tracks pane p shows, [first, end); an unset span means all tracks.
void MarkedRangeShownTracks(ProjektInfo* pi, int32_t p, int32_t* first, int32_t* end) {
    const int32_t count = TrackCount(pi);
    int32_t a = std::clamp(pi->pi_VisibleStartChannels[p], 0, count);
    int32_t b = std::clamp(pi->pi_VisibleEndChannels[p], 0, count);
    // A span of 0 to 0, or one left empty by the clamping, falls back to all tracks.
    if (b <= a) a = 0, b = count;
    *first = a;
    *end = b;
}

// Calls f with the pane, the track index, the track and whether it is the first one shown in that
// pane. A track shown in two panes is visited twice.
template <class F>
void ForEachShownTrack(ProjektInfo* pi, F f) {
    const int32_t panes = PaneCount(pi);
    for (int32_t p = 0; p < panes; ++p) {
        int32_t first = 0, end = 0;
        MarkedRangeShownTracks(pi, p, &first, &end);
        int32_t index = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && index < end; t = ListNext(t), ++index)
            if (index >= first) f(p, index, Track(t), index == first);
    }
}

template <class F>
void ForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) f(Track(t));
}

bool IsEmpty(const MarkedRange& r) { return r.ri_Left == r.ri_Right; }

// The stored pane number may exceed the current pane count, so it is clamped before it indexes
// si_Panes.
int32_t ActivePane(const ProjektInfo* pi) {
    return std::clamp(pi->pi_ActiveDisplay, 0, PaneCount(pi) - 1);
}

// Callers add and subtract in 64 bits and narrow only here, so positions near the int32 limits
// can't wrap.
int32_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::clamp(v, lo, hi)); }


// Both ends belong to the span, and a start of -1 contains no track.
bool TrackInSpan(const MarkedRange* r, int32_t track) {
    return r->ri_StartChannel >= 0 && track >= r->ri_StartChannel && track <= r->ri_EndChannel;
}

// One saved range shared by all projects; SaveRangeAtClick overwrites it and nothing here clears
// it.
MarkedRange gRangeAtClick;
bool gRangeAtClickSaved = false;

// Order, bounds and the follow-up steps shared by the range-moving commands.
void ApplyMovedRange(ProjektInfo* pi, MarkedRange* r, int32_t kind, int32_t playFlag, bool notifySync) {
    const int32_t length = pi->pi_Length;
    r->ri_Left = std::clamp(r->ri_Left, 0, length);
    // The left border wins over the right one: in a project of length 1000, 700 to 400 becomes the
    // cursor at 700.
    r->ri_Right = std::clamp(r->ri_Right, r->ri_Left, length);
    svc::partner::SendCursorPosition(pi, r->ri_Left);
    (void)playFlag;  // the transport restarts from the new cursor either way
    if (PlaybackRunning) RestartPlayback(pi, 0);
    // Wave projects and wave views have no track choice, so the span covers 0 to pi_Mode - 1, for
    // instance 0 to 1 when pi_Mode is 2.
    if (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)) {
        r->ri_StartChannel = 0;
        r->ri_EndChannel = std::max(0, pi->pi_Mode - 1);
    }
    // A cursor loses its track span here, and FillRangeTracks then leaves it at -1 because it
    // skips empty ranges.
    if (IsEmpty(*r)) ClearRangeTracks(pi, r);
    FillRangeTracks(pi, r);
    // The range must be stored before the next steps, which read pi_RangeInfo and not r.
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    // Kind 6, the jump to the start or end, is the one that scrolls without a margin.
    EnsureRangeVisible(pi, kind != 6);
    if (notifySync) svc::midiui::NotifyPositionChange(pi, pi->pi_RangeInfo.ri_Left);
    PushRangeHistory(pi);
}

}  // namespace

// The result stays within 1 to 3, as si_Panes is indexed with panes 0 to 2; a null project counts
// as one pane.
int32_t PaneCount(const ProjektInfo* pi) { return pi ? std::clamp(pi->pi_Displays, 1, 3) : 1; }

MarkedRange* GetRangeRecord(ProjektInfo* pi) { return pi ? &pi->pi_RangeInfo : nullptr; }

// When both ranges are non-empty and, in a virtual project, both include the track, one call gets
// old and new together. Otherwise the old mark and the new one are passed in separate calls, and
// two equal ranges draw nothing on this path.
void DrawRangeChange(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* o, const MarkedRange* n) {
    if (!pi || !o || !n) return;
    const bool vip = pi->pi_Kind == kProjektVip;
    if (!IsEmpty(*o) && !IsEmpty(*n) && (!vip || (TrackInSpan(o, track) && TrackInSpan(n, track)))) {
        ViewCalls.DrawRangeMark(pi, track, pv, o, n, nullptr);
    } else if (o->ri_Left != n->ri_Left || o->ri_Right != n->ri_Right || o->ri_StartChannel != n->ri_StartChannel ||
               o->ri_EndChannel != n->ri_EndChannel) {
        ViewCalls.DrawRangeMark(pi, track, pv, o, nullptr, nullptr);
        ViewCalls.DrawRangeMark(pi, track, pv, nullptr, n, nullptr);
    }
}

namespace {
// A counter shared by all projects that orders events, not a time. Each range change or object
// selection takes the next number, so the larger stamp is the later event.
uint64_t SelectionClock = 0;
}  // namespace

// Without a view state the answer is true; equal stamps give false.
bool RangeChangedAfterObjectSelection(ProjektInfo* pi) {
    const ProjektViewState* vs = ViewStateOf(pi, false);
    return !vs || vs->vw_RangeStamp > vs->vw_ObjectStamp;
}

void NoteObjectSelection(ProjektInfo* pi) {
    if (ProjektViewState* state = ViewStateOf(pi, false)) state->vw_ObjectStamp = ++SelectionClock;
}

// The marks are drawn from the copies before the record is overwritten. Rulers, displays and undo
// follow afterwards, so that they can read the new range from the project. The range history is
// left to the callers.
void ChangeMarkedRange(ProjektInfo* pi, MarkedRange* current, const MarkedRange* next, int32_t redrawTexts) {
    if (!pi || !current || !next) return;
    // Both ranges are copied first, so next may point at the same record as current.
    const MarkedRange old = *current;
    const MarkedRange target = *next;
    ForEachShownTrack(pi, [&](int32_t p, int32_t index, SampleInfo* si, bool) {
        DrawRangeChange(pi, index, &si->si_Panes[p], &old, &target);
    });
    *current = target;
    const bool moved = old.ri_Left != target.ri_Left || old.ri_Right != target.ri_Right;
    const bool tracks = old.ri_StartChannel != target.ri_StartChannel || old.ri_EndChannel != target.ri_EndChannel;
    // Only a shown project keeps the stamp (its view state goes with its window).
    if ((moved || tracks) && current == &pi->pi_RangeInfo)
        if (ProjektViewState* state = ViewStateOf(pi, false)) state->vw_RangeStamp = ++SelectionClock;
    // A full ruler redraw is needed only if a range with some width has moved; for a bare cursor,
    // updating the ruler cursors is enough.
    if ((!IsEmpty(old) || !IsEmpty(target)) && moved)
        ViewCalls.DrawTimeRulers(pi);
    else
        ViewCalls.UpdateRulerCursors(pi);
    if (redrawTexts) UpdateRangeDisplays(pi, 1, 0);
    svc::undoui::StoreRangeInUndo(pi);
}

void DrawMarkedRange(ProjektInfo* pi, const MarkedRange* record, ui::DC* dc) {
    if (!pi) return;
    const MarkedRange* r = record ? record : &pi->pi_RangeInfo;
    ForEachShownTrack(pi, [&](int32_t p, int32_t index, SampleInfo* si, bool) {
        ViewCalls.DrawRangeMark(pi, index, &si->si_Panes[p], nullptr, r, dc);
    });
    ViewCalls.UpdateRulerCursors(pi);
}

// An end at or before the start sets the cursor. With length 1000, 500 to 300 gives the cursor at
// 500, and 500 to 2000 gives 500 to 1000.
void SetMarkedRange(ProjektInfo* pi, int32_t start, int32_t end) {
    if (!pi || pi->pi_Length <= 0) return;
    const int32_t length = pi->pi_Length;
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Left = std::clamp(start, 0, length);
    next.ri_Right = end > 0 && end > next.ri_Left ? std::min(end, length) : next.ri_Left;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
    PushRangeHistory(pi);
}

// Slot 0 holds the newest range, and a cursor is not recorded.
void PushRangeHistory(ProjektInfo* pi) {
    if (!pi || IsEmpty(pi->pi_RangeInfo)) return;
    MarkedRange* h = pi->pi_RangeHistory;
    const MarkedRange& r = pi->pi_RangeInfo;
    // With unchanged borders slot 0 is overwritten without shifting, so a change of tracks alone
    // updates the entry and does not push out the oldest one.
    if (h[0].ri_Left != r.ri_Left || h[0].ri_Right != r.ri_Right)
        std::memmove(&h[1], &h[0], sizeof(MarkedRange) * (kRangeHistory - 1));
    h[0] = r;
}

// The recalled range leaves the history and the replaced one goes in behind the remaining entries,
// so repeated calls cycle through them. With A marked and B, C stored, B becomes the range and the
// history is C, A.
void RecallLastRange(ProjektInfo* pi) {
    if (!pi || IsEmpty(pi->pi_RangeHistory[0])) return;
    MarkedRange* h = pi->pi_RangeHistory;
    const MarkedRange saved = pi->pi_RangeInfo;
    const MarkedRange recalled = h[0];
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &recalled, 1);
    std::memmove(&h[0], &h[1], sizeof(MarkedRange) * (kRangeHistory - 1));
    // Clearing the last slot ensures a free place for the replaced range.
    h[kRangeHistory - 1] = MarkedRange{};
    if (!IsEmpty(saved))
        for (int32_t i = 0; i < kRangeHistory; ++i)
            if (IsEmpty(h[i])) {
                h[i] = saved;
                break;
            }
}

// Builds the new range for one kind of step and leaves bounds, drawing and history to
// ApplyMovedRange. While a range is being dragged, nothing moves and the present range is only
// recorded.
void MoveRangeTowardStart(ProjektInfo* pi, int32_t kind, int32_t amount, int32_t playFlag) {
    if (!pi || pi->pi_Length <= 0) return;
    if (RangeDrag.rd_Active) {
        PushRangeHistory(pi);
        return;
    }
    MarkedRange r = pi->pi_RangeInfo;
    const int64_t l = r.ri_Left, e = r.ri_Right, a = amount;
    auto floor0 = [](int64_t v) { return int32_t(v < 1 ? 0 : std::min<int64_t>(v, INT32_MAX)); };
    switch (kind) {
        case 0:
            // The borders stop at 0 one by one, so a range can shrink there: 100 to 300 moved by
            // 200 becomes 0 to 100.
            r.ri_Left = floor0(l - a);
            r.ri_Right = floor0(e - a);
            break;
        case 1:
            r.ri_Left = l - a <= 0 ? 0 : int32_t(l - a);
            break;
        case 2:
            r.ri_Right = floor0(e - a);
            // The right border pushes the left one along: 100 to 300 with the end moved by 250
            // becomes the cursor at 50.
            if (r.ri_Right < r.ri_Left) r.ri_Left = r.ri_Right;
            break;
        case 3: r.ri_Right = r.ri_Left; break;
        case 4: r.ri_Left = 0; break;
        case 5:
            // Steps to the adjoining range of equal length: 400 to 600 becomes 200 to 400. If that
            // would begin before 0, the range stays.
            if (2 * l - e >= 0) {
                r.ri_Left = int32_t(2 * l - e);
                r.ri_Right = int32_t(l);
            }
            break;
        case 6: r.ri_Left = r.ri_Right = 0; break;
        case 8: r.ri_Left = r.ri_Right = Clamp64(l - a, 0, INT32_MAX); break;
        // Here amount is an absolute position, not a distance.
        case 9: r.ri_Left = r.ri_Right = std::max(0, amount); break;
        default: break;
    }
    ApplyMovedRange(pi, &r, kind, playFlag, true);
}

// Mirrors MoveRangeTowardStart with the project length as upper bound, but sends no position
// change to the MIDI service.
void MoveRangeTowardEnd(ProjektInfo* pi, int32_t kind, int32_t amount, int32_t playFlag) {
    if (!pi || pi->pi_Length <= 0) return;
    if (RangeDrag.rd_Active) {
        PushRangeHistory(pi);
        return;
    }
    const int64_t len = pi->pi_Length;
    MarkedRange r = pi->pi_RangeInfo;
    const int64_t l = r.ri_Left, e = r.ri_Right, a = amount;
    switch (kind) {
        case 0:
            r.ri_Left = Clamp64(l + a, 0, len);
            r.ri_Right = Clamp64(e + a, 0, len);
            break;
        case 1:
            r.ri_Left = Clamp64(l + a, 0, len);
            // The left border pushes the right one along: 100 to 300 with the start moved by 400
            // becomes the cursor at 500.
            if (r.ri_Left > r.ri_Right) r.ri_Right = r.ri_Left;
            break;
        case 2: r.ri_Right = Clamp64(e + a, 0, len); break;
        case 3: r.ri_Left = r.ri_Right; break;
        case 4: r.ri_Right = int32_t(len); break;
        case 5:
            // With length 1000, 400 to 600 becomes 600 to 800, while 700 to 900 would end at 1100
            // and therefore stays.
            if (2 * e - l <= len) {
                r.ri_Left = int32_t(e);
                r.ri_Right = int32_t(2 * e - l);
            }
            break;
        case 6: {
            int32_t to = int32_t(len);
            if (pi->pi_Kind == kProjektVip) {
                const int32_t last = svc::editui::GetLastObjectEnd(pi);
                // A negative result means no usable object end, and the project length is kept as
                // the target.
                if (last >= 0) to = last;
            }
            r.ri_Left = r.ri_Right = to;
            break;
        }
        case 7:
            r.ri_Left = 0;
            r.ri_Right = int32_t(len);
            SetFullVerticalRange(pi, &r);
            break;
        case 8: r.ri_Left = r.ri_Right = Clamp64(l + a, 0, len); break;
        default: break;
    }
    ApplyMovedRange(pi, &r, kind, playFlag, false);
}

// Bit 0 of which gives the direction and the values 0 and 1 pick the left border, so 3 moves the
// right border toward the end. This path does not add to the range history.
void StepRangeBorder(ProjektInfo* pi, int32_t which) {
    if (!pi || which < 0 || which > 3) return;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return;
    const PaneView& pv = first->si_Panes[ActivePane(pi)];
    const int32_t direction = (which & 1) ? 1 : -1;
    MarkedRange r = pi->pi_RangeInfo;
    // A reference into the local copy, so writing border changes r but not yet the project.
    int32_t& border = which < 2 ? r.ri_Left : r.ri_Right;
    const int32_t snapped = RangeBorderSnapStep(pi, border, direction);
    if (snapped >= 0) {
        border = snapped;
    } else {
        const int64_t span = int64_t(pv.pv_VisibleEnd) - pv.pv_VisibleStart;
        // Without a snap point the border moves by one pixel's worth: 48000 units over 800 pixels
        // give 60. Close zooms still move by at least 1.
        const int64_t step = pv.pv_Width > 0 ? std::max<int64_t>(1, span / pv.pv_Width) : 1;
        border = Clamp64(int64_t(border) + direction * step, INT32_MIN, INT32_MAX);
    }
    r.ri_Left = std::clamp(r.ri_Left, 0, pi->pi_Length);
    r.ri_Right = std::clamp(r.ri_Right, 0, pi->pi_Length);
    // A border may cross the other: 100 to 105 with the left one moved by 60 gives 160 and 105,
    // which are swapped to 105 to 160.
    if (r.ri_Left > r.ri_Right) std::swap(r.ri_Left, r.ri_Right);
    FillRangeTracks(pi, &r);
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
}

// Scrolls the active pane until the left border is in view, keeping the zoom width. The right
// border is not considered.
void EnsureRangeVisible(ProjektInfo* pi, int32_t withMargin) {
    if (!pi) return;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return;
    const int32_t pane = ActivePane(pi);
    PaneView& pv = first->si_Panes[pane];
    const int64_t width = int64_t(pv.pv_VisibleEnd) - pv.pv_VisibleStart;
    if (width <= 0) return;
    const int64_t margin = withMargin ? width / 12 : 0;
    const int64_t s = pi->pi_RangeInfo.ri_Left;
    int64_t start = pv.pv_VisibleStart;
    // With 0 to 1200 visible the margin is 100. A border at 1150 lies past 1100, so the view
    // becomes 1050 to 2250 if the project is long enough.
    if (s > pv.pv_VisibleEnd - margin) {
        start = s - margin;
        if (start + width > pi->pi_Length) start = pi->pi_Length - width;
        start = std::max<int64_t>(0, start);
    } else if (s < pv.pv_VisibleStart + margin) {
        // Toward the start the border lands near the right edge: with 2400 to 3600 visible and the
        // border at 2450, the view becomes 1350 to 2550.
        start = std::max<int64_t>(0, s + margin - width);
    }
    pv.pv_VisibleStart = Clamp64(start, INT32_MIN, INT32_MAX);
    pv.pv_VisibleEnd = Clamp64(start + width, INT32_MIN, INT32_MAX);
    // Only the first track's pane was changed, so the span must be copied to the others before the
    // panes are compared and redrawn.
    SyncPaneRange(pi, pane, 0, 0);
    RedrawChangedPanes(pi, 1);
}

void ClearRangeTracks(ProjektInfo* pi, MarkedRange* record) {
    if (!pi) return;
    MarkedRange* r = record ? record : &pi->pi_RangeInfo;
    r->ri_StartChannel = r->ri_EndChannel = -1;
}

// Acts only on a non-empty range with no tracks set. It takes the tracks of the newest history
// entry, or the current track if that gives none.
void FillRangeTracks(ProjektInfo* pi, MarkedRange* record) {
    if (!pi) return;
    MarkedRange* r = record ? record : &pi->pi_RangeInfo;
    if (r->ri_StartChannel != -1 || r->ri_EndChannel != -1 || IsEmpty(*r)) return;
    // An empty slot was never written: its words say nothing about tracks.
    const MarkedRange& last = pi->pi_RangeHistory[0];
    if (!IsEmpty(last)) {
        r->ri_StartChannel = last.ri_StartChannel;
        r->ri_EndChannel = last.ri_EndChannel;
    }
    if (r->ri_StartChannel == -1 && r->ri_EndChannel == -1) r->ri_StartChannel = r->ri_EndChannel = CurrentTrackOf(pi);
}

// The height is either the fixed full range or half of the first track's value limits. Without
// tracks the second case leaves it unchanged.
void SetFullVerticalRange(ProjektInfo* pi, MarkedRange* r) {
    if (!pi || !r) return;
    if (pi->pi_FullHeightRanges) {
        r->ri_Top = kFullRangeTop;
        r->ri_Bottom = kFullRangeBottom;
    } else if (SampleInfo* first = FirstTrack(pi)) {
        r->ri_Top = first->si_MaxValue / 2;
        r->ri_Bottom = first->si_MinValue / 2;
    }
}

void SaveRangeAtClick(ProjektInfo* pi) {
    if (!pi) return;
    gRangeAtClick = pi->pi_RangeInfo;
    gRangeAtClickSaved = true;
}

// Falls back to the project's present range, and without a project fills the record with 0xFF
// bytes, which makes its int32 fields -1.
void GetRangeAtClick(ProjektInfo* pi, MarkedRange* out) {
    if (!out) return;
    if (gRangeAtClickSaved)
        *out = gRangeAtClick;
    else if (pi)
        *out = pi->pi_RangeInfo;
    else
        std::memset(out, 0xFF, sizeof *out);
}

void SetCursorToPlayPosition(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t play = ViewCalls.GetPlayPosition(pi);
    if (play >= 0) {
        MarkedRange r = pi->pi_RangeInfo;
        r.ri_Left = r.ri_Right = play;
        svc::partner::SendCursorPosition(pi, play);
        ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    }
    // Slot 0 is written directly because PushRangeHistory would refuse an empty range; this also
    // happens when the play position is negative.
    pi->pi_RangeHistory[0] = pi->pi_RangeInfo;
}

void MarkActivePane(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t active = pi->pi_ActiveDisplay;
    ForEachTrack(pi, [&](SampleInfo* si) {
        for (int32_t p = 0; p < 3; ++p) si->si_Panes[p].pv_Active = p == active ? 1 : 0;
    });
}

void SetActivePane(ProjektInfo* pi, int32_t pane) {
    if (!pi || pane < 0) return;
    // A number past the last pane wraps to 0, so with two panes stepping on from pane 1 returns to
    // pane 0.
    if (pane >= PaneCount(pi)) pane = 0;
    if (pane == pi->pi_ActiveDisplay) return;
    pi->pi_ActiveDisplay = pane;
    MarkActivePane(pi);
    ViewCalls.InvalidatePanes(pi);
}

// The last drawn values are not copied, so RedrawChangedPanes can still see that the target pane
// has changed.
void CopyPaneView(ProjektInfo* pi, int32_t fromPane, int32_t toPane) {
    if (!pi || fromPane < 0 || fromPane > 2 || toPane < 0 || toPane > 2) return;
    ForEachTrack(pi, [&](SampleInfo* si) {
        const PaneView& a = si->si_Panes[fromPane];
        PaneView& b = si->si_Panes[toPane];
        b.pv_Width = a.pv_Width;
        b.pv_Height = a.pv_Height;
        b.pv_UpperValue = a.pv_UpperValue;
        b.pv_LowerValue = a.pv_LowerValue;
        b.pv_VisibleStart = a.pv_VisibleStart;
        b.pv_VisibleEnd = a.pv_VisibleEnd;
        b.pv_Zoom = a.pv_Zoom;
    });
}

static void CopySpanToTracks(ProjektInfo* pi, int32_t pane, const PaneView& master) {
    ForEachTrack(pi, [&](SampleInfo* si) {
        PaneView& v = si->si_Panes[pane];
        // The master is itself a pane of one of these tracks and needs no copy.
        if (&v == &master) return;
        v.pv_UpperValue = master.pv_UpperValue;
        v.pv_LowerValue = master.pv_LowerValue;
        v.pv_VisibleStart = master.pv_VisibleStart;
        v.pv_VisibleEnd = master.pv_VisibleEnd;
        v.pv_Zoom = master.pv_Zoom;
    });
}

// Spreads the first track's view of the pane to all tracks and, if keepPartner is set, lets the
// coupled pane follow. Call it after changing the first track's pane, because the other tracks'
// values are overwritten.
void SyncPaneRange(ProjektInfo* pi, int32_t pane, int32_t keepPartner, int32_t offset) {
    if (!pi) return;
    if (pane < 0) pane = 0;
    if (pane > 2) return;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return;
    const PaneView& master = first->si_Panes[pane];
    CopySpanToTracks(pi, pane, master);
    const int32_t panes = PaneCount(pi);
    int32_t partner = -1;
    // With two panes, pane 0 leads pane 1 but not the reverse. With three, panes 1 and 2 lead each
    // other and pane 0 stands alone.
    if (panes == 2 && pane == 0) partner = 1;
    if (panes == 3 && pane == 1) partner = 2;
    if (panes == 3 && pane == 2) partner = 1;
    if (keepPartner && partner >= 0) {
        PaneView& pv = first->si_Panes[partner];
        const int64_t width = int64_t(master.pv_VisibleEnd) - master.pv_VisibleStart;
        const int64_t partnerWidth = int64_t(pv.pv_VisibleEnd) - pv.pv_VisibleStart;
        // A different width is matched first and the offset is then ignored; the partner is
        // shifted only when the widths already agree.
        if (width != partnerWidth) {
            ZoomPaneToWidth(pi, &pv, int32_t(std::clamp<int64_t>(width, 0, INT32_MAX)), -1);
            CopySpanToTracks(pi, partner, pv);
        } else if (offset != 0) {
            ForEachTrack(pi, [&](SampleInfo* si) {
                PaneView& v = si->si_Panes[partner];
                int64_t shift = offset;
                shift = std::max<int64_t>(shift, -int64_t(v.pv_VisibleStart));
                shift = std::min<int64_t>(shift, int64_t(pi->pi_Length) - v.pv_VisibleEnd);
                // If the pane already reaches past the limit, the clamping would turn the shift
                // round. An end at 1100 in a length of 1000 makes +50 into -100, so the pane
                // stays.
                if ((offset > 0 && shift < 0) || (offset < 0 && shift > 0)) shift = 0;
                v.pv_VisibleStart = int32_t(v.pv_VisibleStart + shift);
                v.pv_VisibleEnd = int32_t(v.pv_VisibleEnd + shift);
            });
        }
    }
    svc::undoui::StoreViewInUndo(pi);
}

// An anchor inside the view keeps its relative place: in 0 to 1000, anchor 250 and width 400 give
// 150 to 550, with the anchor still a quarter in. Other anchors, such as -1, centre on the left
// border of the range or on the middle of the view.
void ZoomPaneToWidth(ProjektInfo* pi, PaneView* pv, int32_t width, int32_t anchor) {
    if (!pi || !pv) return;
    const int64_t w = std::max(2, width);
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd;
    int64_t ns;
    if (anchor >= 0 && anchor >= s && anchor <= e) {
        const double f = e > s ? double(anchor - s) / double(e - s) : 0.5;
        ns = anchor - int64_t(std::llround(double(w) * f));
    } else {
        const MarkedRange& r = pi->pi_RangeInfo;
        bool onRange = r.ri_Left >= s && r.ri_Left < e;
        // A range that lies wholly in view and starts exactly at its left edge doesn't count as
        // centre; the middle of the view is used.
        if (onRange && !IsEmpty(r) && r.ri_Right >= s && r.ri_Right <= e) onRange = r.ri_Left > s;
        const int64_t centre = onRange ? r.ri_Left : (s + e) / 2;
        ns = centre - w / 2;
    }
    int64_t ne = ns + w;
    // The view is shifted back to end at the project length: 800 to 1200 in a length of 1000
    // becomes 600 to 1000.
    if (ne > pi->pi_Length) {
        ns -= ne - pi->pi_Length;
        ne = pi->pi_Length;
    }
    // A width above the project length is kept, so width 400 in a length of 300 shows 0 to 400.
    if (ns < 0) {
        ne -= ns;
        ns = 0;
    }
    pv->pv_VisibleStart = Clamp64(ns, 0, INT32_MAX);
    pv->pv_VisibleEnd = Clamp64(ne, 0, INT32_MAX);
}

// Records the present view as the state that RedrawChangedPanes compares against.
void MarkPaneViewDrawn(PaneView* pv) {
    if (!pv) return;
    pv->pv_LastUpperValue = pv->pv_UpperValue;
    pv->pv_LastLowerValue = pv->pv_LowerValue;
    pv->pv_LastVisibleStart = pv->pv_VisibleStart;
    pv->pv_LastVisibleEnd = pv->pv_VisibleEnd;
    pv->pv_LastZoom = pv->pv_Zoom;
}

void RedrawChangedPanes(ProjektInfo* pi, int32_t drawScrollBars) {
    if (!pi) return;
    bool rulers = false;
    ForEachShownTrack(pi, [&](int32_t p, int32_t index, SampleInfo* si, bool firstShown) {
        const PaneView& v = si->si_Panes[p];
        const bool vertical = v.pv_UpperValue != v.pv_LastUpperValue || v.pv_LowerValue != v.pv_LastLowerValue ||
                              v.pv_Zoom != v.pv_LastZoom;
        const bool span = v.pv_VisibleStart != v.pv_LastVisibleStart || v.pv_VisibleEnd != v.pv_LastVisibleEnd;
        if (!vertical && !span) return;
        ViewCalls.DrawTrackInPane(pi, index, p);
        // Tracks share the pane's view, so the first shown one stands for all of them in the steps
        // that are needed once per pane.
        if (!firstShown) return;
        rulers = true;
        if (drawScrollBars) {
            if (vertical) ViewCalls.DrawPaneScrollBar(pi, p, 1);
            if (span) ViewCalls.DrawPaneScrollBar(pi, p, 0);
        }
        // The video follows pane 0 only, and only when its horizontal span has changed.
        if (p == 0 && span) {
            const MarkedRange& r = pi->pi_RangeInfo;
            svc::videoui::ShowRangeInVideo(pi, std::min(r.ri_Left, r.ri_Right), std::max(r.ri_Left, r.ri_Right), 0);
        }
    });
    if (rulers) ViewCalls.DrawTimeRulers(pi);
    svc::surfacesui::NotifyViewChanged(pi);
}

// Puts the cursor at 0 and shows the whole length at zoom 1. All three panes are set, not only the
// shown ones, so that a pane opened later has valid values.
void InitProjectView(ProjektInfo* pi) {
    if (!pi) return;
    MarkedRange& r = pi->pi_RangeInfo;
    r.ri_Left = r.ri_Right = 0;
    SetFullVerticalRange(pi, &r);
    const int32_t length = std::max(0, pi->pi_Length);
    const int32_t active = pi->pi_ActiveDisplay;
    ForEachTrack(pi, [&](SampleInfo* si) {
        for (int32_t p = 0; p < 3; ++p) {
            PaneView& v = si->si_Panes[p];
            v.pv_UpperValue = float(si->si_MaxValue);
            v.pv_LowerValue = float(si->si_MinValue);
            v.pv_VisibleStart = 0;
            v.pv_VisibleEnd = length;
            v.pv_Zoom = 1.0f;
            v.pv_PaneIndex = p;
            v.pv_Active = p == active ? 1 : 0;
            // With the drawn values equal to the current ones, RedrawChangedPanes finds no
            // difference until the view is changed.
            MarkPaneViewDrawn(&v);
        }
    });
    ResetViewSnapshots(pi);
}
