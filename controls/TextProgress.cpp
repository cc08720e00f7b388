/*
 * Draws the text first and then inverts the bar's columns over it, noting the last inverted one in
 * lastColumn_. SetValue asks for a repaint without an erase, so OnPaint may go on from that
 * column. A new range or new colours ask for an erase, which makes OnEraseBkgnd forget the column
 * and leads to a full redraw.
 */
#include "controls/TextProgress.h"

namespace controls {

KOR_MESSAGE_MAP(CTextProgress, ui::Window,
    ui::OnMessage<&CTextProgress::OnPaint>(WM_PAINT),
    ui::OnMessage<&CTextProgress::OnEraseBkgnd>(WM_ERASEBKGND));

CTextProgress::~CTextProgress() { Destroy(); }

ui::WindowClass CTextProgress::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    wc.background = ui::kNoBackground;
    return wc;
}

void CTextProgress::SetRange(int32_t minimum, int32_t maximum) {
    min_ = minimum;
    max_ = maximum;
    if (Handle()) Invalidate(true);
}

void CTextProgress::SetValue(int32_t value) {
    previous_ = value_;
    value_ = value;
    if (Handle()) Invalidate(false);
}

void CTextProgress::SetColours(COLORREF text, COLORREF bar, COLORREF background) {
    text_ = text;
    bar_ = bar;
    back_ = background;
    if (Handle()) Invalidate(true);
}

LRESULT CTextProgress::OnEraseBkgnd(WPARAM, LPARAM) {
    // The paint this erase belongs to draws everything again.
    lastColumn_ = kTextProgressNoColumn;
    return 1;
}

LRESULT CTextProgress::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps{};
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT rc = GetClientRect();
    const COLORREF oldBack = ui::SetBkColor(dc, back_), oldText = ui::SetTextColor(dc, text_);
    const int oldMode = ui::SetBkMode(dc, TRANSPARENT);
    // A shrunken or equal value needs the full redraw, since the loop below only adds columns.
    const bool incremental = (flags_ & kTextProgressIncremental) && lastColumn_ != kTextProgressNoColumn && previous_ < value_;
    if (!incremental) {
        HBRUSH brush = ui::CreateSolidBrush(back_);
        ui::FillRect(dc, &rc, brush);
        ui::DeleteObject(brush);
        lastColumn_ = kTextProgressNoColumn;
        char text[256] = "";
        GetWindowText(text, int(sizeof text));
        if (text[0]) {
            HFONT oldFont = font_ ? ui::SelectObject(dc, font_) : nullptr;
            const SIZE digit = ui::GetTextExtent(dc, "8", 1), blank = ui::GetTextExtent(dc, " ", 1);
            ui::TextOut(dc, rc.left + blank.cx, rc.top + (rc.bottom - rc.top - digit.cy) / 2, text, -1);
            if (oldFont) ui::SelectObject(dc, oldFont);
        }
    }
    if (min_ < max_ && value_ >= min_ && value_ <= max_) {
        // Range 0 to 100, width 200 and value 25 give x = 50, so columns 0 to 49 are inverted. The
        // product is taken in 64 bits; min_ < max_ keeps the divisor above zero.
        const int32_t x = rc.left + int32_t(int64_t(value_ - min_) * (rc.right - rc.left) / (int64_t(max_) - min_));
        HPEN pen = ui::CreatePen(PS_SOLID, 1, bar_);
        HPEN oldPen = ui::SelectObject(dc, pen);
        const int oldRop = ui::SetROP2(dc, R2_NOTXORPEN);
        // Inverting a column twice would restore it, so drawing resumes after lastColumn_: going
        // from 25 to 30 touches only columns 50 to 59.
        for (int32_t c = lastColumn_ == kTextProgressNoColumn ? rc.left : lastColumn_ + 1; c < x; ++c) {
            ui::MoveTo(dc, c, rc.top);
            ui::LineTo(dc, c, rc.bottom);
            lastColumn_ = c;
        }
        ui::SetROP2(dc, oldRop);
        ui::SelectObject(dc, oldPen);
        ui::DeleteObject(pen);
    }
    ui::SetBkMode(dc, oldMode);
    ui::SetTextColor(dc, oldText);
    ui::SetBkColor(dc, oldBack);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
