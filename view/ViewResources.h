#pragma once
// What the track view takes from the program settings at start-up: draw modes, fonts, the
// time-display rows, the virtual-project skin from the bitmaps folder, and the seams the
// skin pieces serve. thread: ui; not real-time safe.
#include <cstdint>
#include <string>

#include "platform/ui/Gdi.h"

struct ViewResourceSetup {
    // Draw modes 0 and 1: [Special] ObjectDef1/2, DrawModeDef2_1/2, MoveThresholdMillis1/2.
    uint32_t vr_ObjectFlags[2] = {0x05063653, 0x00081012};
    uint32_t vr_DisplayFlags[2] = {6, 2};
    int32_t vr_MoveThreshold[2] = {200, 200};
    // The application's display and small fonts (null: the view makes its own).
    HFONT vr_DisplayFont = nullptr;
    HFONT vr_SmallFont = nullptr;
    // [Skins] VIPSkin: a sub-folder of the bitmaps folder; empty or unusable: the default.
    const char* vr_SkinName = "";
    // The bitmaps folder (with '/'); null: FindBitmapsFolder().
    const char* vr_BitmapsFolder = nullptr;
    // The rows of the three pane time-display sets ([Factors] TimeDisplayRows0..2 and
    // TimeEditMap0..2); a count below 0 leaves the view's as it is.
    int32_t vr_TimeDisplayCount[3] = {-1, -1, -1};
    int32_t vr_TimeDisplayKinds[3][5] = {};
};

// The bitmaps folder: "bitmaps/" beside the program, else "../bitmaps/" from the program's
// folder, else (in a build) the source tree's default skin. Empty when none exists.
std::string FindBitmapsFolder();

// Draw modes (SetDrawModeWords, ConfirmDrawModes), fonts, time-display rows, the skin
// (LoadVipSkin) and the engine's seams of the skin pieces (the track meters for the
// play-position follower). Returns 1 when a skin layout
// was read, 0 when the view runs on the skin's defaults.
int32_t InitViewResources(const ViewResourceSetup& setup);

// Reads the colour scheme ("Colors": the waveform, background, object, arrangement and grid
// colours of the view) from "vip.ini" in the bitmaps folder (null: FindBitmapsFolder()); a
// missing key or one outside 0..0xFFFFFF keeps the colour. Returns 1 when the file exists.
int32_t LoadVipSkinColours(const char* bitmapsFolder = nullptr);

// The skin change of the virtual-project skin: reads "vip.ini" of the named skin (empty or
// unusable: the default) with its colour scheme and redraws every project window. Returns 1
// when a layout was read.
int32_t ReloadVipSkin(const char* skinName);
