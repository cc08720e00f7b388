/*
 * Checks the conversion between milliseconds and hour:minute:second:frame labels in both
 * directions, for fixed frame rates and for drop-frame numbering. Expected labels are compared as
 * text, so a failure prints a readable timecode, while times are compared as doubles within a tiny
 * tolerance. Hand-picked boundary cases come first, then a sweep recomputes the drop-frame
 * numbering independently for more than an hour of frames. The last tests cover negative input and
 * unknown frame types.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "midi/Smpte.h"

namespace {

std::string Text(const SmpteTime& st) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", st.st_Hours, st.st_Minutes, st.st_Seconds, st.st_Frames);
    return buf;
}

// Truncates to the frame already begun unless round is 1. Also checks that MsToSmpte returns the
// pointer it was given.
std::string ToText(double ms, int32_t type, int32_t round = 0) {
    SmpteTime st;
    EXPECT_EQ(MsToSmpte(&st, ms, type, round), &st);
    return Text(st);
}

SmpteTime Time(int h, int m, int s, int f) {
    SmpteTime st{};
    st.st_Hours = static_cast<uint8_t>(h);
    st.st_Minutes = static_cast<uint8_t>(m);
    st.st_Seconds = static_cast<uint8_t>(s);
    st.st_Frames = static_cast<uint16_t>(f);
    return st;
}

TEST(Smpte, SettingsStartAt25FramesWithoutOffset) {
    EXPECT_EQ(SmpteFrameRate, 25);
    EXPECT_EQ(SmpteFrameType, kSmpteType25);
    EXPECT_EQ(SmpteOffsetMs, 0);
}

TEST(Smpte, NonDropTypesBothWays) {
    struct Row { int32_t type; double ms; int h, m, s, f; };
    // In the 29.97 row, 15 frames of this length are added to 10 whole seconds and the sum is
    // stretched by 1000/999, giving about 10511.01 ms.
    const double nd = 1000.0 / 29.97;  // 29.97 frame length
    const Row rows[] = {
        {kSmpteType30, 1500, 0, 0, 1, 15},
        {kSmpteType30, 3599000 + 29 * 1000.0 / 30, 0, 59, 59, 29},
        {kSmpteType25, 3723480, 1, 2, 3, 12},
        {kSmpteType24, 61000 + 23 * 1000.0 / 24, 0, 1, 1, 23},
        {kSmpteType2997, (10000 + 15 * nd) * 1000.0 / 999.0, 0, 0, 10, 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ms);
        char want[32];
        std::snprintf(want, sizeof want, "%02d:%02d:%02d:%02d", r.h, r.m, r.s, r.f);
        EXPECT_EQ(ToText(r.ms, r.type), want);
        EXPECT_NEAR(SmpteToMs(Time(r.h, r.m, r.s, r.f), r.type), r.ms, 1e-6);
    }
}

TEST(Smpte, FramesStopAtTheLastFrameOfTheSecond) {
    // 999 ms is 23.98 frames of 24: rounding would make 24, which is no frame number.
    EXPECT_EQ(ToText(999, kSmpteType24, 0), "00:00:00:23");
    // Rounding stays within the second here: it neither yields frame 24 nor carries into the next
    // second.
    EXPECT_EQ(ToText(999, kSmpteType24, 1), "00:00:00:23");
    EXPECT_EQ(ToText(1010, kSmpteType25, 1), "00:00:01:00");
    EXPECT_EQ(ToText(1030, kSmpteType25, 1), "00:00:01:01");  // 0.75 frames rounds up
    EXPECT_EQ(ToText(1030, kSmpteType25, 0), "00:00:01:00");
}

TEST(Smpte, DropFrameLabelsAtMinuteBoundaries) {
    struct Row { double ms; const char* text; };
    const Row rows[] = {
        {0, "00:00:00:00"},
        {1000, "00:00:00:29"},
        {60000, "00:00:59:28"},
        {60040, "00:00:59:29"},
        {60070, "00:01:00:02"},          // labels 00 and 01 of minute 1 are skipped
        {120000, "00:01:59:28"},
        {120054, "00:02:00:02"},
        {600000, "00:10:00:00"},         // nothing skipped at minute 10
        {600040, "00:10:00:01"},
        {660060.0625, "00:11:00:02"},
        {3600000, "01:00:00:00"},
    };
    for (const Row& r : rows) EXPECT_EQ(ToText(r.ms, kSmpteType30Drop), r.text) << r.ms;
}

// 3599999 ms is about 107891.97 frames. Truncation keeps the hour's last frame; rounding reaches
// frame 107892, whose label is the full hour.
TEST(Smpte, DropFrameSixtyMinutesCarryIntoTheHour) {
    EXPECT_EQ(ToText(3599999, kSmpteType30Drop, 0), "00:59:59:29");
    EXPECT_EQ(ToText(3599999, kSmpteType30Drop, 1), "01:00:00:00");
}

// Every frame of more than an hour: the label of each frame against the usual drop-frame
// numbering, and the label's time back at the start of that frame.
TEST(Smpte, DropFrameEveryFrameAgainstTheNumberingRule) {
    const double frame = 1000.0 / 29.97;
    for (int64_t n = 0; n < 120000; ++n) {
        // Ten minutes hold 17982 frames: 1800 in the first minute and 1798 in each of the other
        // nine, so each full block skips 18 labels.
        const int64_t d = n / 17982, r = n % 17982;
        // Taking 2 from r makes the steps fall on minute starts: r = 1799 adds nothing, r = 1800
        // adds 2 and becomes label 1802, which is 00:01:00:02.
        const int64_t label = n + 18 * d + (r > 1 ? 2 * ((r - 2) / 1798) : 0);
        const SmpteTime want = Time(static_cast<int>(label / 108000), static_cast<int>(label / 1800 % 60),
                                    static_cast<int>(label / 30 % 60), static_cast<int>(label % 30));
        SmpteTime got;
        // Aims at the middle of the frame, so floating-point error cannot tip truncation into a
        // neighbouring frame.
        MsToSmpte(&got, (static_cast<double>(n) + 0.5) * frame, kSmpteType30Drop, 0);
        ASSERT_EQ(Text(got), Text(want)) << "frame " << n;
        ASSERT_NEAR(SmpteToMs(got, kSmpteType30Drop), static_cast<double>(n) * frame, 1e-6) << "frame " << n;
    }
}

TEST(Smpte, DropFrameToMs) {
    const double frame = 1000.0 / 29.97;
    EXPECT_NEAR(SmpteToMs(Time(0, 1, 0, 2), kSmpteType30Drop), 1800 * frame, 1e-6);
    EXPECT_NEAR(SmpteToMs(Time(0, 10, 0, 0), kSmpteType30Drop), 600000, 1e-6);
    // The hour and 20 minutes are whole ten-minute blocks and match real time exactly; only the
    // remaining 3 minutes, 45 seconds and 10 frames are counted in frames.
    EXPECT_NEAR(SmpteToMs(Time(1, 23, 45, 10), kSmpteType30Drop),
                (3 * 1798 + 45 * 30 + 10) * frame + 20 * 60000 + 3600000, 1e-6);
}

TEST(Smpte, NegativeTimesCountAsZero) {
    EXPECT_EQ(ToText(-5000, kSmpteType25), "00:00:00:00");
    EXPECT_EQ(ToText(-5000, kSmpteType30Drop), "00:00:00:00");
}

TEST(Smpte, UnknownFrameTypesCountAs25Frames) {
    // 1520 ms is 38 frames of 25, so 1 second and 13 frames; 24 or 30 frames a second would give
    // 12 or 15.
    EXPECT_EQ(ToText(1520, 0), "00:00:01:13");
    EXPECT_EQ(ToText(1520, 99), "00:00:01:13");
    EXPECT_DOUBLE_EQ(SmpteToMs(Time(0, 0, 1, 13), 7), 1520.0);
}

} // namespace
