/*
 * Routes workspace and menu configuration calls through g_table, looking up the entry anew on each
 * call. When an entry is null, the void functions leave everything as it was and the others return
 * a fixed value, so windows can call them without testing for a provider first.
 */
#include "controls/services/WorkspaceService.h"

KOR_SERVICE_STORAGE(WorkspaceService, workspaces)

namespace svc::workspaces {

int32_t GetWorkspace(int32_t index, int32_t* id, uint32_t* flags, char* name, int32_t size) {
    if (g_table.GetWorkspace) return g_table.GetWorkspace(index, id, flags, name, size);
    // The same value as past the last index, so a loop that counts up until 0 ends at once. id,
    // flags and name stay unwritten.
    return 0;
}

int32_t GetCurrentWorkspace() {
    if (g_table.GetCurrentWorkspace) return g_table.GetCurrentWorkspace();
    return 0;
}

void SelectWorkspace(int32_t id) {
    if (g_table.SelectWorkspace) g_table.SelectWorkspace(id);
}

int32_t LastVipWorkspace() {
    if (g_table.LastVipWorkspace) return g_table.LastVipWorkspace();
    return 0;
}

int32_t LastWaveWorkspace() {
    if (g_table.LastWaveWorkspace) return g_table.LastWaveWorkspace();
    return 0;
}

int32_t IsVIPWorkspaceActive() {
    if (g_table.IsVIPWorkspaceActive) return g_table.IsVIPWorkspaceActive();
    // The one fallback here that is not zero or false: without workspaces a wave file opens in its
    // own window.
    return 1;
}

bool GetHiddenMenuItems(int32_t workspace, std::vector<UINT>* ids) {
    if (g_table.GetHiddenMenuItems) return g_table.GetHiddenMenuItems(workspace, ids);
    // Whatever ids held before the call is still in it, so test the result before using the list.
    return false;
}

void LoadWorkspaceList(CKor4App* app) {
    if (g_table.LoadWorkspaceList) g_table.LoadWorkspaceList(app);
}


int32_t LoadMenuLayout(CKor4App* app) {
    if (g_table.LoadMenuLayout) return g_table.LoadMenuLayout(app);
    return 0;
}

void RemoveHiddenMenuItems() {
    if (g_table.RemoveHiddenMenuItems) g_table.RemoveHiddenMenuItems();
}

void RefreshMainMenus() {
    if (g_table.RefreshMainMenus) g_table.RefreshMainMenus();
}

void WriteMenuLayout(CKor4App* app) {
    if (g_table.WriteMenuLayout) g_table.WriteMenuLayout(app);
}

void FilterMenu(std::vector<ui::MenuItem>* items) {
    // The list is edited in place; with no provider the popup keeps all its items.
    if (g_table.FilterMenu) g_table.FilterMenu(items);
}

int32_t IsShortcutEditorOpen() {
    if (g_table.IsShortcutEditorOpen) return g_table.IsShortcutEditorOpen();
    return 0;
}

void NewWorkspace() {
    if (g_table.NewWorkspace) g_table.NewWorkspace();
}

void RenameWorkspace() {
    if (g_table.RenameWorkspace) g_table.RenameWorkspace();
}

void DeleteWorkspace() {
    if (g_table.DeleteWorkspace) g_table.DeleteWorkspace();
}

void SetWorkspaceFlags(uint32_t flags) {
    if (g_table.SetWorkspaceFlags) g_table.SetWorkspaceFlags(flags);
}

void ApplyMenuLayout(int32_t workspace) {
    if (g_table.ApplyMenuLayout) g_table.ApplyMenuLayout(workspace);
}

}  // namespace svc::workspaces
