#pragma once
// Shared by the media tests: a temporary folder, the outside tools, whole-file reads through a
// reader.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/AudioReader.h"

namespace mediatest {

// Runs a shell command; its stdout with trailing blanks removed.
std::string Run(const std::string& command);
bool Ok(const std::string& command);
std::string Folder();  // a fresh folder per process, ending in '/'
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A "mem:" path becomes a memory file, any other a file on disk.
bool PutBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct Opened {
    AudioReader2* reader = nullptr;
    int32_t kind = -1;
    AudioReaderInfo info{};
    ~Opened() { delete reader; }
};
// Creates and opens the reader for a file; false (and why) when that fails.
bool OpenReader(const std::string& path, Opened* out);
// Every byte the reader delivers, read in pieces of `chunk` frames from frame 0.
std::vector<uint8_t> ReadAll(AudioReader2* reader, const AudioReaderInfo& info, int32_t chunk);

// libsndfile's view of a file: frames, channels, rate and the samples as floats or shorts.
struct Sndfile {
    bool opened = false;
    SF_INFO info{};
    std::vector<float> floats;
    std::vector<int16_t> shorts;
};
Sndfile ReadWithSndfile(const std::string& path);

// Two tones (440 Hz left, 690 Hz right) at 9000 of 32767, interleaved.
std::vector<int16_t> Tone(int64_t frames, int32_t channels, int32_t rate);
// Exports the samples with the exporter of `kind`, in blocks of `block` frames: the first
// failing result of Open and the Writes, else that of Close.
int32_t ExportSamples(int32_t kind, const std::string& path, const ReaderWaveFormat& f, const std::vector<int16_t>& s,
                      int32_t block);

// Sets the CRC of the Ogg page at `page` (polynomial 0x04C11DB7, no reflection), computed with
// the field zeroed; the page's segment table and body must lie inside the bytes.
void FixPageCrc(std::vector<uint8_t>& b, size_t page);

}  // namespace mediatest
