#pragma once
// A child control showing its window text on a coloured background, overlaid by a bar whose
// length gives a value within a range. The bar inverts what it covers (R2_NOTXORPEN) so the
// text stays readable; with kTextProgressIncremental a grown value adds only its new columns.
// Window tier, ui thread only.
#include <cstdint>

#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

namespace controls {

constexpr uint32_t kTextProgressIncremental = 0x1;
constexpr int32_t kTextProgressNoColumn = int32_t(0x80000000u);

class CTextProgress : public ui::Window {
public:
    CTextProgress() = default;
    ~CTextProgress() override;

    void SetRange(int32_t minimum, int32_t maximum);
    // The value before becomes the previous value; repaints.
    void SetValue(int32_t value);
    void SetColours(COLORREF text, COLORREF bar, COLORREF background);
    // Not owned; null: the window's font.
    void SetTextFont(HFONT font) { font_ = font; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    int32_t LastColumn() const { return lastColumn_; }

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);

    int32_t min_ = 0, max_ = 100, value_ = 0, previous_ = 0;
    int32_t lastColumn_ = kTextProgressNoColumn;
    COLORREF text_ = RGB(0, 0, 0), bar_ = RGB(0, 0, 255), back_ = RGB(255, 255, 255);
    HFONT font_ = nullptr;
    uint32_t flags_ = 0;
};

}  // namespace controls
