#pragma once
// The record buffer path: the device side posts each filled unit buffer (the wave-in data
// message); the main thread takes them in fill order, writes them into the takes, gives them
// back to the device, advances the record position and ends the recording on a stop request,
// an abort or a limit. The meters are fed on the device threads.
#include <cstdint>

#include "platform/audio/WaveDevice.h"

struct RecordUnit;
struct RecordInstance;

// thread: any, real-time safe (a fixed ring, no allocation, no lock). The provider of the
// record-buffer post; false when the ring is full (the buffer is then handled at the next
// dispatch of its successor, in sequence order).
bool PostRecordBufferMessage(uintptr_t window, uintptr_t handle, plat::WaveHeader* header);
// thread: ui. Handles every posted buffer, oldest first; the count.
int32_t DispatchRecordBuffers();
// Posted buffers not yet handled.
int32_t PendingRecordBufferPosts();

// thread: ui. The handler of one posted buffer: 1 handled, 0 rejected.
int32_t OnWimData(uintptr_t handle, plat::WaveHeader* header);
void ProcessRecordBuffer(RecordInstance* instance, plat::WaveHeader* header);
// 1 go on, 0 abort the recording.
int32_t WriteRecordBuffer(RecordUnit* unit, RecordInstance* instance);
// mode 1 monitoring, 2 recording. 1, or 0 when the device refused it.
int32_t RequeueRecordBuffer(plat::WaveHeader* header, int32_t bytes, int32_t mode);

// thread: audio, real-time safe. Level holds and the last peaks of the unit; the buffer into
// the recording analyzers.
void FeedRecordMeters(RecordUnit* unit, const void* data, int32_t bytes);
// Highest magnitude of each channel on the 16-bit scale.
void GetBufferPeaks(const RecordUnit* unit, const void* data, int32_t bytes, int32_t* left, int32_t* right);

// thread: ui. The housekeeping step: posted buffers, and the messages the path deferred.
void StepRecordBuffers();

// Strings of the path.
constexpr int32_t kStrSizeLimit = 623;
constexpr int32_t kStrRequeueFailed = 21386;
constexpr int32_t kRecordSizeLimit = 0x78000000;
