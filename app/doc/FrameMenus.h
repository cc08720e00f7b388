#pragma once
// The project window's menu bar (Edit, View, Object, Effects, Project), the popups of its panes
// and rulers, the main frame's further items, and the default key table. thread: ui.
#include <string>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"

std::vector<ui::MenuItem> ProjectMenuBar();
std::vector<ui::MenuItem> FrameOptionsItems();
std::vector<ui::MenuItem> FrameWindowItems();
std::vector<ui::MenuItem> FrameFileItems();
std::vector<ui::MenuItem> FrameHelpItems();
// The popups registered here; each keeps the view's items and gains those of its area.
const std::vector<std::string>& ProjectPopupNames();
void RegisterProjectPopups();
// The keys of the menus' texts first, then the view's own.
std::vector<ui::Accel> DefaultKeyTable();
// Every id of the project menu bar, the popups and the key table.
std::vector<UINT> MenuAndKeyCommandIds();
// The last stop of the route: an id of those that no handler took is disabled and does nothing.
bool UnhandledMenuCommand(UINT id, int code, void* extra);
// The same for the document's own families (their popups route no further than the document).
bool UnhandledDocumentCommand(UINT id, int code, void* extra);
