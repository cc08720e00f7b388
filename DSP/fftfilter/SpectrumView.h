#pragma once
// The spectrum view of a spectral effect's engine: its display settings, the scales that map
// FFT bins, levels and filter gains to pixels (linear or logarithmic frequency axis, zoomed and
// scrolled; amplitude or dB levels; the filter gain in dB), the zoom-step and scroll anchoring,
// and the grid lines and labels the drawing puts around the plot (Hz, kHz or note names,
// levels in dB, filter gains). The FFT filter, the dehisser family, the noise reduction, the
// multiband filter graph and the stereo enhancer draw through it.
//
// thread: any, for one view at a time; nothing here allocates except the grid lists.
#include <cstdint>
#include <string>
#include <vector>

struct SpectrumViewSettings {
    int32_t fftSize = 2048;
    int16_t analysePrecision = 0;
    int16_t drawStyle = 1;      // 1 line, 2 bars
    int16_t freqAxis = 2;       // 1 linear, 2 logarithmic
    int16_t levelAxis = 2;      // 1 amplitude, 2 dB
    float freqScroll = 0;       // 0..1000
    float scrollY = 0;
    float gainZoom = 500;       // 0..1000
    int16_t freqZoom = 0;       // 0..1000
    int16_t levelZoom = 600;    // 0..1000
    int16_t freqUnit = 1;       // 1 Hz, 2 notes
    int16_t threshold = -120;
    int16_t displaySelect = 2;  // 1 Analyse, 2 Filter, 3 Direct/ Match
    int16_t gainMaxDb = 30;
    int16_t gainMinDb = -114;
    int16_t channels = 3;
    int16_t gridMode = 2;       // 2 grid lines
    int16_t displayLevel = 2;   // 1..3 curves
    int32_t filterPrecision = 3;
    int16_t analyseAccuracy = 1;
    int16_t analFrames = 1;
    int16_t filterMode = 1;     // the curve set shown
    int16_t morphMode = 2;
    float outputLevel = 0;
    int32_t zoomPreset = 0;
    int32_t viewKind = 0;       // 0 spectrum, 1 filter curve
    int32_t drawPath = 1;       // 1 buffered, 2 direct
};

constexpr int32_t kViewDrawColumns = 1000;

struct SpectrumScale {
    float visibleBins = 0, pixelsPerBin = 0, firstBin = 0, scrollRangeBins = 0, zoomPercent = 0;
    float levelDivisor = 1, scrollOffset = 0;
    int32_t sampleRate = 44100;
    float startBin = 0, endBin = 0, visibleOctaves = 0, totalOctaves = 0, binRatio = 1, maxFirstBin = 0;
    float xFirst = 0, xLast = 0, xOne = 0, fullWidth = 0, logZoom = 1;
    float levelScale = 0, levelOffset = 0;
    int16_t freqGridLines = 0;
    float gainPixelsPerDb = 0, gainZeroY = 0;
    float anchorBin = 0, zoomStep = 0, savedZoomStep = 0;
    int32_t zoomToggled = 0;
    float visibleBinSpan = 0, levelOffset2 = 0;
    float drawPoints[kViewDrawColumns] = {};
};

using ViewColour = uint32_t;  // 0x00BBGGRR

struct SpectrumGraphLayout {
    int16_t left = 0, top = 0, savedLeft = 0, savedTop = 0, right = 0, bottom = 0, savedRight = 0, savedBottom = 0;
    ViewColour backColour = 0, spareColour = 0;
    ViewColour filterColour = 0x0000FF, inColour = 0x00FFFF, outColour = 0xFFFF00, extraColour = 0xFF0000;
    ViewColour filter2Colour = 0x0000FF, out2Colour = 0xFFFF00, in2Colour = 0x00FFFF;
    ViewColour out3Colour = 0xFFFF00, filter3Colour = 0x0000FF, in3Colour = 0x00FFFF;
    ViewColour gridColour = 0x008000;
    int32_t hzDivisions = 6, noteDivisions = 12, levelDivisions = 6, gainSteps = 8;
    uint8_t noLabels = 0, noTopMargin = 0, noBottomMargin = 0, noLeftMargin = 0, noRightMargin = 0, gainLabelsInside = 0;
};

// In, Filter and Out of one filter mode; the view never owns them.
struct SpectrumCurveSet {
    const float* in = nullptr;
    const float* filter = nullptr;
    const float* out = nullptr;
};

// One graph: the engine keeps it with its curve sets.
struct SpectrumView {
    SpectrumViewSettings settings;
    SpectrumScale scale;
    SpectrumGraphLayout layout;
    int32_t fftSize = 2048;
    float levelHeadroom = 1.0f;
    int16_t analysisReady = 0;
    float spektrMin = 1, spektrMax = 1;  // the analysed level range
    SpectrumCurveSet sets[3];
    struct { int32_t charWidth = 6, height = 13; } text;
};

// ---- scales ----

void UpdateSpectrumScale(SpectrumView& v);
// y of a level; clamp: limited to the plot. A value of exactly 0 counts as 1.
float LevelToSpectrumY(const SpectrumView& v, float value, bool clamp);
// The level a y stands for, as the labels read it: dB (L - 120 on the dB axis).
float SpectrumYToLevelDb(const SpectrumView& v, float y);
void UpdateFilterGainScale(SpectrumView& v);
// y of a gain factor, limited to the plot (0 lands on the bottom).
float GainToSpectrumY(const SpectrumView& v, float gain);
// The x offset from `left` of a bin, and the bin at an offset.
float SpectrumBinOffset(const SpectrumView& v, float bin);
float SpectrumBinAtOffset(const SpectrumView& v, float offset);
void ApplySpectrumZoomStep(SpectrumView& v);
void SyncSpectrumScroll(SpectrumView& v);
void ClearCurveDrawPoints(SpectrumView& v);

// ---- drawing the filter with the mouse ----

// One stroke's bookkeeping; the points themselves are the scale's drawPoints, one per column of
// the graph window (columns 0..999).
struct CurveDrawState {
    int16_t lastY = 0, segmentStart = 0, segmentEnd = 0, lastColumn = 0, havePrevious = 0;
    int32_t curveModified = 0;
};
// The curves a stroke writes (bins 0..bins-1); in is only read.
struct CurveDrawTarget {
    const float* in = nullptr;
    float* out = nullptr;
    float* filter = nullptr;
    int32_t bins = 0;
};
// Button down at (x, y) of the window; nothing while the window holds the capture.
void BeginCurveDrawing(SpectrumView& v, CurveDrawState& d, int32_t y, int32_t x, bool windowHasCapture);
// Records a point inside the plot and joins it to the previous one.
void TrackCurveDrawing(SpectrumView& v, CurveDrawState& d, int32_t y, int32_t x, bool buttonDown,
                       bool windowHasCapture);
// Button up: true when the caller must release the capture and invalidate the window.
bool EndCurveDrawing(CurveDrawState& d, bool windowHasCapture);
// The recorded points into the target's curves: gains ("Filter") or output levels ("Direct/
// Match", where bins below the threshold level keep Out = In and a gain of 1).
void ApplyCurveDrawing(SpectrumView& v, const CurveDrawTarget& t);

// ---- grids and labels ----

struct SpectrumLabel {
    int32_t x = 0, y = 0;
    std::string text;
    ViewColour colour = 0;
};
struct SpectrumGridLine {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct SpectrumGrid {
    std::vector<SpectrumLabel> labels;
    std::vector<SpectrumGridLine> lines;
};
// The frequency grid with Hz or note labels (buffered path), lines within xFrom..xTo.
void SpectrumFreqGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, SpectrumGrid& out);
// The level grid with dB labels at the left and the filter-gain scale at the right.
void SpectrumLevelGrid(SpectrumView& v, int32_t xFrom, int32_t xTo, SpectrumGrid& out);
// The kHz axis over the whole width (direct path, multiband and enhancer graphs).
void SpectrumKHzAxis(SpectrumView& v, SpectrumGrid& out);
// The level axis of the direct path: dB labels, or the filter-gain grid of the filter-curve view.
void SpectrumLevelAxis(SpectrumView& v, SpectrumGrid& out);

// The font the inside gain labels are measured with (fixed-pitch estimate).
struct SpectrumTextMetrics {
    int32_t charWidth = 6, height = 13;
};
void SetSpectrumTextMetrics(SpectrumView& v, SpectrumTextMetrics m);

// ---- the noise-reduction view: always the whole range, levels without zoom ----

void UpdateNoiseSpectrumScale(SpectrumView& v);
// Always clamped to the plot.
float NoiseLevelToY(const SpectrumView& v, float value);
// Whole width, labels always drawn; notes draw lines without names.
void SpectrumNoiseFreqGrid(SpectrumView& v, SpectrumGrid& out);
// Level lines across the width and their labels; no filter-gain scale.
void SpectrumNoiseLevelGrid(SpectrumView& v, SpectrumGrid& out);
