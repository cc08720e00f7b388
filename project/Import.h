#pragma once
// Importing a file into a new wave project whose samples the program holds itself:
// headerless data in a format the user names in the import-format dialog, WAVE files of
// every width and the older project headers; media formats are handed to their decoders.
// The samples are read into the project's single track in the byte layout of a layout
// code (FileTypeCode). The source file is only read; a failed import leaves no project.
//
// thread: ui (main thread; ImportFormat and the remembered dialog answer are single
// program-wide values). Not real-time safe. Reading shows "Importing" and ends on Escape,
// which discards the new project.
#include <cstdint>

#include "platform/base/Mmio.h"

struct ProjektInfo;
struct SampleInfo;

// Format values of the import-format dialog, packed with the two choice bits.
enum : int32_t {
    kRaw16Le = 0,
    kRaw16Be = 1,
    kRaw8Unsigned = 2,
    kRaw8Signed = 3,
    kRawFloat = 4,
    kRaw24Le = 5,
    kRaw24Be = 6,
    kRaw32Le = 7,
    kRawStereo = 0x8000,
    kRawRam = 0x4000,
    kRawFormatMask = 0xFF,
};

// What the dialog collects; remembered for the program's run.
struct RawImportAnswer {
    int32_t Packed;         // format value | kRawStereo | kRawRam
    int32_t HeaderLength;   // bytes before the audio data
    int32_t Rate;
};

// A raw format: layout codes, depth as held (32: float), bytes in memory and in the file.
struct RawFormatInfo {
    int32_t MonoCode, StereoCode, Bits, MemoryBytes, FileBytes;
};
// Null for a value outside 0..7.
const RawFormatInfo* GetRawFormat(int32_t value);


// Runs the dialog over the remembered answer with `rate` (in/out). A rate below 8000 or
// above 1000000 becomes 44100, a negative header length 0. The packed answer, -1 on Cancel.
int32_t RawImportDialog(int32_t* rate);
// The remembered answer (for the dialog and tests).
RawImportAnswer GetRawImportAnswer();
void SetRawImportAnswer(const RawImportAnswer& answer);

// The new project, or null: unopenable file, unknown or refused format, Cancel, a project
// that could not be made, or Escape while reading (the new project and its files are
// deleted). probe 0 takes the file as headerless data; askType 0 makes a hard-disk project;
// keepFile uses a WAVE file as the project's sample file without conversion.
ProjektInfo* ImportAudioFile(ProjektInfo* target, const char* path, int32_t askType, int32_t importOption,
                             int32_t probe, int32_t keepFile);
// Fills the project's single track from the handle's position by the layout code. 1 on
// success; 0 for a short read (the rest stays silent), an abort or a code without reader
// ("Modus nicht implementiert").
int32_t ReadSamplesByLayout(ProjektInfo* pi, plat::MmioHandle handle, int32_t code, const char* path);
// 3-byte values into a float track; bits 20 or 24. 1, or 0 on a short read or abort.
int32_t ReadPacked24ToFloat(SampleInfo* si, plat::MmioHandle handle, const char* path, int32_t bits,
                            int32_t littleEndian);

// thread: any, real-time safe. byteCount / 3 signed 24-bit values x 2^-23.
void Packed24ToFloat(float* out, const uint8_t* in, int32_t byteCount, int32_t littleEndian);
// Multiplies by 16 (20-bit data in 24-bit containers).
void ScaleBy16(float* values, int32_t count);

// The hard-disk target of an import from `source`: a unique ".WAV" name in the import folder,
// confirmed in the save dialog; never the source itself, an open project's or an existing
// file the user does not let go. folder and fileName: kMaxPath buffers. False on Cancel.
bool AskImportTarget(const char* source, char* folder, char* fileName);
