#pragma once
// The Windows Media exporter (export kind 3): one "wmav2" stream in an ASF file, its profiles
// (the audio-only configurations the encoder opens, and the built-in table by profile type), the
// codec search over the formats the encoder gives, and the settings its dialog edits.
// thread: one exporter is driven by one thread; the profile list is made once (any thread).
#include <cstdint>
#include <string>
#include <vector>

#include "media/WindowsMediaPages.h"

class VideoExport2;

constexpr uint16_t kWmaTag = 0x0161;
constexpr int32_t kWmaCodecMissing = int32_t(0xC00D0BC2u);
constexpr int32_t kWmaNotConfigured = int32_t(0x80040001u);
constexpr int32_t kWmaOptionsBytes = 1044;

// A system profile: one audio stream.
struct WindowsMediaProfile {
    int32_t bitRate = 0, rate = 0, channels = 0;  // bit/s, Hz
    bool video = false;
    std::string name;  // "<kbit/s> kBit/s, <rate> Hz, stereo|mono"
};
// The system profiles: those of our table the encoder opens (checked once per run).
const std::vector<WindowsMediaProfile>& WindowsMediaSystemProfiles();
// The number a profile's name starts with (0 when it starts with none).
double WindowsMediaProfileNumber(const std::string& name);

// A coded format the codec search looks at.
struct CodecFormat {
    uint16_t tag = 0;
    int32_t channels = 0, rate = 0, bytesPerSecond = 0, blockAlign = 0;
};
// Among `formats` of tag `tag` whose bytes per second × 8 rounded to 500 is `bitRate` at this rate
// and channel count: the largest block align (flags bit 0 clear, audio only) or the smallest (a
// profile with video), the last of equals. 0 and *found, or kWmaCodecMissing.
int32_t FindCodecFormat(const std::vector<CodecFormat>& formats, uint16_t tag, int32_t bitRate, int32_t rate,
                        int32_t channels, uint32_t flags, CodecFormat* found);
// The format the encoder gives at these values (the bit rate rounded to 500); none when it does
// not open.
std::vector<CodecFormat> WmaEncoderFormats(int32_t bitRate, int32_t rate, int32_t channels);
// The built-in profile of a type (1, 2, 4, 8, 16, 32): its audio stream by the codec search;
// kWmaCodecMissing when the encoder has no format for it (and for any other type).
int32_t BuildWindowsMediaProfile(int32_t type, WindowsMediaProfile* profile);

struct WindowsMediaClipInfo {
    std::string title, author, description, copyright;
};

// What the dialog edits and the exporter keeps.
struct WindowsMediaExportSettings {
    WindowsMediaBannerInfo banner;
    WindowsMediaClipInfo clip;
    WindowsMediaOptions options;
    WindowsMediaWebPageOptions page;
};

// The settings dialog's input and answer.
struct WindowsMediaDialogData {
    WindowsMediaExportSettings settings;
    bool configuredBefore = false;  // start from `settings`, not the settings file
    uint32_t creationFlags = 0;     // bit 0 slideshow may change, bit 1 markers may be integrated
    std::string title;              // proposed when the file has none
    int32_t chosenProfile = -1;     // after OK: the selected system profile, -1 none
};

// Settings-file section "Windows Media Export" into `s` (the table of keys), and back.
void ReadWindowsMediaSettings(WindowsMediaExportSettings* s);
void WriteWindowsMediaSettings(const WindowsMediaExportSettings& s);

// The options block (1044 bytes) of these settings, and the settings from one.
std::vector<uint8_t> WindowsMediaOptionsBlock(const WindowsMediaExportSettings& s);
void ApplyWindowsMediaOptionsBlock(const uint8_t* block, int32_t bytes, WindowsMediaExportSettings* s);

// The built-in profile choice passed to Configure as its first argument (no dialog).
struct WindowsMediaBuiltIn {
    int32_t type;
};

// Null when the ASF muxer or the encoder is missing.
VideoExport2* CreateWindowsMediaExporter();
// Empty when both are there, else the entry naming what is missing.
std::string WindowsMediaMissing();
