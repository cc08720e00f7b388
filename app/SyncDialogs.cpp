// "Synchronization Setup..." (dialog 1540) and its "MMC Setup ..." (dialog 496): they edit the
// active sync state of SyncControl and the MMC option bits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <strings.h>

#include "app/SyncControl.h"
#include "app/doc/CommandHooks.h"
#include "app/doc/DocCommands.h"
#include "controls/Subclass.h"
#include "controls/TimeCodeEdit.h"
#include "controls/units/TimeUnits.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/ProgramSettings.h"
#include "core/ProjektInfo.h"
#include "engine/devices/EngineState.h"
#include "midi/MidiEngineControl.h"
#include "midi/MidiInput.h"
#include "midi/Smpte.h"
#include "midikern/MidiSync.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

// RegisterSyncTemplates files the two layouts under these numbers and the dialog constructors ask
// for them by the same numbers, so both uses must stay in step.
constexpr int32_t kSyncDialogId = 1540, kMmcDialogId = 496;
// Works against its check box: the bit is set when "Use sample-accurate position info" is off and
// clear when it is on, so both the load and the store in CSync invert it.
constexpr uint32_t kFlags2CountPositionBit = 0x2000000;
// CMMCSetup::OnOK clears these three together before setting the checked ones; a further MMC
// option in Flags3 has to join that mask or it could never be switched off there.
constexpr uint32_t kFlags3MmcSend = 0x100, kFlags3MmcReceive = 0x200, kFlags3Remote = 0x400;
constexpr uint32_t kFlags5SpaceRemote = 0x200;

// Controls of 1540.
enum : int32_t {
    kSdClockInDevice = 251, kSdClockInBpm = 256, kSdClockInActive = 252,
    kSdClockOutDevice = 253, kSdClockOutBpm = 258, kSdClockOutActive = 254,
    kSdMtcInDevice = 245, kSdMtcInActive = 250,
    kSdMtcOutDevice = 261, kSdMtcOutActive = 266,
    kSdType24 = 246, kSdType25 = 247, kSdType2997 = 268, kSdType2997Drop = 248, kSdType30 = 249,
    kSdPreRoll = 260, kSdOffset = 255, kSdCorrection = 575, kSdCorrectionSpin = 574, kSdOffsetCode = 257,
    kSdFx = 259, kSdChaseLock = 262, kSdVelocity = 263, kSdHardwarePitch = 265,
    kSdMediaActive = 267, kSdMediaDevice = 264, kSdSampleAccurate = 603, kSdMmc = 3,
};
// Controls of 496.
enum : int32_t {
    kMdTransmit = 640, kMdReceive = 645, kMdRemote = 644, kMdSpace = 4067,
    kMdOutId = 642, kMdInId = 646, kMdOutDevice = 641, kMdInDevice = 643,
};

// This table, kTypeOfIndex and kUnitOfIndex run in parallel: one index names the button, the
// stored frame type and the display unit. Index 3, for example, is the 29.97 drop button, type 3
// and kTuSmpte2997Drop. A reordering has to be made in all three, and in the reverse lookup in
// CSync::OnInitDialog.
constexpr int32_t kTypeButtons[5] = {kSdType24, kSdType25, kSdType2997, kSdType2997Drop, kSdType30};
// The stored types do not follow the order of the buttons: 24 frames is 5, 25 is 4, 29.97 non drop
// is 6, 29.97 drop is 3 and 30 is 2.
constexpr int32_t kTypeOfIndex[5] = {5, 4, 6, 3, 2};
// Field 257's time-code unit of each frame-rate button.
constexpr TimeUnit kUnitOfIndex[5] = {kTuSmpte24, kTuSmpte25, kTuSmpte2997, kTuSmpte2997Drop, kTuSmpte30};
// At most one of these four stays checked after a click; CSync::WindowProc clears the others. The
// chase lock and media boxes are not in the list and combine freely with them.
constexpr int32_t kActiveBoxes[4] = {kSdClockInActive, kSdMtcInActive, kSdClockOutActive, kSdMtcOutActive};

// Takes plain ints so that the tables below stay readable; the casts are spelled out because brace
// initialization rejects a silent narrowing to 16 bits.
ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Both dialog constructors call this, so each template is looked up first and registered only when
// absent. The two checks are independent: whichever dialog is built first registers both.
void RegisterSyncTemplates() {
    if (!ui::FindDialogTemplate(kSyncDialogId)) {
        ui::DialogTemplate t = ui::NewDialogTemplate(kSyncDialogId, "Synchronization", 330, 250);
        // The order of the items matters for the radio buttons: WS_GROUP on the 24-frame button
        // opens their group and WS_GROUP on the "Preroll Frames:" label ends it. An item put
        // between them would join the group.
        t.items = {
            Item(ControlKind::kGroupBox, -1, "MIDI Clock Input", 4, 4, 160, 44),
            Item(ControlKind::kStatic, -1, "Device :", 8, 16, 30, 9),
            Item(ControlKind::kComboDropList, kSdClockInDevice, "", 40, 14, 120, 80, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "BPM :", 8, 32, 30, 9),
            Item(ControlKind::kEdit, kSdClockInBpm, "", 40, 30, 30, 12, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdClockInActive, "MC Input active", 76, 32, 84, 10, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "MIDI Clock Output", 166, 4, 160, 44),
            Item(ControlKind::kStatic, -1, "Device :", 170, 16, 30, 9),
            Item(ControlKind::kComboDropList, kSdClockOutDevice, "", 202, 14, 120, 80, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "BPM :", 170, 32, 30, 9),
            Item(ControlKind::kEdit, kSdClockOutBpm, "", 202, 30, 30, 12, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdClockOutActive, "MC Output active", 238, 32, 84, 10, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "MTC Input", 4, 50, 160, 30),
            Item(ControlKind::kStatic, -1, "Device :", 8, 62, 30, 9),
            Item(ControlKind::kComboDropList, kSdMtcInDevice, "", 40, 60, 60, 80, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdMtcInActive, "MTC Input active", 104, 62, 58, 10, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "MTC Output", 166, 50, 160, 30),
            Item(ControlKind::kStatic, -1, "Device :", 170, 62, 30, 9),
            Item(ControlKind::kComboDropList, kSdMtcOutDevice, "", 202, 60, 60, 80, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdMtcOutActive, "MTC Output active", 264, 62, 60, 10, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "SMPTE Settings", 4, 82, 160, 86),
            Item(ControlKind::kStatic, -1, "Type :", 8, 94, 30, 9),
            Item(ControlKind::kRadioButton, kSdType24, "24 Frames/s", 40, 94, 110, 10, WS_GROUP | WS_TABSTOP),
            Item(ControlKind::kRadioButton, kSdType25, "25 Frames/s", 40, 106, 110, 10),
            Item(ControlKind::kRadioButton, kSdType2997, "29.97 Frames/s non drop", 40, 118, 110, 10),
            Item(ControlKind::kRadioButton, kSdType2997Drop, "29.97 Frames/s drop", 40, 130, 110, 10),
            Item(ControlKind::kRadioButton, kSdType30, "30 Frames/s ", 40, 142, 110, 10),
            Item(ControlKind::kStatic, -1, "Preroll Frames:", 8, 154, 56, 9, WS_GROUP),
            Item(ControlKind::kEdit, kSdPreRoll, "", 66, 152, 30, 12, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "SMPTE Offset", 166, 82, 160, 86),
            Item(ControlKind::kStatic, -1, "Millisec.:", 170, 94, 36, 9),
            Item(ControlKind::kEdit, kSdOffset, "", 208, 92, 60, 12, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "+", 270, 94, 6, 9),
            Item(ControlKind::kEdit, kSdCorrection, "", 278, 92, 28, 12, WS_TABSTOP),
            Item(ControlKind::kScrollBar, kSdCorrectionSpin, "", 306, 92, 8, 12, SBS_VERT),
            Item(ControlKind::kStatic, -1, "ms", 316, 94, 10, 9),
            Item(ControlKind::kStatic, -1, "SMPTE:", 170, 110, 36, 9),
            Item(ControlKind::kEdit, kSdOffsetCode, "", 208, 108, 60, 12, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "FX :", 170, 126, 36, 9),
            Item(ControlKind::kEdit, kSdFx, "", 208, 124, 60, 12, WS_TABSTOP),
            Item(ControlKind::kGroupBox, -1, "Chase Lock Sync", 4, 170, 322, 56),
            Item(ControlKind::kCheckBox, kSdChaseLock, "Active", 8, 182, 40, 10, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "Sync Velocity:", 52, 182, 50, 9),
            Item(ControlKind::kEdit, kSdVelocity, "", 104, 180, 36, 12, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdHardwarePitch, "Use Hardware Pitching (Special cards)", 146, 182, 170, 10,
                 WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdMediaActive, "Active", 8, 198, 40, 10, WS_TABSTOP),
            Item(ControlKind::kComboDropList, kSdMediaDevice, "", 52, 196, 120, 80, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kSdSampleAccurate, "Use sample-accurate position info", 8, 212, 160, 10,
                 WS_TABSTOP),
            Item(ControlKind::kButton, kSdMmc, "MMC Setup ...", 4, 232, 70, 14, WS_TABSTOP),
            Item(ControlKind::kDefButton, IDOK, "&OK", 156, 232, 50, 14, WS_TABSTOP),
            Item(ControlKind::kButton, IDCANCEL, "&Cancel", 210, 232, 50, 14, WS_TABSTOP),
            Item(ControlKind::kButton, 57670, "&Help", 264, 232, 50, 14, WS_TABSTOP),
        };
        ui::RegisterDialogTemplate(t);
    }
    if (!ui::FindDialogTemplate(kMmcDialogId)) {
        ui::DialogTemplate t = ui::NewDialogTemplate(kMmcDialogId, "MIDI Machine Control", 250, 130);
        t.items = {
            Item(ControlKind::kCheckBox, kMdTransmit, "Transmit MMC Commands (Master)", 6, 6, 200, 10, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kMdReceive, "Receive MMC Commands (Slave)", 6, 18, 200, 10, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kMdRemote, "Transport Window as Remote Control for external machines", 6,
                 30, 238, 10, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kMdSpace, "Use Space key for Remote Playstart", 6, 42, 200, 10, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "MMC Output ID:", 6, 58, 60, 9),
            Item(ControlKind::kEdit, kMdOutId, "", 70, 56, 30, 12, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "(Koravant MMC ID)", 104, 58, 80, 9),
            Item(ControlKind::kStatic, -1, "MMC Input ID:", 6, 74, 60, 9),
            Item(ControlKind::kEdit, kMdInId, "", 70, 72, 30, 12, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "Output MIDI Device:", 6, 90, 70, 9),
            Item(ControlKind::kComboDropList, kMdOutDevice, "", 78, 88, 120, 80, WS_TABSTOP),
            Item(ControlKind::kStatic, -1, "Input MIDI Device:", 6, 106, 70, 9),
            Item(ControlKind::kComboDropList, kMdInDevice, "", 78, 104, 120, 80, WS_TABSTOP),
            Item(ControlKind::kDefButton, IDOK, "OK", 200, 88, 44, 14, WS_TABSTOP),
            Item(ControlKind::kButton, IDCANCEL, "Cancel", 200, 104, 44, 14, WS_TABSTOP),
        };
        ui::RegisterDialogTemplate(t);
    }
}

// Refills a device list and selects an entry. Without a first text the list index is the device
// number; with one, every device moves down by one and the caller passes its selection already
// shifted.
void FillDevices(HWND dlg, int32_t id, bool inputs, const char* first, int32_t selected) {
    ui::SendDlgItemMessage(dlg, id, CB_RESETCONTENT, 0, 0);
    if (first) ui::SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first));
    const int32_t n = inputs ? midictl::MidiInDevices() : midictl::MidiOutDevices();
    for (int32_t i = 0; i < n; ++i) {
        const char* name = inputs ? midictl::MidiInDeviceName(i) : midictl::MidiOutDeviceName(i);
        // A device without a name still gets an entry, an empty one. Skipping it would shift all
        // later entries and the index would no longer give the device number.
        ui::SendDlgItemMessage(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : ""));
    }
    ui::SendDlgItemMessage(dlg, id, CB_SETCURSEL, WPARAM(selected), 0);
}

// Gives CB_ERR, which is -1, when nothing is selected, as in an empty list; the callers raise that
// to 0 before they use it.
int32_t Selection(HWND dlg, int32_t id) { return int32_t(ui::SendDlgItemMessage(dlg, id, CB_GETCURSEL, 0, 0)); }

// "all" or 128 and more: every device (127); negative: 0; not a number: 0.
int32_t ReadId(const std::string& text) {
    if (!strcasecmp(text.c_str(), "all")) return 127;
    // Reads the leading digits and ignores what follows, so "12x" gives 12. A number too large for
    // long is pinned at its maximum and so ends as 127.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v >= 128 ? 127 : v < 0 ? 0 : int32_t(v);
}

// The MMC page opened from CSync. OK writes the option bits to the settings and the ids and
// devices to the active sync state; CSync::OnOK leaves those ids and devices alone, so they reach
// the project and the settings when OpenSyncDialog stores the state.
class CMMCSetup : public ui::Dialog {
public:
    // The comma operator registers the templates before the base constructor receives the number;
    // a call in the constructor body would come after the base is built.
    explicit CMMCSetup(HWND owner) : ui::Dialog((RegisterSyncTemplates(), kMmcDialogId), owner) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        const uint32_t f3 = uint32_t(Settings.Flags3), f5 = uint32_t(Settings.Flags5);
        CheckDlgButton(kMdTransmit, (f3 & kFlags3MmcSend) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kMdReceive, (f3 & kFlags3MmcReceive) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kMdRemote, (f3 & kFlags3Remote) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kMdSpace, (f5 & kFlags5SpaceRemote) ? BST_CHECKED : BST_UNCHECKED);
        const SyncSetup& s = ActiveSync();
        // The counterpart of ReadId: 127 is shown as "All", which ReadId turns back into 127, so
        // an untouched field keeps its value.
        const auto id = [](int32_t v) { return v == 127 ? std::string("All") : std::to_string(v); };
        SetDlgItemText(kMdOutId, id(s.mmcUnitId).c_str());
        SetDlgItemText(kMdInId, id(s.mmcInputId).c_str());
        // The stored device is -1 for "use the MTC device", and that text is entry 0, hence the +
        // 1: -1 selects entry 0 and device 2 selects entry 3.
        FillDevices(Handle(), kMdInDevice, true, "(Use MTC Device)", s.mmcIn + 1);
        FillDevices(Handle(), kMdOutDevice, false, "(Use MTC Device)", s.mmcOut + 1);
        return true;
    }
    void OnOK() override {
        // The dialog's own bits are cleared first and then set from the boxes, so an unchecked box
        // really switches its option off while all other bits of the two words survive.
        uint32_t f3 = uint32_t(Settings.Flags3) & ~(kFlags3MmcSend | kFlags3MmcReceive | kFlags3Remote);
        uint32_t f5 = uint32_t(Settings.Flags5) & ~kFlags5SpaceRemote;
        if (IsDlgButtonChecked(kMdTransmit) == BST_CHECKED) f3 |= kFlags3MmcSend;
        if (IsDlgButtonChecked(kMdReceive) == BST_CHECKED) f3 |= kFlags3MmcReceive;
        if (IsDlgButtonChecked(kMdRemote) == BST_CHECKED) f3 |= kFlags3Remote;
        if (IsDlgButtonChecked(kMdSpace) == BST_CHECKED) f5 |= kFlags5SpaceRemote;
        Settings.Flags3 = int32_t(f3);
        Settings.Flags5 = int32_t(f5);
        // PlaySettings carries its own copy of the flag words; both are written here so that they
        // agree.
        PlaySettings.Flags3 = f3;
        PlaySettings.Flags5 = f5;
        SyncSetup& s = ActiveSync();
        s.mmcUnitId = ReadId(GetDlgItemText(kMdOutId));
        s.mmcInputId = ReadId(GetDlgItemText(kMdInId));
        // Undoes the shift of the lists: entry 3 is device 2 and entry 0 is -1. With no selection,
        // -1 is first raised to 0 and so also ends as -1, the MTC device.
        s.mmcIn = std::max(Selection(Handle(), kMdInDevice), 0) - 1;
        s.mmcOut = std::max(Selection(Handle(), kMdOutDevice), 0) - 1;
        ui::Dialog::OnOK();
    }
};

// Field 257: leaving it rewrites the milliseconds (the time-code edit tells no parent).
class OffsetCodeEdit : public controls::CSmpteEdit {
public:
    // Set by CSync::OnInitDialog once the field is subclassed; until then it is empty, which
    // WindowProc checks for.
    std::function<void()> onLeave;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The base class handles the message first, so the callback reads the field after the edit
        // has dealt with losing the focus.
        const LRESULT r = controls::CSmpteEdit::WindowProc(message, wParam, lParam);
        if (message == WM_KILLFOCUS && onLeave) onLeave();
        return r;
    }
};

// Edits the active sync state. OnInitDialog loads the controls from it, WindowProc keeps the
// active boxes exclusive and the two offset fields in step, and OnOK writes everything back.
// Saving, undoing on Cancel and reopening the ports are left to OpenSyncDialog, so the dialog
// should be run through it.
class CSync : public ui::Dialog {
public:
    explicit CSync(HWND owner) : ui::Dialog((RegisterSyncTemplates(), kSyncDialogId), owner) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // The lists show every device free.
        CloseSyncPorts();
        const SyncSetup& s = ActiveSync();
        // These five lists have no extra first entry, so the stored device number is passed as the
        // selection unchanged.
        FillDevices(Handle(), kSdClockInDevice, true, nullptr, s.midiIn);
        FillDevices(Handle(), kSdMtcInDevice, true, nullptr, s.smpteIn);
        FillDevices(Handle(), kSdMediaDevice, true, nullptr, s.mediaIn);
        FillDevices(Handle(), kSdClockOutDevice, false, nullptr, s.midiOut);
        FillDevices(Handle(), kSdMtcOutDevice, false, nullptr, s.smpteOut);
        if (ProjektInfo* pi = SyncProject()) {
            const std::string caption = std::string("Synchronization - ") + pi->pi_Name;
            ui::SetWindowText(Handle(), caption.c_str());
        }
        const auto box = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        box(kSdClockInActive, s.flags & kSfClockIn);
        box(kSdClockOutActive, s.flags & kSfClockOut);
        box(kSdMtcInActive, s.flags & kSfMtcIn);
        box(kSdMtcOutActive, s.flags & kSfMtcOut);
        box(kSdChaseLock, s.flags & kSfChaseLock);
        box(kSdHardwarePitch, s.flags & kSfHardwarePitch);
        box(kSdMediaActive, s.flags & kSfMediaIn);
        box(kSdSampleAccurate, !(uint32_t(Settings.Flags2) & kFlags2CountPositionBit));
        // Reverse of kTypeOfIndex. Type 2 and any value outside 3 to 6 fall through to index 4,
        // the 30-frame button, so OK then stores type 2.
        const int32_t index = s.frameType == 5 ? 0 : s.frameType == 4 ? 1 : s.frameType == 6 ? 2 : s.frameType == 3 ? 3 : 4;
        box(kTypeButtons[index], true);
        // The bar cannot hold the negative half of the range, so its position is the correction
        // plus 999: -999 is position 0, 0 is 999 and 999 is 1998.
        ui::SendDlgItemMessage(Handle(), kSdCorrectionSpin, SBM_SETRANGE, 0, 1998);
        ui::SendDlgItemMessage(Handle(), kSdCorrectionSpin, SBM_SETPOS, WPARAM(s.correctionMs + 999), 1);
        // While this is set, neither offset field rewrites the other; a focus change during the
        // filling could otherwise convert a half-loaded value.
        loading_ = true;
        // offsetMs includes the correction, while the field shows it without. A total of 1250 with
        // a correction of 250 shows 1000 and 250, and OnOK adds them up to 1250 again.
        SetDlgItemInt(kSdOffset, s.offsetMs - s.correctionMs);
        SetDlgItemInt(kSdCorrection, s.correctionMs);
        SetDlgItemInt(kSdClockInBpm, s.bpm ? s.bpm : 120);
        SetDlgItemInt(kSdClockOutBpm, s.outBpm ? s.outBpm : 120);
        char fx[32];
        // A factor of 0 is shown as 1. Since OK reads this text back, a factor with more than six
        // decimals is rounded to six even if nobody touched the field.
        std::snprintf(fx, sizeof fx, "%f", s.fx ? s.fx : 1.0);
        SetDlgItemText(kSdFx, fx);
        SetDlgItemInt(kSdPreRoll, s.preRollFrames);
        SetDlgItemInt(kSdVelocity, s.velocity ? s.velocity : 100);
        // The offset as time code: hours, minutes and seconds until a frame rate is chosen.
        if (controls::SubclassDlgItem(offsetCode_, Handle(), kSdOffsetCode)) {
            // The time-code field works in samples, so it gets the same correction-free offset
            // converted: 1000 ms are 44100 samples at a rate of 44100.
            offsetCode_.Init(SyncProject(), Samples(s.offsetMs - s.correctionMs),
                             controls::kSeLength | controls::kSeNoUnitsButton, nullptr);
            offsetCode_.SetUnit(kTuHms);
            // The callback may hold this because the edit is a member of the dialog and goes away
            // with it.
            offsetCode_.onLeave = [this] {
                if (!loading_) SetDlgItemInt(kSdOffset, OffsetCodeMs());
            };
        }
        loading_ = false;
        return true;
    }
    // The fallback covers both no sync project and a project without a rate; it also keeps
    // OffsetCodeMs from dividing by zero.
    static int32_t Rate() {
        const ProjektInfo* pi = SyncProject();
        return pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    }
    // Multiplies before dividing, in 64 bits: 100000 ms at 44100 is 4410000000 on the way, beyond
    // 32 bits. The division drops the fraction, so 1 ms becomes 44 samples.
    static int64_t Samples(int64_t ms) { return ms * Rate() / 1000; }
    // Rounds to the nearest millisecond, which makes up for the fraction Samples drops: 44 samples
    // at 44100 are 0.998 ms and come back as 1. Truncating here would lose a millisecond on a
    // round trip.
    int32_t OffsetCodeMs() { return int32_t(std::llround(double(offsetCode_.GetValue()) * 1000.0 / Rate())); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            const int32_t id = int32_t(LOWORD(wParam));
            // Only a box that is checked after the click clears the other three. Unchecking one
            // changes nothing else, so all four can be off.
            for (int32_t b : kActiveBoxes)
                if (b == id && IsDlgButtonChecked(id) == BST_CHECKED)
                    for (int32_t other : kActiveBoxes)
                        if (other != id) CheckDlgButton(other, BST_UNCHECKED);
            if (id == kSdMmc) {
                // Runs modally on top of this dialog, and the click goes no further to the base
                // class.
                CMMCSetup(Handle()).DoModal();
                return 0;
            }
            for (int32_t i = 0; i < 5; ++i)
                if (id == kTypeButtons[i] && offsetCode_.Handle()) {
                    // The value is read before the unit changes and put back after it, so a new
                    // frame rate alters how the offset is written, not the offset in samples.
                    const int64_t value = offsetCode_.GetValue();
                    offsetCode_.SetUnit(kUnitOfIndex[i]);
                    offsetCode_.SetValue(value);
                }
        }
        // Leaving the milliseconds rewrites the time code.
        if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS && offsetCode_.Handle() && !loading_) {
            // Only the milliseconds field matters here. Neither offset field includes the
            // correction, so leaving the correction field changes neither of them.
            if (LOWORD(wParam) == kSdOffset) offsetCode_.SetValue(Samples(GetDlgItemInt(kSdOffset)));
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }
    // Out-of-range numbers are clamped rather than refused, so OK always goes through. The order
    // counts: the boxes before the reader-card override, the correction before the offset, the
    // input tempo before the clock count.
    void OnOK() override {
        SyncSetup& s = ActiveSync();
        // A list without a selection gives -1 and is stored as device 0.
        s.midiIn = std::max(Selection(Handle(), kSdClockInDevice), 0);
        s.midiOut = std::max(Selection(Handle(), kSdClockOutDevice), 0);
        s.smpteIn = std::max(Selection(Handle(), kSdMtcInDevice), 0);
        s.smpteOut = std::max(Selection(Handle(), kSdMtcOutDevice), 0);
        s.mediaIn = std::max(Selection(Handle(), kSdMediaDevice), 0);
        // Touches one bit at a time, so flags without a box here, such as the reader-card bits
        // tested below, keep their state.
        const auto set = [&](uint32_t bit, int32_t id) {
            if (IsDlgButtonChecked(id) == BST_CHECKED) s.flags |= bit;
            else s.flags &= ~bit;
        };
        set(kSfClockIn, kSdClockInActive);
        set(kSfClockOut, kSdClockOutActive);
        set(kSfMtcIn, kSdMtcInActive);
        set(kSfMtcOut, kSdMtcOutActive);
        set(kSfChaseLock, kSdChaseLock);
        set(kSfHardwarePitch, kSdHardwarePitch);
        set(kSfMediaIn, kSdMediaActive);
        for (int32_t i = 0; i < 5; ++i)
            if (IsDlgButtonChecked(kTypeButtons[i]) == BST_CHECKED) s.frameType = kTypeOfIndex[i];
        // Keeps the tempos at 1 or more: a 0 becomes 1 and 1200 becomes 999. The clock count
        // further down is derived from bpm.
        s.bpm = std::clamp(GetDlgItemInt(kSdClockInBpm), 1, 999);
        s.outBpm = std::clamp(GetDlgItemInt(kSdClockOutBpm), 1, 999);
        s.preRollFrames = std::clamp(GetDlgItemInt(kSdPreRoll), 0, 32767);
        s.velocity = std::clamp(GetDlgItemInt(kSdVelocity), 1, 20000);
        s.correctionMs = std::clamp(GetDlgItemInt(kSdCorrection), -999, 999);
        // A time code typed and not yet left counts as left.
        if (offsetCode_.Handle() && offsetCode_.Modified()) SetDlgItemInt(kSdOffset, OffsetCodeMs());
        // Uses the correction already clamped above: 1000 in the field with 1500 typed as
        // correction gives 1000 + 999 = 1999, and the next opening shows 1000 and 999.
        s.offsetMs = GetDlgItemInt(kSdOffset) + s.correctionMs;
        // Text that is no number reads as 0; zero, negative values and NaN all fail the test and
        // give a factor of 1.
        const double fx = std::strtod(GetDlgItemText(kSdFx).c_str(), nullptr);
        s.fx = fx > 0 ? fx : 1.0;
        // With a reader card flagged, time-code input is switched on whatever its box says, which
        // is why this follows the set calls.
        const bool reader = s.flags & (kSfReaderCardA | kSfReaderCardB);
        if (reader) {
            s.flags |= kSfMtcIn;
            // Searches from the last input down, so the highest-numbered match wins. Only the
            // first 13 characters are compared, without regard to case, so a suffix in the port
            // name does no harm. Without a match the device chosen in the list stays.
            for (int32_t i = midictl::MidiInDevices() - 1; i >= 0; --i)
                if (!strncasecmp(midictl::MidiInDeviceName(i), "Antex SC-2000", 13)) {
                    s.smpteIn = i;
                    break;
                }
        }
        // The time-code displays count the chosen rate, unless they show milliseconds.
        if (SmpteFrameRate != 1000) SmpteFrameRate = s.frameType == 5 ? 24 : s.frameType == 4 ? 25 : 30;
        SmpteFrameType = s.frameType;
        Settings.SyncSMPTEType = s.frameType;
        s.resolution = 96;
        s.preloadMs = 4000;
        // The number of MIDI clocks in the 4000 ms window. At 24 clocks per quarter note, 120 BPM
        // gives 48 a second and 192 in four seconds, which is 120 * 4000 / 2500. The 4000 repeats
        // preloadMs and has to change with it; fractions are dropped, so 121 BPM gives 193.
        s.clocksNeeded = s.bpm * 4000 / 2500;
        const bool sampleAccurate = IsDlgButtonChecked(kSdSampleAccurate) == BST_CHECKED;
        uint32_t f2 = uint32_t(Settings.Flags2);
        f2 = sampleAccurate ? f2 & ~kFlags2CountPositionBit : f2 | kFlags2CountPositionBit;
        Settings.Flags2 = int32_t(f2);
        PlaySettings.Flags2 = f2;
        IO_SetSyncPositionMode(sampleAccurate ? 1 : 0);
        ui::Dialog::OnOK();
    }

private:
    bool loading_ = false;
    OffsetCodeEdit offsetCode_;
};

// Command 33007 over the current project. Synchronisation is switched on while the dialog
// runs; Cancel restores the sync state and the switch as they were.
void OpenSyncDialog(ProjektInfo* pi) {
    // Comes before the copy below, so that Cancel goes back to this project's own sync state and
    // not to that of the project active before.
    ActivateProjectSync(pi, 0);
    SetSyncProject(pi);
    // A full copy, not a reference: the dialog and its MMC page write straight into the active
    // state, and this is what Cancel puts back.
    const SyncSetup kept = ActiveSync();
    const bool wasOn = SyncSwitchedOn();
    SetSyncSwitchedOn(true);
    CSync dialog(nullptr);
    if (dialog.DoModal() == IDOK) {
        // Without a project there is no sync block to fill; the state then goes to the settings
        // only.
        if (pi) {
            SetSyncProject(pi);
            StoreProjectSync(pi);
            // A project showing time code shows it at the chosen rate.
            if (pi->pi_TimeUnit == 3 || (pi->pi_TimeUnit >= kTuSmpte24 && pi->pi_TimeUnit <= kTuSmpte30))
                SetTimeFormat(pi, 3, 1);
        }
        SaveSyncSettings();
    } else {
        // Only this branch resets the switch; after OK synchronisation stays on.
        ActiveSync() = kept;
        SetSyncSwitchedOn(wasOn);
    }
    // Needed after OK and Cancel alike, because CSync::OnInitDialog closed the ports. It comes
    // last so that they open with the state just accepted or restored.
    OpenSyncPorts(pi);
}

}  // namespace

void WireSyncDialogs() {
    // The active project is looked up each time the command runs, not when the hook is set, so the
    // dialog follows the project current at that moment.
    SetCommandHook(33007, CommandHook{[](UINT) { OpenSyncDialog(GetActiveProject()); }, nullptr, nullptr});
}
