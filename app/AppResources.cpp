// The program's strings into the window layer's table, and the settings service's providers.
#include "app/settings/Settings.h"
#include <cstdio>
#include <cstring>

#include "app/settings/App.h"
#include "app/frame/CrashOffer.h"
#include "app/Startup.h"
#include "app/settings/WaitWindows.h"
#include "core/CrashGuard.h"
#include "platform/ui/Resources.h"
#include "resources/StringTable.h"

// The window layer's table, so that an entry registered over a built-in one wins.
const char* ProgramString(int32_t id) { return id > 0 ? ui::LoadString(UINT(id)) : nullptr; }

int32_t ProgramSettingInt(const char* section, const char* key, int32_t def) {
    CKor4App* app = TheApp();
    int32_t live = 0;
    if (app && LiveSettingInt(section, key, &live)) return live;
    return app ? app->IniGetInt(section, key, def) : def;
}

int32_t ProgramSettingString(const char* section, const char* key, const char* def, char* buffer, int32_t size) {
    CKor4App* app = TheApp();
    if (app) return app->IniGetText(section, key, def, buffer, size);
    if (!buffer || size <= 0) return 0;
    std::snprintf(buffer, size_t(size), "%s", def ? def : "");
    return int32_t(std::strlen(buffer));
}

void ProgramSettingWrite(const char* section, const char* key, const char* value) {
    if (CKor4App* app = TheApp()) {
        app->IniWriteString(section, key, value);
        KeepLiveSetting(section, key, value);
        KeepExtraSetting(section, key, value);
    }
}

void RegisterProgramStrings() {
    for (size_t i = 0; i < ResourceStringCount(); ++i) {
        const uint32_t id = ResourceStringIdAt(i);
        ui::RegisterString(id, FindResourceString(id));
    }
}

void InstallAppResources(CKor4App* app) {
    (void)app;
    RegisterProgramStrings();
    RegisterCrashOffer();
    RegisterWaitDialogs();
    // The texts of the crash report, now that the table is there.
    InstallCrashGuard();
}
