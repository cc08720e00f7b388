/*
 * Moves a sample position to a snap point according to the project's snap settings. SnapPosition
 * is the dispatcher: SnapOn reads the settings and their enable bit, then the snap mode picks the
 * object search, the grid arithmetic or the time-code conversion. RangeBorderSnapStep reuses it
 * for the grid and frame modes, without a pane. Nothing here keeps state between calls, and
 * computed positions are clamped to the 32-bit range after wider arithmetic.
 */
#include "view/Snap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"

namespace {

// Fills out even when the result is false, with null for a null project. A true result implies a
// non-null project and settings, so callers use both unchecked afterwards.
bool SnapOn(ProjektInfo* pi, ProjektSnap** out) {
    ProjektSnap* ps = SnapSettingsOf(pi);
    *out = ps;
    return ps && (ps->ps_GridOptions & 1);
}

constexpr uint32_t kMarkerNoSnap = 0x400000;

int32_t NearestOffset(ProjektInfo* pi, PaneView* pv, int32_t position) {
    (void)pv;
    int64_t best = pi->pi_Length;
    auto consider = [&](int64_t offset) {
        // Offsets are signed, so magnitudes are compared. The strict comparison keeps the first of
        // two equally near edges, tracks being searched before markers.
        if (std::llabs(offset) < std::llabs(best)) best = offset;
    };
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            consider(int64_t(o->ple_StartZeit) - position);
            consider(int64_t(o->ple_EndZeit) - position);
        }
    }
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (!(m->ple_Flags & kMarkerNoSnap)) consider(int64_t(m->ple_SourceStart) - position);
    }
    return int32_t(std::clamp<int64_t>(best, INT32_MIN, INT32_MAX));
}

}  // namespace

ProjektSnap* SnapSettingsOf(ProjektInfo* pi) { return pi ? &pi->pi_Snap : nullptr; }

int32_t SnapToGrid(ProjektInfo* pi, int32_t position, int32_t step) {
    ProjektSnap* ps = SnapSettingsOf(pi);
    if (!ps) return position;
    const double s = ps->ps_Subdivisions > 1 ? ps->ps_GridSpacing / ps->ps_Subdivisions : ps->ps_GridSpacing;
    if (!(s > 0)) return position;
    const double r = double(position) - ps->ps_GridOrigin;
    const double f = std::trunc(r / s);
    // Rounds to the nearest line, with step counted from there. Spacing 1000 with 4 subdivisions
    // gives s = 250; position 640 from origin 0 has f = 2 and remainder 140, above 125, so k = 1.
    // Step 0 then yields 750, -1 yields 500 and +1 yields 1000.
    const int32_t k = r - s * f > s / 2 ? 1 : 0;
    const double snapped = ps->ps_GridOrigin + s * (f + step + k);
    return int32_t(std::clamp<double>(std::llround(snapped), INT32_MIN, INT32_MAX));
}

int32_t SnapToFrame(ProjektInfo* pi, int32_t position, int32_t step) {
    if (!pi) return position;
    const int32_t unit = pi->pi_TimeUnit;
    if (unit < kTuSmpteMs || unit > kTuSmpte30) return position;
    const int32_t fps = (unit == kTuFeet16mm || unit == kTuFeet35mm) ? 15 : FramesPerSecondOfUnit(unit);
    if (fps <= 0 || pi->pi_Rate <= 0) return position;
    const int64_t e = pi->pi_Rate / fps;
    // Shifts by step frames plus just under half a frame; formatting and parsing the time text
    // then settles on a frame. At 44100 Hz and 30 frames, e is 1470 and the extra offset 734.
    const int64_t p = int64_t(position) + step * e + (e - 1) / 2;
    char text[kTimeTextSize];
    FormatTimeInUnit(text, unit, pi, p, 0, 0, 0, sizeof text);
    return int32_t(std::clamp<int64_t>(ParseTimeInUnit(unit, pi, text, 0, 0), INT32_MIN, INT32_MAX));
}

bool IsBeatGridSnap(ProjektInfo* pi) {
    ProjektSnap* ps;
    return SnapOn(pi, &ps) && pi->pi_TimeUnit == kTuBarsBeats &&
           (ps->ps_SnapMode == kSnapBars || ps->ps_SnapMode == kSnapBars2);
}

bool IsFrameSnap(ProjektInfo* pi) {
    ProjektSnap* ps;
    return SnapOn(pi, &ps) && ps->ps_SnapMode == kSnapFrames && pi->pi_TimeUnit >= kTuSmpteMs &&
           pi->pi_TimeUnit <= kTuSmpte30;
}

int32_t SnapPosition(ProjektInfo* pi, PaneView* pv, int32_t position, int32_t step) {
    ProjektSnap* ps;
    if (!SnapOn(pi, &ps)) return position;
    switch (ps->ps_SnapMode) {
        case kSnapObjects: {
            if (!pv || pv->pv_Width <= 0 || pv->pv_VisibleEnd <= pv->pv_VisibleStart) return position;
            const int32_t d = NearestOffset(pi, pv, position);
            // The limit is in screen pixels, so the reach in samples grows as the view zooms out:
            // 9 pixels snaps, 10 does not. The step argument plays no part in this mode.
            if (d == 0 || std::abs(SamplesToPixels(pv, d)) >= 10) return position;
            return int32_t(std::clamp<int64_t>(int64_t(position) + d, INT32_MIN, INT32_MAX));
        }
        case kSnapRange:
        case kSnapBars:
        case kSnapBars2: return SnapToGrid(pi, position, step);
        case kSnapFrames: return SnapToFrame(pi, position, step);
        default: return position;
    }
}

int32_t RangeBorderSnapStep(ProjektInfo* pi, int32_t position, int32_t direction) {
    const ProjektSnap* ps = SnapSettingsOf(pi);
    const bool grid = ps && (ps->ps_GridOptions & 1) && ps->ps_SnapMode >= kSnapRange && ps->ps_SnapMode <= kSnapBars2;
    // Object mode is excluded here, which is why the call below can pass a null pane.
    if (!grid && !IsFrameSnap(pi)) return -1;
    return SnapPosition(pi, nullptr, position, direction);
}
