#pragma once
// A linear crossfade written into a track sample: from a position on, the target fades out
// while the start of the source fades in, and the mix replaces the target's values. Source
// and target have the same sample format. The first value written is the target's own, the
// last (count - 1) / count of the way to the source.
//
// thread: ui or the worker that owns both samples. Not real-time safe (cursors page file
// data). The loops end early when ContinueProcessing turns 0; what was written stays.
// Nothing is written past the end of the target or read past the end of the source; the
// shape is still that of `count`.
#include <cstdint>

struct SampleInfo;
struct VPointer;

// Crossfades count values at `position` of the target (count 0: no mix); afterwards a
// target with overview data gets its second level rebuilt. 1, or 0 for differing formats,
// a cursor that could not be made or a stopped loop.
int32_t CrossfadeIntoSample(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count);

// The loops over cursors opened by the caller (target read, source read, target write).
// Integer gains are unsigned 32-bit values with 2^31 as 1.0; the float loop writes with the
// dither of 16-bit data. 1, or 0 when stopped.
int32_t CrossfadeInto8(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count);
int32_t CrossfadeInto16(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count);
int32_t CrossfadeIntoFloat(VPointer* targetRead, VPointer* sourceRead, VPointer* targetWrite, int64_t count);

// Open the three cursors of the format, run the loop and free the cursors; when a cursor
// cannot be made, nothing is written and the result is 0.
int32_t CrossfadeInto8Setup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count);
int32_t CrossfadeInto16Setup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count);
int32_t CrossfadeIntoFloatSetup(SampleInfo* source, SampleInfo* target, int64_t position, int64_t count);
