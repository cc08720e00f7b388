#pragma once
// The block engine of the compressor and distortion dialogs: one record per dialog, the gain
// law per mode, and the block process over a run of values in the sample's own scale, either
// in place (the offline form) or into a 16-bit play buffer (the preview form).
//
// thread: the block process runs where the preview unit is refilled (playback) or on the ui
// thread for the offline form; it allocates nothing and takes no lock. The record's settings
// are written whole by the ui thread; its table only through the hand-over below.
#include <cstdint>

#include "DSP/EffectMeters.h"

// DynamicsMode: 1 maximizer, 2 expander, 3 limiter, 4 gate, 5 limiter to -2 dB, 6 distortion
// only, 7 compressor.
struct DynamicsParams {
    float threshold = -6.0f;  // dB, -60..0
    float ratio = 2.0f;       // 1..10 (1..20 in mode 3, 100 in mode 5)
    int16_t gate = -100;      // dB, -100..0; -100 switches it off
    float attack = 20.0f;     // ms
    float release = 100.0f;   // ms
    int16_t mode = 1;
    int16_t bypass = 0;
    int16_t restart = 0;       // the next call starts with a level scan
    int32_t previousPeak = 0;  // sample units, truncated
    float gain = 1.0f;         // carried from call to call
    int32_t distortion = 0;    // percent -100..100
    int32_t distortionLevel = -20;  // dB -100..0
    int16_t* distortionTable = nullptr;  // 32768 magnitudes; null while distortion is 0
    float outputGain = 0.0f;   // dB -20..+20
    EffectMeter inputMeter, outputMeter, gainMeter;
    // The table hand-over: the ui thread builds a new table aside and publishes it here; the
    // next block takes it and parks the one it replaced in retiredTable, which the ui thread
    // frees at its next rebuild or when no block runs any more.
    int16_t* pendingTable = nullptr;
    int16_t* retiredTable = nullptr;
};

// The law's constants for one call (Y knee input, X knee output, L low gain, line A x + B).
struct CompressorLaw {
    int32_t mode = 1;
    float ratio = 1.0f, Y = 1.0f, X = 1.0f, L = 1.0f, A = 0.0f, B = 1.0f, U = 1.0f;
};
CompressorLaw MakeCompressorLaw(const DynamicsParams& p);
// The target gain for a block peak v (fraction of full scale) without the gate rule.
float CompressorTargetGain(const CompressorLaw& law, float v);

// The levels a preview call leaves for the dialog's timer (dB).
struct CompressorLevels {
    float inputDb = -100.0f, outputDb = -100.0f, gainDb = 0.0f;
    int32_t gainValid = 0;  // 0: no value was processed (bypass)
};

// One call over `values` interleaved values of `channels` (1 or 2) at `rate`. fullScale is
// 32767 for 16-bit data and 1.0 for float data. With preview null the values are replaced in
// place; otherwise they are only read, the result goes into preview (values int16) and the
// levels into levels. 1 when it ran, -1 when the block length (the shorter time) is below one
// value.
int32_t ProcessCompressorValues(DynamicsParams& p, float* values, int32_t count, int32_t channels, int32_t rate,
                                float fullScale, int16_t* preview, CompressorLevels* levels);

// thread: the block process's, at the start of a call: a published table comes in.
void TakeCompressorTable(DynamicsParams& p);
// thread: ui. Rebuilds the table for distortion and distortionLevel. While `running` a new
// table is built aside and published (the one the reader holds is never changed under it);
// otherwise in place. Frees what the reader has retired. A failed allocation leaves the old
// table (distortion without effect when there was none).
void RebuildCompressorTable(DynamicsParams& p, bool running);
// thread: ui, with no block running: frees every table of the record.
void FreeCompressorTables(DynamicsParams& p);
