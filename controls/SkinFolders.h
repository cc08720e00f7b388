#pragma once
// Skin folders: the bitmaps folder, the current skin of each kind (0 "vip.ini", 1 "mixer.ini",
// 2 "transport.ini", 3 "crossfade.ini"), and the listing of the skins of a kind into combo
// boxes and menus. Choosing a skin posts the skin-change message to the main frame.
// thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Types.h"

namespace ui { struct MenuItem; }

namespace controls {

constexpr int32_t kSkinKinds = 4;
constexpr int32_t kSkinNameSize = 260;
constexpr int32_t kSkinMaxEntries = 600;    // 34600..35199
constexpr UINT kSkinFirstCommand = 34600;
constexpr UINT kMsgSkinChange = 0x400 + 119;  // wParam: kind

// "bitmaps/" beside the program, else "../bitmaps/" from its folder, else (in a build) the
// source tree's default skin; with a trailing '/', empty when none exists.
void GetBitmapsFolder(char* path, int32_t size);
// Tests: another folder in place of the found one (null: the found one again).
void SetBitmapsFolderOverride(const char* folder);
// The layout file name of a kind, null outside 0..3.
const char* SkinLayoutName(int32_t kind);
// The current skin name of a kind ("" the default); kinds 0..2 may be pointed at the
// settings' own buffers (kSkinNameSize bytes) so the settings write what was chosen.
char* CurrentSkinName(int32_t kind);
void SetSkinNameStorage(int32_t kind, char* buffer);
// The skin folder of a kind's current skin, with a trailing '/'.
void GetSkinFolder(int32_t kind, char* path, int32_t size);
// The current skin folder of the kind holds a readable layout file of the kind.
bool IsSkinPresent(int32_t kind);
// Whether folder name of the bitmaps folder is a skin of the kind (the empty name: the default).
bool SkinFolderHasLayout(const char* name, int32_t kind);
// A skin name is one folder name: no separator, not beginning with '.'.
bool UsableSkinName(const char* name);

// The skins of a kind in listing order: entry 0 the default ("" when the bitmaps folder has
// the layout), then the sub-folders holding it, at most kSkinMaxEntries in all.
std::vector<std::string> ListSkins(int32_t kind);

// The four uses: fill a combo box (dialog and control id, select 0), append menu items
// (menu), find the current skin's index (neither, select 0), select entry `index` (select 1).
// Answers the number of entries, or in find mode the current entry's index.
int32_t EnumSkinFolders(HWND dialog, int32_t idOrIndex, int32_t kind, int32_t select, std::vector<ui::MenuItem>* menu);

// Makes name the kind's current skin and posts the skin-change message.
void ChooseSkin(int32_t kind, const char* name);

// What a skin change does beyond the folder (the header skin, the mixer, the console);
// installed by the wiring, none: nothing.
using SkinChangeHandler = void (*)(int32_t kind);
void SetSkinChangeHandler(SkinChangeHandler handler);
// The main frame's handling of the skin-change message.
void ApplySkinChange(int32_t kind);

}  // namespace controls
