#pragma once
// What a file is: every path by which a file enters the program asks CheckFile first. The
// answer is one FileTypeCode; for audio formats the program-wide ImportFormat describes the
// data for the loaders. The same numbering names the sample layouts of raw data.
//
// thread: ui (ImportFormat is one shared record: one file is probed and loaded at a time).
// Not real-time safe (file input).
#include <cstdint>

#include "platform/base/Mmio.h"

// FileTypeCode. "probe": returned by CheckFile; "riff": only by ProbeRiffFile; "layout":
// a sample-layout code of raw data.
enum FileTypeCode : int32_t {
    kFtUnknown = 0,              // probe, riff: not recognised, unreadable or a failed WAVE
    kFtRaw = 2,                  // probe: raw sample data without header
    kFtPcm16Stereo = 10,         // layout: 16-bit little-endian signed, interleaved
    kFtPcm16Mono = 11,
    kFtPcm8Stereo = 12,          // layout: 8-bit signed
    kFtPcm8Mono = 13,
    kFtPcm16BeStereo = 14,       // layout: 16-bit big-endian signed
    kFtPcm16BeMono = 15,
    kFtPcm8uStereo = 16,         // layout: 8-bit unsigned (offset 128)
    kFtPcm8uMono = 17,
    kFtFloatStereo = 18,         // layout: 32-bit IEEE float
    kFtFloatMono = 19,
    kFtWave24Align6 = 27,        // probe, riff, layout: 24 bits in 3 bytes
    kFtWave24Align3 = 28,
    kFtWave20Align6 = 29,        // probe, riff, layout: 20 bits in 3 bytes
    kFtWave20Align3 = 30,
    kFtOldHdProjekt = 32,        // probe: "TOLM" "KORH"
    kFtOldPlayList = 34,         // probe: "TOLM" "PLAY"
    kFtOldRamProjekt = 37,       // probe: "TOLM" "KORR"
    kFtWave = 40,                // probe, riff: any other PCM or float WAVE
    kFtOldVip = 41,              // probe: "TOLM" "VIP "
    kFtOldVip2 = 42,             // probe: "TOLM" "VIP2"
    kFtQuickTime = 43,           // probe
    kFtWaveMpeg = 44,            // riff: format tag 0x0050
    kFtMidi = 48,                // probe: Standard MIDI File
    kFtOldVip3 = 51,             // probe: "TOLM" "VIP3"
    kFtAudioReader = 52,         // probe: a file one of the audio readers accepts
    kFtPcm32Stereo = 53,         // riff, layout: 32-bit integer PCM; probe when no reader takes it
    kFtPcm32Mono = 54,           // riff (WAVE: any channel count other than two), layout; probe as 53
    kFtPcm24BeStereo = 55,       // layout: 24-bit big-endian in 3 bytes
    kFtPcm24BeMono = 56,
    kFtVipFile = 100,            // probe, riff: RIFF "TOLM", kind chunk "SVIP"
    kFtHdProjektFile = 101,      // kind chunk "SHDP"
    kFtRamProjektFile = 102,     // kind chunk "SRAP"
    kFtObjectFile = 103,         // kind chunk "SOBJ"
    kFtMediaStream = 104,        // probe: the media stream layer decodes its audio stream
    kFtMixerSetup = 110,         // probe, riff: kind chunk "SMIX"
    kFtEdl = 120,                // probe: name ends in ".EDL"
    kFtSession = 121,            // probe: ".KOR" starting with "MainWindow"
    kFtCdLayout = 122,           // probe: first four bytes "CDif"
};

// The data of the file being opened. Also the on-disk header of the older "KORH" and "KORR"
// files (after their eight tag bytes): seven little-endian int32 in this order.
struct ImportFormatInfo {
    int32_t TypeCode;
    int32_t BitsPerSample;   // 24 also for 20-bit data in 3 bytes
    int32_t BytesPerSample;  // of one channel as held in memory: 1, 2 or 4
    int32_t Channels;
    int32_t DataLength;      // bytes after a WAVE probe, frames after conversion, 0 for readers
    int32_t SampleRate;
    uint32_t FormatFlags;    // SampleFormatFlags bits (0x20 WAVE, 0x40 mono, 0x80 stereo, source kinds)
};
constexpr int32_t kImportFormatBytes = 28;

extern ImportFormatInfo ImportFormat;

// The state the loaders start from: 1 channel, 8 bits, 1 byte per sample, 44100 Hz,
// length 0, flags 0.
void ResetImportFormat();
// For the media readers.
int32_t GetImportDataLength();
void SetImportDataLength(int32_t length);
// The record from its 28-byte file image.
void ImportFormatFromBytes(const uint8_t* bytes, ImportFormatInfo* out);

// `slot` holds a handle opened for reading by the caller with OpenMmioFile. CheckFile may
// close it and open the file again; on return the slot holds the handle open now (null when
// the reopening failed), which the caller closes; the position is undefined. Non-zero
// `quiet` skips the QuickTime and media-stream probes and the raw fallback. Shows only the
// WAVE messages of ProbeRiffFile and what the probes of the media layer show. An extensible
// WAVE of PCM or float data is told like its plain twin.
int32_t CheckFile(plat::MmioHandle* slot, const char* path, int32_t quiet);
// The RIFF probe: 0, 27..30, 40, 44, 53, 54, 100..103 or 110; fills ImportFormat for WAVE.
int32_t ProbeRiffFile(plat::MmioHandle file);
// A wave project holds one or two channels; the loaders refuse more with this message,
// which names the file and its channel count.
void ShowChannelCountRefusal(const char* path, int32_t channels);
// 1 for a session file: the path ends in ".KOR" and the file starts with "MainWindow".
int32_t IsSessionFile(plat::MmioHandle file, const char* path);

// MIDI, EDL and CD layout files are known by the plain header tests of the prober; audio
// readers, QuickTime and media streams answer through core/services/MediaService.h.
