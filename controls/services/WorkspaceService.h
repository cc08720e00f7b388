#pragma once
// Service: Workspaces. Calls from the windows into the workspaces and the menu configuration: the
// workspace list, the current workspace, hidden menu commands, keyboard shortcuts and menu layouts.
// Provider: workspaces
// thread: ui.
#include <cstdint>
#include <vector>

#include "core/services/Service.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Types.h"

class CKor4App;

struct WorkspaceService {
    // Workspace index: its id, flags and name; 0 past the last. none: 0, no workspaces.
    int32_t (*GetWorkspace)(int32_t index, int32_t* id, uint32_t* flags, char* name, int32_t size) = nullptr;
    // The current workspace. none: 0.
    int32_t (*GetCurrentWorkspace)() = nullptr;
    // Makes workspace id the current one. none: nothing.
    void (*SelectWorkspace)(int32_t id) = nullptr;
    // The last workspace used for virtual projects. none: 0.
    int32_t (*LastVipWorkspace)() = nullptr;
    // The last workspace used for wave projects. none: 0.
    int32_t (*LastWaveWorkspace)() = nullptr;
    // 1 when a wave file opens in its own window, 0 when a virtual view shows it. none: 1.
    int32_t (*IsVIPWorkspaceActive)() = nullptr;
    // The hidden menu commands of a workspace's menu layout; false when the menu layout keeps none.
    // none: false, nothing is written.
    bool (*GetHiddenMenuItems)(int32_t workspace, std::vector<UINT>* ids) = nullptr;
    // Start-up: the workspace list of "_TB.ini". none: nothing.
    void (*LoadWorkspaceList)(CKor4App* app) = nullptr;
    // Start-up: the menu layout of the current workspace; 1 when a layout was read.
    // none: 0.
    int32_t (*LoadMenuLayout)(CKor4App* app) = nullptr;
    // Removes the hidden menu commands from the main frame's menus. none: nothing.
    void (*RemoveHiddenMenuItems)() = nullptr;
    // Refreshes the main frame's menus after a new window. none: nothing.
    void (*RefreshMainMenus)() = nullptr;
    // At exit: the menu layout of the current workspace into the tool-bar file.
    // none: nothing.
    void (*WriteMenuLayout)(CKor4App* app) = nullptr;
    // The user's menu configuration before a popup shows. none: nothing removed.
    void (*FilterMenu)(std::vector<ui::MenuItem>* items) = nullptr;
    // The shortcut editor is open. none: 0.
    int32_t (*IsShortcutEditorOpen)() = nullptr;
    // A new workspace. none: nothing.
    void (*NewWorkspace)() = nullptr;
    // Renames the current workspace. none: nothing.
    void (*RenameWorkspace)() = nullptr;
    // Deletes the current workspace. none: nothing.
    void (*DeleteWorkspace)() = nullptr;
    // Sets the flags of the current workspace's entry. none: nothing.
    void (*SetWorkspaceFlags)(uint32_t flags) = nullptr;
    // A workspace switch: the frame's and the open projects' menus in full again, the workspace's
    // menu layout read from the tool-bar file and its hidden items removed, the menu bar redrawn.
    // none: nothing; the switch then re-registers the menus and applies LoadMenuLayout.
    void (*ApplyMenuLayout)(int32_t workspace) = nullptr;
};
KOR_SERVICE(WorkspaceService, workspaces)

namespace svc::workspaces {
int32_t GetWorkspace(int32_t index, int32_t* id, uint32_t* flags, char* name, int32_t size);
int32_t GetCurrentWorkspace();
void SelectWorkspace(int32_t id);
int32_t LastVipWorkspace();
int32_t LastWaveWorkspace();
int32_t IsVIPWorkspaceActive();
bool GetHiddenMenuItems(int32_t workspace, std::vector<UINT>* ids);
void LoadWorkspaceList(CKor4App* app);
int32_t LoadMenuLayout(CKor4App* app);
void RemoveHiddenMenuItems();
void RefreshMainMenus();
void WriteMenuLayout(CKor4App* app);
void FilterMenu(std::vector<ui::MenuItem>* items);
int32_t IsShortcutEditorOpen();
void NewWorkspace();
void RenameWorkspace();
void DeleteWorkspace();
void SetWorkspaceFlags(uint32_t flags);
void ApplyMenuLayout(int32_t workspace);
}  // namespace svc::workspaces
