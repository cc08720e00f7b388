/*
 * Gives dialogs shared mouse behaviour, switched by bits of m_style. A wheel turn is passed to the
 * deepest visible child under the pointer, found by descending the window tree, and a button
 * release can pull the focus to the dialog. The standard style 0x1C000 contains both bits, 0x4000
 * and 0x8000.
 */
#include "controls/BeautyDialog.h"

#include "controls/Fader.h"

namespace controls {

HWND ChildWindowAtScreenPoint(HWND root, POINT screen) {
    HWND found = nullptr;
    // Later children lie above earlier ones.
    for (HWND c = ui::GetFirstChild(root); c; c = ui::GetNextSibling(c)) {
        if (!ui::IsWindowVisible(c)) continue;
        RECT r{};
        ui::GetWindowRect(c, &r);
        // The right and bottom edges are exclusive, so adjoining controls never both match. The
        // search goes on after a hit because the last match is the topmost.
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) found = c;
    }
    return found ? ChildWindowAtScreenPoint(found, screen) : root;
}

KOR_MESSAGE_MAP(CBeautyDialog, ui::Dialog,
    ui::OnMessage<&CBeautyDialog::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&CBeautyDialog::OnMouseWheel>(WM_MOUSEWHEEL),
    ui::OnMessage<&CBeautyDialog::OnPrivate1137>(1137));

CBeautyDialog::CBeautyDialog(int32_t templateId, HWND parent, uint32_t style)
    : ui::Dialog(templateId, parent), m_style(style) {}

CBeautyDialog::~CBeautyDialog() { Destroy(); }

bool CBeautyDialog::OnInitDialog() { return ui::Dialog::OnInitDialog(); }

HBRUSH CBeautyDialog::OnCtlColor(ui::DC*, HWND, UINT) { return nullptr; }

LRESULT CBeautyDialog::OnLButtonUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_style & kBeautyFocusOnClick) SetFocus();
    return r;
}

LRESULT CBeautyDialog::OnMouseWheel(WPARAM wParam, LPARAM lParam) {
    if (!(m_style & kBeautyWheelToPointer)) return Default();
    const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
    // The position the wheel turned at, in screen coordinates.
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    HWND target = ChildWindowAtScreenPoint(Handle(), pt);
    // Widening through intptr_t keeps the sign, so a delta of -120 arrives as -120 when read back
    // as signed.
    ui::SendMessage(target, WM_WHEEL_FORWARD, static_cast<WPARAM>(static_cast<intptr_t>(delta)), 0);
    return 1;
}

LRESULT CBeautyDialog::OnPrivate1137(WPARAM, LPARAM) { return 0; }

}  // namespace controls
