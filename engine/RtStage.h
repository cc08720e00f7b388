#pragma once
// The real-time multiband, stereo and spectral stage of the surround master output.
#include <cstdint>

struct MasterSection;

void RunGeomixStage16(MasterSection* ms, int16_t* buffer, int16_t* nextBuffer, int32_t frames, int32_t channels);
void RunGeomixStageFloat(MasterSection* ms, float* buffer, float* nextBuffer, int32_t frames, int32_t channels);
void ReleaseSpectralBuffers();
// After the play-buffer setting changed: work buffers and matrix scratch anew.
void ResetRealtimeStageBuffers();
