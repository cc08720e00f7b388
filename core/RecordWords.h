#pragma once
// Where the values the project files and the routing share live inside the track settings
// (SampleInfo::si_TrackSettings). The playback engine and the mixer own the rest of the record.
#include <cstdint>

// SampleInfo::si_TrackSettings (word 0 is the track index, core/SampleInfo.h).
enum : int32_t {
    kTsSetting92 = 1,         // a track setting, 4 when made
    kTsRecordDevice = 2,      // -1 when made
    kTsOutputDevice = 3,      // output target: a device list index, or a track when the track feeds a bus
    kTsInputMode = 4,         // record input: 1 left only, 2 right only, 4 stereo, 8 mono sum
    kTsOtherOutputDevice = 5, // the output device under the other driver system (-1 none)
    kTsOtherRecordDevice = 6, // the record device under the other driver system (-1 none)
};
