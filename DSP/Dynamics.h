#pragma once
// The dynamics record: one compressor, expander, limiter, gate or maximizer with its
// working values and running state, and the static gain law. The playback's dynamics and
// the dynamics effects share it.
#include <cstdint>

#include "core/RtRecords.h"


// Recomputes the working values for the rate and the sample format (full scale 1.0 for
// float, 32767 for 16-bit); while playback is not running it also resets the state. The
// distortion table is left to its builder. The settings the law reads (the work* copies) are
// taken with them.
void UpdateDynamicsCoefficients(DynamicsRecord& r, int32_t rate, bool floatSamples, bool playing);
// The record's settings into the copies the processors read.
void TakeDynamicsSettings(DynamicsRecord& r);
void ResetDynamicsState(DynamicsRecord& r);
// The gain for r.level (0 when the gate is on and blockPeak lies below it), by the work* settings.
float DynamicsStaticGain(const DynamicsRecord& r);
