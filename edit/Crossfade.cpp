/*
 * Finds, selects, shapes, moves and removes crossfades between the objects of a VIP project, and
 * computes the gain of their fades. SelectCrossfadeEdges comes first: it marks fade-in and
 * fade-out edges in bits of ple_Byte2. ApplyCrossfadeEdges, MoveCrossfade and RemoveCrossfade then
 * act on the objects with those bits, until ResetCrossfadeEdges clears them and restores the
 * selection. A symmetric crossfade derives the predecessor's end and fade-out from the fade-in; an
 * asymmetric one leaves them on their own. PushCrossfadeUndo and DropCrossfadeUndo enclose an
 * editing session with guard copies, while the popup commands start from a clicked object.
 */
#include "edit/Crossfade.h"

#include <algorithm>
#include <cmath>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "edit/FadeCurves.h"

namespace {

constexpr double kFadePi = 3.1415925;  // the fades' single-precision pi, as playback takes it
constexpr int32_t kFadeInEnvelope = 0, kFadeOutEnvelope = 1;
constexpr uint32_t kEnvelopeActive = 0x2;
constexpr uint32_t kCrossfadeTrackLocked = 0x40;
constexpr uint32_t kAllowLockedCrossfades = 0x1000;

// Positions are added in 64 bits and saturated here, so a sum out of range stops at the limit
// instead of wrapping.
inline int32_t CrossfadeClamp32(int64_t x) { return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }
inline PlayListEntry* CrossfadeEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }
inline SampleInfo* CrossfadeTrack(ListNode* n) { return FromNode<SampleInfo>(n); }

bool CrossfadeIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

// The drawn envelope's value at x frames of its fade, mapped as playback maps it.
bool EnvelopeGain(const PlayListEntry* o, int32_t curve, double x, double* gain) {
    // Point values map from -32768..32768 to a gain of 0..1, so a value of 0 gives 0.5.
    const ObjectCurve& c = o->ple_Envelopes[curve];
    // With false the caller falls back to the fade's computed shape.
    if (!(c.oc_Flags & kEnvelopeActive) || c.oc_Count <= 0) return false;
    ListNode* n = ListFirst(const_cast<ListHeader*>(&c.oc_Points));
    if (!n) return false;
    const RubberListEntry* prev = FromNode<RubberListEntry>(n);
    double v = prev->rle_Value;
    // The first value holds before the first point and the last value after the last point;
    // between two points the value runs in a straight line. The span cannot be zero there, because
    // x is at or behind prev and still before p.
    if (x > prev->rle_Position) {
        for (n = ListNext(n); n; n = ListNext(n)) {
            const RubberListEntry* p = FromNode<RubberListEntry>(n);
            if (x < p->rle_Position) {
                const double span = double(p->rle_Position) - prev->rle_Position;
                v = prev->rle_Value + (double(p->rle_Value) - prev->rle_Value) * (x - prev->rle_Position) / span;
                break;
            }
            prev = p;
            v = p->rle_Value;
        }
    }
    *gain = std::clamp((v + 32768.0) / 65536.0, 0.0, 1.0);
    return true;
}

// Calls f with track, track index and object, track by track in list order. The next node is read
// after f returns, so f may change the object but must not take it out of the list.
template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t)
        for (ListNode* n = ListFirst(&CrossfadeTrack(tn)->si_PlayList); n; n = ListNext(n)) f(CrossfadeTrack(tn), t, CrossfadeEntry(n));
}

bool TrackTakesPart(const SampleInfo* si) {
    // A locked track takes part only while the setting's bit allows it; the setting is read again
    // on each call for such a track.
    if (!(si->si_Flags & kCrossfadeTrackLocked)) return true;
    return (uint32_t(GetSettingInt("Factors", "Flags4", 0)) & kAllowLockedCrossfades) != 0;
}

void RebuildEnvelope(PlayListEntry* o, int32_t fadeOut) { BuildFadeEnvelope(o, fadeOut, nullptr); }

void UpdateCrossfades(ProjektInfo* pi) {
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn)) svc::view::UpdateTrackCrossfades(pi, CrossfadeTrack(tn));
}

// A candidate's edge and what another candidate must share with it.
struct Edge {
    PlayListEntry* object = nullptr;
    int32_t track = -1;
    int32_t position = 0, length = 0, mark = 0;
    // Edges that agree in position, length and mark can be edited as one. A fade at the same place
    // with another length does not agree.
    bool Agrees(const PlayListEntry* o, bool fadeIn) const {
        if (fadeIn) return o->ple_StartZeit == position && o->ple_FadeIn == length && o->ple_Mark1 == mark;
        return o->ple_EndZeit == position && o->ple_FadeOut == length && o->ple_Mark2 == mark;
    }
};
Edge EdgeOf(PlayListEntry* o, int32_t track, bool fadeIn) {
    return fadeIn ? Edge{o, track, o->ple_StartZeit, o->ple_FadeIn, o->ple_Mark1}
                  : Edge{o, track, o->ple_EndZeit, o->ple_FadeOut, o->ple_Mark2};
}

// Frames [from, to) on tracks [firstTrack, endTrack).
struct Area {
    int32_t from, to, firstTrack, endTrack;
};

// The reference edge for each side. `ambiguous` means that the area holds edges that cannot be
// edited together: two on one side that disagree, or both fades of one object.
struct Candidates {
    Edge in, out;
    bool ambiguous = false;
    bool Found() const { return in.object || out.object; }
};

Candidates FindCandidates(ProjektInfo* pi, const Area& a, int32_t currentTrack) {
    Candidates c;
    ForEachObject(pi, [&](SampleInfo* si, int32_t t, PlayListEntry* o) {
        if (t < a.firstTrack || t >= a.endTrack || !TrackTakesPart(si) || c.ambiguous) return;
        // The fade has to reach into the area, not just the object. For the area [1000, 2000) a
        // fade-in from 900 over 200 frames counts, one that starts at 2000 does not.
        const bool in = o->ple_StartZeit < a.to && int64_t(o->ple_StartZeit) + o->ple_FadeIn > a.from;
        const bool out = o->ple_EndZeit > a.from && int64_t(o->ple_EndZeit) - o->ple_FadeOut < a.to;
        const bool inEdge = in && o->ple_FadeIn > 0, outEdge = out && o->ple_FadeOut > 0;
        if (inEdge && outEdge) {
            c.ambiguous = true;
            return;
        }
        // The first hit becomes the reference. A later one that agrees replaces it only when it
        // lies on the current track and the reference does not.
        auto take = [&](Edge& e, bool fadeIn) {
            if (!e.object) e = EdgeOf(o, t, fadeIn);
            else if (!e.Agrees(o, fadeIn)) c.ambiguous = true;
            else if (t == currentTrack && e.track != currentTrack) e = EdgeOf(o, t, fadeIn);
        };
        if (inEdge) take(c.in, true);
        if (outEdge) take(c.out, false);
    });
    return c;
}

// The reference's group members on other taking-part tracks, where their edge agrees.
void SelectWithGroup(ProjektInfo* pi, const Edge& ref, bool fadeIn) {
    const uint32_t bit = fadeIn ? kEdgeFadeIn : kEdgeFadeOut;
    // Without a group, or when the reference already carries its other edge, nothing spreads.
    if (!SelectObjectEdge(ref.object, bit) || !ref.object->ple_Group) return;
    ForEachObject(pi, [&](SampleInfo* si, int32_t, PlayListEntry* o) {
        if (o != ref.object && o->ple_Group == ref.object->ple_Group && TrackTakesPart(si) && ref.Agrees(o, fadeIn))
            SelectObjectEdge(o, bit);
    });
}

}  // namespace

uint32_t CrossfadeEdges(const PlayListEntry* o) { return o ? (o->ple_Byte2 >> 4) & 0x7u : 0; }
// The edges live in bits 4 to 6 of ple_Byte2; the mask 0x8F keeps the other five bits.
void SetCrossfadeEdges(PlayListEntry* o, uint32_t edges) {
    if (o) o->ple_Byte2 = uint8_t((o->ple_Byte2 & 0x8F) | ((edges & 0x7u) << 4));
}

// The neighbour in the track's list, null at its front. The crossfade code takes it as the
// fade-out partner of o's fade-in.
PlayListEntry* PreviousObject(PlayListEntry* o) {
    ListNode* n = o ? ListPrev(AsNode(o)) : nullptr;
    return n ? CrossfadeEntry(n) : nullptr;
}
PlayListEntry* NextObjectOf(PlayListEntry* o) {
    ListNode* n = o ? ListNext(AsNode(o)) : nullptr;
    return n ? CrossfadeEntry(n) : nullptr;
}
// Compares pointers over the whole project and does not read through `object`; null when no track
// holds it.
SampleInfo* TrackOfObject(ProjektInfo* pi, const PlayListEntry* object) {
    SampleInfo* found = nullptr;
    if (pi) ForEachObject(pi, [&](SampleInfo* si, int32_t, PlayListEntry* o) {
            if (o == object) found = si;
        });
    return found;
}

// ---------------------------------------------------------------- gains

double ExpRatio(double a, double b) { return a == 0 ? 0 : std::exp(-20.0 * b / a) / std::exp(-20.0 * b); }

// Bends x in relation to a. With b = 0 the result is x itself, so the curve continues without a
// jump where ShapeFadeValue passes 100; with b = 1 the straight part is gone and only the
// exponential term is left. Above a the term uses the room up to 1, otherwise the room down to 0.
double BendFadeValue(double a, double x, double b) {
    const double g = x - a;
    // Weight of the exponential term by distance from a: 1 at a distance of 1, and a^10 + (1-a)^10
    // at a itself, about 0.002 for a = 0.5.
    const double o = 1.0 - (1.0 - std::pow(a, 10) - std::pow(1.0 - a, 10)) * std::pow(1.0 - std::fabs(g), 20);
    if (x > a) return a + (1.0 - b) * g + b * o * (1.0 - ExpRatio(1.0 - a, b) - a);
    return a + (1.0 - b) * g + b * o * (ExpRatio(a, b) - a);
}

// s is a strength in percent: 0 gives a, 100 gives x, and 50 with a = 0.3 and x = 0.7 gives 0.5. A
// negative s mirrors x about a. What exceeds 100 goes to BendFadeValue, so 150 arrives as b = 0.5.
// The mirror can leave the range, which is why the result is clamped: s = -100 gives -0.1 here, so
// 0.
double ShapeFadeValue(double a, double x, int32_t s) {
    const double k = std::clamp(s * 0.01, -1.0, 1.0);
    double v = a + (x - a) * k;
    if (std::abs(s) > 100) v = BendFadeValue(a, v, std::abs(s) / 100.0 - 1.0);
    return std::clamp(v, 0.0, 1.0);
}

// a is the distance in frames from the fade's start. The length comes from ple_AltFadeIn, not
// ple_FadeIn, and a drawn envelope takes precedence over the shape.
double FadeInGain(const PlayListEntry* o, double a) {
    if (!o || a < 0) return 0;
    const double L = o->ple_AltFadeIn;
    if (L <= 0 || a >= L) return 1;
    double g = 0;
    if (EnvelopeGain(o, kFadeInEnvelope, a, &g)) return g;
    const double s = std::clamp<double>(o->ple_FadeInShape, -100, 100), x = a / L;
    if (s == 0) return x;
    if (o->ple_Flags & kXfInCosine) return (std::cos(kFadePi * x + kFadePi) + 1.0) * s * 0.005 + (1.0 - s * 0.01) * x;
    // In terms of x this is the parabola (1 + s/100)x - (s/100)x^2. At x = 0.5 it gives 0.75 for s
    // = 100 and 0.25 for s = -100.
    const double t = 1.0 / L, v = (s + 100.0) * 0.01 * t;
    return v * a + (t - v) * a * a / L;
}

// a counts from the object's start, not from the fade's. With a start of 1000, an alternative end
// of 5000 and a fade of 800 frames, the gain is 1 up to a = 3200 and 0 from a = 4000; u is then a
// - 3200.
double FadeOutGain(const PlayListEntry* o, double a) {
    if (!o) return 0;
    const double L = o->ple_AltFadeOut, E = o->ple_AltEnd, S = o->ple_StartZeit;
    if (a >= E - S) return 0;
    if (L <= 0 || a <= E - L - S) return 1;
    const double u = a + L + S - E, y = u / L;
    double g = 0;
    if (EnvelopeGain(o, kFadeOutEnvelope, u, &g)) return g;
    const double s = std::clamp<double>(o->ple_FadeOutShape, -100, 100);
    if (s == 0) return (E - S - a) / L;
    if (o->ple_Flags & kXfOutCosine) return (std::cos(kFadePi * y) + 1.0) * s * 0.005 + (1.0 - s * 0.01) * (E - S - a) / L;
    // The counterpart of the fade-in parabola: 1 - (1 - s/100)y - (s/100)y^2. Halfway, s = 100
    // gives 0.75 and s = -100 gives 0.25, so a positive shape is the louder one on both sides.
    const double v = -1.0 / L, A = (100.0 - s) * 0.01 * v;
    return 1.0 + A * u + (v - A) * u * u / L;
}

// d runs inward from the object's edge on both sides. `length` only decides whether there is a
// fade at all; the gain itself uses the object's own alternative lengths.
double FadeGainAtDistance(const PlayListEntry* o, int32_t side, double d, int32_t length) {
    if (!o || length <= 0) return 1;
    if (side == 0) return FadeInGain(o, d);
    // A fade-out distance counts back from the alternative end.
    return FadeOutGain(o, double(o->ple_AltEnd) - o->ple_StartZeit - d);
}

// ---------------------------------------------------------------- edges

bool SelectObjectEdge(PlayListEntry* o, uint32_t edge) {
    if (!o) return false;
    const uint32_t other = edge == kEdgeFadeIn ? kEdgeFadeOut : kEdgeFadeIn;
    const uint32_t e = CrossfadeEdges(o);
    // An object never carries both edges: the second one is refused and the object stays
    // unchanged. Asking again for the same edge succeeds.
    if (e & other) return false;
    o->ple_Flags |= kPleSelected;
    SetCrossfadeEdges(o, e | edge);
    return true;
}

// Notes and clears the old selection, then looks for a reference edge in the marked range, in the
// visible part, and last among the noted objects. From there the selection spreads to group
// members, agreeing edges and overlapping neighbours. flags 0x2 goes straight to the noted
// objects, and 0x1 makes that stage take the fade-out. The result counts edges, so one complete
// pair gives 2.
int32_t SelectCrossfadeEdges(ProjektInfo* pi, PlayListEntry** fadeIn, PlayListEntry** fadeOut, int32_t flags,
                             int32_t currentTrack) {
    if (fadeIn) *fadeIn = nullptr;
    if (fadeOut) *fadeOut = nullptr;
    if (!CrossfadeIsVip(pi)) return 0;
    int64_t latestStart = INT64_MIN, latestEnd = INT64_MIN;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        SetCrossfadeEdges(o, 0);
        if (!(o->ple_Flags & kPleSelected)) return;
        // Keeps the earlier selection while kPleSelected shows the edges' objects;
        // ResetCrossfadeEdges reads it back.
        SetCrossfadeEdges(o, kEdgeWasSelected);
        o->ple_Flags &= ~uint32_t(kPleSelected);
        latestStart = std::max<int64_t>(latestStart, o->ple_StartZeit);
        latestEnd = std::max<int64_t>(latestEnd, o->ple_EndZeit);
    });

    const MarkedRange& r = pi->pi_RangeInfo;
    const int32_t tracks = TrackCount(pi);
    Candidates c;
    Area area{};
    bool found = false;
    const bool onlySelected = (flags & 0x2) != 0;
    if (!onlySelected && r.ri_Left != r.ri_Right && r.ri_StartChannel >= 0) {
        // A range marked backwards is put in order. The end channel is included, hence the + 1:
        // channels 2 to 4 give tracks [2, 5).
        area = {std::min(r.ri_Left, r.ri_Right), std::max(r.ri_Left, r.ri_Right), r.ri_StartChannel,
                std::min(tracks, std::max(r.ri_StartChannel, r.ri_EndChannel) + 1)};
        c = FindCandidates(pi, area, currentTrack);
        found = c.Found();
    }
    // A range that held an edge but was ambiguous does not go on to the visible part; it falls
    // through to the noted objects.
    if (!found && !onlySelected) {
        const int32_t pane = std::clamp(pi->pi_ActiveDisplay, 0, 2);
        const int32_t first = std::max(0, pi->pi_VisibleStartChannels[pane]);
        const int32_t end = std::min(tracks, pi->pi_VisibleEndChannels[pane]);
        SampleInfo* si = first < tracks ? FirstTrack(pi) : nullptr;
        // Visible frames are stored per track, so the first visible track supplies them for the
        // whole area.
        for (int32_t t = 0; si && t < first; ++t) si = FromNode<SampleInfo>(ListNext(AsNode(si)));
        if (si) {
            area = {si->si_Panes[pane].pv_VisibleStart, si->si_Panes[pane].pv_VisibleEnd, first, end};
            c = FindCandidates(pi, area, currentTrack);
        }
    }
    if (c.ambiguous || !c.Found()) {
        // Only the objects that were selected, at the latest noted edge.
        c = Candidates{};
        const bool out = (flags & 0x1) != 0;
        ForEachObject(pi, [&](SampleInfo* si, int32_t t, PlayListEntry* o) {
            if (!(CrossfadeEdges(o) & kEdgeWasSelected) || !TrackTakesPart(si)) return;
            if (out && o->ple_EndZeit == latestEnd && !c.out.object) c.out = EdgeOf(o, t, false);
            if (!out && o->ple_StartZeit == latestStart && !c.in.object) c.in = EdgeOf(o, t, true);
        });
        // An area without tracks switches off the loop for further candidates, leaving the edge,
        // its group and its neighbours.
        area = {INT32_MIN, INT32_MIN, 0, 0};
    }
    if (c.in.object) SelectWithGroup(pi, c.in, true);
    if (c.out.object) SelectWithGroup(pi, c.out, false);
    // The further agreeing candidates of the work area.
    ForEachObject(pi, [&](SampleInfo* si, int32_t t, PlayListEntry* o) {
        if (t < area.firstTrack || t >= area.endTrack || !TrackTakesPart(si)) return;
        // Members of the reference's own group are left out, as SelectWithGroup has dealt with
        // them.
        if (c.in.object && o->ple_FadeIn > 0 && c.in.Agrees(o, true) && o->ple_StartZeit < area.to &&
            (!c.in.object->ple_Group || o->ple_Group != c.in.object->ple_Group))
            SelectObjectEdge(o, kEdgeFadeIn);
        if (c.out.object && o->ple_FadeOut > 0 && c.out.Agrees(o, false) && o->ple_EndZeit > area.from &&
            (!c.out.object->ple_Group || o->ple_Group != c.out.object->ple_Group))
            SelectObjectEdge(o, kEdgeFadeOut);
    });
    // Pairing of overlapping neighbours.
    PlayListEntry* refIn = c.in.object;
    PlayListEntry* refOut = c.out.object;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn)) {
        for (ListNode* n = ListFirst(&CrossfadeTrack(tn)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = CrossfadeEntry(n);
            PlayListEntry* next = NextObjectOf(o);
            // Objects that merely touch do not form a pair.
            if (!next || next->ple_StartZeit >= o->ple_EndZeit) continue;
            // A selected edge draws in its partner on the other object, unless that object already
            // carries its other edge. The reference's partner also becomes the reference of a side
            // that had none.
            if (CrossfadeEdges(o) & kEdgeFadeOut) {
                if (SelectObjectEdge(next, kEdgeFadeIn) && o == refOut && !refIn) refIn = next;
            } else if (CrossfadeEdges(next) & kEdgeFadeIn) {
                if (SelectObjectEdge(o, kEdgeFadeOut) && next == refIn && !refOut) refOut = o;
            }
        }
    }
    int32_t count = 0;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        const uint32_t e = CrossfadeEdges(o);
        count += ((e & kEdgeFadeIn) ? 1 : 0) + ((e & kEdgeFadeOut) ? 1 : 0);
    });
    // A pair that does not overlap edits only the fade-in side (the fade-out edge stays selected,
    // so the material check and the alignment reach it).
    if (refIn && refOut && refOut->ple_EndZeit < refIn->ple_StartZeit) refOut = nullptr;
    if (fadeIn) *fadeIn = refIn;
    if (fadeOut) *fadeOut = refOut;
    return count;
}

void ResetCrossfadeEdges(ProjektInfo* pi) {
    if (!pi) return;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        // Objects noted as selected get their flag back, those selected only through an edge lose
        // it, and those without a bit are left alone.
        const uint32_t e = CrossfadeEdges(o);
        if (e & kEdgeWasSelected) o->ple_Flags |= kPleSelected;
        else if (e) o->ple_Flags &= ~uint32_t(kPleSelected);
        SetCrossfadeEdges(o, 0);
    });
}

bool CrossfadeMaterialAvailable(ProjektInfo* pi, const PlayListEntry* fadeIn) {
    if (!pi || !fadeIn) return true;
    bool ok = true;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (!(CrossfadeEdges(o) & kEdgeFadeOut) || (o->ple_Flags & kPleLoop)) return;
        // Could the object play on to the fade-in's start? Source end 48000, end 100000 and a
        // fade-in at 100500 need 48500 source frames. Looped objects are not checked.
        const int64_t need = int64_t(o->ple_SourceEnd) + (int64_t(fadeIn->ple_StartZeit) - o->ple_EndZeit);
        if (GetObjectSourceLength(o) < need) ok = false;
    });
    return ok;
}

// ---------------------------------------------------------------- object operations

void RestoreFadeInFromAlternative(PlayListEntry* o) {
    if (o) o->ple_FadeIn = o->ple_AltFadeIn;
}

void RestoreEndFromAlternative(PlayListEntry* o) {
    if (!o) return;
    o->ple_FadeOut = o->ple_AltFadeOut;
    // The source end follows the object's length: source start 200, start 1000 and alternative end
    // 1800 give 1000.
    o->ple_SourceEnd = CrossfadeClamp32(int64_t(o->ple_SourceStart) + o->ple_AltEnd - o->ple_StartZeit);
    o->ple_EndZeit = o->ple_AltEnd;
}

void MarkAsymmetric(PlayListEntry* o) {
    if (!o) return;
    o->ple_Flags |= kXfAsymmetric;
    // The predecessor gets its own end and fade-out back; with no predecessor this call does
    // nothing.
    RestoreEndFromAlternative(PreviousObject(o));
}

void AlignPredecessorToCrossfade(PlayListEntry* o) {
    PlayListEntry* p = PreviousObject(o);
    if (!o || !p || (p->ple_Flags & kPleLoop)) return;
    // The predecessor should reach the end of the fade-in, as far as its source allows. Start 1000
    // and fade-in 500 give 1500; a predecessor that ends at 1200 with 200 source frames left
    // reaches 1400, and its fade-out becomes 400.
    const int64_t target = int64_t(o->ple_StartZeit) + o->ple_FadeIn;
    if (p->ple_EndZeit < target) {
        const int64_t room = int64_t(GetObjectSourceLength(p)) - p->ple_SourceEnd;
        const int64_t d = std::min<int64_t>(target - p->ple_EndZeit, std::max<int64_t>(room, 0));
        p->ple_EndZeit = CrossfadeClamp32(p->ple_EndZeit + d);
        p->ple_SourceEnd = CrossfadeClamp32(p->ple_SourceEnd + d);
    }
    p->ple_Ratio2 = 0;
    // The fade-out covers the fade-in part that lies under the predecessor.
    const int32_t want = std::clamp<int32_t>(p->ple_EndZeit - o->ple_StartZeit, 0, std::max(0, o->ple_FadeIn));
    // Negative lengthens, as in SetObjectFadeOut. If the limit would cut the change, the length is
    // written directly, so the fade-out gets the wanted length either way.
    const int32_t delta = p->ple_FadeOut - want;
    const int32_t limited = LimitObjectFadeOut(p, delta, 1, 0);
    if (limited == delta) SetObjectFadeOut(p, delta, 1, 0);
    else p->ple_FadeOut = want;
    ObjectChanged(p, 2, 0x20000);
}

// ---------------------------------------------------------------- applying

namespace {

// One nudge of the selected edges: fade-in edges by `in` frames (longer > 0), fade-out edges
// by `out`; the frames the first edge moved.
int32_t NudgeEdges(ProjektInfo* pi, int32_t in, int32_t out) {
    int32_t moved = 0;
    bool first = true;
    if (in) {
        // The first pass narrows d to what every selected edge allows, the second applies that one
        // value to all, so the edges stay together. in = 100 with limits of 100 and 60 moves both
        // by 60.
        int32_t d = in;
        ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
            if (CrossfadeEdges(o) & kEdgeFadeIn) d = in > 0 ? std::min(d, LimitObjectFadeIn(o, d, 0, 0))
                                                             : std::max(d, LimitObjectFadeIn(o, d, 0, 0));
        });
        // A limit of 0 or of the opposite sign cancels the nudge for all edges.
        if (in > 0 ? d > 0 : d < 0) {
            ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
                if (CrossfadeEdges(o) & kEdgeFadeIn) SetObjectFadeIn(o, d, 0, 0);
            });
            moved = d;
        }
        first = false;
    }
    if (out) {
        // A fade-out nudge counts the other way: a negative delta lengthens.
        int32_t d = -out;
        ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
            if (CrossfadeEdges(o) & kEdgeFadeOut) d = d < 0 ? std::max(d, LimitObjectFadeOut(o, d, 0, 0))
                                                            : std::min(d, LimitObjectFadeOut(o, d, 0, 0));
        });
        if (d != 0 && (d < 0) == (out > 0)) {
            ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
                if (CrossfadeEdges(o) & kEdgeFadeOut) SetObjectFadeOut(o, d, 0, 0);
            });
            // Turned back so that longer is positive: out = 100 limited to a delta of -40 reports
            // 40. When a fade-in nudge was asked for, its result stands.
            if (first) moved = -d;
        }
    }
    return moved;
}

}  // namespace

// Writes shapes and factors to the selected edges, then changes the length by newLength -
// oldLength. A negative factor stores nothing. The result can be smaller than the change asked
// for, because NudgeEdges respects the limits of all objects.
int32_t ApplyCrossfadeEdges(ProjektInfo* pi, const CrossfadeShapes& shapes, int32_t newLength, int32_t oldLength,
                            int32_t final, double inFactor, double outFactor) {
    if (!CrossfadeIsVip(pi)) return 0;
    PlayListEntry* fadeInObject = nullptr;
    bool asymmetric = false;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        const uint32_t e = CrossfadeEdges(o);
        if (e & kEdgeFadeOut) {
            o->ple_FadeOutShape = int16_t(std::clamp(shapes.cs_OutShape, -100, 100));
            if (shapes.cs_OutCosine) o->ple_Flags |= kXfOutCosine;
            else o->ple_Flags &= ~kXfOutCosine;
            RebuildEnvelope(o, 1);
            if (outFactor >= 0) o->ple_Ratio2 = std::clamp(outFactor, 0.0, 1.0);
            ObjectChanged(o, 0x22, 0x20000);
        }
        if (e & kEdgeFadeIn) {
            if (!fadeInObject) fadeInObject = o;
            if (o->ple_Flags & kXfAsymmetric) asymmetric = true;
            o->ple_FadeInShape = int16_t(std::clamp(shapes.cs_InShape, -100, 100));
            if (shapes.cs_InCosine) o->ple_Flags |= kXfInCosine;
            else o->ple_Flags &= ~kXfInCosine;
            RebuildEnvelope(o, 0);
            if (inFactor >= 0) o->ple_Ratio1 = std::clamp(inFactor, 0.0, 1.0);
            PlayListEntry* p = PreviousObject(o);
            // A fade-in with a selected fade-out before it becomes an active crossfade, unless the
            // length is 0. A symmetric one aligns its predecessor at once, even when the length
            // stays the same.
            if (newLength != 0 && p && (CrossfadeEdges(p) & kEdgeFadeOut)) {
                o->ple_Flags |= kXfActive;
                if (!(o->ple_Flags & kXfAsymmetric)) AlignPredecessorToCrossfade(o);
            }
            ObjectChanged(o, 0x11, 0x20000);
        }
    });
    const int64_t change = int64_t(newLength) - oldLength;
    int32_t moved = 0;
    if (change != 0) {
        if (change > 0)
            ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
                if (CrossfadeEdges(o) & kEdgeFadeIn) o->ple_Flags |= kXfActive;
            });
        const int32_t c = CrossfadeClamp32(change);
        // Fade-outs are nudged themselves when the crossfade is asymmetric or no fade-in is
        // selected. Otherwise only the fade-ins are nudged and the alignment below brings the
        // fade-outs along.
        const bool both = asymmetric || !fadeInObject;
        moved = NudgeEdges(pi, fadeInObject ? c : 0, both ? c : 0);
        // A symmetric crossfade keeps the predecessor's fade-out on the fade-in.
        if (!both)
            ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
                if ((CrossfadeEdges(o) & kEdgeFadeIn) && (o->ple_Flags & kXfActive)) AlignPredecessorToCrossfade(o);
            });
    }
    UpdateCrossfades(pi);
    // A step on the way leaves the redraw to the editor's timer, so dragging a fader stays light.
    if (final && moved != 0) svc::view::RedrawProject(pi);
    return moved;
}

int32_t MoveCrossfade(ProjektInfo* pi, int32_t delta) {
    if (!CrossfadeIsVip(pi) || delta == 0) return 0;
    // Both edges of the pair: the fade-out object's end and the fade-in object's start.
    int32_t d = delta;
    // All limits are asked before anything moves, and one value then trims both sides, so the
    // overlap keeps its length. If delta is 500 and one object allows only 300, everything moves
    // by 300 and 300 is returned.
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        const uint32_t e = CrossfadeEdges(o);
        if (e & kEdgeFadeIn) {
            const int32_t l = LimitObjectTrimStart(o, d, 0);
            d = delta > 0 ? std::min(d, l) : std::max(d, l);
        }
        if (e & kEdgeFadeOut) {
            const int32_t l = LimitObjectTrimEnd(o, d, 0);
            d = delta > 0 ? std::min(d, l) : std::max(d, l);
        }
    });
    if (d == 0 || (d > 0) != (delta > 0)) return 0;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        const uint32_t e = CrossfadeEdges(o);
        if (e & kEdgeFadeIn) TrimObjectStart(o, d);
        if (e & kEdgeFadeOut) TrimObjectEnd(o, d, 0);
    });
    UpdateCrossfades(pi);
    svc::view::RedrawProject(pi);
    return d;
}

void RemoveCrossfade(ProjektInfo* pi, int32_t crossfadeStart, int32_t foundLength) {
    if (!CrossfadeIsVip(pi)) return;
    // The cut goes to the middle of the crossfade, rounded down: start 1000 and length 401 give
    // 1200.
    const int64_t at = int64_t(crossfadeStart) + foundLength / 2;
    // Has to be known before the main loop, since a fade-out object comes before its fade-in
    // partner in the list.
    bool hasFadeIn = false;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (CrossfadeEdges(o) & kEdgeFadeIn) hasFadeIn = true;
    });
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        const uint32_t e = CrossfadeEdges(o);
        if (e & kEdgeFadeIn) {
            o->ple_Flags &= ~kXfActive;
            o->ple_FadeIn = 0;
            // Taken before the start is overwritten. From 1000 to 1200, d is 200: a source start
            // of 5000 becomes 5200 and a hot spot of 300 becomes 100, so the audio stays at its
            // place in time.
            const int64_t d = at - o->ple_StartZeit;
            o->ple_StartZeit = CrossfadeClamp32(at);
            o->ple_SourceStart = CrossfadeClamp32(std::max<int64_t>(0, o->ple_SourceStart + d));
            o->ple_HotSpot = CrossfadeClamp32(std::max<int64_t>(0, int64_t(o->ple_HotSpot) - d));
            RebuildEnvelope(o, 0);
            ObjectChanged(o, 0x11, 0x20000);
        }
        if (e & kEdgeFadeOut) {
            o->ple_FadeOut = 0;
            // Without a fade-in edge there is no partner to meet at the cut, so the object loses
            // its fade but keeps its end.
            if (hasFadeIn) {
                const int64_t d = at - o->ple_EndZeit;
                o->ple_EndZeit = CrossfadeClamp32(at);
                o->ple_SourceEnd = CrossfadeClamp32(o->ple_SourceEnd + d);
            }
            RebuildEnvelope(o, 1);
            ObjectChanged(o, 0x22, 0x20000);
        }
    });
    UpdateCrossfades(pi);
    svc::view::RedrawProject(pi);
}

void SetCrossfadeAsymmetric(ProjektInfo* pi, PlayListEntry* fadeIn, bool on) {
    if (!CrossfadeIsVip(pi) || !fadeIn) return;
    if (on) {
        MarkAsymmetric(fadeIn);
    } else {
        fadeIn->ple_Flags &= ~kXfAsymmetric;
        PlayListEntry* p = PreviousObject(fadeIn);
        // Back to symmetric, the predecessor is aligned only when there is a fade-in to follow and
        // its fade-out edge is selected.
        if (fadeIn->ple_FadeIn > 0 && p && (CrossfadeEdges(p) & kEdgeFadeOut)) {
            fadeIn->ple_Flags |= kXfActive;
            AlignPredecessorToCrossfade(fadeIn);
        }
    }
    UpdateCrossfades(pi);
    svc::view::RedrawProject(pi);
}

void ApplyCrossfadeOffsets(ProjektInfo* pi, const CrossfadeShapes& shapes, int32_t length, PlayListEntry* fadeIn,
                           PlayListEntry* fadeOut, double inPercent, double outPercent, int32_t final) {
    if (!CrossfadeIsVip(pi)) return;
    // The alternative values are restored before the edges are applied, because the alignment
    // there reads ple_FadeIn and the predecessor's end.
    if (fadeIn && inPercent >= 0) RestoreFadeInFromAlternative(fadeIn);
    if (fadeOut && outPercent >= 0) RestoreEndFromAlternative(fadeOut);
    // Passing the same length twice makes the change 0, so no edge is nudged. 50 percent is stored
    // as 0.5; a negative percent goes on as -1 and stores nothing.
    ApplyCrossfadeEdges(pi, shapes, length, length, final, inPercent >= 0 ? inPercent / 100.0 : -1,
                        outPercent >= 0 ? outPercent / 100.0 : -1);
}

// ---------------------------------------------------------------- undo

namespace {

// The guard copies of the running editor (the undo list may drop the first for the second
// when it holds one copy only; both show the same state).
struct Guards {
    ProjektInfo* vip = nullptr;
    ProjektInfo* copies[2] = {};
} g_guards;

// Compares pointers without reading the copy, so it can be asked about one that the undo list has
// already dropped; that gives -1.
int32_t IndexOfCopy(ProjektInfo* vip, const ProjektInfo* copy) {
    int32_t i = 0;
    for (ListNode* n = ListFirst(&vip->pi_UndoList); n; n = ListNext(n), ++i)
        if (FromNode<ProjektInfo>(n) == copy) return i;
    return -1;
}

}  // namespace

int32_t PushCrossfadeUndo(ProjektInfo* pi) {
    if (!CrossfadeIsVip(pi)) return 0;
    g_guards = Guards{};
    g_guards.vip = pi;
    g_guards.copies[0] = CreateUndoProjekt(pi, 0, 1, 0);
    g_guards.copies[1] = CreateUndoProjekt(pi, 0, 1, 0);
    // One guard is enough to go back, so a single success counts.
    return g_guards.copies[0] || g_guards.copies[1] ? 1 : 0;
}

void DropCrossfadeUndo(ProjektInfo* pi, int32_t revert) {
    if (!CrossfadeIsVip(pi) || g_guards.vip != pi) return;
    if (revert) {
        // Restores from the first guard still in the list; pi_UndoIndex selects it for
        // RestoreUndoProjekt.
        for (ProjektInfo* copy : g_guards.copies) {
            const int32_t index = copy ? IndexOfCopy(pi, copy) : -1;
            if (index < 0) continue;
            pi->pi_UndoIndex = index;
            RestoreUndoProjekt(pi);
            break;
        }
    }
    // Both guards go, reverted or not, so the editor leaves no steps of its own behind. Each is
    // looked up again, since the list may have changed.
    for (ProjektInfo* copy : g_guards.copies)
        if (copy && IndexOfCopy(pi, copy) >= 0) DeleteUndoProjekt(copy, pi, 0);
    pi->pi_UndoIndex = 0;
    g_guards = Guards{};
}

// ---------------------------------------------------------------- popup commands

namespace {

// Runs f on the clicked object and on all selected objects that start at the same frame, on any
// track, then updates the crossfades, counts the edit and redraws.
template <class F>
void ForClickedStart(ProjektInfo* pi, PlayListEntry* clicked, F f) {
    if (!CrossfadeIsVip(pi) || !clicked) return;
    const int32_t at = clicked->ple_StartZeit;
    ForEachObject(pi, [&](SampleInfo*, int32_t, PlayListEntry* o) {
        if (o == clicked || ((o->ple_Flags & kPleSelected) && o->ple_StartZeit == at)) f(o);
    });
    UpdateCrossfades(pi);
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
}

}  // namespace

void ResetCrossfadeShape(ProjektInfo* pi, PlayListEntry* clicked) {
    ForClickedStart(pi, clicked, [](PlayListEntry* o) {
        o->ple_FadeInShape = 0;
        RebuildEnvelope(o, 0);
        PlayListEntry* p = PreviousObject(o);
        // The predecessor's shape is reset too, but only when the crossfade is active and the two
        // objects touch or overlap.
        if ((o->ple_Flags & kXfActive) && p && p->ple_EndZeit >= o->ple_StartZeit) {
            p->ple_FadeOutShape = 0;
            RebuildEnvelope(p, 1);
        }
    });
}

void ToggleAsymmetricCrossfade(ProjektInfo* pi, PlayListEntry* clicked) {
    if (!clicked) return;
    // The new state is read once from the clicked object, so all objects end up alike instead of
    // each flipping its own flag.
    const bool on = !(clicked->ple_Flags & kXfAsymmetric);
    ForClickedStart(pi, clicked, [on](PlayListEntry* o) {
        if (on) MarkAsymmetric(o);
        else o->ple_Flags &= ~kXfAsymmetric;
    });
}

void ToggleCrossfadeActive(ProjektInfo* pi, PlayListEntry* clicked) {
    if (!clicked) return;
    const bool on = !(clicked->ple_Flags & kXfActive);
    ForClickedStart(pi, clicked, [on](PlayListEntry* o) {
        if (on) {
            o->ple_Flags |= kXfActive;
            return;
        }
        o->ple_Flags &= ~kXfActive;
        PlayListEntry* p = PreviousObject(o);
        if (!p) return;
        // Where the predecessor's own fade-out begins. If that is exactly this object's start and
        // leaves room for the fade-in length, the predecessor is cut there: alternative end 1500
        // and fade 500 give 1000, so with a start of 1000 the objects meet without overlap or
        // fade-out.
        const int64_t fadeStart = int64_t(p->ple_AltEnd) - p->ple_AltFadeOut;
        if (fadeStart == o->ple_StartZeit && fadeStart >= int64_t(p->ple_StartZeit) + o->ple_FadeIn) {
            const int64_t d = fadeStart - p->ple_EndZeit;
            p->ple_EndZeit = CrossfadeClamp32(fadeStart);
            p->ple_SourceEnd = CrossfadeClamp32(p->ple_SourceEnd + d);
            p->ple_FadeOut = 0;
        } else {
            // In the other cases the predecessor returns to its own end and fade-out.
            RestoreEndFromAlternative(p);
        }
        ObjectChanged(p, 2, 0x20000);
    });
}
