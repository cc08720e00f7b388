#pragma once
// QJ_UniButton: an owner-drawn button showing one bitmap when off and another when on,
// with an optional caption over it; push, toggle or auto-repeat. Attached to a dialog
// item (SubclassDlgItem) and set up once with Init. Window tier, ui thread.
#include "controls/DIB.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <string>

namespace controls {

// Notification codes (HIWORD of wParam of WM_COMMAND) besides BN_CLICKED / BN_DOUBLECLICKED.
constexpr UINT kUniButtonPressed = 1241;
constexpr UINT kUniButtonReleased = 1242;
constexpr UINT kUniButtonRightClick = 2;

// Style bits.
constexpr uint32_t kUniToggle = 0x1;
constexpr uint32_t kUniCaptionFromText = 0x2;
constexpr uint32_t kUniWhiteShadow = 0x4;
constexpr uint32_t kUniImageArea = 0x8;
constexpr uint32_t kUniAutoRepeat = 0x4000;
constexpr uint32_t kUniStateColour = 0x40000;
constexpr uint32_t kUniStateBlack = 0x80000;
constexpr uint32_t kUniStateWhite = 0x100000;
constexpr uint32_t kUniStateGreen = 0x200000;
constexpr uint32_t kUniRectText = 0x800000;

constexpr int kUniCaptionMax = 63;
constexpr int kUniRepeatStart = 160;

// Image fields are bitmap resource ids, 0 = none.
struct UniButtonParams {
    int32_t id = 0;
    int32_t offImage = 0;
    int32_t onImage = 0;
    const char* caption = nullptr;  // null or empty = none (see kUniCaptionFromText)
    uint32_t style = 0;
    int32_t image5 = 0;
    int32_t image6 = 0;
    int32_t disabledImage = 0;   // 0 = the off image in greys
    int32_t highlightImage = 0;  // 0 = the on image
    // Images by name in place of the ids: name + "U" off, + "D" on, + "X" disabled.
    const char* imageName = nullptr;
};

// The auto-repeat interval after current: 160, 159 ... 151, 110 ... 101, 70 ... 66,
// 45 ... 26, 20 ... 0.
int NextRepeatInterval(int current);

class QJ_UniButton : public ui::Window {
public:
    QJ_UniButton();
    ~QJ_UniButton() override;

    void Init(const UniButtonParams& params);
    // Toggle buttons only, 0 or 1.
    void SetCheck(int check);
    // The toggle value for toggle buttons, -1 for others.
    int GetCheck() const;
    void SetHighlight(int value);

    int State() const { return m_state; }
    int RepeatInterval() const { return m_interval; }
    const std::string& Caption() const { return m_caption; }
    bool HasCaption() const { return m_hasCaption; }
    RECT DrawingRect() const;
    const CDIB* Image(int which) const;  // 0 off, 1 on, 2 disabled, 3 highlight, 5, 6

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnRButtonDown(WPARAM, LPARAM);
    LRESULT OnRButtonUp(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnKillFocus(WPARAM, LPARAM);
    LRESULT OnTimer(WPARAM, LPARAM);
    LRESULT OnEnable(WPARAM, LPARAM);
    LRESULT OnSetText(WPARAM, LPARAM);
    LRESULT OnSetCheck(WPARAM, LPARAM);
    LRESULT OnGetCheck(WPARAM, LPARAM);

    bool Inside(LPARAM lParam) const;
    void Send(UINT code);
    void PaintNow();
    void PressLeft();  // capture and the pressed look, for a press or a double-click
    void StopRepeat();
    void Draw(ui::DC* dc);
    std::unique_ptr<CDIB> Load(int32_t id, bool recolor, bool* failed);
    std::unique_ptr<CDIB> Load(const std::string& name, bool recolor, bool* failed);

    int m_id = 0;
    uint32_t m_style = 0;
    std::unique_ptr<CDIB> m_off, m_on, m_disabled, m_highlight, m_image5, m_image6;
    bool m_noOnImage = false;
    std::string m_caption;
    bool m_hasCaption = false;
    HFONT m_font = nullptr;
    int m_fontHeight = 14;
    COLORREF m_stateColour = RGB(0, 0, 0);
    int m_state = 0;
    int m_toggle = 0;
    int m_enabled = 1;
    int m_highlightOn = 0;
    bool m_leftTracking = false;
    bool m_rightTracking = false;
    int m_interval = kUniRepeatStart;
};

}  // namespace controls
