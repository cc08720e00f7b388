#pragma once
// The "mp3t" chunk of a wave project file: the frame table of an MP3 or MPEG source kept with
// the source file's size and last-write time, so that opening the project again need not scan
// the source. Layout (little-endian): kind, size n, file size (8), write time (8), zero (8),
// then the n bytes of the table.
// thread: ui (project load and save).
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
class ChunkWriter;

// 1 for a wave project whose first track reads through a reader of kind 1 (MP3) or 2 (MPEG).
int32_t ProjectHasFrameTableReader(ProjektInfo* pi);
// Writes the chunk when the reader has a table; 1 also when there is nothing to write, 0 when
// the chunk could not be written.
int32_t WriteFrameTableChunk(ProjektInfo* pi, ChunkWriter* writer);
// The file stands on the chunk's data. Attaches the first track's reader, with the stored
// table when it still describes the source (sizes and times equal); 1 when the track already
// has a reader or none is needed; otherwise the result of attaching.
int32_t AttachReaderFromChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t length, const char* path);
