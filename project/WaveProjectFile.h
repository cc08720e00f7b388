#pragma once
// Wave project files: a hard-disk project (SHDP) keeps its samples in its sample file beside
// the project file; a RAM project (SRAP) carries them in a "data" chunk. Both share one
// 824-byte header; split sample files add one "lwav" part table per track.
//
// thread: ui. Not real-time safe (file input and output, allocation).
#include <cstdint>

#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"

struct ProjektInfo;
struct SampleInfo;
struct NewProjectParams;
class AudioReader2;

constexpr uint32_t kCkData = plat::FourCC('d', 'a', 't', 'a');
constexpr uint32_t kCkLwav = plat::FourCC('l', 'w', 'a', 'v');
constexpr uint32_t kCkMp3t = plat::FourCC('m', 'p', '3', 't');
constexpr uint32_t kCkCson = plat::FourCC('c', 's', 'o', 'n');
constexpr uint32_t kCkBext = plat::FourCC('b', 'e', 'x', 't');
constexpr uint32_t kCkPROI = plat::FourCC('P', 'R', 'O', 'I');

constexpr int32_t kWaveProjektHeaderBytes = 824;
constexpr int32_t kWaveProjektHeaderVersion = 4;
constexpr int32_t kWaveProjektPathBytes = 780;
constexpr int32_t kLwavBytes = 72;

// The SHDP/SRAP header. File image (little-endian): 0 length (int64), 8 channels, 12 stored
// bits, 16 sample bytes, 20 reserved, 24 rate, 28 format flags, 32 bits, 36 reserved,
// 40 sample-file path (780 bytes, zero-padded), 820 header version.
struct WaveProjektHeader {
    int64_t wh_Length;       // samples per channel
    int32_t wh_Channels;     // the project's track count
    int32_t wh_StoredBits;   // first track's bits, 24 for 32
    int32_t wh_SampleBytes;  // first track's si_SampleBytes
    int32_t wh_Reserved20;   // written 0; 9 before reading
    int32_t wh_Rate;
    uint32_t wh_Format;
    int32_t wh_Bits;         // first track's si_Bits (8, 16, 24 or 32)
    int32_t wh_Reserved36;
    char wh_SamplePath[kWaveProjektPathBytes + 1];
    int32_t wh_Version;
};

// Header format bits beyond the project's own flags.
enum : uint32_t {
    kWhFromShadowFolder = 0x1000000,  // SHDP: pi_State had 0x10000000
    kWhCompressedReader = 0x40000000, // the first track reads through a compressed-source reader
    kWhSplitFile = 0x4000,            // the first track's sample file has several parts
};

// The values a short header leaves: length 44100, channels 1, 9 at offset 20, rate 44100.
void DefaultWaveProjektHeader(WaveProjektHeader* h);
void WaveProjektHeaderToBytes(const WaveProjektHeader* h, uint8_t* image);
// The image (kWaveProjektHeaderBytes) into the record; the path always terminated.
void WaveProjektHeaderFromBytes(const uint8_t* image, WaveProjektHeader* h);
// Reads an SHDP/SRAP chunk over the defaults (at most 824 bytes; the SHDP path is empty
// unless the chunk is exactly 824 bytes). 1, or 0 on a short read.
int32_t ReadWaveProjektHeader(plat::MmioHandle file, const plat::MmioChunk& chunk, WaveProjektHeader* h);

// The part table of a split sample file: track index, part count (at most 16) and the byte
// size of each part (low 32 bits), zero beyond the count.
struct LargeWaveChunkRecord {
    int32_t lw_Track;
    int32_t lw_Count;
    uint32_t lw_Sizes[16];
};

// Writers (the caller opened the file; see SaveProjektFile). 1 on success, also when a
// read-only project needed no writing; 0 on failure.
int32_t WriteHDProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file, int32_t forced);
int32_t WriteRAMProjektFile(ProjektInfo* pi, const char* path, plat::MmioHandle file);
// One "lwav" chunk per split track at the file's position.
void WriteLargeWaveChunks(ProjektInfo* pi, plat::MmioHandle file, const char* path);

// The "lwav" reader: the file stands on the chunk's data of `chunkSize` bytes.
void ReadLargeWaveChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t chunkSize, const char* path);
// One-track projects whose part files on disk hold more than one part: the part table and
// the project's length follow the files.
void RescanLargeWaveParts(ProjektInfo* pi);

// Test seam: replaces the writer of the settings chunks (WriteSettingsChunk of
// project/VipFile.h) so that tests see the chunks' order and a writer that fails. Empty:
// the real writer.
struct WaveProjektSeams {
    int32_t (*WriteSettingsChunk)(ProjektInfo* pi, ChunkWriter* writer, uint32_t id) = nullptr;
};
extern WaveProjektSeams WaveProjektTestSeam;

// --- inside LoadProjektFile ---

// Registers the SHDP, SRAP, data, lwav and bext readers with `put`, and the keepers of
// "mp3t" and "cson" (replaced when their owners register readers of their own).
void RegisterWaveProjektChunkReaders(int32_t (*put)(uint32_t id, uint32_t listType, uint32_t flags,
                                                    ProjektChunkReadFn reader));
// After each chunk of a pass (a hard-disk project read from a CD becomes read-only when
// its PROI chunk is met).
void FinishWaveProjektChunk(ProjektLoadState* state, const plat::MmioChunk* chunk);
// After the last chunk of a pass that made a wave project.
void FinishWaveProjektLoad(ProjektLoadState* state);
