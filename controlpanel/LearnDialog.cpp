/*
 * Assigns MIDI messages to controls in one modal dialog that edits the working setup. The input
 * thread posts short messages packed into wParam and passes SysEx through a locked mailbox; the
 * dialog unpacks both on the ui thread. Learn stores the last short message shown in the selected
 * entry, while SysEx needs no button and is taken once its pattern has repeated often enough.
 * Opening copies the current setup into the working one, OK brings the kept edit into force and
 * writes the profile, and cancel reloads the file of the title the dialog opened with.
 */
#include "controlpanel/LearnDialog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controlpanel/Panel.h"
#include "controlpanel/PanelForm.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SetupCommands.h"
#include "controlpanel/SetupFiles.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace panel {

namespace {

using ui::ControlKind;

// The library's templates share the program's table: numbers of their own.
constexpr int32_t kLearnTemplate = 0x4B500080;
constexpr UINT kMsgIncoming = WM_APP + 2;  // wParam: status | data1 << 8 | data2 << 16
constexpr UINT kMsgSysEx = WM_APP + 3;     // the mailbox holds the messages
constexpr const char* kLearnMenu = "KorControlpanelLearnMenu";

// Narrows the coordinates to the template's 16-bit fields. Labels and group boxes leave the style
// at 0, while the controls a user can reach by keyboard pass WS_TABSTOP.
ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// Has to run before DoModal: the dialog's constructor merely names the template, and OnInitDialog
// loads the menu by its name.
void RegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kLearnTemplate, "MIDI Controller Setup ", 300, 236);
    t.items = {
        Item(ControlKind::kGroupBox, -1, "MIDI connection to control", 6, 4, 288, 74),
        Item(ControlKind::kStatic, -1, "Controller:", 12, 18, 60, 10),
        Item(ControlKind::kComboDropList, kLdSetupList, "", 80, 16, 200, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, -1, "MIDI Input:", 12, 34, 60, 10),
        Item(ControlKind::kComboDropList, kLdInputList, "", 80, 32, 200, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, -1, "MIDI Output:", 12, 50, 60, 10),
        Item(ControlKind::kComboDropList, kLdOutputList, "", 80, 48, 200, 12, WS_TABSTOP),
        Item(ControlKind::kCheckBox, kLdActivate, "activate Control ", 80, 63, 120, 10, WS_TABSTOP),
        Item(ControlKind::kGroupBox, -1, "Controller", 6, 82, 288, 46),
        Item(ControlKind::kComboDropDown, kLdControlList, "", 12, 94, 160, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, kLdLearnedBytes, "", 12, 112, 160, 10),
        Item(ControlKind::kButton, kLdLearn, "Learn", 184, 93, 50, 14, WS_TABSTOP),
        Item(ControlKind::kButton, kLdForget, "Forget", 238, 93, 50, 14, WS_TABSTOP),
        Item(ControlKind::kComboDropList, kLdSlotList, "", 184, 111, 50, 12, WS_TABSTOP),
        Item(ControlKind::kButton, kLdStoreSlot, "Store", 238, 110, 50, 14, WS_TABSTOP),
        Item(ControlKind::kGroupBox, -1, "Incoming DATA", 6, 132, 288, 78),
        Item(ControlKind::kStatic, -1, "Status (M1):", 12, 146, 90, 10),
        Item(ControlKind::kStatic, kLdKind, "", 106, 146, 110, 10),
        Item(ControlKind::kStatic, -1, "MIDI-Channel (M1) :", 12, 160, 90, 10),
        Item(ControlKind::kStatic, kLdChannel, "", 106, 160, 40, 10),
        Item(ControlKind::kStatic, kLdData1Label, "Controller Number (M2):", 12, 174, 90, 10),
        Item(ControlKind::kStatic, kLdData1, "", 106, 174, 40, 10),
        Item(ControlKind::kStatic, kLdData2Label, "Value (M3):", 12, 188, 90, 10),
        Item(ControlKind::kStatic, kLdData2, "", 106, 188, 40, 10),
        Item(ControlKind::kStatic, kLdHexStatus, "", 220, 146, 30, 10),
        Item(ControlKind::kStatic, kLdHexData1, "", 220, 174, 30, 10),
        Item(ControlKind::kStatic, kLdHexData2, "", 220, 188, 30, 10),
        Item(ControlKind::kDefButton, IDOK, "OK", 180, 216, 54, 14, WS_TABSTOP),
        Item(ControlKind::kButton, IDCANCEL, "CANCEL", 240, 216, 54, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
    // Menu 111 of the dialog.
    ui::RegisterMenu(kLearnMenu, {
        {"Open Setup..", kCmdOpenSetup, 0, {}},
        {"Save Setup", kCmdSaveSetup, 0, {}},
        {"Save Setup As..", kCmdSaveSetupAs, 0, {}},
        {"Help", kCmdHelp, 0, {}},
    });
}

// SysEx messages on their way from the input thread to the dialog.
std::mutex gMailLock;
// Guarded by gMailLock. Holds at most 64 messages of 1 to 32 bytes, in order of arrival, until the
// dialog swaps them out.
std::vector<std::vector<uint8_t>> gMail;

// The candidate of the SysEx learning; it lives as long as the library (ui thread).
struct SysExLearning {
    // Set once a first message has become the candidate.
    bool armed = false;
    // Matching messages in a row, the first included; 0 after a completed run, so the next message
    // starts a new candidate.
    int32_t count = 0;
    ControlEntry candidate{};
};
SysExLearning gSysEx;

// The open dialog's window: the input thread posts to it and reads nothing else of it.
std::atomic<HWND> gOpen{nullptr};

// Two digits and a space, so that results can be strung together: 7 gives "07 " and 0x190 is
// masked to "90 ".
std::string Hex2(int32_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02X ", uint32_t(v) & 0xFF);
    return t;
}

// A folder that can't be opened yields an empty list, as the error goes to ec instead of being
// thrown. "Live.cps" gives "Live"; a file named just ".cps" is skipped because its title would be
// empty.
std::vector<std::string> SetupTitles() {
    std::vector<std::string> titles;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(SetupFolder(), ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && name.size() > 4 && name.compare(name.size() - 4, 4, ".cps") == 0)
            titles.push_back(name.substr(0, name.size() - 4));
    }
    // The folder's own order is no order; the user finds a title by its name.
    std::sort(titles.begin(), titles.end());
    return titles;
}

// One object serves all openings, so OnInitDialog has to reset the edit flag, the last message and
// the lists a former run left behind.
class LearnDialog : public ui::Dialog {
public:
    LearnDialog() : ui::Dialog(kLearnTemplate, nullptr) {}

    bool OnInitDialog() override {
        unchanged_ = true;
        last_[0] = last_[1] = last_[2] = 0;
        CheckDlgButton(kLdActivate, State().surfaceOn.load() ? BST_CHECKED : BST_UNCHECKED);
        ControllerSetup& w = WorkingSetup();
        // Comes before the loop because the list is built from the entries' display names.
        ApplyControlVocabulary(&w);
        ids_.clear();
        Send(kLdControlList, CB_RESETCONTENT, 0, 0);
        for (int32_t id = 1; id <= kMaxControlId; ++id) {
            const ControlEntry* c = FindControlById(&w, id);
            if (!c || !c->displayName || std::strcmp(c->displayName, "undefined") == 0) continue;
            Send(kLdControlList, CB_ADDSTRING, 0, LPARAM(c->displayName));
            // ids_ runs parallel to the list's rows, since skipped controls make row and id
            // differ: with 1, 2 and 4 named and 3 undefined, row 2 holds id 4. Whatever adds a row
            // must add an id too.
            ids_.push_back(id);
        }
        // The switch messages of slots A-D, after the controls.
        static const char* const kSwitchNames[4] = {"Switch to setup A", "Switch to setup B", "Switch to setup C",
                                                    "Switch to setup D"};
        Send(kLdSlotList, CB_RESETCONTENT, 0, 0);
        for (int32_t k = 0; k < kSwitchMessages; ++k) {
            Send(kLdControlList, CB_ADDSTRING, 0, LPARAM(kSwitchNames[k]));
            // Slots A to D become -1 to -4, which leaves 0 free to mean that nothing is selected.
            ids_.push_back(-1 - k);
            const char letter[2] = {char('A' + k), 0};
            Send(kLdSlotList, CB_ADDSTRING, 0, LPARAM(letter));
        }
        Send(kLdSlotList, CB_SETCURSEL, 0, 0);
        FillSetupList();
        // Taken after FillSetupList, which sets title_; cancel goes back to this title.
        openingTitle_ = title_;
        FillPorts();
        ShowLearnedBytes();
        {
            // Drops SysEx left over from a former run before the handle is published below.
            std::lock_guard<std::mutex> lock(gMailLock);
            gMail.clear();
        }
        // The menu bar takes its room above the dialog's controls: the window grows by it.
        RECT before{}, after{}, window{};
        ui::GetClientRect(Handle(), &before);
        ui::SetWindowMenu(Handle(), ui::LoadMenu(kLearnMenu));
        ui::GetClientRect(Handle(), &after);
        ui::GetWindowRect(Handle(), &window);
        // If the menu shrinks the client area from 400 to 380 rows, the window grows by 20 and the
        // controls keep their room.
        Move(window.left, window.top, window.right - window.left,
             window.bottom - window.top + (before.bottom - before.top) - (after.bottom - after.top));
        // Published after the lists and labels are filled, so no message from the input thread
        // reaches a half-built dialog.
        gOpen.store(Handle());
        return ui::Dialog::OnInitDialog();
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgIncoming) {
            ShowIncomingMessage(int32_t(wParam & 0xFF), int32_t((wParam >> 8) & 0xFF), int32_t((wParam >> 16) & 0xFF));
            return 0;
        }
        if (message == kMsgSysEx) {
            // The lock is held just for the swap, so learning and display don't hold up the input
            // thread. One pass may empty the box for several posts; the later ones then find it
            // empty and do nothing.
            std::vector<std::vector<uint8_t>> mail;
            {
                std::lock_guard<std::mutex> lock(gMailLock);
                mail.swap(gMail);
            }
            for (const auto& m : mail)
                if (LearnSysExMessage(m.data(), uint32_t(m.size()), SelectedId())) ShowLearnedBytes();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t control = int32_t(id);
        // Menu commands arrive with code 0. BN_CLICKED is 0 as well in the Windows numbering, so a
        // button click passes through this switch by its default and is handled by the next one.
        if (code == 0) {
            switch (id) {
            case kCmdOpenSetup:
                if (OpenSetupTableCommand(Handle())) ShowLearnedBytes();
                return true;
            case kCmdSaveSetup: SaveSetupCommand(Handle(), SaveTarget()); return true;
            case kCmdSaveSetupAs: SaveSetupAsCommand(Handle(), SaveTarget()); return true;
            case kCmdHelp: OpenPanelHelp(); return true;
            default: break;
            }
        }
        if (code == int(BN_CLICKED)) {
            switch (control) {
            case kLdLearn: Learn(); return true;
            case kLdForget: Forget(); return true;
            case kLdStoreSlot: StoreSlot(); return true;
            case kLdActivate: Activate(IsDlgButtonChecked(kLdActivate) == BST_CHECKED); return true;
            default: break;
            }
        }
        if (code == int(CBN_SELCHANGE)) {
            const int32_t index = int32_t(Send(control, CB_GETCURSEL, 0, 0));
            switch (control) {
            case kLdControlList: ShowLearnedBytes(); return true;
            case kLdSetupList: ChooseSetup(index); return true;
            // The port is just remembered here; it takes effect with OK or with the activate box.
            // An index of -1, no selection, keeps the former port.
            case kLdInputList: if (index >= 0) in_ = index; return true;
            case kLdOutputList: if (index >= 0) out_ = index; return true;
            default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Settles the question of unsaved changes first, then the ports, the setup in force, the
    // messages to the host and last the profile. The order matters because reopening the ports
    // replaces the setup in memory.
    void OnOK() override {
        bool keep = true;
        if (!unchanged_) {
            keep = AskYesNo("You have changed the controller setup.\nSave the new configuration or activate the old "
                            "one?\n(the new learned messages will be forgotten)",
                            "Question...", Handle());
            // A setup the user does not save after all still comes into force and into the
            // profile: the user asked to keep it.
            if (keep) SaveSetupAsCommand(Handle(), SaveTarget());
        }
        PanelState& s = State();
        const bool active = IsDlgButtonChecked(kLdActivate) == BST_CHECKED;
        // Reopening the ports loads the setup file again; the edit stays what comes into force.
        const auto edited = std::make_unique<ControllerSetup>(WorkingSetup());
        // Ports and title go into the state before the close and reopen, which work from the state
        // and take no arguments.
        if (active) {
            s.ports.midiIn = in_;
            s.ports.midiOut = out_;
            SetSetupTitle(title_);
            s.open.store(true);
            s.surfaceOn.store(true);
            CloseSurfacePorts();
            OpenSurfacePorts();
            SetMotorFaderFlag(true);
            SetFeedbackFlag(true);
        }
        // After a No neither setup is touched here: the one in force stays, or the one that the
        // reopening has just loaded.
        if (keep) {
            WorkingSetup() = *edited;
            SetCurrentSetup(*edited);
        }
        // Repeated for the case that the box is not checked, where the chosen ports and title must
        // still be remembered.
        s.ports.midiIn = in_;
        s.ports.midiOut = out_;
        SetSetupTitle(title_);
        // PostMessage returns before the host reads the text, so the pointer must outlive this
        // method. The member of the static dialog keeps the characters in place until the next OK.
        reportedTitle_ = SetupTitle();
        const HWND host = reinterpret_cast<HWND>(uintptr_t(s.record.hostWindow));
        if (s.open.load() && host) {
            ui::PostMessage(host, WM_CP_SETUP, WPARAM(reportedTitle_.c_str()), active ? 1 : 0);
            ui::PostMessage(host, WM_CP_PORTS, WPARAM(in_), LPARAM(out_));
        }
        // Cleared before the dialog ends, so the input thread stops posting to a window that is
        // going away.
        gOpen.store(nullptr);
        EndDialog(IDOK);
        WriteSetupProfile(ProfilePath().c_str(), "MidiConfig", CurrentSetup());
    }

    // The title is put back before the load, which finds its file through it; then the working
    // setup is overwritten with the current one, and the edit is gone.
    void OnCancel() override {
        gOpen.store(nullptr);
        title_ = openingTitle_;
        SetSetupTitle(title_);
        LoadCurrentSetupFile();
        WorkingSetup() = CurrentSetup();
        EndDialog(IDCANCEL);
    }

    void ShowIncomingMessage(int32_t status, int32_t data1, int32_t data2) {
        // Kept for Learn, which works from the last message shown here.
        last_[0] = status, last_[1] = data1, last_[2] = data2;
        char t[32];
        std::snprintf(t, sizeof t, "%x", uint32_t(status));
        SetDlgItemText(kLdHexStatus, t);
        std::snprintf(t, sizeof t, "%x", uint32_t(data1));
        SetDlgItemText(kLdHexData1, t);
        std::snprintf(t, sizeof t, "%x", uint32_t(data2));
        SetDlgItemText(kLdHexData2, t);
        static const char* const kKinds[8][3] = {
            {"Note Off", "Note Number (M2)", "Velocity (M3)"},
            {"Note On", "Note Number (M2)", "Velocity (M3)"},
            {"Polyphonic Pressure", "Note Number (M2)", "Value (M3)"},
            {"Control Change", "Controller Number (M2)", "Value (M3)"},
            {"Program Change", "Program Number (M2)", "not used (M3)"},
            {"Channel Pressure", "Value (M2)", "not used (M3)"},
            {"Pitch Bend", "LSB (M2)", "MSB (M3)"},
            {"MIDI Message", "not supported (M2)", "not supported (M3)"},
        };
        if (status >= 0x80) {
            // Status 0xB3 gives row 11 - 8 = 3, Control Change, and below it channel 3 + 1 = 4.
            // The values 0x80 to 0xFF cover rows 0 to 7, so the index stays inside the table as
            // long as the status is a single byte.
            const auto& k = kKinds[(status >> 4) - 8];
            SetDlgItemText(kLdKind, k[0]);
            SetDlgItemText(kLdData1Label, k[1]);
            SetDlgItemText(kLdData2Label, k[2]);
        } else {
            std::snprintf(t, sizeof t, "unknown %x", uint32_t(status >> 4));
            SetDlgItemText(kLdKind, t);
        }
        SetDlgItemInt(kLdChannel, (status & 15) + 1);
        SetDlgItemInt(kLdData1, data1);
        SetDlgItemInt(kLdData2, data2);
    }

private:
    LRESULT Send(int32_t id, UINT message, WPARAM w, LPARAM l) { return ui::SendDlgItemMessage(Handle(), id, message, w, l); }

    // Returns 0 when no row is selected, which callers treat as no control.
    int32_t SelectedId() {
        const int32_t i = int32_t(Send(kLdControlList, CB_GETCURSEL, 0, 0));
        return i >= 0 && size_t(i) < ids_.size() ? ids_[size_t(i)] : 0;
    }

    // The chosen control, or the chosen switch message (negative ids: -1 to -4 for A-D).
    ControlEntry* Selected() {
        const int32_t id = SelectedId();
        // Id -1 leads to entry 0 and -3 to entry 2; the range test keeps the index inside the
        // array.
        if (id < 0 && id >= -kSwitchMessages) return &WorkingSetup().switchMessages[-1 - id];
        return id > 0 ? FindControlById(&WorkingSetup(), id) : nullptr;
    }

    // Writes the working setup into the profile under the chosen slot's own section, beside the
    // "MidiConfig" section that OK writes.
    void StoreSlot() {
        static const char* const kSections[4] = {"SetupA", "SetupB", "SetupC", "SetupD"};
        const int32_t k = int32_t(Send(kLdSlotList, CB_GETCURSEL, 0, 0));
        if (k < 0 || k >= kSwitchMessages) return;
        // A copy, so the slot's number does not leak into the working setup. Slot B is row 1,
        // section "SetupB", number 2.
        ControllerSetup slot = WorkingSetup();
        slot.setupNumber = k + 1;
        WriteSetupProfile(ProfilePath().c_str(), kSections[k], slot);
    }

    // An entry without SysEx shows its status and first data byte, such as "B0 07 "; a SysEx entry
    // shows up to 32 bytes. With nothing selected the empty text clears the field.
    void ShowLearnedBytes() {
        const ControlEntry* c = Selected();
        std::string text;
        if (c && c->sysExLength <= 0) text = Hex2(c->midiStatus) + Hex2(c->midiData1);
        else if (c)
            for (int32_t i = 0; i < std::min(c->sysExLength, 32); ++i) text += Hex2(c->sysExBytes[i]);
        SetDlgItemText(kLdLearnedBytes, text.c_str());
    }

    void Learn() {
        // From here on OK and the choice of another setup ask before the edit is replaced.
        unchanged_ = false;
        const ShortMessage m = NormalizeMidiMessage(last_[0], last_[1], last_[2]);
        // The normalised bytes are written back, so a second press starts from them; the third
        // byte stays as it was received.
        last_[0] = m.status, last_[1] = m.data1;
        if (ControlEntry* c = Selected()) {
            c->midiStatus = m.status;
            c->midiData1 = m.data1;
            c->midiData2 = last_[2];
        }
        ShowLearnedBytes();
    }

    void Forget() {
        // An entry without SysEx bytes then reads "00 00 " in the field.
        if (ControlEntry* c = Selected()) c->midiStatus = c->midiData1 = c->midiData2 = 0;
        ShowLearnedBytes();
    }

    // Acts at once and does not wait for OK. The chosen ports are stored first because opening
    // takes them from the state.
    void Activate(bool on) {
        State().surfaceOn.store(on);
        if (on) {
            State().ports.midiIn = in_;
            State().ports.midiOut = out_;
            OpenSurfacePorts();
        } else {
            CloseSurfacePorts();
        }
    }

    // After a save: unchanged, the list refilled with the new title chosen (or the first entry)
    // and that file loaded; after a cancel the dialog's title is chosen again.
    SaveSetupTarget SaveTarget() {
        SaveSetupTarget t;
        t.title = title_;
        t.saved = [this](const std::string& title) {
            // Must be set before ChooseSetup below, which would otherwise ask about unsaved
            // changes again and start another save. The title likewise comes before the refill, as
            // FillSetupList selects the row of the title in the state.
            unchanged_ = true;
            SetSetupTitle(title);
            FillSetupList();
            const int32_t index = int32_t(Send(kLdSetupList, CB_GETCURSEL, 0, 0));
            if (index >= 0) ChooseSetup(index);
        };
        // When the save came from choosing another setup, the list already shows the new row while
        // title_ still names the old one; this moves the selection back.
        t.cancelled = [this] {
            const auto at = std::find(titles_.begin(), titles_.end(), title_);
            if (at != titles_.end()) Send(kLdSetupList, CB_SETCURSEL, WPARAM(at - titles_.begin()), 0);
        };
        return t;
    }

    void ChooseSetup(int32_t index) {
        if (index < 0 || size_t(index) >= titles_.size()) return;
        if (!unchanged_) {
            if (AskYesNo("Controller setup was changed.\nSave the new configuration?\n(otherwise all changes will be "
                         "lost)",
                         "Question...", Handle()))
                SaveSetupAsCommand(Handle(), SaveTarget());
            // After a No the edit is given up, and the load below replaces it.
            unchanged_ = true;
            // A save refilled the list and chose its file.
            index = int32_t(Send(kLdSetupList, CB_GETCURSEL, 0, 0));
            // Checked again because the list may have been refilled with fewer rows or none since
            // the first test.
            if (index < 0 || size_t(index) >= titles_.size()) return;
        }
        title_ = titles_[size_t(index)];
        // The title must be in the state before the load, which takes no argument.
        SetSetupTitle(title_);
        LoadCurrentSetupFile();
        ShowLearnedBytes();
    }

    void FillSetupList() {
        titles_ = SetupTitles();
        Send(kLdSetupList, CB_RESETCONTENT, 0, 0);
        for (const auto& t : titles_) Send(kLdSetupList, CB_ADDSTRING, 0, LPARAM(t.c_str()));
        const std::string current = SetupTitle();
        const auto at = std::find(titles_.begin(), titles_.end(), current);
        // The current title's row if its file exists, otherwise row 0, and -1 for an empty folder,
        // which clears both the selection and title_. The title in the state is left alone;
        // callers set it when they load.
        const int32_t index = at != titles_.end() ? int32_t(at - titles_.begin()) : titles_.empty() ? -1 : 0;
        Send(kLdSetupList, CB_SETCURSEL, WPARAM(index), 0);
        title_ = index >= 0 ? titles_[size_t(index)] : std::string();
    }

    // Rows are added in port order, so a stored port number is also the row to select. A side
    // without ports has its list disabled instead, and for the input the stored number is replaced
    // too.
    void FillPorts() {
        PanelState& s = State();
        Send(kLdInputList, CB_RESETCONTENT, 0, 0);
        Send(kLdOutputList, CB_RESETCONTENT, 0, 0);
        const int32_t ins = plat::midi::InPortCount(), outs = plat::midi::OutPortCount();
        for (int32_t i = 0; i < ins; ++i) Send(kLdInputList, CB_ADDSTRING, 0, LPARAM(plat::midi::InPortName(i)));
        for (int32_t i = 0; i < outs; ++i) Send(kLdOutputList, CB_ADDSTRING, 0, LPARAM(plat::midi::OutPortName(i)));
        in_ = s.ports.midiIn;
        out_ = s.ports.midiOut;
        if (ins == 0) {
            ui::EnableWindow(GetDlgItem(kLdInputList), false);
            in_ = s.ports.midiIn = -2;
        } else {
            Send(kLdInputList, CB_SETCURSEL, WPARAM(in_), 0);
        }
        if (outs == 0) ui::EnableWindow(GetDlgItem(kLdOutputList), false);
        else Send(kLdOutputList, CB_SETCURSEL, WPARAM(out_), 0);
    }

    // False from a Learn until a save, another setup's choice or the next opening.
    bool unchanged_ = true;
    int32_t in_ = 0, out_ = 0;
    // The title chosen in the list, the one to return to on cancel, and the text whose address is
    // posted to the host.
    std::string title_, openingTitle_, reportedTitle_;
    std::vector<std::string> titles_;
    std::vector<int32_t> ids_;
    // Status and two data bytes of the last short message; all 0 at opening.
    int32_t last_[3] = {};
};

}  // namespace

// Returns true just when a pattern has been written to the selected control, so the caller knows
// to refresh the display. Longer messages than 32 bytes are refused before the copy into the fixed
// array.
bool LearnSysExMessage(const uint8_t* bytes, uint32_t length, int32_t selectedId) {
    if (!bytes || length == 0 || length > 32) return false;
    ControlEntry message{};
    message.sysExLength = int32_t(length);
    message.sysExValuePos = -1;
    std::memcpy(message.sysExBytes, bytes, length);
    SysExLearning& l = gSysEx;
    // The first message becomes the candidate with count 1, and each further match adds one. If
    // kSysExRepeats were 3, the third message in a row would complete the run; one of another
    // length or pattern starts over as the new candidate.
    if (l.count > 0 && l.armed && message.sysExLength == l.candidate.sysExLength &&
        MatchSysExPattern(message, &l.candidate) != -1) {
        if (++l.count < kSysExRepeats) return false;
        // The run is used up even when no control is selected, so learning then needs a full new
        // series.
        l.count = 0;
        ControlEntry* c = selectedId ? FindControlById(&WorkingSetup(), selectedId) : nullptr;
        if (!c) return false;
        c->sysExLength = l.candidate.sysExLength;
        c->sysExValuePos = l.candidate.sysExValuePos;
        c->sysExFlags = l.candidate.sysExFlags;
        // Copies the whole array, so the zeros behind a short pattern overwrite the rest of a
        // longer one learned before.
        std::memcpy(c->sysExBytes, l.candidate.sysExBytes, sizeof c->sysExBytes);
        return true;
    }
    l.armed = true;
    l.count = 1;
    l.candidate = message;
    return false;
}

void ResetSysExLearning() { gSysEx = SysExLearning{}; }

bool LearnDialogOpen() { return gOpen.load() != nullptr; }

HWND LearnDialogWindow() { return gOpen.load(); }

void PostIncomingMessage(int32_t status, int32_t data1, int32_t data2) {
    const HWND d = gOpen.load();
    // Status 0x90 with data 0x3C and 0x40 travels as 0x403C90. The masks keep a stray high bit of
    // one byte out of its neighbour.
    if (d) ui::PostMessage(d, kMsgIncoming, WPARAM((status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16), 0);
}

void PostSysExMessage(const uint8_t* bytes, uint32_t length) {
    const HWND d = gOpen.load();
    if (!d || !bytes || length == 0 || length > 32) return;
    {
        std::lock_guard<std::mutex> lock(gMailLock);
        if (gMail.size() >= 64) return;  // a flood waits for the dialog no further
        gMail.emplace_back(bytes, bytes + length);
    }
    // Posted after the lock is released, so a dialog that wakes at once does not have to wait for
    // it.
    ui::PostMessage(d, kMsgSysEx, 0, 0);
}

void OpenLearnDialog() {
    // The one dialog object, kept with the library; its window exists only while it runs.
    static LearnDialog dialog;
    // A second call while the dialog is open brings the focus to it and leaves its edit untouched.
    if (ui::IsWindow(dialog.Handle())) {
        ui::SetFocus(dialog.Handle());
        return;
    }
    RegisterTemplates();
    // Comes before DoModal because OnInitDialog fills its lists from the working setup.
    WorkingSetup() = CurrentSetup();
    dialog.DoModal();
    // Covers an end of the dialog that went through neither OnOK nor OnCancel, so no stale handle
    // stays published.
    gOpen.store(nullptr);
}

}  // namespace panel
