#pragma once
// The buffer cycle: every buffer a device has played comes back through the completion
// routine, goes through the playback queue to the playback thread and is refilled there by
// PlayBuf / SendOneBuffer. Units of other kinds are refilled on the main thread (message 957).
#include <cstdint>

#include "platform/audio/WaveDevice.h"

struct PlayUnit;
struct ProjektInfo;

// Every header of every unit (64 x 10) fits, so a completed buffer is never dropped for want of
// room; a power of two, so the ring's free-running counters wrap cleanly.
constexpr int32_t kPlaybackQueueEntries = 1024;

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

// The completion routine. thread: device callback threads, several at once; real-time safe
// (no lock; a system call only to wake the sleeping playback thread). defer 1: the caller
// wakes the playback thread itself (SignalPlaybackWork), once for what it handed back.
void WomDone_Korava35Callback(plat::WaveHandle handle, plat::WaveHeader* header, int32_t defer);
// thread: any; real-time safe.
void SignalPlaybackWork();
// Oldest entry, or zeros when the queue is empty. thread: any but the device callbacks.
void PopPlaybackQueue(plat::WaveHandle* handle, plat::WaveHeader** header);
int32_t PlaybackQueueCount();
// Threads taking entries off the playback queue take turns while one is held; the completion
// routine never waits for it. thread: any but the device callbacks.
class PlaybackQueueTurn {
public:
    PlaybackQueueTurn();
    ~PlaybackQueueTurn();
    PlaybackQueueTurn(const PlaybackQueueTurn&) = delete;
    PlaybackQueueTurn& operator=(const PlaybackQueueTurn&) = delete;
};

// The playback load in percent: the share of the last buffers' time the main unit's refills took
// (the same figure the status bar shows). Written by the refills, read by displays that thin
// their drawing under load; through core/RenderWords.h. 0 before the first measure.
extern float PlaybackLoad;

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

// For the idle waits of the unit operations: true once nothing is queued and nothing is in work
// (at once when the thread does not run), false after `ms`.
bool WaitPlaybackThreadIdle(uint32_t ms);
