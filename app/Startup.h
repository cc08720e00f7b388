#pragma once
// Start-up and shutdown of the application. The steps of subsystems not built yet are
// services (controls/services); with nothing installed they are skipped and start-up goes on.
#include <cstdint>

class CKor4App;

// thread: ui. Registers the program's string table into the window layer and the crash offer
// (the message boxes it uses are wired before: WireUserServices).
void InstallAppResources(CKor4App* app);
// The program's string table into the window layer's (the first step of the above).
void RegisterProgramStrings();
// The settings service's providers (SettingsService): the window layer's string table, the
// program's settings file (the default while there is no application).
const char* ProgramString(int32_t id);
int32_t ProgramSettingInt(const char* section, const char* key, int32_t def);
int32_t ProgramSettingString(const char* section, const char* key, const char* def, char* buffer, int32_t size);
void ProgramSettingWrite(const char* section, const char* key, const char* value);
// The tick (plat::TickCount) at which the program began its start-up.
uint32_t ProgramStartTick();
