#pragma once
// What the X display shows of a window, read back from the server (the plug-in editors draw
// there, beside the toolkit). The X headers stay in XPixels.cpp: their macros clash with ours.
#include <cstdint>
#include <string>

// The pixel at x, y of the window (0xRRGGBB); 0xFFFFFFFF when it cannot be read.
uint32_t ReadXPixel(uintptr_t window, int x, int y);
// The window's picture as a PNG (through ImageMagick's convert); false on failure.
bool WriteXWindowPng(uintptr_t window, const std::string& path);
