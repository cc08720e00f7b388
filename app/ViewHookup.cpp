#include "app/ViewHookup.h"

#include <string>

#include "app/settings/App.h"
#include "app/frame/ColourCommands.h"
#include "app/frame/EditModes.h"
#include "app/frame/EngineHookup.h"
#include "app/settings/ProgramSettings.h"
#include "view/ViewInput.h"
#include "view/MouseEdit.h"
#include "app/settings/Settings.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"

namespace {

bool g_engineStarted = false;

// The wheel, mouse and pane settings the view reads; the mouse mode stays the program's own.
void ApplyViewSettings() {
    for (int32_t i = 0; i < 8; ++i) ViewInputSettings.vis_WheelAction[i] = Settings.MouseWheelAction[i];
    ViewInputSettings.vis_MouseMode = Settings.MouseMode;
    ViewInputSettings.vis_MouseModeOld = Settings.MouseModeOld;
    ApplyGridLineStyle();
    ViewSettings.vs_VerticalViewSplit = Settings.VerticalViewSplit;
    ViewSettings.vs_VideoHeight = Settings.VideoHeight;
    ViewSettings.vs_Flags = uint32_t(Settings.Flags);
    ViewSettings.vs_Flags3 = uint32_t(Settings.Flags3);
    ViewSettings.vs_StatusStoreFlags = uint32_t(Settings.StatusStoreFlags);
    ViewSettings.vs_ZoomStatusStoreFlags = uint32_t(Settings.ZoomStatusStoreFlags);
    MouseEditSettings.mes_DisableMouseZoomOnGrid = GetExtraSetting(1);
    MouseEditSettings.mes_DisableDoubleClickZoom = GetExtraSetting(5);
    MouseEditSettings.mes_JoggingScrubbToCursor = GetExtraSetting(9);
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
    ApplyViewSettings();
    InstallViewInProgram(r);
    // The colours the user chose win over the skin's at start.
    ApplyProgramColours(true);

    // Playback for the space bar.
    StartEngineInApp(app);
    g_engineStarted = true;
    ArmProgramSnapshot();
}

void StopTrackViewEngine() {
    // The mouse mode the user chose in the view is the program's, stored with the settings.
    Settings.MouseMode = ViewInputSettings.vis_MouseMode;
    Settings.MouseModeOld = ViewInputSettings.vis_MouseModeOld;
    // The split dragged with the mouse and the snapshot options chosen in the popup too.
    Settings.VerticalViewSplit = ViewSettings.vs_VerticalViewSplit;
    Settings.StatusStoreFlags = int32_t(ViewSettings.vs_StatusStoreFlags);
    Settings.ZoomStatusStoreFlags = int32_t(ViewSettings.vs_ZoomStatusStoreFlags);
    if (!g_engineStarted) return;
    g_engineStarted = false;
    StopEngine();
}
