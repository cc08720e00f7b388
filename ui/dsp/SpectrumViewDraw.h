#pragma once
// Drawing the spectrum view of a spectral effect's engine (DSP/fftfilter/SpectrumView.h): the
// In and Out spectra as level curves, the filter as a gain curve, the grids and labels, the
// margins and an optional legend, composed off screen and copied in one block. The buffered
// path serves the FFT filter and the dehisser family's FFT filter and vocoder; the direct path
// (kHz axis, threshold curve) the dehisser. Narrow redraws keep the pixels outside their strip.
//
// Window tier. thread: ui. A draw that finds its path busy is dropped, not queued.
#include <cstdint>
#include <mutex>

#include "DSP/fftfilter/SpectrumView.h"
#include "platform/ui/Types.h"

namespace ui {
class DC;
}

// The view's pens, brushes and font, made from its layout's colours.
struct SpectrumGdiSet {
    HPEN backPen = nullptr, sparePen = nullptr, gridPen = nullptr, facePen = nullptr, savedPen = nullptr;
    HPEN outPen = nullptr, filterPen = nullptr, inPen = nullptr, extraPen = nullptr;
    HPEN filter2Pen = nullptr, filter3Pen = nullptr, out2Pen = nullptr, out3Pen = nullptr, in2Pen = nullptr,
         in3Pen = nullptr;
    HBRUSH backBrush = nullptr, faceBrush = nullptr, savedBrush = nullptr;
    HFONT font = nullptr;  // null: the stock GUI font
};
void CreateSpectrumGdi(const SpectrumGraphLayout& layout, SpectrumGdiSet& gdi);
// Deletes every object but the saved slots and clears them; safe twice. Returns the count deleted.
int32_t FreeSpectrumGdi(SpectrumGdiSet& gdi);

// The try-lock each path draws under (1 buffered, 2 direct).
std::mutex& SpectrumDrawMutex(int32_t path);

// By the view's drawPath: 1 buffered into the window or target, 2 direct into the window (or
// target with frame and legend); any other path draws nothing and returns it. in and out
// replace the first curve set's In and Out when given. Returns 1 when drawn.
int32_t RedrawSpectrum(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window,
                       const float* in, const float* out, ui::DC* targetDC);
// Into the window, else into legendDC with the legend, else into targetDC.
int32_t DrawSpectrumBuffered(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window,
                             const float* in, const float* out, ui::DC* legendDC, ui::DC* targetDC);
// Into the window, else into dc with no margins, the frame and the "In"/"Out" legend.
int32_t DrawSpectrumDirect(SpectrumView& v, SpectrumGdiSet& gdi, int32_t xFrom, int32_t xTo, HWND window, ui::DC* dc,
                           const float* in, const float* out);

// One curve with the pen already selected; a missing buffer draws nothing.
void DrawLevelCurve(SpectrumView& v, ui::DC* dc, const float* values, int32_t xFrom, int32_t xTo);
void DrawGainCurve(SpectrumView& v, ui::DC* dc, const float* gains, int32_t xFrom, int32_t xTo);
void DrawCompoundLevelCurve(SpectrumView& v, ui::DC* dc, const float* values, int32_t xFrom, int32_t xTo);
// The grid lines with the selected pen, the labels in their colours (0: the DC's text colour).
void DrawSpectrumGrid(ui::DC* dc, const SpectrumGrid& grid);
bool DrawSpectrumFrame(const SpectrumView& v, ui::DC* dc);

// The noise-reduction view: straight into the device context with a pen set made for the
// draw, the whole range, no lock (ui thread only). Zeros in the curves become 1.
struct NoiseCurves {
    float* in[3] = {};   // by filter mode: the analysis, in2, in3
    float* out[3] = {};  // out1, out2, out3
    float ampFactor = 1;  // at 1 or more Out is drawn first, below 1 In first
};
void DrawNoiseCurve(SpectrumView& v, ui::DC* dc, float* values, int32_t xFrom, int32_t xTo);
void DrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, ui::DC* dc, const NoiseCurves& curves);
// 0 without a window or its device context.
int32_t RedrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, HWND window, const NoiseCurves& curves);
