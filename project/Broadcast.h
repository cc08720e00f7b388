#pragma once
// Broadcast Wave data of wave projects: the "bext" description chunk with its coding
// history and the "levl" peak-envelope chunk. The data of a wave project live in the
// SIExtension of its first track (fixed part, coding history, the store of trailing chunks
// that takes the "levl" chunk); si_State bit 0 says the track holds them. A VIP holds a
// copy of the fixed part only (pi_Broadcast).
//
// thread: ui (main thread) unless said otherwise; none of this is real-time safe.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;
struct SIExtension;

// The fixed part in memory. In files it is 602 bytes, little-endian, in this order
// (see SerializeBroadcastInfo); texts are NUL-padded and need not be NUL-terminated.
struct BroadcastInfo {
    char Description[256];
    char Originator[32];
    // Free text, or in USID form: country and organisation (5), serial number (12),
    // origination time hhmmss (6), random number (9).
    char OriginatorReference[32];
    char OriginationDate[10];  // "yyyy-mm-dd"
    char OriginationTime[8];   // "hh:mm:ss"
    uint64_t TimeReference;    // sample count
    uint16_t Version;
    char UMID[64];
    uint8_t Reserved[190];     // carried over from the chunk read; zero in new records
};

constexpr int32_t kBroadcastBytes = 602;     // the fixed part on disk
constexpr int32_t kLevlHeaderBytes = 120;
// Memory types: the fixed part and coding history of a track (its extension's type), and
// the copy a VIP holds.
constexpr int32_t kBroadcastTrackMemType = 9;
constexpr int32_t kBroadcastVipMemType = 7;

// Settings bits of "Factors"/"Flags6".
enum : int32_t { kBwfWritePeaks = 0x1, kBwfReadPeaks = 0x2 };


// thread: any. The 602 bytes of a record / a record from up to 602 bytes (missing bytes
// read as zero).
void SerializeBroadcastInfo(const BroadcastInfo* bi, uint8_t* out);
void ParseBroadcastInfo(const uint8_t* in, int32_t length, BroadcastInfo* bi);

// The fixed part of the track, made (zeroed) when it has none; null without extension or memory.
BroadcastInfo* GetTrackBroadcast(SampleInfo* si);
// Frees the fixed part and the coding history of an extension (the sample store calls it,
// through the broadcast service, before the extension is freed). thread: any.
void FreeBroadcastData(SIExtension* ext);

// 1 when a "bext" chunk was read. Without a handle the SIExtension's open file is used, or
// the track's file is opened (read-only) and closed again. A "levl" chunk fills the track's
// overview when the read option is on and the overview is not up to date. Damaged chunks
// are read as far as they reach inside the file.
int32_t ReadBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle);
// A "bext" chunk body at the current position of a project file into the first track.
// 1, or 0 when the project has no first track with extension or nothing could be read.
int32_t ReadBroadcastChunkBody(ProjektInfo* pi, plat::MmioHandle handle, int32_t chunkSize);

// Writes "bext" at the current position of the handle (or of the SIExtension's file) and
// puts a new "levl" chunk into the track's store of trailing chunks. 1 when "bext" was
// written; 0 when nothing was written (no data, "NoBWFExport", no file, 2 GB limits, a
// failed write).
int32_t WriteBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, int32_t noLevl);
// The same, -1 when a write to the file failed (0: nothing to write).
int32_t WriteBroadcastChunksChecked(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, int32_t noLevl);
int32_t WriteProjectBroadcastChunk(ProjektInfo* pi, plat::MmioHandle handle, int32_t noLevl);

// Adds the project's coding line to the first track's history (once).
void AppendCodingHistory(ProjektInfo* pi);
// One line of the caller's to the first track's history (not twice in a row).
void AppendCodingHistoryLine(ProjektInfo* pi, const char* line);
// 1 when copied, 2 when there was nothing to copy.
int32_t CopyBroadcastInfo(ProjektInfo* source, ProjektInfo* target);
// Fills a new track's record with the program defaults.
void InitBroadcastInfo(ProjektInfo* pi, SampleInfo* si);
// Fills the USID form of the originator reference; time (hour, minute, second) or null.
struct BroadcastTime { int32_t hour, minute, second; };
void MakeUsid(BroadcastInfo* bi, const BroadcastTime* time);

// The broadcast part of a project's life, for the records service's ProjektServices: a
// new wave project (pi_Untouched) gets its first coding line once its tracks are made
// (kStageTracksMade); a VIP's copy of the fixed part is freed (kStageFreeOwned).
void BroadcastProjektStage(ProjektInfo* pi, int32_t stage);

// The sample store's broadcast chunks after the data of an open RIFF form
// (core/services/BroadcastService.h): 1, also when there is nothing to write; 0 on failure.
int32_t WriteSampleBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file, const char* path);

// Replaces the first track's coding history; the buffer grows to the text's length + 128
// when it is too small. 1, or 0 without extension or memory.
int32_t SetCodingHistory(SampleInfo* si, const char* text);
