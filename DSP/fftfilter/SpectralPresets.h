#pragma once
// The FFT filter's preset files: the settings in an ini file (section
// "Spektral-Filter-Parameter") and the three filter curves in a companion file of raw
// little-endian floats, Resolution / 2 of them per curve. The same pair keeps the last used
// settings and curves between openings ("fftfilt.tfi" and "fftfilt.tfix") and the user's
// presets (".fff" with ".ffx").
//
// thread: ui. A preset that cannot be taken says why in a message box and changes nothing.
#include <cstdint>
#include <string>

struct GlobalSpectralState;

constexpr const char* kSpectralPresetSection = "Spektral-Filter-Parameter";

// The settings, then the curves (filters, or results when `results`); 1 when the settings
// were written, *curvesWritten telling about the companion.
int32_t WriteSpectralPreset(const GlobalSpectralState& g, const char* settingsPath, const char* curvePath,
                            bool* curvesWritten = nullptr);

// What a read found.
enum : int32_t {
    kPresetRefused = 0,     // nothing changed (a message said why)
    kPresetLoaded = 1,      // settings and curves
    kPresetNoCurves = 2,    // settings; the curves stayed (no companion, or one of another size)
};
// Reads the pair into the record: the settings (a Resolution that is no power of two in
// 256..131072 refuses the preset), the buffers resized, the companion's three curves when it
// holds exactly three curves of that size; the results follow.
int32_t ReadSpectralPreset(GlobalSpectralState& g, const char* settingsPath, const char* curvePath);
// The settings of an ini text alone into s (the reader's first step; for checks and fuzzing).
// false for a refused Resolution (s unchanged).
struct SpectralFilterSettings;
bool ParseSpectralPresetSettings(const char* settingsPath, SpectralFilterSettings* s, float* volold);
// A real-time FFT filter preset marked as a spectral simulator one.
bool IsSpectralSimulatorPreset(const char* path);
// The companion of a settings path chosen in a file dialog: name + "x" for ".frf", else the
// extension replaced by ".ffx".
std::string SpectralCurvePathFor(const std::string& settingsPath);
