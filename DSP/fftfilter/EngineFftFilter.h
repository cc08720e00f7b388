#pragma once
// The real-time FFT filter's own spectral state in its engine context: a settings record of the
// offline dialogs' layout, a curve set (the static filter and the spectrum it gives), the
// colours and divisions of its spectrum view and that view's pens, brushes and label font; and
// the curve operations the FFT filter's presets turn two stored spectra into a filter with.
// The per-engine counterparts of SpectralState.h's global curve operations.
//
// thread: ui (the effect's commands); no locks but the one of the record table. The records are
// made and released with the engine, kept beside it by engine.
#include <cstdint>

#include "DSP/fftfilter/SpectralState.h"
#include "DSP/fftfilter/SpectrumView.h"

struct CDSPAEngine;

// The largest Resolution the engine's curves hold, plus the one value the smoothing reads past.
constexpr int32_t kEngineCurveResolution = 2048;
constexpr int32_t kEngineCurveFloats = kEngineCurveResolution + 1;

struct EngineCurveSet {
    float levelScale = 0, levelFactor = 0;
    int32_t allocatedSize = 0;
    int32_t workingSize = 0;  // the curve operations use half of it
    int16_t displaySwitches[4] = {};
    float* Filter1 = nullptr;
    float* Result1 = nullptr;
    int16_t redrawOnChange = 0;
    int16_t resolutionIndex = 3;
    float Volold = 1.0f;
};

// The spectrum view's colours (0x00BBGGRR; 0x02000000 marks palette-relative ones), grid
// divisions and two switches.
constexpr ViewColour kPaletteRelative = 0x02000000;
struct EngineFftFilterDisplay {
    ViewColour colours[12] = {};
    int32_t divisions[4] = {};
    uint8_t switches[2] = {};
};

// Pens of the twelve colours and the background, a brush of the first colour and one of the
// background, the label font: made by the window tier (svc::dsphost), kept here.
constexpr int32_t kEngineFftFilterGdiObjects = 16;

struct EngineFftFilterState {
    SpectralFilterSettings settings;
    EngineCurveSet curves;
    EngineFftFilterDisplay display;
    int32_t secondDisplay[2] = {};
    // The effect's parameter record of the view.
    int16_t defaultsPending = 1;
    int32_t displaySetUp = 0;
    void* gdi[kEngineFftFilterGdiObjects] = {};
    float filter1[kEngineCurveFloats] = {};
    float result1[kEngineCurveFloats] = {};
};

// The record of an engine: made with an engine of the compound kind and released with it (its
// view's objects too); null for the other kinds.
void AttachEngineFftFilterState(CDSPAEngine& engine);
void ReleaseEngineFftFilterState(CDSPAEngine& engine);
EngineFftFilterState* FftFilterStateOf(const CDSPAEngine& engine);

// The effect's first-use defaults (while pending) and the view's colours and objects; with
// onlyWhenPending set, nothing unless the defaults are pending. The objects of an earlier call
// are released first.
void InitFftFilterDisplay(CDSPAEngine& engine, bool onlyWhenPending);
// work takes the curve (static mode), Result1 the curve times work, then the energy cap.
void LoadStaticCurve(CDSPAEngine& engine, float* work, const float* curve);
// out = a / b, both smoothed, the quotient smoothed and brought to a mean of 1 over
// Resolution/2 bins; then the engine's Result1 (Edit_Mode 2) or Filter1 (Edit_Mode 3) follows
// from its analysis buffer. a and b are smoothed in place; all three hold Resolution + 1 values.
void MatchSpectra(CDSPAEngine& engine, float* a, float* b, float* out);
// Result1 scaled down (never up) so that its sum over the output gain does not pass the
// spectrum's; then filterOut = Result1 / spectrum.
void CapEditedSpectrum(CDSPAEngine& engine, const float* spectrum, float* filterOut);

// The simulator's filter for the engine's FFT filter: the analysis and the reference put into
// a scratch of 2 x (Resolution + 1) floats (sized from Resolution, never fixed), the reference
// matched over the analysis, the result capped against the reference. 1 when every value lies
// in 1e-6..10000, else the result is flat (1.0 over `count`) and 0. result holds `count` floats;
// the bins from Resolution/2 on follow the last matched one.
uint8_t ComputeEngineSimulatorCurve(CDSPAEngine& engine, const float* analysis, const float* reference, float* result,
                                    int32_t count);
