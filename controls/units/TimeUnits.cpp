/*
 * Converts between sample positions and the texts a user reads or types, in units from plain
 * samples to time code, film feet and bars. Most routes go through milliseconds as a double:
 * formatters scale samples up, split the value into fields and print it, and parsers read fields
 * from the right, sum them to milliseconds and scale back. FormatProjectTime and ParseProjectTime
 * take unit and rate from the project, while FormatTimeInUnit and ParseTimeInUnit take them from
 * the caller. A change to a formatter's factor or offset needs the inverse change in its parser.
 */
#include "controls/units/TimeUnits.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ProjektInfo.h"
#include "midi/Smpte.h"

// Each row holds a unit, its menu command, its menu label and a separator character. Lookups
// search by value, so the row order is free for them. The kTuHm row has command 0 and a null
// label, so code that builds a menu from the table must skip it.
const TimeUnitInfo TimeUnitTable[kTimeUnitCount] = {
    {kTuSamples, 32884, "&Samples", '.'},
    {kTuMilliseconds, 32885, "&Milliseconds", '.'},
    {kTuBarsBeats, 32889, "&Bars/Beats", ':'},
    {kTuCdMsf, 33152, "&CD MSF", ':'},
    {kTuSmpteMs, 33505, "SMPTE/M&illiseconds", ':'},
    {kTuFeet16mm, 33586, "Feet and Frames 16 mm (40 fpf)", '+'},
    {kTuFeet35mm, 33587, "Feet and Frames 35 mm (16 fpf)", '+'},
    {kTuSmpte24, 32886, "SMPTE 24", ':'},
    {kTuSmpte25, 32887, "SMPTE 25", ':'},
    {kTuSmpte2997Drop, 33647, "SMPTE 29.97 drop", ':'},
    {kTuSmpte2997, 33648, "SMPTE 29.97 non drop", ':'},
    {kTuSmpte30, 32888, "SMPTE 30", ':'},
    {kTuHms, 33673, "Hours/Min/Sec", ':'},
    {kTuHm, 0, nullptr, ':'},
    {kTuDistance, 39744, "Sonic distance (meter)", '.'},
};

namespace {

constexpr int32_t kDefaultRate = 44100;
constexpr double kMetresPerMs = 0.337;
// The reciprocal of kMetresPerMs (1 / 0.337); change both together or distances no longer read
// back as they were shown.
constexpr double kMsPerMetre = 2.9673590504451037;

// Converts toward zero with saturation. A cast of a double outside the int64 range is undefined in
// C++, and INT64_MAX itself has no exact double, so the limits are tested against 2^63. NaN fails
// x == x and gives 0.
int64_t Trunc(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775808.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}

// Rounds halves up for x >= 0. Truncation goes toward zero, so -2.0 would give -1; RoundSigned
// mirrors negative values for this reason.
int64_t Round(double x) { return Trunc(x + 0.5); }

// Parsed sample counts: rounded by magnitude so that a sign does not shift the result, and
// 0 for what did not compute (a zero tempo or tick count of a project, for instance).
int64_t RoundSigned(double x) {
    if (!std::isfinite(x)) return 0;
    return x < 0 ? -Round(-x) : Round(x);
}

int64_t Clamp128(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// INT64_MIN has no positive counterpart, so it turns into INT64_MAX instead of overflowing.
int64_t Negate(int64_t v) { return v == INT64_MIN ? INT64_MAX : -v; }
int64_t Up(int64_t v) { return v == INT64_MAX ? v : v + 1; }

// Converts before it negates, so that INT64_MIN gives 2^63 without integer overflow.
double Magnitude(int64_t v) { return v < 0 ? -static_cast<double>(v) : static_cast<double>(v); }

// A rate of 0 means "not given": the project's rate is taken next, then 44100. The result is
// therefore never 0, and callers divide by it without a test.
int32_t RateOf(const ProjektInfo* pi, int32_t rate) {
    if (rate) return rate;
    if (pi && pi->pi_Rate) return pi->pi_Rate;
    return kDefaultRate;
}

// Cuts the text off at size and always terminates it. A null or zero-sized buffer is left alone,
// and text comes back in either case so that formatters can return the call directly. The
// attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 3, 4))) char* Put(char* text, size_t size, const char* format, ...) {
    if (!text || !size) return text;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
    return text;
}

char* Empty(char* text, size_t size) {
    if (text && size) text[0] = 0;
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// All digits of the text as one decimal number, saturating; other characters are passed over.
int64_t ReadAllDigits(const char* text) {
    int64_t v = 0;
    for (const char* p = text; p && *p; ++p)
        if (IsDigit(*p)) v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (*p - '0');
    return v;
}

// One field: optional white space and sign, then digits up to the first other character.
// Wraps like integer arithmetic; callers narrow it to the width of their field.
uint64_t ReadSignedField(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t v = 0;
    for (; p < end && IsDigit(*p); ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
    return negative ? 0 - v : v;
}

// Calls field(index, begin, end) for each field from the right: the characters after each
// separator up to the next, with a separator standing in front of the text. Stops when
// field returns false.
template <typename IsSeparator, typename Field>
void ScanFieldsFromRight(const char* text, size_t length, IsSeparator isSeparator, Field field) {
    const char* fieldEnd = text + length;
    int32_t index = 0;
    // The index is signed because the scan runs down to -1, the separator imagined before the
    // text. "1:02:03" gives "03", "02" and "1" as fields 0, 1 and 2; an empty text still gives one
    // empty field, which ReadSignedField reads as 0.
    for (ptrdiff_t i = static_cast<ptrdiff_t>(length) - 1; i >= -1; --i) {
        if (i >= 0 && !isSeparator(text[i])) continue;
        if (!field(index++, text + i + 1, fieldEnd)) return;
        fieldEnd = text + i;
    }
}

bool IsColon(char c) { return c == ':'; }

// The range test relies on the constants from kTuSmpte24 to kTuHm following each other with no
// other kind of unit between them.
bool IsTimeCodeUnit(int32_t unit) { return unit == kTuSmpteMs || (unit >= kTuSmpte24 && unit <= kTuHm); }

// Time-code fields as ParseSmpte and ParseSyncSmpte read them; `first` is the slot of the
// rightmost field (0 frames, 1 seconds, 2 minutes, 3 hours).
SmpteTime ReadTimeCodeFields(const char* text, int32_t first) {
    SmpteTime st{};
    size_t length = std::strlen(text);
    // A trailing colon would otherwise count as an empty rightmost field and move the others up
    // one slot: "1:30:" reads like "1:30".
    if (length && text[length - 1] == ':') --length;
    ScanFieldsFromRight(text, length, IsColon, [&](int32_t index, const char* b, const char* e) {
        const int32_t slot = first + index;
        const uint64_t v = ReadSignedField(b, e);
        // Values are narrowed to their field's width but not limited to 59, so 90 seconds stays 90
        // and counts as a minute and a half, while 300 seconds wraps to 44. A fifth field ends the
        // scan.
        switch (slot) {
        case 0: st.st_Frames = static_cast<uint16_t>(v); break;
        case 1: st.st_Seconds = static_cast<uint8_t>(v); break;
        case 2: st.st_Minutes = static_cast<uint8_t>(v); break;
        case 3: st.st_Hours = static_cast<uint8_t>(v); break;
        default: return false;
        }
        return true;
    });
    return st;
}

// With 1000 frames per second the frame field holds plain milliseconds, so SMPTE/milliseconds
// needs no case of its own. A rate of 0 or less leaves the frames out.
double TimeCodeFieldsMs(const SmpteTime& st, int32_t fps) {
    double ms = st.st_Seconds * 1000.0 + st.st_Minutes * 60000.0 + st.st_Hours * 3600000.0;
    if (fps > 0) ms += st.st_Frames * 1000.0 / fps;
    return ms;
}

// The first matching form wins: noFrames before hoursMinutes before millis. Fields are padded to a
// minimum width and not cut, so hours above 99 take more digits.
char* PutTimeCode(char* text, size_t size, const char* sign, int64_t h, int64_t m, int64_t s, int64_t f,
                  bool noFrames, bool hoursMinutes, bool millis) {
    if (noFrames) return Put(text, size, "%s%02lld:%02lld:%02lld", sign, (long long)h, (long long)m, (long long)s);
    if (hoursMinutes) return Put(text, size, "%s%02lld:%02lld", sign, (long long)h, (long long)m);
    if (millis)
        return Put(text, size, "%s%02lld:%02lld:%02lld:%03lld", sign, (long long)h, (long long)m, (long long)s,
                   (long long)f);
    return Put(text, size, "%s%02lld:%02lld:%02lld:%02lld", sign, (long long)h, (long long)m, (long long)s,
               (long long)f);
}

// 0.015 frames per millisecond make 15 frames a second; ParseFeetFrames uses the inverse, 66.67 ms
// a frame.
double FilmFrames(double position, int32_t rate) { return position * 1000.0 / rate * 0.015; }

char* FormatMsDecimals(char* text, size_t size, int32_t rate, double position) {
    // The small addend lifts values that binary fractions leave just under a rounding step. 22050
    // samples at 44100 become 500.001 and print as "500.00".
    return Put(text, size, "%.2f", position * (1000.0 / rate) + 0.001);
}

// Takes the point as a decimal point, where ReadAllDigits skips it as a thousands mark: "1.50" is
// 1.5 ms here and 150 ms there. The number ends at the first character that can't belong to it,
// and null text counts as 0.
int64_t ParseFloatMs(int32_t rate, const char* text, double factor) {
    const float value = text ? std::strtof(text, nullptr) : 0.0f;
    return Trunc(rate * static_cast<double>(value) * 0.001 * factor);
}

} // namespace

const TimeUnitInfo* FindTimeUnitInfo(int32_t unit) {
    for (const TimeUnitInfo& info : TimeUnitTable)
        if (info.tui_Unit == unit) return &info;
    return nullptr;
}

int32_t TimeUnitOfMenuCommand(int32_t command) {
    // Command 0 has to leave early, since it would match the kTuHm row, which has no menu command.
    if (!command) return 0;
    for (const TimeUnitInfo& info : TimeUnitTable)
        if (info.tui_MenuCommand == command) return info.tui_Unit;
    return 0;
}

// Both 29.97 units count 30 frames to the second; their slower pace is applied to the milliseconds
// by the callers. Units without a rate of their own take the global SmpteFrameRate.
int32_t FramesPerSecondOfUnit(int32_t unit) {
    switch (unit) {
    case kTuSmpteMs: return 1000;
    case kTuSmpte24: return 24;
    case kTuSmpte25: return 25;
    case kTuSmpte2997Drop: case kTuSmpte2997: case kTuSmpte30: return 30;
    default: return SmpteFrameRate;
    }
}

// ---- Formatting ----

char* FormatSampleCount(char* text, int32_t count, size_t size) { return FormatSampleCount64(text, count, size); }

char* FormatSampleCount64(char* text, int64_t count, size_t size) {
    // Unsigned subtraction gives the right magnitude even for INT64_MIN, where plain negation
    // would overflow.
    const uint64_t m = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const char* sign = count < 0 ? "-" : "";
    using ull = unsigned long long;
    // The leading group is printed without padding and the later ones with three digits, so
    // 1234567 gives "1.234.567" and 1000005 gives "1.000.005". From 10^12 on, the first group
    // takes all the remaining digits.
    if (m < 1000ull) return Put(text, size, "%s%llu", sign, (ull)m);
    if (m < 1000000ull) return Put(text, size, "%s%llu.%03llu", sign, (ull)(m / 1000), (ull)(m % 1000));
    if (m < 1000000000ull)
        return Put(text, size, "%s%llu.%03llu.%03llu", sign, (ull)(m / 1000000), (ull)(m / 1000 % 1000),
                   (ull)(m % 1000));
    if (m < 1000000000000ull)
        return Put(text, size, "%s%llu.%03llu.%03llu.%03llu", sign, (ull)(m / 1000000000),
                   (ull)(m / 1000000 % 1000), (ull)(m / 1000 % 1000), (ull)(m % 1000));
    return Put(text, size, "%s%llu.%03llu.%03llu.%03llu.%03llu", sign, (ull)(m / 1000000000000ull),
               (ull)(m / 1000000000 % 1000), (ull)(m / 1000000 % 1000), (ull)(m / 1000 % 1000), (ull)(m % 1000));
}

char* FormatSamplesAsMs(char* text, const ProjektInfo* pi, int32_t position, int32_t suffix, size_t size) {
    if (!pi) return Empty(text, size);
    return FormatSamplesAsMsAtRate(text, pi->pi_Rate, position, suffix, size);
}

char* FormatSamplesAsMsAtRate(char* text, int32_t rate, int64_t position, int32_t suffix, size_t size) {
    if (!rate) return Empty(text, size);
    char digits[kTimeTextSize];
    // The magnitude is rounded and the sign put in front afterwards, so that positive and negative
    // positions round alike. 66150 samples at 44100 show as "1.500".
    FormatSampleCount64(digits, Round(Magnitude(position) * 1000.0 / rate), sizeof digits);
    return Put(text, size, "%s%s%s", position < 0 ? "-" : "", digits, suffix ? " ms" : "");
}

char* FormatBarsBeats(char* text, const ProjektInfo* pi, int64_t position, int32_t zeroBased, int32_t rate,
                      size_t size) {
    rate = RateOf(pi, rate);
    double tempo = 120.0;
    int64_t num = 4, den = 4, ticks = 384;
    if (pi) {
        tempo = pi->pi_Tempo;
        num = pi->pi_TimeSigNum < 1 ? 1 : pi->pi_TimeSigNum;
        den = pi->pi_TimeSigDen < 1 ? 1 : pi->pi_TimeSigDen;
        // A tick count below 1 would divide by zero below.
        ticks = pi->pi_TicksPerBeat < 1 ? 1 : pi->pi_TicksPerBeat;
    }
    // Half a sample is added so that a position stored as a whole sample number doesn't fall just
    // short of the bar or tick it stands for.
    const double ms = (Magnitude(position) + 0.5) * 1000.0 / rate;
    // The factor is 1 / 240000: 60000 ms a minute times the 4 quarters of a whole note. At 44100,
    // tempo 120 and 4/4, position 88200 is 2000.01 ms, which gives bar 1 with nothing left over
    // and prints as "002:01:000" when counted from one.
    int64_t bar = Trunc(ms * tempo / num * den * 0.000004166666666666667);
    const double barStart = static_cast<double>(bar) * num * 60000.0 / tempo * 4.0 / den;
    int64_t tick = Trunc((ms - barStart) * ticks * tempo * 0.000016666666666666667);
    // Tempo and ticks count quarter notes, while a beat is a 1/den note and so spans 4 * ticks /
    // den ticks. The product is taken in 128 bits because tick may already be saturated.
    int64_t beat = Clamp128(static_cast<__int128>(tick) * den / ticks / 4);
    tick = Clamp128(tick - static_cast<__int128>(4) * beat * ticks / den);
    const int64_t beatTicks = 4 * ticks / den;
    // When ticks don't divide evenly, the truncated divisions can leave a full beat in tick. With
    // 100 ticks and den 32, tick 24 first splits into beat 1 and tick 12; beatTicks is 12, so it
    // carries to beat 2, tick 0. The beat test must follow, since this carry can fill the bar.
    if (tick >= beatTicks) {
        tick -= beatTicks;
        beat = Up(beat);
    }
    if (beat >= num) {
        beat -= num;
        bar = Up(bar);
    }
    if (!zeroBased) {
        bar = Up(bar);
        beat = Up(beat);
    }
    return Put(text, size, "%s%03lld:%02lld:%03lld", position < 0 ? "-" : "", (long long)bar, (long long)beat,
               (long long)tick);
}

char* FormatSmpte(char* text, const ProjektInfo* pi, double position, uint32_t flags, int32_t unit, int32_t rate,
                  size_t size) {
    rate = RateOf(pi, rate);
    if (!unit && pi) unit = pi->pi_TimeUnit;
    const int64_t fps = FramesPerSecondOfUnit(unit);
    double ms = position * 1000.0 / rate;
    // The project's offset applies to positions and not to lengths. It goes on before the sign is
    // taken, so a negative offset can turn an early position negative.
    if (!(flags & kTtfLength) && pi) ms += pi->pi_SmpteOffset;
    const char* sign = "";
    if (ms < 0) {
        sign = "-";
        ms = -ms;
    }
    // 29.97 time code runs 0.1 % slow against the clock, so the milliseconds shrink before they
    // are split at 30 frames. The 0.1 ms keeps a frame's first sample from showing the frame
    // before; ParseSmpte divides by 0.999 in turn.
    if (unit == kTuSmpte2997) ms = ms * 0.999 + 0.1;
    const int64_t secs = Trunc(ms * 0.001);
    // The tiny addend makes up for fractions that land just below a whole frame. As it could also
    // push the last frame up to fps, the value is clamped next. At 25 frames, 1500 ms gives second
    // 1 and frame 12.
    int64_t frames = Trunc((ms * 0.001 - static_cast<double>(secs)) * fps + 0.000001);
    if (frames > fps - 1) frames = fps - 1;
    if (frames < 0) frames = 0;
    int64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    // Drop frame skips certain frame numbers, which the plain division can't express, so MsToSmpte
    // replaces all four fields.
    if (unit == kTuSmpte2997Drop) {
        SmpteTime st;
        MsToSmpte(&st, ms, kSmpteType30Drop, 0);
        h = st.st_Hours, m = st.st_Minutes, s = st.st_Seconds, frames = st.st_Frames;
    }
    return PutTimeCode(text, size, sign, h, m, s, frames, (flags & kTtfNoFrames) || unit == kTuHms, unit == kTuHm,
                       fps == 1000);
}

char* FormatSmpteSamples(char* text, const ProjektInfo* pi, int32_t position, uint32_t flags, int32_t unit,
                         size_t size) {
    return FormatSmpte(text, pi, position, flags, unit, 0, size);
}

// Works without a project: frame rate, frame type and offset come from the globals that
// ParseSyncSmpte reads too. A rate of 0 gives a zero time code instead of an empty text.
char* FormatSyncSmpte(char* text, int32_t rate, int32_t position, uint32_t flags, size_t size) {
    if (!rate) return Put(text, size, "00:00:00:00");
    const int32_t fps = SmpteFrameRate, type = SmpteFrameType;
    // Half a sample is added to the magnitude and the sign restored after it, so both directions
    // move away from zero by the same amount.
    double ms = (Magnitude(position) + 0.5) * 1000.0 / rate;
    if (position < 0) ms = -ms;
    // The offset goes on before the sign is taken, so that a negative offset cannot give
    // negative fields.
    if (!(flags & kTtfLength)) ms += SmpteOffsetMs;
    const char* sign = "";
    if (ms < 0) {
        sign = "-";
        ms = -ms;
    }
    if (type == kSmpteType2997) ms = ms * 0.999 + 0.1;
    const int64_t secs = Trunc(ms * 0.001);
    int64_t frames = Trunc((ms * 0.001 - static_cast<double>(secs)) * fps);
    int64_t h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    if (type == kSmpteType30Drop) {
        SmpteTime st;
        MsToSmpte(&st, ms, kSmpteType30Drop, 0);
        h = st.st_Hours, m = st.st_Minutes, s = st.st_Seconds, frames = st.st_Frames;
    }
    return PutTimeCode(text, size, sign, h, m, s, frames, flags & kTtfNoFrames, false, fps == 1000);
}

char* FormatCdMsf(char* text, int32_t rate, int64_t position, size_t size) {
    if (!rate) return Empty(text, size);
    const double x = Magnitude(position) * 1000.0 / rate + 0.5;
    const int64_t secs = Trunc(x * 0.001);
    // 0.075 is 75 frames a second per millisecond. Seconds and frames come from the same rounded
    // x, so they turn over together; 61 seconds show as "01:01:00". Minutes run on past 59, as
    // there is no hour field.
    const int64_t frames = Trunc(x * 0.075) % 75;
    return Put(text, size, "%s%02lld:%02lld:%02lld", position < 0 ? "-" : "", (long long)(secs / 60),
               (long long)(secs % 60), (long long)frames);
}

char* FormatProjectCdMsf(char* text, const ProjektInfo* pi, int32_t position, size_t size) {
    if (!pi) return Empty(text, size);
    return FormatCdMsf(text, pi->pi_Rate, position, size);
}

char* FormatFeetFrames(char* text, const ProjektInfo* pi, int64_t position, int32_t is35mm, int32_t rate,
                       size_t size) {
    const int64_t perFoot = is35mm ? 16 : 40;
    // Rounds to whole frames before the split, so a rounded-up last frame carries into the feet.
    // Two seconds are 30 frames: "1+14" at 16 a foot, "0+30" at 40.
    const int64_t n = Round(FilmFrames(Magnitude(position), RateOf(pi, rate)));
    const int64_t feet = n / perFoot, frames = n % perFoot;
    const char* sign = position < 0 ? "-" : "";
    if (feet < 1000) return Put(text, size, "%s%lld+%02lld", sign, (long long)feet, (long long)frames);
    return Put(text, size, "%s%lld.%03lld+%02lld", sign, (long long)(feet / 1000), (long long)(feet % 1000),
               (long long)frames);
}

char* FormatProjectTime(char* text, const ProjektInfo* pi, int32_t position, uint32_t flags, int32_t suffix,
                        size_t size) {
    if (!pi) return Empty(text, size);
    const int32_t unit = pi->pi_TimeUnit;
    switch (unit) {
    case kTuSamples: return FormatSampleCount(text, position, size);
    case kTuMilliseconds: return FormatSamplesAsMs(text, pi, position, suffix, size);
    // Any flag at all makes bars count from zero here, whereas FormatTimeInUnit looks at
    // kTtfLength alone. ParseProjectTime has the same rule, and the two must agree.
    case kTuBarsBeats: return FormatBarsBeats(text, pi, position, flags != 0, 0, size);
    case kTuCdMsf: return FormatProjectCdMsf(text, pi, position, size);
    case kTuSmpteMs: case kTuSmpte24: case kTuSmpte25: case kTuSmpte2997Drop: case kTuSmpte2997: case kTuSmpte30:
        return FormatSmpteSamples(text, pi, position, flags, 0, size);
    case kTuHms: case kTuHm: return FormatSmpteSamples(text, pi, position, flags, unit, size);
    case kTuFeet16mm: case kTuFeet35mm: return FormatFeetFrames(text, pi, position, unit == kTuFeet35mm, 0, size);
    case kTuDistance:
        // Scales the sample position so that the millisecond formatter prints metres: at 44100,
        // one second becomes 14861 samples, which shows as 337.
        return FormatSamplesAsMs(text, pi, static_cast<int32_t>(Trunc(position * kMetresPerMs)), suffix, size);
    default: return Empty(text, size);
    }
}

char* FormatTimeInUnit(char* text, int32_t unit, const ProjektInfo* pi, int64_t position, uint32_t flags,
                       int32_t suffix, int32_t rate, size_t size) {
    if (!text || !size) return text;
    if (!FindTimeUnitInfo(unit)) return Empty(text, size);
    rate = RateOf(pi, rate);
    char* out = text;
    // The plus is written straight into the buffer and the rest formatted behind it with one byte
    // less, while the function still returns the start. Zero gets no sign, and a one-byte buffer
    // keeps its room for the terminator.
    if ((flags & kTtfPlusSign) && position > 0 && size > 1) {
        *out++ = '+';
        --size;
    }
    switch (unit) {
    case kTuSamples: FormatSampleCount64(out, position, size); break;
    case kTuMilliseconds:
        if (flags & kTtfTwoDecimals) FormatMsDecimals(out, size, rate, static_cast<double>(position));
        else FormatSamplesAsMsAtRate(out, rate, position, suffix, size);
        break;
    case kTuBarsBeats: FormatBarsBeats(out, pi, position, flags & kTtfLength, rate, size); break;
    case kTuCdMsf: FormatCdMsf(out, rate, position, size); break;
    case kTuFeet16mm: case kTuFeet35mm: FormatFeetFrames(out, pi, position, unit == kTuFeet35mm, rate, size); break;
    case kTuDistance: {
        const int64_t p = Trunc(static_cast<double>(position) * kMetresPerMs);
        if (flags & kTtfTwoDecimals) FormatMsDecimals(out, size, rate, static_cast<double>(p));
        else FormatSamplesAsMsAtRate(out, rate, p, suffix, size);
        break;
    }
    // The table lookup above has already turned unknown units away. Only the kTtfLength bit is
    // passed on, so kTtfNoFrames has no effect here.
    default:  // the time-code units
        FormatSmpte(out, pi, static_cast<double>(position), flags & kTtfLength, unit, rate, size);
        break;
    }
    return text;
}

char* FormatByteSize(char* text, int64_t bytes, size_t size) {
    if (bytes == -1) return Put(text, size, "???");
    const char* sign = bytes < 0 ? "-" : "";
    const uint64_t b = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    double x;
    const char* unit;
    // Each unit is kept up to 2048 of it before the next one starts: 2097151 bytes show as "2048
    // KB", one more as "2.0 MB". Values below 10 get one decimal.
    if (b < 2097152u) {
        x = static_cast<double>(b) / 1024.0;
        unit = "KB";
    } else if (b < 2147483648u) {
        x = static_cast<double>(b / 1024) / 1024.0;
        unit = "MB";
    } else {
        x = static_cast<double>(b / 1048576) / 1024.0;
        unit = "GB";
    }
    return Put(text, size, x < 10 ? "%s%.1f %s" : "%s%.0f %s", sign, x, unit);
}

// ---- Parsing ----

int64_t ParseSampleCount(const char* text) {
    if (!text) return 0;
    uint64_t v = 0;  // saturates at 2^63, the magnitude of the most negative count
    constexpr uint64_t kLimit = uint64_t(1) << 63;
    bool negative = false;
    for (const char* p = text; *p; ++p) {
        // A minus counts until the first nonzero digit, so one between later digits is passed over
        // like a thousands mark: "-1.234" is -1234 and "1-2" is 12.
        if (*p == '-' && v == 0) negative = true;
        if (!IsDigit(*p)) continue;
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        v = v > (kLimit - d) / 10 ? kLimit : v * 10 + d;
    }
    // A magnitude of 2^63 fits int64 as a negative number alone, so both signs need their own
    // limit before the cast.
    if (negative) return v == kLimit ? INT64_MIN : -static_cast<int64_t>(v);
    return v >= kLimit ? INT64_MAX : static_cast<int64_t>(v);
}

int64_t ParseMsAtRate(int32_t rate, const char* text) {
    // The product of a saturated number and the rate needs more than 64 bits. Fractions of a
    // sample are cut off: "1.500" at 44100 gives 66150.
    return Clamp128(static_cast<__int128>(ReadAllDigits(text)) * rate / 1000);
}

int64_t ParseMsToSamples(const ProjektInfo* pi, const char* text) { return pi ? ParseMsAtRate(pi->pi_Rate, text) : 0; }

int64_t ParseBarsBeats(const ProjektInfo* pi, const char* text, int32_t zeroBased, int32_t rate) {
    if (!text) return 0;
    rate = RateOf(pi, rate);
    float tempo = 120.0f;
    double num = 4, den = 4, ticks = 384;
    if (pi) {
        tempo = static_cast<float>(pi->pi_Tempo);
        num = pi->pi_TimeSigNum, den = pi->pi_TimeSigDen, ticks = pi->pi_TicksPerBeat;
    }
    const int32_t one = zeroBased ? 0 : 1;
    double ms = 0;
    // The rightmost field is ticks, so a lone number is read as ticks and not as bars. With tempo
    // 120, 4/4 and 44100, "002:01:000" adds nothing for ticks and beat and 2000 ms for one full
    // bar, which gives 88200. Fields are narrowed to 16 bits, and the scan stops after the bar.
    ScanFieldsFromRight(text, std::strlen(text), IsColon, [&](int32_t index, const char* b, const char* e) {
        const double v = static_cast<int16_t>(ReadSignedField(b, e));
        switch (index) {
        case 0: ms = v * 60000.0 / ticks / tempo; return true;
        case 1: ms += (v - one) * 60000.0 / tempo * 4.0 / den; return true;
        case 2: ms += (v - one) * num * 60000.0 / tempo * 4.0 / den; return false;
        default: return false;
        }
    });
    const int64_t samples = RoundSigned(rate * ms * 0.001);
    return samples < 0 ? 0 : samples;
}

int64_t ParseSmpte(const ProjektInfo* pi, const char* text, uint32_t flags, int32_t unit, int32_t rate) {
    if (!text) return 0;
    rate = RateOf(pi, rate);
    if (!unit && pi) unit = pi->pi_TimeUnit;
    const int32_t fps = FramesPerSecondOfUnit(unit);
    const bool negative = text[0] == '-';
    if (negative) ++text;
    // Picks the slot of the rightmost field to match the form FormatSmpte prints: "1:30" is one
    // minute thirty in kTuHms, one hour thirty in kTuHm, and otherwise one second and 30 frames.
    const int32_t first = (flags & kTtfNoFrames) || unit == kTuHms ? 1 : unit == kTuHm ? 2 : 0;
    const SmpteTime st = ReadTimeCodeFields(text, first);
    double ms = TimeCodeFieldsMs(st, fps);
    if (unit == kTuSmpte2997) ms *= 1.001001001001001;
    // Replaces the sum above, since the skipped frame numbers make field weights alone wrong for
    // drop frame.
    if (unit == kTuSmpte2997Drop) ms = SmpteToMs(st, kSmpteType30Drop);
    // The sign belongs to the text, the offset to the project: negate first so that negative
    // texts read back what FormatSmpte shows.
    if (negative) ms = -ms;
    if (!(flags & kTtfLength) && pi) ms -= pi->pi_SmpteOffset;
    return RoundSigned(ms * rate * 0.001);
}

// Reads what FormatSyncSmpte shows, from the same globals, and takes the offset off again unless
// the text is a length.
int64_t ParseSyncSmpte(int32_t rate, const char* text, uint32_t flags) {
    if (!text) return 0;
    const int32_t fps = SmpteFrameRate, type = SmpteFrameType;
    const SmpteTime st = ReadTimeCodeFields(text, (flags & kTtfNoFrames) ? 1 : 0);
    double ms = TimeCodeFieldsMs(st, fps);
    if (type == kSmpteType2997) ms *= 1.001001001001001;
    if (type == kSmpteType30Drop) ms = SmpteToMs(st, kSmpteType30Drop);
    if (!(flags & kTtfLength)) ms -= SmpteOffsetMs;
    return RoundSigned(rate * ms * 0.001);
}

int64_t ParseCdMsf(const ProjektInfo* pi, const char* text, int32_t rate) {
    if (!text) return 0;
    rate = RateOf(pi, rate);
    double ms = 0;
    // Weights in milliseconds, from the right: a frame of 1/75 second, a second, a minute, an
    // hour. The fourth field is accepted although FormatCdMsf doesn't write one.
    static constexpr double kWeights[] = {1000.0 / 75, 1000.0, 60000.0, 3600000.0};
    ScanFieldsFromRight(text, std::strlen(text), IsColon, [&](int32_t index, const char* b, const char* e) {
        if (index > 3) return false;
        ms += static_cast<int32_t>(ReadSignedField(b, e)) * kWeights[index];
        return true;
    });
    return RoundSigned(rate * ms * 0.001);
}

int64_t ParseFeetFrames(const ProjektInfo* pi, const char* text, int32_t is35mm, int32_t rate) {
    if (!text) return 0;
    rate = RateOf(pi, rate);
    double frames = 0, feet = 0;
    // Any character that isn't a digit separates, so the plus and the thousands point both work:
    // "1.234+05" gives 5 frames, 234 feet and another 1000 feet. Fields hold nothing but digits
    // for that reason and are summed without a test.
    ScanFieldsFromRight(text, std::strlen(text), [](char c) { return !IsDigit(c); },
                        [&](int32_t index, const char* b, const char* e) {
                            double v = 0;
                            for (const char* p = b; p < e; ++p) v = v * 10 + (*p - '0');
                            if (index == 0) frames = v;
                            else if (index == 1) feet += v;
                            else if (index == 2) feet += v * 1000;
                            return index < 2;
                        });
    const double total = feet * (is35mm ? 16 : 40) + frames;
    return MsToSamplesAtRateF(rate, total * 66.66666666666667);
}

int64_t ParseProjectTime(const ProjektInfo* pi, const char* text, uint32_t flags) {
    if (!pi || !text) return 0;
    const int32_t unit = pi->pi_TimeUnit;
    switch (unit) {
    case kTuSamples: return ParseSampleCount(text);
    case kTuMilliseconds: return ParseMsToSamples(pi, text);
    case kTuBarsBeats: return ParseBarsBeats(pi, text, flags != 0, 0);
    case kTuCdMsf: return ParseCdMsf(pi, text, 0);
    case kTuSmpteMs: case kTuSmpte24: case kTuSmpte25: case kTuSmpte2997Drop: case kTuSmpte2997: case kTuSmpte30:
        return ParseSmpte(pi, text, flags, 0, 0);
    case kTuHms: case kTuHm: return ParseSmpte(pi, text, flags, unit, 0);
    case kTuFeet16mm: case kTuFeet35mm: return ParseFeetFrames(pi, text, unit == kTuFeet35mm, 0);
    case kTuDistance:
        // The digits are metres read as if they were milliseconds, then stretched to time. "337"
        // at 44100 gives 14861 and then 44097, a few samples short of one second because both
        // steps truncate.
        return Trunc(static_cast<int32_t>(ParseMsToSamples(pi, text)) * kMsPerMetre);
    default: return 0;
    }
}

// Handles one leading minus itself, negates with saturation, and narrows the result to 32 bits, so
// it suits positions that fit int32.
int32_t ParseProjectTimeSigned(const ProjektInfo* pi, const char* text, uint32_t flags) {
    if (!text) return 0;
    const bool negative = text[0] == '-';
    const int64_t v = ParseProjectTime(pi, negative ? text + 1 : text, flags);
    return static_cast<int32_t>(negative ? Negate(v) : v);
}

int64_t ParseTimeInUnit(int32_t unit, const ProjektInfo* pi, const char* text, uint32_t flags, int32_t rate) {
    if (!text) return 0;
    const bool negative = text[0] == '-';
    if (negative) ++text;
    rate = RateOf(pi, rate);
    int64_t v = 0;
    switch (unit) {
    case kTuSamples: v = ParseSampleCount(text); break;
    case kTuMilliseconds:
        v = (flags & kTtfTwoDecimals) ? ParseFloatMs(rate, text, 1.0) : ParseMsAtRate(rate, text);
        break;
    case kTuBarsBeats: v = ParseBarsBeats(pi, text, flags & kTtfLength, rate); break;
    case kTuCdMsf: v = ParseCdMsf(pi, text, rate); break;
    case kTuFeet16mm: case kTuFeet35mm: v = ParseFeetFrames(pi, text, unit == kTuFeet35mm, rate); break;
    case kTuDistance:
        v = (flags & kTtfTwoDecimals) ? ParseFloatMs(rate, text, kMsPerMetre)
                                      : Trunc(static_cast<double>(ParseMsAtRate(rate, text)) * kMsPerMetre);
        break;
    default:
        // Unlike FormatTimeInUnit there is no table lookup beforehand, so this test is what makes
        // an unknown unit give 0.
        if (IsTimeCodeUnit(unit)) v = ParseSmpte(pi, text, flags & kTtfLength, unit, rate);
        break;
    }
    return negative ? Negate(v) : v;
}

// ---- Conversions ----

int64_t MsToSamples(const ProjektInfo* pi, int32_t ms) { return pi ? Trunc(pi->pi_Rate * static_cast<double>(ms) * 0.001) : 0; }

int64_t MsToSamplesF(const ProjektInfo* pi, double ms) { return pi ? Trunc(pi->pi_Rate * ms * 0.001) : 0; }

// A rate of 0 gives 1 here and in MsToSamplesAtRateF, while the versions that take a project
// return 0 for a null project.
int64_t MsToSamplesAtRate(int32_t rate, int32_t ms) { return rate ? Trunc(rate * static_cast<double>(ms) * 0.001) : 1; }

int64_t MsToSamplesAtRateF(int32_t rate, double ms) { return rate ? Trunc(rate * ms * 0.001) : 1; }

// Rounds to the nearest millisecond, where the way back to samples truncates. A null project or a
// zero rate gives 0.
int64_t SamplesToMs(const ProjektInfo* pi, int32_t samples) {
    return pi && pi->pi_Rate ? Round(samples * 1000.0 / pi->pi_Rate) : 0;
}

int64_t SamplesToMsF(const ProjektInfo* pi, double samples) {
    return pi && pi->pi_Rate ? Round(samples * 1000.0 / pi->pi_Rate) : 0;
}

int64_t SamplesToMsAtRate(int32_t rate, int32_t samples) { return rate ? Round(samples * 1000.0 / rate) : 0; }

double SamplesToMsExact(const ProjektInfo* pi, int32_t samples) {
    return pi && pi->pi_Rate ? samples * 1000.0 / pi->pi_Rate : 0.0;
}

int64_t FramesToSamples(const ProjektInfo* pi, int32_t frames) {
    if (!pi) return 0;
    const int32_t fps = FramesPerSecondOfUnit(pi->pi_TimeUnit);
    // The global frame rate that stands in for units without their own may be 0, hence the test.
    // Two frames at 25 a second and 44100 are 3528 samples.
    return fps ? Trunc(static_cast<double>(pi->pi_Rate) * frames / fps) : 0;
}

double SamplesToFilmFrames(const ProjektInfo* pi, int64_t position, int32_t rate) {
    return FilmFrames(static_cast<double>(position), RateOf(pi, rate));
}

double BarsToSamples(double bars, float tempo, int32_t rate, int32_t numerator, int32_t denominator) {
    if (!numerator) numerator = 4;
    if (!denominator) denominator = 4;
    if (tempo == 0.0f) tempo = 120.0f;
    // The inner term is bars per second: tempo 120 in 4/4 gives 0.5, so one bar at 44100 is 88200
    // samples. The zero defaults above keep this from dividing by zero.
    return rate / (tempo / (numerator * 60.0) * denominator * 0.25) * bars;
}

double ProjectBarsToSamples(const ProjektInfo* pi, double bars) {
    if (!pi) return 0.0;
    return BarsToSamples(bars, static_cast<float>(pi->pi_Tempo), pi->pi_Rate, pi->pi_TimeSigNum, pi->pi_TimeSigDen);
}
