#pragma once
// The drawing half of the effect meters: the level meter (green, yellow and red zones and a
// held peak, through an off-screen picture), the centred gain-reduction bar, the multiband
// editor's band bars under its spectrum view, and the line clipping of the analysis views.
// The engines only store their readings in the meter records (DSP/EffectMeters.h); the
// editors' timers and paint draw them with these.
//
// Window tier. thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct CDSPAEngine;
struct EffectMeter;

// The last argument 1 selects the clip threshold 0.01 dB, anything else 0 dB. Nothing is
// drawn without a window or for a meter that is not placed.
void DrawLevelMeter(HWND window, EffectMeter* meter, float db, int32_t flags, int32_t clipThreshold);
// Flag 0x10 only stores the value (StoredReductionDb); 0x80 draws the stored one.
void DrawGainReductionMeter(HWND window, EffectMeter* meter, float db, int32_t flags);
// A value on the 16-bit scale: mode 1 caps at 0 dB (threshold 0), mode 0 at +2 dB
// (threshold 0.01), other modes leave it (threshold 0).
void DrawMeterValue(HWND window, EffectMeter* meter, float value, int32_t mode);
// What a timer draws: the meter's stored reading.
void RedrawLevelMeter(HWND window, EffectMeter* meter, int32_t flags);
void RedrawGainReductionMeter(HWND window, EffectMeter* meter);

// One band's bar in the 90-pixel strip above the meter's y (the band is not used).
void DrawBandGainBar(HWND window, EffectMeter* meter, float db, int32_t band, int32_t left, int32_t right);

// The multiband editor's spectrum view as the band meters need it, and what they last drew.
struct BandMeterView {
    int32_t left = 0, right = 0;  // client x of the view's edges; right <= left: not placed
    int32_t logAxis = 0;          // frequency axis
    float zoom = 1.0f;            // linear axis
    float viewZoom = 1.0f, viewStart = 0.0f, viewOrigin = 0.0f;  // logarithmic axis
    int32_t fftLength = 0;
    int32_t rate = 0;
    float lastCrossovers[3] = {-1.0f, -1.0f, -1.0f};
    float lastValues[4] = {};
};
// Band -1: the single reduction meter. Bands 1..4: the band's bar (the crossovers, the
// crossover mode "FilterType", "MuteFlag", "Band" and "bypflag" read through the bridge);
// band 1 clears the strip when the crossovers moved.
void DrawBandGainMeters(HWND window, CDSPAEngine& engine, BandMeterView& view, EffectMeter* meter, float db,
                        int32_t band);

// The segment (x0, y0)-(x1, y1), endpoints truncated, clipped to rect (right and bottom edges
// inclusive; the first endpoint is expected left of or above the second). 1 with the visible
// part in out0 and out1, 0 when none is found.
int32_t ClipLineToRect(const RECT& rect, float x0, float y0, float x1, float y1, POINT* out0, POINT* out1);
