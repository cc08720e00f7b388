/*
 * Checks the conversions between sample positions and time texts in both directions, along with
 * the rate, size and menu table helpers beside them. A table row usually carries a position, the
 * text expected for it and the position that text reads back to, and the two differ where a unit
 * is coarser than one sample. InUnit and CheckBothWays drive the calls that take a unit directly,
 * while Project builds the project for those that read unit, rate, tempo and offset from it. The
 * synchronisation calls depend on three global settings instead, which the fixture saves and
 * restores so that tests can change them freely.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "controls/units/TimeUnits.h"
#include "core/ProjektInfo.h"
#include "midi/Smpte.h"

namespace {

// Each test starts from the program's start settings and puts them back.
struct TimeUnitsTest : ::testing::Test {
    // These initialisers run when the fixture is constructed, before SetUp overwrites the globals,
    // so they hold the values from before the test.
    int32_t rate = SmpteFrameRate, type = SmpteFrameType, offset = SmpteOffsetMs;
    void SetUp() override {
        SmpteFrameRate = 25;
        SmpteFrameType = kSmpteType25;
        SmpteOffsetMs = 0;
    }
    // Runs even after a failed ASSERT in the test body. Tests rely on it: SyncTimeCode ends with a
    // frame rate of 1000, and FramesPerSecondOfUnit leaves 24 behind.
    void TearDown() override {
        SmpteFrameRate = rate;
        SmpteFrameType = type;
        SmpteOffsetMs = offset;
    }
};

// The defaults give round numbers: at 44100 Hz a quarter note is 22050 samples and a 4/4 bar
// 88200. Fields not set here, such as pi_SmpteOffset, stay zero, so time codes start at
// 00:00:00:00 unless a test sets an offset.
std::unique_ptr<ProjektInfo> Project(int32_t rate, int32_t unit = kTuSamples) {
    auto pi = std::make_unique<ProjektInfo>();  // zeroed, as the project pool hands it out
    pi->pi_Rate = rate;
    pi->pi_TimeUnit = unit;
    pi->pi_Tempo = 120.0;
    pi->pi_TimeSigNum = 4;
    pi->pi_TimeSigDen = 4;
    pi->pi_TicksPerBeat = 384;
    return pi;
}

// The result becomes a std::string before the local buffer goes out of scope. The rate comes last
// and may be 0 when a project is given, in which case the project's own rate applies.
std::string InUnit(int32_t unit, int64_t position, int32_t rate, uint32_t flags = 0, int32_t suffix = 0,
                   const ProjektInfo* pi = nullptr) {
    char text[kTimeTextSize];
    // With no zero byte in the buffer beforehand, a formatter that forgets the terminator cannot
    // pass by luck.
    std::memset(text, 'x', sizeof text);
    return FormatTimeInUnit(text, unit, pi, position, flags, suffix, rate);
}

// One row: the position, its text in the unit, and what the text parses back to (the start
// of the shown field where the unit cannot show every sample).
struct Row {
    int32_t rate;
    int64_t position;
    const char* text;
    int64_t back;
};

// The flags go to the formatter and the parser alike, because they change what a text means. The
// suffix goes only to the formatter, so the parser has to cope with a trailing " ms" unannounced.
void CheckBothWays(int32_t unit, const Row* rows, size_t count, uint32_t flags = 0, int32_t suffix = 0,
                   const ProjektInfo* pi = nullptr) {
    for (size_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(testing::Message() << "unit " << unit << " rate " << r.rate << " position " << r.position);
        EXPECT_EQ(InUnit(unit, r.position, r.rate, flags, suffix, pi), r.text);
        EXPECT_EQ(ParseTimeInUnit(unit, pi, r.text, flags, r.rate), r.back) << r.text;
    }
}

// Deduces the row count from the array. The inner call passes six arguments, more than this
// template takes, so it reaches the pointer version and does not recurse.
template <size_t N>
void CheckBothWays(int32_t unit, const Row (&rows)[N], uint32_t flags = 0, int32_t suffix = 0,
                   const ProjektInfo* pi = nullptr) {
    CheckBothWays(unit, rows, N, flags, suffix, pi);
}

// ---- Units, both directions ----

TEST_F(TimeUnitsTest, Samples) {
    // At most four separators are written, so the leading group takes all remaining digits:
    // INT64_MAX starts with 9223372 undivided. The negative limit in the table is -INT64_MAX;
    // INT64_MIN, whose magnitude does not fit in int64_t, is checked separately below.
    const Row rows[] = {
        {44100, 0, "0", 0},
        {44100, 1000, "1.000", 1000},
        {44100, 1234567, "1.234.567", 1234567},
        {44100, -5, "-5", -5},
        {44100, 999999999999, "999.999.999.999", 999999999999},
        {44100, 1000000000000, "1.000.000.000.000", 1000000000000},
        {44100, INT64_MAX, "9223372.036.854.775.807", INT64_MAX},
        {44100, -INT64_MAX, "-9223372.036.854.775.807", -INT64_MAX},
    };
    CheckBothWays(kTuSamples, rows);
    char text[kTimeTextSize];
    EXPECT_STREQ(FormatSampleCount(text, INT32_MIN), "-2.147.483.648");
    EXPECT_STREQ(FormatSampleCount64(text, INT64_MIN), "-9223372.036.854.775.808");
    EXPECT_EQ(ParseSampleCount("-9223372.036.854.775.808"), INT64_MIN);
}

TEST_F(TimeUnitsTest, SampleCountParsing) {
    EXPECT_EQ(ParseSampleCount(""), 0);
    EXPECT_EQ(ParseSampleCount(nullptr), 0);
    EXPECT_EQ(ParseSampleCount("abc"), 0);
    // Blanks and letters are passed over between and after digits, so the three groups join into
    // one number.
    EXPECT_EQ(ParseSampleCount("1 234 567 samples"), 1234567);
    EXPECT_EQ(ParseSampleCount("-1.000"), -1000);
    EXPECT_EQ(ParseSampleCount("0-5"), -5);     // a minus counts while only zeros were read
    // Once a nonzero digit has been read, a minus is just another skipped character.
    EXPECT_EQ(ParseSampleCount("1-000"), 1000);
    // Too many digits stop at the largest value instead of wrapping around.
    EXPECT_EQ(ParseSampleCount("99999999999999999999"), INT64_MAX);
}

TEST_F(TimeUnitsTest, Milliseconds) {
    // At 48000 Hz a millisecond is 48 samples. Position 24 is 0.5 ms, shows as "1" and so reads
    // back as 48, while 23 is 0.479 ms and shows as "0".
    const Row rows[] = {
        {44100, 0, "0", 0},
        {44100, 44100, "1.000", 44100},
        {44100, 441, "10", 441},
        {48000, 24, "1", 48},          // 0.5 ms rounds up
        {48000, 23, "0", 0},
        {44100, -22050, "-500", -22050},
        {44100, 54444404700, "1.234.567.000", 54444404700},
        {1000, 1000000000000000, "1000.000.000.000.000", 1000000000000000},
    };
    CheckBothWays(kTuMilliseconds, rows);
    const Row suffixed[] = {{44100, 44100, "1.000 ms", 44100}, {44100, -441, "-10 ms", -441}};
    CheckBothWays(kTuMilliseconds, suffixed, 0, 1);
    // Two decimals narrow the gap but do not close it: one sample at 48000 Hz is 0.0208 ms, shown
    // as "0.02", which is 0.96 samples and reads back as 0.
    const Row decimals[] = {
        {44100, 22050, "500.00", 22050},
        {44100, -22050, "-500.00", -22050},
        {48000, 24, "0.50", 24},
        {48000, 1, "0.02", 0},
    };
    CheckBothWays(kTuMilliseconds, decimals, kTtfTwoDecimals);
    // The plus sign is for values above zero only; zero stays bare and negative values keep their
    // minus.
    const Row plus[] = {{44100, 22050, "+500", 22050}, {44100, 0, "0", 0}, {44100, -441, "-10", -441}};
    CheckBothWays(kTuMilliseconds, plus, kTtfPlusSign);
    EXPECT_EQ(InUnit(kTuMilliseconds, 22050, 44100, kTtfPlusSign | kTtfTwoDecimals), "+500.00");
    // The plain millisecond reader passes over every other character, a minus included.
    EXPECT_EQ(ParseMsAtRate(44100, "-1.000 ms"), 44100);
    EXPECT_EQ(ParseMsAtRate(44100, "none"), 0);
}

// When project is false the formatter and parser get a null project, so tempo, num, den and ticks
// are ignored and the rows leave them 0.
struct BarsRow {
    bool project;
    int32_t rate;
    double tempo;
    int32_t num, den, ticks;
    uint32_t flags;
    int64_t position;
    const char* text;
    int64_t back;
};

TEST_F(TimeUnitsTest, BarsAndBeats) {
    // With the defaults a tick is 22050 / 384 = 57.42 samples. Position 57 is 0.99 ticks and shows
    // as 001, but 22049 is 383.98 ticks and stays at 383 instead of moving on to the next beat;
    // 383 ticks read back as 21992.58, rounded to 21993. In the 6/8 row a beat is an eighth of
    // 12000 samples: 114000 is one bar of 72000, three beats and 6000 samples, or 96 ticks of
    // 62.5.
    const BarsRow rows[] = {
        // Without a project: 120 quarter notes per minute, 4/4, 384 ticks.
        {false, 44100, 0, 0, 0, 0, 0, 0, "001:01:000", 0},
        {false, 44100, 0, 0, 0, 0, 0, 22050, "001:02:000", 22050},
        {false, 44100, 0, 0, 0, 0, 0, 88200, "002:01:000", 88200},
        {false, 44100, 0, 0, 0, 0, 0, 57, "001:01:001", 57},
        {false, 44100, 0, 0, 0, 0, 0, 22049, "001:01:383", 21993},   // last tick of the beat
        {false, 44100, 0, 0, 0, 0, 0, -22050, "-001:02:000", -22050},
        {false, 44100, 0, 0, 0, 0, kTtfLength, 0, "000:00:000", 0},
        {false, 44100, 0, 0, 0, 0, kTtfLength, 22050, "000:01:000", 22050},
        {false, 44100, 0, 0, 0, 0, kTtfLength, 88200, "001:00:000", 88200},
        // Ticks count quarter notes: three of them in 2/2 are beat 2 and tick 384.
        {true, 44100, 120, 2, 2, 384, 0, 66150, "001:02:384", 66150},
        {true, 48000, 90, 3, 4, 384, 0, 96000, "002:01:000", 96000},
        {true, 48000, 120, 6, 8, 384, 0, 114000, "002:04:096", 114000},
        // 133 1/3 ticks to a beat: the tick count reaches the whole beat and carries into
        // the beat (4/3), and on into the bar (2/3).
        {true, 44100, 120, 4, 3, 100, 0, 58700, "001:03:000", 58800},
        {true, 44100, 120, 2, 3, 100, 0, 58700, "002:01:000", 58800},
    };
    for (const BarsRow& r : rows) {
        SCOPED_TRACE(r.text);
        // Project's tempo, signature and tick defaults are replaced by those of the row, even for
        // rows that then pass a null project.
        auto pi = Project(r.rate, kTuBarsBeats);
        pi->pi_Tempo = r.tempo;
        pi->pi_TimeSigNum = r.num;
        pi->pi_TimeSigDen = r.den;
        pi->pi_TicksPerBeat = r.ticks;
        const ProjektInfo* p = r.project ? pi.get() : nullptr;
        EXPECT_EQ(InUnit(kTuBarsBeats, r.position, r.rate, r.flags, 0, p), r.text);
        EXPECT_EQ(ParseTimeInUnit(kTuBarsBeats, p, r.text, r.flags, r.rate), r.back);
    }
}

TEST_F(TimeUnitsTest, BarsAndBeatsParsing) {
    EXPECT_EQ(ParseBarsBeats(nullptr, "001:01:000", 0, 44100), 0);
    EXPECT_EQ(ParseBarsBeats(nullptr, "000:01:000", 0, 44100), 0);      // before the first bar
    EXPECT_EQ(ParseBarsBeats(nullptr, "-001:02:000", 0, 44100), 0);     // never negative
    // Two fields are beat and tick, without a bar: 22050 samples for beat 2 plus 5 * 57.42 = 287.1
    // for the ticks. The trailing letter merely ends the number.
    EXPECT_EQ(ParseBarsBeats(nullptr, "2:5x", 0, 44100), 22337);        // beat 2, tick 5
    EXPECT_EQ(ParseBarsBeats(nullptr, "", 0, 44100), 0);
    EXPECT_EQ(ParseBarsBeats(nullptr, "abc", 0, 44100), 0);
    // Fields are matched from the right, so the extra one is the leftmost.
    EXPECT_EQ(ParseBarsBeats(nullptr, "9:002:01:000", 0, 44100), 88200);  // a fourth field is ignored
    // A zeroed project has no tempo or ticks: nothing to compute, and no crash formatting.
    auto pi = std::make_unique<ProjektInfo>();
    EXPECT_EQ(ParseBarsBeats(pi.get(), "002:01:001", 0, 44100), 0);
    char text[kTimeTextSize];
    FormatBarsBeats(text, pi.get(), 44100, 0, 44100);
    EXPECT_STREQ(text, "001:01:000");
}

TEST_F(TimeUnitsTest, CdMinutesSecondsFrames) {
    // A frame is 1/75 second: 588 samples at 44100 Hz and 640 at 48000 Hz. Position 3309264 is 75
    // * 44100 + 3 * 588. At 48000 Hz, 47360 is frame 74, the last before the seconds advance.
    const Row rows[] = {
        {44100, 0, "00:00:00", 0},
        {44100, 44100, "00:01:00", 44100},
        {44100, 3309264, "01:15:03", 3309264},       // 75 s and 3 frames
        {48000, 640, "00:00:01", 640},               // one frame of 75 per second
        {48000, 47360, "00:00:74", 47360},
        {44100, 264600000, "100:00:00", 264600000},  // minutes are not wrapped
        {44100, -44100, "-00:01:00", -44100},
    };
    CheckBothWays(kTuCdMsf, rows);
    // A trailing ":" makes an empty frames field: the fields are hours, minutes, seconds.
    EXPECT_EQ(ParseCdMsf(nullptr, "01:02:03:", 44100), 3723LL * 44100);
    EXPECT_EQ(ParseCdMsf(nullptr, "", 44100), 0);
    auto pi = Project(48000, kTuCdMsf);
    char text[kTimeTextSize];
    EXPECT_STREQ(FormatProjectCdMsf(text, pi.get(), 48000), "00:01:00");
    // The rate argument is 0 here, so the result can only come from pi_Rate.
    EXPECT_EQ(ParseCdMsf(pi.get(), "00:01:00", 0), 48000);
}

struct CodeRow {
    int32_t unit;
    int32_t rate;
    int64_t position;
    const char* text;
    int64_t back;
};

TEST_F(TimeUnitsTest, TimeCodes) {
    // Frames are cut, not rounded: at 44100 Hz and 25 frames a frame is 1764 samples, and
    // 325657331, one sample short of frame 13, still shows 12. The 29.97 rows use that rate
    // literally, not 30000/1001: 108000 frames / 29.97 * 48000 gives 172972973, where the fraction
    // would give 172972800.
    const CodeRow rows[] = {
        {kTuSmpte25, 44100, 158760000, "01:00:00:00", 158760000},
        {kTuSmpte25, 44100, 15876000000, "100:00:00:00", 15876000000},  // hours are not wrapped
        {kTuSmpte25, 44100, 325657332, "02:03:04:13", 325657332},
        {kTuSmpte25, 44100, 325657331, "02:03:04:12", 325655568},
        {kTuSmpte25, 44100, -158760000, "-01:00:00:00", -158760000},
        {kTuSmpte24, 48000, 2974000, "00:01:01:23", 2974000},
        {kTuSmpte30, 48000, 172798400, "00:59:59:29", 172798400},
        {kTuSmpte2997, 48000, 48000, "00:00:00:29", 46446},
        {kTuSmpte2997, 48000, 48048, "00:00:01:00", 48048},
        {kTuSmpte2997, 48000, 172972973, "01:00:00:00", 172972973},
        {kTuSmpteMs, 44100, 66150, "00:00:01:500", 66150},
        {kTuSmpteMs, 48000, 175733904, "01:01:01:123", 175733904},
        // Fields that fall a hair below a whole frame in floating point still count it.
        {kTuSmpteMs, 48000, 175728720, "01:01:01:015", 175728720},
        {kTuSmpte25, 44100, 161451864, "01:01:01:01", 161451864},
        {kTuHms, 44100, 164272500, "01:02:05", 164272500},
        {kTuHm, 44100, 164272500, "01:02", 164052000},
    };
    // Each text is read through the general parser and through ParseSmpte directly, and both must
    // agree, including for the hour and minute units.
    for (const CodeRow& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(InUnit(r.unit, r.position, r.rate), r.text);
        EXPECT_EQ(ParseTimeInUnit(r.unit, nullptr, r.text, 0, r.rate), r.back);
        EXPECT_EQ(ParseSmpte(nullptr, r.text, 0, r.unit, r.rate), r.back);
    }
    // A hair below the next second: the frame number stays below the frame rate.
    char text[kTimeTextSize];
    EXPECT_STREQ(FormatSmpte(text, nullptr, 1999.9999995, 0, kTuSmpteMs, 1000), "00:00:01:999");
}

TEST_F(TimeUnitsTest, DropFrameTimeCode) {
    // Drop-frame skips numbers, not frames. At 60 s, 60 * 29.97 = 1798.2 frames have passed, shown
    // as 59:28; frame 1800 is the first of minute 1 and is numbered 02. Two numbers are skipped in
    // nine minutes of ten, 108 an hour, so 01:00:00:00 is frame 107892, which at 29.97 is exactly
    // 3600 s.
    const CodeRow rows[] = {
        {kTuSmpte2997Drop, 48000, 0, "00:00:00:00", 0},
        {kTuSmpte2997Drop, 48000, 48000, "00:00:00:29", 46446},
        {kTuSmpte2997Drop, 48000, 2880000, "00:00:59:28", 2879680},
        {kTuSmpte2997Drop, 48000, 2881920, "00:00:59:29", 2881281},
        {kTuSmpte2997Drop, 48000, 2883360, "00:01:00:02", 2882883},   // 00 and 01 skipped
        {kTuSmpte2997Drop, 48000, 5760000, "00:01:59:28", 5759359},
        {kTuSmpte2997Drop, 48000, 5762592, "00:02:00:02", 5762563},
        {kTuSmpte2997Drop, 48000, 28800000, "00:10:00:00", 28800000},  // not at minute 10
        {kTuSmpte2997Drop, 48000, 31682883, "00:11:00:02", 31682883},
        {kTuSmpte2997Drop, 48000, 172800000, "01:00:00:00", 172800000},
        {kTuSmpte2997Drop, 48000, -48000, "-00:00:00:29", -46446},
    };
    for (const CodeRow& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(InUnit(r.unit, r.position, r.rate), r.text);
        EXPECT_EQ(ParseTimeInUnit(r.unit, nullptr, r.text, 0, r.rate), r.back);
    }
}

TEST_F(TimeUnitsTest, TimeCodeParsing) {
    // Characters other than ":" are passed over; each number ends at its first non-digit.
    EXPECT_EQ(ParseSmpte(nullptr, "01h:02m:03s:04f", 0, kTuSmpte25, 1000), 3723160);
    EXPECT_EQ(ParseSmpte(nullptr, "01:02:03:04:", 0, kTuSmpte25, 1000), 3723160);  // trailing ":" dropped
    // Empty, digitless and null texts read as position 0, with no separate error result.
    EXPECT_EQ(ParseSmpte(nullptr, "", 0, kTuSmpte25, 1000), 0);
    EXPECT_EQ(ParseSmpte(nullptr, "junk", 0, kTuSmpte25, 1000), 0);
    EXPECT_EQ(ParseSmpte(nullptr, "9:01:00:00:00", 0, kTuSmpte25, 1000), 3600000);  // fifth field ignored
    // Without frames the last field is seconds, so three fields are hours, minutes and seconds:
    // 3605 s at 1000 samples a second.
    EXPECT_EQ(ParseSmpte(nullptr, "01:00:05", kTtfNoFrames, kTuSmpte25, 1000), 3605000);
    EXPECT_EQ(ParseSmpte(nullptr, nullptr, 0, kTuSmpte25, 1000), 0);
}

TEST_F(TimeUnitsTest, TimeCodeOfTheProject) {
    auto pi = Project(44100, kTuSmpte25);
    // The offset is in milliseconds, here one hour. Formatting adds it to the position and parsing
    // subtracts it again, except with kTtfLength, where a duration must not be shifted.
    pi->pi_SmpteOffset = 3600000;
    char text[kTimeTextSize];
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), 0, 0, 0), "01:00:00:00");
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), 0, kTtfLength, 0), "00:00:00:00");
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), 44100, kTtfNoFrames, 0), "01:00:01");
    // Both the rate and the offset come from the project, since the rate argument is 0.
    EXPECT_EQ(InUnit(kTuSmpte25, 0, 0, 0, 0, pi.get()), "01:00:00:00");
    EXPECT_EQ(ParseProjectTime(pi.get(), "01:00:00:00", 0), 0);
    EXPECT_EQ(ParseProjectTime(pi.get(), "01:00:00:00", kTtfLength), 158760000);
    EXPECT_EQ(ParseProjectTime(pi.get(), "01:00:01", kTtfNoFrames), 44100);
    // A negative text reads back the position it shows: 3601 s before the start is one
    // second in front of the offset's zero.
    const int32_t before = -3601 * 44100;
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), before, 0, 0), "-00:00:01:00");
    EXPECT_EQ(ParseProjectTime(pi.get(), "-00:00:01:00", 0), before);
    // As a length the text is not shifted by the offset, so it is simply minus one second.
    EXPECT_EQ(ParseProjectTimeSigned(pi.get(), "-00:00:01:00", kTtfLength), -44100);
    pi->pi_SmpteOffset = -3600000;
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), 0, 0, 0), "-01:00:00:00");
    EXPECT_EQ(ParseProjectTime(pi.get(), "-01:00:00:00", 0), 0);
}

TEST_F(TimeUnitsTest, FeetAndFrames) {
    // Film runs at 15 frames a second here, with 16 frames to a foot: 10 s are 150 frames, or 9
    // feet and 6 frames. Frames are rounded: 2000 samples at 48000 Hz are 0.625 of a 3200-sample
    // frame and show as frame 1.
    const Row r35[] = {
        {44100, 44100, "0+15", 44100},
        {44100, 441000, "9+06", 441000},
        {44100, 158760000, "3.375+00", 158760000},
        {48000, 2000, "0+01", 3200},
        {48000, -48000, "-0+15", -48000},
    };
    CheckBothWays(kTuFeet35mm, r35);
    // The same 150 frames at 40 to a foot are 3 feet and 30 frames, so only the foot length
    // differs from the 35 mm rows.
    const Row r16[] = {
        {44100, 44100, "0+15", 44100},
        {44100, 441000, "3+30", 441000},
        {44100, 158760000, "1.350+00", 158760000},
    };
    CheckBothWays(kTuFeet16mm, r16);
    // Every non-digit ends a field: frames, feet, thousands of feet.
    EXPECT_EQ(ParseFeetFrames(nullptr, "1x0y5", 1, 1000), (1000 * 16 + 5) * 1000 / 15);
    EXPECT_EQ(ParseFeetFrames(nullptr, "", 1, 44100), 0);
}

TEST_F(TimeUnitsTest, SonicDistance) {
    // 1 s at 44100 Hz: 14861 scaled samples show as 337 metres; 337 reads back as 14861
    // samples of milliseconds, over 0.337.
    const Row rows[] = {{44100, 44100, "337", 44097}, {44100, -44100, "-337", -44097}, {44100, 0, "0", 0}};
    CheckBothWays(kTuDistance, rows);
    const Row decimals[] = {{44100, 44100, "336.99", 44098}};
    CheckBothWays(kTuDistance, decimals, kTtfTwoDecimals);
    auto pi = Project(44100, kTuDistance);
    char text[kTimeTextSize];
    EXPECT_STREQ(FormatProjectTime(text, pi.get(), 44100, 0, 0), "337");
    EXPECT_EQ(ParseProjectTime(pi.get(), "337", 0), 44097);
}

TEST_F(TimeUnitsTest, UnassignedUnitsGiveEmptyTextAndZero) {
    // Gaps between the assigned codes, values just outside them and both integer limits, so a
    // lookup that indexed a table without testing its bounds would be caught.
    const int32_t codes[] = {3, 4, 5, 8, 0, -1, 20, 1000, INT32_MIN, INT32_MAX};
    for (int32_t unit : codes) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(InUnit(unit, 44100, 44100), "");
        // The plus flag must not leave a lone "+" when there is no number to sign.
        EXPECT_EQ(InUnit(unit, 44100, 44100, kTtfPlusSign), "");
        EXPECT_EQ(ParseTimeInUnit(unit, nullptr, "12:34", 0, 44100), 0);
        EXPECT_EQ(FindTimeUnitInfo(unit), nullptr);
        auto pi = Project(44100, unit);
        // Starting from "x" shows that the buffer is really emptied and not left untouched.
        char text[kTimeTextSize] = "x";
        EXPECT_STREQ(FormatProjectTime(text, pi.get(), 44100, 0, 0), "");
        EXPECT_EQ(ParseProjectTime(pi.get(), "12:34", 0), 0);
    }
}

// ---- The project's display unit ----

TEST_F(TimeUnitsTest, ProjectTimeFollowsTheDisplayUnit) {
    // Positions are 32-bit in these rows, and no rate is passed: unit and rate both come from the
    // project built for each row.
    struct ProjectRow { int32_t unit; uint32_t flags; int32_t suffix; int32_t position; const char* text; int64_t back; };
    const ProjectRow rows[] = {
        {kTuSamples, 0, 0, 1234567, "1.234.567", 1234567},
        {kTuMilliseconds, 0, 0, 44100, "1.000", 44100},
        {kTuMilliseconds, 0, 1, 44100, "1.000 ms", 44100},
        {kTuBarsBeats, 0, 0, 22050, "001:02:000", 22050},
        {kTuBarsBeats, kTtfLength, 0, 22050, "000:01:000", 22050},
        {kTuCdMsf, 0, 0, 44100, "00:01:00", 44100},
        {kTuSmpteMs, 0, 0, 66150, "00:00:01:500", 66150},
        {kTuSmpte25, 0, 0, 158760000, "01:00:00:00", 158760000},
        {kTuSmpte25, kTtfNoFrames, 0, 158760000, "01:00:00", 158760000},
        {kTuHms, 0, 0, 164272500, "01:02:05", 164272500},
        {kTuHm, 0, 0, 164272500, "01:02", 164052000},
        {kTuFeet16mm, 0, 0, 441000, "3+30", 441000},
        {kTuFeet35mm, 0, 0, 441000, "9+06", 441000},
    };
    for (const ProjectRow& r : rows) {
        SCOPED_TRACE(r.text);
        auto pi = Project(44100, r.unit);
        char text[kTimeTextSize];
        EXPECT_STREQ(FormatProjectTime(text, pi.get(), r.position, r.flags, r.suffix), r.text);
        EXPECT_EQ(ParseProjectTime(pi.get(), r.text, r.flags), r.back);
    }
    auto pi = Project(44100, kTuSamples);
    EXPECT_EQ(ParseProjectTimeSigned(pi.get(), "-1.000", 0), -1000);
    pi->pi_TimeUnit = kTuSmpte25;
    EXPECT_EQ(ParseProjectTimeSigned(pi.get(), "-01:00:00:00", 0), -158760000);
    char text[kTimeTextSize] = "x";
    // A null project still clears the buffer, and parsing without one yields 0.
    EXPECT_STREQ(FormatProjectTime(text, nullptr, 1, 0, 0), "");
    EXPECT_EQ(ParseProjectTime(nullptr, "1", 0), 0);
}

// ---- Synchronisation time code ----

TEST_F(TimeUnitsTest, SyncTimeCode) {
    char text[kTimeTextSize];
    // A rate of 0 cannot be divided by, so the position is ignored and the zero time code is
    // shown.
    EXPECT_STREQ(FormatSyncSmpte(text, 0, 12345, 0), "00:00:00:00");
    // 161462448 is 3661 * 44100 plus 7 frames of 1764 samples.
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 161462448, 0), "01:01:01:07");
    EXPECT_EQ(ParseSyncSmpte(44100, "01:01:01:07", 0), 161462448);
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 161462448, kTtfNoFrames), "01:01:01");
    EXPECT_EQ(ParseSyncSmpte(44100, "01:01:01", kTtfNoFrames), 3661LL * 44100);

    SmpteOffsetMs = 3600000;
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 0, 0), "01:00:00:00");
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 0, kTtfLength), "00:00:00:00");
    EXPECT_EQ(ParseSyncSmpte(44100, "01:00:00:00", 0), 0);
    EXPECT_EQ(ParseSyncSmpte(44100, "01:00:00:00", kTtfLength), 158760000);
    // A negative offset in front of zero: the time before zero with a sign, no negative fields.
    SmpteOffsetMs = -1000;
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 0, 0), "-00:00:00:24");
    // Cleared so that the frame-type checks below are not shifted by the offset.
    SmpteOffsetMs = 0;

    // Rate and type are read together: 30 stays set while only the type changes from drop-frame to
    // plain 29.97. The later rate of 1000 makes the last field milliseconds although the type is
    // the one for 25 frames.
    SmpteFrameRate = 30;
    SmpteFrameType = kSmpteType30Drop;
    EXPECT_STREQ(FormatSyncSmpte(text, 48000, 2880000, 0), "00:00:59:28");
    EXPECT_EQ(ParseSyncSmpte(48000, "00:00:59:28", 0), 2879680);
    EXPECT_STREQ(FormatSyncSmpte(text, 48000, 2883360, 0), "00:01:00:02");
    SmpteFrameType = kSmpteType2997;
    EXPECT_STREQ(FormatSyncSmpte(text, 48000, 48048, 0), "00:00:01:00");
    EXPECT_EQ(ParseSyncSmpte(48000, "00:00:01:00", 0), 48048);
    SmpteFrameRate = 1000;
    SmpteFrameType = kSmpteType25;
    EXPECT_STREQ(FormatSyncSmpte(text, 44100, 66150, 0), "00:00:01:500");
    EXPECT_EQ(ParseSyncSmpte(44100, "00:00:01:500", 0), 66150);
}

// ---- Tables and conversions ----

TEST_F(TimeUnitsTest, FramesPerSecondOfUnit) {
    SmpteFrameRate = 24;  // what every unit without frames of its own reports
    // Both 29.97 units report 30, the count of frame numbers in a second and not the speed. The
    // fallback of 24 differs from the fixture's 25, so it shows that the global is read.
    const int32_t fps[][2] = {{9, 1000}, {12, 24}, {13, 25}, {14, 30}, {15, 30}, {16, 30}, {1, 24},
                              {2, 24}, {6, 24}, {7, 24}, {17, 24}, {18, 24}, {19, 24}, {3, 24}, {0, 24}};
    for (const auto& f : fps) EXPECT_EQ(FramesPerSecondOfUnit(f[0]), f[1]) << f[0];
}

TEST_F(TimeUnitsTest, UnitTableAndMenuCommands) {
    // Stops the test on a null entry, which the next lines would dereference.
    ASSERT_NE(FindTimeUnitInfo(kTuSmpte2997Drop), nullptr);
    EXPECT_EQ(FindTimeUnitInfo(kTuSmpte2997Drop)->tui_MenuCommand, 33647);
    EXPECT_STREQ(FindTimeUnitInfo(kTuSmpte2997Drop)->tui_MenuText, "SMPTE 29.97 drop");
    EXPECT_STREQ(FindTimeUnitInfo(kTuFeet16mm)->tui_MenuText, "Feet and Frames 16 mm (40 fpf)");
    EXPECT_EQ(FindTimeUnitInfo(kTuHm)->tui_MenuCommand, 0);
    EXPECT_EQ(FindTimeUnitInfo(kTuSamples)->tui_Separator, '.');
    EXPECT_EQ(FindTimeUnitInfo(kTuBarsBeats)->tui_Separator, ':');
    EXPECT_EQ(FindTimeUnitInfo(kTuFeet35mm)->tui_Separator, '+');
    EXPECT_EQ(FindTimeUnitInfo(kTuDistance)->tui_Separator, '.');
    EXPECT_EQ(TimeUnitOfMenuCommand(39744), kTuDistance);
    EXPECT_EQ(TimeUnitOfMenuCommand(32884), kTuSamples);
    // The unit kTuHm has menu command 0, meaning none, so looking up 0 must not find it. The
    // result 0 is itself an unassigned unit code.
    EXPECT_EQ(TimeUnitOfMenuCommand(0), 0);
    EXPECT_EQ(TimeUnitOfMenuCommand(32890), 0);
}

TEST_F(TimeUnitsTest, MillisecondAndSampleConversions) {
    auto pi = Project(44100, kTuSmpte25);
    EXPECT_EQ(MsToSamples(pi.get(), 1000), 44100);
    EXPECT_EQ(MsToSamples(pi.get(), -10), -441);
    EXPECT_EQ(MsToSamples(nullptr, 1000), 0);
    EXPECT_EQ(MsToSamplesF(pi.get(), 0.5), 22);            // 22.05 truncated
    EXPECT_EQ(MsToSamplesF(nullptr, 0.5), 0);
    EXPECT_EQ(MsToSamplesAtRate(48000, 10), 480);
    // With an explicit rate of 0 the result is 1 sample, unlike the null project above, which
    // gives 0.
    EXPECT_EQ(MsToSamplesAtRate(0, 10), 1);
    EXPECT_EQ(MsToSamplesAtRateF(48000, 0.03), 1);         // 1.44 truncated
    EXPECT_EQ(MsToSamplesAtRateF(0, 5.0), 1);
    EXPECT_EQ(SamplesToMs(pi.get(), 22050), 500);
    EXPECT_EQ(SamplesToMs(pi.get(), 22), 0);               // 0.499 ms
    EXPECT_EQ(SamplesToMs(pi.get(), 23), 1);               // 0.52 ms
    EXPECT_EQ(SamplesToMsF(pi.get(), 22050.0), 500);
    EXPECT_EQ(SamplesToMsAtRate(48000, 24), 1);
    EXPECT_EQ(SamplesToMsAtRate(48000, 23), 0);
    EXPECT_DOUBLE_EQ(SamplesToMsExact(pi.get(), 441), 10.0);
    // The exact version keeps the 0.499 ms that SamplesToMs rounds to 0.
    EXPECT_DOUBLE_EQ(SamplesToMsExact(pi.get(), 22), 22 * 1000.0 / 44100);
    EXPECT_EQ(FramesToSamples(pi.get(), 25), 44100);       // frames of 25 per second
    pi->pi_TimeUnit = kTuSmpte24;
    EXPECT_EQ(FramesToSamples(pi.get(), 1), 1837);         // 1837.5 truncated
    // Without a project and with rate 0 the count assumes 44100 Hz; a given rate takes over in the
    // next line.
    EXPECT_DOUBLE_EQ(SamplesToFilmFrames(nullptr, 44100, 0), 15.0);
    EXPECT_DOUBLE_EQ(SamplesToFilmFrames(nullptr, 48000, 48000), 15.0);
    // A project without a rate: nothing to divide by.
    pi->pi_Rate = 0;
    EXPECT_EQ(SamplesToMs(pi.get(), 22050), 0);
    EXPECT_EQ(FramesToSamples(pi.get(), 25), 0);
    char text[kTimeTextSize] = "x";
    EXPECT_STREQ(FormatSamplesAsMs(text, pi.get(), 44100, 0), "");
}

TEST_F(TimeUnitsTest, BarsToSamples) {
    EXPECT_DOUBLE_EQ(BarsToSamples(1, 120, 44100, 4, 4), 88200.0);   // 2 s
    // A tempo or signature of 0 stands for 120 and 4/4.
    EXPECT_DOUBLE_EQ(BarsToSamples(1, 0, 44100, 0, 0), 88200.0);     // the defaults
    EXPECT_DOUBLE_EQ(BarsToSamples(2, 90, 48000, 3, 4), 192000.0);   // 2 s a bar
    // The tempo counts quarter notes, so six eighths are three quarters of 0.5 s each, 1.5 s in
    // all.
    EXPECT_DOUBLE_EQ(BarsToSamples(1, 120, 48000, 6, 8), 72000.0);   // six eighths
    auto pi = Project(48000);
    pi->pi_Tempo = 90;
    pi->pi_TimeSigNum = 3;
    // Only the numerator was changed, so the bar is 3/4: 1.5 bars are 4.5 quarters of 32000
    // samples.
    EXPECT_DOUBLE_EQ(ProjectBarsToSamples(pi.get(), 1.5), 144000.0);
    EXPECT_DOUBLE_EQ(ProjectBarsToSamples(nullptr, 1.5), 0.0);
}

TEST_F(TimeUnitsTest, ByteSizes) {
    struct SizeRow { int64_t bytes; const char* text; };
    // A larger unit takes over only at two of it: 2097151 bytes are still "2048 KB", and one byte
    // more is "2.0 MB". The decimal is dropped at larger values such as 10. Of the negative sizes,
    // -1 marks an unknown size, while -1536 is formatted with a sign.
    const SizeRow rows[] = {
        {0, "0.0 KB"},
        {1536, "1.5 KB"},
        {2097151, "2048 KB"},
        {2097152, "2.0 MB"},
        {10485760, "10 MB"},
        {2147483647, "2048 MB"},
        {2147483648, "2.0 GB"},
        {5368709120, "5.0 GB"},
        {-1, "???"},
        {-1536, "-1.5 KB"},
        {INT64_MIN, "-8589934592 GB"},
    };
    char text[kTimeTextSize];
    for (const SizeRow& r : rows) EXPECT_STREQ(FormatByteSize(text, r.bytes), r.text) << r.bytes;
}

// ---- Limits ----

TEST_F(TimeUnitsTest, PositionsNearTheLimitsOf64Bits) {
    // 2^63 - 1 samples at 44100 Hz are 58096321723.7 hours.
    EXPECT_EQ(InUnit(kTuSmpte25, INT64_MAX, 44100).rfind("58096321723:", 0), 0u);
    // Searching backwards from index 0 tests only the start of the text, so the hours are checked
    // and the later fields left open. INT64_MIN has no positive counterpart, so it must not simply
    // be negated.
    EXPECT_EQ(InUnit(kTuSmpte25, INT64_MIN, 44100).rfind("-58096321723:", 0), 0u);
    EXPECT_EQ(ParseTimeInUnit(kTuSamples, nullptr, "99999999999999999999", 0, 44100), INT64_MAX);
    // The digits are limited before the sign is applied, which gives -INT64_MAX and not INT64_MIN.
    EXPECT_EQ(ParseTimeInUnit(kTuSamples, nullptr, "-99999999999999999999", 0, 44100), -INT64_MAX);
}

TEST_F(TimeUnitsTest, TextsAreCutToTheBufferSize) {
    // The array is larger than the sizes passed below, so the byte just past each limit can be
    // inspected.
    char text[16];
    std::memset(text, 'x', sizeof text);
    // A size of 8 includes the terminator and leaves seven characters, the minus among them.
    FormatSampleCount64(text, INT64_MIN, 8);
    EXPECT_STREQ(text, "-922337");
    EXPECT_EQ(text[8], 'x');
    std::memset(text, 'x', sizeof text);
    // The full text would be "+1.000 ms"; sign, digits and suffix share the one limit, and three
    // characters fit.
    FormatTimeInUnit(text, kTuMilliseconds, nullptr, 44100, kTtfPlusSign, 1, 44100, 4);
    EXPECT_STREQ(text, "+1.");
    EXPECT_EQ(text[4], 'x');
}

} // namespace
