#pragma once
// The graph of the offline spectral dialogs drawn through the shared spectrum view
// (DSP/fftfilter/SpectrumView.h, ui/dsp/SpectrumViewDraw.h, its buffered path): the global
// record's settings, curve sets, sizes and level range are put into a view before every draw
// and every stroke, so the picture, its grids and labels and the mouse drawing of the filter
// use one mapping. Window tier, ui thread only.
#include <cstdint>

#include "DSP/fftfilter/SpectrumView.h"
#include "platform/ui/Types.h"
#include "ui/dsp/SpectrumViewDraw.h"

struct GlobalSpectralState;
namespace ui {
class DC;
}

struct GlobalSpectrumGraph {
    SpectrumView view;
    SpectrumGdiSet gdi;
    CurveDrawState draw;
    int16_t buttonDown = 0;
    GlobalSpectrumGraph() = default;
    GlobalSpectrumGraph(const GlobalSpectrumGraph&) = delete;
    GlobalSpectrumGraph& operator=(const GlobalSpectrumGraph&) = delete;
    ~GlobalSpectrumGraph() { FreeSpectrumGdi(gdi); }
};

// The colours and divisions of the FFT filter's view, its pens and brushes, and the plot inside
// a graph window of this client size (the buffered path's margins around it).
void InitGlobalSpectrumGraph(GlobalSpectrumGraph& gr, int32_t width, int32_t height);
// The record into the view: settings, N, level range, headroom, sample rate, zoom step and the
// three curve sets.
void SyncGlobalSpectrumView(GlobalSpectralState& g, GlobalSpectrumGraph& gr);
// Columns xFrom..xTo of the plot into the window, or into dc (paint) when given. The record's
// snapshot for the change test and the zoom anchor follow the draw. 0 without curves or when the
// path was busy.
int32_t DrawGlobalSpectrumGraph(GlobalSpectralState& g, GlobalSpectrumGraph& gr, int32_t xFrom, int32_t xTo,
                                HWND window, ui::DC* dc);
int32_t RedrawWholeGlobalSpectrum(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window);

// The graph window's mouse handlers: a stroke draws the filter ("Filter") or the wanted output
// ("Direct/  Match") of the set shown, each segment applied once; a move redraws the strip of
// its segment (or the whole plot when few bins are visible), the button going up the whole plot.
void SpectrumGraphButtonDown(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y);
// true when the curves changed.
bool SpectrumGraphMouseMove(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y);
bool SpectrumGraphButtonUp(GlobalSpectralState& g, GlobalSpectrumGraph& gr, HWND window, int32_t x, int32_t y);
