#include "edit/ZeroCrossing.h"

#include <algorithm>
#include <cstdio>

#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "core/services/EngineService.h"
#include "core/services/ViewService.h"

namespace {

constexpr uint32_t kKeepBorders = 0x40;

int64_t Channels(const SampleInfo* si) { return si->si_Channels == 2 ? 2 : 1; }

bool Opposite(float s, float x) { return (s >= 0 && x < 0) || (s <= 0 && x > 0); }

// The project's marked range becomes `next`, its displays follow.
void ChangeRange(ProjektInfo* pi, const MarkedRange& next, bool displays) {
    const MarkedRange old = pi->pi_RangeInfo;
    pi->pi_RangeInfo = next;
    svc::view::DrawMarkedRange(pi, &old, &pi->pi_RangeInfo);
    if (displays) svc::view::UpdateRangeDisplays(pi, 1, 0);
}

}  // namespace

int64_t NextZeroCrossing(SampleInfo* si, int64_t p) {
    if (!si || p < 0 || p >= si->si_Size) return p;
    const int64_t ch = Channels(si), n = si->si_Size;
    VPointer* vp = CreateSamplePointer(si, uint32_t(p), kVpRead, "ZERO", __LINE__, 0);
    if (!vp) return p;
    const float s = PeekSample(vp);
    int64_t result = n;
    for (int64_t i = p + ch; i < n; i += ch) {
        SkipSamples(vp, int32_t(ch));
        if (Opposite(s, PeekSample(vp))) {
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
    if (p - ch < 0) return -2 * ch;
    p = std::min(p, si->si_Size / ch * ch);
    if (p - ch < 0) return -2 * ch;
    VPointer* vp = CreateSamplePointer(si, uint32_t(p - ch), kVpRead, "ZERO", __LINE__, 0);
    if (!vp) return 0;
    const float s = PeekSample(vp);
    int64_t result = 0;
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
    switch (type) {
    case kZeroEndNext: *end = frames(NextZeroCrossing(si, e) - ch); break;
    case kZeroStartNext: *start = frames(NextZeroCrossing(si, s) - ch); break;
    case kZeroEndPrev: *end = frames(PrevZeroCrossing(si, e) + 2 * ch); break;
    case kZeroStartPrev: *start = frames(PrevZeroCrossing(si, s) + 2 * ch); break;
    default: break;
    }
}

void RangeToZeroCrossing(ProjektInfo* pi, int32_t type, int32_t scroll) {
    if (!pi || pi->pi_Length == 0 || pi->pi_Kind != kProjektWave) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    const bool cursor = r.ri_Left == r.ri_Right;
    int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    SnapToZeroCrossing(FirstTrack(pi), type, &lo, &hi);
    if (cursor && (type == kZeroStartNext || type == kZeroStartPrev))
        hi = lo;
    else if (lo > hi)
        std::swap(lo, hi);
    MarkedRange next = r;
    next.ri_Left = lo;
    next.ri_Right = hi;
    ChangeRange(pi, next, scroll != 0);
}

void ApplyStoredRangeLength(ProjektInfo* pi, const PlayListEntry* range) {
    if (!pi || !range) return;
    MarkedRange next = pi->pi_RangeInfo;
    if (!(range->ple_Flags & kKeepBorders)) {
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
    if (PlaybackRunning) svc::engine::RestartPlayback(pi);
    pi->pi_CurrentRange = nullptr;
}

void RecallRangeLength(ProjektInfo* pi, int32_t n) {
    char name[16];
    std::snprintf(name, sizeof name, "F%ld", long(n));
    if (PlayListEntry* r = FindRangeByName(pi, name)) ApplyStoredRangeLength(pi, r);
}
