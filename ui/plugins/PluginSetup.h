#pragma once
// The setup dialog of the plug-in host ("DirectX / VST Plugin Setup"): block sizes of the VST
// and DirectX plug-ins, the VST automation resolution and the DirectX host's switches.
// thread: ui.
#include "platform/ui/Types.h"

// Modal; on OK the values are stored in the program settings. IDOK or IDCANCEL.
int RunPluginSetupDialog(HWND parent);
