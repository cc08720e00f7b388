/*
 * Edits the timing of one object in pairs: a limit function turns a requested delta into one that
 * fits, and the matching apply function writes it without checking again. Timeline positions,
 * source positions and fade anchors are separate fields, so an edit is defined by which of them
 * move together. Stretch bounds in source samples and, where needed, the anchors are then derived
 * through ObjectChanged. Stretch edits also depend on the shared StretchDrag state:
 * BeginStretchDrag fills it, UpdateStretchRatio sets the new ratio, and TrimObjectEnd applies that
 * ratio to an object. Neighbours are found through the track's list, so the neighbour rules rely
 * on its order by start.
 */
#include "project/ObjectEdit.h"

#include <algorithm>
#include <cmath>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/EditService.h"
#include "core/services/EngineService.h"
#include "core/services/MidiService.h"
#include "core/services/ViewService.h"
#include "project/ObjectValues.h"

// Zero before the first drag. TrimObjectEnd reads non-positive stretches as 1.0, so without a drag
// an object keeps its own stretch.
StretchDragState StretchDrag;

namespace {

constexpr int64_t kFadeMax = kMaxFadeLength;

// Truncated toward zero, held well inside int64 (values come from files too).
inline int64_t Trunc(double x) {
    // NaN is the one value that differs from itself; it has to go before the clamp, which would
    // let it through to an undefined conversion.
    if (!(x == x)) return 0;
    return int64_t(std::trunc(std::clamp(x, -4e18, 4e18)));
}
inline int32_t Clamp32(int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

// Null in gives null out, so calls can be chained to reach the object two places back.
inline PlayListEntry* PrevObject(PlayListEntry* p) {
    ListNode* n = p ? ListPrev(AsNode(p)) : nullptr;
    return n ? FromNode<PlayListEntry>(n) : nullptr;
}
inline PlayListEntry* NextObject(PlayListEntry* p) {
    ListNode* n = p ? ListNext(AsNode(p)) : nullptr;
    return n ? FromNode<PlayListEntry>(n) : nullptr;
}

inline int64_t EndOrAltEnd(const PlayListEntry* p) { return std::min(p->ple_EndZeit, p->ple_AltEnd); }

// The start moved later by d while the content stayed.
inline void HotSpotRule(PlayListEntry* p, int64_t d) {
    // A hot spot of 100 becomes 70 when the start moves 30 later, 130 when it moves 30 earlier,
    // and 0 when it moves 150 later. Zero or negative values are left alone.
    if (p->ple_HotSpot > 0) p->ple_HotSpot = Clamp32(std::max<int64_t>(0, p->ple_HotSpot - d));
}

inline bool Loops(const PlayListEntry* p) { return (p->ple_Flags & kPleLoop) != 0; }
inline bool IsMidiObject(const PlayListEntry* p) { return p->ple_SI && (p->ple_SI->si_Format & kSdkMidi); }

// A neighbour that is neither selected nor following the edit stays where it is.
bool NeighbourStays(const PlayListEntry* n, int32_t mode) {
    if (mode == 1) return true;
    if (mode == 3 && (n->ple_EditState & kEsEndsAtEditPoint)) return true;
    return (n->ple_Flags & (uint32_t(kPleSelected) | kPleFollowsLinkedEdit)) == 0;
}

// Rules 1 and 2 (lower bounds of the new start S + d) and rule 3 (upper bound), for a
// start edit that keeps the fade-in length.
int64_t NeighbourLimitStart(PlayListEntry* o, int64_t d) {
    // With a predecessor at 1000 and a fade-in of 200, a start at 1500 and d = -400 would land on
    // 1100; d becomes -299 and the start 1201. If the object two back ends at 1300, d is raised
    // again to -200.
    const int64_t s = o->ple_StartZeit;
    if (PlayListEntry* p = PrevObject(o)) {
        if (s + d <= int64_t(p->ple_StartZeit) + p->ple_FadeIn) d = int64_t(p->ple_StartZeit) + p->ple_FadeIn + 1 - s;
        if (PlayListEntry* pp = PrevObject(p))
            if (s + d < EndOrAltEnd(pp)) d = EndOrAltEnd(pp) - s;
    }
    // Tested last, so the bound set by the successor overrides the two lower bounds when they
    // conflict. The fade-in end stays at least one sample before the successor's start.
    if (PlayListEntry* n = NextObject(o))
        if (s + o->ple_FadeIn + d >= n->ple_StartZeit) d = int64_t(n->ple_StartZeit) - o->ple_FadeIn - 1 - s;
    return d;
}

} // namespace

int32_t LimitObjectMove(PlayListEntry* o, int32_t delta, int32_t mode) {
    if (!o) return 0;
    const int64_t s = o->ple_StartZeit;
    // Widened to 64 bits because start plus delta can pass the int32 range before it is limited.
    int64_t d = delta;
    if (s + d > kMaxObjectStart) d = kMaxObjectStart - s;
    if (s + d < 0) d = -s;
    // Mode 0 ends here with just the timeline bounds 0 and kMaxObjectStart applied.
    if (mode == 0) return Clamp32(d);
    PlayListEntry* p = PrevObject(o);
    // A predecessor that moves along keeps its distance, so it sets no bound; the object two back
    // is then skipped as well.
    const bool pStays = p && NeighbourStays(p, mode);
    if (pStays && s + d <= int64_t(p->ple_StartZeit) + p->ple_FadeIn)
        d = int64_t(p->ple_StartZeit) + p->ple_FadeIn + 1 - s;
    if (pStays) {
        PlayListEntry* pp = PrevObject(p);
        if (pp && NeighbourStays(pp, mode) && EndOrAltEnd(pp) - s > d) d = EndOrAltEnd(pp) - s;
    }
    if (PlayListEntry* n = NextObject(o)) {
        const bool nMoves = !NeighbourStays(n, mode);
        // With a successor at 5000, a start at 4000 and a fade-in of 100, the largest delta is
        // 899, which ends the fade-in at 4999. In modes 1 and 3 even a successor that moves along
        // is held to this rule.
        if (!(mode == 2 && nMoves) && s + o->ple_FadeIn + d >= n->ple_StartZeit)
            return Clamp32(int64_t(n->ple_StartZeit) - o->ple_FadeIn - s - 1);
    }
    return Clamp32(d);
}

PlayListEntry* MoveObject(PlayListEntry* o, int32_t delta) {
    if (!o) return nullptr;
    // The source window and the anchors are source positions and do not depend on the place on the
    // timeline, so nothing has to be derived again. The object's place in the track list is not
    // updated here.
    o->ple_StartZeit += delta;
    o->ple_EndZeit += delta;
    return o;
}

int32_t LimitObjectSlip(PlayListEntry* o, int32_t delta) {
    if (!o) return 0;
    int64_t d = delta;
    if (o->ple_SourceStart + d < 0) d = -int64_t(o->ple_SourceStart);
    // A looping object repeats its content, so its source end may lie beyond the source length.
    if (!Loops(o)) {
        const int64_t length = GetObjectSourceLength(o);
        if (o->ple_SourceEnd + d > length) d = length - o->ple_SourceEnd;
    }
    return Clamp32(d);
}

void SlipObjectContent(PlayListEntry* o, int32_t delta) {
    if (!o) return;
    // The object stays in place on the timeline while its content slides underneath. The anchors
    // are source positions, so they take the same delta; otherwise their timeline position, Mark +
    // StartZeit - SourceStart, would shift.
    o->ple_SourceStart += delta;
    o->ple_SourceEnd += delta;
    o->ple_Mark1 += delta;
    o->ple_Mark2 += delta;
    HotSpotRule(o, delta);
    ObjectChanged(o, 3, 0x20000);
}

int32_t LimitObjectTrimStart(PlayListEntry* o, int32_t delta, int32_t neighbours) {
    if (!o) return 0;
    const int64_t s = o->ple_StartZeit;
    int64_t d = delta;
    if (s + d < 0) d = -s;
    if (o->ple_SourceStart + d < 0) d = -int64_t(o->ple_SourceStart);
    // The two fades may touch but not overlap: the fade-in end goes at most to the fade-out start.
    if (s + d + o->ple_FadeIn > int64_t(o->ple_EndZeit) - o->ple_FadeOut)
        d = int64_t(o->ple_EndZeit) - o->ple_FadeOut - o->ple_FadeIn - s;
    if (neighbours) d = NeighbourLimitStart(o, d);
    return Clamp32(d);
}

void TrimObjectStart(PlayListEntry* o, int32_t delta) {
    if (!o) return;
    int64_t d = delta;
    const int32_t oldSource = o->ple_SourceStart;
    // The source start is held at 0 here too, and the shortened step is used for all later fields.
    // With a source start of 300 and a delta of -500, source start, start and anchor all move by
    // -300, so the audible content keeps its timeline position.
    if (int64_t(oldSource) + d < 0) {
        o->ple_SourceStart = 0;
        d = -int64_t(oldSource);
    } else {
        o->ple_SourceStart = int32_t(oldSource + d);
    }
    HotSpotRule(o, d);
    o->ple_StartZeit += int32_t(d);
    o->ple_Mark1 += int32_t(d);
    ObjectChanged(o, 1, 0x20000);
}

int32_t LimitObjectTrimEnd(PlayListEntry* o, int32_t delta, int32_t stretch) {
    if (!o || (o->ple_EditState & kEsFixedEnd)) return 0;
    const int64_t s = o->ple_StartZeit, e = o->ple_EndZeit;
    int64_t d = delta;
    // Shortening stops where the fade-out start meets the fade-in end.
    if (e + d - o->ple_FadeOut < s + o->ple_FadeIn) d = s + o->ple_FadeIn + o->ple_FadeOut - e;
    if (!stretch) {
        // MIDI objects may grow past their source because TrimObjectEnd enlarges the source for
        // them.
        if (!Loops(o) && !IsMidiObject(o)) {
            const int64_t length = GetObjectSourceLength(o);
            if (o->ple_SourceEnd + d > length) d = length - o->ple_SourceEnd;
        }
    } else if (!(o->ple_Flags2 & kPle2FreeValues)) {
        // The span is in source samples, so its ratio to the timeline length is the stretch.
        // Keeping the length between half and twice the span keeps the stretch between 2.0 and
        // 0.5: a span of 48000 allows lengths from 24000 to 96000.
        const int64_t span = int64_t(o->ple_StretchEnd) - o->ple_StretchStart;
        const int64_t n = e + d - s;
        if (n > 2 * span) d = 2 * span - (e - s);
        else if (n < span / 2) d = span / 2 - (e - s);
    }
    return Clamp32(d);
}

namespace {

// The source bound in source space whose source-sample image is exactly `samples`, or the
// nearest one.
int32_t SourceBoundFor(int32_t samples, double k) {
    // Rounding there and back can miss by one step, so the neighbouring value is tried. With k =
    // 1.5 and 4 samples, g is 3 and maps back to 5; since 2 maps to 3 and not to 4, g stays 3.
    const int64_t g = Trunc(samples / k + 0.5);
    const int64_t back = Trunc(g * k + 0.5);
    if (back > samples && Trunc((g - 1) * k + 0.5) == samples) return Clamp32(g - 1);
    if (back < samples && Trunc((g + 1) * k + 0.5) == samples) return Clamp32(g + 1);
    return Clamp32(g);
}

} // namespace

void TrimObjectEnd(PlayListEntry* o, int32_t delta, int32_t stretch) {
    if (!o) return;
    if (!stretch) {
        // Source end, end and fade-out anchor move together, so the fade-out keeps its length and
        // the anchor its place inside it.
        o->ple_SourceEnd += delta;
        o->ple_EndZeit += delta;
        o->ple_Mark2 += delta;
        ObjectChanged(o, 2, 0x20000);
        // The source is resized after the end has moved, because the new source end is the size it
        // must reach.
        if (!Loops(o) && IsMidiObject(o) && o->ple_PI && o->ple_SourceEnd > GetObjectSourceLength(o)) {
            svc::edit::ResizeObjectSource(o->ple_PI, o->ple_SourceEnd);
        }
        return;
    }
    // From here delta is not used; the new length follows from the drag's ratio alone.
    const float s0 = StretchDrag.sd_Stretch0 > 0.0f ? StretchDrag.sd_Stretch0 : 1.0f;
    const float s1 = StretchDrag.sd_Stretch1 > 0.0f ? StretchDrag.sd_Stretch1 : 1.0f;
    float b = o->ple_Stretch;
    float kept = 0.0f;
    // The stretch held by the view for this drag replaces the current one when there is one, so
    // that applying the ratio repeatedly does not compound it.
    if (svc::view::GetDragStretch(o, &kept)) b = kept;
    // Each object is scaled by the grabbed object's relative change: if that went from 1.0 to 0.5,
    // an object at 2.0 gets 1.0.
    const double k = double(s1) * b / s0;
    // k is the divisor for all bounds below, so a zero, negative or non-finite value leaves the
    // object untouched.
    if (!(k > 0.0) || !std::isfinite(k)) return;
    o->ple_Stretch = float(k);
    o->ple_Resampler.rs_Factor = s1;
    o->ple_LoopStart = Clamp32(Trunc(o->ple_StretchLoopStart / k));
    o->ple_LoopEnd = Clamp32(Trunc(o->ple_StretchLoopEnd / k));
    // The bounds in source samples are the fixed reference of a stretch, and the source positions
    // are derived from them. Going the other way would let rounding errors build up during a drag.
    o->ple_SourceStart = SourceBoundFor(o->ple_StretchStart, k);
    o->ple_SourceEnd = SourceBoundFor(o->ple_StretchEnd, k);
    // The start stays put; the new length is the length of the derived source window.
    o->ple_EndZeit = Clamp32(int64_t(o->ple_StartZeit) + o->ple_SourceEnd - o->ple_SourceStart);
    // The fades keep their length in samples while the source bounds moved, so both anchors are
    // recomputed from the ratios. The bits for the start and end bounds are left out on purpose,
    // as those bounds are the input here.
    ObjectChanged(o, 0x30, 0x20000);
    // Applies to an object that leaves stretch 1.0 while its resample mode is still 0; the mode is
    // updated with the play lock held.
    if (b == 1.0f && s1 != 1.0f && o->ple_Resampler.rs_Mode == 0) {
        PlayLockGuard guard(1);
        svc::engine::UpdateObjectResampleMode(o);
    }
    if (PlaybackRunning && IsMidiObject(o)) svc::midi::MarkMidiChannelsChanged(o);
}

void BeginStretchDrag(ProjektInfo* vip, PlayListEntry* grabbed) {
    if (!grabbed) return;
    StretchDrag.sd_Grabbed = grabbed;
    StretchDrag.sd_Length0 = grabbed->ple_EndZeit - grabbed->ple_StartZeit;
    StretchDrag.sd_Stretch0 = grabbed->ple_Stretch;
    // Both stretches start equal, so the ratio is 1 until UpdateStretchRatio runs.
    StretchDrag.sd_Stretch1 = grabbed->ple_Stretch;
    if (!vip) return;
    // Stores the starting stretch of every object in the project, not just the grabbed one, since
    // TrimObjectEnd asks for it for whichever object it is given.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            svc::view::StoreDragStretch(FromNode<PlayListEntry>(n), FromNode<PlayListEntry>(n)->ple_Stretch);
}

void UpdateStretchRatio(ProjektInfo* vip, PlayListEntry* g, int32_t endDelta, int32_t altHeld) {
    if (!g) return;
    const uint32_t mode = svc::view::EffectiveMouseMode();
    if (!(mode & kMouseModeStretch)) return;
    const int64_t newLength = int64_t(g->ple_EndZeit) + endDelta - g->ple_StartZeit;
    const int64_t length = int64_t(g->ple_EndZeit) - g->ple_StartZeit;
    // Zero lengths give no ratio; the drag keeps its last one.
    if (newLength <= 0 || length <= 0) return;
    // The start length times the start stretch is the source span, which is constant during the
    // drag. With 48000 samples at 1.0, a new length of 96000 gives 0.5.
    double s1 = double(StretchDrag.sd_Length0) * StretchDrag.sd_Stretch0 / double(newLength);
    const int32_t covered = svc::view::PixelsToSamplesForObject(vip, g, 8);
    // The pixel distance becomes a relative tolerance: 480 samples on an object of 48000 snap
    // between 0.99 and 1.01. A negative conversion result falls back to 0.01.
    const double tolerance = covered >= 0 ? double(covered) / double(length) : 0.01;
    double target = 1.0;
    // In resample mode 1 with differing rates the natural stretch is the rate ratio: a 44100
    // source in a 48000 project snaps to 0.91875.
    if (g->ple_Resampler.rs_Mode == 1 && g->ple_PI && vip && vip->pi_Rate > 0 && g->ple_PI->pi_Rate != vip->pi_Rate)
        target = double(g->ple_PI->pi_Rate) / vip->pi_Rate;
    if (target - tolerance < s1 && s1 < target + tolerance && !altHeld) s1 = target;
    StretchDrag.sd_Stretch1 = float(s1);
}

// --- fades ---

namespace {

// Before part B and after part A of a fade-in of the fade's own layout.
void FadeInParts(int64_t f, double r, bool afterFirst, int64_t* b, int64_t* a) {
    if (afterFirst) {
        *a = Trunc((1.0 - r) * f);
        *b = f - *a;
    } else {
        *b = Trunc(f * r);
        *a = f - *b;
    }
}

} // namespace

int32_t CalcObjectFadeIn(const PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t* startShift) {
    int32_t dummy;
    if (!startShift) startShift = &dummy;
    *startShift = 0;
    if (!o) return 0;
    const int64_t f = o->ple_FadeIn, d = delta;
    const double r = o->ple_Ratio1;
    int64_t b, a;
    FadeInParts(f, r, false, &b, &a);
    if (symmetric) {
        // The delta changes the total length, which is split by the ratio again. From 1000 with r
        // = 0.5, a delta of 200 gives 1200, and the start moves 100 earlier.
        const int64_t n = f + d;
        // With no fade left, the shift puts the source start exactly on the anchor.
        if (n == 0) {
            *startShift = Clamp32(int64_t(o->ple_SourceStart) - o->ple_Mark1);
            return 0;
        }
        const int64_t after = Trunc((1.0 - r) * n);
        *startShift = Clamp32((n - after) - b);
        return Clamp32(n);
    }
    // The larger part takes the delta and the smaller follows by the ratio, so neither division
    // can have a zero divisor. With r = 0.75 and a fade of 1000, a delta of 300 grows the part
    // before the anchor from 750 to 1050 and the part after from 250 to 350.
    if (r > 0.5) {
        *startShift = delta;
        return Clamp32(b + d + a + Trunc((1.0 - r) / r * d));
    }
    // With r = 0.25 and a fade of 1000, a delta of 150 gives 900 after and 300 before the anchor,
    // so the start moves 50 earlier.
    const int64_t after = a + d;
    const int64_t before = Trunc(r / (1.0 - r) * after);
    *startShift = Clamp32(before - b);
    return Clamp32(after + before);
}

void SetObjectFadeIn(PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t keepAnchor) {
    if (!o) return;
    // Taken before the start moves; it is the source position the anchor must still have
    // afterwards.
    const int32_t anchor0 = o->ple_Mark1;
    int32_t s = 0;
    o->ple_FadeIn = CalcObjectFadeIn(o, delta, symmetric, &s);
    o->ple_SourceStart -= s;
    o->ple_StartZeit -= s;
    HotSpotRule(o, -int64_t(s));
    if (keepAnchor) {
        // Truncation can leave ratio and length pointing a sample beside the old anchor. The start
        // absorbs that difference, so a later recomputation of the anchor gives the same value.
        const int32_t x = Clamp32(anchor0 - Trunc(o->ple_FadeIn * o->ple_Ratio1 + o->ple_SourceStart));
        o->ple_SourceStart += x;
        o->ple_StartZeit += x;
        HotSpotRule(o, x);
    }
    ObjectChanged(o, 1, 0x20000);
}

int32_t CalcObjectFadeOut(const PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t* endShift) {
    int32_t dummy;
    if (!endShift) endShift = &dummy;
    *endShift = 0;
    if (!o) return 0;
    const int64_t f = o->ple_FadeOut, d = delta;
    const double r = o->ple_Ratio2;
    // The ratio counts from the end backwards: aOut lies after the anchor, bIn before it.
    const int64_t aOut = Trunc(r * f);
    const int64_t bIn = f - aOut;
    if (symmetric) {
        // A positive delta moves the fade-out start later and therefore shortens the fade, hence
        // the minus sign, the reverse of the fade-in.
        const int64_t n = f - d;
        if (n == 0) {
            *endShift = Clamp32(int64_t(o->ple_Mark2) - o->ple_SourceEnd);
            return 0;
        }
        const int64_t newB = Trunc((1.0 - r) * n);
        *endShift = Clamp32((n - newB) - aOut);
        return Clamp32(n);
    }
    if (r > 0.5) {
        *endShift = Clamp32(-d);
        return Clamp32((aOut - d) + (bIn - Trunc((1.0 - r) / r * d)));
    }
    // With r = 0.25 and a fade of 1000, a delta of 150 leaves 600 before and 200 after the anchor;
    // the end moves 50 earlier.
    const int64_t newB = bIn - d;
    const int64_t newA = Trunc(r / (1.0 - r) * newB);
    *endShift = Clamp32(newA - aOut);
    return Clamp32(newA + newB);
}

void SetObjectFadeOut(PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t keepAnchor) {
    if (!o) return;
    const int32_t anchor0 = o->ple_Mark2;
    int32_t e = 0;
    o->ple_FadeOut = CalcObjectFadeOut(o, delta, symmetric, &e);
    o->ple_SourceEnd += e;
    o->ple_EndZeit += e;
    if (keepAnchor) {
        // As for the fade-in, the end absorbs the rounding difference so that the anchor stays on
        // its old sample.
        const int32_t x = Clamp32(anchor0 - Trunc(o->ple_SourceEnd - o->ple_FadeOut * o->ple_Ratio2));
        o->ple_SourceEnd += x;
        o->ple_EndZeit += x;
    }
    ObjectChanged(o, 2, 0x20000);
}

// Runs the arithmetic of CalcObjectFadeIn forwards, cuts the two parts of the fade one after the
// other, and converts the surviving part back into a delta. The case split by ratio must match the
// one there, or the delta would be applied to the other part.
int32_t LimitObjectFadeIn(PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t neighbours) {
    if (!o) return 0;
    PlayListEntry* p = neighbours ? PrevObject(o) : nullptr;
    PlayListEntry* pp = neighbours == 1 ? PrevObject(p) : nullptr;
    PlayListEntry* nx = neighbours ? NextObject(o) : nullptr;
    const int64_t f = o->ple_FadeIn, s = o->ple_StartZeit, e = o->ple_EndZeit, fo = o->ple_FadeOut;
    const int64_t ss = o->ple_SourceStart;
    const double r = o->ple_Ratio1;
    const bool big = !symmetric && r > 0.5;
    int64_t b, a;
    FadeInParts(f, r, big, &b, &a);

    // 1. The requested after part.
    int64_t d = delta, n = 0, a1;
    if (symmetric) {
        n = f + d;
        if (n < 0) {
            n = 0;
            d = -f;
        }
        if (n > kFadeMax) {
            n = kFadeMax;
            d = kFadeMax - f;
        }
        a1 = Trunc((1.0 - r) * n);
    } else if (big) {
        const int64_t b1 = b + d;
        if (b1 < 0) d = -b;
        else if (r * kFadeMax < b1) d = Trunc(r * kFadeMax) - b;
        a1 = a + Trunc((1.0 - r) / r * d);
    } else {
        a1 = a + d;
    }
    // The requested change of the after part is kept, so that a later cut can reduce the delta in
    // proportion.
    const int64_t dA0 = a1 - a;
    bool complete = true;

    // 2. The after part inside its share, the object and before the successor.
    if (a1 < 0) {
        a1 = 0;
        complete = false;
    }
    if (a1 > (1.0 - r) * kFadeMax) {
        a1 = Trunc((1.0 - r) * kFadeMax);
        complete = false;
    }
    // s + b is the anchor on the timeline, which stays fixed while the start moves, so the fade-in
    // ends at s + b + a1.
    if (s + b + a1 > e - fo) {
        a1 = e - fo - s - b;
        complete = false;
    }
    if (nx && s + b + a1 > nx->ple_StartZeit) {
        a1 = nx->ple_StartZeit - s - b;
        complete = false;
    }
    const int64_t dA = a1 - a;
    // With ratio 0 nothing lies before the anchor and the start does not move. Leaving here also
    // keeps the divisions by r below from meeting zero.
    if (r == 0.0) return Clamp32(dA);

    // 4. The new before part and the start shift g.
    int64_t g;
    if (symmetric) {
        int64_t b2;
        if (complete || dA0 == 0) {
            b2 = n - a1;
        } else {
            // With a fade of 1000, r = 0.5 and a delta of 400, the after part wants to grow by
            // 200. If there is room for just 100, the delta drops to 200 and the start shift to
            // 100.
            d = Trunc(double(dA) / double(dA0) * d);
            b2 = f + d - a1;
        }
        g = b2 - b;
    } else if (big) {
        g = (complete || dA0 == 0) ? d : Trunc(double(dA) / double(dA0) * d);
    } else {
        g = Trunc(r / (1.0 - r) * a1) - b;
    }

    // 5. The start stays inside the source, the timeline and the neighbours' rules.
    bool complete2 = true;
    // The start can move later up to the anchor but not past it.
    if (b + g < 0) {
        g = -b;
        complete2 = false;
    }
    if (ss - g < 0) {
        g = ss;
        complete2 = false;
    }
    if (s - g < 0) {
        g = s;
        complete2 = false;
    }
    // A positive g moves the start earlier, the one direction in which the predecessors can be in
    // the way.
    if (p && g > 0) {
        if (p->ple_StartZeit < s && int64_t(p->ple_StartZeit) + p->ple_FadeIn > s - g) {
            g = s - p->ple_FadeIn - p->ple_StartZeit;
            complete2 = false;
        }
        if (pp && EndOrAltEnd(pp) > s - g) {
            g = s - EndOrAltEnd(pp);
            complete2 = false;
        }
        // If the object already starts inside a forbidden zone it stays there; the limit does not
        // push it later.
        g = std::max<int64_t>(g, 0);
    }

    // 6.
    if (symmetric) return Clamp32(complete2 ? d : Trunc(g / r));
    if (big) return Clamp32(g);
    // Rebuilds the after part from the allowed before part: with b = 250, a = 750, r = 0.25 and g
    // cut to 50, it is 900 and the delta 150.
    return Clamp32(complete2 ? dA : Trunc((1.0 - r) * (b + g) / r) - a);
}

// Mirrors LimitObjectFadeIn with the sign reversed: a negative delta lengthens the fade. First the
// part before the anchor is cut, then the shift of the end.
int32_t LimitObjectFadeOut(PlayListEntry* o, int32_t delta, int32_t symmetric, int32_t neighbours) {
    if (!o || (o->ple_EditState & kEsFixedEnd)) return 0;
    PlayListEntry* p = neighbours ? PrevObject(o) : nullptr;
    PlayListEntry* nx = neighbours ? NextObject(o) : nullptr;
    PlayListEntry* nn = neighbours ? NextObject(nx) : nullptr;
    const int64_t fo = o->ple_FadeOut, s = o->ple_StartZeit, e = o->ple_EndZeit, fi = o->ple_FadeIn;
    const double r = o->ple_Ratio2;
    const bool big = !symmetric && r > 0.5;
    int64_t aOut, bIn;
    if (big) {
        bIn = Trunc((1.0 - r) * fo);
        aOut = fo - bIn;
    } else {
        aOut = Trunc(r * fo);
        bIn = fo - aOut;
    }

    // 1. The requested part before the cut point.
    int64_t d = delta, n = 0, b1;
    if (symmetric) {
        n = fo - d;
        if (n < 0) {
            n = 0;
            d = fo;
        }
        if (n > kFadeMax) {
            n = kFadeMax;
            d = fo - kFadeMax;
        }
        b1 = Trunc((1.0 - r) * n);
    } else if (!big) {
        b1 = bIn - d;
    } else {
        // The part after the anchor is clamped first and the delta recomputed from it, so that
        // both parts follow the same reduced request.
        const int64_t a1 = std::clamp<int64_t>(aOut - d, 0, Trunc(r * kFadeMax));
        d = aOut - a1;
        b1 = bIn - Trunc((1.0 - r) / r * d);
    }
    const int64_t dB0 = b1 - bIn;
    bool complete = true;

    // 2. Inside its share, after the fade-in and after the predecessor's end.
    const bool negative = b1 < 0;
    if (negative) {
        b1 = 0;
        complete = false;
    }
    if (b1 > Trunc((1.0 - r) * kFadeMax)) {
        b1 = Trunc((1.0 - r) * kFadeMax);
        complete = false;
    }
    if (e - b1 - aOut < s + fi) {
        // The part before the anchor is already at zero and still does not fit, so no change is
        // allowed at all.
        if (negative) return 0;
        b1 = e - s - fi - aOut;
        complete = false;
    }
    if (p && e - b1 - aOut < EndOrAltEnd(p)) {
        if (negative) return 0;
        b1 = e - EndOrAltEnd(p) - aOut;
        complete = false;
    }
    const int64_t dB = b1 - bIn;
    // With ratio 0 the end stays on the anchor, and the divisions by r below are avoided.
    if (r == 0.0) return Clamp32(-dB);

    // 4. The new part after the cut and the end shift.
    int64_t a2, shift;
    if (symmetric) {
        if (complete || dB0 == 0) {
            a2 = n - b1;
        } else {
            d = Trunc(double(dB) / double(dB0) * d);
            a2 = fo - d - b1;
        }
        shift = a2 - aOut;
    } else if (!big) {
        a2 = Trunc(r / (1.0 - r) * b1);
        shift = a2 - aOut;
    } else {
        shift = (complete || dB0 == 0) ? -d : Trunc(double(dB) / double(dB0) * double(-d));
        a2 = aOut + shift;
    }

    // 5. The end stays inside the source and before the successors.
    bool complete2 = a2 >= 0;
    if (!complete2) shift = -aOut;
    if (!Loops(o)) {
        const int64_t length = GetObjectSourceLength(o);
        if (o->ple_SourceEnd + shift > length) {
            shift = length - o->ple_SourceEnd;
            complete2 = false;
        }
    }
    // The end may reach into the successor only up to the start of that object's fade-out.
    if (nx && e + shift > int64_t(nx->ple_EndZeit) - nx->ple_FadeOut) {
        shift = int64_t(nx->ple_EndZeit) - nx->ple_FadeOut - e;
        complete2 = false;
    }
    if (nn && e + shift > nn->ple_StartZeit) {
        shift = nn->ple_StartZeit - e;
        complete2 = false;
    }

    // 6.
    if (symmetric) return Clamp32(complete2 ? d : -Trunc(shift / r));
    if (big) return Clamp32(-shift);
    // With bIn = 750, aOut = 250, r = 0.25 and a shift cut to 50, the part before the anchor
    // becomes 900 and the delta -150.
    return Clamp32(complete2 ? -dB : bIn - Trunc((1.0 - r) * (aOut + shift) / r));
}

// --- anchors ---

int32_t LimitFadeInAnchor(PlayListEntry* o, int32_t delta, int32_t neighbours) {
    // Here the anchor stays and the whole fade window, with its start, slides under it; a fade of
    // length 0 has no window to slide.
    if (!o || o->ple_FadeIn == 0) return 0;
    const int64_t s = o->ple_StartZeit, ss = o->ple_SourceStart, fi = o->ple_FadeIn, anchor = o->ple_Mark1;
    int64_t d = delta;
    if (s + d < 0) d = -s;
    if (ss + d < 0) d = -ss;
    if (s + d + fi > int64_t(o->ple_EndZeit) - o->ple_FadeOut) d = int64_t(o->ple_EndZeit) - o->ple_FadeOut - fi - s;
    // The anchor stays inside the fade-in: SS + d <= anchor <= SS + d + Fi.
    if (ss + d > anchor) d = anchor - ss;
    if (ss + d + fi < anchor) d = anchor - ss - fi;
    if (neighbours) d = NeighbourLimitStart(o, d);
    return Clamp32(d);
}

void MoveFadeInAnchor(PlayListEntry* o, int32_t delta, float hint) {
    if (!o) return;
    if (o->ple_FadeIn == 0) {
        // Without a fade the ratio has no effect on positions yet, so a given hint is just stored
        // for a later fade.
        if (hint >= 0.0f) o->ple_Ratio1 = hint;
        return;
    }
    const int32_t b = o->ple_Mark1;
    o->ple_SourceStart += delta;
    o->ple_StartZeit += delta;
    HotSpotRule(o, delta);
    ObjectChanged(o, 1, 0x20000);
    const double fi = o->ple_FadeIn, ss = o->ple_SourceStart;
    double candidates[4];
    int32_t count = 0;
    if (hint >= 0.0f) candidates[count++] = hint;
    candidates[count++] = (b - ss) / fi;
    candidates[count++] = (b - ss + 0.001) / fi;
    candidates[count++] = (b - ss + 0.5 - 0.000001) / fi;
    // The first ratio that truncates back to exactly the old anchor wins. The plain quotient can
    // land a hair below it and truncate one sample too low; the next candidates aim slightly
    // above, staying under the following sample.
    for (int32_t i = 0; i < count; ++i) {
        const double r = std::clamp(candidates[i], 0.0, 1.0);
        o->ple_Ratio1 = r;
        if (Trunc(ss + fi * r) == b) return;
    }
    // No candidate hit the old anchor, so the anchor is recomputed from the last ratio to keep the
    // two consistent.
    ObjectChanged(o, 0x10, 0x20000);
}

int32_t LimitFadeOutAnchor(PlayListEntry* o, int32_t delta) {
    if (!o || o->ple_FadeOut == 0) return 0;
    const int64_t se = o->ple_SourceEnd, fo = o->ple_FadeOut, anchor = o->ple_Mark2, e = o->ple_EndZeit;
    int64_t d = delta;
    if (!Loops(o)) {
        const int64_t length = GetObjectSourceLength(o);
        // Growing past the source is refused except for looping objects.
        if (se + d > length) d = length - se;
    }
    if (e + d - fo < int64_t(o->ple_StartZeit) + o->ple_FadeIn) d = int64_t(o->ple_StartZeit) + o->ple_FadeIn + fo - e;
    // SE + d - Fo <= anchor <= SE + d.
    if (se + d - fo > anchor) d = anchor - se + fo;
    if (se + d < anchor) d = anchor - se;
    return Clamp32(d);
}

void MoveFadeOutAnchor(PlayListEntry* o, int32_t delta, float hint) {
    if (!o) return;
    if (o->ple_FadeOut == 0) {
        if (hint >= 0.0f) o->ple_Ratio2 = hint;
        return;
    }
    const int32_t b = o->ple_Mark2;
    o->ple_SourceEnd += delta;
    o->ple_EndZeit += delta;
    ObjectChanged(o, 2, 0x20000);
    const double fo = o->ple_FadeOut, se = o->ple_SourceEnd;
    double candidates[4];
    int32_t count = 0;
    if (hint >= 0.0f) candidates[count++] = hint;
    candidates[count++] = (se - b) / fo;
    // The ratio is measured back from the end, so a slightly smaller one lands just above the
    // anchor; that is why the corrections are subtracted here.
    candidates[count++] = (se - b - 0.001) / fo;
    candidates[count++] = (se - b - 0.5 - 0.000001) / fo;
    for (int32_t i = 0; i < count; ++i) {
        const double r = std::clamp(candidates[i], 0.0, 1.0);
        o->ple_Ratio2 = r;
        if (Trunc(se - fo * r) == b) return;
    }
    ObjectChanged(o, 0x20, 0x20000);
}
