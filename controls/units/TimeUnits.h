#pragma once
// Display units of positions: sample counts (signed 64-bit, at a project's rate) turned into
// the texts of time displays, time-code edits, rulers and dialogs and parsed back, plus the
// millisecond/sample conversions used everywhere.
//
// All functions keep no state and read the project record and the time-code settings
// (midi/Smpte.h) without a lock: thread any. Parsers and conversions allocate nothing and are
// real-time safe; formatters print with snprintf.
//
// Formatters write a zero-terminated text into `text`, at most `size` bytes with the
// terminator (texts that would be longer are cut), and return `text`. Parsers never fail:
// characters they do not know are passed over, and what cannot be read counts as 0.
// Optional arguments: a rate of 0 means the project's rate, else 44100; without a project
// the musical values are 120 quarter notes per minute, 4/4 and 384 ticks per quarter note.
#include <cstddef>
#include <cstdint>

struct ProjektInfo;

// Display unit (pi_TimeUnit, time-code edits). Codes 3, 4, 5, 8 and those outside 1..19
// are not assigned: they format as an empty text and parse as 0.
enum TimeUnit : int32_t {
    kTuSamples = 1,
    kTuMilliseconds = 2,
    kTuBarsBeats = 6,
    kTuCdMsf = 7,
    kTuSmpteMs = 9,            // hours, minutes, seconds, milliseconds
    kTuFeet16mm = 10,
    kTuFeet35mm = 11,
    kTuSmpte24 = 12,
    kTuSmpte25 = 13,
    kTuSmpte2997Drop = 14,
    kTuSmpte2997 = 15,
    kTuSmpte30 = 16,
    kTuHms = 17,
    kTuHm = 18,
    kTuDistance = 19,          // sonic distance in metres
};

// One assigned unit: the entry of the units menus that selects it and the character that
// divides the fields of its text.
struct TimeUnitInfo {
    int32_t tui_Unit;
    int32_t tui_MenuCommand;   // 0: not in the menus
    const char* tui_MenuText;  // null: not in the menus
    char tui_Separator;
};
constexpr int32_t kTimeUnitCount = 15;
extern const TimeUnitInfo TimeUnitTable[kTimeUnitCount];

// The entry of a unit, null for unassigned codes.
const TimeUnitInfo* FindTimeUnitInfo(int32_t unit);
// The unit a menu command selects, 0 when it selects none.
int32_t TimeUnitOfMenuCommand(int32_t command);

// Time text flags.
enum : uint32_t {
    kTtfLength = 0x1,          // a length: bars and beats from 0, no time-code offset
    kTtfNoFrames = 0x2,        // time code as hours, minutes and seconds only
    kTtfTwoDecimals = 0x200,   // milliseconds and distances with two decimals
    kTtfPlusSign = 0x400,      // "+" in front of positive values
};

// The time-code edit works with texts of this size.
constexpr size_t kTimeTextSize = 32;

// Frames per second of a unit: 9 gives 1000, 12 24, 13 25, 14 to 16 30, any other
// SmpteFrameRate.
int32_t FramesPerSecondOfUnit(int32_t unit);

// ---- Formatting ----

// Dot-grouped count, such as 1.234.567.
char* FormatSampleCount(char* text, int32_t count, size_t size = kTimeTextSize);
char* FormatSampleCount64(char* text, int64_t count, size_t size = kTimeTextSize);
// Rounded milliseconds, dot-grouped, " ms" after it when `suffix`. The project's rate is used
// as it is; a null project or a rate of 0 gives an empty text.
char* FormatSamplesAsMs(char* text, const ProjektInfo* pi, int32_t position, int32_t suffix,
                        size_t size = kTimeTextSize);
char* FormatSamplesAsMsAtRate(char* text, int32_t rate, int64_t position, int32_t suffix,
                              size_t size = kTimeTextSize);
// Bar, beat and tick, such as 001:01:000; `zeroBased` counts bar and beat from 0.
char* FormatBarsBeats(char* text, const ProjektInfo* pi, int64_t position, int32_t zeroBased,
                      int32_t rate, size_t size = kTimeTextSize);
// Time code of units 9 and 12 to 18 (unit 0: the project's unit). Unless kTtfLength is set,
// the project's pi_SmpteOffset is added.
char* FormatSmpte(char* text, const ProjektInfo* pi, double position, uint32_t flags, int32_t unit,
                  int32_t rate, size_t size = kTimeTextSize);
char* FormatSmpteSamples(char* text, const ProjektInfo* pi, int32_t position, uint32_t flags,
                         int32_t unit, size_t size = kTimeTextSize);
// Time code of the synchronisation settings (SmpteFrameRate, SmpteFrameType, SmpteOffsetMs);
// a rate of 0 gives "00:00:00:00".
char* FormatSyncSmpte(char* text, int32_t rate, int32_t position, uint32_t flags,
                      size_t size = kTimeTextSize);
// Minutes, seconds and frames at 75 per second; a rate of 0 gives an empty text.
char* FormatCdMsf(char* text, int32_t rate, int64_t position, size_t size = kTimeTextSize);
char* FormatProjectCdMsf(char* text, const ProjektInfo* pi, int32_t position,
                         size_t size = kTimeTextSize);
// Feet and frames of film at 15 frames per second: 16 frames per foot for 35 mm, 40 for 16 mm.
char* FormatFeetFrames(char* text, const ProjektInfo* pi, int64_t position, int32_t is35mm,
                       int32_t rate, size_t size = kTimeTextSize);
// In the project's display unit; a null project gives an empty text.
char* FormatProjectTime(char* text, const ProjektInfo* pi, int32_t position, uint32_t flags,
                        int32_t suffix, size_t size = kTimeTextSize);
char* FormatTimeInUnit(char* text, int32_t unit, const ProjektInfo* pi, int64_t position,
                       uint32_t flags, int32_t suffix, int32_t rate, size_t size = kTimeTextSize);
// Size in KB, MB or GB; -1 gives "???".
char* FormatByteSize(char* text, int64_t bytes, size_t size = kTimeTextSize);

// ---- Parsing (a null text gives 0) ----

int64_t ParseSampleCount(const char* text);
int64_t ParseMsAtRate(int32_t rate, const char* text);
int64_t ParseMsToSamples(const ProjektInfo* pi, const char* text);  // null project: 0
int64_t ParseBarsBeats(const ProjektInfo* pi, const char* text, int32_t zeroBased, int32_t rate);
int64_t ParseSmpte(const ProjektInfo* pi, const char* text, uint32_t flags, int32_t unit,
                   int32_t rate);
int64_t ParseSyncSmpte(int32_t rate, const char* text, uint32_t flags);
int64_t ParseCdMsf(const ProjektInfo* pi, const char* text, int32_t rate);
int64_t ParseFeetFrames(const ProjektInfo* pi, const char* text, int32_t is35mm, int32_t rate);
int64_t ParseProjectTime(const ProjektInfo* pi, const char* text, uint32_t flags);  // null project: 0
int32_t ParseProjectTimeSigned(const ProjektInfo* pi, const char* text, uint32_t flags);
int64_t ParseTimeInUnit(int32_t unit, const ProjektInfo* pi, const char* text, uint32_t flags,
                        int32_t rate);

// ---- Conversions (real-time safe) ----
// Those taking a project use its rate as it is; a null project or a rate of 0 gives 0.

int64_t MsToSamples(const ProjektInfo* pi, int32_t ms);
int64_t MsToSamplesF(const ProjektInfo* pi, double ms);
int64_t MsToSamplesAtRate(int32_t rate, int32_t ms);       // 1 when the rate is 0
int64_t MsToSamplesAtRateF(int32_t rate, double ms);       // 1 when the rate is 0
int64_t SamplesToMs(const ProjektInfo* pi, int32_t samples);
int64_t SamplesToMsF(const ProjektInfo* pi, double samples);
int64_t SamplesToMsAtRate(int32_t rate, int32_t samples);  // 0 when the rate is 0
double SamplesToMsExact(const ProjektInfo* pi, int32_t samples);
// Frames of the project's unit (FramesPerSecondOfUnit) in samples.
int64_t FramesToSamples(const ProjektInfo* pi, int32_t frames);
// Film frames at 15 per second.
double SamplesToFilmFrames(const ProjektInfo* pi, int64_t position, int32_t rate);
// Numerator or denominator 0 counts as 4, tempo 0 as 120.
double BarsToSamples(double bars, float tempo, int32_t rate, int32_t numerator, int32_t denominator);
double ProjectBarsToSamples(const ProjektInfo* pi, double bars);  // null project: 0
