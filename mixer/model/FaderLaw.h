#pragma once
// The one fader law of the mixer's volume faders and the integer codings of a track's volume,
// input gain and pan. Pure functions; thread: any, real-time safe.
#include <cstdint>
#include <string>

// Normalised level L = (dB + 70) / 76, 0..1; fader position x 0..1.
double FaderPosToLevel(float x);
double LevelToFaderPos(float level);
// -70..+6 dB.
double FaderPosToDb(float x);
double DbToFaderPos(float db);

// The stored level of a linear gain: trunc(65535 g) - 32768 (unity 32767, unbounded above).
int32_t GainToVolumeLevel(double gain);
// The level a volume fader at x stores.
int32_t FaderPosToVolumeLevel(float x);
// dB of a stored level (divisor 65536), -90 for silence.
double VolumeLevelToDb(int32_t level);
// Where the volume fader stands for a stored level.
double VolumeLevelToFaderPos(int32_t level);
// Levels close to unity snap to it when stored.
int32_t SnapVolumeLevel(int32_t level);

// Pan position 0..1 (left..right) to the stored value and back.
int32_t PanPosToValue(double x);
double PanValueToPos(int32_t value);

// The text of a volume fader (" %.1f" of its dB). size >= 16.
void FaderText(float x, char* text, int32_t size);

// Aux send knob (0..1, gain 2x): dB shown (-40 below 1/200), its inverse, and its text
// ("off" at 0).
double AuxKnobToDb(float x);
double AuxDbToKnob(double db);
void AuxKnobText(float x, char* text, int32_t size);

// An object's AUX send (gain 0..2): its text ("%.2f" dB, "off" below 0.00001), and an entry in a
// send edit: true and *gain when taken (not equal, not negative, at most 2).
std::string SendText(float gain);
bool SendGainFromEntry(double db, float current, float* gain);
