/*
 * Keeps the dialog and window colours, their solid brushes and the project colour scheme in
 * globals that drawing code reads directly. SetColorScheme changes each colour together with its
 * brush, and the recolour helpers map light grey in control bitmaps to whatever DialogColor holds
 * at that moment.
 */
#include "controls/ColorScheme.h"

#include "controls/DIB.h"
#include "controls/services/AppService.h"
#include "controls/services/SkinService.h"
#include "core/FileNames.h"

COLORREF DialogColor = RGB(192, 192, 192);
HBRUSH DialogBrush = nullptr;
COLORREF WindowColor = RGB(255, 255, 255);
HBRUSH WindowBrush = nullptr;

namespace controls {

namespace {
constexpr ColourScheme kDefaultScheme = {
    {0x41B5F3, 0, 0xEED5CA, 0xA06B5F, 0x5050FF, 0xFF, 0xA49090, 0xC0B6B6, 0, 0xDCDCDC, 0x11FFCA,
     0xFFFF, 0xFFFF00, 0x202020, 0xFF00, 0, 0xC0C0C0, 0xD2D2D2, 0, 0x5B9C3C, 0x54CAF0, 0x0B36F0},
    {0xC0C0C0, 0xDCDCDC, 0xE6B4C0},
};
}  // namespace

ColourScheme ProgramColourScheme = kDefaultScheme;

void SetDefaultColours() {
    ProgramColourScheme = kDefaultScheme;
    svc::app::ClearDisplayOptionBits(kDisplayOptionResetBit);
    svc::skins::ReloadVipSkinColours();
}

void SetColorScheme(COLORREF dialogColor, COLORREF windowColor) {
    DialogColor = dialogColor;
    WindowColor = windowColor;
    // The old brushes go before their handles are overwritten, or each scheme change would leak
    // two GDI objects. A brush handle copied elsewhere is dead after this call.
    if (DialogBrush) ui::DeleteObject(DialogBrush);
    if (WindowBrush) ui::DeleteObject(WindowBrush);
    DialogBrush = ui::CreateSolidBrush(dialogColor);
    WindowBrush = ui::CreateSolidBrush(windowColor);
}

void FreeColorScheme() {
    if (DialogBrush) ui::DeleteObject(DialogBrush);
    if (WindowBrush) ui::DeleteObject(WindowBrush);
    // With the handles null, a second call deletes nothing and SetColorScheme can make new brushes
    // later.
    DialogBrush = WindowBrush = nullptr;
}

bool ControlBitmapRecolorOn() {
    return (uint32_t(GetSettingInt("Factors", "Flags5", 0)) & uint32_t(kFlags5RecolorBitmaps)) != 0;
}

void RecolorControlBitmap(CDIB& dib) {
    if (ControlBitmapRecolorOn()) dib.Recolor(3, RGB(192, 192, 192), DialogColor);
}

}  // namespace controls
