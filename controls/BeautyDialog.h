#pragma once
// CBeautyDialog: the base of the effect and processing dialogs. The mouse wheel acts on
// the control under the pointer (as WM_WHEEL_FORWARD), and a click on the dialog's own
// area takes the focus back to the dialog, so a numeric edit commits its value. Window
// tier, ui thread.
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"

#include <cstdint>

namespace controls {

constexpr uint32_t kBeautyWheelToPointer = 0x4000;
constexpr uint32_t kBeautyFocusOnClick = 0x8000;
// What every dialog of the program is made with.
constexpr uint32_t kBeautyStandardStyle = 0x1C000;

// The deepest visible child of root under the screen point (root itself when none).
HWND ChildWindowAtScreenPoint(HWND root, POINT screen);

class CBeautyDialog : public ui::Dialog {
public:
    CBeautyDialog(int32_t templateId, HWND parent, uint32_t style);
    ~CBeautyDialog() override;

    bool OnInitDialog() override;
    // For the cases a derived dialog does not colour itself; null = the default colours.
    virtual HBRUSH OnCtlColor(ui::DC* dc, HWND control, UINT type);
    // Derived dialogs call it from their own handler.
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);

    uint32_t Style() const { return m_style; }

    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
    LRESULT OnPrivate1137(WPARAM, LPARAM);

    uint32_t m_style;
};

}  // namespace controls
