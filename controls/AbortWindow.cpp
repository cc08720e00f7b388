/*
 * Shows progress of a long operation and lets the user ask for it to stop. Open creates the dialog
 * and, for a registered window, publishes it through g_Active and AbortWindowOpen; SetFraction
 * then moves the bar. Abort only clears ContinueProcessing, so the running operation must notice
 * the flag and end itself.
 */
#include "controls/AbortWindow.h"

#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/ui/Resources.h"

#include <algorithm>

namespace controls {
namespace {

CAbortWindow* g_Active = nullptr;

void EnsureTemplate() {
    if (ui::FindDialogTemplate(kAbortTemplate)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kAbortTemplate, "Progress", 200, 62);
    t.items.push_back({ui::ControlKind::kStatic, kAbortTextId, "", 7, 7, 186, 10, 0});
    t.items.push_back({ui::ControlKind::kProgress, kAbortBarId, "", 7, 20, 186, 12, 0});
    t.items.push_back({ui::ControlKind::kDefButton, IDCANCEL, "Abort", 75, 40, 50, 14, WS_TABSTOP});
    ui::RegisterDialogTemplate(t);
}

}  // namespace

CAbortWindow* ActiveAbortWindow() { return g_Active; }

// The comma expression registers the template before the base constructor receives its id.
CAbortWindow::CAbortWindow(const char* text, bool registered)
    : ui::Dialog((EnsureTemplate(), kAbortTemplate), nullptr), m_text(text ? text : ""), m_registered(registered) {}

CAbortWindow::~CAbortWindow() {
    // A later registered window may have taken the slot, so only the current holder clears it.
    if (g_Active == this) {
        g_Active = nullptr;
        AbortWindowOpen = 0;
    }
    Destroy();
}

bool CAbortWindow::Open() {
    if (!Create()) return false;
    if (m_registered) {
        g_Active = this;
        AbortWindowOpen = 1;
    }
    return true;
}

bool CAbortWindow::OnInitDialog() {
    const bool focus = ui::Dialog::OnInitDialog();
    SetDlgItemText(kAbortTextId, m_text.c_str());
    ui::SendDlgItemMessage(Handle(), kAbortBarId, PBM_SETRANGE, 0, MAKELPARAM(0, 1000));
    return focus;
}

void CAbortWindow::SetFraction(double fraction) {
    // The bar runs in thousandths: 0.25 gives 250, and 1.7 is clamped to 1000.
    const int32_t pos = int32_t(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    if (pos == m_position) return;
    m_position = pos;
    ui::SendDlgItemMessage(Handle(), kAbortBarId, PBM_SETPOS, WPARAM(pos), 0);
}

void CAbortWindow::OnCancel() { ContinueProcessing = 0; }

}  // namespace controls
