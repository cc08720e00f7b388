#pragma once
// The RIFF WAVE header of sample files: a canonical 44-byte header (RIFF "WAVE", a 16-byte
// "fmt " chunk, "data"), read back and finished for a data length, with the chunks that
// follow the data (markers, broadcast data, kept trailing chunks). The functions work on the
// extension's chunk descriptors, sie_WaveFormat and sie_DataOffset.
//
// The header always describes the data as stored: si_FileSampleBytes bytes per value; four
// bytes above 16 bits are float values (tag 3, 32 bits), so a 24-bit sample, whose values
// memory and file hold as floats, is written as a float file; fewer bytes are PCM (tag 1).
#include <cstdint>

#include "platform/base/Mmio.h"

struct SampleInfo;
struct ProjektInfo;
struct SampleWaveFormat;

// Bytes of the header CreateWaveHeader writes; the data offset of every file it makes.
constexpr int32_t kWaveHeaderBytes = 44;

// thread: any; the caller holds PageAccess when the page cache shares the file. Not real-time safe.
// Writes the header at the start of `file` for the sample's format (channels: 2 for stereo,
// else 1; rate; the stored form above), complete for no data, and
// leaves the file on the first data byte; sie_DataOffset = data offset, sie_FilePos 0.
// 1, or 0 when a step failed. Reader samples: nothing, 1. `path` is for messages only.
int32_t CreateWaveHeader(SampleInfo* si, plat::MmioHandle file, const char* path);

// thread: as above. Finds the RIFF "WAVE" form, its fmt chunk (format tag 1 or 3) and data
// chunk; fills the chunk descriptors, sie_WaveFormat and sie_DataOffset. 1 or 0; the reason
// is shown only with showErrors (a data chunk of size 0 is shown and accepted).
int32_t ReadWaveHeader(SampleInfo* si, plat::MmioHandle file, const char* path, int32_t showErrors);

// thread: any; takes PageAccess. Writes the data and RIFF sizes and the format for the data
// length (si_FileSampleBytes x si_Size, capped by byteLimit >= 0, else by the first part's
// end of a split file and by 2,147,418,112 bytes) on the extension's FilePointer; a file
// whose end cannot be reached is reopened first (not while playback runs). With the
// project's kPfWriteChunksOnClose the marker and broadcast chunks and the kept trailing
// chunks follow the data (not for the parts of a split file, which pass a byte limit).
// Reader samples: only those chunks, into the source WAV file. 1 (also when there is
// nothing to do: no WAV file, read-only, no extension, a recording running), 0 on failure.
int32_t FinishWaveFile(SampleInfo* si, ProjektInfo* pi, int64_t byteLimit);

// thread: any; the caller holds PageAccess. Moves the large trailing tail kept in the
// sample's own file (sie_TailOffset, sie_TailBytes) to offset `to` of `file`; the data may
// then grow up to it. 1, or 0 when a read or write failed.
struct SIExtension;
int32_t MoveWaveTail(SIExtension* e, plat::MmioHandle file, int64_t to);

// The 16 bytes of a PCM fmt chunk, little-endian.
constexpr int32_t kWaveFormatBytes = 16;
void PutWaveFormatImage(uint8_t* raw, const SampleWaveFormat& wf);

// --- the extensible fmt chunk (format tag 0xFFFE) ---
// Most tools write wide and multichannel files this way: the 16 plain bytes, an extension
// size of 22, the valid bits, the speaker mask and a sub-format GUID whose first two bytes
// are the plain tag. One with a PCM or IEEE-float sub-format is read as its plain twin; a
// header rewritten in place stays extensible with the mask it had.
constexpr uint16_t kWaveTagPcm = 1;
constexpr uint16_t kWaveTagFloat = 3;
constexpr uint16_t kWaveTagExtensible = 0xFFFE;
constexpr int32_t kWaveExtensibleBytes = 40;

// A fmt chunk as the sample layer reads it.
struct WaveFmtInfo {
    uint16_t tag;            // the plain tag for an extensible PCM or float chunk
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSec;
    uint16_t blockAlign;
    uint16_t bits;           // the container's width
    bool extensible;         // an extensible chunk with a PCM or float sub-format
    uint16_t storedTag;      // the tag as the file has it
    uint32_t channelMask;    // extensible only
};
// `raw` holds the first `size` bytes of the chunk (up to kWaveExtensibleBytes are used).
// False for fewer than 16 bytes. An extensible chunk that is too short, names another
// sub-format, or claims more valid bits than its container keeps the tag 0xFFFE, which no
// reader of plain PCM takes.
bool ParseWaveFormat(const uint8_t* raw, int32_t size, WaveFmtInfo* out);
// The 40-byte extensible image of `wf` (tag 1 or 3 as its sub-format); a mask that does not
// name exactly wf_Channels speakers becomes the usual one (centre; left and right).
void PutExtensibleFormatImage(uint8_t* raw, const SampleWaveFormat& wf, uint32_t channelMask);
