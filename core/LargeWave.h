#pragma once
// Large-wave part files. A WAV sample file is addressed with 32-bit offsets, so its data is
// cut into parts of at most LargeWavePartSize() bytes: part 0 is the sample file, every
// further part a WAV file beside it with the same header and data offset, named with a
// numbered extension (.W01 ... .W15; .W10 ... .W150 for .WA0; .W11 ... .W151 for .WA1).
// Data byte p of part k lies at file offset sie_DataOffset + (p - lwp_Start).
//
// Samples read through a reader and files that are not WAV files have no parts: every
// operation returns 1 for them and touches nothing (the lookups find nothing).
#include <cstdint>

#include "platform/base/Mmio.h"

struct SampleInfo;
struct SIExtension;
struct ProjektInfo;

// thread: any. 2,147,418,112 bytes: 32767 pages, 64 KB short of 2 GB.
int64_t LargeWavePartSize();

// thread: any. Path of a part (kSamplePathBuffer bytes) from sie_Path; the part's extension
// with its dot goes to outExt (8 bytes) when given. Part 0 keeps the file's own name.
void LargeWavePartName(const SIExtension* ext, int32_t part, char* outPath, char* outExt);

// The functions below run under PageAccess (the page cache holds it for the lookups;
// SetLargeWaveLength takes it). Not real-time safe: they open, create and cut files.

// Sets up part 0 (the sample file) and adds parts up to the end byte. 0 without extension, else 1.
int32_t InitLargeWaveParts(SampleInfo* si, int64_t endByte, int32_t create, int32_t preallocate);
// Opens (or with create makes, with a new header) the parts up to the one holding endByte.
// 1 when they exist; 0 when a part cannot be opened or the data would need more than 16 parts.
int32_t AddLargeWaveParts(SampleInfo* si, int64_t endByte, int32_t create, int32_t preallocate);
// Releases the read-ahead of the sample, closes parts 1 and up; LargeWaveCount 0.
void CloseLargeWaveParts(SampleInfo* si);
// Moves every part file from the old name to the new one (overwriting) and sets the table
// up again for the sample's data. 1, or 0 when any move failed.
int32_t RenameLargeWaveParts(SampleInfo* si, const char* oldPath, const char* newPath);
// thread: any; takes PageAccess. Cuts, deletes or adds (preallocated) parts for a new data
// length. 1 or 0 (a length that cannot be set has shown its message).
int32_t SetLargeWaveLength(SampleInfo* si, int64_t length);
// Finishes the WAV headers of parts 1 and up for the data they hold. 1.
int32_t CompleteLargeWaveParts(SampleInfo* si, ProjektInfo* pi);
// The handle of the part holding the position, seeked to it (a seek that lands elsewhere is
// logged, not corrected); the bytes left in that part and its path go to `left` and `path`
// (kSamplePathBuffer bytes) when given. With extend, parts are created for a position past
// the last one. Null when no part holds the position.
plat::MmioHandle LargeWave_GetHandle(SampleInfo* si, int64_t position, int64_t* left, int32_t extend, char* path);
// For the part holding *position: turns it into the offset within the part, cuts *length
// (when given) to the bytes left in the part, returns the part's index; 0 when none holds it.
int32_t FindLargeWavePart(SampleInfo* si, int64_t* position, int32_t* length);
