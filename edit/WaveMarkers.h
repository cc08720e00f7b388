#pragma once
// Markers, ranges, the loop and the texts of a wave project inside WAVE files: the chunks
// "smpl", "cue ", "LIST" "adtl" ("labl", "ltxt"), "LIST" "INFO", the tempo block "zelb" and
// "chrp" after the sample data. (The other chunks after the data: project/TrailingChunks.h.)
//
// Every count read from a file is bounded by the chunk that holds it. A range is written
// as its cue point, an "ltxt" and a "labl" with its name, so names come back; reading a
// file again adds no marker the project holds already (same position and name) and no
// range of bounds it holds.
//
// thread: ui. Not real-time safe.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct PlayListEntry;

// Writes the chunks at the file's position inside an open RIFF "WAVE" form after the data:
// withMarkers 1 (WAV writers) "smpl" (when the marked range or the stored sampler block
// asks for one), "cue " and "adtl" first; always "INFO", "zelb" (with the project's current
// tempo and time signature) and "chrp". Every marker's and range's cue number becomes the
// one written. 1 on success; 0 when any write failed, the file position back where the
// call began. `path` is not used.
int32_t WriteWaveMarkerChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path, int32_t withMarkers);

// Adds the chunks of a WAVE file to the project (nothing is cleared). A null file: the
// named file is opened and closed here; a file passed in stays open. 1 when the file holds
// a RIFF "WAVE" form, else 0 with the project unchanged.
int32_t ReadWaveMarkerChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path);

// The first marker / range whose cue number (written or read last) is `cue`, or null.
PlayListEntry* FindMarkerByCueId(ProjektInfo* pi, uint32_t cue);
PlayListEntry* FindRangeByCueId(ProjektInfo* pi, uint32_t cue);
