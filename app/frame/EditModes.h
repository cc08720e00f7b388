#pragma once
// The frame's edit-mode commands: the global mouse mode with its temporary modes, the wave
// projects' draw mode, the link mode and the grid-line style. The track view reads the modes
// where these commands leave them (view/ViewInput.h, view/MouseEdit.h). thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

// True when id is an edit-mode command (its update filled in, or the command run).
bool EditModeCommand(UINT id, int code, void* extra);

// The mode a temporary mode returns to (6 at start, not stored).
int32_t ReturnMouseMode();
// Start values of the run-time modes: return mode 6, draw mode 1.
void ResetRunTimeEditModes();
// A mode that is none of the temporary ones.
bool IsPermanentMouseMode(int32_t mode);
// The pen style of a grid-line style (0 solid ... 5 none).
int32_t GridLinePenStyle(int32_t gridType);
// The view's copy of the grid-line style from the setting.
void ApplyGridLineStyle();
