#include "app/settings/ProgramState.h"

#include <cstdio>
#include <string>

#include "app/settings/App.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/PlaybackUiService.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/PageCache.h"
#include "core/ResourceStrings.h"

UnkeyedStartValues StartValues;

int32_t BuildGlobalInfo(CKor4App* app, const ScreenFacts& screen) {
    Global = nullptr;
    if (!CreateGlobalInfo()) return 0;
    const int32_t ins = svc::devicesui::WaveInDevices();
    const int32_t outs = svc::devicesui::WaveOutDevices();
    InitSettingsDefaults(&Settings, screen, outs);
    SettingsDerived.BlockLimit = Settings.MaxBlockNumber;
    if (!CreatePageEntry(1) || !CreatePageEntry(1)) {
        FreeGlobalInfo();
        return 0;
    }
    StartValues = UnkeyedStartValues{25, 1.0, 24, -1, -1, 1024, -30, 500, {100, 100, 100, 200}, 50, {0, 0}, 128};
    Global->sb_WaveInDevices = ins;
    Global->sb_WaveOutDevices = outs;
    svc::devicesui::InitDeviceRecords();
    // The device tables built next depend on it.
    Settings.Flags4 = app->IniGetIntEx("Factors", "Flags4", 0x40000);
    svc::playbackui::StartCacheThread();
    // No registry here: the outside encoders are not looked up and their paths stay empty.
    // The playback thread starts with the track view, once the device settings are read.
    return 1;
}

void FreeProgramState() { FreeGlobalInfo(); }

void ReportMainThreadException(const char* what) {
    char text[2400];
    std::snprintf(text, sizeof text, LoadResString(1021, "Failure in module \"%s\" at address 0x%.8x\nException 0x%.8x  \"%s\""),
                  "korstudio", 0u, 0u, what ? what : "");
    WriteErrorLog(text, 1);
}
