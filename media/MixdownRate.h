#pragma once
// The offline mixdown's rate converter over the codec layer's resampler (16-bit inside), kept
// in this one place until the signal-processing rate converter takes its part.
// thread: one converter per mixdown, on its thread.
#include <cstdint>

class MixdownRateConverter;

// Null when the codec layer is missing or refuses the rates.
MixdownRateConverter* MakeCodecRateConverter(int32_t channels, int32_t fromRate, int32_t toRate, int32_t quality);
