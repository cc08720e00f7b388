#pragma once
// The buffer cycle: every buffer a device has played comes back through the completion
// routine, goes through the playback queue to the playback thread and is refilled there by
// PlayBuf / SendOneBuffer. Units of other kinds are refilled on the main thread (message 957).
#include <cstdint>

#include "platform/audio/WaveDevice.h"

struct PlayUnit;
struct ProjektInfo;

// Every header of every unit fits, so a completed buffer is never dropped for want of room.
constexpr int32_t kPlaybackQueueEntries = 64 * 10;

struct PlaybackQueueEntry {
    plat::WaveHandle pqe_Handle;
    plat::WaveHeader* pqe_Header;
};

// thread: ui. Creates the events and the thread once; 0 when one cannot be made.
int32_t StartPlaybackThread();
// thread: ui, at exit and in tests: ends the thread (it is made again by StartPlaybackThread).
void StopPlaybackThread();
bool IsPlaybackThread();
// Tick count at which the running PlayBuf began, 0 while none runs.
uint32_t PlaybackBusySince();

// The completion routine. thread: device callback threads; real-time safe (a short queue
// lock and an event). defer 1: the caller signals the work event itself (SignalPlaybackWork).
void WomDone_Korava35Callback(plat::WaveHandle handle, plat::WaveHeader* header, int32_t defer);
void SignalPlaybackWork();
// Oldest entry, or zeros when the queue is empty. thread: audio.
void PopPlaybackQueue(plat::WaveHandle* handle, plat::WaveHeader** header);
int32_t PlaybackQueueCount();

// thread: audio (the playback thread) or ui (message 957). 0 when a refill failed.
int32_t PlayBuf(plat::WaveHandle handle, plat::WaveHeader* header);
// Fills and writes one buffer; 1 also when nothing could be done, 0 when a fill or a
// device write failed. thread: audio, or ui during preload.
int32_t SendOneBuffer(plat::WaveHeader* header, int32_t startRamp);
bool AllUnitsEnded(ProjektInfo* pi);
// Play mode 2: once every output unit has buffer `index` back, refills it on the main device's
// units, then on the aux units. 0 on a failed refill. thread: audio.
int32_t SendAuxRound(int32_t index);
// Raised mode of the low-latency host (its callback carries the deadline): the playback thread
// runs at normal priority, else high (real-time where granted). Never fails. thread: any.
void SetEngineThreadPriorities(int32_t raise);
bool IsHighPriorityMode();

// Events of the thread, for the idle waits of the unit operations.
bool WaitPlaybackThreadIdle(uint32_t ms);
