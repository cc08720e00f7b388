#pragma once
// XQEdit: the edit of one floating-point parameter. Besides typing, the value moves by a
// vertical mouse drag, the wheel (also forwarded as WM_WHEEL_FORWARD) and the arrow and
// page keys, in steps scaled by Ctrl and Shift, clamped to an optional range and shown
// through a format. Changes the control makes itself go to the parent as EN_CHANGE,
// optionally delayed and optionally followed by EN_KILLFOCUS. Window tier, ui thread only.
#include "controls/EditBase.h"

#include <cstdint>

namespace controls {

// Flags of XQEdit::SetRange.
constexpr uint32_t kQeEnterEscape = 0x20;   // Enter and Escape stay in the edit and notify
constexpr uint32_t kQeDelayed = 0x40;       // notifications 50 ms after the last change
constexpr uint32_t kQeKillFocus = 0x80;     // EN_KILLFOCUS after each EN_CHANGE
constexpr uint32_t kQeHotTrack = 0x100;     // no border unless hovered or focused
// Set by the edit; owners read them in their change handler.
constexpr uint32_t kQeEnterPressed = 0x10000;
constexpr uint32_t kQeEscapePressed = 0x20000;
// A limit of this value (compared exactly) means that side is open.
constexpr float kQeNoLimit = 100000.0f;

class XQEdit : public EditBase {
public:
    XQEdit();
    ~XQEdit() override;

    // Replaces the flags (the Enter and Escape bits with them); 0x100 switches hot
    // tracking on for good.
    void SetRange(float step, float maximum, float minimum, uint32_t flags);
    // A format for one double in percent notation (at most 19 characters). One that is not
    // such a format (no conversion, two of them, or one that is not e/f/g/a) is refused and
    // the previous format stays; false then.
    bool SetFormat(const char* format);
    // Shows the value formatted when text is null or when hot tracking is on and the edit
    // is active; otherwise shows text.
    void SetValue(float value, const char* text = nullptr);

    float GetValue() const { return value_; }
    uint32_t GetFlags() const { return flags_; }
    float GetMinimum() const { return minimum_; }
    float GetMaximum() const { return maximum_; }
    const char* GetFormat() const { return format_; }
    uint32_t StateBits() const { return state_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG& msg) override;

protected:
    COLORREF BackColor() const override;
    bool BorderShown() const override;
    bool KeepCaptureOnButtonUp() const override { return hotTracking_ && (state_ & 1); }

private:
    float Clamp(float v) const;
    float StepWithModifiers() const;
    std::string Format(float v) const;
    void StepBy(float amount, bool increase);
    void ShowText(const std::string& s);
    void NotifyChange();
    void SendChange();
    void UpdateBorder();

    uint32_t flags_ = 0;
    float step_ = 1.0f;
    float maximum_ = kQeNoLimit, minimum_ = kQeNoLimit;
    int ctrlFactor_ = 10;
    int shiftDivisor_ = 10;
    float value_ = 0.0f;
    char format_[20] = "%.2f";
    bool hotTracking_ = false;
    bool buttonHeld_ = false;
    int active_ = 0;
    uint32_t state_ = 0;  // 1 hot, 2 moves still select text, 0x10 border drawn
    POINT press_{0, 0}, last_{0, 0};
    std::string textAtPress_;
    uintptr_t timer_ = 0;
};

}  // namespace controls
