#include "controls/services/AppService.h"

KOR_SERVICE_STORAGE(AppService, app)

namespace svc::app {

ProjektInfo*DocumentProjekt(ui::Document* doc) {
    if (g_table.DocumentProjekt) return g_table.DocumentProjekt(doc);
    return nullptr;
}

void SetStatusText(int32_t pane, const char* text, uint32_t kind) {
    if (g_table.SetStatusText) g_table.SetStatusText(pane, text, kind);
}

void AddToRecentFileList(const char* path) {
    if (g_table.AddToRecentFileList) g_table.AddToRecentFileList(path);
}

void ClearDisplayOptionBits(int32_t bits) {
    if (g_table.ClearDisplayOptionBits) g_table.ClearDisplayOptionBits(bits);
}

int32_t CrashSaveOffered(int32_t complete) {
    if (g_table.CrashSaveOffered) return g_table.CrashSaveOffered(complete);
    return 0;
}

int32_t CrashSaveProjectAs(ProjektInfo* pi) {
    if (g_table.CrashSaveProjectAs) return g_table.CrashSaveProjectAs(pi);
    return 0;
}

int32_t CrashFlushWaveProject(ProjektInfo* pi) {
    if (g_table.CrashFlushWaveProject) return g_table.CrashFlushWaveProject(pi);
    return 0;
}

int32_t CrashSaveVipComplete(ProjektInfo* pi) {
    if (g_table.CrashSaveVipComplete) return g_table.CrashSaveVipComplete(pi);
    return 0;
}

void SetWaveOpenFileType(int32_t type) {
    if (g_table.SetWaveOpenFileType) g_table.SetWaveOpenFileType(type);
}

void ShowHelpIndex() {
    if (g_table.ShowHelpIndex) g_table.ShowHelpIndex();
}

int32_t TutorialProjectExists() {
    if (g_table.TutorialProjectExists) return g_table.TutorialProjectExists();
    return 0;
}

int32_t AutomaticProjectBlocked() {
    if (g_table.AutomaticProjectBlocked) return g_table.AutomaticProjectBlocked();
    return 0;
}

}  // namespace svc::app
