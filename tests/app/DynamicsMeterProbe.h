#pragma once
// The dynamics dialogs' meters as the user sees them while a preview plays: the timer's tick
// given, the values the open dialog drew, and the pixel rows of its "In" and "Out" bars; and the
// level of what the device played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DynamicsDialogKit.h"

namespace apptest {

struct DynamicsMeterReading {
    dynui::MeterLevels shown;
    bool levelsOpen = false;              // a dynamics dialog held the meters
    COLORREF inAtLevel = 0, inAbove = 0;  // "In": 2 pixels inside its bar's top, 8 above it
    COLORREF outAtLevel = 0, outAbove = 0;
};

// The bar of a level meter 200 pixels high rises int((dB + 68) x 2) pixels from its bottom.
inline int32_t LevelBarPixels(float db) { return int32_t((db + 68.0f) * 200.0f * 0.01f); }

// One tick of the dialog's meter timer, then what it drew.
inline DynamicsMeterReading TickDynamicsMeters(HWND dlg) {
    DynamicsMeterReading r;
    ui::SendMessage(dlg, WM_TIMER, dynui::kDynamicsMeterTimer, 0);
    dynui::DynamicsDialogBase* open = dynui::OpenDynamicsDialog();
    r.levelsOpen = open && open->Handle() == dlg;
    if (!r.levelsOpen) return r;
    r.shown = open->ShownLevels();
    RECT anchor{};
    ui::GetWindowRect(ui::GetDlgItem(dlg, dynui::kLevelMeterAnchor), &anchor);
    POINT bottomLeft{anchor.left, anchor.bottom};
    ui::ScreenToClient(dlg, &bottomLeft);
    if (ui::DC* dc = ui::GetDC(dlg)) {
        const int in = bottomLeft.x + 4, out = bottomLeft.x + 40;
        const int inTop = bottomLeft.y - LevelBarPixels(r.shown.in);
        const int outTop = bottomLeft.y - LevelBarPixels(r.shown.out);
        r.inAtLevel = ui::GetPixel(dc, in, inTop + 2), r.inAbove = ui::GetPixel(dc, in, inTop - 8);
        r.outAtLevel = ui::GetPixel(dc, out, outTop + 2), r.outAbove = ui::GetPixel(dc, out, outTop - 8);
        ui::ReleaseDC(dlg, dc);
    }
    return r;
}

// The peak of the last `values` played values in dB of 16-bit full scale (-100 for silence).
inline float HeardLevelDb(const std::vector<int16_t>& played, size_t values) {
    int32_t peak = 0;
    for (size_t i = played.size() - std::min(values, played.size()); i < played.size(); ++i)
        peak = std::max(peak, std::abs(int32_t(played[i])));
    return peak > 0 ? 20.0f * std::log10(float(peak) / 32768.0f) : -100.0f;
}

}  // namespace apptest
