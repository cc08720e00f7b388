/*
 * Passes each skin call to the function the provider put in the matching g_table slot, with
 * arguments and result unchanged. Every slot is tested on its own, so a partly filled table works.
 * An empty slot gives a neutral answer that lets the caller carry on without skins.
 */
#include "controls/services/SkinService.h"

KOR_SERVICE_STORAGE(SkinService, skins)

namespace svc::skins {

void GetBitmapsFolder(char* buffer, int32_t size) {
    if (g_table.GetBitmapsFolder) return g_table.GetBitmapsFolder(buffer, size);
    // Leaves an empty string, so the caller does not read leftover bytes as a path; with size 0
    // there is no room even for the terminator.
    if (buffer && size > 0) buffer[0] = 0;
}

int32_t SctrlDrawBitmap(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width, int32_t* height) {
    if (g_table.SctrlDrawBitmap) return g_table.SctrlDrawBitmap(id, dc, x, y, width, height);
    // The width and height are not written here, so callers must test the result before using
    // them.
    return 0;
}

int32_t FindSurfaceWindowKind(HWND hwnd) {
    if (g_table.FindSurfaceWindowKind) return g_table.FindSurfaceWindowKind(hwnd);
    return 0;
}

int32_t SurfaceTooltipHitTest(int32_t x, int32_t y, controls::CToolTip* tip, int32_t kind, int32_t word) {
    if (g_table.SurfaceTooltipHitTest) return g_table.SurfaceTooltipHitTest(x, y, tip, kind, word);
    return 0;
}

void GetSkinTooltipColors(COLORREF* colour1, COLORREF* colour2) {
    if (g_table.GetSkinTooltipColors) return g_table.GetSkinTooltipColors(colour1, colour2);
    // Each pointer is tested separately, so either may be null on this path. The -1 becomes
    // 0xFFFFFFFF, which no RGB() value equals because its top byte is 0.
    if (colour1) *colour1 = COLORREF(-1);
    if (colour2) *colour2 = COLORREF(-1);
}

void ReloadVipSkinColours() {
    if (g_table.ReloadVipSkinColours) g_table.ReloadVipSkinColours();
}

int32_t ValidateSkin(const char* iniName, const char* skinName) {
    if (g_table.ValidateSkin) return g_table.ValidateSkin(iniName, skinName);
    // Answers 1 where the other fallbacks give 0 or null: a 0 would reject a stored skin name
    // merely because no provider is there to check it.
    return 1;
}

int32_t EnumSkinFolders(int32_t index, char* name, int32_t size) {
    if (g_table.EnumSkinFolders) return g_table.EnumSkinFolders(index, name, size);
    // A 0 for the first index ends an enumeration at once, with name left unwritten.
    return 0;
}

void SelectSkin(int32_t index) {
    if (g_table.SelectSkin) g_table.SelectSkin(index);
}

int32_t SkinChosen() {
    if (g_table.SkinChosen) return g_table.SkinChosen();
    return 0;
}

int32_t LabelButtonWidth(int32_t which) {
    if (g_table.LabelButtonWidth) return g_table.LabelButtonWidth(which);
    return 0;
}

const controls::CDIB*SkinBackground() {
    if (g_table.SkinBackground) return g_table.SkinBackground();
    return nullptr;
}

const controls::CDIB*RulerCursorPicture(int32_t which) {
    if (g_table.RulerCursorPicture) return g_table.RulerCursorPicture(which);
    return nullptr;
}

}  // namespace svc::skins
