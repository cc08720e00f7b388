#pragma once
// The user-data bit stream of a digital input (IEC 60958 status bits in the low byte of each
// 32-bit sample word): Compact Disc subcode packets (track and index numbers) and the short
// start markers of DAT machines, found where they occur in a record buffer. The status bits
// are cleared out of the samples on the way.
// thread: audio (the record buffer path; one recording at a time). Real-time safe: the state
// is fixed, nothing is allocated.
#include <cstdint>

// Status bits of a sample word.
constexpr uint32_t kSubcodeValidity = 0x1;
constexpr uint32_t kSubcodeUserData = 0x2;
constexpr uint32_t kSubcodeChannelStatus = 0x4;
constexpr uint32_t kSubcodeBlockStart = 0x10;

// What one call found; every field is zeroed at each call.
struct SubcodeRecord {
    int32_t sc_Run;           // a DAT start-marker run (ones of length 1 or 2) was seen
    int32_t sc_Packet;        // a CD subcode packet of the position kind was complete
    int32_t sc_Start;         // a DAT start marker begins in this buffer
    int32_t sc_TrackChanged;  // the packet's track differs from the one reported last
    int32_t sc_IndexChanged;  // likewise its index
    int32_t sc_EventFrame;    // frame in the buffer where the packet or the start was found
    int32_t sc_Track;
    int32_t sc_Index;
    int32_t sc_Minutes;       // the packet's next two numbers (decoded like track and index)
    int32_t sc_Seconds;
};

// buffer: stereo frames of two words (left, right), byteCount / 8 frames; the low byte of every
// word is 0 afterwards. suppressStart keeps a start marker from being reported. A call whose
// completed packets all carry the address flag reports no packet; a buffer whose last frame
// carries the validity bit reports nothing. 0 when record is null (the buffer untouched), else 1.
int32_t DecodeSubcodeBlock(int32_t* buffer, int32_t byteCount, SubcodeRecord* record, int32_t suppressStart);

// Clears the decoder's state; the recorder calls it when a record unit opens.
void ResetSubcodeDecoder();
