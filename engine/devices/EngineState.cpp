/*
 * Holds the engine's shared settings, clock and transport words, and a fixed table of play words
 * per project. Settings start from built-in values and are replaced as a whole by
 * ApplyPlaybackSettings, which checks ranges and then rebuilds the dither noise from the checked
 * values. The project table is searched by pointer, and a null pointer marks a free slot. A
 * closing project must therefore be forgotten, or a later project at the same address would
 * inherit its record.
 */
#include "engine/devices/EngineState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/UserServices.h"
#include "engine/devices/EngineMessages.h"
#include "core/services/Service.h"
#include "engine/devices/SampleConvert.h"
#include "platform/base/Thread.h"

PlaybackSettings PlaySettings;
PlayClock Clock;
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
int32_t ExcludeMaster = 0;
int32_t RestartFromRangeStart = 0;
int32_t RecordError = 0;
int32_t JogHold = 0;
ScrubKeyState ScrubKeys = {0, 0, 0, 0};
uint32_t LongestPreparationMs = 0;
double QuantisedSpeed = 1.0;
int32_t PendingRestart = 0;
uint32_t ViewFollowFlags = 0x4;

namespace {

// Fills in the built-in values during static initialisation. It has to stand below PlaySettings,
// because objects in one source file are initialised in the order of their definition.
struct Defaults {
    Defaults() { ResetPlaybackSettings(); }
} g_Defaults;

// Out of range: the built-in value, never an index past a table.
int32_t InRange(int32_t v, int32_t lo, int32_t hi, int32_t fallback) { return v < lo || v > hi ? fallback : v; }

constexpr int32_t kPlayStates = 32;
ProjectPlayState g_PlayStates[kPlayStates];

} // namespace

void ResetPlaybackSettings() {
    // Clears everything first, so fields not set below, such as the flags and device indexes, are
    // 0.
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
    PlaySettings.DitherFlags = kDitherTriangular;
    PlaySettings.FormatQueries = 1;
    PlaySettings.MilliSecondsAfterObject = 5000;
    PlaySettings.ResamplingHighQualityFlags = 5;
    DitherMode = kDitherTriangular;
}

void ApplyPlaybackSettings(const PlaybackSettings& from) {
    // Wipes PlaySettings before from is read, so from must be a separate object, not PlaySettings
    // itself.
    ResetPlaybackSettings();
    PlaybackSettings& s = PlaySettings;
    // More than the unit's 10 buffer slots are held at 10.
    s.BufferNumber = from.BufferNumber > 10 ? 10 : InRange(from.BufferNumber, 2, 10, 4);
    // An unusable size gives the default, not the nearest bound: 32 frames become 8192 here,
    // whereas RealTimeBufferSize turns 32 into 64.
    s.RamBuffer = InRange(from.RamBuffer, kMinBufferFrames, kMaxBufferFrames, 8192);
    s.TestBuffer = InRange(from.TestBuffer, kMinBufferFrames, kMaxBufferFrames, 32384);
    s.StudioBuffer = InRange(from.StudioBuffer, kMinBufferFrames, kMaxBufferFrames, 16384);
    // The nearest size the engine plays, kept: the settings written at exit say what was played.
    s.RealTimeBufferSize = std::clamp(from.RealTimeBufferSize, kMinBufferFrames, kMaxBufferFrames);
    s.Flags = from.Flags;
    s.Flags2 = from.Flags2;
    s.Flags3 = from.Flags3;
    s.Flags5 = from.Flags5;
    // Device indexes run from 0 to 63; anything else selects entry 0.
    s.PlayDevice = InRange(from.PlayDevice, 0, 63, 0);
    s.SurBassCenterDevice = InRange(from.SurBassCenterDevice, 0, 63, 0);
    s.AuxDevice1 = InRange(from.AuxDevice1, 0, 63, 0);
    s.AuxDevice2 = InRange(from.AuxDevice2, 0, 63, 0);
    s.SurLRFrontDevice = InRange(from.SurLRFrontDevice, 0, 63, 0);
    s.SurLRBackDevice = InRange(from.SurLRBackDevice, 0, 63, 0);
    s.ScrubbingMode = InRange(from.ScrubbingMode, 0, 3, 3);
    // Zero and negative speeds fail the test, and so does NaN, since its comparisons are false;
    // all of them give 0.125. DitherBits below is checked the same way, but accepts 0.
    s.ScrubbingSpeed = from.ScrubbingSpeed > 0.0 && from.ScrubbingSpeed <= kMaxPlaySpeed ? from.ScrubbingSpeed : 0.125;
    s.NoPlayStartStopFades = from.NoPlayStartStopFades;
    s.NoScrubbingFades = from.NoScrubbingFades;
    s.ResamplingHighQualityFlags = from.ResamplingHighQualityFlags;
    s.FormatQueries = from.FormatQueries ? 1 : 0;
    s.MilliSecondsAfterObject = std::max(0, from.MilliSecondsAfterObject);
    s.PreRollMillis = InRange(from.PreRollMillis, 0, 600000, 2000);
    s.DitherFlags = InRange(from.DitherFlags, 1, 6, kDitherTriangular);
    s.DitherBits = from.DitherBits >= 0.0 && from.DitherBits <= 16.0 ? from.DitherBits : 0.5;
    DitherMode = s.DitherFlags;
    // Comes last, because the table is made from the mode and bits just checked.
    FillDitherNoiseTable(DitherMode, s.DitherBits);
}

ProjectPlayState* GetProjectPlayState(ProjektInfo* pi) {
    if (!pi) return nullptr;
    ProjectPlayState* empty = nullptr;
    for (ProjectPlayState& s : g_PlayStates) {
        // The search goes on past a free slot, as the project's own record may lie behind one
        // freed earlier. Claiming the first gap at once would create a second record.
        if (s.pps_Project == pi) return &s;
        if (!s.pps_Project && !empty) empty = &s;
    }
    // A new record plays the range, and its last render start of 0 makes the next span count as a
    // jump.
    if (empty) *empty = ProjectPlayState{pi, kPlayRange, 0, 0, 0};
    return empty;
}

ProjectPlayState* FindProjectPlayState(ProjektInfo* pi) {
    if (!pi) return nullptr;
    for (ProjectPlayState& s : g_PlayStates)
        if (s.pps_Project == pi) return &s;
    return nullptr;
}

void ForgetProjectPlayState(ProjektInfo* pi) {
    // A null project only clears slots that are already free.
    for (ProjectPlayState& s : g_PlayStates)
        if (s.pps_Project == pi) s = ProjectPlayState{};
}

// Creates the record if there is none. For a null project or a full table the reference leads to a
// shared fallback, reset to kPlayRange on each call, so a mode written there does not last.
int32_t& ProjectPlayMode(ProjektInfo* pi) {
    static int32_t none;
    ProjectPlayState* s = GetProjectPlayState(pi);
    none = kPlayRange;
    return s ? s->pps_PlayMode : none;
}

uint32_t EngineTicks() { return EngineTestClock.TickCount ? EngineTestClock.TickCount() : plat::TickCount(); }

void PostStatus(int32_t kind, const char* text) { PostEngineText(kind, text); }
