#pragma once
// The program-wide state record with the built-in values of a fresh installation, built once
// at start-up before the settings are read and freed once at exit after they were written.
#include <cstdint>

#include "app/settings/Settings.h"

class CKor4App;

// Values without a settings key, given their start values here for their owners.
struct UnkeyedStartValues {
    int32_t FrameRate;            // time code frames per second
    double SpeedFactor;
    int32_t DisplayFlagWord;
    int32_t RecordDeviceIndexCache, PlayDeviceIndexCache;  // -1: none
    int32_t BlockSize;
    int32_t MeterLevel, MeterLevelTime;
    int32_t Levels[4];
    int32_t Level5;
    int32_t Words[2];
    int32_t EffectConstant;
};
extern UnkeyedStartValues StartValues;

// thread: ui, start-up only. Builds Global with its lists and limits, the folders and
// built-in settings, the first two page entries and the device counts, reads "Flags4"
// early, and starts the cache and playback threads through their hooks (a failing
// playback thread does not stop start-up). 0 when memory runs out (nothing is shown).
int32_t BuildGlobalInfo(CKor4App* app, const ScreenFacts& screen);
// thread: ui, shutdown only. Frees every page entry and the record; Global is null after.
void FreeProgramState();

// thread: ui. A C++ exception that left a message handler, into the error log.
void ReportMainThreadException(const char* what);
