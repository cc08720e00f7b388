#include "app/ViewHookup.h"

#include <string>

#include "app/App.h"
#include "app/DriveServices.h"
#include "engine/TrackRouting.h"
#include "platform/audio/WaveDevice.h"
#include "platform/ui/Frame.h"
#include "project/Envelopes.h"
#include "project/OldVipFile.h"
#include "project/ProjectFile.h"
#include "view/EnvelopePainter.h"
#include "view/HeaderLabels.h"
#include "view/ViewCalls.h"
#include "view/ViewCommands.h"
#include "view/ViewPopups.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"
#include "app/EngineHookup.h"
#include "engine/WaveDevices.h"
#include "app/MainFrame.h"
#include "app/ProgramSettings.h"
#include "app/ProjectWindows.h"
#include "app/Startup.h"
#include "engine/EngineState.h"
#include "engine/Transport.h"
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

template <class T>
void Fill(T*& slot, T* value) {
    if (!slot) slot = value;
}

// ==== Installs of the track view's program parts (settings, commands and keys, popups,
// drive services and consistency checks, envelopes). One block, for the lead to move. ====
void InstallTrackViewProgramParts() {
    // The wheel and mouse settings the view reads; the mouse mode stays the program's own.
    for (int32_t i = 0; i < 8; ++i) ViewInputSettings.vis_WheelAction[i] = Settings.MouseWheelAction[i];
    ViewSettings.vs_VerticalViewSplit = Settings.VerticalViewSplit;
    ViewSettings.vs_VideoHeight = Settings.VideoHeight;
    ViewSettings.vs_Flags = uint32_t(Settings.Flags);
    ViewSettings.vs_Flags3 = uint32_t(Settings.Flags3);
    Fill(ViewInputCalls.GetMouseMode, +[](ProjektInfo*) { return Settings.MouseMode; });
    Fill(ViewInputCalls.SetMouseMode, +[](ProjektInfo*, int32_t mode) {
        Settings.MouseMode = mode;
        ViewInputSettings.vis_MouseMode = mode;
    });

    // Right-button popups.
    Fill(ViewInputCalls.RightPressHeaderItems, RightPressViewItems);
    Fill(ViewInputCalls.RightReleaseHeaderItems, RightReleaseViewItems);
    Fill(ViewInputCalls.ShowReleasePopup, ShowReleasePopupAt);
    Fill(ViewInputCalls.ShowGeneralPopup, ShowGeneralPopupAt);
    Fill(ViewInputCalls.HasSelectedObject, HasSelectedObject);
    Fill(HeaderLabelCalls.RecordDeviceCount, IO_GetWaveInDeviceCount);
    Fill(HeaderLabelCalls.RecordDeviceName, +[](int32_t n) -> const char* {
        static plat::WaveInCaps caps;
        caps = plat::WaveInCaps{};
        return IO_GetWaveInDevCaps(n, &caps) ? caps.wc_Name : "";
    });
    Fill(HeaderLabelCalls.GetTrackSubmixTarget, +[](ProjektInfo* pi, SampleInfo* si) {
        const int32_t target = GetTrackSubmixTarget(pi, si);
        return target > 0 ? target - 1 : -1;
    });
    Fill(HeaderLabelCalls.MasterOutputDevice, +[](ProjektInfo* pi) {
        MasterSection* ms = GetMasterSection(pi, 0);
        return ms ? MasterDevice(ms) : 0;
    });

    // The view's keys on the main frame (its menus carry the same labels).
    Fill(StartupCalls.LoadAccelerators, +[](CKor4App*) {
        if (CMainFrame* f = GetKorMainFrame()) f->SetAccelerators(ui::RegisterAccelerators("MAINFRAME", TrackViewAccelerators()));
    });

    // Drive services and consistency checks where the view and the loaders call them.
    Fill(ZoomScrollCalls.ClampViewRangesToLength, +[](ProjektInfo* pi) { ClampViewRangesToLength(pi); });
    Fill(TrackViewCalls.CheckVipConsistency, +[](ProjektInfo* pi) { CheckVipConsistency(pi, 0); });
    Fill(ViewInputCalls.CheckVipConsistency, +[](ProjektInfo* pi, int32_t flags) { CheckVipConsistency(pi, flags); });
    Fill(OldVipHook.FinishVip, +[](ProjektInfo* vip) { CheckVipConsistency(vip, kVipRemoveNullSize | kVipRemoveHidden); });
    Fill(OldVipHook.ShowLoadedVip, +[](ProjektInfo* vip) {
        if (ViewCalls.RenumberCdMarkers) ViewCalls.RenumberCdMarkers(vip);
        ClampViewRangesToLength(vip);
        InvalidateProjectWindow(vip, 0);
    });
    Fill(ProjektHooks.IsPathOnCdRom, IsPathOnCdRom);

    // Envelope edits redraw the tracks they changed.
    Fill(EnvelopeHook.RedrawTrackEnvelopes, RedrawTrackEnvelopes);
}
// ==== end of the track view's program parts ====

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
    InstallViewInProgram(s);
    InstallTrackViewProgramParts();

    Fill(ProjectWindowCalls.MarkActivePane, MarkActivePane);
    Fill(ProjectWindowCalls.InitProjectView, InitProjectView);
    Fill(ProjectWindowCalls.UpdateProjectTitle, UpdateProjectTitle);
    Fill(ProjectWindowCalls.RedrawProjectWindow, +[](ProjektInfo* pi) { InvalidateProjectWindow(pi, 0); });
    Fill(HousekeepingCalls.StepPlayPosition, FollowPlaybackStep);
    Fill(HousekeepingCalls.StepHeldMouse, ViewHeldMouseStep);
    Fill(HousekeepingCalls.StepEdgeScroll, ViewEdgeScrollStep);
    Fill(StartupCalls.ReadStartupLayout,
         +[](CKor4App*, const char* path, int32_t phase) { return ReadStartupLayoutFile(path, phase); });

    // The engine: its settings, its seams to the windows, the playback thread.
    InstallEngineInApp(app);
    ArmProgramSnapshot();
}

void StopTrackViewEngine() {
    if (!g_engineStarted) return;
    g_engineStarted = false;
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    StopPlaybackThread();
}
