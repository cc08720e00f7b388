#pragma once
// CVujKnob: the rotary knob of the mixer and the effect dialogs. Values 0 .. maximum over
// 300 degrees (gap at the bottom) or endlessly over 360; follows the mouse linearly or by
// angle, steps from two corner areas, by the forwarded wheel and by double-click, and
// sends every change made by the user to its notify window. Window tier, ui thread only.
#include "controls/Fader.h"  // WM_WHEEL_FORWARD, WM_CONTROL_RCLICK
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>

constexpr UINT WM_KNOB_CHANGED = 1247;  // wParam control id, lParam value

namespace controls {

class CDIB;

// Style bits of CVujKnob::Setup.
constexpr uint32_t kKnobTransparentFace = 0x1;
constexpr uint32_t kKnobEndless = 0x2;
constexpr uint32_t kKnobRepaintNow = 0x4;
constexpr uint32_t kKnobAngular = 0x10;
constexpr uint32_t kKnobPointerMinus6 = 0x20;
constexpr uint32_t kKnobPointerMinus3 = 0x40;
constexpr uint32_t kKnobPointerFull = 0x80;
constexpr uint32_t kKnobKeepWindowEnabled = 0x100;
constexpr uint32_t kKnobCornerSteps = 0x200;

constexpr COLORREF kKnobFaceKey = RGB(255, 0, 255);

class CVujKnob : public ui::Window {
public:
    CVujKnob();
    ~CVujKnob() override;

    // Stores everything; value and remembered value both take the value. maximum and
    // special are 16-bit signed values.
    virtual void Setup(int id, int16_t maximum, int16_t special, COLORREF faceKey, int value, HWND notify,
                       uint32_t style);
    // As Setup with the magenta face key; the face becomes a copy of the rectangle of the
    // picture (the whole picture for an empty rectangle). Without a picture only the values
    // are stored.
    virtual void SetupFromPicture(int id, int16_t maximum, int16_t special, const CDIB* picture, int value,
                                  HWND notify, uint32_t style, int left, int top, int right, int bottom);
    virtual void SetupFromPicture(int id, int16_t maximum, int16_t special, const CDIB* picture, int value,
                                  HWND notify, uint32_t style, const RECT& rect);

    // 0 = no skin bitmap.
    void SetSkinElement(int bitmapId) { m_skinBitmap = bitmapId; }
    // Stores the value and repaints; sends nothing.
    void SetPos(int16_t value);
    void Enable(int enabled);

    int GetPos() const { return m_value; }
    int Remembered() const { return m_remembered; }
    int StepInterval() const { return m_stepInterval; }
    const CDIB* Face() const { return m_face.get(); }
    // The pointer's end point for the current value (client coordinates, no skin bitmap).
    POINT PointerTip() const;

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonUp(WPARAM, LPARAM);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnKillFocus(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM, LPARAM);
    LRESULT OnWheelForward(WPARAM, LPARAM);

    void Step(int amount);
    void Notify();
    void Repaint();
    bool AngularMode() const;
    int PointerTrim() const;
    double PointerAngle() const;

    int m_id = 0;
    int m_max = 0;
    int m_value = 0;
    int m_special = 0;
    int m_remembered = 0;
    COLORREF m_faceKey = 0;
    HWND m_notify = nullptr;
    uint32_t m_style = 0;
    std::unique_ptr<CDIB> m_face;
    int m_skinBitmap = 0;
    uint8_t m_enabled = 1;
    uint8_t m_dragging = 0;
    int m_phase = 0;
    int8_t m_stepDir = 0;
    int m_stepInterval = 1000;
    COLORREF m_pointer = RGB(255, 255, 255);
    COLORREF m_pointerSpecial = RGB(100, 100, 100);
};

}  // namespace controls
