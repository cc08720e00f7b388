/*
 * Holds the playback engine's shared state and fills its settings. Built-in values are set during
 * static initialisation; LoadPlaybackSettings sets them again and then reads the settings keys
 * over them, replacing numbers outside their range. A fixed table keeps the play words of each
 * project from the first request until ForgetProjectPlayState frees the slot.
 */
#include "engine/EngineState.h"

#include <cstdlib>
#include <cstring>

#include "core/UserServices.h"
#include "core/services/Service.h"
#include "core/services/SettingsService.h"
#include "engine/SampleConvert.h"
#include "platform/base/Thread.h"

PlaybackSettings PlaySettings;
PlayClock Clock;
EngineHooks Hooks;
KOR_TEST_SEAM(EngineClockSeam, EngineTestClock)
int32_t PlayMode = 0;
ProjektInfo* PlayProject = nullptr;
int32_t MySpaceState = 0;
int32_t RecordFromSpace = 0;
int32_t PreparingPlayback = 0;
int32_t PreviewsNotFollowed = 0;
int32_t MixdownUnitsOpen = 0;
int32_t RangeEndReached = 0;
int32_t WholeProjectRange = 0;
int32_t JogHold = 0;
uint32_t LongestPreparationMs = 0;
double QuantisedSpeed = 1.0;
int32_t PendingRestart = 0;
uint32_t ViewFollowFlags = 0x4;

namespace {

// Its constructor runs before main, so buffer sizes and counts are not 0 even if no settings are
// ever loaded.
struct Defaults {
    Defaults() { ResetPlaybackSettings(); }
} g_Defaults;

int32_t IniInt(const char* section, const char* key, int32_t value) {
    return svc::settings::IniGetInt(section, key, value);
}

double IniDouble(const char* section, const char* key, double value) {
    char buffer[64];
    // A missing or empty key keeps the default, as does text without a leading number; "0.25x"
    // still reads as 0.25.
    if (svc::settings::IniGetString(section, key, "", buffer, int32_t(sizeof buffer)) <= 0 || !buffer[0]) return value;
    char* end = nullptr;
    const double v = std::strtod(buffer, &end);
    return end != buffer ? v : value;
}

// Out of range: the built-in value, never an index past a table.
int32_t InRange(int32_t v, int32_t lo, int32_t hi, int32_t fallback) { return v < lo || v > hi ? fallback : v; }

// With 32 projects recorded, a further one gets null until a slot is freed.
constexpr int32_t kPlayStates = 32;
ProjectPlayState g_PlayStates[kPlayStates];

} // namespace

void ResetPlaybackSettings() {
    // Clears the whole record first, so fields not set below, such as the device indexes and flag
    // words, are 0.
    PlaySettings = PlaybackSettings{};
    PlaySettings.BufferNumber = 4;
    PlaySettings.RamBuffer = 8192;
    PlaySettings.TestBuffer = 32384;
    PlaySettings.StudioBuffer = 16384;
    PlaySettings.RealTimeBufferSize = 8192;
    PlaySettings.ScrubbingMode = 3;
    PlaySettings.ScrubbingSpeed = 0.125;
    PlaySettings.PreRollMillis = 2000;
    PlaySettings.DitherBits = 0.5;
    PlaySettings.FormatQueries = 1;
    DitherMode = kDitherTriangular;
}

void LoadPlaybackSettings() {
    // Must come first: several reads below pass the current field as the value for a missing key.
    ResetPlaybackSettings();
    PlaybackSettings& s = PlaySettings;
    // More than the unit's 10 buffer slots are held at 10.
    const int32_t buffers = IniInt("Factors", "BufferNumber", s.BufferNumber);
    // Too many and too few are treated differently: 12 becomes 10, but 1 falls back to 4.
    s.BufferNumber = buffers > 10 ? 10 : InRange(buffers, 2, 10, 4);
    s.RamBuffer = InRange(IniInt("Factors", "RamBuffer", s.RamBuffer), kMinBufferFrames, kMaxBufferFrames, 8192);
    s.TestBuffer = InRange(IniInt("Factors", "TestBuffer", s.TestBuffer), kMinBufferFrames, kMaxBufferFrames, 32384);
    s.StudioBuffer =
        InRange(IniInt("Factors", "StudioBuffer", s.StudioBuffer), kMinBufferFrames, kMaxBufferFrames, 16384);
    s.RealTimeBufferSize = InRange(IniInt("Factors", "RealTimeBufferSize", s.RealTimeBufferSize), kMinBufferFrames,
                                   kMaxBufferFrames, 8192);
    s.Flags = uint32_t(IniInt("Factors", "Flags", 0));
    s.Flags2 = uint32_t(IniInt("Factors", "Flags2", 0));
    s.Flags3 = uint32_t(IniInt("Factors", "Flags3", 0));
    s.Flags5 = uint32_t(IniInt("Factors", "Flags5", 0));
    s.PlayDevice = InRange(IniInt("Special", "PlayDevice", 0), 0, 63, 0);
    s.SurBassCenterDevice = InRange(IniInt("Special", "SurBassCenterDevice", 0), 0, 63, 0);
    s.AuxDevice1 = InRange(IniInt("Special", "AuxDevice1", 0), 0, 63, 0);
    s.AuxDevice2 = InRange(IniInt("Special", "AuxDevice2", 0), 0, 63, 0);
    s.SurLRFrontDevice = InRange(IniInt("Special", "SurLRFrontDevice", 0), 0, 63, 0);
    s.SurLRBackDevice = InRange(IniInt("Special", "SurLRBackDevice", 0), 0, 63, 0);
    s.ScrubbingMode = InRange(IniInt("Factors", "ScrubbingMode", 3), 0, 3, 3);
    s.ScrubbingSpeed = IniDouble("Factors", "ScrubbingSpeed", 0.125);
    // Written as a negated test so that NaN, which strtod accepts as text, fails it too and gets
    // the default.
    if (!(s.ScrubbingSpeed > 0.0 && s.ScrubbingSpeed <= kMaxPlaySpeed)) s.ScrubbingSpeed = 0.125;
    s.NoPlayStartStopFades = IniInt("Setup", "NoPlayStartStopFades", 0);
    // The key is a negative, so its sense is turned round: any value but 0 switches the queries
    // off.
    s.FormatQueries = IniInt("Special", "NoWaveFormatQuery", 0) ? 0 : 1;
    s.PreRollMillis = InRange(IniInt("Factors", "PreRollMillis", 2000), 0, 600000, 2000);
    DitherMode = InRange(IniInt("Sync", "DitherFlags", 3), 1, 6, 3);
    s.DitherBits = IniDouble("Sync", "DitherBits", 0.5);
    if (!(s.DitherBits >= 0.0 && s.DitherBits <= 16.0)) s.DitherBits = 0.5;
    // Comes last because the table is built from the mode and bit depth after both have been
    // checked.
    FillDitherNoiseTable(DitherMode, s.DitherBits);
}

ProjectPlayState* GetProjectPlayState(ProjektInfo* pi) {
    if (!pi) return nullptr;
    ProjectPlayState* empty = nullptr;
    for (ProjectPlayState& s : g_PlayStates) {
        if (s.pps_Project == pi) return &s;
        // The first free slot is only noted. The scan goes on, as the project's record may stand
        // behind a slot freed earlier, and taking the slot at once would give it two records.
        if (!s.pps_Project && !empty) empty = &s;
    }
    if (empty) *empty = ProjectPlayState{pi, kPlayRange, 0, 0};
    return empty;
}

void ForgetProjectPlayState(ProjektInfo* pi) {
    // A freed slot goes to a later project, so a pointer kept from GetProjectPlayState must not be
    // used after this.
    for (ProjectPlayState& s : g_PlayStates)
        if (s.pps_Project == pi) s = ProjectPlayState{};
}

int32_t& ProjectPlayMode(ProjektInfo* pi) {
    static int32_t none;
    ProjectPlayState* s = GetProjectPlayState(pi);
    // Set again on each call, since a caller may have written through the reference it got last
    // time. Projects without a record share this one word, so nothing stored in it lasts.
    none = kPlayRange;
    return s ? s->pps_PlayMode : none;
}

uint32_t EngineTicks() { return EngineTestClock.TickCount ? EngineTestClock.TickCount() : plat::TickCount(); }

void PostStatus(int32_t kind, const char* text) {
    if (Hooks.PostStatusText) Hooks.PostStatusText(kind, text);
}
