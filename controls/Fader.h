#pragma once
// QJ_Fader: the owner-drawn slider of the effect and option dialogs. Integer values;
// moves by drag, page clicks, a forwarded wheel and double-click, and reports each move
// to its notify window. Window tier, ui thread only.
#include "controls/DIB.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>

// Private messages of the controls.
constexpr UINT WM_FADER_H = 1230;         // wParam control id, lParam value (horizontal)
constexpr UINT WM_FADER_V = 1231;         // same for vertical faders (or style 0x200)
constexpr UINT WM_WHEEL_FORWARD = 1248;   // LOWORD(wParam): signed wheel delta; answers 1
constexpr UINT WM_CONTROL_RCLICK = 1249;  // wParam control id, lParam value

namespace controls {

// What a value control steps by for a forwarded wheel: 1 with Shift held, else 10, signed
// as the wheel turned; 0 when it did not.
int ForwardedWheelStep(WPARAM wParam);

// Style bits of QJ_Fader::Init.
constexpr uint32_t kFaderHorizontal = 0x1;
constexpr uint32_t kFaderNaturalBack = 0x4;
constexpr uint32_t kFaderRepaintNow = 0x10;
constexpr uint32_t kFaderGrabAnywhere = 0x20;
constexpr uint32_t kFaderRedWhenEmpty = 0x40;
constexpr uint32_t kFaderSizeToBack = 0x80;
constexpr uint32_t kFaderKeepWindowEnabled = 0x100;
constexpr uint32_t kFaderVerticalMessages = 0x200;

class QJ_Fader : public ui::Window {
public:
    QJ_Fader();
    ~QJ_Fader() override;

    // Configures the attached control once, before it is shown (attach it to a dialog
    // item with SubclassDlgItem, controls/Subclass.h). Image arguments are bitmap
    // resource ids (0 = none; the standard sets of FaderBitmaps.h are registered here);
    // with Flags5 bit 30 light grey in them becomes DialogColor. Returns 0 when an image fails to load: the images
    // after it, the thumb size and the buffer are then not set up.
    int Init(int id, int maximum, int defaultValue, COLORREF barColor, int value, HWND notify,
             int thumbImage, int thumbDefaultImage, int backgroundImage, uint32_t style,
             int overlayImage, COLORREF barColorDefault);
    void SetRange(int minimum, int maximum);  // no repaint
    void SetDefault(int value);
    void SetThumbSize(int width, int height);
    // Clamps to the range; repaints only when the value changes. Sends nothing.
    void SetPos(int value);
    void Enable(int enabled);

    int GetPos() const { return m_value; }
    int GetDefault() const { return m_default; }
    // The thumb centre along the travel axis for the current client size.
    int ThumbCentre() const;
    RECT ThumbRect() const;

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonUp(WPARAM, LPARAM);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    LRESULT OnKeyUp(WPARAM, LPARAM);
    LRESULT OnWheelForward(WPARAM, LPARAM);

    struct Travel {
        int start;
        int end;
    };
    Travel GetTravel() const;
    int CentreFor(int value) const;
    bool HitThumb(int x, int y) const;
    void Step(int step);
    void MoveNotify(int value);
    void Notify(UINT code);
    UINT ScrollMessage() const;
    void Draw(ui::DC* dc, const RECT& client);
    void FreeBuffer();

    int m_id = 0;
    HWND m_notify = nullptr;
    uint32_t m_style = 0;
    int m_min = 0;
    int m_max = 0;
    int m_value = 0;
    int m_default = 0;
    int m_remembered = 0;
    int m_page = 10;
    int m_thumbW = 0;
    int m_thumbH = 0;
    COLORREF m_barColor = 0;
    COLORREF m_barColorDefault = 0xFFFFFFFFu;
    std::unique_ptr<CDIB> m_back;
    std::unique_ptr<CDIB> m_thumb;
    std::unique_ptr<CDIB> m_thumbDefault;
    std::unique_ptr<CDIB> m_overlay;
    ui::DC* m_memDC = nullptr;
    HBITMAP m_buffer = nullptr;
    HBITMAP m_bufferOld = nullptr;
    RECT m_thumbRect{};
    int m_centre = 0;
    bool m_dragging = false;
    int m_lastX = 0;
    int m_lastY = 0;
    double m_accum = 0.0;
    uint8_t m_enabled = 1;
    uint8_t m_keepWindowEnabled = 0;
    bool m_horizontal = false;
    bool m_naturalBack = false;
    bool m_barStyle = false;
    bool m_initDone = false;
};

}  // namespace controls
