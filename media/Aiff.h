#pragma once
// AIFF and AIFF-C: the 80-bit rate field, the header walk of the reader, and the writer.
// thread: any for the pure functions; the reader and exporter as their interfaces say.
#include <cstdint>

#include "core/AudioReader.h"

class VideoExport2;

// 80-bit IEEE extended, big-endian.
double ReadExtended80(const uint8_t bytes[10]);
void WriteExtended80(double value, uint8_t bytes[10]);

// Sample encodings the reader takes.
enum AiffEncoding : int32_t { kAiffInt = 1, kAiffIntLittle = 2, kAiffFloat32 = 3, kAiffFloat64 = 4 };

struct AiffLayout {
    int64_t al_FormOffset;   // where "FORM" stands (a leading block may come first)
    int32_t al_Compressed;   // AIFF-C
    int32_t al_Channels;
    int64_t al_Frames;       // COMM's count limited to the frames SSND holds
    int32_t al_Bits;         // as COMM says
    int32_t al_Bytes;        // per sample in the file
    int32_t al_Encoding;
    double al_Rate;
    int64_t al_DataOffset;
    int64_t al_DataBytes;    // inside the file
};

// Parses the header of an AIFF/AIFF-C image (`size` bytes, the first `have` of them at `head`,
// read on demand through `readAt`). True for a file the reader takes: channels 1..64, rate
// 1..1,000,000, a known encoding and an SSND chunk inside the file.
using AiffReadAt = int64_t (*)(void* ctx, int64_t offset, void* buffer, int64_t bytes);
bool ParseAiffHeader(AiffReadAt readAt, void* ctx, int64_t size, AiffLayout* out);

class AiffExporter;
VideoExport2* CreateAiffExporter();
