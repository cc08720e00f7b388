#pragma once
// The equalizer dialogs' spectrum views ("FFT", "FFT-3D"): the spectrum of 4096 frames of the
// project, after the current design when it has bands, as one curve or as a staggered stack,
// over the frequency and level grid the views share; and their "In" and "Out" level meters.
// Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
namespace ui {
class DC;
}

// The views' drawing state, shared by the grid functions: the rectangle, the horizontal
// scale (pixels per decade unit), the offsets of the curve being drawn, the rate, and the
// colours (background black, grid 0x8000, curve green).
struct EqGridState {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    double scale = 1.0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t rate = 44100;
    COLORREF background = 0, grid = 0x8000, curve = 65280;
};
EqGridState& EqGrid();

// A vertical line at the frequency (skipped right of the rectangle), its label at (x - 4,
// top - 16) with x at most right - 50 on labelDc (none: dc); no label when null.
void DrawFreqGridLine(ui::DC* dc, int32_t frequency, const char* label, ui::DC* labelDc);
// A horizontal line at level (dB, 20 the top, 0 the middle, -20 the bottom), its label at
// (left - 30, y - 8).
void DrawLevelGridLine(ui::DC* dc, int32_t level, const char* label, ui::DC* labelDc);

// The x of a frequency on the grid and of a spectrum bin: left + (log10(f / bin + 10) - 1) * S
// with bin = rate / 4096 (at least 1), and left + offsetX + (log10(i + 10) - 1) * S.
int32_t EqGridXOfFrequency(const EqGridState& g, double frequency);
int32_t EqGridXOfBin(const EqGridState& g, int32_t bin);

// Draws the spectrum view into dc: frame is the view's rectangle before the view moves it 30
// right and 16 down. points bins of each spectrum with fullScale the top of the axis; count 1
// draws one curve, 20 a stack (the first 100 pixels down, each next 100 / count right and
// up). The range is the marked range of a wave project or the source range of the first
// selected object of a virtual project; without one only the grid is drawn. false then.
bool ShowEqSpectrum(ui::DC* dc, const RECT& frame, ProjektInfo* pi, int32_t points, float fullScale, int32_t rate,
                    int32_t count);

// The dialogs' two level meters: placed at the bottom edge of an anchor control (the first
// at its left edge - 1, the second 36 pixels right of it, 10 wide and 200 high), drawn from
// the levels the preview or the render stored, back at -100 dB on Reset.
struct EffectMeter;
class EqMeterPair {
public:
    EqMeterPair();
    ~EqMeterPair();
    EqMeterPair(const EqMeterPair&) = delete;
    EqMeterPair& operator=(const EqMeterPair&) = delete;
    void Place(HWND dialog, int32_t anchorId);
    void Reset();
    // clip: 16-bit projects cap at 0 dB.
    void Draw(HWND dialog, float inputDb, float outputDb, bool clip);
    float ShownDb(int32_t which) const;

private:
    EffectMeter* meters_;
};
