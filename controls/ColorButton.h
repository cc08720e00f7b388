#pragma once
// The common look of the dialogs: flat colour push buttons with a bevel, icon buttons that
// can toggle (on = dithered face), and group frames / separator lines. Each is attached to
// a dialog item by id. Window tier, ui thread.
#include "controls/DIB.h"
#include "controls/OwnerDraw.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <string>

namespace controls {

// Button style bit: the caption wraps at word breaks.
constexpr uint32_t kButtonMultiLine = 0x2000;

// Draws |depth| bevel rings inside rect: raised for depth > 0, sunken below 0.
void DrawBevel(ui::DC* dc, RECT rect, int depth);

class CColorButton : public ui::Window {
public:
    CColorButton();
    ~CColorButton() override;

    // Takes the place of the dialog item; 0 when there is none, else 1.
    int Init(int id, HWND dialog, COLORREF face, COLORREF text, int bevelDepth);
    // The owner-draw entry.
    virtual void DrawItem(const DRAWITEMSTRUCT* dis);

    bool Pressed() const { return m_pressed; }
    ui::WindowClass GetWindowClass() const override;

    KOR_DECLARE_MESSAGE_MAP();

protected:
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    LRESULT OnLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    LRESULT OnKeyUp(WPARAM, LPARAM);
    LRESULT OnFocus(WPARAM, LPARAM);
    LRESULT OnEnable(WPARAM, LPARAM);
    LRESULT OnGetDlgCode(WPARAM, LPARAM);

    // The usual button press: capture, pressed look; release inside sends BN_CLICKED.
    void Press();
    void Click();
    HFONT Font() const;
    void DrawCaption(ui::DC* dc, RECT rect, COLORREF color) const;
    std::string Caption() const;
    void Redraw(UINT action);

    COLORREF m_face;
    COLORREF m_text = RGB(0, 0, 0);
    int m_bevel;
    int m_id = -1;
    bool m_pressed = false;
    bool m_tracking = false;
    UINT m_paintAction = ODA_DRAWENTIRE;
};

class CBitButton : public CColorButton {
public:
    CBitButton();
    ~CBitButton() override;
    // flags bit 0x1: clicks never change the on state. 1, or 0 when the item or the icon
    // (a bitmap resource, magenta transparent) is missing.
    int Init(int id, int iconId, HWND dialog, int imageWidth, int imageHeight, int imageMargin, uint32_t flags);
    int SetImageMargin(int margin);  // returns the previous margin
    void DrawItem(const DRAWITEMSTRUCT* dis) override;

    int m_on = 0;  // the owner reads and writes it

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnLButtonDown(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);
    void Toggle();

    int m_margin = 4;
    int m_gap = 8;
    CDIB m_icon;
    CDIB m_iconGrey;
    bool m_hasIcon = false;
    int m_imageW = 0;
    int m_imageH = 0;
    int m_noToggle = 0;
    UINT m_lastAction = 0;
    UINT m_lastState = 0;
};

class CColoredFrame : public ui::Window {
public:
    ~CColoredFrame() override;
    // style 1 etched group frame, 2 separator line, 4 raised group frame. 0 when the
    // item is missing, else 1. The window covers the item and kFrameMargin pixels
    // around it, where lines fall outside the item.
    int Attach(int id, HWND dialog, int style);
    static constexpr int kFrameMargin = 2;
    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    void DrawLines(ui::DC* dc, int dx, int dy, const RECT& client) const;
    HWND m_dialog = nullptr;
    int m_style = 0;
    RECT m_inner{};
};

}  // namespace controls
