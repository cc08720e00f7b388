#include "app/frame/EngineHookup.h"

#include <cstdio>

#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/Settings.h"
#include "app/frame/TimeDisplay.h"
#include "DSP/EngineBuffers.h"
#include "core/CrashGuard.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/services/EngineService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/ViewInstall.h"
#include "view/PaneTimeDisplays.h"
#include "engine/playback/PlayCache.h"
#include "core/OpenProjekts.h"
#include "core/RtRetire.h"
#include "core/services/ViewService.h"
#include "engine/render/GraphicData.h"

namespace {

constexpr int32_t kExtraNoScrubbingFades = 7;
constexpr int32_t kExtraNoPlayStartStopFades = 8;

// ---- settings ------------------------------------------------------------------------------

// Once per reading of the settings: the backend is chosen before the first device count the
// reader asks for, and multichannel devices are probed once.
bool g_Selected = false, g_ProbedOut = false, g_ProbedIn = false;

void SelectBackendOnce() {
    if (g_Selected) return;
    g_Selected = true;
    CKor4App* app = TheApp();
    DeviceSettings d = IoSettings;
    d.WaveBackend = app ? app->IniGetInt("Setup", "WaveBackend", 0) : 0;
    IO_ApplyDeviceSettings(d);
}

// The extra pair entries of multichannel devices, probed with the extensible bit as the
// settings will hold it once "NoWDMOpen" (read later) has taken it away.
uint32_t ProbeFlags4() {
    CKor4App* app = TheApp();
    uint32_t f = uint32_t(Settings.Flags4);
    if (app && app->IniGetInt("Setup", "NoWDMOpen", 0)) f &= ~uint32_t(kFlags4Extensible);
    return f;
}

}  // namespace

int32_t WaveOutDevices() {
    SelectBackendOnce();
    return IO_Devices.OutReal;
}

int32_t WaveInDevices() {
    SelectBackendOnce();
    return IO_Devices.InReal;
}

int32_t ExtraOutputEntries() {
    SelectBackendOnce();
    if (!g_ProbedOut) {
        g_ProbedOut = true;
        IoSettings.Flags4 = ProbeFlags4();
        IO_InitMultiChannelMMEOut();
    }
    return IO_Devices.OutExtra;
}

int32_t ExtraInputEntries() {
    SelectBackendOnce();
    if (!g_ProbedIn) {
        g_ProbedIn = true;
        IoSettings.Flags4 = ProbeFlags4();
        IO_InitMultiChannelMMEIn();
    }
    return IO_Devices.InExtra;
}

void ReadOutputDeviceLists(CKor4App*) {
    SelectBackendOnce();
    std::snprintf(IoSettings.AsioDriverName, sizeof IoSettings.AsioDriverName, "%.*s",
                  int(sizeof IoSettings.AsioDriverName - 1), Settings.AsioDriverName);
    LoadAudioOutDevices(0);
}

void ReadInputDeviceLists(CKor4App*, int32_t skipMme) {
    LoadRecordDeviceTables(skipMme);
    FillUnitDeviceNumbers();
}

void WriteDeviceLists(CKor4App*) {
    SaveAudioOutDevices(0);
    SaveRecordDeviceTables(0);
}

// ---- the windows' calls into the engine ------------------------------------------------------

// Escape counts while it is down and when it was pressed since the last look, so a short
// press between two buffers is not missed.
int32_t EscapeHeld() {
    const bool pressed = ui::TakeKeyPress(VK_ESCAPE);
    return pressed || (ui::GetAsyncKeyState(VK_ESCAPE) & 0x8000) ? 1 : 0;
}

void DiscardKeyPresses() {
    ui::TakeKeyPress(VK_ESCAPE);
    ui::TakeKeyPress(VK_SPACE);
}

// The big time display follows what the view shows.
void DrawPlayCursorWithTimeDisplay(PlayUnit* unit, int32_t position, int32_t oldPosition) {
    DrawPlayCursorInView(unit, position, oldPosition);
    if (unit && unit->pu_Project && position >= 0) ShowTimeDisplayPosition(unit->pu_Project, position, kTdPosition);
}

void UpdatePositionDisplaysWithTimeDisplay(ProjektInfo* pi, int32_t position) {
    UpdateTimeEdits(pi, position, 0, kTeSkipUnchanged, nullptr);
    if (PlaybackRunning && pi == PlayProject)
        ShowTimeDisplayPosition(pi, position, kTdPosition);
    else
        UpdateTimeDisplay(pi, 1);
}

// Finished units (the end of a project, of a sound file, a stopped preview) are closed once
// their last buffers are back.
void CloseFinishedUnits(uint32_t) {
    if (!PlaybackRunning && UnitsReadyToClose()) CloseAllAudioOutUnits();
}

void StopEngine() {
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    StopPlaybackThread();
    EndCacheThread();
    EndGraphicDataThread();
    IO_CloseAsioDriver();
    TakeEngineSettings();
}

namespace {

// ---- the frame's side of the engine's messages -------------------------------------------------

CMainFrame* g_DrainFrame = nullptr;

void ShowEngineStatus(int32_t kind, const char* text) {
    if (g_DrainFrame) g_DrainFrame->SetStatusText(text, kind & 0xFFFF, uint32_t(kind));
}

void RunEngineCommand(int32_t command) {
    if (g_DrainFrame && g_DrainFrame->Handle())
        ui::SendMessage(g_DrainFrame->Handle(), WM_COMMAND, WPARAM(command), 0);
}

}  // namespace

void ApplyCacheSettings() {
    const ProgramSettings& s = Settings;
    CacheSettings.SizeIndex[0] = s.CacheMem8Tracks;
    CacheSettings.SizeIndex[1] = s.CacheMem16Tracks;
    CacheSettings.SizeIndex[2] = s.CacheMem32Tracks;
    CacheSettings.SizeIndex[3] = s.CacheMem64Tracks;
    CacheSettings.ReadPercent = s.CacheReadPageValue;
    PlaySettings.Flags2 = uint32_t(s.Flags2);
}

void ApplyEngineSettings(CKor4App* app) {
    const ProgramSettings& s = Settings;
    PlaybackSettings p = PlaySettings;
    p.BufferNumber = s.BufferNumber;
    p.RamBuffer = s.RamBuffer;
    p.TestBuffer = s.TestBuffer;
    p.StudioBuffer = s.StudioBuffer;
    p.RealTimeBufferSize = s.RealTimeBufferSize;
    p.Flags = uint32_t(s.Flags);
    p.Flags2 = uint32_t(s.Flags2);
    p.Flags3 = uint32_t(s.Flags3);
    p.Flags5 = uint32_t(s.Flags5);
    p.PlayDevice = s.PlayDevice;
    p.SurBassCenterDevice = s.SurBassCenterDevice;
    p.AuxDevice1 = s.AuxDevice1;
    p.AuxDevice2 = s.AuxDevice2;
    p.SurLRFrontDevice = s.SurLRFrontDevice;
    p.SurLRBackDevice = s.SurLRBackDevice;
    p.ScrubbingMode = s.ScrubbingMode;
    p.ScrubbingSpeed = s.ScrubbingSpeed;
    p.NoPlayStartStopFades = GetExtraSetting(kExtraNoPlayStartStopFades);
    p.NoScrubbingFades = GetExtraSetting(kExtraNoScrubbingFades);
    p.ResamplingHighQualityFlags = s.Resampling_HighQualityFlags;
    p.PreRollMillis = s.PreRollMillis;
    p.DitherBits = s.DitherBits;
    p.DitherFlags = s.DitherFlags;
    p.FormatQueries = s.NoWaveFormatQuery ? 0 : 1;
    p.MilliSecondsAfterObject = s.MilliSecondsAfterObject;
    ApplyPlaybackSettings(p);
    ApplyCacheSettings();

    DeviceSettings d = IoSettings;
    d.Flags2 = uint32_t(s.Flags2);
    d.Flags4 = uint32_t(s.Flags4);
    d.NoPlayStartStopFades = p.NoPlayStartStopFades;
    std::snprintf(d.AsioDriverName, sizeof d.AsioDriverName, "%.*s", int(sizeof d.AsioDriverName - 1),
                  s.AsioDriverName);
    d.StudioBuffer = s.StudioBuffer;
    d.RealTimeBufferSize = s.RealTimeBufferSize;
    d.TestBuffer = s.TestBuffer;
    d.BufferNumber = s.BufferNumber;
    // Switches the device layer reads through the settings functions at the moment of use.
    if (app) {
        d.WaveBackend = app->IniGetInt("Setup", "WaveBackend", 0);
        d.NoMultiChannelMME = app->IniGetInt("Setup", "NoMultiChannelMME", 0);
        d.NoASIOBoost = app->IniGetInt("Setup", "NoASIOBoost", 0);
    }
    IO_ApplyDeviceSettings(d);
}

void TakeEngineSettings() {
    ProgramSettings& s = Settings;
    s.PlayDevice = PlaySettings.PlayDevice;
    s.SurBassCenterDevice = PlaySettings.SurBassCenterDevice;
    s.AuxDevice1 = PlaySettings.AuxDevice1;
    s.AuxDevice2 = PlaySettings.AuxDevice2;
    s.SurLRFrontDevice = PlaySettings.SurLRFrontDevice;
    s.SurLRBackDevice = PlaySettings.SurLRBackDevice;
    s.BufferNumber = PlaySettings.BufferNumber;
    s.StudioBuffer = PlaySettings.StudioBuffer;
    s.RealTimeBufferSize = PlaySettings.RealTimeBufferSize;
    s.TestBuffer = PlaySettings.TestBuffer;
    s.RamBuffer = PlaySettings.RamBuffer;
    s.DitherFlags = PlaySettings.DitherFlags;
    s.DitherBits = float(PlaySettings.DitherBits);
    // The driver mode and monitoring bits the device layer may have left.
    constexpr uint32_t kEngineBits = kFlags4AsioMode | kFlags4AsioMonitor;
    s.Flags4 = int32_t((uint32_t(s.Flags4) & ~kEngineBits) | (IoSettings.Flags4 & kEngineBits));
}

void StartEngineInApp(CKor4App* app) {
    // The settings are read: the next reading (a new start) asks the devices again.
    g_Selected = g_ProbedOut = g_ProbedIn = false;
    ApplyEngineSettings(app);
    StartPlaybackThread();
}

void RunEngineHousekeeping(CMainFrame* frame) {
    DispatchReturnedBuffers();
    g_DrainFrame = frame;
    EngineMessageSink sink;
    sink.ShowStatus = ShowEngineStatus;
    sink.RunCommand = RunEngineCommand;
    sink.RedrawProject = [](ProjektInfo* pi) {
        if (IsOpenVIP(pi) || IsOpenWaveProjekt(pi)) svc::view::RedrawProject(pi);
    };
    sink.ReallocateEngine = [](void* engine) { ReallocatePassedEngine(static_cast<CDSPAEngine*>(engine)); };
    DrainEngineMessages(sink);
    g_DrainFrame = nullptr;
    // Blocks the render read before its last buffer boundary go now.
    RtCollectRetired();
}
