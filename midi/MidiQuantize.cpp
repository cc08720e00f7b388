/*
 * Works out the spacing of a rhythmic grid, pulls single ticks towards its lines and keeps the
 * strength, swing, window and offset as text settings. The tick functions only read the params and
 * meter passed in and hold no state between calls. Loading replaces the caller's whole params; the
 * tuplet is not stored, so it has to be set again after a load.
 */
#include "midi/MidiQuantize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/services/SettingsService.h"

// The divisor counts notes per quarter. At 384 ticks per quarter "8T" gives 384 / 2 * 2 / 3 = 128
// ticks; the row with divisor 0 leaves ticks unmoved.
const QuantizeRow kQuantizeTable[kQuantizeRows] = {
    {"", 0, 0},    {"4", 1, 0},   {"8", 2, 0},   {"16", 4, 0},   {"32", 8, 0},   {"64", 16, 0},
    {"4T", 1, 3},  {"8T", 2, 3},  {"16T", 4, 3}, {"32T", 8, 3},  {"64T", 16, 3},
};

void ResetQuantizeParams(QuantizeParams* params) {
    if (params) *params = {1.0f, 0.5f, 1.0f, 0.0f, 0};
}

float GetGridStep(int32_t divisor, const QuantizeParams* params, const MidiMeter* meter) {
    if (divisor <= 0 || !meter) return 0.0f;
    const float base = float(meter->mm_TicksPerQuarter) / float(divisor);
    return params && params->qp_Tuplet ? base * 2.0f / float(params->qp_Tuplet) : base;
}

int32_t QuantizeTick(int32_t tick, int32_t divisor, const QuantizeParams* params, const MidiMeter* meter) {
    if (!params || !meter || divisor <= 0 || meter->mm_TicksPerQuarter == 0) return tick;
    const float a = float(tick);
    const float base = float(meter->mm_TicksPerQuarter) / float(divisor);
    const float step = params->qp_Tuplet ? base * 2.0f / float(params->qp_Tuplet) : base;
    const float origin = params->qp_Offset * step * 0.5f;
    // The cast cuts towards zero, so a tick before the origin can get the line above it; the test
    // of a < lower below steps back.
    const int64_t m = int64_t((a - origin) / step);
    const float swing = params->qp_Tuplet ? 0.0f : (params->qp_Swing - 0.5f) * base * 2.0f;
    auto line = [&](int64_t n) { return origin + step * float(n) + ((n & 1) ? swing : 0.0f); };
    float lower = line(m), upper;
    if (a < lower) {
        upper = lower;
        lower = line(m - 1);
    } else {
        upper = line(m + 1);
    }
    const float below = a - lower, above = upper - a;
    const float move = below < above ? -below : above;
    if ((upper - lower) * params->qp_Window * 0.5f < std::fabs(move)) return tick;
    const double result = double(a) + std::round(double(move * params->qp_Strength));
    return int32_t(std::clamp(result, double(INT32_MIN), double(INT32_MAX)));
}

namespace {

float SettingFloat(const char* key, const char* fallback, float lo, float hi) {
    char text[64];
    svc::settings::IniGetString("Midi", key, fallback, text, int32_t(sizeof text));
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // NaN would pass through the clamp, so it takes the fallback as unreadable text does. The
    // fallback itself is not clamped.
    if (end == text || !std::isfinite(v)) return std::strtof(fallback, nullptr);
    return std::clamp(v, lo, hi);
}

void WriteFloat(const char* key, float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    svc::settings::IniWriteString("Midi", key, text);
}

}  // namespace

void LoadQuantizeParams(QuantizeParams* params) {
    if (!params) return;
    ResetQuantizeParams(params);
    params->qp_Strength = SettingFloat("QuantStrength", "1.0", 0.0f, 1.0f);
    params->qp_Swing = SettingFloat("QuantSwing", "0.5", 0.0f, 1.0f);
    params->qp_Window = SettingFloat("QuantWindow", "1.0", 0.0f, 1.0f);
    params->qp_Offset = SettingFloat("QuantOffset", "0.0", -1.0f, 1.0f);
}

void SaveQuantizeParams(const QuantizeParams& params) {
    WriteFloat("QuantStrength", params.qp_Strength);
    WriteFloat("QuantSwing", params.qp_Swing);
    WriteFloat("QuantWindow", params.qp_Window);
    WriteFloat("QuantOffset", params.qp_Offset);
}
