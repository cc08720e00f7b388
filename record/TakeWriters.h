#pragma once
// Take writers: one unit buffer into take data. Resampled when the record factor is not 1,
// converted to the take's format (16-bit or float), split into two mono takes for two-take
// units, written through the record write cache (take files) or appended to a take in
// memory; the overview peaks, the growth of the take ahead of the writes and the silence
// counter follow. All work buffers are the unit's; nothing is allocated per buffer.
// thread: ui (the record buffer path). The converters and peak builders: any, real-time safe.
#include <cstdint>

struct RecordUnit;
struct SampleInfo;
struct RecordInstance;

// The take sample's being-written bit (si_Flags).
constexpr uint32_t kTfBeingWritten = 0x8;

// 1 go on, 0 abort (logged).
int32_t WriteMonoTakeBuffer(RecordUnit* unit, RecordInstance* instance);
int32_t WriteStereoTakeBuffer(RecordUnit* unit, RecordInstance* instance);

// Simple input resampling of the unit's transfer format into ru_Convert; the pointer to the
// output and its bytes.
const char* ResampleInput(RecordUnit* unit, const char* data, int32_t bytes, int32_t* outBytes);

// Device data is little-endian; `bytes` counts the input.
void ConvertPcm24ToFloat(float* out, const uint8_t* in, int32_t bytes);
void ConvertPcm32ToFloat(float* out, const int32_t* in, int32_t bytes);
void ConvertPcm24To16(int16_t* out, const uint8_t* in, int32_t bytes);
void ConvertPcm32To16(int16_t* out, const int32_t* in, int32_t bytes);
void SplitPcm24ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes);
void SplitPcm32ToFloat(float* left, float* right, const int32_t* in, int32_t bytes);
void SplitPcm16ToFloat(float* left, float* right, const int16_t* in, int32_t bytes);
void SplitStereo16(const int16_t* in, int16_t* left, int16_t* right, int32_t bytes);

// One peak per 128 samples (stereo: per channel); the highest peak, and the average
// (sum of block peaks / (blocks + 1)). Float peaks are on the float scale; the returned
// values on the 16-bit scale (× 32512).
int32_t BuildPeaks16Mono(const int16_t* data, int16_t* peaks, int32_t samples, int32_t* average);
int32_t BuildPeaksFloatMono(const float* data, float* peaks, int32_t samples, int32_t* average);
void BuildPeaks16Stereo(const int16_t* data, int16_t* peaks, int32_t frames, int32_t* left, int32_t* right,
                        int32_t* average);
void BuildPeaksFloatStereo(const float* data, float* peaks, int32_t frames, int32_t* left, int32_t* right,
                           int32_t* average);

// Appends to a take in memory at a byte position. 1 or 0.
int32_t AppendToRamTake(SampleInfo* sample, const void* data, int32_t bytes, int64_t position);
bool TakeNeedsGrowing(const RecordUnit* unit);
bool CanUpdateObjectsWhileRecording();
// Logs the failed write of a take and keeps it for the message of the buffer path.
void ReportRecordWriteError(SampleInfo* sample, int32_t writeLen, int32_t written);
