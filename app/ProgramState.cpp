/*
 * Builds the process-wide state at start-up in order: the global record, default settings, page
 * entries, then device records and the cache and playback threads. Both failing exits return 0
 * before either thread is started. Device and engine steps are reached through hooks in
 * SettingsCalls and StartupCalls, and an unset hook is skipped.
 */
#include "app/ProgramState.h"

#include <cstdio>
#include <string>

#include "app/App.h"
#include "app/Startup.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ResourceStrings.h"

UnkeyedStartValues StartValues;

int32_t BuildGlobalInfo(CKor4App* app, const ScreenFacts& screen) {
    Global = nullptr;
    if (!CreateGlobalInfo()) return 0;
    // An unset hook counts as 0 devices, so the build goes on.
    const int32_t ins = SettingsCalls.WaveInDevices ? SettingsCalls.WaveInDevices() : 0;
    const int32_t outs = SettingsCalls.WaveOutDevices ? SettingsCalls.WaveOutDevices() : 0;
    InitSettingsDefaults(&Settings, screen, outs);
    SettingsDerived.BlockLimit = Settings.MaxBlockNumber;
    if (!CreatePageEntry(1) || !CreatePageEntry(1)) {
        FreeGlobalInfo();
        return 0;
    }
    StartValues = UnkeyedStartValues{25, 1.0, 24, -1, -1, 1024, -30, 500, {100, 100, 100, 200}, 50, {0, 0}, 128};
    Global->sb_WaveInDevices = ins;
    Global->sb_WaveOutDevices = outs;
    if (StartupCalls.InitDeviceRecords) StartupCalls.InitDeviceRecords();
    // The device tables built next depend on it.
    Settings.Flags4 = app->IniGetIntEx("Factors", "Flags4", 0x40000);
    if (StartupCalls.StartCacheThread) StartupCalls.StartCacheThread();
    // No registry here: the outside encoders are not looked up and their paths stay empty.
    if (StartupCalls.StartPlaybackThread) StartupCalls.StartPlaybackThread();
    return 1;
}

void FreeProgramState() { FreeGlobalInfo(); }

void ReportMainThreadException(const char* what) {
    // snprintf cuts a longer report to 2399 characters plus the terminator. A null what is logged
    // as an empty string.
    char text[2400];
    std::snprintf(text, sizeof text, LoadResString(1021, "Failure in module \"%s\" at address 0x%.8x\nException 0x%.8x  \"%s\""),
                  "korstudio", 0u, 0u, what ? what : "");
    WriteErrorLog(text, 1);
}
