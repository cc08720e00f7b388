#pragma once
// The panel's own window "Control Panel" with its form "MIDI Controller Options": the
// surface's ports (lists, Start, Stop), the display of incoming MIDI data, the setup in force
// with its slot buttons A-D, and "Motorfader". It announces itself to the host's window with
// the partner messages "CmOpenMessage" (wParam: kind 11, 0x10000 with motor faders, 0x20000
// with feedback; lParam: the window) and "CmCloseMessage". Closing it hides it: it lives until
// the library is unloaded.
#include <cstdint>

#include "platform/ui/Types.h"

namespace panel {

enum : int32_t {
    kPfInputList = 1007,
    kPfOutputList = 1014,
    kPfStart = 1010,
    kPfStop = 1011,
    kPfDisplay = 1008,
    kPfMonitor = 1009,
    kPfMessage = 1012,
    kPfSetupName = 1166,
    kPfSlotA = 1177,  // 1177-1180: A-D
    kPfMotorFader = 1185,
};

// thread: ui. Creates the window once (again after the window layer lost it) and announces it.
void EnsurePanelForm();
HWND PanelFormWindow();
void HidePanelForm();
// The partner announcement's kind word for the flags as they stand.
uint32_t PartnerKind();

// thread: ui. The panel's help page "KorControlpanel.html"; false when it is missing.
bool OpenPanelHelp();

// thread: any. What the input path shows while display of MIDI data is on; posted.
void ShowMonitor(int32_t status, int32_t data1, int32_t data2, int32_t top);
void ShowNotDefined();
void ShowControlValue(int32_t id, int32_t value);
// thread: ui. A text in the message field ("switch to setup A").
void ShowFormMessage(const char* text);

}  // namespace panel
