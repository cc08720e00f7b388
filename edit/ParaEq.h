#pragma once
// The values of the parametric equalizer: four bands and an output volume, the laws of its
// knobs, fader and graph points, its preset files (".peq", section "Para-EQ") and the design
// table built from them for destructive processing and the preview.
//
// thread: ui.
#include <cstdint>
#include <string>

#include "core/RtRecords.h"  // EqBand: gain dB, frequency Hz, Q (in eb_Width), type

struct ParaEqValues {
    EqBand bands[4];
    float volumeDb;
};

// Bands at 100, 1000, 10000 and 5000 Hz, Q 1, gain 0, type 0; volume 0.
ParaEqValues DefaultParaEqValues();
// Every band at gain 0 without a cut (types 4, 5) and the volume within 0.0001 dB: processing
// would change nothing.
bool ParaEqIsNeutral(const ParaEqValues& v);
bool SameParaEqValues(const ParaEqValues& a, const ParaEqValues& b);

// Frequencies are clamped to [1, rate/2] (22000 Hz for rate 0), Q to [0.1, 10], gains and
// volume to [-20, 20] dB, types to 0..5; a value that is no finite number takes its default.
void ClampParaEqValues(ParaEqValues* v, int32_t rate);
float ParaEqTopFrequency(int32_t rate);

// Knobs: frequency (maximum FrequencyKnobOf(rate / 2)), Q (0..200), gain (0..400).
float FrequencyOfKnob(int32_t v);
int32_t FrequencyKnobOf(float hz);
float QOfKnob(int32_t v);
int32_t QKnobOf(float q);
float GainOfKnob(int32_t v);
int32_t GainKnobOf(float db);
// The volume fader, 0..120 with 0 dB at 60.
float VolumeOfFader(int32_t position);
int32_t FaderOfVolume(float db);

// The graph: x 0..552 over the logarithmic frequency axis, y 0..400 with 0 dB at 198 plus the
// volume, the point's width value from Q.
constexpr float kParaEqGraphWidth = 552.0f;
constexpr float kParaEqGraphHeight = 400.0f;
float GraphXOfFrequency(float hz, int32_t rate);
float FrequencyOfGraphX(float x, int32_t rate);
float GraphYOfGain(float gainDb, float volumeDb);
float GainOfGraphY(float y, float volumeDb);
int32_t GraphWidthOfQ(float q);
float QOfGraphWidth(int32_t w);

// Preset files. Missing keys take their defaults (100, 1000, 10000, 5000 Hz; Q 1; gain 0;
// type 0; volume 0); every value is clamped as above (frequencies to [1, 100000]).
// Reading a file that cannot be opened gives the defaults and false.
bool ReadParaEqPreset(const char* path, ParaEqValues* v);
bool WriteParaEqPreset(const char* path, const ParaEqValues& v);

// The program's design table (DSP/equalizers/EqDesign.h) from the values at the rate: bands in
// order 1 to 4, each only when its gain is not 0 or it is a cut; width frequency / Q (doubled
// for a gain not above 0); frequencies below 0.49 of the rate; volume 10^(dB / 20). Designed
// at once (responseDb: the drawn response, kEqResponseBins). false for rate 0: nothing changes.
bool DesignParaEqTable(const ParaEqValues& v, int32_t rate, float* responseDb);
