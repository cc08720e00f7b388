#pragma once
// Time code of the synchronisation: one time-code value, its conversion from and to
// milliseconds for each frame type, and the program-wide time-code settings.
#include <cstdint>

// Frame types (SmpteFrameType and the frameType arguments below).
enum : int32_t {
    kSmpteType30 = 2,
    kSmpteType30Drop = 3,
    kSmpteType25 = 4,
    kSmpteType24 = 5,
    kSmpteType2997 = 6,        // 29.97 frames, non-drop numbering
};

struct SmpteTime {
    uint8_t st_Hours;
    uint8_t st_Minutes;
    uint8_t st_Seconds;
    uint8_t st_Spare;
    uint16_t st_Frames;
};
static_assert(sizeof(SmpteTime) == 6);

// Fills st with the time code of ms and returns st. round != 0 rounds the frames to the
// nearest, else they are truncated. Hours are kept to 8 bits. Negative or undefined times
// count as 0, times above 10^18 ms as 10^18; a frame type outside 2..6 counts as 25 frames.
// thread: any; real-time safe.
SmpteTime* MsToSmpte(SmpteTime* st, double ms, int32_t frameType, int32_t round);

// Milliseconds of a time code. A frame type outside 2..6 counts as 25 frames.
// thread: any; real-time safe.
double SmpteToMs(SmpteTime st, int32_t frameType);

// Program-wide time-code settings; written by the synchronisation dialog, the choice of a
// time-code display unit and the settings file (ui), read without a lock from any thread.
extern int32_t SmpteFrameRate;  // frames per second: 24, 25, 30, or 1000 for milliseconds; 25
extern int32_t SmpteFrameType;  // frame type as above; 4
extern int32_t SmpteOffsetMs;   // offset of the time code, milliseconds; 0
