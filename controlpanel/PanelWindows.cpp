#include "controlpanel/Sac2k.h"
#include "controlpanel/PanelWindows.h"

#include <memory>

#include "controlpanel/Panel.h"
#include "controlpanel/PanelForm.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "controlpanel/SurfaceDisplay.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/base/Ini.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

namespace panel {

namespace {

class HelpWindowImpl : public ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kHelpTimer) {
            RunDisplayTimeouts();
            RunSacGreeting();
            return 0;
        }
        if (message == kMsgSwitchSetup) {
            HandleSetupSwitchMessage(int32_t(wParam));
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};

// Lives until the process ends: the window layer may be gone before the library's statics.
HelpWindowImpl* gHelp = nullptr;

}  // namespace

void EnsureHelpWindow() {
    if (gHelp && ui::IsWindow(gHelp->Handle())) return;
    auto* w = new HelpWindowImpl;
    if (!w->Create("CONTROL_PANEL_HELPWINDOW", WS_CAPTION | WS_SYSMENU, RECT{10, 10, 510, 60}, nullptr)) {
        delete w;
        return;
    }
    ui::SetTimer(w->Handle(), kHelpTimer, kHelpTimerMs);
    gHelp = w;  // an earlier one whose window was lost stays allocated, never touched again
}

HWND HelpWindow() { return gHelp && ui::IsWindow(gHelp->Handle()) ? gHelp->Handle() : nullptr; }

bool RequestSetupSwitch(int32_t k) {
    const HelpWindowImpl* w = gHelp;
    return w && ui::PostMessage(w->Handle(), kMsgSwitchSetup, WPARAM(k), 0);
}

void HandleSetupSwitchMessage(int32_t k) {
    // Decided here, with the setup in force when the press is handled, so quick presses step
    // through the slots one by one.
    SwitchToSetup(ChooseSwitchSlot(k, CurrentSetup()));
}

void SwitchToSetup(int32_t slot) {
    if (slot < 1 || slot > 4) return;
    static const char* const kSections[4] = {"SetupA", "SetupB", "SetupC", "SetupD"};
    ControllerSetup s = ReadSetupProfile(ProfilePath().c_str(), kSections[slot - 1]);
    // A slot carries the fixed controls only: the table has the vocabulary but nothing learned.
    ApplyControlVocabulary(&s);
    SetCurrentSetup(s);
    const char text[] = {'s', 'w', 'i', 't', 'c', 'h', ' ', 't', 'o', ' ', 's', 'e', 't', 'u', 'p', ' ', char('A' + slot - 1), 0};
    ShowFormMessage(text);
}

void LoadProfileSetup() {
    ControllerSetup s = ReadSetupProfile(ProfilePath().c_str(), "MidiConfig");
    ApplyControlVocabulary(&s);
    WorkingSetup() = s;
    SetCurrentSetup(s);
}

void SaveProfileSetup() {
    const std::string profile = ProfilePath();
    const PanelState& s = State();
    plat::IniWriteInt(profile.c_str(), "Settings", "DeviceNumber", s.ports.midiIn);
    plat::IniWriteInt(profile.c_str(), "Settings", "OutDeviceNumber", s.ports.midiOut);
    // A copy: the setup in force may be replaced while the file is written.
    const auto setup = std::make_unique<ControllerSetup>(CurrentSetup());
    WriteSetupProfile(profile.c_str(), "MidiConfig", *setup);
}

}  // namespace panel
