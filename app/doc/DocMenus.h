#pragma once
// The project window's CD and Bouncing menus, the Object menu's further items, the popups these
// commands serve and their keys. thread: ui.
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
// The Object menu's items of these commands (colours, moves and nudges, glue and freeze, the
// object's source); appended to the document's Object menu.
std::vector<ui::MenuItem> DocObjectMenuAdditions();
