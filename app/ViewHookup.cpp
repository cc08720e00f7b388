#include "app/ViewHookup.h"

#include <string>

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ProgramSettings.h"
#include "app/ProjectWindows.h"
#include "app/Startup.h"
#include "engine/EngineState.h"
#include "engine/OutputDevices.h"
#include "engine/PlayThread.h"
#include "engine/PlayUnits.h"
#include "engine/Transport.h"
#include "engine/WaveDevices.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "platform/ui/Messages.h"

namespace {

ProjektInfo* DocumentProjekt(ui::Document* doc) {
    auto* d = dynamic_cast<CKor4Doc*>(doc);
    return d ? d->m_Projekt : nullptr;
}

void StatusText(int32_t pane, const char* text, uint32_t kind) {
    if (CMainFrame* f = GetKorMainFrame()) f->SetStatusText(text, pane, kind);
}

void RecentFile(const char* path) {
    if (CKor4App* app = TheApp()) app->AddToRecentFileList(path);
}

void StopEngine() {
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    StopPlaybackThread();
}

template <class T>
void Fill(T*& slot, T* value) {
    if (!slot) slot = value;
}

}  // namespace

void InstallTrackViewInApp(CKor4App* app) {
    static std::string skin;
    skin = app->IniGetString("Skins", "VIPSkin", "");
    ViewProgramSetup s;
    ViewResourceSetup& r = s.vp_Resources;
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
    s.vp_DocumentProjekt = DocumentProjekt;
    s.vp_SetStatusText = StatusText;
    s.vp_AddToRecentFileList = RecentFile;
    ViewInputSettings.vis_MouseMode = Settings.MouseMode;
    ViewInputSettings.vis_MouseModeOld = Settings.MouseModeOld;
    InstallViewInProgram(s);

    Fill(ProjectWindowCalls.MarkActivePane, MarkActivePane);
    Fill(ProjectWindowCalls.InitProjectView, InitProjectView);
    Fill(ProjectWindowCalls.UpdateProjectTitle, UpdateProjectTitle);
    Fill(ProjectWindowCalls.RedrawProjectWindow, +[](ProjektInfo* pi) { InvalidateProjectWindow(pi, 0); });
    Fill(HousekeepingCalls.StepPlayPosition, FollowPlaybackStep);
    Fill(HousekeepingCalls.StepHeldMouse, ViewHeldMouseStep);
    Fill(HousekeepingCalls.StepEdgeScroll, ViewEdgeScrollStep);
    Fill(StartupCalls.ReadStartupLayout,
         +[](CKor4App*, const char* path, int32_t phase) { return ReadStartupLayoutFile(path, phase); });

    // thread: audio. Posting is safe from any thread; the frame stops the playback.
    Fill(Hooks.PostMainCommand, +[](int32_t command) {
        if (CMainFrame* f = GetKorMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, WPARAM(command), 0);
    });

    // Playback for the space bar, unless a device owner started it already.
    if (!StartupCalls.StartPlaybackThread) {
        IO_LoadDeviceSettings();
        LoadPlaybackSettings();
        BuildAudioOutDeviceList();
        StartPlaybackThread();
        Fill(StartupCalls.CloseAsioDriver, StopEngine);
    }
    ArmProgramSnapshot();
}
