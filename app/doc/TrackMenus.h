#pragma once
// The project window's Track, Playback and Recording menus, their popups and keys. thread: ui.
#include <string>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

// Popups appended to the project menu bar, in order.
std::vector<ui::MenuItem> TrackMenuBarItems();
// The named popups these commands serve; registered after the project's own.
const std::vector<std::string>& TrackPopupNames();
void RegisterTrackPopups();
// Keys these menus name; appended after the project menu's own keys.
void AddTrackMenuKeys(std::vector<ui::Accel>* table);
