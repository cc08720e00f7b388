// The main frame start-up makes until the program's own main frame (app/MainFrame.h) takes
// over this seam: an empty MDI frame with the program's title.
#include <memory>

#include "app/App.h"
#include "core/ResourceStrings.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"

namespace {

class CPlainMainFrame : public ui::MdiFrame {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY && ui::GetMainFrame() == this) ui::SetMainFrame(nullptr);
        return ui::MdiFrame::WindowProc(message, wParam, lParam);
    }
};

std::unique_ptr<CPlainMainFrame> g_frame;

}  // namespace

ui::Window* CreateMainFrameWindow(CKor4App* app) {
    (void)app;
    g_frame = std::make_unique<CPlainMainFrame>();
    const RECT r{40, 40, 1000, 700};
    if (!g_frame->CreateFrame(LoadResString(47, "Koravant"), WS_OVERLAPPEDWINDOW, r)) {
        g_frame.reset();
        return nullptr;
    }
    ui::SetMainFrame(g_frame.get());
    return g_frame.get();
}

void DestroyMainFrameWindow() { g_frame.reset(); }
