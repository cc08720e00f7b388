#pragma once
// The graph of the offline spectral dialogs: the spectrum, the result and the filter curve of
// the current set over a frequency axis (Hz or note names, linear or logarithmic) with the
// level axis on the left and the filter axis in dB on the right, drawn through one off-screen
// bitmap and one copy to the window; and the mouse editing that turns a drawn stroke into
// filter (or target spectrum) values. Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct GlobalSpectralState;
namespace ui {
class DC;
}

// Margins around the plot inside the graph window, for the labels.
constexpr int32_t kGraphMarginLeft = 34, kGraphMarginTop = 20, kGraphMarginRight = 34, kGraphMarginBottom = 10;

// The plot rectangle of a graph window of this client size into the record.
void PlaceSpectralGraph(GlobalSpectralState& g, int32_t width, int32_t height);
// The whole graph onto dc (client coordinates of the graph window); the settings are
// remembered for the change test. Nothing without curves.
void DrawGlobalSpectrum(GlobalSpectralState& g, ui::DC* dc, int32_t width, int32_t height, COLORREF background);
// The same into the window.
void RedrawGlobalSpectrum(GlobalSpectralState& g, HWND window, COLORREF background);

// Mouse editing in plot pixels: button down, a move, and the stroke's points into the curves
// of the current set. The curves change only below N/2 and in the mode shown.
void StartCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y);
void RecordCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y);
void ApplyDrawnPointsToCurve(GlobalSpectralState& g);
// The steps of the dialog's handlers: a move (applied, then started again from its point) and
// the button going up.
void MoveCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y);
void EndCurveDrag(GlobalSpectralState& g, int32_t x, int32_t y);
