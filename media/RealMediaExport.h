#pragma once
// The Real Audio exporter (export kind 4): one "real_144" stream (RealAudio 1.0, 8 kHz mono) in
// a RealMedia file, its settings, options block and the audiences that codec serves.
// thread: one exporter is driven by one thread.
#include <cstdint>
#include <string>

class VideoExport2;

constexpr int32_t kRealOptionsBytes = 1164;
constexpr int32_t kRealAudienceCount = 9;
// The audiences the linked codec serves: the two modems (bits 0 and 1).
constexpr uint32_t kRealServedAudiences = 0x3;

struct RealExportSettings {
    int32_t valid = 0, markers = 0, indexable = 1, listJanus = 0, deinterlace = 0, inverseTelecine = 0,
            highQualityResize = 0, twoPass = 0, multirate = 0, imageMaps = 0, noiseFilter = 1;
    std::string keywords, description, generator, author, copyright, title;
    int32_t audioContent = 0;  // 0 none, 1 voice, 2 voice with music, 3 music, 4 stereo music
    int32_t videoFormat = 0;
    uint32_t audiences = 0;  // bit n = audience n (0 28k modem ... 8 DSL 512)
    int32_t videoHeight = 120, videoWidth = 160;
};

struct RealMediaDialogData {
    RealExportSettings settings;
    uint32_t creationFlags = 0;  // bit 1 markers may be integrated
};

// The audience check's caption ("28 k Modem" ...) by bit.
const char* RealAudienceName(int32_t bit);
// Section "Real Media Export" of the settings file into `s`, and back (the title is not stored).
void ReadRealMediaSettings(RealExportSettings* s);
void WriteRealMediaSettings(const RealExportSettings& s);
// The one-audience and multirate rule of a click on audience `bit` (-1 the multirate button).
uint32_t RealAudiencesAfterClick(uint32_t audiences, int32_t bit, bool checked, bool multirate);
// Describe's text for these audiences ("" for none), at most 67 characters.
std::string RealDescribeText(uint32_t audiences);

// Null when the RealMedia muxer or the encoder is missing.
VideoExport2* CreateRealMediaExporter();
std::string RealMediaMissing();
