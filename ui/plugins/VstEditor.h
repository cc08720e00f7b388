#pragma once
// The editor window of a VST plug-in: one floating window per plug-in with the plug-in's own
// editor (drawn by the plug-in into a native child window) and a generic view of eight
// parameter strips, one shown at a time; its menu switches views, bypasses, loads and saves
// banks and programs, randomises the parameters and picks programs.
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

class VSTPlugin;

// Shows the plug-in's window (brought to the top when it is open already). withAutomation: the
// strips' "Auto" boxes may be used (a track's plug-in).
void OpenVstEditor(VSTPlugin* plugin, bool withAutomation);
void CloseVstEditor(VSTPlugin* plugin);
// The plug-in's open editor window, null when there is none.
HWND VstEditorWindow(const VSTPlugin* plugin);
// The child window the plug-in's own editor draws into, null when it has none.
HWND VstEditorPluginView(const VSTPlugin* plugin);
// The generic view (its strips are the controls 34460 + i, 34500 + i, 484 + i, 34440 + i).
HWND VstEditorGenericView(const VSTPlugin* plugin);
