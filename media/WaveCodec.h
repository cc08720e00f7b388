#pragma once
// The wave reader and exporter of format kind 0 over the codec layer: compressed WAVE files
// (by format tag, also the extensible format), the audio of AVI files, and 24/32-bit PCM
// read in place and written through, continuing past 0x7FFF0000 data bytes in part files
// ".W01" to ".W05" beside the main file.
// thread: one reader or exporter is used by one thread at a time; a reader's own lock makes
// reads from the page cache and the read-ahead safe.
#include <cstdint>
#include <string>

#include "core/AudioReader.h"

class VideoExport2;

// Bytes of audio data per file; byte p lies in part p / kWavePartBytes.
constexpr int64_t kWavePartBytes = 0x7FFF0000;
constexpr int32_t kWaveMaxPart = 5;
// The path of part k (0: the path itself): the extension replaced by ".W%02d".
std::string WavePartPath(const std::string& path, int32_t part);

// An empty PCM WAVE ("fmt " 18 bytes, "fact" 0, empty "data"); 1, or 0 when it cannot be made.
int32_t WriteWaveHeader(const char* path, int32_t bits, int32_t channels, int32_t sampleRate);

// The 776-byte record of GetFileInfo.
constexpr int32_t kWaveFileInfoBytes = 776;
// The 292-byte settings block of the wave exporter.
constexpr int32_t kWaveOptionsBytes = 292;
// The target wave format with its extra bytes, at most.
constexpr int32_t kWaveTargetBytes = 274;

// What the wave exporter's codec dialog starts from and answers (svc::dialogs::RunWaveCodecDialog).
struct WaveCodecChoice {
    ReaderWaveFormat wc_Source;           // the frames written (16-bit PCM for the codecs)
    uint8_t wc_Target[kWaveTargetBytes];  // the target wave format with its extra bytes
    uint32_t wc_Flags;                    // Configure's kCfOfferPcm, kCfNoPcmTargets
    int32_t wc_CodecIndex;                // the dialog's remembered list choices (-1: none yet)
    int32_t wc_FormatIndex;
    char wc_Encoder[64];                  // the chosen encoder's short name; "" for no codec
};

AudioReader2* CreateWaveCodecReader(int32_t infoOnly);
// A new wave reader that has probed the file and takes it, or null: what WaveCodecMayProbe and
// the new reader's Probe decide, with the one open of the file for both.
AudioReader2* CreateProbedWaveCodecReader(const char* path, int32_t infoOnly);
// False when a new wave reader's Probe refuses the file at its first 12 bytes (neither a WAVE
// nor a container the AVI demuxer reads, shorter, or not there): no reader need be made to ask.
bool WaveCodecMayProbe(const char* path);
VideoExport2* CreateWaveCodecExporter();
// The encoder of a wave exporter by the layer's short name (empty: the first one for the
// target's format tag); 0 for another exporter.
int32_t ChooseWaveEncoder(VideoExport2* exporter, const char* name);
