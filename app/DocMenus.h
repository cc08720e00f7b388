#pragma once
// The project window's CD and Bouncing menus, their popups and keys. thread: ui.
#include <string>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

// Popups appended to the project menu bar, in order.
std::vector<ui::MenuItem> DocMenuBarItems();
// The named popups these commands serve; registered after the project's own.
const std::vector<std::string>& DocPopupNames();
void RegisterDocPopups();
// Keys these menus name; appended after the project menu's own keys.
void AddDocMenuKeys(std::vector<ui::Accel>* table);
