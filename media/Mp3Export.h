#pragma once
// The MP3 exporter (export kind 1) over the run-time Layer III encoder.
// thread: one exporter is driven by one thread; not real-time safe.
#include <cstdint>

class VideoExport2;

// The options block of GetOptions/SetOptions (20 bytes, little-endian), also the settings all
// MP3 exports of the run share: bit rate in kbit/s; stereo mode 0 stereo, 1 joint stereo,
// 3 mono; 1 "Fast", 0 "High Quality"; emphasis 0 none, 1 50/15 us, 3 CCITT J.17; the form 1.
struct Mp3Options {
    int32_t mo_BitRate;
    int32_t mo_Mode;
    int32_t mo_Fast;
    int32_t mo_Emphasis;
    int32_t mo_Form;
};
static_assert(sizeof(Mp3Options) == 20);

// Null when the encoder library is missing (or out of memory).
VideoExport2* CreateMp3Exporter();
// The encoder library's file name, for the export list of a missing library.
const char* Mp3EncoderLibrary();
