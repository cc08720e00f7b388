/*
 * Paints a window's text as a blue link and opens the link when the left button is released over
 * it. The painted text and the opened target are kept apart, and each falls back to the window's
 * own text while empty. Setting a target also rewrites that window text.
 */
#include "controls/StaticUrl.h"

#include "core/UserServices.h"
#include "platform/ui/Input.h"
#include "platform/ui/Shell.h"

namespace controls {

KOR_MESSAGE_MAP(CStaticUrl, ui::Window,
    ui::OnMessage<&CStaticUrl::OnPaint>(WM_PAINT),
    ui::OnMessage<&CStaticUrl::OnSetCursor>(WM_SETCURSOR),
    ui::OnMessage<&CStaticUrl::OnLButtonUp>(WM_LBUTTONUP));

CStaticUrl::CStaticUrl() {
    m_font = ui::CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 1, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
}

CStaticUrl::~CStaticUrl() {
    // The window goes before the font it paints with.
    Destroy();
    if (m_font) ui::DeleteObject(m_font);
}

ui::WindowClass CStaticUrl::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    return wc;
}

void CStaticUrl::SetTarget(const char* text) {
    m_target = text ? text : "";
    SetWindowText(m_target.c_str());
    Invalidate(true);
}

void CStaticUrl::SetDisplayText(const char* text) {
    m_display = text ? text : "";
    Invalidate(true);
}

std::string CStaticUrl::WindowText(int limit) const {
    // One extra character holds the terminating null: for "Hello" and limit 5 the buffer is 6, and
    // the returned length 5 trims it.
    std::string text(size_t(limit) + 1, '\0');
    text.resize(size_t(ui::GetWindowText(Handle(), text.data(), int(text.size()))));
    return text;
}

LRESULT CStaticUrl::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const std::string text = m_display.empty() ? WindowText(ui::GetWindowTextLength(Handle())) : m_display;
    HFONT old = m_font ? ui::SelectObject(dc, m_font) : nullptr;
    ui::SetTextColor(dc, RGB(0, 0, 255));
    ui::SetBkMode(dc, TRANSPARENT);
    ui::TextOut(dc, 0, 0, text.c_str(), -1);
    // Deselects m_font so that the destructor can delete it.
    if (old) ui::SelectObject(dc, old);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

LRESULT CStaticUrl::OnSetCursor(WPARAM, LPARAM) {
    ui::HCURSOR hand = ui::LoadCursor(nullptr, ui::IDC_HAND);
    if (!hand) return Default();
    ui::SetCursor(hand);
    // Nonzero ends WM_SETCURSOR handling, so the hand stays.
    return 1;
}

LRESULT CStaticUrl::OnLButtonUp(WPARAM, LPARAM) {
    // Window text past 1024 characters is cut.
    const std::string link = m_target.empty() ? WindowText(1024) : m_target;
    if (!ui::OpenUrl(link.c_str())) ShowMessage("Error calling external internet functions", kMbOk);
    return 0;
}

}  // namespace controls
