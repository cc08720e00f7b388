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
#include "platform/ui/Gdi.h"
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

// The engine's view objects (svc::dsphost's CreateSpectrumGdiObject and DeleteGdiObject; kinds
// of SpectrumGdiKind). null for an unknown kind.
void* CreateSpectrumGdiObject(int32_t kind, uint32_t colour);
void DeleteSpectrumGdiObject(void* object);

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

// Which curves a display choice shows (display level 1..3, choice 1..3), and the pens of a
// filter mode's set.
struct SpectrumCurveChoice {
    bool in, out, filter;
};
SpectrumCurveChoice ChooseSpectrumCurves(int16_t level, int16_t select);
struct SpectrumSetPens {
    HPEN in, out, filter;
};
SpectrumSetPens SpectrumPensFor(const SpectrumGdiSet& g, int16_t mode);
// The first visible bin kept for the scroll anchoring while zoomed.
void KeepSpectrumAnchor(SpectrumView& v);
void FillSpectrumBox(ui::DC* dc, int32_t l, int32_t t, int32_t r, int32_t b, HBRUSH brush);
// The set's font, else the stock GUI font.
HFONT SpectrumFontOf(const SpectrumGdiSet& g);

// A noise-reduction curve: the whole range; zeros in the buffer become 1 (the dB axis shows them).
void DrawNoiseCurve(SpectrumView& v, ui::DC* dc, float* values, int32_t xFrom, int32_t xTo);
