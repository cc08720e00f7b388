#pragma once
// CAbortWindow: the modeless "Progress" window of long operations, with a text, a bar and
// an abort button that sets ContinueProcessing to 0. While one is registered, the progress
// pump (core/Progress.h) serves it at every call. Window tier, ui thread only.
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

namespace controls {

constexpr int32_t kAbortTemplate = 29120;
constexpr int32_t kAbortTextId = 1001;
constexpr int32_t kAbortBarId = 1002;

class CAbortWindow : public ui::Dialog {
public:
    // registered: the window becomes the program's abort window.
    CAbortWindow(const char* text, bool registered);
    ~CAbortWindow() override;
    // Shows the window; false when it cannot be made.
    bool Open();
    // fraction 0..1 of the bar.
    void SetFraction(double fraction);
    bool OnInitDialog() override;
    void OnCancel() override;  // the abort button, Escape and closing the window
    int32_t BarPosition() const { return m_position; }

private:
    std::string m_text;
    bool m_registered;
    int32_t m_position = 0;
};

// The registered abort window, null when none is open.
CAbortWindow* ActiveAbortWindow();

}  // namespace controls
