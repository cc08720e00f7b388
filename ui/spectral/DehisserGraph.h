#pragma once
// The offline dehisser's graph: the measured spectrum of the work range (yellow), what remains
// above the threshold (cyan) and the threshold line (blue) over a frequency axis in kHz and a
// level axis in dB, on the spectral record's pixel mapping (DSP/fftfilter/SpectralState.h),
// drawn through one off-screen bitmap. Window tier, ui thread only.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

namespace ui {
class DC;
}

constexpr COLORREF kDehissMeasuredColour = 0x00FFFF, kDehissRemainingColour = 0xFFFF00,
                   kDehissThresholdColour = 0xFF0000, kDehissGridColour = 0x008000;

// The frequency label: kHz with "%#.2f" below 1000 Hz, "%#.1f" from there; 0 Hz is "0".
std::string DehisserFrequencyLabel(double hz);
// The level label of a row: "%#.1f" above -10 dB, "%d" from -10 dB down.
std::string DehisserLevelLabel(double db);
// The whole graph onto dc (client coordinates of the graph window). The curves shown follow
// the visible set and the curve-edit mode; nothing but the background before an analysis.
void DrawGlobalDehisserGraph(ui::DC* dc, int32_t width, int32_t height, COLORREF background);
// The same into the window.
void RedrawGlobalDehisserGraph(HWND window, COLORREF background);
