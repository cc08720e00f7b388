#pragma once
// The RIFF chunks that follow the "data" chunk of a track's WAVE file, kept per track so that
// they survive edits, copies and saves: up to 1001 chunks under 1 MB in memory
// (sie_ExtraChunks), a larger tail by its place in the file it was read from, copied from
// there when a sample file is written again (core/WaveHeader.h).
// thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;

// The chunks after the "data" chunk of the track's WAVE file (the given file, else the
// track's open file or its path): up to 1001 chunks under 1 MB are kept in the extension
// (sie_ExtraChunks); a larger tail is remembered by place (sie_TailSource/Offset/Bytes)
// and copied from there when the file is written again. 1, or 0 without a track, sample
// file or WAVE form.
int32_t ReadTrailingChunks(SampleInfo* si, plat::MmioHandle file);
// Track by track (up to the smaller count), the target takes the source's kept chunks.
void CopyTrailingChunks(ProjektInfo* source, ProjektInfo* target);
