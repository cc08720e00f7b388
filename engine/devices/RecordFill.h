#pragma once
// Record fill buffers: both input paths (the wave-in worker and the driver's buffer callback)
// copy device data piece by piece into the record unit's own buffers, which are posted to
// the unit's window (message 960) when full and given back by the main thread. While no
// buffer is free the data goes to an overflow list, delivered in order later; its exhaustion
// aborts the recording.
//
// The fill calls run under the device lock (the callers hold it). The main thread hands buffers
// back and tops the overflow pool up without that lock while a device thread fills the unit,
// so the driver's callback never waits for it; the device side takes them at its next fill.
#include <cstdint>

#include "engine/devices/RecordUnit.h"

// thread: audio (under the device lock). Pointer where the next bytes go, or null; allocates
// an overflow node only while a recording runs and no unit buffer is free.
char* IO_GetRecordFillBuffer(RecordUnit* unit, int32_t* freeBytes);
void IO_ReturnRecordFillBuffer(RecordUnit* unit, char* pointer, int32_t bytes);
// thread: ui. Real-time safe while the unit runs (no lock: the device side takes the buffer,
// with the oldest full overflow node in it, at its next fill); otherwise under the device lock,
// delivering that node at once.
void IO_AddRecordBuffer(RecordUnit* unit, int32_t index);
// thread: ui (takes the device lock). Every buffer the device holds is posted, partly filled or empty.
void IO_AsioFlushRecordBuffers(RecordUnit* unit);
void IO_InitRecordFill(RecordUnit* unit);
void IO_ResetRecordFill(RecordUnit* unit);

// The pool the overflow nodes of a recording come from. thread: ui. Fills it up to `nodes`
// nodes for buffers of `bufferBytes` without the device lock; only larger buffers, which
// replace the free nodes, take it (as does the free). 1, or 0 when memory ran out. While a pool exists its exhaustion raises the stop
// request and keeps the nodes in use; without one, nodes are allocated as they are needed.
int32_t IO_FillRecordOverflowPool(int32_t bufferBytes, int32_t nodes);
void IO_FreeRecordOverflowPool();
int32_t IO_RecordOverflowPoolCount();

// Bytes held by all overflow nodes of all units (headers and data).
extern int32_t RecordOverflowMemSize;

// The wave-in worker. thread: ui.
void IO_StartWaveInThread();
void IO_StopWaveInThread();
// True while the worker thread runs.
bool IO_WaveInThreadRunning();
// Waits up to `ms` for the worker to be idle; true when it is (or does not run).
bool IO_WaitWaveInIdle(uint32_t ms);
// Called by the wave-in callback: queues (unit, header) for the worker; false when the
// queue (32 entries) is full or the worker does not run. thread: device; real-time safe (no lock).
bool IO_PushWaveIn(RecordUnit* unit, plat::WaveHeader* header);
// The taking side's turn on that queue: the worker, the purge and the start take entries off
// under it; the callbacks never wait for it.
struct WaveInQueueTurn {
    WaveInQueueTurn();
    ~WaveInQueueTurn();
    WaveInQueueTurn(const WaveInQueueTurn&) = delete;
    WaveInQueueTurn& operator=(const WaveInQueueTurn&) = delete;
};
// Drops the queued entries of a unit (its device is closing or resetting).
void IO_PurgeWaveIn(RecordUnit* unit);
// Headers the devices own (added, not yet returned).
extern int32_t WaveInHeadersOwned;

// Multichannel input (unit flag kRuMultiFrames). thread: audio.
void IO_SplitMultiChannelInput(RecordUnit* unit, plat::WaveHeader* header);
void IO_DeliverPairToUnit(RecordUnit* unit, plat::WaveHeader* header, int32_t firstChannel, int32_t pairCount);
void IO_ExtractInputChannel(RecordUnit* unit, const char* source, char* destination, int32_t frames,
                            int32_t channel, int32_t slot, int32_t pairCount);
