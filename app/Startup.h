#pragma once
// The steps of start-up and shutdown that belong to subsystems not built yet. Each owner
// fills its entry; an entry left null is skipped (start-up goes on) or gives the answer
// written beside it.
#include <cstdint>

class CKor4App;

struct StartupHooks {
    // Splash window: may it show; a start-up condition reached.
    void (*SetSplashAllowed)(int32_t allowed) = nullptr;
    void (*ReportSplashCondition)(int32_t bit) = nullptr;
    // Multimedia timer and MIDI device tables (a failure does not stop start-up).
    int32_t (*InitTimerAndMidiTables)() = nullptr;
    // Program state: device records, cache thread, playback thread (failure does not stop).
    void (*InitDeviceRecords)() = nullptr;
    void (*StartCacheThread)() = nullptr;
    int32_t (*StartPlaybackThread)() = nullptr;
    // The framework's recent-file list (10 entries) and the workspace list of "_TB.ini".
    void (*LoadRecentFileList)(CKor4App* app, int32_t entries) = nullptr;
    void (*SaveRecentFileList)(CKor4App* app) = nullptr;
    void (*LoadWorkspaceList)(CKor4App* app) = nullptr;
    // Time ruler labels from strings 44-46; mixer window classes and skin.
    void (*FillRulerLabels)() = nullptr;
    void (*LoadMixerSkin)() = nullptr;
    // Keyboard shortcuts (section "Accelerators") and the menu layout of the current
    // workspace; the loader returns 1 when a layout was read.
    void (*LoadAccelerators)(CKor4App* app) = nullptr;
    int32_t (*LoadMenuLayout)(CKor4App* app) = nullptr;
    void (*RemoveHiddenMenuItems)() = nullptr;
    // MIDI engine: 0 when the system has neither MIDI output nor input devices.
    int32_t (*StartMidiEngine)() = nullptr;
    void (*InitInternetLayer)() = nullptr;
    void (*RegisterPartnerMessages)() = nullptr;
    void (*LoadControlPanel)() = nullptr;
    // The start-up layout file "STARTUP.KOR": phase 1 main window, phase 2 projects and
    // windows; 1 when the file was read (none: 0, not there).
    int32_t (*ReadStartupLayout)(CKor4App* app, const char* path, int32_t phase) = nullptr;
    void (*OpenTimeDisplay)() = nullptr;
    void (*RestoreAnalyzerWindowSet)() = nullptr;
    void (*OpenMixerWindow)() = nullptr;
    void (*ToggleTransportConsole)() = nullptr;
    void (*FillDitherNoiseTable)() = nullptr;
    // Play-buffer resampling context (none: 1, nothing to prepare).
    int32_t (*PrepareObjectResampler)() = nullptr;
    void (*FreeObjectResampler)() = nullptr;
    // Start dialog: its result (none: 0, no dialog).
    int32_t (*RunStartDialog)(CKor4App* app) = nullptr;
    // Opens a file as a document (none: 0, not opened).
    int32_t (*OpenFileByPath)(CKor4App* app, const char* path, int32_t activate, int32_t showWindow) = nullptr;
    // The default virtual project with its record dialog.
    void (*CreateDefaultVip)(int32_t tracks) = nullptr;
    // 1 while something blocks the automatic project (none: 0).
    int32_t (*AutomaticProjectBlocked)() = nullptr;
    // Shutdown.
    void (*CloseAsioDriver)() = nullptr;
    void (*StopWaveInThread)() = nullptr;
    void (*EndVideoThread)() = nullptr;
    void (*AnnouncePartnerClose)() = nullptr;
    void (*UnloadControlPanel)() = nullptr;
    void (*FreeVstPluginCache)() = nullptr;
    void (*StopMidiSyncOutput)() = nullptr;
    void (*FreeMixerSkin)() = nullptr;
    void (*FreeMixerBuffers)() = nullptr;
    void (*FreeMediaLayer)() = nullptr;
    void (*FreeInternetLibraries)() = nullptr;
    void (*DeleteUndoTempFiles)() = nullptr;
    void (*FreeAnalyzerLocks)() = nullptr;
    void (*FreeEffectInstances)() = nullptr;
};
extern StartupHooks StartupCalls;

// Start dialog results the command-line step acts on.
enum : int32_t { kStartNothing = 0, kStartNewProject = 3 };

// thread: ui. Registers the program's string table into the window layer, the message boxes
// of the engine tier and the crash offer.
void InstallAppResources(CKor4App* app);
// The program's string table into the window layer's (the first step of the above).
void RegisterProgramStrings();
// The settings service's providers (SettingsService): the window layer's string table, the
// program's settings file (the default while there is no application).
const char* ProgramString(int32_t id);
int32_t ProgramSettingInt(const char* section, const char* key, int32_t def);
int32_t ProgramSettingString(const char* section, const char* key, const char* def, char* buffer, int32_t size);
void ProgramSettingWrite(const char* section, const char* key, const char* value);
