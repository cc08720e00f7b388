#pragma once
// The commands of the analyzer windows' context menu, handled by the main frame: they change
// the settings record of the analyzer activated last and let it apply the record; ".vis"
// setup files. With no analyzer every item is disabled. thread: ui.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

struct VisuSettings;
class CKor4App;

// True when id is one of them (its update filled in, or the command run).
bool VisuCommand(UINT id, int code, void* extra);
// The output devices of the analyzers' menu (34000 on, the track menus' ids too): taken only
// while that menu is open.
bool VisuOutputCommand(UINT id, int code, void* extra);
// Values of a record read from a file brought into their ranges.
void ClampVisuSettings(VisuSettings* record);
// A ".vis" setup file into record (every key the file lacks takes the reader's default),
// clamped. False when the file cannot be read.
bool ReadVisFile(CKor4App* app, const char* path, VisuSettings* record);
void WriteVisFile(CKor4App* app, const char* path, const VisuSettings* record);
// The preset menus of the analyzer's context menu: ".vis" preset n, palette preset n (its items
// follow the setups' from kAnalyzerPaletteFirst on).
constexpr int32_t kAnalyzerPaletteFirst = 300;
void LoadVisuPresetByIndex(int32_t n);
void SetVisuPaletteByIndex(int32_t n);
// The name of palette preset n, empty when there is none.
std::string VisuPaletteAt(int32_t n);
