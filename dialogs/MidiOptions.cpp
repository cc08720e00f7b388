// "MIDI/ Metronome Options", the MIDI page of the system options: the MIDI output devices the
// program may use, the global play and record devices, MIDI on or off, record offset and
// audio/MIDI synchronisation on OK; the metronome changes reach the engine at once, so they are
// heard while it runs, and Cancel puts them back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/DataExchange.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/SurfacesUiService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "dialogs/PageStrip.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"
#include "view/TrackView.h"

using ui::ControlKind;

namespace {

// Bits of the "Flags2" program setting. The clock bit is the reverse of its check box: it is set
// when the sample exact clock is off.
constexpr uint32_t kFlags2RoughClock = 1u << 25, kFlags2MetronomeRecord = 1u << 27, kFlags2MetronomePlay = 1u << 28;
constexpr int32_t kMaxMidiOutFlags = 64;  // the program's flag table
constexpr int32_t kHelp = 57670;
constexpr int32_t kStrNoControlSurface = 1162;

ui::DialogItem MidiOptionsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

HWND MidiOptionsOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Settings travel as doubles; rounding instead of truncating keeps a stored 49.9999 from being
// read as 49.
int32_t Setting(const char* key, int32_t def = 0) {
    return int32_t(std::lround(svc::app::GetProgramSetting("Special", key, double(def))));
}
void SetSetting(const char* key, int32_t value) { svc::app::SetProgramSetting("Special", key, double(value)); }
// The word is stored as a signed number, so with bit 31 set it comes back negative. Going through
// int64_t keeps the bits, while a direct conversion of a negative double to uint32_t is undefined:
// -2147483648 gives 0x80000000.
uint32_t Flags2() { return uint32_t(int64_t(std::llround(svc::app::GetProgramSetting("Factors", "Flags2", 8)))); }
// Reads the word afresh and changes one bit, so the other flags in it survive.
void SetFlags2Bit(uint32_t bit, bool on) {
    const uint32_t f = on ? Flags2() | bit : Flags2() & ~bit;
    svc::app::SetProgramSetting("Factors", "Flags2", double(int32_t(f)));
}

// The metronome's part of the settings, kept for Cancel.
constexpr const char* kMetronomeKeys[] = {"MetronomDeviceID", "MetronomChannel", "MetronomNote1",
                                          "MetronomNote2", "MetronomVelocity1", "MetronomVelocity2"};

// Items 539 and 541 are not meant to be seen: they carry the texts that ShowEngineState copies
// into kMoEngineState, and OnInitDialog hides them. The page strip takes the left edge, hence the
// offset of 50 for the rest.
void RegisterMidiOptionsTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMidiOptionsDialogId, "MIDI/ Metronome Options", 404, 262);
    dialogs::AddPageStripItems(t, 4, 4);
    constexpr int x = 50;
    t.items.insert(t.items.end(), {
        MidiOptionsItem(ControlKind::kGroupBox, 1200, "", x, 2, 170, 150),
        MidiOptionsItem(ControlKind::kStatic, 1196, "Info", x + 6, 8, 100, 9),
        MidiOptionsItem(ControlKind::kListView, kMoDeviceList, "", x + 6, 20, 158, 70, ui::LVS_REPORT | WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "Global &Play Device:", x + 6, 96, 70, 9),
        MidiOptionsItem(ControlKind::kComboDropList, kMoPlayDevice, "", x + 78, 94, 86, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "Global &Record Dev.:", x + 6, 112, 70, 9),
        MidiOptionsItem(ControlKind::kComboDropList, kMoRecordDevice, "", x + 78, 110, 86, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, kMoEngineState, "16 Bit MIDI Engine active", x + 6, 128, 158, 9),
        MidiOptionsItem(ControlKind::kStatic, 539, "32 Bit MIDI Engine active", 0, 0, 1, 1),
        MidiOptionsItem(ControlKind::kStatic, 541, "MIDI Engine not active", 0, 0, 1, 1),
        MidiOptionsItem(ControlKind::kCheckBox, kMoDisable, "Disable all MIDI functions", x + 6, 138, 158, 10, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kGroupBox, 1201, "", x, 156, 170, 30),
        MidiOptionsItem(ControlKind::kStatic, 1197, "Record Options", x + 6, 162, 100, 9),
        MidiOptionsItem(ControlKind::kStatic, -1, "Record-O&ffset:", x + 6, 173, 60, 9),
        MidiOptionsItem(ControlKind::kEdit, kMoRecordOffset, "", x + 70, 171, 50, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "ms", x + 124, 173, 20, 9),
        MidiOptionsItem(ControlKind::kGroupBox, 1202, "", x, 190, 170, 50),
        MidiOptionsItem(ControlKind::kStatic, 1198, "Audio / MIDI Synchronization", x + 6, 196, 150, 9),
        MidiOptionsItem(ControlKind::kCheckBox, kMoSyncActive, "Active", x + 6, 207, 50, 10, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "Sync Velocity:", x + 60, 208, 54, 9),
        MidiOptionsItem(ControlKind::kEdit, kMoSyncVelocity, "", x + 114, 206, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "%", x + 152, 208, 10, 9),
        MidiOptionsItem(ControlKind::kCheckBox, kMoSampleExact, "Use sample exact reference clock from audio device", x + 6, 222,
             160, 16, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kGroupBox, 1203, "", x + 176, 2, 174, 150),
        MidiOptionsItem(ControlKind::kStatic, 1199, "Metronome", x + 182, 8, 100, 9),
        MidiOptionsItem(ControlKind::kCheckBox, kMoMetronomeRecord, "Active while Record", x + 182, 20, 120, 10, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kCheckBox, kMoMetronomePlay, "Active while Play", x + 182, 32, 120, 10, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "Output Device:", x + 182, 48, 60, 9),
        MidiOptionsItem(ControlKind::kComboDropList, kMoMetronomeDevice, "", x + 246, 46, 98, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "MIDI Channel:", x + 182, 66, 60, 9),
        MidiOptionsItem(ControlKind::kEdit, kMoChannel, "", x + 246, 64, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "First Beat", x + 246, 82, 44, 9),
        MidiOptionsItem(ControlKind::kStatic, -1, "Beats", x + 296, 82, 44, 9),
        MidiOptionsItem(ControlKind::kStatic, -1, "Note Value:", x + 182, 96, 60, 9),
        MidiOptionsItem(ControlKind::kEdit, kMoNote1, "", x + 246, 94, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kEdit, kMoNote2, "", x + 296, 94, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kStatic, -1, "Velocity:", x + 182, 114, 60, 9),
        MidiOptionsItem(ControlKind::kEdit, kMoVelocity1, "", x + 246, 112, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kEdit, kMoVelocity2, "", x + 296, 112, 36, 12, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kButton, kMoControlSurface, "Hardware Controller Setup ...", x + 176, 166, 174, 14, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kDefButton, IDOK, "OK", x + 176, 226, 54, 14, WS_TABSTOP | WS_GROUP),
        MidiOptionsItem(ControlKind::kButton, IDCANCEL, "Cancel", x + 236, 226, 54, 14, WS_TABSTOP),
        MidiOptionsItem(ControlKind::kButton, kHelp, "Help", x + 296, 226, 54, 14, WS_TABSTOP | WS_DISABLED),
    });
    ui::RegisterDialogTemplate(t);
}

// The page keeps two kinds of state. The user's device choices, the device flags, offset and
// synchronisation wait in members and controls until Commit writes them. Metronome settings are
// written as soon as they change, with the six values of kMetronomeKeys kept for OnCancel.
class CMidiOptionsDialog : public ui::Dialog {
public:
    // Loads the settings before any control exists, so OnInitDialog and the Fill methods can work
    // from members. pi may be null; the steps that need a project are then left out.
    explicit CMidiOptionsDialog(ProjektInfo* pi) : ui::Dialog(kMidiOptionsDialogId, MidiOptionsOwner()), m_Projekt(pi) {
        m_PlayDevice = Setting("GlobalMidiPlayDevice");
        m_RecordDevice = Setting("GlobalMidiRecordDevice");
        m_SyncActive = Setting("WaveMidiSynchOn", 1);
        m_MidiDisabled = Setting("MidiDisable");
        m_SyncVelocity = Setting("WaveMidiSynchVelocity", 50);
        m_RecordOffset = Setting("MidiRecordOffset");
        m_SampleExact = (Flags2() & kFlags2RoughClock) ? 0 : 1;
        // Counted once here, so the device numbers in the lists, the flags and Commit refer to the
        // same set.
        m_Outputs = svc::midiui::MidiOutDevices();
        for (int32_t i = 0; i < kMaxMidiOutFlags; ++i)
            m_Flags[i] = i < m_Outputs ? uint32_t(svc::midiui::GetMidiOutFlags(i)) : 0;
        for (int i = 0; i < 6; ++i) m_SavedMetronome[i] = Setting(kMetronomeKeys[i]);
    }

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        for (int32_t id : {539, 541}) ui::ShowWindow(ui::GetDlgItem(d, id), SW_HIDE);
        FillDeviceList();
        FillRecordDevices();
        FillPlayDevices();
        ShowEngineState();
        FillMetronome();
        dialogs::CheckPageStrip(d, dialogs::kPsMidi);
        const int32_t buttons[4] = {IDOK, IDCANCEL, kHelp, kMoControlSurface};
        for (int i = 0; i < 4; ++i) {
            m_Buttons[i] = std::make_unique<controls::CColorButton>();
            m_Buttons[i]->Init(buttons[i], d, DialogColor, RGB(0, 0, 0), 2);
        }
        // The metronome edits stay plain edits: their leaving applies what was typed, and a
        // stepping edit would narrow an entry before it is checked.
        const int32_t edits[2] = {kMoRecordOffset, kMoSyncVelocity};
        const float maxima[2] = {controls::kQeNoLimit, 1000};
        const float minima[2] = {controls::kQeNoLimit, 0};  // the record offset has no limits
        for (int i = 0; i < 2; ++i) {
            m_Edits[i] = std::make_unique<controls::XQEdit>();
            // Range and format are set once the edit is attached; if that fails it stays a plain
            // edit, and Commit still checks the value.
            if (controls::SubclassDlgItem(*m_Edits[i], d, edits[i])) {
                m_Edits[i]->SetRange(1.0f, maxima[i], minima[i], 0);
                m_Edits[i]->SetFormat("%.0f");
            }
        }
        ui::SetDlgItemInt(d, kMoRecordOffset, m_RecordOffset);
        ui::SetDlgItemInt(d, kMoSyncVelocity, m_SyncVelocity);
        ui::CheckDlgButton(d, kMoSyncActive, m_SyncActive ? BST_CHECKED : BST_UNCHECKED);
        ui::CheckDlgButton(d, kMoSampleExact, m_SampleExact ? BST_CHECKED : BST_UNCHECKED);
        ui::CheckDlgButton(d, kMoDisable, m_MidiDisabled ? BST_CHECKED : BST_UNCHECKED);
        // Without MIDI outputs the box is ticked and locked, so a Commit outside playback stores
        // MidiDisable as 1.
        if (m_Outputs <= 0) {
            ui::CheckDlgButton(d, kMoDisable, BST_CHECKED);
            ui::EnableWindow(ui::GetDlgItem(d, kMoDisable), false);
        }
        // Comes last because it reads the kMoDisable box set above.
        ApplyDisabledState();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t control = int32_t(id);
        if (dialogs::IsPageStripButton(control) && code == int(BN_CLICKED)) {
            if (control == dialogs::kPsMidi) {
                // A click on the page already shown leaves the dialog open and sets the strip back
                // to this page.
                dialogs::CheckPageStrip(Handle(), dialogs::kPsMidi);
            } else {
                // Saved as OK saves; a refused entry keeps the dialog and posts nothing.
                if (Commit()) {
                    // Kept in a member because the next page is asked for after this dialog is
                    // gone; OpenMidiOptionsDialog posts it.
                    m_PostedCommand = dialogs::PageStripCommand(control);
                    EndDialog(IDOK);
                }
            }
            return true;
        }
        if (code == int(BN_CLICKED)) {
            switch (control) {
                case kMoDisable: ApplyDisabledState(); return true;
                case kMoMetronomeRecord:
                    SetFlags2Bit(kFlags2MetronomeRecord, IsDlgButtonChecked(kMoMetronomeRecord) == BST_CHECKED);
                    return true;
                case kMoMetronomePlay: MetronomeWhilePlay(IsDlgButtonChecked(kMoMetronomePlay) == BST_CHECKED); return true;
                case kMoControlSurface:
                    if (!svc::surfacesui::OpenControlSurfaceSetup())
                        ShowMessage(GetResString(kStrNoControlSurface,
                                                 "Hardware Controller not activated. \n(KorControlpanel.dll not found) "),
                                    kMbOk);
                    return true;
                default: break;
            }
        }
        if (code == int(CBN_SELCHANGE)) {
            // FillCombo adds one entry per device in order, so the selected index is the device
            // number. With nothing selected the index is -1 and the old choice stays.
            const int32_t index = int32_t(ui::SendDlgItemMessage(Handle(), control, CB_GETCURSEL, 0, 0));
            if (control == kMoPlayDevice && index >= 0) m_PlayDevice = index;
            if (control == kMoRecordDevice && index >= 0) m_RecordDevice = index;
            if (control == kMoMetronomeDevice && index >= 0) ChangeMetronomeDevice(index);
            if (control == kMoPlayDevice || control == kMoRecordDevice || control == kMoMetronomeDevice) return true;
        }
        // Values are taken when the focus leaves an edit, not per keystroke, so a half typed
        // number does not reach a running metronome.
        if (code == int(EN_KILLFOCUS) && IsMetronomeEdit(control)) {
            ReadMetronomeEdit(control);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h && h->idFrom == UINT(kMoDeviceList) && h->code == ui::LVN_ITEMCHANGED) {
                OnDeviceRowChanged(*reinterpret_cast<const ui::NMLISTVIEW*>(lParam));
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    void OnOK() override {
        if (Commit()) ui::Dialog::OnOK();
    }

    void OnCancel() override {
        // The old values must be stored before the reload, or the running metronome would be set
        // up with the new ones.
        for (int i = 0; i < 6; ++i) SetSetting(kMetronomeKeys[i], m_SavedMetronome[i]);
        ReloadRunningMetronome();
        ui::Dialog::OnCancel();
    }

    // Command of the page to open next; 0 means none.
    uint32_t m_PostedCommand = 0;

private:
    // Both number fields are checked before anything is written, so a refused entry returns false
    // with the stored settings as they were.
    bool Commit() {
        HWND d = Handle();
        int32_t velocity = 0, offset = 0;
        if (!controls::ExchangeIntFrom(d, kMoSyncVelocity, 0, 1000, &velocity)) return false;
        if (!controls::ExchangeIntFrom(d, kMoRecordOffset, INT32_MIN, INT32_MAX, &offset)) return false;
        // Devices beyond the 64 entry table have no flags to write back.
        for (int32_t i = 0; i < m_Outputs && i < kMaxMidiOutFlags; ++i) svc::midiui::SetMidiOutFlags(i, int32_t(m_Flags[i]));
        const bool disabled = IsDlgButtonChecked(kMoDisable) == BST_CHECKED;
        // During playback neither the engine nor any arming changes, and the flag keeps its value.
        if (!PlaybackRunning) {
            // Runs when MIDI goes from on to off; a dialog opened with it already off skips it. It
            // comes before the engine is deactivated below.
            if (disabled && !m_MidiDisabled && m_Projekt) {
                DisarmAllTracks();
                svc::midiui::OpenProjectMidiOutputs(m_Projekt);
                InvalidateProjectWindow(m_Projekt, 0);
            }
            if (disabled) svc::midiui::DeactivateMidiEngine();
            else svc::midiui::StartMidiEngine();
            SetSetting("MidiDisable", disabled ? 1 : 0);
        }
        // May be -2, the mark for no device set by FillRecordDevices and FillPlayDevices.
        SetSetting("GlobalMidiRecordDevice", m_RecordDevice);
        SetSetting("GlobalMidiPlayDevice", m_PlayDevice);
        SetSetting("WaveMidiSynchVelocity", velocity);
        SetSetting("MidiRecordOffset", offset);
        // A velocity of 0 counts as off: a ticked box with 0 stores WaveMidiSynchOn as 0 and
        // resets the synchronisation below.
        const bool synchOn = IsDlgButtonChecked(kMoSyncActive) == BST_CHECKED && velocity > 0;
        SetSetting("WaveMidiSynchOn", synchOn ? 1 : 0);
        const bool exact = IsDlgButtonChecked(kMoSampleExact) == BST_CHECKED;
        SetFlags2Bit(kFlags2RoughClock, !exact);
        svc::devicesui::SetSyncPositionMode(exact ? 1 : 0);
        if (!synchOn) svc::midiui::ResetMidiSynch();
        return true;
    }

    HWND Dlg(int32_t id) { return ui::GetDlgItem(Handle(), id); }
    static bool IsMetronomeEdit(int32_t id) {
        return id == kMoChannel || id == kMoNote1 || id == kMoNote2 || id == kMoVelocity1 || id == kMoVelocity2;
    }

    void FillDeviceList() {
        HWND list = Dlg(kMoDeviceList);
        ui::ListView_SetExtendedListViewStyle(list, ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
        ui::ListView_InsertColumn(list, 0, "", 250);
        // Inserting rows and ticking boxes can send LVN_ITEMCHANGED; the flag makes
        // OnDeviceRowChanged ignore these, or filling the list could flip the flags it shows.
        m_FillingList = true;
        for (int32_t i = 0; i < m_Outputs; ++i) {
            const char* name = svc::midiui::MidiOutDeviceName(i);
            const int row = ui::ListView_InsertItem(list, i, name ? name : "", LPARAM(i));
            // Bit 0 of a device's flags means disabled, so the box shows its opposite. Flags 0
            // gives a ticked row, flags 1 an empty one, and a device past the table is ticked.
            ui::ListView_SetCheckState(list, row, i >= kMaxMidiOutFlags || !(m_Flags[i] & 1));
        }
        m_FillingList = false;
    }

    // A row's box is the device's "used" state; past the flag table a row cannot be switched.
    void OnDeviceRowChanged(const ui::NMLISTVIEW& nm) {
        if (m_FillingList || nm.iItem < 0 || !(nm.uChanged & ui::LVIF_STATE)) return;
        HWND list = Dlg(kMoDeviceList);
        const int32_t device = int32_t(ui::ListView_GetItemData(list, nm.iItem));
        const bool used = ui::ListView_GetCheckState(list, nm.iItem);
        if (device < 0 || device >= kMaxMidiOutFlags) {
            if (!used) {
                // Setting the box again can send the same notification, which the flag holds back.
                m_FillingList = true;
                ui::ListView_SetCheckState(list, nm.iItem, true);
                m_FillingList = false;
            }
            return;
        }
        // The notification also comes for changes such as a selection. If box and flag already
        // agree there is nothing to flip: ticked with bit 0 clear, or empty with bit 0 set.
        if (used == !(m_Flags[device] & 1)) return;
        m_Flags[device] ^= 1;
        // Renews the "disabled:" marks in the play list. The flags themselves reach the devices in
        // Commit.
        FillPlayDevices();
    }

    // Empties and refills the list, so it can be called again after a change. A selected value
    // outside 0 to count - 1, such as -2, leaves the box without a choice.
    void FillCombo(int32_t id, int32_t count, const char* (*name)(int32_t), bool markDisabled, int32_t selected) {
        HWND combo = Dlg(id);
        ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (int32_t i = 0; i < count; ++i) {
            const char* n = name(i);
            std::string text = n ? n : "";
            if (markDisabled && i < kMaxMidiOutFlags && (m_Flags[i] & 1)) text = "disabled:" + text;
            ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(text.c_str()));
        }
        ui::SendMessage(combo, CB_SETDROPPEDWIDTH, 250, 0);
        if (selected >= 0 && selected < count) ui::SendMessage(combo, CB_SETCURSEL, WPARAM(selected), 0);
    }

    void FillRecordDevices() {
        const int32_t inputs = svc::midiui::MidiInDevices();
        FillCombo(kMoRecordDevice, inputs, svc::midiui::MidiInDeviceName, false, m_RecordDevice);
        if (inputs <= 0) {
            ui::EnableWindow(Dlg(kMoRecordDevice), false);
            // -2 marks the missing device. The member gets it as well, because Commit writes the
            // member back over the setting.
            m_RecordDevice = -2;
            SetSetting("GlobalMidiRecordDevice", -2);
        }
    }

    // Also called while the dialog is open, when a device is switched in the list; m_PlayDevice
    // then restores the choice.
    void FillPlayDevices() {
        FillCombo(kMoPlayDevice, m_Outputs, svc::midiui::MidiOutDeviceName, true, m_PlayDevice);
        if (m_Outputs <= 0) {
            ui::EnableWindow(Dlg(kMoPlayDevice), false);
            m_PlayDevice = -2;
            SetSetting("GlobalMidiPlayDevice", -2);
        }
    }

    // The template text already fits a running 16 bit engine, so the early return leaves it. A
    // running 32 bit engine takes the text of 539, a stopped one that of 541.
    void ShowEngineState() {
        const bool active = svc::midiui::IsMidiEngineActive() != 0;
        if (active && !svc::midiui::IsMidiEngine32Bit()) return;
        ui::SetDlgItemText(Handle(), kMoEngineState, GetDlgItemText(active ? 539 : 541).c_str());
    }

    void FillMetronome() {
        HWND d = Handle();
        // This list has no "disabled:" marks, so switching a device in the device list needs no
        // refill here.
        FillCombo(kMoMetronomeDevice, m_Outputs, svc::midiui::MidiOutDeviceName, false, Setting("MetronomDeviceID"));
        if (m_Outputs <= 0)
            for (int32_t id : {kMoMetronomeRecord, kMoMetronomePlay}) ui::EnableWindow(Dlg(id), false);
        ShowMetronomeBoxes(false);
        // Channels are stored from 0 and shown from 1: a stored 9 appears as 10, and
        // ReadMetronomeEdit takes the 1 off again.
        ui::SetDlgItemInt(d, kMoChannel, Setting("MetronomChannel") + 1);
        ui::SetDlgItemInt(d, kMoNote1, Setting("MetronomNote1"));
        ui::SetDlgItemInt(d, kMoNote2, Setting("MetronomNote2"));
        ui::SetDlgItemInt(d, kMoVelocity1, Setting("MetronomVelocity1"));
        ui::SetDlgItemInt(d, kMoVelocity2, Setting("MetronomVelocity2"));
    }

    // allOff clears the boxes on screen without touching Flags2, so the stored choice returns when
    // MIDI is enabled again.
    void ShowMetronomeBoxes(bool allOff) {
        const uint32_t f = Flags2();
        CheckDlgButton(kMoMetronomeRecord, !allOff && (f & kFlags2MetronomeRecord) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kMoMetronomePlay, !allOff && (f & kFlags2MetronomePlay) ? BST_CHECKED : BST_UNCHECKED);
    }

    // Enabling is worked out anew for each control, so unticking the box brings back what the
    // machine has and leaves the rest grey. Nothing is stored here; that waits for Commit.
    void ApplyDisabledState() {
        const bool disabled = IsDlgButtonChecked(kMoDisable) == BST_CHECKED;
        for (int32_t id : {kMoDeviceList, kMoPlayDevice, kMoRecordDevice, kMoSyncActive, kMoSampleExact, kMoSyncVelocity,
                           kMoRecordOffset, kMoMetronomeRecord, kMoMetronomePlay, kMoMetronomeDevice, kMoChannel, kMoNote1,
                           kMoNote2, kMoVelocity1, kMoVelocity2}) {
            // What the machine lacks stays off whatever the box says.
            const bool missing = ((id == kMoPlayDevice || id == kMoMetronomeRecord || id == kMoMetronomePlay) && m_Outputs <= 0) ||
                                 (id == kMoRecordDevice && svc::midiui::MidiInDevices() <= 0);
            ui::EnableWindow(Dlg(id), !disabled && !missing);
        }
        ShowMetronomeBoxes(disabled);
    }

    // The flag is stored in both cases. Switching on starts the metronome at once only during
    // playback with a project; switching off stops it at once.
    void MetronomeWhilePlay(bool on) {
        SetFlags2Bit(kFlags2MetronomePlay, on);
        if (on) {
            if (PlaybackRunning && m_Projekt) {
                svc::midiui::SetMetronomeFromProject(m_Projekt, -1, 0);
                svc::midi::StartMetronome(m_Projekt);
            }
        } else {
            svc::midiui::StopMetronome(svc::midiui::MidiPlaybackRunning() ? 0 : 1);
        }
    }

    // A running metronome is stopped while the old device is still set, and started again on the
    // new one if there is a project. One that is not running just gets the setting.
    void ChangeMetronomeDevice(int32_t index) {
        const bool running = svc::midi::MetronomeRunning() != 0;
        if (running) svc::midiui::StopMetronome(1);
        SetSetting("MetronomDeviceID", index);
        if (running && m_Projekt) {
            svc::midiui::SetMetronomeFromProject(m_Projekt, -1, 0);
            svc::midi::StartMetronome(m_Projekt);
        }
    }

    // The text as a number, checked before it is narrowed to the byte the record keeps.
    void ReadMetronomeEdit(int32_t id) {
        const std::string text = GetDlgItemText(id);
        // strtoll gives 0 for text without a number and stops at the type's limits on overflow, so
        // even a very long entry reaches the range tests as an out-of-range value.
        const long long n = std::strtoll(text.c_str(), nullptr, 10);
        const char* key = nullptr;
        int32_t stored = 0, shown = 0;
        if (id == kMoChannel) {
            // Outside 1 to 16 the channel falls back to 1: 17 or an empty edit stores 0 and shows
            // 1, while 10 stores 9.
            stored = n >= 1 && n <= 16 ? int32_t(n - 1) : 0;
            shown = stored + 1;
            key = "MetronomChannel";
        } else if (id == kMoNote1 || id == kMoNote2) {
            // A note outside 0 to 127 becomes 37; an empty edit counts as 0 and is accepted.
            stored = shown = n >= 0 && n <= 127 ? int32_t(n) : 37;
            key = id == kMoNote1 ? "MetronomNote1" : "MetronomNote2";
        } else {
            // A velocity outside the range becomes 127, so 200 is stored as 127 and -5 as well.
            stored = shown = n >= 0 && n <= 127 ? int32_t(n) : 127;
            key = id == kMoVelocity1 ? "MetronomVelocity1" : "MetronomVelocity2";
        }
        SetSetting(key, stored);
        // Rewrites the edit when the accepted value reads differently, so "007" turns into "7" and
        // a refused entry shows its replacement.
        if (std::to_string(shown) != text) ui::SetDlgItemInt(Handle(), id, shown);
        ReloadRunningMetronome();
    }

    // Does nothing when the metronome is not running or there is no project; the new values are
    // then just stored.
    void ReloadRunningMetronome() {
        if (svc::midi::MetronomeRunning() && m_Projekt) svc::midiui::SetMetronomeFromProject(m_Projekt, -1, 0);
    }

    // Goes through both global project lists, not just the dialog's project, because disabling
    // MIDI applies to the whole program. Tracks that are not armed are left alone.
    void DisarmAllTracks() {
        if (!Global) return;
        for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
            for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
                ProjektInfo* pi = FromNode<ProjektInfo>(n);
                for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
                    SampleInfo* si = FromNode<SampleInfo>(t);
                    if (si->si_Flags & kTrkArmed) DisarmTrack(pi, si);
                }
            }
    }

    ProjektInfo* m_Projekt;
    int32_t m_PlayDevice, m_RecordDevice, m_SyncActive, m_MidiDisabled, m_SyncVelocity, m_RecordOffset, m_SampleExact;
    int32_t m_Outputs;
    uint32_t m_Flags[kMaxMidiOutFlags];
    // In the order of kMetronomeKeys, which the constructor and OnCancel both index.
    int32_t m_SavedMetronome[6];
    bool m_FillingList = false;
    std::unique_ptr<controls::CColorButton> m_Buttons[4];
    std::unique_ptr<controls::XQEdit> m_Edits[2];
};

}  // namespace

// Runs the page modally and then asks the main frame for the next page, if one was picked. The
// inner block ends the dialog object before the command is posted, and posting rather than calling
// lets this function return first.
void OpenMidiOptionsDialog(ProjektInfo* pi) {
    RegisterMidiOptionsTemplate();
    uint32_t posted = 0;
    {
        CMidiOptionsDialog d(pi);
        d.DoModal();
        posted = d.m_PostedCommand;
    }
    if (posted)
        if (HWND frame = MidiOptionsOwner()) ui::PostMessage(frame, WM_COMMAND, MAKEWPARAM(posted, 0), 0);
}

// Returns whether the command is handled here. An update query enables the menu item, codes 0 and
// 1 open the dialog, and other codes for this id are taken without effect.
bool MidiOptionsCommand(ProjektInfo* playProject, UINT id, int code, void* extra) {
    if (id != kCmdMidiOptions) return false;
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
        return true;
    }
    if (code == 0 || code == 1) OpenMidiOptionsDialog(playProject);
    return true;
}
