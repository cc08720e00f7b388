/*
 * Passes the window and document calls of svc::windows on to the provider's WindowsService table.
 * Each call fetches the table anew and tests its own entry, so a provider may fill some entries
 * and leave others null. With a null entry the call falls back to a core function, a fixed result
 * or no action at all, and callers get no other sign that a provider is absent.
 */
#include "core/services/WindowsService.h"

#include "core/FileNames.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"

KOR_SERVICE_STORAGE(WindowsService, windows)

namespace svc::windows {

ProjektInfo* NewDocument(NewProjectParams* params, int32_t openMode) {
    if (auto* f = Provider().NewDocument) return f(params, openMode);
    // The fallback has no use for openMode; only a provider gets to see it.
    return CreateProjekt(params);
}

int32_t SaveProjekt(ProjektInfo* pi) {
    if (auto* f = Provider().SaveProjekt) return f(pi);
    // The 1 comes back although nothing was written, so it doesn't prove a save.
    // FlushHdWaveProject and SaveProjektAs answer 0 in the same situation.
    return 1;
}

int32_t CloseProjektWindow(ProjektInfo* pi) {
    if (auto* f = Provider().CloseProjektWindow) return f(pi);
    return 0;
}

void ActivateProjektWindow(ProjektInfo* pi, int32_t flags) {
    if (auto* f = Provider().ActivateProjektWindow) f(pi, flags);
}

void* ShowProjektWindow(ProjektInfo* pi, int32_t showCommand) {
    if (auto* f = Provider().ShowProjektWindow) return f(pi, showCommand);
    // Only this fallback tests pi; a provider's function gets the pointer as it came, null
    // included.
    return pi ? pi->pi_Window : nullptr;
}

void UpdateProjectTitle(ProjektInfo* pi) {
    if (auto* f = Provider().UpdateProjectTitle) f(pi);
}

int32_t RenameProjektWithFiles(ProjektInfo* pi, const char* newPath) {
    if (auto* f = Provider().RenameProjektWithFiles) return f(pi, newPath);
    return 0;
}

ProjektInfo* FindProject(const char* name, int32_t where, int32_t options, const char* folder) {
    if (auto* f = Provider().FindProject) return f(name, where, options, folder);
    return FindProjectInLists(name, where, options, folder);
}

int32_t FlushHdWaveProject(ProjektInfo* pi) {
    if (auto* f = Provider().FlushHdWaveProject) return f(pi);
    return 0;
}

void CreateVIPForWaveProjekt(ProjektInfo* pi) {
    if (auto* f = Provider().CreateVIPForWaveProjekt) f(pi);
}

void ShowOpenWaveProjekt(ProjektInfo* pi, int32_t openMode) {
    if (auto* f = Provider().ShowOpenWaveProjekt) f(pi, openMode);
}

void SetLastUsedProjekt(ProjektInfo* pi) {
    if (auto* f = Provider().SetLastUsedProjekt) f(pi);
}

void SetLastLoadedVip(ProjektInfo* vip) {
    if (auto* f = Provider().SetLastLoadedVip) f(vip);
}

void AddToRecentFiles(const char* path) {
    if (auto* f = Provider().AddToRecentFiles) f(path);
}

ProjektInfo* OpenMusFile(const char* path) {
    if (auto* f = Provider().OpenMusFile) return f(path);
    return nullptr;
}

int32_t SaveProjektAs(ProjektInfo* pi) {
    if (auto* f = Provider().SaveProjektAs) return f(pi);
    return 0;
}

}  // namespace svc::windows
