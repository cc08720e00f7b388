/*
 * Converts between fader positions, normalized levels, decibels, integer volume levels, pan values
 * and aux knob positions, and formats some of them as text. The functions share no state and
 * mostly meet in decibels. A fader's normalized level spans -70 to +6 dB, 76 dB in all.
 */
#include "mixer/model/FaderLaw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kPerDb = 0.013157894736842105;  // 1/76
constexpr double kPerStep = 0.00909090909090909; // 1/110
}  // namespace

// Two straight lines over 110 steps: x = 0.5 is step 55, so -15 dB and level 55/76; x = 1 gives +6
// dB and level 1.
double FaderPosToLevel(float x) {
    const double p = 110.0 * double(x);
    // The knee is the strict comparison, not where the two lines meet.
    const double db = p > 62.0 ? (p - 90.0) * 0.3 : p - 70.0;
    return std::clamp((db + 70.0) * kPerDb, 0.0, 1.0);
}

namespace {
// On doubles, so the threshold sees -8 dB as -8 dB.
double LevelToPos(double level) {
    // Inverse lines: 0 dB lands on step 90, position 0.818.
    const double db = 76.0 * level - 70.0;
    const double p = db < -8.0 ? db + 70.0 : db * 3.3333333333333335 + 90.0;
    return std::clamp(p * kPerStep, 0.0, 1.0);
}
}  // namespace

double LevelToFaderPos(float level) { return LevelToPos(double(level)); }

double FaderPosToDb(float x) { return FaderPosToLevel(x) * 76.0 - 70.0; }

double DbToFaderPos(float db) { return LevelToPos((double(db) + 70.0) * kPerDb); }

// Gain 0 gives -32768 and gain 1 gives 32767; gain above 1 goes past the 16-bit range.
int32_t GainToVolumeLevel(double gain) { return -32768 - int32_t(-65535.0 * gain); }

int32_t FaderPosToVolumeLevel(float x) { return GainToVolumeLevel(std::pow(10.0, FaderPosToDb(x) * 0.05)); }

double VolumeLevelToDb(int32_t level) {
    // The lowest level has no logarithm, hence the fixed -90 dB.
    return level > -32768 ? 20.0 * std::log10((double(level) + 32768.0) / 65536.0) : -90.0;
}

double VolumeLevelToFaderPos(int32_t level) { return DbToFaderPos(float(VolumeLevelToDb(level))); }

int32_t SnapVolumeLevel(int32_t level) { return level > 32500 && level < 33000 ? 32767 : level; }

// Truncation makes the centre exact: x = 0.5 gives -0.5, which becomes 0.
int32_t PanPosToValue(double x) { return int32_t(65535.0 * x - 32768.0); }

double PanValueToPos(int32_t value) { return std::clamp((double(value) + 32768.0) / 65535.0, 0.0, 1.0); }

void FaderText(float x, char* text, int32_t size) {
    if (!text || size <= 0) return;
    // A single-precision unity position comes out a hair below 0 dB: no "-0.0".
    const double db = FaderPosToDb(x);
    std::snprintf(text, size_t(size), " %.1f", std::fabs(db) < 0.05 ? 0.0 : db);
}

// The floor joins smoothly, as x = 0.005 is itself -40 dB.
double AuxKnobToDb(float x) { return double(x) * 200.0 >= 1.0 ? 20.0 * std::log10(2.0 * double(x)) : -40.0; }

double AuxDbToKnob(double db) {
    const double gain = std::pow(10.0, db * 0.05);
    return gain < 0.01 ? 0.0 : gain / 2.0;
}

void AuxKnobText(float x, char* text, int32_t size) {
    if (!text || size <= 0) return;
    const double db = x > 0.0f ? 20.0 * std::log10(2.0 * double(x)) : -INFINITY;
    if (std::isinf(db))
        std::snprintf(text, size_t(size), "off");
    else
        std::snprintf(text, size_t(size), "%.1f", db);
}

std::string SendText(float gain) {
    if (gain < 0.00001f) return "off";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", 20.0 * std::log10(gain));
    return buffer;
}

bool SendGainFromEntry(double db, float current, float* gain) {
    const float g = float(std::pow(10.0, db / 20.0));
    // The negated test also refuses NaN; on refusal *gain stays untouched.
    if (!(g >= 0) || g > 2.0f || g == current) return false;
    *gain = g;
    return true;
}
