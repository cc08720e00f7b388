#pragma once
// Converters between the driver's per-channel sample types (plat::kAsio* numbers) and the
// engine's interleaved 16/24/32-bit integers and 32-bit floats. With `interleave` the engine
// side is stereo interleaved and every second sample is touched.
//
// thread: audio. Real-time safe: no allocation, except the noise-shaping scratch of
// IO_FloatToAsioOutput, which grows once to the largest buffer (IO_PrepareAsioScratch
// grows it ahead). Unsupported types answer 0 and write nothing.
#include <cstdint>

class CPOWrDither;

// Engine-side source type of IO_AsioInputAddToFloat: interleaved stereo float, stride 2.
constexpr int32_t kAsioTypeStereoFloat = 128;

// 2, 3, 4, 8, or 0 for an unsupported type.
int32_t IO_AsioSampleBytes(int32_t type);

// Driver to integer samples (bits 16, 24 or 32; integers are int16 / packed 3 bytes / int32).
// The source pointer advances by the bytes consumed. MSB types are swapped into `scratch`
// (in place when null) first. 1, or 0 for an unsupported pair of type and bits.
int32_t IO_AsioInputToInteger(int32_t type, const uint8_t** source, void* destination, int32_t count, int32_t bits,
                              int32_t interleave, void* scratch);
// The same, stored as (old / 2) + (new / 2).
int32_t IO_AsioInputMixToInteger(int32_t type, const uint8_t** source, void* destination, int32_t count,
                                 int32_t bits, int32_t interleave, void* scratch);
int32_t IO_AsioInputToFloat(int32_t type, const uint8_t** source, float* destination, int32_t count,
                            int32_t interleave, void* scratch);
int32_t IO_AsioInputAddToFloat(int32_t type, const uint8_t** source, float* destination, int32_t count,
                               int32_t interleave, float gain, void* scratch);
// Integer samples to the driver; the destination pointer advances.
int32_t IO_IntegerToAsioOutput(int32_t type, uint8_t** destination, const void* source, int32_t count, int32_t bits,
                               int32_t interleave);
// Floats to the driver with the program's dither mode; may add dither noise to `source` in place.
int32_t IO_FloatToAsioOutput(int32_t type, uint8_t** destination, float* source, int32_t count, int32_t interleave,
                             CPOWrDither* dither);
// thread: ui. Grows the noise-shaping scratch for `count` samples; 0 when memory ran out.
int32_t IO_PrepareAsioScratch(int32_t count);
void IO_FreeAsioScratch();
