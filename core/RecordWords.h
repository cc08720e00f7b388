#pragma once
// Where the values the project files, the mixer chunks and the routing share live inside the
// word arrays of the master section (MasterSection::ms_Words), the track mix settings
// (TrackMixSettings::ms_Words) and the track settings (SampleInfo::si_TrackSettings). The
// playback engine and the mixer own the rest of those records.
#include <cstdint>

// MasterSection::ms_Words.
enum : int32_t {
    kMwValues = 0,            // the four values after the flags (also of the older settings block)
    kMwAux1 = 4,              // the two legacy aux levels (float bits)
    kMwAux2 = 5,
    kMwLevel3 = 6,            // the third legacy level (float bits)
    kMwOutputDevice = 7,      // output device, -1 default, -2 none
    kMwEqGain = 8,            // equalizer output gain (float bits)
    kMwOlderBands = 24,       // older settings block: three band records of four words
    kMwOlderEightValues = 36, // eight values, taken when the last is above 0
    kMwOlderFilters = 44,     // three designed band filters of 15 words
    kMwOlderAfterFilters = 89,
};
constexpr int32_t kMwOlderValues = kMwValues;

// TrackMixSettings::ms_Words of a track.
enum : int32_t {
    kMxFlags = 0,             // the mixer flag word
    kMxValues = 1,            // three mix values
    kMxStripCode = 4,         // 20 bytes of strip code
    kMxSendValue = 9,
    kMxEqGain = 10,           // equalizer output gain (float bits)
    kMxValue636 = 11,
    kMxValue640 = 12,
    kMxStripValue = 13,
    kMxValue652 = 14,         // float bits
    kMxPanner = 16,           // the surround panner, 57 words
    kMxEq = 80,               // four equalizer bands of four words
    kMxParamEq = 96,          // four parametric bands of 15 words
    kMxDynamics = 156,        // the dynamics parameters, 29 words
    kMxEcho = 186,            // the echo parameters, 11 words
};
constexpr int32_t kMxPannerWords = 57;
constexpr int32_t kMxDynamicsWords = 29;
constexpr int32_t kMxEchoWords = 11;
static_assert(kMxPanner + kMxPannerWords <= kMxEq);
static_assert(kMxDynamics + kMxDynamicsWords <= kMxEcho);
static_assert(kMxEcho + kMxEchoWords <= 256);

// SampleInfo::si_TrackSettings (word 0 is the track index, core/SampleInfo.h).
enum : int32_t {
    kTsSetting92 = 1,         // a track setting, 4 when made
    kTsRecordDevice = 2,      // -1 when made
    kTsOutputDevice = 3,      // output target: a device list index, or a track when the track feeds a bus
};
