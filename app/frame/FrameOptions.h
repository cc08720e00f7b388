#pragma once
// The main frame's option, window, help and tool-bar commands: scrolling and video options,
// precision and device resolution, dither item, Tile and Untile, the help page, the tool-bar
// style, edit and reset, and the ids kept disabled until their subsystem exists. thread: ui.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

// True when id is one of them (its update filled in, or the command run).
bool FrameOptionCommand(UINT id, int code, void* extra);
// Tile remembers every project window's placement, Untile gives them back (repeatable).
void TileProjectWindows();
void UntileProjectWindows();
bool ProjectWindowsTiled();
// A new frame starts untiled.
void ForgetTiling();
// The dither item's text with the name of dither type appended before its key label.
std::string DitherMenuText(const std::string& text, int32_t ditherType);
// The shipped help page (empty when it is missing).
std::string HelpPagePath();

// Windows opened over the frame keep the place they were given (the call is kept for callers
// that centre on a monitor elsewhere).
void CenterWindowOnMonitor(HWND window, uint32_t flags);
// Empties a text buffer; 0.
int32_t ClearString(char* buffer);
