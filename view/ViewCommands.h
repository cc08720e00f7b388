#pragma once
// The commands the track view takes for its own project, from the project window's menus,
// its popups and the keys: zoom and scroll, panes and grid, the range and the markers, the
// locator list, and the track routing items of the header popups (output device, submix
// bus, record input and channel). The view comes first in the command route, so these take
// precedence over document and frame handlers of the same id. thread: ui.
#include <cstdint>
#include <vector>

#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"

struct ProjektInfo;

// 1 when the command is one of the view's (also without a project: it does nothing then).
int32_t TrackViewCommand(ProjektInfo* pi, UINT id);
// The command update of one of the view's commands; 1 when it is one of them.
int32_t TrackViewCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd);

// The project window's View menu and the keys of the view's commands (the labels behind the
// item texts are those of the keys).
std::vector<ui::MenuItem> TrackViewMenuItems();
// The project window's Edit menu: undo, redo and the clip and range edits.
std::vector<ui::MenuItem> TrackViewEditMenuItems();
// The project window's Effects menu: the offline effect and processing commands, which run
// through svc::effectsui::RunEffectCommand; items of numbers without a handler are disabled.
std::vector<ui::MenuItem> TrackViewEffectsMenuItems();
std::vector<ui::Accel> TrackViewAccelerators();

// Ids the document handles although the view knows them: the view's own route passes them on,
// and the document calls TrackViewCommand / TrackViewCommandUpdate where the view's handling is
// the one it wants. Each registration adds to the list.
void LeaveCommandsToDocument(const std::vector<UINT>& ids);
bool IsLeftToDocument(UINT id);

// The popup menus the view opens by name ("POPUP_PHYSICAL", "POPUP_TRACK", ...), made of the
// view's commands. Registering again replaces them.
void RegisterTrackViewPopups();
