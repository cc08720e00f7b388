#pragma once
// Images of drawing targets for inspection: PNG files of a DC or bitmap, and off-screen
// drawing surfaces for tests that have no window.
#include "platform/ui/Gdi.h"

namespace ui {

// Writes the part rect (null = all) of what dc draws on (window surface or the bitmap
// selected into a memory DC), or of a bitmap, as a PNG file. false on failure.
bool WritePng(const char* path, DC* dc, const RECT* rect);
bool WritePng(const char* path, HBITMAP bitmap, const RECT* rect);
// The window as it shows on the screen, its frame and its child windows and controls
// included.
bool WriteWindowPng(const char* path, HWND hwnd);

namespace test {
// A DC on a new off-screen surface of the given size filled with white, as a window's DC
// would be. Creates the toolkit's application object when none exists (offscreen display
// unless QT_QPA_PLATFORM says otherwise). Null on failure.
DC* CreateSurfaceDC(int width, int height);
void DeleteSurfaceDC(DC* dc);  // frees the surface too
// Union of the rectangles the DC reported as changed since the last call (empty if none).
RECT TakeChangedRect(DC* dc);
// A pixel of the window as it shows (window coordinates: its frame included); CLR_INVALID
// outside it.
COLORREF WindowImagePixel(HWND hwnd, int x, int y);
}  // namespace test

}  // namespace ui
