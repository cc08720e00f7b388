// The window tier's services (controls/services/*Service.h) with their providers.
#include "app/Wiring.h"

#include "app/App.h"
#include "app/DriveServices.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "app/Settings.h"
#include "app/EngineHookup.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MediaUiService.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "media/ui/ImportMedia.h"
#include "platform/base/File.h"

namespace {

// ---- the application, for the controls and the view -------------------------------------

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

// The import options live in "Flags5"; the file loader reads them from the settings file, so
// a change is written there at once as well as kept for the exit.
uint32_t Flags5() { return uint32_t(Settings.Flags5); }
void SetFlags5(uint32_t flags) {
    Settings.Flags5 = int32_t(flags);
    if (CKor4App* app = TheApp()) app->IniWriteIntEx("Factors", "Flags5", int32_t(flags), nullptr);
}

void WireApp() {
    AppService s;
    s.GetFlags5 = Flags5;
    s.SetFlags5 = SetFlags5;
    s.DocumentProjekt = DocumentProjekt;
    s.SetStatusText = StatusText;
    s.AddToRecentFileList = RecentFile;
    s.ClampViewRangesToLength = ClampViewRangesToLength;
    svc::app::Install(s);
}

// The device counts and output device lists the settings reader asks for.
void WireDevices() {
    DeviceUiService d = svc::devicesui::Provider();
    d.WaveInDevices = WaveInDevices;
    d.WaveOutDevices = WaveOutDevices;
    d.ExtraInputEntries = ExtraInputEntries;
    d.ExtraOutputEntries = ExtraOutputEntries;
    d.ReadOutputDeviceLists = ReadOutputDeviceLists;
    d.WriteDeviceLists = WriteDeviceLists;
    svc::devicesui::Install(d);
}

// The repair check of a virtual project after a mouse edit and before a full redraw.
void WireEditChecks() {
    EditUiService e = svc::editui::Provider();
    e.CheckVipConsistency = [](ProjektInfo* pi, int32_t flags) { CheckVipConsistency(pi, flags); };
    svc::editui::Install(e);
}

// The media readers' answers the windows ask for.
void WireMediaUi() {
    MediaUiService m = svc::mediaui::Provider();
    m.IsCompressedProject = IsCompressedProject;
    m.ReaderFormatText = ReaderFormatText;
    m.ImportMediaFiles = ImportMediaFiles;
    svc::mediaui::Install(m);
    // "Play exported file(s)": the written file goes to the desktop's player.
    ExportShowFileHook = [](const char* path) { plat::OpenWithDesktop(path); };
}

}  // namespace

void WireWindowServices(CKor4App* app) {
    (void)app;
    WireApp();
    WireDevices();
    WireEditChecks();
    WireMediaUi();
}
