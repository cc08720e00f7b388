#pragma once
// Service: App. Calls from the controls and the view into the application: documents, the main
// frame, the recent-file list and the settings words.
// Provider: app (built)
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
namespace ui { class Document; }

struct AppService {
    // The project of a project window's document. none: no project.
    ProjektInfo*(*DocumentProjekt)(ui::Document* doc) = nullptr;
    // A status bar text of the main frame. none: nothing.
    void (*SetStatusText)(int32_t pane, const char* text, uint32_t kind) = nullptr;
    // Adds a file to the recent-file list. none: nothing.
    void (*AddToRecentFileList)(const char* path) = nullptr;
    // Clears bits of the display option word of the settings. none: nothing.  [waiting]
    void (*ClearDisplayOptionBits)(int32_t bits) = nullptr;
    // The crash dialog's save buttons: 1 when the document layer saves a project after a fault
    // (complete: a virtual project with all its wave files into a folder the user picks).
    // none: 0, the buttons are off.  [waiting]
    int32_t (*CrashSaveOffered)(int32_t complete) = nullptr;
    // After a fault: a virtual project through its document's Save As (new name); 0 on failure.
    // none: 0.  [waiting]
    int32_t (*CrashSaveProjectAs)(ProjektInfo* pi) = nullptr;
    // After a fault: a wave project saved in place; 0 on failure. none: 0.  [waiting]
    int32_t (*CrashFlushWaveProject)(ProjektInfo* pi) = nullptr;
    // After a fault: a virtual project with all its wave files into a folder the user picks; 0 on
    // failure. none: 0.  [waiting]
    int32_t (*CrashSaveVipComplete)(ProjektInfo* pi) = nullptr;
    // The file type the next wave open dialog starts with. none: nothing.  [waiting]
    void (*SetWaveOpenFileType)(int32_t type) = nullptr;
    // The help index. none: nothing.  [waiting]
    void (*ShowHelpIndex)() = nullptr;
    // 1 when the tutorial project "tutor01.vip" exists. none: 0.  [waiting]
    int32_t (*TutorialProjectExists)() = nullptr;
    // 1 while something blocks the automatic project at start-up. none: 0.  [waiting]
    int32_t (*AutomaticProjectBlocked)() = nullptr;
};
KOR_SERVICE(AppService, app)

namespace svc::app {
ProjektInfo*DocumentProjekt(ui::Document* doc);
void SetStatusText(int32_t pane, const char* text, uint32_t kind);
void AddToRecentFileList(const char* path);
void ClearDisplayOptionBits(int32_t bits);
int32_t CrashSaveOffered(int32_t complete);
int32_t CrashSaveProjectAs(ProjektInfo* pi);
int32_t CrashFlushWaveProject(ProjektInfo* pi);
int32_t CrashSaveVipComplete(ProjektInfo* pi);
void SetWaveOpenFileType(int32_t type);
void ShowHelpIndex();
int32_t TutorialProjectExists();
int32_t AutomaticProjectBlocked();
}  // namespace svc::app
