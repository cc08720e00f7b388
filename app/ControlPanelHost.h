#pragma once
// The program's side of the control-surface panel library (libKorControlpanel.so, beside the
// program): loading and initialising it with the surface devices and the setup-name buffer of
// the settings, draining its queue of surface events into the mixer, the surface mode the
// events are read in, and closing it at exit. The library stays mapped once loaded.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct SurfaceSettings;

// Test seam: where the library is (the program's folder while empty).
struct ControlPanelLibrarySeam {
    const char* path = nullptr;
};
extern ControlPanelLibrarySeam g_ControlPanelLibrary;

// 1 when the library was loaded and initialised; 0 without a main window, when it is loaded
// already, or when it or one of its five required exports is missing (silently).
int32_t LoadControlPanel();
// CloseControlPanel, and the program forgets the library; a later load initialises it again.
void CloseControlPanelLibrary();
bool ControlPanelLoaded();
// The library's dialog: 1 shown, 0 not loaded, -1 the dialog failed (the caller says so).
int32_t OpenControlPanelDialog();

// Every queued entry to the receiver; the host's panel window (the library's host window) does
// it on the library's notification 1154.
void DrainControlPanelQueue();
HWND ControlPanelQueueWindow();  // null while not loaded

// The library's learn dialog was confirmed: the surface's devices (1155), and the chosen setup
// with the surface switched on or off (1156: bit 0 of mode; the surface mode from the higher
// bits). Nothing while the library is not loaded.
void OnControlPanelPorts(int32_t in, int32_t out);
void OnControlPanelSetup(const char* setupName, int32_t mode);

// A partner's "CmOpenMessage" (open) or "CmCloseMessage" at the host's panel window: the
// panel's own window and its kind word, which (surface kinds 11-15) becomes the surface mode.
void OnPartnerMessage(bool open, uint32_t kind, HWND window);
HWND ControlPanelPartnerWindow();   // null until the panel announced itself
uint32_t ControlPanelPartnerKind();

// The answer to a surface's connection challenge, which the library calls: four 7-bit bytes
// in (the first challenge byte lowest), four 7-bit bytes out, each a fixed mix of the
// challenge's bytes. Our own constants: a surface that expects another answer does not connect.
uint32_t SurfaceHandshakeAnswer(uint32_t challenge);
// A panel value (code 216) to the library while the surface is active: packed as code 213
// (no special case for kind 8), the second value beside it.
void SendPanelValue(int32_t parameter, int32_t value, int32_t kind, int32_t index, uint32_t second);

// The surface mode word: the mode in bits 0-15 (11 to 15), options of mode 11 above.
void SetSurfaceMode(int32_t value);
// Parameter feedback (code 213) to the library while the surface is active. Numbers up to 256
// carry the value in bits 0-15 and range kind x 256 + number in bits 16-31; above 256 the
// value scaled by its kind in bits 0-13, bit 15, the number's low byte and the index (0-255;
// kind 8 puts 8 there). -1: nothing is sent.
int64_t PackParameterFeedback(int32_t parameter, int32_t value, int32_t kind, int32_t index);
void SendParameterFeedback(int32_t parameter, int32_t value, int32_t kind, int32_t index);
// Code 213 from the surface: a packed parameter to the mixer's surface handler (in mode 15 to
// the direct controls).
void OnSurfaceParameterMessage(uint32_t packed);
// Code 215: a direct surface control (bits 16-23) and its value (bits 0-15) to the mixer.
void OnSurfaceControlMessage(uint32_t packed);
// The position text to a surface of kind 15 without the library, posted to the partners as
// 214 pairs: 110 with 2 (time code) or 4 (CD time), then 111 with each two-digit field.
struct ProjektInfo;
void SendSurfaceTimeLegacy(ProjektInfo* pi, const char* text);

// The wiring: the surfaces ui entries and, while the surface is active, its settings.
void InstallControlPanelHost();
