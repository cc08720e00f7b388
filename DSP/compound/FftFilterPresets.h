#pragma once
// The real-time FFT filter's presets: an ini file (".frf", section "FFT-Filter-Parameter")
// with the effect's levels and view settings, and a companion (the path + "x") of raw
// little-endian floats: the filter curve itself for a user preset, the reference spectrum
// for a spectral-simulator preset, whose filter is computed anew for the current object so
// that it takes on the reference's spectrum.
//
// thread: ui (message boxes, the file requester). Failures say why in a box and change only
// what the steps below name.
#include <cstddef>
#include <cstdint>

class CAudioEffect;
struct CDSPAEngine;

constexpr int32_t kFftFilterCurveFloats = 2048;
constexpr int32_t kFftFilterCompanionBytes = 4096;
constexpr int32_t kFftFilterCurveFilter = 10;       // "bufferfilter"
constexpr int32_t kFftFilterCurveAnalysis = 13;     // "analyse_temp"
constexpr int32_t kFftFilterCurveLoaded = 25;       // "load_temp"
constexpr int32_t kFftFilterCurveReference = 26;    // "analyse_temp_backup"

// What the filter keeps beside its parameters and curves.
struct FftFilterPresetState {
    int32_t spectralSim = 0;    // 1 while the current preset came from the spectral simulator
    float oldLevel = 1.0f;      // "Vol2old" as loaded
    int32_t analysisReady = 0;  // an analysis of the current object is in "analyse_temp"
};

// The name asked for when a save has none: folder and name (each `capacity` bytes) come in
// as the offer, name goes out as the full path chosen; true when chosen. The application installs the file requester; none: cancelled.
using FftFilterNameRequest = bool (*)(int32_t titleId, char* folder, char* name, size_t capacity, const char* filter);
void SetFftFilterNameRequest(FftFilterNameRequest request);

// The analysis of the current object into "analyse_temp" (20 s of the object's source
// from the marked range). none: 0 (nothing analysed).
using FftFilterObjectAnalyser = int32_t (*)(CAudioEffect* filter, float* analysis, int32_t count);
void SetFftFilterObjectAnalyser(FftFilterObjectAnalyser analyser);

// 1 when the preset reached the effect; 0 for an empty path (a box says so).
uint8_t LoadFftFilterPreset(CAudioEffect* filter, FftFilterPresetState& state, const char* path);
// path: in and out, `capacity` bytes; empty asks for a name. 1 written, 0 cancelled.
uint8_t SaveFftFilterPreset(CAudioEffect* filter, const FftFilterPresetState& state, char* path, size_t capacity);
// 1 deleted (both files); 0 for an empty path, a preset this effect did not save (with
// userSavedOnly) or a No.
uint8_t DeleteFftFilterPreset(const char* path, bool userSavedOnly);
// 1 when "analyse_temp" received a new analysis.
uint8_t AnalyseObjectForSimulator(CAudioEffect* filter);
// The filter that moves `analysis` toward `reference` by the engine's curve methods
// (EngineFftFilter.h; 2048 floats each): 1 when every value lies in 1e-6..10000, else the result
// is flat (1.0) and 0, as without an engine.
uint8_t ComputeSimulatorCurve(CDSPAEngine* engine, const float* analysis, const float* reference, float* result,
                              float mix);
// The simulator's own default preset title (lower case compared on save).
const char* SpectralSimulatorDefaultTitle();
