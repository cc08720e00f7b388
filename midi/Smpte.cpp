/*
 * Splits milliseconds into hour, minute, second and frame fields and joins them again. Both
 * directions take the frame type as an argument and do not read the three settings defined here.
 * Drop-frame time has its own path each way, counted from the last ten-minute boundary.
 */
#include "midi/Smpte.h"

int32_t SmpteFrameRate = 25;
int32_t SmpteFrameType = kSmpteType25;
int32_t SmpteOffsetMs = 0;

namespace {

// Casting NaN or an out-of-range double to an integer is undefined in C++, so these give 0 or the
// nearest limit.
int64_t Trunc(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}

int32_t FramesPerSecondOfType(int32_t type) {
    switch (type) {
    case kSmpteType30: case kSmpteType30Drop: case kSmpteType2997: return 30;
    case kSmpteType24: return 24;
    default: return 25;
    }
}

double FrameLengthOfType(int32_t type) {
    switch (type) {
    case kSmpteType30: case kSmpteType30Drop: return 33.333333333333336;
    case kSmpteType24: return 41.666666666666664;
    case kSmpteType2997: return 33.366700033366705;
    default: return 40.0;
    }
}

// Frames since a ten-minute boundary at which drop-frame numbering skips two labels: the
// start of each minute but the first of the ten.
constexpr int64_t kDropThresholds[] = {1800, 3598, 5396, 7194, 8992, 10790, 12588, 14386, 16184};

// Keeps every field computation inside 64 bits; hours are cut to 8 bits long before this.
constexpr double kMaxMs = 1e18;

} // namespace

SmpteTime* MsToSmpte(SmpteTime* st, double ms, int32_t frameType, int32_t round) {
    if (!(ms > 0)) ms = 0;
    if (ms > kMaxMs) ms = kMaxMs;
    const int64_t fps = FramesPerSecondOfType(frameType);
    if (frameType == kSmpteType2997) ms *= 0.999;
    // When truncating, 0.001 keeps a frame start computed as 2.9999 from falling back to frame 2.
    const double g = round ? 0.5 : 0.001;
    int64_t hours = Trunc(ms / 3600000.0);
    double rest = ms - static_cast<double>(hours) * 3600000.0;
    int64_t minutes = Trunc(rest / 60000.0);
    rest -= static_cast<double>(minutes) * 60000.0;
    int64_t seconds = Trunc(rest / 1000.0);
    rest -= static_cast<double>(seconds) * 1000.0;
    int64_t frames = Trunc(rest / (1000.0 / static_cast<double>(fps)) + g);
    // Rounding never carries into the seconds here: 990 ms at 25 frames gives 25.25, held at frame
    // 24.
    if (frames > fps - 1) frames = fps - 1;
    if (frames < 0) frames = 0;

    if (frameType == kSmpteType30Drop) {
        const int64_t tens = minutes - minutes % 10;
        const double sinceTens = ms - static_cast<double>(hours) * 3600000.0 - static_cast<double>(tens) * 60000.0;
        // A count of 1800 passes one threshold and becomes 1802: minute 1, second 0, frame 2.
        const int64_t counted = Trunc(g + sinceTens * 0.999 * 0.03);
        int64_t n = counted;
        for (int64_t threshold : kDropThresholds)
            if (counted >= threshold) n += 2;
        frames = n % 30;
        seconds = (n / 30) % 60;
        minutes = tens + n / 1800;
        // Rounding can fill the block: 59:59.999 counts 17982 frames, n becomes 18000, and minute
        // 60 must carry into the hour.
        hours += minutes / 60;
        minutes %= 60;
    }
    st->st_Hours = static_cast<uint8_t>(hours);
    st->st_Minutes = static_cast<uint8_t>(minutes);
    st->st_Seconds = static_cast<uint8_t>(seconds);
    st->st_Spare = 0;
    st->st_Frames = static_cast<uint16_t>(frames);
    return st;
}

double SmpteToMs(SmpteTime st, int32_t frameType) {
    const double h = st.st_Hours, m = st.st_Minutes, s = st.st_Seconds, f = st.st_Frames;
    if (frameType == kSmpteType30Drop) {
        // Minutes past the ten hold 1798 frames each, so 00:01:00:02 is frame 1800, about 60060
        // ms; whole tens count as clock time.
        const int32_t units = st.st_Minutes % 10;
        return (units * 1798.0 + s * 30.0 + f) * 33.333333333333336 * 1.001001001001001 +
               (m - units) * 60000.0 + h * 3600000.0;
    }
    double ms = h * 3600000.0 + m * 60000.0 + s * 1000.0 + f * FrameLengthOfType(frameType);
    if (frameType == kSmpteType2997) ms *= 1.001001001001001;
    return ms;
}
