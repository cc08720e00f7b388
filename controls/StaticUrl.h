#pragma once
// CStaticUrl: a static text that looks and acts like a link (blue, underlined, hand
// cursor); a click hands its target to the desktop. Only web and mail links are opened
// (ui/Shell.h). Window tier, ui thread.
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

#include <string>

namespace controls {

class CStaticUrl : public ui::Window {
public:
    CStaticUrl();
    ~CStaticUrl() override;

    // Stores the target and makes it the window text.
    void SetTarget(const char* text);
    void SetDisplayText(const char* text);
    const std::string& Target() const { return m_target; }
    HFONT Font() const { return m_font; }

    ui::WindowClass GetWindowClass() const override;

private:
    KOR_DECLARE_MESSAGE_MAP();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnSetCursor(WPARAM, LPARAM);
    LRESULT OnLButtonUp(WPARAM, LPARAM);
    std::string WindowText(int limit) const;

    std::string m_target;
    std::string m_display;
    HFONT m_font = nullptr;
};

}  // namespace controls
