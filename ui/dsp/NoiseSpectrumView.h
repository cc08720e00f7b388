#pragma once
// The noise-reduction spectrum view: the In and Out spectra of the noise-reduction dialog over
// the whole frequency range, on its fixed level axis (DSP/fftfilter/SpectrumView.h,
// UpdateNoiseSpectrumScale), drawn straight into the device context with a pen set made for
// the draw; the curve on top follows the reduction factor. The noise-reduction graph draws
// through it.
//
// Window tier. thread: ui; no lock (there is no real-time redraw of this view).
#include <cstdint>

#include "DSP/fftfilter/SpectrumView.h"
#include "platform/ui/Types.h"

namespace ui {
class DC;
}

struct NoiseCurves {
    float* in[3] = {};   // by filter mode: the analysis, in2, in3
    float* out[3] = {};  // out1, out2, out3
    float ampFactor = 1;  // at 1 or more Out is drawn first, below 1 In first
};
// Zeros in the shown curves become 1.
void DrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, ui::DC* dc, const NoiseCurves& curves);
// 0 without a window or its device context.
int32_t RedrawNoiseSpectrum(SpectrumView& v, int32_t xFrom, int32_t xTo, HWND window, const NoiseCurves& curves);
