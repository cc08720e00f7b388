#pragma once
// Service: Project windows. The documents and project windows of the program (app/ProjectWindows)
// and its file list.
// Provider: project windows
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct NewProjectParams;

struct WindowsService {
    // The new-document command: makes the project of the record. none: CreateProjekt.
    ProjektInfo* (*NewDocument)(NewProjectParams* params, int32_t openMode) = nullptr;
    // Saves a project in place. none: 1, nothing saved.
    int32_t (*SaveProjekt)(ProjektInfo* pi) = nullptr;
    // Closes the window of a project; 1 when it closed. none: 0, it has none.
    int32_t (*CloseProjektWindow)(ProjektInfo* pi) = nullptr;
    // Activates the window of a project. none: nothing, it has none.
    void (*ActivateProjektWindow)(ProjektInfo* pi, int32_t flags) = nullptr;
    // Shows the window of a project. none: pi_Window, it has none to show.
    void* (*ShowProjektWindow)(ProjektInfo* pi, int32_t showCommand) = nullptr;
    // The project window's caption follows the project. none: nothing.
    void (*UpdateProjectTitle)(ProjektInfo* pi) = nullptr;
    // Moves a project with all its files to a new path. none: 0.
    int32_t (*RenameProjektWithFiles)(ProjektInfo* pi, const char* newPath) = nullptr;
    // Open projects by file name and folder; where bit 0 wave projects, bit 1 VIPs. none: the
    // sample store's own search of its lists.
    ProjektInfo* (*FindProject)(const char* name, int32_t where, int32_t options, const char* folder) = nullptr;
    // Saves a hard-disk wave project in place; 1 when it was saved. none: 0, nothing saved.
    int32_t (*FlushHdWaveProject)(ProjektInfo* pi) = nullptr;
    // Shows the wave project inside a new VIP. none: nothing.
    void (*CreateVIPForWaveProjekt)(ProjektInfo* pi) = nullptr;
    // A wave project of this name is open already: show it (its VIP, a new VIP or its own window,
    // by the open mode). none: nothing shown.
    void (*ShowOpenWaveProjekt)(ProjektInfo* pi, int32_t openMode) = nullptr;
    // The VIP becomes the last-used project. none: nothing.
    void (*SetLastUsedProjekt)(ProjektInfo* pi) = nullptr;
    // The last loaded VIP. none: nothing.
    void (*SetLastLoadedVip)(ProjektInfo* vip) = nullptr;
    // A file into the recent-file list. none: nothing.
    void (*AddToRecentFiles)(const char* path) = nullptr;
    // The opening of a ".mus" file. none: null.
    ProjektInfo* (*OpenMusFile)(const char* path) = nullptr;
    // The document's Save As (the user picks the name); 1 when saved. none: 0, not saved.
    int32_t (*SaveProjektAs)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(WindowsService, windows)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::windows {
ProjektInfo* NewDocument(NewProjectParams* params, int32_t openMode);
int32_t SaveProjekt(ProjektInfo* pi);
int32_t CloseProjektWindow(ProjektInfo* pi);
void ActivateProjektWindow(ProjektInfo* pi, int32_t flags);
void* ShowProjektWindow(ProjektInfo* pi, int32_t showCommand);
void UpdateProjectTitle(ProjektInfo* pi);
int32_t RenameProjektWithFiles(ProjektInfo* pi, const char* newPath);
ProjektInfo* FindProject(const char* name, int32_t where, int32_t options, const char* folder);
int32_t FlushHdWaveProject(ProjektInfo* pi);
void CreateVIPForWaveProjekt(ProjektInfo* pi);
void ShowOpenWaveProjekt(ProjektInfo* pi, int32_t openMode);
void SetLastUsedProjekt(ProjektInfo* pi);
void SetLastLoadedVip(ProjektInfo* vip);
void AddToRecentFiles(const char* path);
ProjektInfo* OpenMusFile(const char* path);
int32_t SaveProjektAs(ProjektInfo* pi);
}  // namespace svc::windows
