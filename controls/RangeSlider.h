#pragma once
// WR_Slider: two thumbs that pick a sub-range [selLeft, selRight] of [boundMin, boundMax],
// laid out horizontally or vertically, with an optional highlighted part inside the
// selection. Every change goes synchronously to the parent as the registered message
// RangeChangedMessage() (wParam 0 left thumb, 1 right thumb, 2 both; lParam the control).
// Inverted mode stores each pair negated and swapped, so that larger user values lie towards
// the top of a vertical slider; owners read the fields and undo the inversion themselves.
// Window tier, ui thread only.
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace controls {

// "RANGE_CHANGED{1F251388-43BA-36b1-D983-628392D5A23F}WR_Slider".
UINT RangeChangedMessage();

class WR_Slider : public ui::Window {
public:
    WR_Slider(bool drawArrows = true, bool drawFocus = true, bool raised3d = true, bool keyboardEnabled = true);
    ~WR_Slider() override;

    void SetBounds(double a, double b);
    void SetSelection(double a, double b);
    void SetHighlight(double a, double b);
    void ShowHighlight(bool on);
    void SetVertical(bool vertical);
    void SetInverted(bool on);

    // The user values (the inversion undone).
    double UserMin() const { return inverted ? -boundMax : boundMin; }
    double UserMax() const { return inverted ? -boundMin : boundMax; }
    double UserLeft() const { return inverted ? -selRight : selLeft; }
    double UserRight() const { return inverted ? -selLeft : selRight; }
    // Pixels from the control's start to a value's thumb edge (for the owner's tests and hits).
    int ValueToPixel(double v) const;

    ui::WindowClass GetWindowClass() const override;

    double boundMin = 0.0, boundMax = 1.0;
    double selLeft = 0.0, selRight = 1.0;
    double highlightMin = 0.0, highlightMax = 0.0;
    int thumbSize = 10;
    bool horizontal = true;
    bool highlightShown = false;
    bool inverted = false;
    bool drawArrows, drawFocus, raised3d, keyboardEnabled;
    COLORREF channelColor = 0xF0F0F0, arrowColor = 0x000000, thumbColor = 0xD0D0D0, outsideColor = 0xA0A0A0;
    int trackLength = 0;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    LRESULT OnFocus(WPARAM, LPARAM);
    LRESULT OnGetDlgCode(WPARAM, LPARAM);

    void Layout();
    void ClampSelection();
    void NormaliseHighlight();
    void Notify(int what);
    void Redraw();
    // The thumbs and the selection between them, as the last layout placed them.
    RECT LeftThumb() const;
    RECT RightThumb() const;
    RECT SelectionArea() const;

    bool dragging_ = false;
    int dragTarget_ = 0;
    double savedLeft_ = 0, savedRight_ = 0;
    bool expanded_ = false;
    int grabX_ = 0, grabY_ = 0;
};

}  // namespace controls
