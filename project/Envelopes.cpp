/*
 * Keeps the automation curves of a VIP's tracks: a SampleInfo carries an array of RubberBands, and
 * a band is a list of points meant to stand in position order, joined by straight lines. Values
 * are read by walking the list to the two breaks around a position, with the project's start and
 * end closing the line. Edits arrive as sample positions, as automation writes or as pane pixels,
 * and end in a small set of insert and drop helpers. A point also stores rle_Norm, its value
 * relative to the track's volume or pan, from which level changes compute the value anew. Pane
 * clicks share EnvelopeClick as the anchor for range selection.
 */
#include "project/Envelopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/EditService.h"
#include "core/services/ViewService.h"
#include "project/ObjectValues.h"
#include "project/OldVipFile.h"

uint32_t VolumeEnvelopeColour = 0x0000C0C0;
uint32_t PanEnvelopeColour = 0x00C000C0;
// The last point clicked, used as the anchor of a Shift range. -1 means no click: a hit has an
// index from 0 up, so the reset state never matches.
EnvelopeClickState EnvelopeClick = {-1, -1, -1, -1};

namespace {

// Value of an envelope without points, by envelope index, when the band brings no rb_EmptyValue of
// its own. Entries 0 and 1 are not read, because DefaultEnvelopeValue answers those from the
// track's volume and pan; entry 19 applies whatever the band says.
constexpr int32_t kBuiltInEmpty[kEnvelopeCount] = {0,      0,     -10000, 10000, -20000, 20000, -30000,
                                                   30000,  -5000, 5000,   -15000, 15000, -25000, 25000,
                                                   -25000, 25000, -250,   250,    -750,  11119};

inline RubberListEntry* Point(ListNode* n) { return n ? FromNode<RubberListEntry>(n) : nullptr; }
inline SampleInfo* EnvelopesTrack(ListNode* n) { return n ? FromNode<SampleInfo>(n) : nullptr; }
inline bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
inline bool ValidIndex(int32_t index) { return index >= 0 && index < kEnvelopeCount; }
inline int32_t Clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }
inline int32_t ClampInt(double v) { return SaturateToInt32(v); }

// Envelope 0 stores a ratio, the others a sum with the pan. With volume 0, a value of -16384 gives
// 16384.1 / 32768.1, about 0.5. The extra 0.1 keeps the divisor above zero at a volume of -32768.
double NormFor(const SampleInfo* si, int32_t index, int32_t value) {
    if (index == 0) return (value + 32768.1) / (si->si_Volume + 32768.1);
    return double(value) + si->si_Pan;
}

// Returns a point that is in no list yet, or null when none could be created. The caller links it
// and with that hands it to the band; only then is it counted.
RubberListEntry* NewPoint(int32_t position, int32_t value, uint32_t flags, double norm) {
    RubberListEntry* p = CreateRubberListEntry(__FILE__, __LINE__);
    if (!p) return nullptr;
    p->rle_Position = position;
    p->rle_Value = value;
    p->rle_Flags = flags;
    p->rle_GrabFlags = 0;
    p->rle_Norm = norm;
    return p;
}

// Frees every point of the band for which `drop` holds; the count of points freed.
template <class Pred>
int32_t DropPoints(RubberBand* band, Pred drop) {
    ListAccessGuard guard(1);
    int32_t dropped = 0;
    for (ListNode* n = ListFirst(&band->rb_Points); n;) {
        // Read before the drop, since a freed node can no longer lead to its neighbour.
        ListNode* next = ListNext(n);
        if (drop(Point(n))) {
            ListUnlink(n, &band->rb_Count);
            FreeRubberListEntry(Point(n));
            ++dropped;
        }
        n = next;
    }
    return dropped;
}

// Takes no guard itself, so callers hold ListAccessGuard around it. The next node is read after fn
// returns: fn may change a point but must not unlink or free it. Use DropPoints for that.
template <class Fn>
void ForEachPoint(RubberBand* band, Fn fn) {
    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) fn(Point(n));
}

} // namespace

// The common gate for track and index: null for a null track or an index outside 0 to
// kEnvelopeCount - 1. The functions below lean on this null instead of checking the range again.
RubberBand* GetTrackEnvelope(SampleInfo* si, int32_t index) {
    return si && ValidIndex(index) ? &si->si_RubberBands[index] : nullptr;
}

// Envelopes 0, 1 and 19 are switched by track flags, the rest by bit 0x1 of their band. The flags
// come as an argument, so a caller can ask about a state the track does not have at present.
int32_t IsEnvelopeVisible(const SampleInfo* si, uint32_t trackFlags, int32_t index) {
    switch (index) {
    case 0: return (trackFlags & kTfVolumeEnvelope) ? 1 : 0;
    case 1: return (trackFlags & kTfPanEnvelope) ? 1 : 0;
    case 19: return (trackFlags & kTfSurroundEnvelope) ? 1 : 0;
    default: return si && ValidIndex(index) && (si->si_RubberBands[index].rb_Flags & 0x1) ? 1 : 0;
    }
}

// Differs from visibility only for the envelopes switched in their band: there bit 0x2 counts, so
// one can be active while hidden. For 0, 1 and 19 both questions give the same answer.
int32_t IsEnvelopeActive(const SampleInfo* si, uint32_t trackFlags, int32_t index) {
    switch (index) {
    case 0: return (trackFlags & kTfVolumeEnvelope) ? 1 : 0;
    case 1: return (trackFlags & kTfPanEnvelope) ? 1 : 0;
    case 19: return (trackFlags & kTfSurroundEnvelope) ? 1 : 0;
    default: return si && ValidIndex(index) && (si->si_RubberBands[index].rb_Flags & 0x2) ? 1 : 0;
    }
}

uint32_t GetEnvelopeColour(const SampleInfo* si, int32_t index) {
    if (index == 0) return VolumeEnvelopeColour;
    if (index == 1) return PanEnvelopeColour;
    if (index == 19) return 0xFF0000;
    if (!si || !ValidIndex(index)) return 0;
    const int32_t own = si->si_RubberBands[index].rb_Colour;
    // -1 marks a band without a colour of its own; the view service then supplies one for the
    // index.
    if (own != -1) return uint32_t(own);
    return svc::view::GetParameterEnvelopeColour(index);
}

int32_t DefaultEnvelopeValue(const SampleInfo* si, int32_t index) {
    if (!ValidIndex(index)) return 0;
    if (index == 0) return si ? si->si_Volume : 0;
    // The negated pan is the value whose norm is 0 (value + pan), so an empty pan envelope and a
    // point at the neutral value agree.
    if (index == 1) return si ? -si->si_Pan : 0;
    if (index != 19 && si) {
        const int32_t own = si->si_RubberBands[index].rb_EmptyValue;
        if (own != kEnvelopeNoEmptyValue) return own;
    }
    return kBuiltInEmpty[index];
}

// The first point counts wherever it stands, so the line is flat from position 0 up to it. Without
// points the default value is returned, and 0 for a bad track or index.
int32_t FirstEnvelopeValue(SampleInfo* si, int32_t index) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band) return 0;
    ListAccessGuard guard(1);
    ListNode* n = ListFirst(&band->rb_Points);
    return n ? Point(n)->rle_Value : DefaultEnvelopeValue(si, index);
}

int32_t LastEnvelopeValue(SampleInfo* si, int32_t index) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band) return 0;
    ListAccessGuard guard(1);
    ListNode* n = ListLast(&band->rb_Points);
    return n ? Point(n)->rle_Value : DefaultEnvelopeValue(si, index);
}

// Walks the breaks until one lies at or after position, then interpolates from the break before
// it. With points (100, 0) and (200, 1000), position 150 gives 0 + 1000 * 50 / 100 = 500. prev and
// next may be null; otherwise they receive the two breaks used.
int32_t InterpolateEnvelope(RubberBand* band, int32_t position, int32_t projectLength, int32_t firstValue,
                            int32_t lastValue, EnvelopeBreak* prev, EnvelopeBreak* next) {
    int32_t f = 0, c = firstValue;
    auto result = [&](int32_t value, int32_t e, int32_t g) {
        if (prev) *prev = {f, c};
        if (next) *next = {e, g};
        return value;
    };
    ListAccessGuard guard(1);
    // Runs one extra round with n null, in which the project end takes the place of a point. A
    // null or empty band therefore gives a straight line from firstValue at 0 to lastValue at
    // projectLength.
    for (ListNode* n = band ? ListFirst(&band->rb_Points) : nullptr;; n = ListNext(n)) {
        const bool final = n == nullptr;
        const int32_t e = final ? projectLength : Point(n)->rle_Position;
        const int32_t g = final ? lastValue : Point(n)->rle_Value;
        // A break at the same position as the one before is passed over, which also keeps the
        // divisor below from being zero. At a step of two points at 100, position 100 gives the
        // first value and 101 already starts from the second.
        if (e >= position && e != f) {
            if (f < position) {
                const double v = c + double(int64_t(g) - c) * (double(position) - f) / (double(e) - f);
                return result(ClampInt(v), e, g);
            }
            return result(c, e, g);
        }
        if (final) break;
        f = e;
        c = g;
    }
    // Reached when position lies behind the project end, or when the last break stands exactly on
    // it: the last value holds on.
    return result(lastValue, f, lastValue);
}

int32_t GetEnvelopeValueEx(ProjektInfo* vip, SampleInfo* si, int32_t position, int32_t index, EnvelopeBreak* prev,
                           EnvelopeBreak* next) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!IsVip(vip) || !band) {
        // A position of -1 tells the caller that no breaks were found; next is left untouched in
        // this case.
        if (prev) prev->eb_Position = -1;
        return 0;
    }
    const int32_t v = InterpolateEnvelope(band, position, vip->pi_Length, FirstEnvelopeValue(si, index),
                                          LastEnvelopeValue(si, index), prev, next);
    // Volume points may go above 16 bits (RescaleEnvelope allows up to 8388607), so only the other
    // envelopes are clamped. The clamp covers the returned value, not the breaks in prev and next.
    return index == 0 ? v : Clamp16(v);
}

int32_t GetEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position, int32_t index) {
    return GetEnvelopeValueEx(vip, si, position, index, nullptr, nullptr);
}

int32_t GetVolumeEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position) {
    return GetEnvelopeValue(vip, si, position, 0);
}

int32_t GetPanEnvelopeValue(ProjektInfo* vip, SampleInfo* si, int32_t position) {
    return GetEnvelopeValue(vip, si, position, 1);
}

namespace {

// Keeps a sorted list sorted and adds no third point at one position, as two are enough for a
// vertical step. The result may be a new point or an existing one that was overwritten, and is
// null only when a point could not be created.
RubberListEntry* InsertSorted(ListHeader* points, int32_t* count, int32_t position, int32_t value, uint32_t flags,
                              double norm) {
    ListAccessGuard guard(1);
    // Points mostly arrive in order (files, copies): a later one goes to the end at once.
    if (ListNode* tail = ListLast(points); tail && Point(tail)->rle_Position < position) {
        RubberListEntry* p = NewPoint(position, value, flags, norm);
        if (p) ListPushBack(points, AsNode(p), count);
        return p;
    }
    // Becomes the first later point; the new one goes directly before it and so behind any at the
    // same position. Inserting at 100 a second time thus makes the newer value the right side of
    // the step.
    ListNode* stop = nullptr;
    ListNode* lastEqual = nullptr;
    int32_t equal = 0;
    for (ListNode* n = ListFirst(points); n; n = ListNext(n)) {
        if (Point(n)->rle_Position > position) {
            stop = n;
            break;
        }
        if (Point(n)->rle_Position == position) {
            ++equal;
            lastEqual = n;
        }
    }
    // A third point at the position overwrites the last of those there, and the count stays as it
    // is. With values 0 and 500 at 100, inserting 800 leaves 0 and 800.
    if (equal >= 2) {
        RubberListEntry* p = Point(lastEqual);
        p->rle_Position = position;
        p->rle_Value = value;
        p->rle_Flags = flags;
        p->rle_Norm = norm;
        return p;
    }
    RubberListEntry* p = NewPoint(position, value, flags, norm);
    if (!p) return nullptr;
    // The list can insert only after a node, so a point that belongs before the very first one is
    // pushed to the front.
    if (!stop)
        ListPushBack(points, AsNode(p), count);
    else if (ListNode* before = ListPrev(stop))
        ListInsertAfter(points, AsNode(p), before, count);
    else
        ListPushFront(points, AsNode(p), count);
    return p;
}

} // namespace

RubberListEntry* InsertEnvelopePointSorted(RubberBand* band, int32_t position, int32_t value, uint32_t flags,
                                           double norm) {
    return band ? InsertSorted(&band->rb_Points, &band->rb_Count, position, value, flags, norm) : nullptr;
}

RubberListEntry* InsertCurvePointSorted(ObjectCurve* curve, int32_t position, int32_t value, uint32_t flags,
                                        double norm) {
    return curve ? InsertSorted(&curve->oc_Points, &curve->oc_Count, position, value, flags, norm) : nullptr;
}

// Neither sorts nor looks for points at the same position: the caller must append in order. The
// norm starts at 0.0, which RescaleEnvelope would turn into -32768, so CopyEnvelope sets the real
// one right after.
RubberListEntry* AppendEnvelopePoint(RubberBand* band, int32_t position, int32_t value, uint32_t flags) {
    if (!band) return nullptr;
    RubberListEntry* p = NewPoint(position, value, flags, 0.0);
    if (!p) return nullptr;
    ListPushBack(&band->rb_Points, AsNode(p), &band->rb_Count);
    return p;
}

// Refuses an inactive envelope unless force is set. The norm is made from the track's present
// volume or pan, so set those first if they are about to change.
RubberListEntry* AddEnvelopePoint(SampleInfo* si, int32_t position, int32_t value, uint32_t flags, int32_t index,
                                  int32_t force) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || (!force && !IsEnvelopeActive(si, si->si_Flags, index))) return nullptr;
    return InsertEnvelopePointSorted(band, position, value, flags, NormFor(si, index, value));
}

RubberListEntry* AddEnvelopePointUnsorted(SampleInfo* si, int32_t position, int32_t value, uint32_t flags,
                                          int32_t index, int32_t force) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || (!force && !IsEnvelopeActive(si, si->si_Flags, index))) return nullptr;
    return AppendEnvelopePoint(band, position, value, flags);
}

// Frees the point, so the caller's pointer is dead afterwards. The point must belong to this band,
// whose count is lowered, and no guard is taken here.
void RemoveEnvelopePoint(RubberBand* band, RubberListEntry* point) {
    if (!band || !point) return;
    ListUnlink(AsNode(point), &band->rb_Count);
    FreeRubberListEntry(point);
}

void DeleteEnvelopePoint(SampleInfo* si, RubberListEntry* point, int32_t index, int32_t pair) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || !point) return;
    // Copied before the point is freed, because the partner's points are matched by these two
    // numbers.
    const int32_t position = point->rle_Position, value = point->rle_Value;
    RemoveEnvelopePoint(band, point);
    if (!pair || !(si->si_Flags & kTfStereoLinked)) return;
    SampleInfo* partner = svc::edit::GetPairedTrack(FindVipForSample(si), si);
    if (!partner) return;
    if (RubberBand* other = GetTrackEnvelope(partner, index))
        DropPoints(other, [&](RubberListEntry* p) { return p->rle_Position == position && p->rle_Value == value; });
}

// The order of x and y selects which end is included. 100, 200 drops the points from 100 to 199;
// 200, 100 drops those from 101 to 200. Equal bounds drop nothing. WriteEnvelopeAutomation uses
// the reversed form to keep the point at the lower end.
void DeleteEnvelopePoints(ProjektInfo* vip, SampleInfo* si, int32_t x, int32_t y, int32_t index) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!IsVip(vip) || !band || !IsEnvelopeActive(si, si->si_Flags, index)) return;
    if (x <= y)
        DropPoints(band, [&](RubberListEntry* p) { return p->rle_Position >= x && p->rle_Position < y; });
    else
        DropPoints(band, [&](RubberListEntry* p) { return p->rle_Position <= x && p->rle_Position > y; });
}

int32_t DeleteSelectedEnvelopePoints(ProjektInfo* vip, int32_t index) {
    if (!IsVip(vip) || !ValidIndex(index)) return 0;
    int32_t any = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = EnvelopesTrack(t);
        if (!IsEnvelopeVisible(si, si->si_Flags, index)) continue;
        int32_t changed = 0;
        // Partners' points first, while the selected points still name them.
        if (si->si_Flags & kTfStereoLinked) {
            SampleInfo* partner = svc::edit::GetPairedTrack(vip, si);
            // A track paired with itself is left out; its points are handled by the selection pass
            // below.
            if (RubberBand* other = partner ? GetTrackEnvelope(partner, index) : nullptr; other && partner != si) {
                RubberBand* band = &si->si_RubberBands[index];
                changed += DropPoints(other, [&](RubberListEntry* q) {
                    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n))
                        if ((Point(n)->rle_Flags & kRleSelected) && Point(n)->rle_Position == q->rle_Position &&
                            Point(n)->rle_Value == q->rle_Value)
                            return true;
                    return false;
                });
                if (changed) svc::view::RedrawTrackEnvelopes(vip, partner);
            }
        }
        const int32_t own = DropPoints(&si->si_RubberBands[index],
                                       [](RubberListEntry* p) { return (p->rle_Flags & kRleSelected) != 0; });
        if (own) svc::view::RedrawTrackEnvelopes(vip, si);
        any |= (own + changed) ? 1 : 0;
    }
    // One undo step covers the whole deletion, and none is made when nothing was selected.
    if (any) CreateUndoProjektNamed(vip, "Remove Rubberbands", 0, 0);
    return any;
}

// Works on all bands, active or not, and on the range from start up to but without end. With 100,
// 150 and close set, a point at 120 goes, 150 moves to 100 and 200 to 150.
void CutEnvelopePoints(SampleInfo* si, int32_t start, int32_t end, int32_t close) {
    if (!si || end < start) return;
    const int32_t width = end - start;
    for (RubberBand& band : si->si_RubberBands) {
        // Dropping has to come first: once the gap is closed, points from behind the cut may stand
        // inside the range and would be lost.
        DropPoints(&band, [&](RubberListEntry* p) { return p->rle_Position >= start && p->rle_Position < end; });
        if (!close) continue;
        ListAccessGuard guard(1);
        ForEachPoint(&band, [&](RubberListEntry* p) {
            if (p->rle_Position >= end) p->rle_Position -= width;
        });
    }
}

// Kind 1 takes the stretch from a to b out, kind 2 puts one in; no point is deleted. With a 100
// and b 150, kind 1 moves 200 to 150 and pulls 120 back to 100, while kind 2 moves 120 to 170. A
// point exactly at a stays in both.
void ShiftEnvelopePoints(SampleInfo* si, int32_t a, int32_t b, int32_t kind) {
    if (!si || (kind != 1 && kind != 2)) return;
    ListAccessGuard guard(1);
    for (RubberBand& band : si->si_RubberBands)
        ForEachPoint(&band, [&](RubberListEntry* p) {
            if (kind == 1) {
                if (p->rle_Position > b) p->rle_Position -= b - a;
                else if (p->rle_Position > a) p->rle_Position = a;
            } else if (p->rle_Position > a) {
                p->rle_Position += b - a;
            }
        });
}

// Kinds 1 and 2 go to ShiftEnvelopePoints for each track; kind 3 keeps the range from a to b and
// makes a the new start.
void ShiftAllEnvelopePoints(ProjektInfo* vip, int32_t a, int32_t b, int32_t kind) {
    if (!IsVip(vip)) return;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        if (kind != 3) {
            ShiftEnvelopePoints(EnvelopesTrack(t), a, b, kind);
            continue;
        }
        ListAccessGuard guard(1);
        for (RubberBand& band : EnvelopesTrack(t)->si_RubberBands)
            ForEachPoint(&band, [&](RubberListEntry* p) {
                // With a 100 and b 300, a point at 50 goes to 0, 250 to 150 and 400 to pi_Length
                // as it is at the call. The order holds only if that length is at least b - a.
                if (p->rle_Position > b) p->rle_Position = vip->pi_Length;
                else if (p->rle_Position >= a) p->rle_Position -= a;
                else p->rle_Position = 0;
            });
    }
}

// Integer division: 100 and 101 both become 50. Points may meet, but none passes another.
void HalveEnvelopePositions(ProjektInfo* vip) {
    if (!IsVip(vip)) return;
    ListAccessGuard guard(1);
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
        for (RubberBand& band : EnvelopesTrack(t)->si_RubberBands)
            ForEachPoint(&band, [](RubberListEntry* p) { p->rle_Position /= 2; });
}

// Computes from the stored norm and leaves it alone, so repeated pan changes add up no rounding. A
// value of 1000 set at pan 200 has norm 1200; at pan 500 it becomes 700.
void RescalePanEnvelope(SampleInfo* si, int32_t /*oldPan*/, int32_t newPan, int32_t index) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || !IsEnvelopeVisible(si, si->si_Flags, index)) return;
    ListAccessGuard guard(1);
    ForEachPoint(band, [&](RubberListEntry* p) { p->rle_Value = ClampInt(p->rle_Norm - newPan); });
}

// The old level plays no part for volume, since the ratio in rle_Norm already holds it. Hidden
// envelopes are left as they are.
void RescaleEnvelope(SampleInfo* si, int32_t oldLevel, int32_t newLevel, int32_t index) {
    if (index == 1) {
        RescalePanEnvelope(si, oldLevel, newLevel, index);
        return;
    }
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || !IsEnvelopeVisible(si, si->si_Flags, index)) return;
    ListAccessGuard guard(1);
    ForEachPoint(band, [&](RubberListEntry* p) {
        double v;
        if (p->rle_Norm > 10.0) {
            // Not a ratio: the value stays and the ratio is made anew where the level allows.
            v = p->rle_Value;
            // Near the bottom of the range the divisor gets tiny: a value of 0 at level -32000 has
            // the ratio 32768.1 / 768.1, about 42.7. Such a point keeps its value, and at a new
            // level of 0 its ratio becomes 1.0, so the next change scales it normally.
            if (newLevel > -28672) p->rle_Norm = (p->rle_Value + 32768.1) / (newLevel + 32768.1);
        } else {
            // A ratio of 0.5 at level 0 gives 0.5 * 32768.1 - 32768 = -16383.95, cut towards zero
            // to -16383.
            v = p->rle_Norm * (newLevel + 32768.1) - 32768.0;
        }
        p->rle_Value = int32_t(std::trunc(std::clamp(v, -32768.0, 8388607.0)));
    });
}

// Appends behind what the target already holds, so pass an empty one for a plain copy, and never
// the source itself, as the walk would meet its own new points. Colour, controller and empty value
// are not taken over. 0 can leave part of the points copied.
int32_t CopyEnvelope(RubberBand* target, RubberBand* source) {
    if (!target || !source) return 0;
    target->rb_Flags = source->rb_Flags;
    std::memcpy(target->rb_Name, source->rb_Name, sizeof target->rb_Name);
    ListAccessGuard guard(1);
    for (ListNode* n = ListFirst(&source->rb_Points); n; n = ListNext(n)) {
        const RubberListEntry* s = Point(n);
        RubberListEntry* p = AppendEnvelopePoint(target, s->rle_Position, s->rle_Value, s->rle_Flags);
        if (!p) return 0;
        p->rle_Norm = s->rle_Norm;
    }
    return 1;
}

// Copies points from start to end, both included, for a run of tracks, together with the track and
// band settings. It stops at the first track missing on either side. With append the caller
// vouches that the new points lie behind those already in the target.
void CopyEnvelopeRange(ProjektInfo* from, ProjektInfo* to, int32_t start, int32_t end, int32_t firstSource,
                       int32_t firstTarget, int32_t tracks, int32_t append, int32_t targetPosition) {
    if (!IsVip(from) || !IsVip(to)) return;
    for (int32_t i = 0; i < tracks; ++i) {
        SampleInfo* src = GetVipTrack(from, firstSource + i);
        SampleInfo* dst = GetVipTrack(to, firstTarget + i);
        if (!src || !dst) break;
        for (int32_t index = 0; index < kEnvelopeCount; ++index) {
            dst->si_Volume = src->si_Volume;
            dst->si_Flags = kTfVolumeEnvelope | kTfPanEnvelope;
            RubberBand* band = &src->si_RubberBands[index];
            {
                // Held across the inserts, which take the guard again in InsertSorted, so this
                // relies on the guard being able to nest.
                ListAccessGuard guard(1);
                for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
                    const RubberListEntry* s = Point(n);
                    if (s->rle_Position < start || s->rle_Position > end) continue;
                    // Summed in 64 bits so that the intermediate sum cannot overflow. With start
                    // 500 and target position 1000, a point at 700 lands at 1200.
                    const int32_t at = int32_t(int64_t(targetPosition) + s->rle_Position - start);
                    RubberListEntry* p = append ? AddEnvelopePointUnsorted(dst, at, s->rle_Value, s->rle_Flags, index, 1)
                                                : AddEnvelopePoint(dst, at, s->rle_Value, s->rle_Flags, index, 1);
                    // Takes the source's norm over the one made while inserting or the 0.0 of an
                    // appended point, so later level changes treat the copy like the original.
                    if (p) p->rle_Norm = s->rle_Norm;
                }
            }
            dst->si_Flags = src->si_Flags;
            dst->si_Volume = src->si_Volume;
            dst->si_Volume2 = src->si_Volume2;
            dst->si_Pan = src->si_Pan;
            std::memcpy(dst->si_Name, src->si_Name, sizeof dst->si_Name);
            SyncTrackButtons(to, dst);
            RubberBand* target = &dst->si_RubberBands[index];
            target->rb_Flags = band->rb_Flags;
            target->rb_Colour = band->rb_Colour;
            target->rb_Controller = band->rb_Controller;
            target->rb_Channel = band->rb_Channel;
            target->rb_EmptyValue = band->rb_EmptyValue;
        }
    }
}

// Pairs tracks by their order in the two lists and ends with the shorter one. Points are merged
// into those already there under the rules of InsertSorted; the target's flags, volume and pan
// stay, so the norms are carried over as they are.
void CopyAllEnvelopes(ProjektInfo* from, ProjektInfo* to, int32_t offset) {
    if (!IsVip(from) || !IsVip(to)) return;
    ListNode* t = ListFirst(&from->pi_Tracks);
    ListNode* u = ListFirst(&to->pi_Tracks);
    for (; t && u; t = ListNext(t), u = ListNext(u)) {
        for (int32_t index = 0; index < kEnvelopeCount; ++index) {
            RubberBand* band = &EnvelopesTrack(t)->si_RubberBands[index];
            ListAccessGuard guard(1);
            for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
                const RubberListEntry* s = Point(n);
                InsertEnvelopePointSorted(&EnvelopesTrack(u)->si_RubberBands[index], int32_t(int64_t(s->rle_Position) + offset),
                                          s->rle_Value, s->rle_Flags, s->rle_Norm);
            }
        }
    }
}

// Of three neighbours with equal values the middle one adds nothing to the line and is removed.
// The point passed in survives, so the caller may go on using it. A null point is accepted, which
// lets callers pass the result of AddEnvelopePoint directly.
void RemoveRedundantPoint(SampleInfo* si, RubberListEntry* point, int32_t index) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band || !point) return;
    ListAccessGuard guard(1);
    RubberListEntry* before = Point(ListPrev(AsNode(point)));
    RubberListEntry* first = before ? Point(ListPrev(AsNode(before))) : nullptr;
    if (first && before->rle_Value == point->rle_Value && first->rle_Value == point->rle_Value)
        RemoveEnvelopePoint(band, before);
}

void PasteEnvelopePoints(SampleInfo* si, int32_t offset, RubberBand* points, int32_t index) {
    if (!si || !points) return;
    bool first = true;
    for (ListNode* n = ListFirst(&points->rb_Points); n; n = ListNext(n)) {
        const RubberListEntry* s = Point(n);
        RubberListEntry* p =
            AddEnvelopePoint(si, int32_t(int64_t(offset) + s->rle_Position), s->rle_Value, s->rle_Flags, index, 0);
        // Only the first point that was really added is checked, at the seam with the points
        // already there. Equal runs within the pasted points stay.
        if (p && first) RemoveRedundantPoint(si, p, index);
        if (p) first = false;
    }
}

// Both bounds are excluded, only visible envelopes take part, and points selected before stay
// selected.
void SelectEnvelopePointsInRange(SampleInfo* si, int32_t a, int32_t b) {
    if (!si) return;
    ListAccessGuard guard(1);
    for (int32_t index = 0; index < kEnvelopeCount; ++index) {
        if (!IsEnvelopeVisible(si, si->si_Flags, index)) continue;
        ForEachPoint(&si->si_RubberBands[index], [&](RubberListEntry* p) {
            if (p->rle_Position > a && p->rle_Position < b) p->rle_Flags |= kRleSelected;
        });
    }
}

void DeselectAllEnvelopePoints(ProjektInfo* vip) {
    if (!IsVip(vip)) return;
    {
        ListAccessGuard guard(1);
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (RubberBand& band : EnvelopesTrack(t)->si_RubberBands)
                ForEachPoint(&band, [](RubberListEntry* p) { p->rle_Flags &= ~kRleSelected; });
    }
    // Without this reset, a later Shift click would extend from a point chosen before the
    // selection was cleared.
    EnvelopeClick = {-1, -1, -1, -1};
    svc::view::UpdatePointSelectionDisplay(vip);
}

// Writes one value per playback step, and nothing for a jump that is neither a normal step nor
// inside the loop. The sums are made in 64 bits because a position plus buffer lengths could pass
// the 32-bit range.
void WriteEnvelopeAutomation(ProjektInfo* vip, SampleInfo* si, int32_t value, int32_t previous, int32_t position,
                             int32_t index, int32_t bufferLength, double speed, int32_t loopStart, int32_t loopEnd) {
    if (!IsVip(vip) || !GetTrackEnvelope(si, index)) return;
    const int64_t b = previous, c = position, e = bufferLength;
    // A normal step goes more than half a buffer and less than two buffers ahead. With previous
    // 10000 and a buffer of 512, positions 10257 to 11023 qualify.
    if (c < b + 2 * e && c > b + e / 2) {
        // The reversed bounds drop what lies after previous up to and including position, so the
        // point written in the step before remains.
        DeleteEnvelopePoints(vip, si, position, previous, index);
        RemoveRedundantPoint(si, AddEnvelopePoint(si, position, value, 0, index, 0), index);
        return;
    }
    const auto inLoop = [&](int64_t x) { return x >= loopStart && x <= loopEnd; };
    // Both ends inside the loop: the jump counts as playback having gone round. The value is then
    // written at the loop start and at position, replacing the points between them.
    if (speed > 0.5 && inLoop(c) && inLoop(b - e)) {
        DeleteEnvelopePoints(vip, si, loopStart, position, index);
        RemoveRedundantPoint(si, AddEnvelopePoint(si, loopStart, value, 0, index, 0), index);
        RemoveRedundantPoint(si, AddEnvelopePoint(si, position, value, 0, index, 0), index);
    }
}

// --- in a pane ---

int32_t EnvelopeMarkerWidth[8] = {4, 4, 4, 4, 4, 4, 4, 4};
// Half sizes in pixels, by clamped pi_DrawMode. The hit test goes from -4 up to but without 4,
// which makes a field of 8 by 8.
int32_t EnvelopeMarkerHeight[8] = {4, 4, 4, 4, 4, 4, 4, 4};

namespace {

// Envelopes 1 and 19 show the full 16-bit range whatever the pane shows.
PaneView ScaleOf(const PaneView* pane, int32_t index) {
    // A copy, so the track's pane keeps its own value range for the other envelopes.
    PaneView pv = *pane;
    if (index == 1 || index == 19) {
        pv.pv_UpperValue = 32767.0f;
        pv.pv_LowerValue = -32768.0f;
    }
    return pv;
}

// Null for a pane index outside 0 to 2 or a pane without a usable size or range. Callers must test
// this before they convert any pixel.
const PaneView* PaneOf(SampleInfo* si, int32_t pane) {
    if (!si || pane < 0 || pane >= 3) return nullptr;
    const PaneView* pv = &si->si_Panes[pane];
    // The conversions divide by these.
    if (pv->pv_Width <= 0 || pv->pv_Height <= 0 || pv->pv_VisibleEnd <= pv->pv_VisibleStart ||
        pv->pv_UpperValue == pv->pv_LowerValue)
        return nullptr;
    return pv;
}

int32_t TrackIndexOf(ProjektInfo* vip, SampleInfo* si) {
    int32_t i = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t), ++i)
        if (EnvelopesTrack(t) == si) return i;
    return -1;
}

// Null also when a linked track is paired with itself, so callers do not apply an edit to the same
// track twice.
SampleInfo* PartnerOf(ProjektInfo* vip, SampleInfo* si) {
    if (!(si->si_Flags & kTfStereoLinked)) return nullptr;
    SampleInfo* p = svc::edit::GetPairedTrack(vip, si);
    return p == si ? nullptr : p;
}

RubberListEntry* EqualPoint(SampleInfo* si, int32_t index, const RubberListEntry* like) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band) return nullptr;
    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n))
        if (Point(n)->rle_Position == like->rle_Position && Point(n)->rle_Value == like->rle_Value) return Point(n);
    return nullptr;
}

inline void SetSelected(RubberListEntry* p, bool on) {
    if (on) p->rle_Flags |= kRleSelected;
    else p->rle_Flags &= ~kRleSelected;
}

int32_t MarkerIndex(const ProjektInfo* vip) { return std::clamp(vip->pi_DrawMode, 0, 7); }

} // namespace

int32_t EnvelopeValueToPixel(const PaneView* pane, int32_t value, int32_t index) {
    const PaneView pv = ScaleOf(pane, index);
    return ValueToPixel(&pv, value);
}

// Uses the same scale as EnvelopeValueToPixel, so the two directions match. The fraction of the
// value is cut off.
int32_t PixelToEnvelopeValue(const PaneView* pane, int32_t y, int32_t index) {
    const PaneView pv = ScaleOf(pane, index);
    return int32_t(PixelToValue(&pv, y));
}

// Searches envelopes from index 0 up and points from left to right; where markers overlap, the
// first found wins. index may be null and is written only on a hit.
RubberListEntry* FindEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y,
                                     int32_t* index) {
    const PaneView* pv = PaneOf(si, pane);
    if (!IsVip(vip) || !pv) return nullptr;
    const int32_t w = EnvelopeMarkerWidth[MarkerIndex(vip)], h = EnvelopeMarkerHeight[MarkerIndex(vip)];
    ListAccessGuard guard(1);
    for (int32_t i = 0; i < kEnvelopeCount; ++i) {
        if (!IsEnvelopeVisible(si, si->si_Flags, i)) continue;
        for (ListNode* n = ListFirst(&si->si_RubberBands[i].rb_Points); n; n = ListNext(n)) {
            const int32_t dx = x - SamplePosToPixel(pv, Point(n)->rle_Position);
            const int32_t dy = y - EnvelopeValueToPixel(pv, Point(n)->rle_Value, i);
            if (-w <= dx && dx < w && -h <= dy && dy < h) {
                if (index) *index = i;
                return Point(n);
            }
        }
    }
    return nullptr;
}

RubberListEntry* SelectEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y,
                                       uint32_t keyFlags) {
    int32_t index = -1;
    RubberListEntry* p = FindEnvelopePointAt(vip, si, pane, x, y, &index);
    if (!p) return nullptr;
    const bool was = (p->rle_Flags & kRleSelected) != 0;
    const bool modifier = IsSelectionModifier(keyFlags) != 0;
    // A click can come in two calls. The one with 0x8000 notes in grab bit 0x4 whether the point
    // was selected and then selects it; the one with 0x4000 deselects only with a modifier and
    // that bit set. So a selected point stays selected between the calls. Without either flag, a
    // modifier toggles and a plain click selects.
    if (keyFlags & 0x8000) {
        p->rle_GrabFlags = was ? (p->rle_GrabFlags | 0x4) : (p->rle_GrabFlags & ~0x4u);
        SetSelected(p, true);
    } else if (keyFlags & 0x4000) {
        SetSelected(p, !(modifier && (p->rle_GrabFlags & 0x4)));
    } else {
        SetSelected(p, !was || !modifier);
    }
    if (SampleInfo* partner = PartnerOf(vip, si))
        if (RubberListEntry* q = EqualPoint(partner, index, p)) SetSelected(q, (p->rle_Flags & kRleSelected) != 0);
    const int32_t track = TrackIndexOf(vip, si);
    // Extends from the last click only on the same envelope and track, in either direction and
    // with both ends included. If the clicked point was selected before, the range is deselected
    // instead, and only the clicked point is selected again below.
    if ((keyFlags & kKeyShift) && EnvelopeClick.ec_Envelope == index && EnvelopeClick.ec_Track == track) {
        const int32_t lo = std::min(EnvelopeClick.ec_Position, p->rle_Position);
        const int32_t hi = std::max(EnvelopeClick.ec_Position, p->rle_Position);
        ListAccessGuard guard(1);
        ForEachPoint(&si->si_RubberBands[index], [&](RubberListEntry* q) {
            if (q->rle_Position >= lo && q->rle_Position <= hi) SetSelected(q, !was);
        });
        SetSelected(p, true);
    }
    svc::view::UpdatePointSelectionDisplay(vip);
    // Stored last, because the range above still needs the previous click. Each hit thus becomes
    // the next anchor.
    EnvelopeClick = {index, p->rle_Position, track, index};
    return p;
}

// Removes the point under the mouse or adds one there, in the given envelope only and with a fixed
// field of 4 pixels either way instead of the marker size. A linked partner gets the same change:
// DeleteEnvelopePoint is called with pair set, and a new point is added to both tracks.
void ToggleEnvelopePointAt(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y, int32_t index) {
    const PaneView* pv = PaneOf(si, pane);
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!IsVip(vip) || !pv || !band) return;
    RubberListEntry* hit = nullptr;
    for (ListNode* n = ListFirst(&band->rb_Points); n && !hit; n = ListNext(n)) {
        const int32_t dx = x - SamplePosToPixel(pv, Point(n)->rle_Position);
        const int32_t dy = y - EnvelopeValueToPixel(pv, Point(n)->rle_Value, index);
        if (-4 <= dx && dx < 4 && -4 <= dy && dy < 4) hit = Point(n);
    }
    if (hit) {
        DeleteEnvelopePoint(si, hit, index, 1);
    } else {
        const int32_t position = PixelToSamplePos(pv, x), value = PixelToEnvelopeValue(pv, y, index);
        AddEnvelopePoint(si, position, value, 0, index, 0);
        if (SampleInfo* partner = PartnerOf(vip, si)) AddEnvelopePoint(partner, position, value, 0, index, 0);
    }
    CreateUndoProjektNamed(vip, "New Rubber", 0, 0);
}

// Tests whether the mouse is on the line from a to b and, unless testOnly is set, puts a point
// there. Needs a not behind b; points past the project end can make such a pair, which counts as
// no hit.
int32_t HitEnvelopeSegment(ProjektInfo* vip, SampleInfo* si, int32_t pane, EnvelopeBreak a, EnvelopeBreak b,
                           int32_t x, int32_t y, int32_t index, int32_t testOnly) {
    const PaneView* pv = PaneOf(si, pane);
    if (!IsVip(vip) || !pv || !ValidIndex(index) || b.eb_Position < a.eb_Position) return 0;
    const int32_t xa = SamplePosToPixel(pv, a.eb_Position), xb = SamplePosToPixel(pv, b.eb_Position);
    if (x < xa - 4 || x >= xb + 4) return 0;
    if (a.eb_Position == b.eb_Position) {
        // A vertical step: hit anywhere between its two values; no third point there.
        const int32_t ya = EnvelopeValueToPixel(pv, a.eb_Value, index), yb = EnvelopeValueToPixel(pv, b.eb_Value, index);
        return y > std::min(ya, yb) - 4 && y < std::max(ya, yb) + 4 ? 1 : 0;
    }
    // The 4 pixels of tolerance let x lie just outside the segment, so the position is brought
    // back between its ends.
    const int32_t position = std::clamp(PixelToSamplePos(pv, x), a.eb_Position, b.eb_Position);
    const double t = (double(position) - a.eb_Position) / (double(b.eb_Position) - a.eb_Position);
    // With a at (0, 0), b at (1000, 500) and position 250, t is 0.25 and the value 125. The new
    // point takes this value and not the one under y, so adding it does not bend the line.
    const int32_t value = ClampInt(a.eb_Value + (double(b.eb_Value) - a.eb_Value) * t);
    const int32_t dy = y - EnvelopeValueToPixel(pv, value, index);
    if (!(-4 < dy && dy < 4)) return 0;
    if (!testOnly) AddEnvelopePoint(si, position, value, 0, index, 0);
    return 1;
}

int32_t ClickEnvelopeLine(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y, int32_t testOnly) {
    if (!IsVip(vip) || !si) return 0;
    for (int32_t i = 0; i < kEnvelopeCount; ++i) {
        if (!IsEnvelopeVisible(si, si->si_Flags, i)) continue;
        EnvelopeBreak prev = {0, FirstEnvelopeValue(si, i)};
        // The points are copied out under the guard because a hit inserts into the same list. The
        // tests then run on the copy, and the first hit ends the search, so at most one point is
        // added.
        std::vector<EnvelopeBreak> ends;
        {
            ListAccessGuard guard(1);
            ForEachPoint(&si->si_RubberBands[i], [&](RubberListEntry* p) { ends.push_back({p->rle_Position, p->rle_Value}); });
        }
        ends.push_back({vip->pi_Length, LastEnvelopeValue(si, i)});
        for (const EnvelopeBreak& e : ends) {
            if (HitEnvelopeSegment(vip, si, pane, prev, e, x, y, i, testOnly)) return 1;
            prev = e;
        }
    }
    return 0;
}

int32_t FindNearestEnvelope(ProjektInfo* vip, SampleInfo* si, int32_t pane, int32_t x, int32_t y) {
    const PaneView* pv = PaneOf(si, pane);
    if (!IsVip(vip) || !pv) return -1;
    const int32_t position = PixelToSamplePos(pv, x);
    int32_t best = -1, bestDistance = INT32_MAX;
    for (int32_t i = 0; i < kEnvelopeCount; ++i) {
        if (!IsEnvelopeVisible(si, si->si_Flags, i)) continue;
        // Only the vertical distance at this x counts, however far away it is. On a tie the lower
        // index stays, as the comparison is strict; -1 remains when no envelope is visible.
        const int32_t distance = std::abs(EnvelopeValueToPixel(pv, GetEnvelopeValue(vip, si, position, i), i) - y);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Both deltas are subtracted: a positive positionDelta moves left and a positive valueDelta
// lowers. With grabbed set, the move is limited by the unselected neighbours; without it, points
// in the way are deleted and the project can grow. Returns the position delta after limiting.
int32_t MoveSelectedEnvelopePoints(ProjektInfo* vip, int32_t positionDelta, int32_t valueDelta,
                                   RubberListEntry* grabbed, int32_t redraw, int32_t keepLeft) {
    if (!IsVip(vip)) return 0;
    const auto moving = [](const RubberListEntry* p) { return (p->rle_Flags & (kRleSelected | kRleFollowsLinkedEdit)) != 0; };
    // Carried through the loops, so a limit found in one envelope also holds for those handled
    // after it.
    int64_t d = positionDelta;
    for (int32_t index = 0; index < kEnvelopeCount; ++index) {
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
            SampleInfo* si = EnvelopesTrack(t);
            const bool visible = IsEnvelopeVisible(si, si->si_Flags, index) != 0;
            // A move with a grabbed point touches visible envelopes only; otherwise hidden but
            // active ones move as well.
            if (!visible && (grabbed || !IsEnvelopeActive(si, si->si_Flags, index))) continue;
            RubberBand* band = &si->si_RubberBands[index];
            RubberListEntry* first = nullptr;
            RubberListEntry* last = nullptr;
            {
                ListAccessGuard guard(1);
                ForEachPoint(band, [&](RubberListEntry* p) {
                    if (!moving(p)) return;
                    if (!first) first = p;
                    last = p;
                });
                if (!first) continue;
                if (grabbed) {
                    // No moving point passes an unselected one (landing on it is allowed).
                    int64_t limit = vip->pi_Length;
                    int64_t before = -1;
                    std::vector<int32_t> movingPositions;
                    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
                        RubberListEntry* p = Point(n);
                        if (!moving(p)) {
                            if (d < 0)
                                for (int32_t m : movingPositions) limit = std::min<int64_t>(limit, int64_t(p->rle_Position) - m);
                            movingPositions.clear();
                            before = p->rle_Position;
                            continue;
                        }
                        movingPositions.push_back(p->rle_Position);
                        // Moving left: the room reaches to the last unselected point, or to 0 if
                        // there is none. With one at 100 and a moving point at 250, a delta of 400
                        // becomes 150.
                        if (d > 0) limit = std::min<int64_t>(limit, p->rle_Position - std::max<int64_t>(before, 0));
                    }
                    limit = std::max<int64_t>(limit, 0);
                    if (d > 0) d = std::min(d, limit);
                    if (d < 0) d = std::max(d, -limit);
                }
            }
            if (d == 0 && valueDelta == 0) continue;
            if (!grabbed && d > 0) {
                // The stretch the first moving point will cross, without its own position: for 500
                // and a delta of 100, points from 400 to 499 go.
                int32_t from = int32_t(std::max<int64_t>(int64_t(first->rle_Position) - d, 0)), to = first->rle_Position;
                RubberListEntry* q = Point(ListPrev(AsNode(first)));
                if (keepLeft && q) {
                    // Starting one past the neighbour on the left spares it and everything before
                    // it.
                    from = q->rle_Position + 1;
                    to = int32_t(std::min<int64_t>(int64_t(from) + d, INT32_MAX));
                }
                DeleteEnvelopePoints(vip, si, from, to, index);
            } else if (!grabbed && d < 0) {
                // The same to the right, with the landing position included: for a last point at
                // 500 and a delta of -100, points from 501 to 600 go.
                DeleteEnvelopePoints(vip, si, last->rle_Position + 1,
                                     int32_t(std::min<int64_t>(int64_t(last->rle_Position) - d + 1, INT32_MAX)), index);
            }
            // Called with 0 while the points still have their old places and with 1 once they have
            // moved, so the order around the change matters.
            if (redraw) svc::view::DrawMovingSegments(vip, si, index, 0);
            int64_t end = 0;
            {
                ListAccessGuard guard(1);
                ForEachPoint(band, [&](RubberListEntry* p) {
                    if (!moving(p)) return;
                    p->rle_Position = int32_t(std::clamp<int64_t>(int64_t(p->rle_Position) - d, 0, INT32_MAX));
                    p->rle_Value = int32_t(std::clamp<int64_t>(int64_t(p->rle_Value) - valueDelta, INT32_MIN, INT32_MAX));
                    // The norm is made anew from the moved value; with the old one, the next level
                    // change would undo the vertical move.
                    p->rle_Norm = NormFor(si, index, p->rle_Value);
                    end = std::max<int64_t>(end, p->rle_Position);
                });
            }
            // Only a move without a grabbed point lengthens the project, to its farthest moved
            // point.
            if (!grabbed && end > vip->pi_Length) {
                svc::edit::SetProjectLength(vip, int32_t(end));
            }
            if (redraw) svc::view::DrawMovingSegments(vip, si, index, 1);
            svc::view::MarkTrackChanged(vip, si);
        }
    }
    return int32_t(d);
}
