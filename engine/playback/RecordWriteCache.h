#pragma once
// The record write cache: recorded bytes of the takes wait in memory until the cache thread
// writes them in large runs, sector-aligned through an unbuffered handle, the take with the
// most queued bytes first; at the end of recording the queue is written out before the takes
// are finished. Beside it, the two large copies between file-backed samples that the range
// editing of wave projects uses.
//
// Byte positions are in the take's sample data (the file's data offset not included), 64-bit.
// thread: the queue calls are for any thread (the record buffer path, the cache thread, ui);
// the large copies and FlushRecordCache are for ui. Nothing here is real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// Once, when the cache thread is set up (QueueRecordWrite does it too).
void InitRecordWriteQueue();

// Queues (or, past 16 MB in total, writes at once) a filled record buffer of a take.
// 1 = queued or written; 0 = refused: no take or bytes, disk full (free space minus 1024
// bytes reached), no memory (logged), a short direct write (told to the recorder), or the
// queue is full while the record encoder runs (the recorder is told to stop).
int32_t QueueRecordWrite(SampleInfo* take, const void* bytes, int32_t count, int64_t position);

// The cache thread's step: drops entries of takes that are no longer open, then flushes the
// take with the most queued bytes (the first on ties). 1 when a take was flushed.
int32_t FlushLargestRecordQueue();
// Writes the run of contiguous queued entries at the head of a take's queue in one go.
// 1 when bytes were written (or handed to the record encoder).
int32_t FlushRecordQueueOfTrack(SampleInfo* take);
// End of recording: waits for the cache thread and writes everything still queued on the
// calling thread; when the cache thread stalls it stops waiting and writes the queue itself.
// Never returns with bytes queued. Result: the bytes that could not be written since the
// last call (each short write is logged and told to the recorder); 0 = all on disk.
int64_t FlushRecordCache();
// Before a wave project is rewritten: every queued byte of its tracks goes to disk.
void FlushWaveProjectRecordQueues(ProjektInfo* pi);

// State for the recorder, the cache and tests (under ListAccess inside).
int64_t RecordQueuedBytes();
int64_t RecordQueuedBytesOfTrack(SampleInfo* take);
int64_t RecordFramesWritten(SampleInfo* take);
// Load of the record encoder in percent, as measured by the last hand-over.
int32_t RecordEncoderLoad();

// The cache thread that drains the queue (the read-ahead cache's worker installs it when it
// starts; null when it ends). Without one FlushRecordCache writes on the calling thread.
struct RecordCacheThread {
    // true when the thread is idle (waiting for work) within the milliseconds.
    bool (*WaitIdle)(uint32_t ms);
    // Clears the background preload; the previous state.
    int32_t (*PauseBackgroundPreload)();
    void (*ResumeBackgroundPreload)(int32_t previous);
    // Signals the thread's wake event.
    void (*Wake)();
};
void SetRecordCacheThread(const RecordCacheThread* thread);

// Results of the large copies.
enum : int32_t { kLargeCopyNotPossible = 0, kLargeCopyDone = 1, kLargeCopyAborted = 2 };
// Copy frames between two file-backed samples with open files and equal frame widths through
// 4 MB buffers, with progress in kilobytes (textId) and, with escape set, the Escape check.
// Forward copies from the first chunk on; backward from the last, so a copy to a higher
// position in the same file never overwrites what it has yet to read; a backward copy of one
// channel of an interleaved pair (si_State 0x3000) moves only that channel. NotPossible when
// the samples do not qualify (the caller copies through its cursors); Aborted when Escape or
// the abort flag ended the copy early (what was copied stays copied).
int32_t CopySampleRangeForward(SampleInfo* source, SampleInfo* destination, int64_t sourceStart,
                               int64_t destinationStart, int64_t frames, int32_t textId, int32_t escape);
int32_t CopySampleRangeBackward(SampleInfo* source, SampleInfo* destination, int64_t sourceStart,
                                int64_t destinationStart, int64_t frames, int32_t textId, int32_t escape);
