#pragma once
// The recently used folders that every format file dialog shares: one program-wide list of at
// most 16 folders, each ending in '/', the latest first. The settings read it at start and
// write it back at exit; the dialogs show it in their "Recent Dir.:" combo box.
// Folders compare exactly (file names keep their case on this system). ui thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace controls {

constexpr size_t kRecentFolderMax = 16;

// The list as it stands.
const std::vector<std::string>& RecentFolders();
// Replaces the list (the settings at start): empty entries end it, '/' is added where
// missing, duplicates and entries past 16 are dropped.
void SetRecentFolders(const std::vector<std::string>& folders);
// The folder part of path (up to its last '/', the whole text when it ends in one) goes to the
// front; an equal entry moves there, the list keeps 16 entries.
void AddRecentFolder(const std::string& path);
void RemoveRecentFolder(size_t index);

// The combo box `comboId` of the dialog: emptied and filled with the list (item i is entry i),
// its drop-down as wide as the widest entry.
void FillRecentFolderCombo(HWND dialog, int32_t comboId);
// Selects the entry equal to folder (a trailing '/' added to both sides), or none.
void SelectRecentFolderInCombo(HWND dialog, int32_t comboId, const std::string& folder);
// The chosen entry's index, or -1 when none is chosen.
int32_t ChosenRecentFolder(HWND dialog, int32_t comboId);

}  // namespace controls
