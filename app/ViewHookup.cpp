#include "app/ViewHookup.h"

#include <string>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ProgramSettings.h"
#include "app/RecordRelease.h"
#include "engine/EngineState.h"
#include "engine/OutputDevices.h"
#include "engine/PlayThread.h"
#include "engine/PlayUnits.h"
#include "engine/Transport.h"
#include "engine/WaveDevices.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "platform/ui/Messages.h"

namespace {

bool g_engineStarted = false;

template <class T>
void Fill(T*& slot, T* value) {
    if (!slot) slot = value;
}

}  // namespace

void InstallTrackViewInApp(CKor4App* app) {
    static std::string skin;
    skin = app->IniGetString("Skins", "VIPSkin", "");
    ViewResourceSetup r;
    r.vr_ObjectFlags[0] = uint32_t(Settings.ObjectDef1);
    r.vr_ObjectFlags[1] = uint32_t(Settings.ObjectDef2);
    r.vr_DisplayFlags[0] = uint32_t(Settings.DrawModeDef2_1);
    r.vr_DisplayFlags[1] = uint32_t(Settings.DrawModeDef2_2);
    r.vr_MoveThreshold[0] = Settings.MoveThresholdMillis1;
    r.vr_MoveThreshold[1] = Settings.MoveThresholdMillis2;
    r.vr_DisplayFont = app->m_DisplayFont;
    r.vr_SmallFont = app->m_SmallFont;
    r.vr_SkinName = skin.c_str();
    for (int32_t set = 0; set < 3; ++set) {
        r.vr_TimeDisplayCount[set] = Settings.TimeDisplays.TimeDisplayRows[set];
        for (int32_t i = 0; i < 5; ++i) r.vr_TimeDisplayKinds[set][i] = Settings.TimeDisplays.TimeEditMap[set][i];
    }
    ViewInputSettings.vis_MouseMode = Settings.MouseMode;
    ViewInputSettings.vis_MouseModeOld = Settings.MouseModeOld;
    InstallViewInProgram(r);

    // thread: audio. Posting is safe from any thread; the frame stops the playback.
    Fill(Hooks.PostMainCommand, +[](int32_t command) {
        if (CMainFrame* f = GetKorMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, WPARAM(command), 0);
    });
    InstallRecordRelease();

    // Playback for the space bar.
    IO_LoadDeviceSettings();
    LoadPlaybackSettings();
    BuildAudioOutDeviceList();
    StartPlaybackThread();
    g_engineStarted = true;
    ArmProgramSnapshot();
}

void StopTrackViewEngine() {
    if (!g_engineStarted) return;
    g_engineStarted = false;
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    StopPlaybackThread();
}
