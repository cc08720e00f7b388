#include "edit/Navigation.h"

#include <algorithm>
#include <cstdlib>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"

namespace {

constexpr uint32_t kMutedBits = 0x1 | 0x10;
constexpr uint32_t kMarkerNoSnap = 0x400000;
constexpr uint32_t kMouseNoLoopSnap = 0x2000;

PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Candidates replace the best only when strictly nearer.
struct Nearest {
    int64_t best;
    void Offer(int64_t offset) {
        if (std::llabs(offset) < std::llabs(best)) best = offset;
    }
};

int64_t ToProject(const PlayListEntry* o, int32_t sourcePosition) {
    return int64_t(o->ple_StartZeit) + (int64_t(sourcePosition) - o->ple_SourceStart);
}

void OfferLoop(const PlayListEntry* o, int64_t position, Nearest& n) {
    const int64_t p = int64_t(o->ple_LoopEnd) - o->ple_LoopStart;
    if (p <= 0) return;
    const int64_t h = p / 2;
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    const int64_t g = h + position - o->ple_SourceStart - o->ple_LoopStart - start;
    // Only near the object: the repeated boundaries stop where its loop does.
    if (!(-h < g && g < (end - start) + p)) return;
    const int64_t r = (position + o->ple_SourceStart - o->ple_LoopStart - start) % p;
    if (std::llabs(r) < h)
        n.Offer(-r);
    else
        n.Offer(-(((position - start + o->ple_SourceStart - o->ple_LoopStart + h) % p) - h));
}

void OfferTrack(ProjektInfo* pi, SampleInfo* si, int64_t position, uint32_t excludeFlags, bool useMarks,
                bool loops, Nearest& n) {
    const bool cd = svc::cd::IsCdArrangeMode(pi) != 0;
    for (ListNode* node = ListFirst(&si->si_PlayList); node; node = ListNext(node)) {
        const PlayListEntry* o = Obj(node);
        if (!(o->ple_Flags & excludeFlags)) {
            if (useMarks) {
                n.Offer(ToProject(o, o->ple_Mark1) - position);
                n.Offer(ToProject(o, o->ple_Mark2) - position);
            } else {
                n.Offer(int64_t(o->ple_StartZeit) - position);
                n.Offer(int64_t(o->ple_EndZeit) - position);
            }
            if (o->ple_HotSpot) n.Offer(int64_t(o->ple_StartZeit) + o->ple_HotSpot - position);
            if (cd) n.Offer(int64_t(o->ple_EndZeit) + svc::cd::GetCdGap(pi) - position);
        }
        if (loops && (o->ple_Flags & kPleLoop)) OfferLoop(o, position, n);
    }
    n.Offer(-position);
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The object's marks as project positions: A, B, and the hotspot when it has one.
int32_t Marks(const PlayListEntry* o, int64_t out[3]) {
    out[0] = ToProject(o, o->ple_Mark1);
    out[1] = ToProject(o, o->ple_Mark2);
    if (!o->ple_HotSpot) return 2;
    out[2] = int64_t(o->ple_StartZeit) + o->ple_HotSpot;
    return 3;
}

}  // namespace

int32_t GetLastObjectEnd(ProjektInfo* pi, uint32_t flags) {
    if (!pi) return 0;
    const int32_t edit = (flags & 0x40) ? svc::view::GetEditTrack(pi) : -1;
    int32_t last = 0, index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        if ((flags & 0x40) && index != edit) continue;
        if ((flags & 0x10) && (si->si_Flags & kMutedBits)) continue;
        for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o)) last = std::max(last, Obj(o)->ple_EndZeit);
        if (flags & 0x20) break;
    }
    return last;
}

int32_t GetFirstObjectStart(ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t first = pi->pi_Length;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            first = std::min(first, Obj(o)->ple_StartZeit);
    return first;
}

int32_t IsTrackFreeAt(ProjektInfo* pi, int32_t track, int32_t position, int32_t length) {
    const int32_t count = TrackCount(pi);
    if (count <= 0) return 1;
    SampleInfo* si = TrackAt(pi, std::clamp(track, 0, count - 1));
    const int64_t a = position, b = int64_t(position) + length;
    for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o))
        if (Obj(o)->ple_StartZeit < b && Obj(o)->ple_EndZeit > a) return 0;
    return 1;
}

int32_t FindFreeTrack(ProjektInfo* pi, int32_t start, int32_t end) {
    const int32_t count = TrackCount(pi);
    if (count <= 0) return 0;
    const int32_t edit = svc::view::GetEditTrack(pi);
    const int32_t length = Clamp32(int64_t(end) - start);
    if (edit >= 0 && edit < count && IsTrackFreeAt(pi, edit, start, length)) return edit;
    for (int32_t n = count - 1; n >= 0; --n)
        if (!IsTrackFreeAt(pi, n, start, length)) return n + 1;
    return 0;
}

int32_t FindNearestSnapOffset(ProjektInfo* pi, PaneView* /*paneView*/, int32_t position, uint32_t excludeFlags,
                              int32_t useMarks, int32_t rangeMode, int32_t referencePosition,
                              PlayListEntry* /*movingObject*/) {
    if (!pi) return 0;
    Nearest n{pi->pi_Length};
    const bool loops = !rangeMode && !(svc::view::EffectiveMouseMode() & kMouseNoLoopSnap);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        OfferTrack(pi, FromNode<SampleInfo>(t), position, excludeFlags, useMarks != 0, loops, n);
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m))
        if (!(Obj(m)->ple_Flags & kMarkerNoSnap)) n.Offer(int64_t(Obj(m)->ple_SourceStart) - referencePosition);
    if (rangeMode) {
        n.Offer(int64_t(pi->pi_RangeInfo.ri_Left) - position);
        n.Offer(int64_t(pi->pi_RangeInfo.ri_Right) - position);
    }
    return Clamp32(n.best);
}

int32_t PreviousMarkerPosition(ProjektInfo* pi, int32_t position) {
    int32_t found = -1;
    if (!pi) return found;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) {
        const int32_t p = Obj(m)->ple_SourceStart;
        if (p < position && p > found) found = p;
    }
    return found;
}

int32_t NextMarkerPosition(ProjektInfo* pi, int32_t position) {
    int32_t found = -1;
    if (!pi) return found;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) {
        const int32_t p = Obj(m)->ple_SourceStart;
        if (p > position && (found < 0 || p < found)) found = p;
    }
    return found;
}

int32_t NextObjectMarkOffset(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int64_t best = pi->pi_Length;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            int64_t m[3];
            const int32_t k = Marks(Obj(n), m);
            int64_t nearest = -1;
            for (int32_t i = 0; i < k; ++i)
                if (m[i] > position && (nearest < 0 || m[i] < nearest)) nearest = m[i];
            if (nearest < 0) continue;
            best = std::min(best, nearest - position);
            break;
        }
    return best < pi->pi_Length ? Clamp32(best) : 0;
}

int32_t PreviousObjectMarkOffset(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int64_t best = -1;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListLast(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListPrev(n)) {
            int64_t m[3];
            const int32_t k = Marks(Obj(n), m);
            int64_t largest = -1;
            for (int32_t i = 0; i < k; ++i)
                if (m[i] < position && m[i] > largest) largest = m[i];
            if (largest < 0) continue;
            if (best < 0 || position - largest < best) best = position - largest;
            break;
        }
    return best > 0 ? Clamp32(best) : 0;
}

int32_t SelectNextObject(ProjektInfo* pi, int32_t position) {
    if (!pi) return position;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            if (o->ple_StartZeit <= position) continue;
            const MarkedRange old = pi->pi_RangeInfo;
            pi->pi_RangeInfo.ri_Left = o->ple_StartZeit;
            pi->pi_RangeInfo.ri_Right = o->ple_EndZeit;
            svc::view::DrawMarkedRange(pi, &old, &pi->pi_RangeInfo);
            return o->ple_StartZeit;
        }
    return position;
}
