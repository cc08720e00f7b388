#pragma once
// Ogg Vorbis: the reader (kind 7, 16-bit PCM through vorbisfile) and the exporter (libogg,
// libvorbis, libvorbisenc), all opened at run time.
// thread: one exporter is driven by one thread; the reader as AudioReader2 says (its own lock).
#include <cstdint>

class VideoExport2;

// Null when one of the encoder libraries or its entries is missing.
VideoExport2* CreateOggExporter();

// The encoder quality of the variable-bit-rate mode for a bit rate (bits per second):
// 46 kbit/s gives 0, 500 kbit/s gives 1 (limited to that range).
double OggQualityForBitRate(int32_t bitsPerSecond);

// The exporter settings shared by every instance for the program run.
struct OggExportSettings {
    int32_t oes_BitRate;  // bits per second, 46000..500000
    int32_t oes_Vbr;      // quality mode instead of managed bit rate
};
OggExportSettings& SharedOggExportSettings();

// The options block of GetOptions/SetOptions (20 bytes, little-endian): vbr flag, user-chosen
// flag, two zero bytes, output channels, bit rate, maximum and minimum bit rate (-1 none).
constexpr int32_t kOggOptionBytes = 20;

// Whether the reader refuses the file for a later link of a chained file that lacks its header
// packets (the reader's own check before the decoder sees the file; false when it cannot tell).
bool OggLaterLinkLacksHeaders(const char* path);
