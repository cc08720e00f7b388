// The window tier's services (controls/services/*Service.h) with their providers.
#include "app/Wiring.h"

#include "app/App.h"
#include "app/MainFrame.h"
#include "app/ProjectWindows.h"
#include "controls/services/AppService.h"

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

void WireApp() {
    AppService s;
    s.DocumentProjekt = DocumentProjekt;
    s.SetStatusText = StatusText;
    s.AddToRecentFileList = RecentFile;
    svc::app::Install(s);
}

}  // namespace

void WireWindowServices(CKor4App* app) {
    (void)app;
    WireApp();
}
