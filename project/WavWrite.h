#pragma once
// Wave projects written as RIFF WAVE files and into the data chunks of RAM project files:
// the plain WAVE save, the sample writers by layout code (the FileTypeCode numbering), the
// in-place save of a wave project, the export of float projects as 16-, 20- or 24-bit PCM,
// and the header repair of the sample files of a damaged hard-disk project.
//
// Files are never left half-written over something that was there: a file that replaces an
// existing one is written beside it under a temporary name and renamed into place only
// when every write succeeded.
//
// thread: ui (main thread); none of this is real-time safe. The page cache and sample reads
// take PageAccess inside ReadPosition.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;

// The choices of the "File Format" dialog, remembered for the program's run (rate 44100,
// 16 bits, 2 channels at start).
struct WaveFormatChoice {
    int32_t wfc_Rate;
    int32_t wfc_Bits;
    int32_t wfc_Channels;
};
extern WaveFormatChoice LastWaveFormatChoice;


// --- small conversions (thread: any, real-time safe, in place) ---
void SwapBytes16(void* buffer, int32_t bytes);
// Subtracts 128 modulo 256: unsigned to signed and back.
void ConvertUnsigned8ToSigned(void* buffer, int32_t bytes);
void InterleaveBytes(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t count);
// As above, each byte turned between signed and unsigned.
void InterleaveBytesFlipped(const uint8_t* left, const uint8_t* right, uint8_t* out, int32_t count);
void ScaleFloats(float* buffer, float factor, int32_t count);
// Integer PCM in 32 bits to float (scale 2^-31); in place allowed.
void ConvertPcm32ToFloat(float* out, const void* in, int32_t bytes);
// Floats (full scale 1.0) to packed little-endian 3-byte PCM of `bits` (20 or 24) without
// dither: rounded to the nearest step of the width, clamped.
void FloatToPacked24(const float* in, uint8_t* out, int32_t count, int32_t bits);
void FloatToPcm16(const float* in, uint8_t* out, int32_t count);

// --- WAVE files ---

// Writes every dirty page of the project, then the file (see the header comment for
// replacing an existing file; the track's own sample file is refused). 1 on success;
// 0 when the file cannot be made or any write failed (an existing file is unchanged).
int32_t SaveWaveFile(const char* path, ProjektInfo* pi);
// RIFF WAVE with "fmt ", "data", the marker chunks and "bext" at the handle. 1 only when
// every chunk and every sample was written.
int32_t WriteWaveFile(ProjektInfo* pi, plat::MmioHandle handle, const char* path);
// The marker chunks and, when the first track carries broadcast data, "bext" (no "levl"),
// written at the handle's position after the data. false when one of them failed.
bool WriteTrailingChunks(ProjektInfo* pi, plat::MmioHandle h, const char* path);
// Samples of one or two tracks in the layout of the code: 10, 11, 16, 17, 18, 19, and the
// 24-bit layouts 27 and 28 (float data as 3-byte PCM). 1 when all writes were complete.
int32_t WriteSamplesByLayout(ProjektInfo* pi, plat::MmioHandle handle, int32_t code, const char* path);
// All samples of a track in their stored width; conversion 0: 8-bit values come out
// signed, 1: unsigned. The project's RAM data are unchanged afterwards. 1 or 0.
int32_t WriteChannelData(ProjektInfo* pi, SampleInfo* si, plat::MmioHandle handle, const char* path,
                         int32_t conversion);
// The wave project's own file (folder + name with the extension of its source kind).
int32_t SaveWaveProject(ProjektInfo* pi);

// --- float export ---

// The command body: bits 16, 20 or 24; with a path no file dialog is shown. 0 when the
// project is refused, the overwrite question is cancelled or the file could not be written;
// 1 otherwise (also when the file dialog is cancelled).
int32_t ExportFloatAsPcm(ProjektInfo* pi, int32_t bits, const char* path);
int32_t SaveFloatAsPcm(const char* path, ProjektInfo* pi, int32_t channels, int32_t bits);
int32_t WriteFloatAsPcmWave(ProjektInfo* pi, plat::MmioHandle handle, const char* path, int32_t channels,
                            int32_t bits);
int32_t WriteFloatAsPcmData(ProjektInfo* pi, plat::MmioHandle handle, int32_t bits, int32_t bytesPerSample,
                            int32_t channels, const char* path);
// Largest absolute value of the first track over the project's length, in 24-bit units
// (float full scale 1.0 = 8388608).
double GetFloatTrackPeak(ProjektInfo* pi, SampleInfo* si);

// --- header repair ---

// What the repair needs of a hard-disk project header.
struct RepairHeader {
    int32_t rh_Channels;
    int32_t rh_Bits;
    int32_t rh_Rate;
    uint32_t rh_Format;
};
// Rewrites the WAVE header of every sample file of the project (the user has agreed): a
// 44-byte header whose data chunk covers the whole frames to the end of the file (at most
// 2 GB). Files that do not exist are not made. 1 when every existing file was repaired.
int32_t RepairSampleFileHeaders(const char* projectPath, const RepairHeader* header);

// When `path` (kMaxPath) does not exist, the file of the same name in its folder that
// differs only in case takes its place. 1 when the path names an existing file.
int32_t FindFileIgnoringCase(char* path);

// Writes a file through a temporary beside it when it exists already. The writer gets the
// open handle and returns 1 on success. 1 when the file is in place.
int32_t WriteFileSafely(const char* path, int32_t (*writer)(plat::MmioHandle h, const char* path, void* context),
                        void* context);
