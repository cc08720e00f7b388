#pragma once
// The program-wide record of the offline spectral dialogs (the FFT filter and analyser, and
// later the dehisser and noise reduction): their settings, the analysed spectra and filter
// curves of the three curve sets (Static, Dynamic Start, Dynamic End), the pixel mapping of
// their graph and the processing and preview state; the curve buffers with their resizing and
// the curve operations the dialogs run (reset, inversion, the output level, the energy cap,
// the carry-over to a new FFT size).
//
// One spectral dialog at a time owns GlobalSpectralState, on the ui thread. The preview fill
// never reads the curve arrays: it reads a curve set published whole after each edit step
// (SpectralCurveSnapshot, SpectralPreview.h).
//
// thread: ui unless said otherwise. Failed allocations change nothing and answer 0.
#include <cstdint>

struct SpectralFilterSettings {
    int32_t Resolution = 2048;
    int16_t Analyse_Precision = 0;
    int16_t Drawmode = 1;
    int16_t Freq_lin_vs_log = 2;
    int16_t dB_lin_vs_log = 2;
    float Scrollx = 1;
    float Scrolly = 600;
    float Zoomy_Filter = 500;
    int16_t Zoomx = 0;
    int16_t Zoomy = 600;
    int16_t Notes_vs_kHz = 1;
    int16_t Threshold = -120;
    int16_t Edit_Mode = 2;
    int16_t Max_Range = 30;
    int16_t Min_Range = -114;
    int16_t Channels = 3;
    int16_t Gitter = 2;
    int16_t Number_Figures = 2;
    int32_t Filter_Precision = 3;
    int16_t Analyse_Accuracy = 1;
    int16_t Anal_Frames = 1;
    int16_t Mode = 1;
    int16_t Morph_Mode = 2;
    float Vol = 0;
    // Kept for the dehisser dialogs, which read them.
    float DehissLevel = 0;
    int32_t DehissValue = 0;
};

constexpr int32_t kMinSpectralFftSize = 256, kMaxSpectralFftSize = 131072;
// A power of two in 256..131072.
bool IsSpectralFftSize(int32_t n);
// 0..9 for 256..131072, -1 for any other value.
int32_t SpectralResolutionIndex(int32_t n);

constexpr int32_t kDrawnColumns = 1000;
constexpr int32_t kAnalysisRingFloats = 131072;

struct GlobalSpectralState {
    SpectralFilterSettings s;

    // Curve state.
    int32_t AllocatedFftSize = 0;
    int32_t WorkFftSize = 0;
    int16_t CurveFlagA = 1, CurveFlagB = 0, CurveFlagC[2] = {1, 1};
    int16_t SizeChanged = 0, FirstUse = 1;
    // Sets 1..3 at index 0..2; N floats each, bins 0..N/2-1 used.
    float* Spectrum[3] = {};
    float* Filter[3] = {};
    float* Result[3] = {};
    float* FilterAux1 = nullptr;
    int16_t BuffersValid = 0;
    float LevelMin = 0, LevelMax = 0;
    int16_t ResolutionIndex = 3;
    float Volold = 1.0f;

    // Graph geometry and mapping.
    int16_t GraphLeft = 0, GraphTop = 0, GraphRight = 0, GraphBottom = 0;
    int32_t SampleRate = 44100;
    float ZoomPercent = 0, VisibleBins = 0, PixelsPerBin = 0, HiddenBins = 0, FirstBin = 0, ScrollOffset = 0;
    float FirstDrawBin = 0, LastDrawBin = 0, Octaves = 0, VisibleOctaves = 0, SpanFactor = 0, MaxStartBin = 0;
    float LogFirst = 0, LogLast = 0, LogZero = 0, LogFull = 0, LogStretch = 1, ViewSpanMeasure = 0;
    float LevelHeadroom = 1.0f, LevelZoomDivisor = 1, LevelScale = 0, LevelOffset = 0, LevelShift = 0;
    float FilterZeroY = 0, FilterPixelsPerDb = 0;
    float ZoomLevel = 0, ZoomLevelSaved = 0;
    int32_t ZoomToggled = 0;
    float ZoomAnchorBin = 0;

    // Mouse editing: DrawnPoints[x + 1] is the y drawn at column x, 0 none.
    int16_t MouseDown = 0, CurrentX = 0, PreviousX = 0, LastX = 0, LastY = 0, HavePrevious = 0;
    int32_t Edited = 0;
    float DrawnPoints[kDrawnColumns + 1] = {};

    // Processing and preview state.
    int32_t ProcessKind = 1, RealtimeMode = 0, ProcessState = 2, RingPos = 0;
    int32_t PreviewChannel = 0, PreviewInputMode = 2;
    int32_t WarnOnce = 1, DialogBusy = 0, PreviewActive = 0, AnalysisDone = 0, SubDialogOpen = 0;
    int32_t NotesRequested = 0, BothChannelsPass = 0;
    SpectralFilterSettings RedrawSnapshot;
    struct {
        int32_t Resolution = 0, Morph_Mode = 0, Filter_Precision = 0, Mode = 0;
        float Vol = 0;
        int32_t valid = 0;
    } LastProcessed;

    // The saved copy between openings (Mode is not kept).
    SpectralFilterSettings Saved;
    int32_t SavedWorkFftSize = 2048;
    int16_t SavedResolutionIndex = 3;
    float SavedVolold = 1.0f;
    int32_t HaveSaved = 0;
};

// The one record, zero at start.
GlobalSpectralState& SpectralState();
// Set while the real-time spectral tool of the playback engine holds the record's buffers.
extern int32_t RealtimeSpectralToolMark;

// Curve set m (1..3) arrays.
inline float* SpectrumOf(GlobalSpectralState& g, int32_t m) { return g.Spectrum[(m >= 1 && m <= 3 ? m : 1) - 1]; }
inline float* FilterOf(GlobalSpectralState& g, int32_t m) { return g.Filter[(m >= 1 && m <= 3 ? m : 1) - 1]; }
inline float* ResultOf(GlobalSpectralState& g, int32_t m) { return g.Result[(m >= 1 && m <= 3 ? m : 1) - 1]; }

// The first-opening defaults of the settings and the working size.
void ApplySpectralDefaults(GlobalSpectralState& g);
// Current settings into the saved copy, and back (Mode is not copied; each opening starts in
// Static). AllocatedFftSize is the arrays' size and is neither set nor saved by these.
void StoreSpectralSettings(GlobalSpectralState& g);
void RestoreSpectralSettings(GlobalSpectralState& g);

// ---- buffers and curve operations ----

// Makes the curve arrays fit Resolution, carrying the filter and result curves over (each
// value repeated or groups averaged); the spectra start at 0. The old arrays stay until every
// new one exists: on failure nothing changed and 0 comes back.
int32_t ResizeSpectralFilterBuffers(GlobalSpectralState& g);
// Frees every curve array (nothing while FirstUse is 1).
void FreeSpectralFilterBuffers(GlobalSpectralState& g);
// 1 when any setting differs from the snapshot RememberFftFilterSettings took.
int32_t FftFilterSettingsChanged(const GlobalSpectralState& g);
void RememberFftFilterSettings(GlobalSpectralState& g);
// The filter curves carry the output level Vol; results recomputed.
void ApplyOutputLevelToCurves(GlobalSpectralState& g);
// The drawn result of the current set is never louder in total than the larger of the
// analysed spectra of sets 1 and 3.
void CapEditedSpectrum(GlobalSpectralState& g);
void InvertFilterCurve(GlobalSpectralState& g);
void ResetCurveSet(GlobalSpectralState& g);
// Derived curves by Edit_Mode (2: results from filters; 3: filters from results).
void SyncCurveSets(GlobalSpectralState& g);
void SyncCurveSet1(GlobalSpectralState& g);
// The filter of the current set takes the shape of its spectrum.
void CopySpectrumToFilter(GlobalSpectralState& g);
// Floors every spectrum value below `floor` (a resize leaves spectra at 0, which the
// inversion and the target-spectrum mode divide by).
void FloorSpectra(GlobalSpectralState& g, float floor = 1.0f);

// The note name of a semitone relative to A5, as the graph labels it: "A5" for 0, "C0" for
// -69, "A11" for 72; two blanks from -87 to -70; false (out unchanged) outside -87..72.
bool SemitoneToNoteName(int32_t semitone, char* out, int32_t size);

// ---- graph mapping ----

void UpdateGlobalSpectrumScale(GlobalSpectralState& g);
void UpdateGlobalFilterScale(GlobalSpectralState& g);
// y pixel of a magnitude, within the graph; and the magnitude a pixel stands for.
float GlobalLevelToGraphY(const GlobalSpectralState& g, float level);
float GlobalGraphYToLevel(const GlobalSpectralState& g, float y);
// y pixel of a linear gain, within the graph; and back.
float GlobalGainToGraphY(const GlobalSpectralState& g, float gain);
float GlobalGraphYToGain(const GlobalSpectralState& g, float y);
// x pixel of a bin, and the bin a pixel column shows (after UpdateGlobalSpectrumScale).
float GlobalBinToGraphX(const GlobalSpectralState& g, float bin);
float GlobalGraphXToBin(const GlobalSpectralState& g, float x);
void ZoomLevelToZoomx(GlobalSpectralState& g);
void KeepGlobalZoomAnchor(GlobalSpectralState& g);
void ClearDrawnPoints(GlobalSpectralState& g);
