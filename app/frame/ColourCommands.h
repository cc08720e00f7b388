#pragma once
// The frame's colour and font commands of the project windows: the colour table of section
// "Colors", the curve colours, the reset to the defaults and the program font. thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

// True when id is one of them (its update filled in, or the command run).
bool ColourCommand(UINT id, int code, void* extra);
// Objects with the default object colours follow a change of those defaults: oldFg/oldBg the
// colours replaced, -1 for every object.
void RecolourObjects(int32_t oldForeground, int32_t oldBackground);
// The colour table into the view's drawing colours; onlyStored: just the colours the settings
// file names (the skin's stay for the others).
void ApplyProgramColours(bool onlyStored);
