/*
 * Carries the program's settings into the track view at start-up and changes its skin later on.
 * InitViewResources sets draw modes, fonts and time-display rows, then loads the skin layout,
 * whose result it returns. LoadVipSkinColours lays the colours of a "vip.ini" over ViewColours,
 * and ReloadVipSkin joins layout, colours and redraw in one step. An unusable skin name ends as
 * the empty name, which stands for the default skin.
 */
#include "view/ViewResources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/SkinFolders.h"
#include "core/GlobalInfo.h"
#include "core/ProjektInfo.h"
#include "engine/devices/EngineState.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/PaneTimeDisplays.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

namespace {

// The folder must end in '/', since the file name is appended directly.
bool HasLayout(const std::string& folder) { return plat::FileExists((folder + "vip.ini").c_str()); }

// A skin name is one folder name: no separators, no "." or "..".
bool UsableSkinName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strchr(name, '/') && !std::strchr(name, '\\');
}

// Ties an ini key to the scheme member it fills, so one loop can read and check them all. Members
// not in the table, such as cs_Outline, are left alone by the ini file.
struct ColourKey {
    const char* key;
    COLORREF ViewColourScheme::*field;
};
const ColourKey kColourKeys[] = {
    {"ForeGround", &ViewColourScheme::cs_Waveform},
    {"BackGround", &ViewColourScheme::cs_WaveBackground},
    {"BackGround2", &ViewColourScheme::cs_ObjectGradientBottom},
    {"SelectedObjectColor", &ViewColourScheme::cs_SelectedTop},
    {"SelectedObjectColor2", &ViewColourScheme::cs_SelectedBottom},
    {"HighlightCrossFadeBackGround", &ViewColourScheme::cs_CrossfadeHighlight},
    {"VIP Background", &ViewColourScheme::cs_ArrangementTop},
    {"VIP Background2", &ViewColourScheme::cs_ArrangementBottom},
    {"VIP Background Transparent", &ViewColourScheme::cs_ArrangementTransparent},
    {"Grid", &ViewColourScheme::cs_Grid},
};

}  // namespace

std::string FindBitmapsFolder() {
    char folder[1024];
    controls::GetBitmapsFolder(folder, int32_t(sizeof folder));
    return folder;
}

int32_t InitViewResources(const ViewResourceSetup& s) {
    for (int32_t mode = 0; mode < 2; ++mode)
        SetDrawModeWords(mode, s.vr_ObjectFlags[mode], s.vr_DisplayFlags[mode], s.vr_MoveThreshold[mode]);
    ConfirmDrawModes();
    // One font is enough for the call; the other is then passed on as null.
    if (s.vr_DisplayFont || s.vr_SmallFont) SetViewFonts(s.vr_DisplayFont, s.vr_SmallFont);
    for (int32_t set = 0; set < 3; ++set) {
        if (s.vr_TimeDisplayCount[set] < 0) continue;
        // Counts are capped at five and kinds held in 0 to 22: a count of 8 becomes 5, a kind of
        // 30 becomes 22. All five kinds are written, even those beyond the count.
        ViewSettings.vs_TimeDisplayCount[set] = std::min(s.vr_TimeDisplayCount[set], kPaneTimeDisplays);
        for (int32_t i = 0; i < kPaneTimeDisplays; ++i)
            ViewSettings.vs_TimeDisplayKinds[set][i] = std::clamp(s.vr_TimeDisplayKinds[set][i], 0, 22);
    }


    std::string folder = s.vr_BitmapsFolder ? std::string(s.vr_BitmapsFolder) : FindBitmapsFolder();
    // An empty folder stays empty; adding '/' to it would point at the file system root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // A configured skin that is not there falls back to the default one.
    const char* name = "";
    if (UsableSkinName(s.vr_SkinName) && HasLayout(folder + s.vr_SkinName + "/")) name = s.vr_SkinName;
    return LoadVipSkin(folder.c_str(), name);
}

int32_t LoadVipSkinColours(const char* bitmapsFolder) {
    std::string folder = bitmapsFolder ? std::string(bitmapsFolder) : FindBitmapsFolder();
    if (folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    const std::string file = folder + "vip.ini";
    if (!plat::FileExists(file.c_str())) return 0;
    for (const ColourKey& k : kColourKeys) {
        char text[32] = "";
        // A missing or empty value leaves the colour as it was, so a partial file changes just the
        // keys it holds.
        if (plat::IniGetString(file.c_str(), "Colors", k.key, "", text, int(sizeof text)) <= 0) continue;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an older error would otherwise
        // reject a good value.
        errno = 0;
        // Values are decimal: "2105376" gives 0x202020.
        const long v = std::strtol(text, &end, 10);
        if (end == text || errno != 0 || v < 0 || v > 0xFFFFFF) continue;
        ViewColours.*k.field = COLORREF(v);
    }
    return 1;
}

int32_t ReloadVipSkin(const char* skinName) {
    std::string folder = FindBitmapsFolder();
    const char* name = UsableSkinName(skinName) && HasLayout(folder + skinName + "/") ? skinName : "";
    // The layout comes first because the colours are then read from the folder held in VipSkin.
    const int32_t read = LoadVipSkin(folder.c_str(), name);
    // A chosen skin brings its colour scheme; the saved colours win only at start-up.
    LoadVipSkinColours(VipSkin.vs_Folder);
    // Redrawing last lets the windows paint with layout and colours both in place.
    RedrawAllProjectWindows();
    return read;
}
