// A full repaint of the offline multiband dynamics dialog on the offscreen display: the dialog,
// the four band curves of 1024 points, the transfer curve, the level meters and the band level
// bars, four bands at quality 4. Limit, checked in the same run: under 16 ms. Runs on the
// offscreen display (QT_QPA_PLATFORM=offscreen without a display).
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "edit/MultibandProcess.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/Window.h"
#include "ui/edit/MultibandDialog.h"

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    if (!Global) CreateGlobalInfo();
    ProjektInfo pi{};
    ListInit(&pi.pi_Tracks, nullptr);
    ListInit(&pi.pi_RangeList, &pi.pi_Ranges);
    ListInit(&pi.pi_MarkerList, &pi.pi_Markers);
    pi.pi_Kind = kProjektWave;
    pi.pi_Rate = 44100;
    constexpr int kRuns = 50;
    constexpr double kLimitMs = 16.0;
    double worst = 0, total = 0;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        // Four bands, quality 4: the heaviest graph.
        for (int id : {kMbFourBands, kMbSepHigh})
            ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(ui::GetDlgItem(dlg, id)));
        ui::PumpPendingMessages();
        const HWND parts[3] = {dlg, ui::GetDlgItem(dlg, kMbFilterGraph), ui::GetDlgItem(dlg, kMbDynamicGraph)};
        for (int run = 0; run < kRuns; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            for (HWND h : parts) {
                ui::InvalidateRect(h, nullptr, true);
                ui::UpdateWindow(h);
            }
            ui::SendMessage(dlg, WM_TIMER, 1694, 0);  // the meters and the band level bars
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ms), total += ms;
        }
        ui::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    RunMultibandDynamicsDialog(&pi);
    std::printf("multiband editor full repaint: mean %.2f ms, worst %.2f ms over %d runs (limit %.0f ms)\n", total / kRuns,
                worst, kRuns, kLimitMs);
    return worst < kLimitMs ? 0 : 1;
}
