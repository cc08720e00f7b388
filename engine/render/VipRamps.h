#pragma once
// Linear Q14 gain ramps (0x3FFF unity) over interleaved blocks, for the mute fades of the
// track pass and the edge fades of device buffers. Kept apart from the mix records because
// the fixed-point kernels they use count clips in the program-wide counters of core.
#include <cstdint>

// 16-bit (format 1) or float (2) mix frames: values = frames × 2.
void RampMixBlock(void* block, int32_t mixFormat, int32_t values, uint32_t level0, uint32_t level1);
// A device sample format (0 16-bit, 4 packed 24-bit, 5 32-bit, 16 float).
void RampDeviceBlock(void* block, int32_t sampleFormat, int32_t values, uint32_t level0, uint32_t level1);
