#pragma once
// The MIDI editor's quantise grid: a note value per quarter note, optionally a tuplet, and the
// rule that moves a tick towards the nearest grid line with strength, swing, window and offset.
// thread: ui.
#include <cstdint>

#include "midi/MidiBuffer.h"

struct QuantizeParams {
    float qp_Strength;  // 0..1
    float qp_Swing;     // 0..1, 0.5 straight
    float qp_Window;    // 0..1 of a step
    float qp_Offset;    // −1..1 half steps
    uint8_t qp_Tuplet;  // 0 none
};

struct QuantizeRow {
    const char* qr_Label;
    int32_t qr_Divisor;
    uint8_t qr_Tuplet;
};
constexpr int32_t kQuantizeRows = 11;
extern const QuantizeRow kQuantizeTable[kQuantizeRows];

void ResetQuantizeParams(QuantizeParams* params);
// Ticks per quarter ÷ divisor, × 2 ÷ tuplet with a tuplet. 0 for divisor 0.
float GetGridStep(int32_t divisor, const QuantizeParams* params, const MidiMeter* meter);
// The tick moved towards its grid line; unchanged without params or meter or with divisor 0.
int32_t QuantizeTick(int32_t tick, int32_t divisor, const QuantizeParams* params, const MidiMeter* meter);
// The params read from section "Midi" ("QuantStrength", "QuantSwing", "QuantWindow" 0..1,
// "QuantOffset" −1..1; no tuplet) and written back.
void LoadQuantizeParams(QuantizeParams* params);
void SaveQuantizeParams(const QuantizeParams& params);
