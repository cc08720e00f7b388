#pragma once
// The property window of a plug-in of the DirectX slot (an LV2 plug-in): its presets, its page
// of controls drawn from the plug-in's control ports, one slider and value per port, and the page
// buttons.
// thread: ui.
#include "platform/ui/Types.h"

struct GraphNode;

// Shows the node's window (brought to the top when it is open already).
void ShowPluginPropertyWindow(GraphNode* node);
bool HasPluginPropertyWindow(const GraphNode* node);
void ClosePluginPropertyPage(GraphNode* node);
// The node's window, null when none is open.
HWND PluginPropertyWindow(const GraphNode* node);
// The page's controls: slider 1000 + i and value 1200 + i for the i-th control input.
constexpr int32_t kPropertySliderFirst = 1000, kPropertyValueFirst = 1200;
