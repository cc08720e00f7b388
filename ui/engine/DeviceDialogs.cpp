// "Playback Capabilities", "Preload" and the two aux device dialogs: modal, alive only during
// their call.
#include <cstdio>

#include "core/ProjektInfo.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/DialogSupport.h"
#include "ui/engine/PlaybackDialogs.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace pbdlg;
using ui::ControlKind;

// Both are defined beside their dialogs; RegisterPlaybackDialogs calls them so that one call
// covers every playback template.
void RegisterPlayDialogTemplate();
void RegisterCacheDialogTemplate();

namespace {

// Bit of IoSettings.Flags4; it selects which of the two WDM texts the capabilities dialog shows.
constexpr uint32_t kFlags4WdmCompatibility = 0x4000;
// Ids of two hidden static items that serve as text storage: OnInitDialog copies one of them into
// the visible line.
constexpr int32_t kWdmActiveText = 3919, kWdmInactiveText = 3920;

HWND MainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Builds a display-only sheet: every check box is disabled, and OK is the sole control to operate.
// The format grid has one row per entry of kCapsRates and one column per entry of kCapsBits.
void RegisterCapabilities() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCapsDialogId, "Playback Capabilities", 264, 190);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStaticId, "Device:", 6, 6, 40, 9);
    add(ControlKind::kStatic, kCapsName, "", 50, 6, 190, 9);
    add(ControlKind::kStatic, kStaticId, "Driver version:", 6, 17, 60, 9);
    add(ControlKind::kStatic, kCapsVersion, "", 70, 17, 40, 9);
    add(ControlKind::kStatic, kStaticId, "Manufacturer:", 120, 17, 50, 9);
    add(ControlKind::kStatic, kCapsManufacturer, "", 172, 17, 30, 9);
    add(ControlKind::kStatic, kStaticId, "Product:", 120, 28, 50, 9);
    add(ControlKind::kStatic, kCapsProduct, "", 172, 28, 30, 9);
    add(ControlKind::kGroupBox, kStaticId, "Stereo PCM formats", 6, 40, 150, 110);
    for (int c = 0; c < 3; ++c) {
        char head[16];
        std::snprintf(head, sizeof head, "%d Bit", kCapsBits[c]);
        // The heading is added empty and then completed in place with its computed text. The
        // columns start at x = 60, 92 and 124.
        add(ControlKind::kStatic, kStaticId, "", 0, 0, 0, 0);
        t.items.back().text = head;
        t.items.back().x = int16_t(60 + 32 * c), t.items.back().y = 50, t.items.back().cx = 30, t.items.back().cy = 9;
    }
    // Rows lie 12 units apart, with labels at y = 62 to 134. The box for row r and column c gets
    // kCapsFormatIds[r][c], the same indexing OnInitDialog uses to fill the grid.
    for (int r = 0; r < 7; ++r) {
        char rate[16];
        std::snprintf(rate, sizeof rate, "%d", kCapsRates[r]);
        add(ControlKind::kStatic, kStaticId, "", 12, 62 + 12 * r, 40, 9);
        t.items.back().text = rate;
        for (int c = 0; c < 3; ++c)
            add(ControlKind::kCheckBox, kCapsFormatIds[r][c], "", 64 + 32 * c, 61 + 12 * r, 12, 10, WS_DISABLED);
    }
    add(ControlKind::kCheckBox, kCapsPitch, "Hardware Pitching  (Chase Lock Sync)", 6, 154, 150, 10, WS_DISABLED);
    add(ControlKind::kCheckBox, kCapsVolume, "Windows Mixer Volume", 160, 50, 100, 10, WS_DISABLED);
    add(ControlKind::kCheckBox, kCapsBalance, "Windows Mixer Balance", 160, 62, 100, 10, WS_DISABLED);
    add(ControlKind::kCheckBox, kCapsPosition, "Returns sample-accurate position info", 6, 166, 160, 10, WS_DISABLED);
    // These two have no size and are never seen; they must be in the template because their text
    // is read back from the controls.
    add(ControlKind::kStatic, kWdmActiveText, "WDM compatibility is active.", 0, 0, 0, 0);
    add(ControlKind::kStatic, kWdmInactiveText, "WDM compatibility is not active.", 0, 0, 0, 0);
    add(ControlKind::kStatic, kCapsWdmText, "", 6, 178, 160, 9);
    add(ControlKind::kDefButton, IDOK, "OK", 208, 170, 50, 14);
    ui::RegisterDialogTemplate(t);
}

// Modal sheet for one output device, filled once when it opens. The device number goes straight to
// the IO_ calls, so it must already be mapped by MapAudioOutDevice.
class CWaveOutCaps : public ui::Dialog {
public:
    explicit CWaveOutCaps(int32_t device) : ui::Dialog(kCapsDialogId, MainFrame()), device_(device) {}
    bool OnInitDialog() override {
        plat::WaveOutCaps caps{};
        // 0 means success. On failure the texts stay empty and the four feature boxes unchecked,
        // while the format grid below is still queried.
        if (IO_GetWaveOutDevCaps(device_, &caps) == 0) {
            char text[64];
            SetDlgItemText(kCapsName, caps.wc_Name);
            // The high byte is the major and the low byte the minor version: 2565 is 10 * 256 + 5
            // and shows as "10.5".
            std::snprintf(text, sizeof text, "%d.%d", int(caps.wc_DriverVersion / 256), int(caps.wc_DriverVersion % 256));
            SetDlgItemText(kCapsVersion, text);
            std::snprintf(text, sizeof text, "%d", int(caps.wc_Manufacturer));
            SetDlgItemText(kCapsManufacturer, text);
            std::snprintf(text, sizeof text, "%d", int(caps.wc_Product));
            SetDlgItemText(kCapsProduct, text);
            CheckDlgButton(kCapsPitch, (caps.wc_Support & plat::kWaveCapsPitch) ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kCapsVolume, (caps.wc_Support & plat::kWaveCapsVolume) ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kCapsBalance, (caps.wc_Support & plat::kWaveCapsLrVolume) ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(kCapsPosition, (caps.wc_Support & plat::kWaveCapsPosition) ? BST_CHECKED : BST_UNCHECKED);
        }
        // Each of the 21 cells asks the device about its own combination of rate and bits; a
        // result of 0 checks the box.
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 3; ++c)
                CheckDlgButton(kCapsFormatIds[r][c],
                               IO_QueryWaveOutFormat(device_, kCapsRates[r], kCapsBits[c]) == 0 ? BST_CHECKED : BST_UNCHECKED);
        const bool wdm = (IoSettings.Flags4 & kFlags4WdmCompatibility) != 0;
        // The text is taken from the hidden item before both storage items are hidden for good.
        SetDlgItemText(kCapsWdmText, GetDlgItemText(wdm ? kWdmActiveText : kWdmInactiveText).c_str());
        ui::ShowWindow(GetDlgItem(kWdmActiveText), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kWdmInactiveText), SW_HIDE);
        return true;
    }

private:
    int32_t device_;
};

// Needs no class of its own: a plain ui::Dialog shows the fixed text, and OK ends it.
void RegisterPreload() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kPreloadDialogId, "Preload", 170, 46);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Buffers are ready, waiting for start...", 8, 8, 156, 10));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 60, 26, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Registers two templates, plain AUX and surround. RegisterPlaybackDialogs tests only for the
// first, so the two must stay together in this function.
void RegisterAux() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kAuxDialogId, "AUX Playback Devices", 220, 70);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "AUX Device &1:", 6, 8, 60, 9));
    t.items.push_back(Item(ControlKind::kComboDropList, kAuxDevice1, "", 70, 6, 144, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "AUX Device &2:", 6, 26, 60, 9));
    t.items.push_back(Item(ControlKind::kComboDropList, kAuxDevice2, "", 70, 24, 144, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 106, 48, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 164, 48, 50, 14));
    ui::RegisterDialogTemplate(t);

    ui::DialogTemplate s = ui::NewDialogTemplate(kAuxSurroundDialogId, "5.1 Surround Playback Devices", 250, 86);
    // The table fixes the order of the rows; in the labels a double ampersand shows one, and a
    // single one marks the access key.
    const struct {
        int32_t id;
        const char* label;
    } rows[3] = {{kSurFront, "&Front Left && Front Right:"},
                 {kSurRear, "&Rear Left && Rear Right:"},
                 {kSurCenter, "&Center && LFE (Subbass):"}};
    // Labels sit at y = 8, 26 and 44, each combo 2 units higher.
    for (int i = 0; i < 3; ++i) {
        s.items.push_back(Item(ControlKind::kStatic, kStaticId, rows[i].label, 6, 8 + 18 * i, 90, 9));
        s.items.push_back(Item(ControlKind::kComboDropList, rows[i].id, "", 100, 6 + 18 * i, 144, 12, WS_GROUP));
    }
    s.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 136, 64, 50, 14, WS_GROUP));
    s.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 194, 64, 50, 14));
    ui::RegisterDialogTemplate(s);
}

// Aux dialog: every selection is written at once; OK and Cancel only close.
class CAuxInfo : public ui::Dialog {
public:
    CAuxInfo() : ui::Dialog(kAuxDialogId, MainFrame()) {}
    bool OnInitDialog() override {
        // The lists must be filled before a selection is set, because filling clears the combo.
        // List position and device number are the same thing here.
        for (int32_t id : {kAuxDevice1, kAuxDevice2}) FillOutputDevices(GetDlgItem(id));
        // A stored number beyond the list leaves the combo without a selection, and the setting
        // stays as it is until the user picks something.
        SendDlgItemMessage(Handle(), kAuxDevice1, CB_SETCURSEL, WPARAM(PlaySettings.AuxDevice1), 0);
        SendDlgItemMessage(Handle(), kAuxDevice2, CB_SETCURSEL, WPARAM(PlaySettings.AuxDevice2), 0);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(CBN_SELCHANGE) && (id == UINT(kAuxDevice1) || id == UINT(kAuxDevice2))) {
            const int32_t sel = int32_t(SendDlgItemMessage(Handle(), int32_t(id), CB_GETCURSEL, 0, 0));
            // CB_GETCURSEL gives a negative value when nothing is selected; that never reaches the
            // settings. The conditional picks which setting to assign to.
            if (sel >= 0) (id == UINT(kAuxDevice1) ? PlaySettings.AuxDevice1 : PlaySettings.AuxDevice2) = sel;
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
};

// Surround dialog: the selections live in the members until OK writes them.
class CAuxInfoSurround : public ui::Dialog {
public:
    // Copies the three settings when the dialog is built. Cancel therefore has nothing to undo:
    // the copies vanish with the object.
    CAuxInfoSurround()
        : ui::Dialog(kAuxSurroundDialogId, MainFrame()),
          front_(PlaySettings.SurLRFrontDevice),
          rear_(PlaySettings.SurLRBackDevice),
          center_(PlaySettings.SurBassCenterDevice) {}
    bool OnInitDialog() override {
        // The two arrays run in parallel: values[i] is the device shown in the combo ids[i].
        const int32_t values[3] = {front_, rear_, center_};
        const int32_t ids[3] = {kSurFront, kSurRear, kSurCenter};
        for (int i = 0; i < 3; ++i) {
            FillOutputDevices(GetDlgItem(ids[i]));
            SendDlgItemMessage(Handle(), ids[i], CB_SETCURSEL, WPARAM(values[i]), 0);
        }
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Every selection change counts as handled, but just the three known combos store one, and
        // a negative index is ignored.
        if (code == int(CBN_SELCHANGE)) {
            const int32_t sel = int32_t(SendDlgItemMessage(Handle(), int32_t(id), CB_GETCURSEL, 0, 0));
            if (sel >= 0 && id == UINT(kSurFront)) front_ = sel;
            if (sel >= 0 && id == UINT(kSurRear)) rear_ = sel;
            if (sel >= 0 && id == UINT(kSurCenter)) center_ = sel;
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    // The one place where the choices reach PlaySettings. All three are written, changed or not,
    // before the dialog ends.
    void OnOK() override {
        PlaySettings.SurLRFrontDevice = front_;
        PlaySettings.SurLRBackDevice = rear_;
        PlaySettings.SurBassCenterDevice = center_;
        EndDialog(IDOK);
    }

private:
    // Working copies, as positions in the device list.
    int32_t front_, rear_, center_;
};

}  // namespace

// Can be called any number of times: each template is registered only if it is not found. The
// functions that open these dialogs call it first, so no start-up order is needed.
void RegisterPlaybackDialogs() {
    RegisterPlayDialogTemplate();
    RegisterCacheDialogTemplate();
    if (!ui::FindDialogTemplate(kCapsDialogId)) RegisterCapabilities();
    if (!ui::FindDialogTemplate(kPreloadDialogId)) RegisterPreload();
    if (!ui::FindDialogTemplate(kAuxDialogId)) RegisterAux();
}

void ShowPlaybackCapabilities(int32_t device) {
    // In ASIO mode there is no wave device to describe. Playback is stopped before the driver
    // call, and the dialog is not shown.
    if (IO_IsAsioMode()) {
        StopPlay(1);
        IO_OpenAsioDriver(1, 1);
        return;
    }
    // -1 stands for the current play device, which is mapped here. Any other number is taken as
    // mapped already, as the play dialog's "?" button passes it.
    if (device == -1) device = MapAudioOutDevice(PlaySettings.PlayDevice);
    RegisterPlaybackDialogs();
    // The object lives on the stack; DoModal returns only after the dialog has ended.
    CWaveOutCaps dlg(device);
    dlg.DoModal();
}

// Blocks until the dialog is closed; the result is not passed on, so callers cannot tell how it
// ended.
void ShowPreloadDialog() {
    RegisterPlaybackDialogs();
    ui::Dialog dlg(kPreloadDialogId, MainFrame());
    dlg.DoModal();
}

void ShowAuxDeviceDialog(ProjektInfo* mixerProject) {
    // Playback stops before the dialog opens, and so also when the user then cancels.
    StopPlay(1);
    RegisterPlaybackDialogs();
    // Without a project, or with one that is not surround, the plain dialog with two devices
    // appears.
    if (mixerProject && IsSurroundProject(mixerProject)) {
        CAuxInfoSurround dlg;
        dlg.DoModal();
    } else {
        CAuxInfo dlg;
        dlg.DoModal();
    }
}
