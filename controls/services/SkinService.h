#pragma once
// Service: Skins. Calls from the controls, the view and the application into the skin loader: the
// skin folders, the pictures of the virtual-project and mixer skins and the skinned windows.
// Provider: skins; the program-wide skin bitmaps: the skinned-control layer; the skin folders
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"
#include "platform/ui/Types.h"

namespace ui { class DC; }
namespace controls { class CToolTip; class CDIB; }

struct SkinService {
    // The skin bitmap folder with its trailing '/'.
    // none: no folder (buffer empty), nothing is read.
    void (*GetBitmapsFolder)(char* buffer, int32_t size) = nullptr;
    // Draws the loaded skin bitmap id at (x, y) and reports its size; 0 when no such bitmap is
    // loaded (outputs untouched). none: 0.
    int32_t (*SctrlDrawBitmap)(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width, int32_t* height) = nullptr;
    // 1 mixer surface, 2 virtual-project skin, 0 other windows. none: 0.
    int32_t (*FindSurfaceWindowKind)(HWND hwnd) = nullptr;
    // The tooltip hit test of a surface kind; sets the tooltip's text when one is given.
    // none: 0.
    int32_t (*SurfaceTooltipHitTest)(int32_t x, int32_t y, controls::CToolTip* tip, int32_t kind, int32_t word) = nullptr;
    // The two colours of the several-lines tooltip layout, -1 when the skin has none.
    // none: both -1.
    void (*GetSkinTooltipColors)(COLORREF* colour1, COLORREF* colour2) = nullptr;
    // Reads "vip.ini" of the current skin folder again; its colours apply over the scheme.
    // none: nothing.
    void (*ReloadVipSkinColours)() = nullptr;
    // Settings: 1 when the named skin of the kind ("vip.ini", "mixer.ini", "transport.ini") can be
    // used. none: 1, the name is kept.
    int32_t (*ValidateSkin)(const char* iniName, const char* skinName) = nullptr;
    // The skin folders of virtual projects: the name of entry index; 0 past the last.
    // none: 0, no skins.
    int32_t (*EnumSkinFolders)(int32_t index, char* name, int32_t size) = nullptr;
    // Selects skin folder index (0 the default skin). none: nothing.
    void (*SelectSkin)(int32_t index) = nullptr;
    // 1 while a skin other than the default is chosen. none: 0.
    int32_t (*SkinChosen)() = nullptr;
    // The width of a track label's skin button. none: 0.
    int32_t (*LabelButtonWidth)(int32_t which) = nullptr;
    // The main frame's skin background picture. none: null, a plain fill.
    const controls::CDIB*(*SkinBackground)() = nullptr;
    // The picture of ruler cursor which (of three).
    // none: null, small solid marks of our own.
    const controls::CDIB*(*RulerCursorPicture)(int32_t which) = nullptr;
};
KOR_SERVICE(SkinService, skins)

namespace svc::skins {
void GetBitmapsFolder(char* buffer, int32_t size);
int32_t SctrlDrawBitmap(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width, int32_t* height);
int32_t FindSurfaceWindowKind(HWND hwnd);
int32_t SurfaceTooltipHitTest(int32_t x, int32_t y, controls::CToolTip* tip, int32_t kind, int32_t word);
void GetSkinTooltipColors(COLORREF* colour1, COLORREF* colour2);
void ReloadVipSkinColours();
int32_t ValidateSkin(const char* iniName, const char* skinName);
int32_t EnumSkinFolders(int32_t index, char* name, int32_t size);
void SelectSkin(int32_t index);
int32_t SkinChosen();
int32_t LabelButtonWidth(int32_t which);
const controls::CDIB*SkinBackground();
const controls::CDIB*RulerCursorPicture(int32_t which);
}  // namespace svc::skins
