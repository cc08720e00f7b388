/*
 * Turns a start time into biphase-mark levels, one byte per sample, and writes them into a track.
 * Init stores the start; Fill with continuing 0 builds the first frame and resets the clocks, then
 * NextSample asks NextHalfBit for level changes, which calls NextFrame after 160 half bits.
 * Everything is integer arithmetic on two counters that restart each second, so no rounding error
 * builds up. GenerateLtc runs this in one-second blocks and scales the bytes to sample values.
 */
#include "edit/Timecode.h"

#include <algorithm>
#include <vector>

#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

namespace {

TimecodeSettings g_Settings;
constexpr int32_t kTextCreatingWave = 17;

bool DropIndex(int32_t i) { return i == 3 || i == 5; }
int32_t IndexFps(int32_t i) { return i == 0 ? 24 : i == 1 ? 25 : 30; }

// Lowest bit first. Bits are only set, not cleared, so the field must be 0 beforehand.
void PutBits(uint8_t* bits, int32_t first, int32_t count, int32_t value) {
    for (int32_t k = 0; k < count; ++k)
        if (value & (1 << k)) bits[(first + k) / 8] |= uint8_t(1u << ((first + k) % 8));
}

}  // namespace

TimecodeSettings& Timecode() { return g_Settings; }

int32_t TimecodeFramesPerSecond(int32_t frameType) {
    return frameType == 24 ? 24 : (frameType == 28 || frameType == 29 || frameType == 30 || frameType == 31) ? 30 : 25;
}

// The order matters to the code below: indexes from 4 up use the slowed clock, and 3 and 5 drop
// frame numbers.
int32_t LtcTypeIndex(int32_t frameType) {
    switch (frameType) {
    case 24: return 0;
    case 25: return 1;
    case 30: return 2;
    case 31: return 3;
    case 28: return 4;
    case 29: return 5;
    default: return 1;
    }
}

bool IsDropFrameType(int32_t frameType) { return frameType == 29 || frameType == 31; }

bool IsValidTimecodeStart(int32_t frameType, int32_t rate, int32_t hours, int32_t minutes, int32_t seconds,
                          int32_t frames) {
    if (rate < 8000 || rate > 192000) return false;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return false;
    if (frames < 0 || frames >= TimecodeFramesPerSecond(frameType)) return false;
    // Drop frame has no 00:01:00:00 or 00:01:00:01, while 00:10:00:00 exists.
    return !(IsDropFrameType(frameType) && seconds == 0 && frames < 2 && minutes % 10 != 0);
}

void LtcState::Init(int32_t typeIndex, int32_t rate, int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                    uint8_t high, uint8_t low) {
    m_Type = std::clamp(typeIndex, 0, 5);
    m_Rate = rate;
    m_StartHours = hours, m_StartMinutes = minutes, m_StartSeconds = seconds, m_StartFrames = frames;
    m_High = high, m_Low = low;
}

void LtcState::Fill(int32_t continuing, uint8_t* bytes, int32_t count) {
    if (!continuing) {
        // For 29.97 the second is stretched instead of the frame count: 48000 Hz becomes 48048
        // samples for 30 frames.
        m_ClockRate = m_Type >= 4 ? int32_t(double(m_Rate) * 1.001001001001001 + 0.5) : m_Rate;
        // 80 bits of two halves each: 25 frames give 4000 half bits per second.
        m_HalfBitsPerSecond = 160 * IndexFps(m_Type);
        m_Hours = m_StartHours, m_Minutes = m_StartMinutes, m_Seconds = m_StartSeconds, m_Frames = m_StartFrames;
        BuildFrame();
        m_Level = m_High;
        m_HalfBits = 0;
        m_Samples = 0;
    }
    for (int32_t i = 0; i < count; ++i) bytes[i] = NextSample();
}

uint8_t LtcState::NextSample() {
    // Cross-multiplied to avoid a division. At 44100 Hz and 4000 half bits the first change comes
    // at sample 12, as 4000 * 12 exceeds 44100. At 192000 Hz the products stay near 922 million,
    // within 32 bits. At most one half bit passes per sample, so the clock must be faster than the
    // half-bit rate.
    if ((m_HalfBits + 1) * uint32_t(m_ClockRate) < uint32_t(m_HalfBitsPerSecond) * m_Samples) NextHalfBit();
    m_Samples += 1;
    return m_Level;
}

void LtcState::NextHalfBit() {
    const uint32_t h = ++m_HalfBits;
    // An odd count is the middle of a bit, where only a 1 flips the level; an even count is a bit
    // boundary and flips it regardless. Count 17 looks at byte 1, bit 0.
    if (h & 1) {
        if (m_Bits[(h % 160) / 16] & (1u << ((h / 2) & 7))) m_Level = m_Level == m_High ? m_Low : m_High;
    } else {
        m_Level = m_Level == m_High ? m_Low : m_High;
        if (h % 160 == 0) NextFrame();
    }
}

void LtcState::NextFrame() {
    m_Frames += 1;
    if (m_Frames >= IndexFps(m_Type)) {
        m_Frames = 0;
        // The clocks start the next second: the sample that ended this one counts as its sample 1.
        m_Samples = 1;
        // Reset with the sample clock, since NextSample compares the two.
        m_HalfBits = 0;
        m_Seconds += 1;
        if (m_Seconds >= 60) {
            m_Seconds = 0;
            m_Minutes += 1;
            if (m_Minutes >= 60) {
                m_Minutes = 0;
                m_Hours += 1;
                if (m_Hours > 23) m_Hours = 0;
            }
            // Drop frame: numbers 0 and 1 are left out at each minute but every tenth.
            if (DropIndex(m_Type) && m_Minutes % 10 != 0) m_Frames = 2;
        }
    }
    BuildFrame();
}

// Digits are stored as separate units and tens, so 29 frames put 9 at bit 0 and 2 at bit 8.
void LtcState::BuildFrame() {
    uint8_t* b = m_Bits;
    std::fill(b, b + 10, uint8_t(0));
    PutBits(b, 0, 4, m_Frames % 10);
    PutBits(b, 8, 2, (m_Frames / 10) & 3);
    if (DropIndex(m_Type)) PutBits(b, 10, 1, 1);
    PutBits(b, 16, 4, m_Seconds % 10);
    PutBits(b, 24, 3, (m_Seconds / 10) & 7);
    PutBits(b, 32, 4, m_Minutes % 10);
    PutBits(b, 40, 3, (m_Minutes / 10) & 7);
    PutBits(b, 48, 4, m_Hours % 10);
    PutBits(b, 56, 2, (m_Hours / 10) & 3);
    // The fixed sync word in bits 64 to 79; it counts towards the parity, so the correction bit
    // comes last.
    b[8] = 0xFC;
    b[9] = 0xBF;
    // The correction bit makes the ones even: bit 59 at 25 frames, bit 27 otherwise.
    if (FrameParity()) PutBits(b, m_Type == 1 ? 59 : 27, 1, 1);
}

// Folds the ten bytes into one, then that byte into its lowest bit: 1 for an odd number of ones.
int32_t LtcState::FrameParity() const {
    uint8_t x = 0;
    for (uint8_t v : m_Bits) x ^= v;
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    return x & 1;
}

// The start time is given from frames up to hours, the reverse of Init, and is not checked here.
int32_t GenerateLtc(ProjektInfo* pi, int64_t total, int32_t frameType, int32_t rate, int32_t frames,
                    int32_t seconds, int32_t minutes, int32_t hours) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si || rate <= 0) return 0;
    total = std::min(total, si->si_Size);
    LtcState ltc;
    ltc.Init(LtcTypeIndex(frameType), rate, hours, minutes, seconds, frames, 192, 64);
    std::vector<uint8_t> block(static_cast<size_t>(rate));
    VPointer* vp = total > 0 ? CreateSamplePointer(si, 0, kVpWrite | kVpOverview, "Timecode", __LINE__, 0) : nullptr;
    // Leaves before the progress starts, so no progress is left open.
    if (total > 0 && !vp) return 0;
    StartGlobalProgress(0, std::max<int64_t>(1, total / rate), kTextCreatingWave, 0, 0);
    int64_t done = 0;
    for (int64_t at = 0; at < total && ContinueProcessing; at += rate) {
        const int32_t n = int32_t(std::min<int64_t>(rate, total - at));
        ltc.Fill(at > 0, block.data(), n);
        // The byte is read as signed: 192 is -64 and gives -16384, 64 gives +16384.
        for (int32_t i = 0; i < n; ++i) WriteSampleFwd(vp, float(int8_t(block[size_t(i)])) * 256.0f);
        done = at + n;
        SetProgressPos(at / rate, 1);
    }
    if (vp) FreeVPointer(vp, "Timecode", __LINE__);
    EndGlobalProgress();
    // A stop takes effect between blocks; the samples written so far stay in the track.
    return done == total && ContinueProcessing ? 1 : 0;
}
