#include "controls/ColorScheme.h"

#include "controls/DIB.h"
#include "core/FileNames.h"

COLORREF DialogColor = RGB(192, 192, 192);
HBRUSH DialogBrush = nullptr;
COLORREF WindowColor = RGB(255, 255, 255);
HBRUSH WindowBrush = nullptr;

namespace controls {

void SetColorScheme(COLORREF dialogColor, COLORREF windowColor) {
    DialogColor = dialogColor;
    WindowColor = windowColor;
    if (DialogBrush) ui::DeleteObject(DialogBrush);
    if (WindowBrush) ui::DeleteObject(WindowBrush);
    DialogBrush = ui::CreateSolidBrush(dialogColor);
    WindowBrush = ui::CreateSolidBrush(windowColor);
}

bool ControlBitmapRecolorOn() {
    return (uint32_t(GetSettingInt("Factors", "Flags5", 0)) & uint32_t(kFlags5RecolorBitmaps)) != 0;
}

void RecolorControlBitmap(CDIB& dib) {
    if (ControlBitmapRecolorOn()) dib.Recolor(3, RGB(192, 192, 192), DialogColor);
}

}  // namespace controls
