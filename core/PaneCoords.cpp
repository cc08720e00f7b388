/*
 * Maps linearly between a pane's visible range and its pixel rectangle, both ways, for sample
 * positions and for values. The scaling runs in long double, so differences and products of 32-bit
 * fields cannot overflow, and Trunc32 brings pixel and sample results back to integers.
 */
#include "core/PaneCoords.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/RecordParts.h"

namespace {

using Ext = long double;

// NaN becomes 0 and the rest is clamped first, because converting an out-of-range floating value
// to int32_t is undefined.
inline int32_t Trunc32(Ext v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp<Ext>(std::trunc(v), Ext(INT32_MIN), Ext(INT32_MAX)));
}
inline Ext Span(const PaneView* pv) { return Ext(pv->pv_VisibleEnd) - Ext(pv->pv_VisibleStart); }

} // namespace

// With a visible range of 1000 to 2000, left 10 and width 100, x = 35 gives 1000 + 25 * 1000 / 100
// = 1250. Pixels beside the pane clamp to the visible range; the max keeps the bounds in the order
// std::clamp requires.
int32_t PixelToSamplePos(const PaneView* pv, int32_t x) {
    const int32_t p = Trunc32(pv->pv_VisibleStart + (Ext(x) - pv->pv_Left) * Span(pv) / pv->pv_Width);
    return std::clamp(p, pv->pv_VisibleStart, std::max(pv->pv_VisibleStart, pv->pv_VisibleEnd));
}

float PixelToValue(const PaneView* pv, int32_t y) {
    const Ext upper = pv->pv_UpperValue, lower = pv->pv_LowerValue;
    const float v = float(upper - (Ext(y) - pv->pv_Top) * (upper - lower) / pv->pv_Height);
    // The bounds are sorted, since std::clamp needs the smaller one first whichever way the value
    // axis runs.
    return std::clamp(v, std::min(pv->pv_LowerValue, pv->pv_UpperValue), std::max(pv->pv_LowerValue, pv->pv_UpperValue));
}

int32_t PixelsToSamples(const PaneView* pv, int32_t pixels) { return Trunc32(Span(pv) * pixels / pv->pv_Width); }

int32_t ValueSpanToPixels(const PaneView* pv, double span) {
    return Trunc32(Ext(pv->pv_Height) * span / (Ext(pv->pv_UpperValue) - pv->pv_LowerValue));
}

int32_t SamplesToPixels(const PaneView* pv, int32_t samples) {
    return Trunc32(Ext(pv->pv_Width) * samples / Span(pv));
}

// Adding 0.5 before truncation rounds results of zero or more to the nearest pixel: 1250 in the
// example of PixelToSamplePos gives 35.5, hence 35 again.
int32_t SamplePosToPixelUnclamped(const PaneView* pv, int32_t position) {
    return Trunc32((Ext(position) - pv->pv_VisibleStart) * pv->pv_Width / Span(pv) + pv->pv_Left + 0.5L);
}

int32_t SamplePosToPixel(const PaneView* pv, int32_t position) {
    if (position <= pv->pv_VisibleStart) return pv->pv_Left;
    if (position > pv->pv_VisibleEnd) return pv->pv_Left + pv->pv_Width;
    return SamplePosToPixelUnclamped(pv, position);
}

int32_t SamplePosToPixelInset(const PaneView* pv, int32_t position, int32_t margin) {
    if (position <= pv->pv_VisibleStart) return pv->pv_Left;
    if (position > pv->pv_VisibleEnd) return pv->pv_Left + pv->pv_Width - margin;
    return Trunc32(Ext(pv->pv_Width - margin) * (Ext(position) - pv->pv_VisibleStart) / Span(pv) + pv->pv_Left + 0.5L);
}

// Unlike the position conversions this adds no half pixel, so the fraction is dropped.
int32_t ValueToPixel(const PaneView* pv, int32_t value) {
    const float v = float(value);
    if (v < pv->pv_LowerValue) return pv->pv_Top + pv->pv_Height;
    if (v > pv->pv_UpperValue) return pv->pv_Top;
    return Trunc32(pv->pv_Top + (Ext(pv->pv_UpperValue) - v) * pv->pv_Height /
                                    (Ext(pv->pv_UpperValue) - pv->pv_LowerValue));
}
