/*
 * Builds and runs the panel's form window on the ui thread. EnsurePanelForm registers the
 * template, menu and key table, creates the one PanelForm, then announces it to the host. Clicks,
 * menu commands and keys meet in OnCmdMsg, which acts on the ports, the current setup or the
 * SAC-2k and then refreshes the fields concerned. The input path never touches the form object:
 * ShowMonitor, ShowNotDefined and ShowControlValue pack their values into posted messages, which
 * WindowProc turns into text on the ui thread. Only two atomics, the display switch and the window
 * handle, are shared for that.
 */
#include "controlpanel/PanelForm.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "controlpanel/AboutDialog.h"
#include "controlpanel/LearnDialog.h"
#include "controlpanel/Panel.h"
#include "controlpanel/PanelWindows.h"
#include "controlpanel/Setup.h"
#include "controlpanel/Sac2k.h"
#include "controlpanel/SetupCommands.h"
#include "controlpanel/SetupFiles.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Shell.h"

#include <memory>
#include <string>

namespace panel {

namespace {

using ui::ControlKind;

constexpr int32_t kFormTemplate = 0x4B500067;
// These messages carry their whole content in wParam and lParam, so a post needs no buffer that
// would have to outlive the sender.
constexpr UINT kMsgMonitor = WM_APP + 4;     // wParam: status | data1 << 8 | data2 << 16 | top << 24
constexpr UINT kMsgNotDefined = WM_APP + 5;
constexpr UINT kMsgValue = WM_APP + 6;       // wParam: control id, lParam: value
constexpr const char* kPanelMenu = "KorControlpanelMenu";
constexpr const char* kPanelKeys = "KorControlpanelKeys";
constexpr UINT kCmdLearn = 32772, kCmdPerformance = 32796, kCmdHowItWorks = 32797, kCmdAbout = 57664;
// The first three are in no menu, only in the key table. Ctrl+O and Ctrl+S therefore run other
// commands than the File menu's Open Setup and Save Setup As.
constexpr UINT kCmdOpenFixed = 57601, kCmdSaveFixed = 32774, kCmdDefault = 32773, kCmdExit = 57665;
constexpr UINT kCmdSacActive = 1025, kCmdSacSlave = 1026, kCmdSacStrips = 1181;
constexpr const char* kSacCheck = "\nPlease check your Midi-Connection like cables and Devices !";

// The explicit casts are needed because a braced list refuses to narrow int variables implicitly.
ui::DialogItem FormItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Runs its body once per process, although EnsurePanelForm calls it again for each window it
// creates. The flag is a plain static, so this belongs to the ui thread.
void RegisterFormTemplate() {
    static bool done = false;
    if (done) return;
    done = true;
    // 163 by 228 dialog units, made 245 by 370 pixels.
    ui::DialogTemplate t = ui::NewDialogTemplate(kFormTemplate, "Control Panel", 163, 228);
    t.items = {
        FormItem(ControlKind::kGroupBox, -1, "MIDI Controller Options", 4, 2, 155, 222),
        FormItem(ControlKind::kStatic, -1, "MIDI Input Device", 10, 12, 143, 9),
        FormItem(ControlKind::kComboDropList, kPfInputList, "", 10, 22, 143, 12, WS_TABSTOP),
        FormItem(ControlKind::kStatic, -1, "MIDI Output Device", 10, 38, 143, 9),
        FormItem(ControlKind::kComboDropList, kPfOutputList, "", 10, 48, 143, 12, WS_TABSTOP),
        FormItem(ControlKind::kButton, kPfStart, "Start", 10, 66, 66, 14, WS_TABSTOP),
        FormItem(ControlKind::kButton, kPfStop, "Stop", 87, 66, 66, 14, WS_TABSTOP),
        FormItem(ControlKind::kGroupBox, -1, "Display MIDI Data", 8, 86, 147, 64),
        FormItem(ControlKind::kCheckBox, kPfDisplay, "active", 14, 98, 60, 10, WS_TABSTOP),
        FormItem(ControlKind::kStatic, kPfMonitor, "", 14, 112, 135, 12),
        FormItem(ControlKind::kStatic, kPfMessage, "", 14, 128, 135, 12),
        FormItem(ControlKind::kStatic, -1, "Setup:", 10, 158, 30, 9),
        FormItem(ControlKind::kStatic, kPfSetupName, "", 42, 158, 111, 9),
        FormItem(ControlKind::kButton, kPfSlotA, "A", 10, 174, 32, 14, WS_TABSTOP),
        FormItem(ControlKind::kButton, kPfSlotA + 1, "B", 47, 174, 32, 14, WS_TABSTOP),
        FormItem(ControlKind::kButton, kPfSlotA + 2, "C", 84, 174, 32, 14, WS_TABSTOP),
        FormItem(ControlKind::kButton, kPfSlotA + 3, "D", 121, 174, 32, 14, WS_TABSTOP),
        FormItem(ControlKind::kCheckBox, kPfMotorFader, "Motorfader", 10, 198, 80, 10, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
    // The panel's menu bar, also its context menu.
    ui::RegisterMenu(kPanelMenu, {
        {"&File", 0, 0, {{"Open Setup..", kCmdOpenSetup, 0, {}},
                          {"Save Setup As..", kCmdSaveSetupAs, 0, {}},
                          {"", 0, ui::MF_SEPARATOR, {}},
                          {"E&xit\tAlt+F4", kCmdExit, 0, {}}}},
        {"&Edit", 0, 0, {{"&Learn MIDI\tCtrl+L", kCmdLearn, 0, {}}}},
        {"Options", 0, 0, {{"Performance", kCmdPerformance, ui::MF_GRAYED, {}},
                           {"", 0, ui::MF_SEPARATOR, {}},
                           {"Active Mode", kCmdSacActive, 0, {}},
                           {"Slave Mode", kCmdSacSlave, 0, {}},
                           {"SAC-2k Strips 1-8", kCmdSacStrips, 0, {}}}},
        {"&Help", 0, 0, {{"&How this Panel works", kCmdHowItWorks, ui::MF_GRAYED, {}},
                          {"&About ControlPanel 2.0...", kCmdAbout, 0, {}}}},
    });
    ui::RegisterAccelerators(kPanelKeys, {
        {ui::FVIRTKEY | ui::FCONTROL, 'O', kCmdOpenFixed},
        {ui::FVIRTKEY | ui::FCONTROL, 'S', kCmdSaveFixed},
        {ui::FVIRTKEY | ui::FCONTROL, 'U', kCmdDefault},
        {ui::FVIRTKEY | ui::FCONTROL, 'L', kCmdLearn},
        {ui::FVIRTKEY | ui::FALT, VK_F4, kCmdExit},
        {ui::FVIRTKEY, VK_F1, kCmdHelp},
    });
}

// Display of incoming MIDI data: on when the library loads.
std::atomic<bool> gDisplay{true};
// The handle as other threads may read it. gForm itself is a plain pointer and stays with the ui
// thread.
std::atomic<HWND> gFormWindow{nullptr};

// Sent rather than posted, so the host has handled the message when this returns. The kind word is
// computed at this moment, so flags must be set before the call. Without a host window nothing is
// sent.
void Announce(HWND form, const char* name) {
    const HWND host = reinterpret_cast<HWND>(uintptr_t(State().record.hostWindow));
    if (host && form) ui::SendMessage(host, ui::RegisterWindowMessage(name), PartnerKind(), LPARAM(form));
}

// The form's window. Its fields are mostly copies of state kept elsewhere (ports, current setup,
// flags), so after a change the handler calls ShowPorts or ShowSetupName to bring them up to date.
class PanelForm : public ui::Dialog {
public:
    PanelForm() : ui::Dialog(kFormTemplate, nullptr) {}

    // Fills the controls from the state as it stands, so a form created again after a lost window
    // shows the present ports, flags and setup, not defaults.
    bool OnInitDialog() override {
        // Dialog units give 245 by 371; the panel is 245 by 370 pixels and not resizable.
        RECT r{};
        ui::GetWindowRect(Handle(), &r);
        Move(r.left, r.top, 245, 370);
        CheckDlgButton(kPfDisplay, gDisplay.load() ? BST_CHECKED : BST_UNCHECKED);
        FillDeviceLists();
        CheckDlgButton(kPfMotorFader, MotorFaderFlag() ? BST_CHECKED : BST_UNCHECKED);
        ShowPorts();
        ShowSetupName();
        return ui::Dialog::OnInitDialog();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        // Undoes the packing of ShowMonitor: wParam 0x007F3C90 is shown as "90, 3c, 7f, 0".
        case kMsgMonitor: {
            char t[64];
            std::snprintf(t, sizeof t, "%x, %x, %x, %x", uint32_t(wParam & 0xFF), uint32_t((wParam >> 8) & 0xFF),
                          uint32_t((wParam >> 16) & 0xFF), uint32_t((wParam >> 24) & 0xFF));
            SetDlgItemText(kPfMonitor, t);
            return 0;
        }
        case kMsgNotDefined:
            SetDlgItemText(kPfMessage, "not defined");
            return 0;
        case kMsgValue: {
            // The name is looked up when the message arrives, in the setup current by then. An id
            // that setup does not have, or a control without a name, leaves just " Value 64" for a
            // value of 64.
            const ControlEntry* c = FindControlById(&CurrentSetup(), int32_t(wParam));
            char t[96];
            std::snprintf(t, sizeof t, "%s Value %d", c && c->keyName ? c->keyName : "", int(lParam));
            SetDlgItemText(kPfMessage, t);
            return 0;
        }
        // Refreshes the name on each repaint, then breaks instead of returning so that the base
        // class still does the painting.
        case WM_PAINT:
            ShowSetupName();
            break;
        case WM_CONTEXTMENU: {
            // The int16_t step keeps the sign, since screen coordinates can be negative with a
            // monitor left of or above the main one: 0xFFF6 becomes -10, not 65526.
            const int x = int(int16_t(lParam & 0xFFFF)), y = int(int16_t((lParam >> 16) & 0xFFFF));
            ui::TrackPopupMenu(kPanelMenu, ui::TPM_RIGHTBUTTON, x, y, Handle());
            return 0;
        }
        default: break;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Returns true for what it handled; the rest goes to the base class.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t control = int32_t(id);
        PanelState& s = State();
        // BN_CLICKED is also 0 and CBN_SELCHANGE is also 1, so button clicks and list changes pass
        // through this switch too and leave it by the default. A control id must therefore never
        // equal one of these command ids; slot D is 1180, right below kCmdSacStrips at 1181.
        if (code == 0 || code == 1) {  // menu and keys
            switch (id) {
            case kCmdLearn: OpenLearnDialog(); return true;
            case kCmdAbout: RunAboutDialog(Handle()); return true;
            case kCmdHelp: OpenPanelHelp(); return true;
            case kCmdExit: OnCancel(); return true;
            case kCmdSacActive:
                // A failed switch to active mode counts as still being in slave mode.
                sacSlave_ = !SetSacActiveMode();
                if (sacSlave_) Inform((std::string("Can't reinitialize the SAC-2k !") + kSacCheck).c_str(), "Error", Handle());
                return true;
            case kCmdSacSlave:
                sacSlave_ = SetSacSlaveMode();
                if (sacSlave_) StartSacGreeting();
                else Inform((std::string("Can't initialize the SAC-2k !") + kSacCheck).c_str(), "Error", Handle());
                return true;
            case kCmdSacStrips: SendSacStripSelect(); return true;
            case kCmdOpenFixed:
                if (OpenSetupCommand(Handle())) ShowSetupName();
                return true;
            case kCmdSaveFixed: SaveFixedSetupAsCommand(Handle()); return true;
            case kCmdDefault: {
                // The default is derived from the current setup, and the names are filled in
                // before it becomes current, so the form never looks up a control in a setup
                // without them. This s hides the PanelState above.
                auto s = std::make_unique<ControllerSetup>(MakeDefaultSetup(CurrentSetup()));
                ApplyControlVocabulary(s.get());  // the names the form and the learn dialog show
                SetCurrentSetup(*s);
                ShowSetupName();
                return true;
            }
            case kCmdOpenSetup:
            case kCmdSaveSetupAs:
                // The learn dialog's own commands: to the open dialog, else on the library's title.
                if (HWND learn = LearnDialogWindow()) ui::SendMessage(learn, WM_COMMAND, MAKEWPARAM(id, 0), 0);
                else if (id == kCmdOpenSetup) OpenSetupTableCommand(Handle());
                else SaveSetupAsCommand(Handle(), LibrarySaveTarget());
                ShowSetupName();
                return true;
            default: break;
            }
        }
        if (code == int(BN_CLICKED)) {
            if (control >= kPfSlotA && control <= kPfSlotA + 3) {
                // Slots count from 1: button C has id 1179, and 1179 - 1177 + 1 gives 3.
                SwitchToSetup(control - kPfSlotA + 1);
                ShowSetupName();
                return true;
            }
            switch (control) {
            case kPfStart: OpenSurfacePorts(); ShowPorts(); return true;
            case kPfStop: CloseSurfacePorts(); ShowPorts(); return true;
            case kPfDisplay: gDisplay.store(IsDlgButtonChecked(kPfDisplay) == BST_CHECKED); return true;
            case kPfMotorFader: {
                const bool on = IsDlgButtonChecked(kPfMotorFader) == BST_CHECKED;
                SetMotorFaderFlag(on);
                // Turning motor faders on also turns feedback on; turning them off leaves feedback
                // as it was.
                if (on) SetFeedbackFlag(true);
                // Closing and opening again makes the host receive the new kind word. Both flags
                // are set before this, so both messages already carry it.
                Announce(Handle(), "CmCloseMessage");
                Announce(Handle(), "CmOpenMessage");
                return true;
            }
            default: break;
            }
        }
        if (code == int(CBN_SELCHANGE) && (control == kPfInputList || control == kPfOutputList)) {
            const int32_t index = int32_t(ui::SendDlgItemMessage(Handle(), control, CB_GETCURSEL, 0, 0));
            // A negative index means nothing is selected; the ports then stay as they are.
            if (index < 0) return true;
            // The ports are closed before the index changes and opened again with the new one.
            // Choosing a device thus also tries to start ports that had been stopped.
            CloseSurfacePorts();
            if (control == kPfInputList) s.ports.midiIn = index;
            else s.ports.midiOut = index;
            OpenSurfacePorts();
            ShowPorts();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // The window lives until the library is unloaded: closing only hides it, after "Stop".
    void OnCancel() override {
        CloseSurfacePorts();
        ShowPorts();
        Show(SW_HIDE);
    }
    // Empty on purpose of the form's life cycle: an OK command neither closes nor hides the
    // window.
    void OnOK() override {}

    void ShowSetupName() { SetDlgItemText(kPfSetupName, CurrentSetup().setupName); }
    // The menu bar takes its room above the 245 by 370 pixels of the form.
    void KeepClientSize() {
        // Window size minus client size is what frame, title and menu bar take, and that is added
        // to the wanted client size. With a window 245 wide and a client area 239 wide, the new
        // width is 245 + 6 = 251. The menu must already be attached, or its height is not counted.
        RECT w{}, c{};
        ui::GetWindowRect(Handle(), &w);
        ui::GetClientRect(Handle(), &c);
        Move(w.left, w.top, 245 + (w.right - w.left) - (c.right - c.left), 370 + (w.bottom - w.top) - (c.bottom - c.top));
    }

private:
    bool sacSlave_ = false;  // the SAC-2k's mode as far as the panel knows

    // Names are added in port order and the list position serves as the port index, both here and
    // when a selection is read back. Sorting or filtering the lists would break that.
    void FillDeviceLists() {
        const PanelState& s = State();
        for (int32_t i = 0; i < plat::midi::InPortCount(); ++i)
            ui::SendDlgItemMessage(Handle(), kPfInputList, CB_ADDSTRING, 0, LPARAM(plat::midi::InPortName(i)));
        ui::SendDlgItemMessage(Handle(), kPfInputList, CB_SETCURSEL, WPARAM(s.ports.midiIn), 0);
        for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
            ui::SendDlgItemMessage(Handle(), kPfOutputList, CB_ADDSTRING, 0, LPARAM(plat::midi::OutPortName(i)));
        ui::SendDlgItemMessage(Handle(), kPfOutputList, CB_SETCURSEL, WPARAM(s.ports.midiOut), 0);
    }
    // Asks for the real state instead of assuming the last command worked, so after a failed open
    // Start stays available.
    void ShowPorts() {
        const bool open = SurfacePortsOpen();
        ui::EnableWindow(GetDlgItem(kPfStart), !open);
        ui::EnableWindow(GetDlgItem(kPfStop), open);
    }
};

PanelForm* gForm = nullptr;  // kept while the library is loaded

// The panel's keys, for the form and its controls (the form is no frame with a key table).
bool PanelKeys(MSG& msg, void*) {
    // Alt+F4 arrives as WM_SYSKEYDOWN, the Ctrl keys and F1 as WM_KEYDOWN.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    const HWND form = gForm ? gForm->Handle() : nullptr;
    // Only keys meant for the form or its children are translated; other windows on this thread,
    // such as the learn dialog, keep theirs.
    if (!form || !ui::IsWindow(form) || (msg.hwnd != form && !ui::IsChild(form, msg.hwnd))) return false;
    return ui::TranslateAccelerator(form, ui::LoadAccelerators(kPanelKeys), msg);
}

// Drops the message when there is no form yet or the display box is off. Posting keeps the input
// thread from waiting for the ui thread.
void Post(UINT message, WPARAM w, LPARAM l) {
    const HWND form = gFormWindow.load();
    if (form && gDisplay.load(std::memory_order_relaxed)) ui::PostMessage(form, message, w, l);
}

}  // namespace

// The flags are added to the base kind 11: motor faders alone give 0x1000B, both flags 0x3000B.
uint32_t PartnerKind() { return 11u | (MotorFaderFlag() ? 0x10000u : 0) | (FeedbackFlag() ? 0x20000u : 0); }

// Does nothing while the window exists. When creation fails, neither gForm nor gFormWindow is
// changed, so a later call can try again.
void EnsurePanelForm() {
    if (gForm && ui::IsWindow(gForm->Handle())) return;
    RegisterFormTemplate();
    auto* form = new PanelForm;
    if (!form->Create()) {
        delete form;
        return;
    }
    gForm = form;  // an earlier one whose window the layer lost stays allocated, untouched
    gFormWindow.store(form->Handle());
    // The menu goes on before KeepClientSize, which measures the room it takes.
    ui::SetWindowMenu(form->Handle(), ui::LoadMenu(kPanelMenu));
    form->KeepClientSize();
    static bool filtering = false;
    // The filter reads gForm at each message, so one registration serves later forms too. A
    // registration that failed is tried again at the next creation.
    if (!filtering) filtering = ui::AddMessageFilter(PanelKeys, nullptr);
    Announce(form->Handle(), "CmOpenMessage");
}

bool OpenPanelHelp() {
    // Beside the program, else in the sources (a build that was not installed).
    for (const std::string& folder : {plat::ProgramFolder() + "help/", std::string(KOR_SOURCE_HELP_DIR)}) {
        // The parts are joined without a separator, so each folder has to end with a slash.
        const std::string page = folder + "KorControlpanel.html";
        if (plat::FileExists(page.c_str())) return ui::OpenLocalFile(page.c_str(), folder.c_str());
    }
    return false;
}

// Checks the window as well as the object, because gForm stays set after its window is lost.
HWND PanelFormWindow() { return gForm && ui::IsWindow(gForm->Handle()) ? gForm->Handle() : nullptr; }

void HidePanelForm() {
    if (HWND w = PanelFormWindow()) ui::ShowWindow(w, SW_HIDE);
}

void ShowMonitor(int32_t status, int32_t data1, int32_t data2, int32_t top) {
    // Each value is cut to 8 bits so that it cannot spill into its neighbour. The top byte is
    // shifted as unsigned, since a value from 0x80 up would reach the sign bit of an int.
    Post(kMsgMonitor, WPARAM((status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16 | uint32_t(top & 0xFF) << 24), 0);
}

void ShowNotDefined() { Post(kMsgNotDefined, 0, 0); }

void ShowControlValue(int32_t id, int32_t value) { Post(kMsgValue, WPARAM(id), LPARAM(value)); }

// Writes directly instead of posting, hence ui thread only, and appears even when the display of
// MIDI data is off.
void ShowFormMessage(const char* text) {
    if (HWND w = PanelFormWindow()) ui::SetDlgItemText(w, kPfMessage, text);
}

}  // namespace panel
