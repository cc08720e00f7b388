#pragma once
// The distortion curve of the dynamics: 32768 output magnitudes indexed by the input
// magnitude in 16-bit units (negative inputs mirror it).
//
// thread: main (allocates).
#include <cstdint>

constexpr int32_t kDistortionEntries = 32768;
constexpr int32_t kDistortionTableBytes = kDistortionEntries * 2;  // memory type 34
constexpr int32_t kDistortionMemType = 34;

// distortion in percent (-100..100; 0 no curve), levelDb where saturation begins (positive
// distortion only). Fills `table` (made when null) and answers it; distortion 0 frees
// `table` and answers null, as does a failed allocation.
int16_t* BuildDistortionTable(int32_t distortion, int32_t levelDb, int16_t* table);
void FreeDistortionCurve(int16_t* table);
