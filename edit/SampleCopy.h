#pragma once
// Moving sample data of wave projects: a forward copy (also between sample formats), a
// backward move for shifts towards the end of a track, and a zero fill that can spare one
// channel of an interleaved stereo track. Positions and counts are sample values (frames
// times the track's interleaved channels). Whole runs are copied page by page through the
// cursors, with no call per value where the formats agree.
//
// thread: ui. Not real-time safe. Stopped by ContinueProcessing (core/ProgramState.h), which
// Escape clears while a polled operation runs.
#include <cstdint>

struct SampleInfo;

// Set while one progress display covers several calls: nested calls keep it and poll Escape.
extern int32_t EditProgressActive;
// 1 while a range edit runs.
extern int32_t EditProgressMode;
// Values the last copy or move wrote (all of them, or as far as it came before a stop).
extern int64_t EditValuesDone;
// progress-active 0, continue 1, progress mode 0.
void ResetEditFlags();

// 1 when done (a count of 0 or less included), 0 when stopped or a cursor could not be had.
// Spans are clipped to both samples.
int32_t CopySampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                       int32_t textId, int32_t pollEscape);
// The same from the end backwards; for overlapping spans inside one track with the target
// later. Both tracks have one format (0 otherwise).
int32_t MoveSampleData(SampleInfo* source, SampleInfo* target, int64_t sourcePos, int64_t targetPos, int64_t count,
                       int32_t textId, int32_t pollEscape);
// channelMode 0 all values; on a track of 2 interleaved channels odd zeroes the second
// channel only, even non-zero the first only. 1, or 0 when stopped.
int32_t ZeroSamples(SampleInfo* si, int64_t pos, int64_t count, int32_t trackIndex, int32_t trackCount,
                    int32_t channelMode);
// Between tracks of different bit resolutions, on the 16-bit scale. 1 or 0.
int32_t ConvertCopy(SampleInfo* target, SampleInfo* source, int64_t sourcePos, int64_t targetPos, int64_t count,
                    int32_t trackIndex, int32_t trackCount);
// Blocks wholly inside [start, end) values are about to be overwritten: never read from disk.
void MarkBlocksOverwritten(SampleInfo* si, int64_t start, int64_t end);
