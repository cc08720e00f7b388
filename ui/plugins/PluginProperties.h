#pragma once
// The property window of a plug-in of the DirectX slot (an LV2 plug-in): its presets (chosen and
// stepped), its page of controls drawn from the plug-in's control ports, one slider and value per
// port, and the page buttons. An LV2 instrument's editor window shows the same page.
// thread: ui.
#include "platform/ui/Types.h"

struct GraphNode;
class VSTPlugin;
namespace ui {
class Window;
}

// Shows the node's window (brought to the top when it is open already).
void ShowPluginPropertyWindow(GraphNode* node);
bool HasPluginPropertyWindow(const GraphNode* node);
void ClosePluginPropertyPage(GraphNode* node);
// The node's window, null when none is open.
HWND PluginPropertyWindow(const GraphNode* node);
// The page's controls: slider 1000 + i and value 1200 + i for the i-th control input; the preset
// list, its "Previous" and "Next".
constexpr int32_t kPropertySliderFirst = 1000, kPropertyValueFirst = 1200;
constexpr int32_t kPropertyPresetList = 471, kPropertyPrevious = 506, kPropertyNext = 114;

// The page of an LV2 instrument as child window id of parent (its size in *width, *height); null
// for other plug-ins. Refresh shows the instrument's values again (after a program change).
ui::Window* CreateInstrumentPropertyPage(VSTPlugin* instrument, HWND parent, int32_t id, int* width, int* height);
void RefreshInstrumentPropertyPage(ui::Window* page);
