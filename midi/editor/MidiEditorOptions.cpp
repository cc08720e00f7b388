/*
 * Shows the editor's options in a dialog and runs the one MIDI input the editor listens to. The
 * dialog fills its controls from the record settings, the option word and the settings store, and
 * writes them back on OK, so Cancel leaves all three as they were. It opens no device itself: the
 * chosen input is kept for whoever ran the dialog. The input functions work apart from the dialog
 * and share gEditorInput; their device callback runs on the input thread and passes messages to
 * the window by posting.
 */
#include "midi/editor/MidiEditorOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "midi/MidiEditorContext.h"
#include "midi/MidiEngineControl.h"
#include "midi/MidiInput.h"
#include "midi/editor/MidiEditWindow.h"
#include "midi/editor/MidiEditor.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

using ui::ControlKind;

namespace {

ui::DialogItem MoItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

// The template is built in code and registered under its id; a second call finds it there and
// returns, so the dialog can be opened any number of times.
void RegisterOptionsTemplate() {
    if (ui::FindDialogTemplate(kMidiEditorOptionsDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kMidiEditorOptionsDialogId, "MIDI Editor Options", 300, 236);
    t.items = {
        MoItem(ControlKind::kCheckBox, kMoPlayClicked, "Play clicked notes", 8, 8, 140, 10),
        MoItem(ControlKind::kCheckBox, kMoDoubleClick, "Open MIDI Editor with double click", 8, 20, 160, 10),
        MoItem(ControlKind::kCheckBox, kMoZones,
               "Use different zones for horizontal and vertical movement\n(both together with pressed \"Alt\" key)", 8,
               32, 284, 18),
        MoItem(ControlKind::kStatic, -1, "Note On Velocity:", 8, 56, 64, 9),
        MoItem(ControlKind::kEdit, kMoOnVelocity, "", 74, 54, 28, 12),
        MoItem(ControlKind::kStatic, -1, "Note Off:", 110, 56, 34, 9),
        MoItem(ControlKind::kEdit, kMoOffVelocity, "", 146, 54, 28, 12),
        MoItem(ControlKind::kCheckBox, kMoGridActive, "Grid active", 8, 72, 70, 10),
        MoItem(ControlKind::kCheckBox, kMoShowGrid, "Show Grid", 84, 72, 70, 10),
        MoItem(ControlKind::kButton, kMoQuantOptions, "Quantization Options...", 170, 70, 100, 14),
        MoItem(ControlKind::kStatic, -1, "MIDI Input Device:", 8, 94, 70, 9),
        MoItem(ControlKind::kComboDropList, kMoInput, "", 80, 92, 150, 80),
        MoItem(ControlKind::kCheckBox, kMoUseTarget, "Use MIDI target channel", 8, 110, 110, 10),
        MoItem(ControlKind::kComboDropList, kMoTarget, "", 120, 108, 40, 80),
        MoItem(ControlKind::kCheckBox, kMoMetronome, "Metronome", 8, 124, 70, 10),
        MoItem(ControlKind::kCheckBox, kMoOverdub, "Overdub", 84, 124, 70, 10),
        MoItem(ControlKind::kCheckBox, kMoStep, "Step recording", 160, 124, 80, 10),
        MoItem(ControlKind::kCheckBox, kMoCycle, "Cycle mode", 8, 136, 70, 10),
        MoItem(ControlKind::kCheckBox, kMoQuantNotes, "Quantize notes", 84, 136, 70, 10),
        MoItem(ControlKind::kCheckBox, kMoRestricted, "Restricted note range", 160, 136, 100, 10),
        MoItem(ControlKind::kStatic, -1, "MIDI Metronome Device:", 8, 154, 84, 9),
        MoItem(ControlKind::kComboDropList, kMoMetroDevice, "", 94, 152, 150, 80),
        MoItem(ControlKind::kCheckBox, kMoPlayVip, "Play the VIP while recording", 8, 170, 140, 10),
        MoItem(ControlKind::kStatic, -1, "MIDI Synthesizer Latency:", 8, 188, 90, 9),
        MoItem(ControlKind::kSlider, kMoLatency, "", 100, 186, 120, 14),
        MoItem(ControlKind::kStatic, kMoLatencyText, "0", 224, 188, 20, 9),
        MoItem(ControlKind::kStatic, -1, "ms", 246, 188, 12, 9),
        MoItem(ControlKind::kDefButton, IDOK, "OK", 186, 214, 50, 14),
        MoItem(ControlKind::kButton, IDCANCEL, "Cancel", 242, 214, 50, 14),
    };
    ui::RegisterDialogTemplate(t);
}

void Check(HWND dlg, int32_t id, bool on) { ui::CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dlg, int32_t id) { return ui::IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
// Text that does not start with a number, an empty field included, reads as 0; OnOK clamps the
// result into the velocity range afterwards.
int32_t Number(HWND dlg, int32_t id) {
    char text[40] = "";
    ui::GetDlgItemText(dlg, id, text, int(sizeof text));
    return int32_t(std::strtol(text, nullptr, 10));
}
void SetNumber(HWND dlg, int32_t id, int32_t v) { ui::SetDlgItemText(dlg, id, std::to_string(v).c_str()); }

// The open input's device number, or −1. It is set as the last step of a successful open, so a
// number here means opened, listened to and started.
int32_t gEditorInput = -1;

// thread: the input thread. Posting is the one window call allowed there.
void ToEditor(void* window, int32_t, uint32_t message, uint32_t timeMs) {
    // The status is the message's lowest byte. 0x80 to 0xEF are channel messages and pass, such as
    // 0x90 for a note on; system messages like the clock 0xF8 are dropped before they can fill the
    // window's queue.
    const uint8_t status = uint8_t(message);
    if (status >= 0x80 && status < 0xF0) ui::PostMessage(HWND(window), kMsgLiveMidi, WPARAM(message), LPARAM(timeMs));
}

}  // namespace

int32_t EditorMidiInput() { return gEditorInput; }

void CloseEditorMidiInput() {
    if (gEditorInput < 0) return;
    // The listener goes first, so that stopping and closing the device cannot post to a window
    // that may be on its way out.
    midictl::IO_SetMidiInListener(gEditorInput, nullptr, nullptr);
    midictl::IO_StopMidiIn(gEditorInput, midictl::kInEditor);
    midictl::IO_CloseMidiIn(gEditorInput, midictl::kInEditor);
    gEditorInput = -1;
}

int32_t OpenEditorMidiInput(int32_t input, HWND window) {
    // The previous input is closed before the new number is checked, so a refused or failed open
    // leaves no input open, and −1 serves as a plain close.
    CloseEditorMidiInput();
    if (input < 0 || input >= midictl::MidiInDevices() || !window) return 0;
    // These calls return 0 for success; anything else is a failure.
    if (midictl::IO_OpenMidiIn(input, midictl::kInEditor) != 0) {
        // The text comes from the resource library: its "%s" is replaced here, never handed to printf.
        std::string text = LoadResString(19144, "Cannot open MIDI device:   %s");
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, midictl::MidiInDeviceName(input));
        ShowMessage(text.c_str(), kMbOk);
        return 0;
    }
    // The listener is in place before the input starts, so the first message already reaches the
    // window. When the start fails, listener and open are undone in reverse order and gEditorInput
    // stays −1.
    midictl::IO_SetMidiInListener(input, ToEditor, window);
    if (midictl::IO_StartMidiIn(input, 0, midictl::kInEditor) != 0) {
        midictl::IO_SetMidiInListener(input, nullptr, nullptr);
        midictl::IO_CloseMidiIn(input, midictl::kInEditor);
        return 0;
    }
    gEditorInput = input;
    return 1;
}

// The comma expression registers the template before the base class receives its id, because the
// base is constructed ahead of anything the constructor's body could do.
CMidiRecordOptionsDlg::CMidiRecordOptionsDlg(HWND parent, std::function<void()> quantOptions)
    : ui::Dialog((RegisterOptionsTemplate(), kMidiEditorOptionsDialogId), parent), quantOptions_(std::move(quantOptions)) {}

bool CMidiRecordOptionsDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    HWND h = Handle();
    const midied::MidiEditorRecordSettings& rs = midied::EditorRecordSettings();
    // Devices are added in number order, so the list index is the device number. The list has no
    // entry for "none": −1 as the selection leaves the box empty.
    for (int32_t i = 0; i < midictl::MidiInDevices(); ++i)
        ui::SendDlgItemMessage(h, kMoInput, CB_ADDSTRING, 0, LPARAM(midictl::MidiInDeviceName(i)));
    ui::SendDlgItemMessage(h, kMoInput, CB_SETCURSEL, WPARAM(rs.rs_InputDevice), 0);
    for (int32_t i = 0; i < midictl::MidiOutDevices(); ++i)
        ui::SendDlgItemMessage(h, kMoMetroDevice, CB_ADDSTRING, 0, LPARAM(midictl::MidiOutDeviceName(i)));
    ui::SendDlgItemMessage(h, kMoMetroDevice, CB_SETCURSEL, WPARAM(rs.rs_MetronomeDevice), 0);
    for (int32_t i = 1; i <= 16; ++i)
        ui::SendDlgItemMessage(h, kMoTarget, CB_ADDSTRING, 0, LPARAM(std::to_string(i).c_str()));
    // The list shows 1 to 16 while the setting holds 0 to 15, so the index serves as the channel
    // without conversion.
    ui::SendDlgItemMessage(h, kMoTarget, CB_SETCURSEL, WPARAM(rs.rs_TargetChannel), 0);
    ui::EnableWindow(ui::GetDlgItem(h, kMoTarget), rs.rs_UseTargetChannel);
    const uint32_t f = midied::MidiEditorFlags();
    // Three of the bits switch something off (clicked notes, the separate zones, the visible
    // grid), so their boxes show the opposite of the bit. OnOK inverts the same three again.
    Check(h, kMoPlayClicked, !(f & kMidiEdNoClickedNotes));
    Check(h, kMoDoubleClick, f & kMidiEdDoubleClickOpens);
    Check(h, kMoZones, !(f & kMidiEdFreeMove));
    Check(h, kMoGridActive, f & kMidiEdSnap);
    Check(h, kMoShowGrid, !(f & kMidiEdNoQuantGrid));
    Check(h, kMoUseTarget, rs.rs_UseTargetChannel);
    Check(h, kMoMetronome, rs.rs_Metronome);
    Check(h, kMoOverdub, rs.rs_Overdub);
    Check(h, kMoStep, rs.rs_StepRecording);
    Check(h, kMoCycle, rs.rs_Cycle);
    Check(h, kMoQuantNotes, rs.rs_QuantizeNotes);
    Check(h, kMoRestricted, rs.rs_RestrictedRange);
    Check(h, kMoPlayVip, rs.rs_PlayVip);
    // The default velocities live in the settings store, not in the record settings; 64 is used
    // where no value is stored.
    SetNumber(h, kMoOnVelocity, svc::settings::IniGetInt("Midi", "DefOnVelocity", 64));
    SetNumber(h, kMoOffVelocity, svc::settings::IniGetInt("Midi", "DefOffRelease", 64));
    // The range is set before the position, because a slider limits its position to the range it
    // has at that moment.
    ui::SendDlgItemMessage(h, kMoLatency, TBM_SETRANGE, 1, MAKELPARAM(0, 200));
    ui::SendDlgItemMessage(h, kMoLatency, TBM_SETPOS, 1, std::clamp(rs.rs_Latency, 0, 200));
    // Setting the position from code sends no scroll message, so the number beside the slider has
    // to be written here once.
    ShowLatency();
    return true;
}

void CMidiRecordOptionsDlg::ShowLatency() {
    const int32_t v = int32_t(ui::SendDlgItemMessage(Handle(), kMoLatency, TBM_GETPOS, 0, 0));
    ui::SetDlgItemText(Handle(), kMoLatencyText, std::to_string(v).c_str());
}

void CMidiRecordOptionsDlg::OnOK() {
    HWND h = Handle();
    midied::MidiEditorRecordSettings& rs = midied::EditorRecordSettings();
    // An empty selection comes back as −1, which is also the settings' value for no device, and
    // the same holds for the target channel.
    rs.rs_InputDevice = int32_t(ui::SendDlgItemMessage(h, kMoInput, CB_GETCURSEL, 0, 0));
    rs.rs_MetronomeDevice = int32_t(ui::SendDlgItemMessage(h, kMoMetroDevice, CB_GETCURSEL, 0, 0));
    // The channel is stored even when its box is disabled, so it is offered again once the target
    // channel is switched on.
    rs.rs_TargetChannel = int32_t(ui::SendDlgItemMessage(h, kMoTarget, CB_GETCURSEL, 0, 0));
    rs.rs_UseTargetChannel = Checked(h, kMoUseTarget);
    rs.rs_Metronome = Checked(h, kMoMetronome);
    rs.rs_Overdub = Checked(h, kMoOverdub);
    rs.rs_StepRecording = Checked(h, kMoStep);
    rs.rs_Cycle = Checked(h, kMoCycle);
    rs.rs_QuantizeNotes = Checked(h, kMoQuantNotes);
    rs.rs_RestrictedRange = Checked(h, kMoRestricted);
    rs.rs_PlayVip = Checked(h, kMoPlayVip);
    rs.rs_Latency = int32_t(ui::SendDlgItemMessage(h, kMoLatency, TBM_GETPOS, 0, 0));
    // Set on OK alone; after Cancel InputDevice() still returns −1.
    input_ = rs.rs_InputDevice;
    midied::SetMidiEditorFlag(kMidiEdNoClickedNotes, !Checked(h, kMoPlayClicked));
    midied::SetMidiEditorFlag(kMidiEdDoubleClickOpens, Checked(h, kMoDoubleClick));
    midied::SetMidiEditorFlag(kMidiEdFreeMove, !Checked(h, kMoZones));
    midied::SetMidiEditorFlag(kMidiEdSnap, Checked(h, kMoGridActive));
    midied::SetMidiEditorFlag(kMidiEdNoQuantGrid, !Checked(h, kMoShowGrid));
    // A note on with velocity 0 means note off in MIDI, so the on velocity starts at 1 while the
    // release may be 0. An entry of 200 is stored as 127, and an empty field as 1 or 0.
    const int32_t on = std::clamp(Number(h, kMoOnVelocity), 1, 127), off = std::clamp(Number(h, kMoOffVelocity), 0, 127);
    svc::settings::IniWriteString("Midi", "DefOnVelocity", std::to_string(on).c_str());
    svc::settings::IniWriteString("Midi", "DefOffRelease", std::to_string(off).c_str());
    ui::Dialog::OnOK();
}

LRESULT CMidiRecordOptionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case kMoUseTarget:
            ui::EnableWindow(ui::GetDlgItem(Handle(), kMoTarget), Checked(Handle(), kMoUseTarget));
            return 0;
        case kMoQuantOptions:
            // The callback may be empty, and calling an empty std::function throws.
            if (quantOptions_) quantOptions_();
            return 0;
        default: break;
        }
    }
    // The sender is compared because the scroll message carries the control's handle and not its
    // id; other scroll messages go on to the base class.
    if (message == WM_HSCROLL && HWND(lParam) == ui::GetDlgItem(Handle(), kMoLatency)) {
        ShowLatency();
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}
