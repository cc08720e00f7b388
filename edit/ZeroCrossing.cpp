/*
 * Moves a border of the marked range to a sign change of the waveform, or gives the range a stored
 * length. RangeToZeroCrossing works on ordered copies of the borders: a wave project passes them
 * straight to SnapToZeroCrossing, a virtual one goes through SnapThroughObjects, which translates
 * the border into an object's source and keeps the smallest move. The two search functions count
 * in samples and return values offset from the crossing, which SnapToZeroCrossing corrects while
 * converting to frames. Both commands end in ChangeRange, which stores the new range before
 * redrawing.
 */
#include "edit/ZeroCrossing.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/EngineService.h"
#include "core/services/ViewService.h"
#include "engine/playback/Transport.h"

namespace {

constexpr uint32_t kKeepBorders = 0x40;

// Anything but 2 counts as one channel, so the step is never 0 and can be divided by.
int64_t Channels(const SampleInfo* si) { return si->si_Channels == 2 ? 2 : 1; }

// A zero s is opposite to 0.1 and to -0.1 alike, while a zero x never matches, so a search runs on
// through silence.
bool Opposite(float s, float x) { return (s >= 0 && x < 0) || (s <= 0 && x > 0); }

// The project's marked range becomes `next`, its displays follow.
void ChangeRange(ProjektInfo* pi, const MarkedRange& next, bool displays) {
    // Copied before the assignment, because the redraw needs the old borders beside the new ones.
    const MarkedRange old = pi->pi_RangeInfo;
    pi->pi_RangeInfo = next;
    svc::view::DrawMarkedRange(pi, &old, &pi->pi_RangeInfo);
    if (displays) svc::view::UpdateRangeDisplays(pi, 1, 0);
}

bool StartType(int32_t type) { return type == kZeroStartNext || type == kZeroStartPrev; }

}  // namespace

// In a virtual project the border moves by the smallest move that the object it lies in (in
// a wave-view VIP: any object) finds in its source; the track of that object, or -1.
int32_t SnapThroughObjects(ProjektInfo* pi, int32_t type, int32_t* lo, int32_t* hi) {
    constexpr int64_t kNone = 0x3FFFFFFF;
    int64_t best = kNone;
    int32_t bestTrack = -1;
    // The candidate is chosen from pi_RangeInfo, not from lo and hi, so the caller must pass the
    // borders the project holds at that moment.
    PlayListEntry* candidate = FindObjectForZeroCrossing(pi, type);
    const bool everyObject = (pi->pi_State & kPsVipView) != 0;
    const bool start = StartType(type);
    const int32_t border = start ? *lo : *hi;
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t)
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            if ((!everyObject && o != candidate) || !o->ple_SI) continue;
            if (border < o->ple_StartZeit || border > o->ple_EndZeit) continue;
            // Project time to source frame: border 1000 in an object that starts at 400 and plays
            // its source from 5000 gives 5600.
            const int64_t source = int64_t(border) - o->ple_StartZeit + o->ple_SourceStart;
            if (source < 0 || source > INT32_MAX) continue;
            int32_t s = int32_t(source), e = int32_t(source);
            SnapToZeroCrossing(o->ple_SI, type, &s, &e);
            const int64_t moved = start ? s : e;
            // A crossing outside the stretch of source the object plays is rejected; ple_SourceEnd
            // itself is already outside.
            if (moved < o->ple_SourceStart || moved >= o->ple_SourceEnd) continue;
            // Strictly smaller, so of two equal moves the one found first in track order stays.
            if (std::llabs(moved - source) < std::llabs(best)) {
                best = moved - source;
                bestTrack = t;
            }
        }
    // The move found in the source applies unchanged in project time: 5600 to 5588 takes the
    // border from 1000 to 988.
    if (best != kNone) (start ? *lo : *hi) = int32_t(std::clamp<int64_t>((start ? *lo : *hi) + best, 0, INT32_MAX));
    return bestTrack;
}

int64_t NextZeroCrossing(SampleInfo* si, int64_t p) {
    if (!si || p < 0 || p >= si->si_Size) return p;
    const int64_t ch = Channels(si), n = si->si_Size;
    VPointer* vp = CreateSamplePointer(si, uint32_t(p), kVpRead, "ZERO", __LINE__, 0);
    if (!vp) return p;
    const float s = PeekSample(vp);
    int64_t result = n;
    // Mono values 0.2, 0.1, -0.3 searched from p = 0 match at i = 2 and give 3.
    for (int64_t i = p + ch; i < n; i += ch) {
        SkipSamples(vp, int32_t(ch));
        if (Opposite(s, PeekSample(vp))) {
            // Leaves the loop instead of returning, so that the pointer is still freed below.
            result = i + ch;
            break;
        }
    }
    FreeVPointer(vp, "ZERO", __LINE__);
    return result;
}

int64_t PrevZeroCrossing(SampleInfo* si, int64_t p) {
    if (!si) return p;
    const int64_t ch = Channels(si);
    // SnapToZeroCrossing adds two frames to this result, which puts the border at frame 0.
    if (p - ch < 0) return -2 * ch;
    // Brings p back to the last whole frame: size 7 in stereo gives 6. An empty sample gives 0,
    // hence the same test once more.
    p = std::min(p, si->si_Size / ch * ch);
    if (p - ch < 0) return -2 * ch;
    VPointer* vp = CreateSamplePointer(si, uint32_t(p - ch), kVpRead, "ZERO", __LINE__, 0);
    if (!vp) return 0;
    const float s = PeekSample(vp);
    int64_t result = 0;
    // Mono with a negative value at 2 and positive ones at 3 and 4: p = 5 takes its sign from 4,
    // matches at i = 2 and gives 1.
    for (int64_t i = p - 2 * ch; i >= 0; i -= ch) {
        for (int64_t k = 0; k < ch; ++k) ReadSampleBack(vp);
        if (Opposite(s, PeekSample(vp))) {
            result = i - ch;
            break;
        }
    }
    FreeVPointer(vp, "ZERO", __LINE__);
    return std::max<int64_t>(result, 0);
}

void SnapToZeroCrossing(SampleInfo* si, int32_t type, int32_t* start, int32_t* end) {
    if (!si || !start || !end) return;
    const int64_t ch = Channels(si);
    const int64_t s = int64_t(*start) * ch, e = int64_t(*end) * ch;
    auto frames = [ch](int64_t index) { return int32_t(std::clamp<int64_t>(index / ch, 0, INT32_MAX)); };
    // Next results lie one frame past the match, so 3 becomes 2, the first frame of the new sign.
    // Previous results lie one frame before it, so 1 becomes 3, the first frame after the old
    // sign. The border not named by the type stays untouched.
    switch (type) {
    case kZeroEndNext: *end = frames(NextZeroCrossing(si, e) - ch); break;
    case kZeroStartNext: *start = frames(NextZeroCrossing(si, s) - ch); break;
    case kZeroEndPrev: *end = frames(PrevZeroCrossing(si, e) + 2 * ch); break;
    case kZeroStartPrev: *start = frames(PrevZeroCrossing(si, s) + 2 * ch); break;
    default: break;
    }
}

namespace {

// The range border the zero crossing of `type` moves.
int32_t ZeroCrossingBorder(const ProjektInfo* pi, int32_t type) {
    // The two ends may be stored in either order, so lower and upper are worked out here.
    const MarkedRange& r = pi->pi_RangeInfo;
    return StartType(type) ? std::min(r.ri_Left, r.ri_Right) : std::max(r.ri_Left, r.ri_Right);
}

}  // namespace

bool HasObjectForZeroCrossing(ProjektInfo* pi, int32_t type) {
    // These guards and the inclusive bounds below must match FindObjectForZeroCrossing, or the two
    // would disagree on whether an object exists.
    if (!pi || pi->pi_Kind == kProjektWave || pi->pi_Length == 0) return false;
    const int32_t at = ZeroCrossingBorder(pi, type);
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (at >= o->ple_StartZeit && at <= o->ple_EndZeit) return true;
        }
    return false;
}

PlayListEntry* FindObjectForZeroCrossing(ProjektInfo* pi, int32_t type) {
    if (!pi || pi->pi_Kind == kProjektWave || pi->pi_Length == 0) return nullptr;
    const int32_t at = ZeroCrossingBorder(pi, type);
    const int32_t current = svc::view::GetEditTrack(pi);
    // Selected on the current track, selected anywhere, unselected on the current track, any.
    PlayListEntry* found[4] = {};
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t)
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            // Both ends count, so where one object ends at the position the next one starts, both
            // cover the border.
            if (at < o->ple_StartZeit || at > o->ple_EndZeit) continue;
            const bool selected = (o->ple_Flags & kPleSelected) != 0;
            // A selected object on another track (1) beats an unselected one on the current track
            // (2); within a rank the first in track order stays.
            const int32_t rank = selected ? (t == current ? 0 : 1) : (t == current ? 2 : 3);
            if (!found[rank]) found[rank] = o;
        }
    for (PlayListEntry* o : found)
        if (o) return o;
    return nullptr;
}

void RangeToZeroCrossing(ProjektInfo* pi, int32_t type, int32_t scroll) {
    if (!pi || pi->pi_Length == 0) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    const bool cursor = r.ri_Left == r.ri_Right;
    int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    int32_t track = -1;
    if (pi->pi_Kind == kProjektWave)
        SnapToZeroCrossing(FirstTrack(pi), type, &lo, &hi);
    else
        track = SnapThroughObjects(pi, type, &lo, &hi);
    // r refers to the project's own range, so the changes go into a copy and ChangeRange can still
    // read the old state.
    MarkedRange next = r;
    if (track >= 0 && !cursor) next.ri_StartChannel = next.ri_EndChannel = track;
    // An end type opens a cursor into a range instead: from 500 with the crossing at 480, hi drops
    // below lo and the swap gives 480 to 500.
    if (cursor && (type == kZeroStartNext || type == kZeroStartPrev))
        hi = lo;
    else if (lo > hi)
        std::swap(lo, hi);
    next.ri_Left = lo;
    next.ri_Right = hi;
    ChangeRange(pi, next, scroll != 0);
}

void ApplyStoredRangeLength(ProjektInfo* pi, const PlayListEntry* range) {
    if (!pi || !range) return;
    MarkedRange next = pi->pi_RangeInfo;
    if (!(range->ple_Flags & kKeepBorders)) {
        // Start 1000 with a stored range of 200 to 700 gives 1500, or 1200 in a project of that
        // length. The sum is 64-bit so that it cannot overflow before the clamp.
        const int64_t end = int64_t(next.ri_Left) + (int64_t(range->ple_SourceEnd) - range->ple_SourceStart);
        next.ri_Right = int32_t(std::clamp<int64_t>(end, INT32_MIN, pi->pi_Length));
    }
    SampleInfo* first = FirstTrack(pi);
    if (pi->pi_FullHeightRanges && first) {
        next.ri_Top = first->si_MaxValue;
        next.ri_Bottom = first->si_MinValue;
    } else {
        next.ri_Top = range->ple_Top;
        next.ri_Bottom = range->ple_Bottom;
    }
    ChangeRange(pi, next, true);
    // Comes after ChangeRange, so the restart finds the new borders in the project.
    if (PlaybackRunning) RestartPlayback(pi, 0);
    CurrentProjekt = pi;
    pi->pi_CurrentRange = nullptr;
}

void RecallRangeLength(ProjektInfo* pi, int32_t n) {
    // The longest int32 text, "F-2147483648", takes 13 bytes with its terminator.
    char name[16];
    std::snprintf(name, sizeof name, "F%ld", long(n));
    if (PlayListEntry* r = FindRangeByName(pi, name)) ApplyStoredRangeLength(pi, r);
}
