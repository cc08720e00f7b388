#pragma once
// The colour scheme the dialogs and owner-drawn controls read, set at start and when the
// scheme changes. Window tier, ui thread.
#include "platform/ui/Gdi.h"

namespace controls {
class CDIB;
}

// Face of dialogs and controls: the system menu colour when the program applies its own
// colour set, RGB(192,192,192) otherwise. The brushes are solid brushes of the colours
// (null until SetColorScheme made them).
extern COLORREF DialogColor;
extern HBRUSH DialogBrush;
extern COLORREF WindowColor;
extern HBRUSH WindowBrush;

namespace controls {

// Sets the colours and remakes the brushes.
void SetColorScheme(COLORREF dialogColor, COLORREF windowColor);
// At exit: the brushes go (the colours stay).
void FreeColorScheme();

// Setting Flags5 of section Factors, bit 30: the owner-drawn controls turn light grey
// RGB(192,192,192) in their bitmaps into DialogColor.
constexpr int32_t kFlags5RecolorBitmaps = 0x40000000;
bool ControlBitmapRecolorOn();
// Applies that recolouring to a loaded picture when the setting asks for it.
void RecolorControlBitmap(CDIB& dib);

// The colour scheme of the project windows: the colours of the colour setup dialog, in the
// order in which it keeps them, then the three further ones of the main frame's colour
// commands. Values 0x00BBGGRR.
constexpr int kSchemeColours = 22;
constexpr int kSchemeGrid = 13;
constexpr int kSchemeTimeDisplayFont = 17;
constexpr int kSchemeTimeDisplayBack = 18;
constexpr int kSchemeExtraColours = 3;
struct ColourScheme {
    COLORREF cs_Colours[kSchemeColours];
    COLORREF cs_Extra[kSchemeExtraColours];
};
// Starts with the built-in defaults.
extern ColourScheme ProgramColourScheme;

// The display option bit the reset clears.
constexpr int32_t kDisplayOptionResetBit = 0x2000;

// Resets the scheme to the built-in colours, clears kDisplayOptionResetBit and reloads the
// skin's colours on top. ui thread.
void SetDefaultColours();

// System colours the owner-drawn controls use.
constexpr COLORREF kSysWindowText = RGB(0, 0, 0);
constexpr COLORREF kSysHighlight = RGB(0, 0, 128);
constexpr COLORREF kSysHighlightText = RGB(255, 255, 255);
constexpr COLORREF kSysGrayText = RGB(128, 128, 128);
// Width of the system's 3D edge in pixels.
constexpr int kSysEdgeWidth = 2;

}  // namespace controls
