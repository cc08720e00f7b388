#pragma once
// The panel's hidden help window on the host's ui thread: its 50 ms tick runs the display's
// timeouts, and the input thread hands it what must happen on the ui thread (a setup switch).
#include <cstdint>

#include "platform/ui/Types.h"

namespace panel {

constexpr uintptr_t kHelpTimer = 396;
constexpr uint32_t kHelpTimerMs = 50;
constexpr UINT kMsgSwitchSetup = WM_APP + 1;  // wParam: the switch message 1-4 that was pressed

// thread: ui. Creates the help window and starts its tick, once (again after the window layer
// lost it); nothing without an application.
void EnsureHelpWindow();
HWND HelpWindow();
// thread: any. Posts switch message k (1-4) to the help window; false without one.
bool RequestSetupSwitch(int32_t k);
// thread: ui. Switch message k pressed: the slot it chooses from the setup in force.
void HandleSetupSwitchMessage(int32_t k);
// thread: ui. The slot's profile section (1-4 for "SetupA" ... "SetupD") becomes the setup
// in force; other numbers do nothing.
void SwitchToSetup(int32_t slot);
// thread: ui. The library's start: the setup in force from the profile's "MidiConfig".
void LoadProfileSetup();
// The library's stop (the host closes it at exit): the surface's device numbers into
// "Settings" and the setup in force into "MidiConfig" of the profile.
void SaveProfileSetup();

}  // namespace panel
