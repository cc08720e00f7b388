#pragma once
// Real-time dynamics and distortion over the shared dynamics record (its law lives with the
// DSP core): working values at the play project's rate, the per-buffer processors.
#include <cstdint>

struct DynamicsRecord;

void UpdateDynamicsCoefficients(DynamicsRecord* record);
bool IsDynamicsActive(const DynamicsRecord* record, bool strict);
bool IsDistortionActive(const DynamicsRecord* record);
// thread: audio. Before a stage asks whether the record is active: a set the main thread handed
// over meanwhile comes in whole (its settings with its working values).
void TakeDynamicsChanges(DynamicsRecord* record);
void FreeDistortionTable(DynamicsRecord* record);
void RunDynamicsStereo16(DynamicsRecord* record, int16_t* buffer, int32_t frames);
void RunDynamicsStereoFloat(DynamicsRecord* record, float* buffer, int32_t frames);
void RunDynamicsChannel16(DynamicsRecord* record, int16_t* buffer, int32_t frames);
void RunDynamicsChannelFloat(DynamicsRecord* record, float* buffer, int32_t frames);
void RunDynamicsSurround16(DynamicsRecord* record, int16_t* buffer, int32_t frames);
void RunDynamicsSurroundFloat(DynamicsRecord* record, float* buffer, int32_t frames);
void RunDistortion16(DynamicsRecord* record, int16_t* buffer, int32_t frames, int32_t channels);
void RunDistortionFloat(DynamicsRecord* record, float* buffer, int32_t frames, int32_t channels);
