#pragma once
// Longitudinal time code: 80-bit time-code frames, biphase-mark coded at 24, 25, 29.97 or 30
// frames per second (drop frame for 29.97 and 30), as the levels of 8-bit samples, and its
// writing into a new wave project's first channel. Also the time-code generator's settings
// for the program's run.
//
// thread: ui.
#include <cstdint>

struct ProjektInfo;

struct TimecodeSettings {
    double length = 44100.0 * 600;  // samples, at most 1073741824
    int32_t frameType = 25;         // 24, 25, 28 (29.97), 29 (29.97 drop), 30, 31 (30 drop)
    int32_t rate = 44100;
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
};
TimecodeSettings& Timecode();

// Frames per second counted (28, 29 and 31 count 30); the index of LtcState (0 24, 1 25, 2 30,
// 3 30 drop, 4 29.97, 5 29.97 drop; other types 1).
int32_t TimecodeFramesPerSecond(int32_t frameType);
int32_t LtcTypeIndex(int32_t frameType);
bool IsDropFrameType(int32_t frameType);
// A start time the frame type can send (hours 0..23, minutes and seconds 0..59, frames below
// the frame rate, no dropped frame number) at a rate of 8000..192000 Hz.
bool IsValidTimecodeStart(int32_t frameType, int32_t rate, int32_t hours, int32_t minutes, int32_t seconds,
                          int32_t frames);

class LtcState {
public:
    void Init(int32_t typeIndex, int32_t rate, int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
              uint8_t high, uint8_t low);
    // count level bytes; continuing 0 restarts the clocks and the frame at the start time.
    void Fill(int32_t continuing, uint8_t* bytes, int32_t count);
    uint8_t NextSample();
    void NextHalfBit();
    void NextFrame();
    void BuildFrame();
    // The parity of all 80 bits.
    int32_t FrameParity() const;
    const uint8_t* FrameBits() const { return m_Bits; }
    int32_t ClockRate() const { return m_ClockRate; }
    int32_t HalfBitsPerSecond() const { return m_HalfBitsPerSecond; }

private:
    int32_t m_Type = 1, m_Rate = 44100;
    uint8_t m_High = 192, m_Low = 64;
    int32_t m_Frames = 0, m_Hours = 0, m_Seconds = 0, m_Minutes = 0;
    int32_t m_StartFrames = 0, m_StartHours = 0, m_StartSeconds = 0, m_StartMinutes = 0;
    uint8_t m_Bits[10] = {};
    uint32_t m_Samples = 0, m_HalfBits = 0;
    int32_t m_HalfBitsPerSecond = 4000, m_ClockRate = 44100;
    uint8_t m_Level = 192;
};

// total samples of time code into the project's first channel from sample 0, one second per
// block ("Creating Wave " progress; Escape stops it): high level -16384, low +16384. 1 when
// it ran to its end.
int32_t GenerateLtc(ProjektInfo* pi, int64_t total, int32_t frameType, int32_t rate, int32_t frames,
                    int32_t seconds, int32_t minutes, int32_t hours);
