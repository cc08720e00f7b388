#pragma once
// Menu layouts: the commands the user hid from the menus, one list per workspace, kept in
// the "_TB.ini" file (sections "MenuConfig...") and in ".men" files. Every menu the program
// shows passes RemoveHiddenMenuItems, which also takes out the commands hidden in this build
// and tidies separators and emptied sub-menus. thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"

// The editor's own command: never hidden, so the layout can always be edited again.
constexpr UINT kCmdEditShortcuts = 33311;
constexpr UINT kCmdLoadAccel = 33312;

// The commands hidden in every menu of this build.
const std::vector<UINT>& BuildHiddenCommands();
bool IsHiddenInBuild(UINT id);

// The layout in memory (the active workspace's).
const std::vector<uint32_t>& MenuLayout();
void SetMenuLayout(std::vector<uint32_t> ids);
// 0 when id is above 0 and in the layout, 1 otherwise.
int32_t IsMenuCommandShown(UINT id);

// Prunes one menu level and its sub-menus with the layout: hidden commands and emptied
// sub-menus go, then separators at either end and in runs. True when anything was removed.
bool PruneMenu(std::vector<ui::MenuItem>* items);
// The build's hidden commands (the first item of each), then the layout's.
void RemoveHiddenMenuItems(std::vector<ui::MenuItem>* items);
// The frame's and the project windows' menus made anew, pruned, relabelled and redrawn.
void RefreshMainMenus();

// The workspace a layout is read for or written from: workspace, or for 0 the active one.
int32_t MenuLayoutWorkspace(int32_t workspace);
// The layout of the workspace's section of file made the layout in memory; always 1.
int32_t ReadMenuLayout(const char* file, int32_t workspace);
// The layout in memory into the workspace's section of file (one replace, only when changed).
bool WriteMenuLayoutFile(const char* file, int32_t workspace);

// The path of the first item with id in the menu bar ("Edit -> Undo"), four levels deep;
// only the item's name with withoutParents. False (text empty) when the id is not there.
bool GetCommandMenuPath(std::string* text, UINT id, bool withoutParents, const std::vector<ui::MenuItem>& bar);
// An item text up to its first tab with its first '&' removed.
std::string MenuItemName(const std::string& text);

// The registered menus before pruning and labels: a fresh copy of the project menu.
std::vector<ui::MenuItem> FreshProjectMenu();
