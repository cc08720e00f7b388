#pragma once
// Conversions between pixels of a track pane and sample positions or values, from the pane's
// view record, so that a position drawn and a position clicked agree. The record has a width
// and height above 0, a visible end above the visible start and differing upper and lower
// values. Results are truncated toward zero.
//
// thread: any; real-time safe (no allocation, no locks).
#include <cstdint>

struct PaneView;

int32_t PixelToSamplePos(const PaneView* pv, int32_t x);
float PixelToValue(const PaneView* pv, int32_t y);
int32_t PixelsToSamples(const PaneView* pv, int32_t pixels);
int32_t ValueSpanToPixels(const PaneView* pv, double span);
int32_t SamplesToPixels(const PaneView* pv, int32_t samples);
// Clamped to the pane: left at or before the visible start, left + width beyond the end.
int32_t SamplePosToPixel(const PaneView* pv, int32_t position);
int32_t SamplePosToPixelUnclamped(const PaneView* pv, int32_t position);
// Over the width less `margin`.
int32_t SamplePosToPixelInset(const PaneView* pv, int32_t position, int32_t margin);
int32_t ValueToPixel(const PaneView* pv, int32_t value);
