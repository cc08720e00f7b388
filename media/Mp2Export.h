#pragma once
// The MPEG audio exporter (export kind 2): a raw Layer II stream through the codec layer.
// thread: one exporter is driven by one thread; not real-time safe.
#include <cstdint>

class VideoExport2;

// The options block of GetOptions/SetOptions (12 bytes, little-endian), also the settings all
// MPEG exports of the run share: bit rate in kbit/s; channel mode 0 and 2 stereo, 1 joint
// stereo, 3 mono (a stereo input is mixed down); the form 1.
struct Mp2Options {
    int32_t mp_BitRate;
    int32_t mp_Mode;
    int32_t mp_Form;
};
static_assert(sizeof(Mp2Options) == 12);

// Null when the codec layer or its Layer II encoder is missing (or out of memory).
VideoExport2* CreateMp2Exporter();
// What a missing exporter lacks, for the export list.
const char* Mp2EncoderMissing();
