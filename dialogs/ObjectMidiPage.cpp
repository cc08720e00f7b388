// The MIDI page of the object editor: the channel rows, the MIDI track choice, the options and
// the MIDI commands, which reach the MIDI engine through svc::midiui.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/Subclass.h"
#include "controls/services/MidiUiService.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/services/ViewService.h"
#include "dialogs/ObjectEditor.h"
#include "dialogs/ObjectEditorPages.h"
#include "dialogs/ProjectDialogs.h"
#include "edit/MidiObjectSettings.h"
#include "project/ObjectValues.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Window.h"

namespace objed {

namespace {

// Each constant is the control id of the first row in one column, and row i of the column is the
// base plus i. Id 2103 is therefore the transpose edit of row 2. FillRow and EnableRows add the
// row to the base, and RowOf does the reverse.
constexpr int32_t kCheck = 1501, kOut = 1101, kTranspose = 2101, kProgram = 2201, kBankHigh = 2301, kBankLow = 2401;
constexpr const char* kQuantize[kMidiQuantizeChoices] = {"none", "1 / 4", "1 / 8", "1 / 8 tri.", "1 / 16",
                                                         "1 / 16 tri.", "1 / 32", "1 / 32 tri.", "1 / 64"};
// The row of a control id in one of the six columns, or -1.
int32_t RowOf(int32_t id, int32_t base) { return id >= base && id < base + kMidiChannels ? id - base : -1; }

// Zero is handled apart because "%+d" would print it as "+0". Other values keep their sign, so 5
// becomes "+5".
std::string TransposeText(int32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%+d", v);
    return v == 0 ? "0" : b;
}
std::string TextOf(HWND dialog, int32_t id) {
    char b[64] = "";
    ui::GetWindowText(ui::GetDlgItem(dialog, id), b, sizeof b);
    return b;
}
std::string BankText(int32_t v) { return v == kMidiNone ? "" : std::to_string(v); }

}  // namespace

// Tells whether the dialog template holds the control. Init, Refresh and OnCommand test the first
// channel box this way, so a dialog without the MIDI controls is left alone.
bool MidiPage::Has(int32_t id) const { return ui::GetDlgItem(dialog_, id) != nullptr; }
bool MidiPage::Linked() const { return ui::IsDlgButtonChecked(dialog_, 2901) == BST_CHECKED; }

// Fills the lists and subclasses the edits, but reads nothing from the object; Refresh does that.
// The pointers and the host are stored even when it returns false because the channel rows are
// absent.
bool MidiPage::Init(HWND dialog, ProjektInfo* pi, PlayListEntry* o, PageHost host) {
    dialog_ = dialog, pi_ = pi, o_ = o, host_ = std::move(host);
    if (!Has(kCheck)) return false;
    // OnCommand swallows the page's own notifications while this flag is set, so filling the
    // controls can't be taken for user input.
    filling_ = true;
    struct Num { int32_t id; float step, max, min; const char* format; };
    std::vector<Num> nums;
    for (int32_t i = 0; i < kMidiChannels; ++i) {
        nums.push_back({kTranspose + i, 1, 127, -127, "%+.0f"});
        // Open above: an entry beyond 127 means "none" and must reach the handler as typed.
        nums.push_back({kBankHigh + i, 1, controls::kQeNoLimit, 0, "%.f"});
        nums.push_back({kBankLow + i, 1, controls::kQeNoLimit, 0, "%.f"});
    }
    nums.push_back({1407, 1, 1024, 0, "%.f"});
    for (const Num& n : nums) {
        auto e = std::make_unique<LeavingEdit<controls::XQEdit>>();
        // An edit the template lacks is skipped, and its wrapper is freed at once.
        if (!controls::SubclassDlgItem(*e, dialog, n.id)) continue;
        e->SetRange(n.step, n.max, n.min, 0);
        e->SetFormat(n.format);
        // The page has to own the wrappers, since they must outlive this loop to go on serving
        // their controls.
        edits_.push_back(std::move(e));
    }
    for (int32_t i = 0; i < kMidiChannels; ++i) {
        for (int32_t c = 1; c <= kMidiChannels; ++c)
            ui::SendDlgItemMessage(dialog, kOut + i, CB_ADDSTRING, 0, LPARAM(std::to_string(c).c_str()));
        // "no change" goes in before the programs, so program p sits at index p + 1. FillRow
        // counts on this shift.
        ui::SendDlgItemMessage(dialog, kProgram + i, CB_ADDSTRING, 0, LPARAM("no change"));
        for (int32_t p = 0; p < 128; ++p) ui::SendDlgItemMessage(dialog, kProgram + i, CB_ADDSTRING, 0, LPARAM(MidiProgramName(p)));
        ui::SendDlgItemMessage(dialog, kProgram + i, CB_SETDROPPEDWIDTH, 180, 0);
    }
    for (const char* q : kQuantize) ui::SendDlgItemMessage(dialog, 1401, CB_ADDSTRING, 0, LPARAM(q));
    filling_ = false;
    return true;
}

// Shows one channel of the object in its six controls. It writes to the controls only, so callers
// set filling_ around it to keep the resulting notifications from being stored again.
void MidiPage::FillRow(int32_t i, uint16_t used) {
    (void)used;
    ui::CheckDlgButton(dialog_, kCheck + i, (MidiChannelMask(o_) >> i) & 1 ? BST_CHECKED : 0);
    ui::SendDlgItemMessage(dialog_, kOut + i, CB_SETCURSEL, WPARAM(MidiOutChannel(o_, i)), 0);
    ui::SetWindowText(ui::GetDlgItem(dialog_, kTranspose + i), TransposeText(MidiTranspose(o_, i)).c_str());
    const int32_t program = MidiProgram(o_, i);
    // Program 0 selects entry 1, and a channel without a program selects entry 0, "no change".
    ui::SendDlgItemMessage(dialog_, kProgram + i, CB_SETCURSEL, WPARAM(program == kMidiNone ? 0 : program + 1), 0);
    ui::SetWindowText(ui::GetDlgItem(dialog_, kBankHigh + i), BankText(MidiBank(o_, i, true)).c_str());
    ui::SetWindowText(ui::GetDlgItem(dialog_, kBankLow + i), BankText(MidiBank(o_, i, false)).c_str());
}

// Only the channels the chosen track uses can be set; while linked only the first row.
void MidiPage::EnableRows() {
    const bool linked = Linked();
    for (int32_t i = 0; i < kMidiChannels; ++i) {
        // With used_ at 0x0005, rows 0 and 2 are enabled; once linked, just row 0 stays enabled,
        // and the others follow it through OnRow.
        const bool on = ((used_ >> i) & 1) && (!linked || i == 0);
        for (int32_t base : {kCheck, kOut, kTranspose, kProgram, kBankHigh, kBankLow})
            ui::EnableWindow(ui::GetDlgItem(dialog_, base + i), on);
    }
}

void MidiPage::FillRows() {
    used_ = svc::midiui::GetUsedMidiChannels(o_->ple_PI, MidiTrackSelect(o_));
    // An empty mask would disable every row, so it is replaced by one with the low sixteen bits
    // set.
    if (!used_) used_ = 0xFFFF;
    for (int32_t i = 0; i < kMidiChannels; ++i) FillRow(i, used_);
    EnableRows();
}

// Brings the whole page in line with the object. It is also called after a track choice, because
// the track decides which channels are used and so which rows are enabled.
void MidiPage::Refresh() {
    if (!o_ || !Has(kCheck)) return;
    // The old state is put back at the end instead of false, so a caller that is already filling
    // stays guarded.
    const bool was = filling_;
    filling_ = true;
    FillRows();
    const int32_t fileTracks = svc::midiui::MidiFileTrackCount(o_->ple_PI);
    // A file with one track leaves nothing to choose. The selection is reset here, and the two
    // choice buttons and the number are disabled below.
    if (fileTracks == 1) SetMidiTrackSelect(o_, -1, 1);
    const bool single = MidiTrackSelect(o_) >= 0;
    ui::CheckDlgButton(dialog_, 1405, single ? 0 : BST_CHECKED);
    ui::CheckDlgButton(dialog_, 1406, single ? BST_CHECKED : 0);
    // The selection counts from zero and the edit from one, so a stored 2 is shown as "3". A
    // negative selection leaves the edit empty.
    ui::SetWindowText(ui::GetDlgItem(dialog_, 1407), single ? std::to_string(MidiTrackSelect(o_) + 1).c_str() : "");
    ui::EnableWindow(ui::GetDlgItem(dialog_, 1407), single && fileTracks != 1);
    ui::EnableWindow(ui::GetDlgItem(dialog_, 1405), fileTracks != 1);
    ui::EnableWindow(ui::GetDlgItem(dialog_, 1406), fileTracks != 1);
    const uint8_t options = MidiOptions(o_);
    ui::CheckDlgButton(dialog_, 700, (options & kMidiBypassEffects) ? BST_CHECKED : 0);
    ui::CheckDlgButton(dialog_, 1479, (options & kMidiRelativeQuantize) ? BST_CHECKED : 0);
    ui::CheckDlgButton(dialog_, 1478, (options & kMidiRelativeQuantize) ? 0 : BST_CHECKED);
    ui::CheckDlgButton(dialog_, 587, (options & kMidiMuteControllers) ? BST_CHECKED : 0);
    ui::CheckDlgButton(dialog_, 590, (options & kMidiMuteSysEx) ? BST_CHECKED : 0);
    // The stored quantize value goes up by four per list entry: 12 selects entry 3, "1 / 8 tri.".
    ui::SendDlgItemMessage(dialog_, 1401, CB_SETCURSEL, WPARAM(MidiQuantize(o_) / 4), 0);
    filling_ = was;
}

void MidiPage::Changed() {
    // The host callback is optional; calling an empty std::function would throw.
    if (host_.changed) host_.changed();
}

// A row's edit, mirrored into the other rows while linked.
void MidiPage::OnRow(int32_t id, UINT code) {
    const bool linked = Linked();
    int32_t row = -1;
    // The refill at the end raises notifications of its own, so the flag goes up first. Each way
    // out has to clear it, or the page would ignore later input.
    filling_ = true;
    // Each test assigns row again, so it holds the row of the matching column when a branch is
    // entered. An id with a notification of no interest, such as a focus change on a check box,
    // falls through to the last branch and stores nothing.
    if ((row = RowOf(id, kCheck)) >= 0 && code == BN_CLICKED) {
        SetMidiChannelOn(o_, row, ui::IsDlgButtonChecked(dialog_, id) == BST_CHECKED, linked);
        if (linked)
            for (int32_t i = 0; i < kMidiChannels; ++i) FillRow(i, used_);
    } else if ((row = RowOf(id, kOut)) >= 0 && code == CBN_SELCHANGE) {
        SetMidiOutChannel(o_, row, int32_t(ui::SendDlgItemMessage(dialog_, id, CB_GETCURSEL, 0, 0)), linked);
    } else if ((row = RowOf(id, kProgram)) >= 0 && code == CBN_SELCHANGE) {
        SetMidiProgramChoice(o_, row, int32_t(ui::SendDlgItemMessage(dialog_, id, CB_GETCURSEL, 0, 0)), linked);
    } else if ((row = RowOf(id, kTranspose)) >= 0 && code == EN_KILLFOCUS) {
        const std::string text = TextOf(dialog_, id);
        SetMidiTranspose(o_, row, int32_t(std::strtol(text.c_str(), nullptr, 10)), linked);
    } else if (((row = RowOf(id, kBankHigh)) >= 0 || (row = RowOf(id, kBankLow)) >= 0) && code == EN_KILLFOCUS) {
        const bool high = RowOf(id, kBankHigh) >= 0;
        const std::string text = TextOf(dialog_, id);
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // The number counts only when the whole text was read. An empty edit or "12x" passes -1
        // instead, while "12" passes 12.
        SetMidiBank(o_, row, high, end != text.c_str() && *end == '\0' ? int32_t(v) : -1, linked);
    } else {
        filling_ = false;
        return;
    }
    // The rows are filled again from the object, so the controls show what the setters really
    // stored and not what was typed.
    for (int32_t i = 0; i < kMidiChannels; ++i)
        if (linked || i == row) FillRow(i, used_);
    filling_ = false;
    Changed();
}

void MidiPage::OnTrackChoice(int32_t id) {
    filling_ = true;
    if (id == 1405) {
        // Button 1405 stands for no single track, which is stored as -1.
        SetMidiTrackSelect(o_, -1, 0);
    } else if (MidiTrackSelect(o_) < 0) {
        // Reached only when no single track was chosen before, so clicking 1406 again keeps the
        // current number.
        SetMidiTrackSelect(o_, 0, svc::midiui::MidiFileTrackCount(o_->ple_PI));
    }
    filling_ = false;
    Refresh();
    Changed();
}

void MidiPage::OnTrackNumber() {
    if (ui::IsDlgButtonChecked(dialog_, 1406) != BST_CHECKED) return;
    const std::string text = TextOf(dialog_, 1407);
    // Text that is not a number reads as 0 and is raised to 1, as are zero and negative entries.
    // The entry "3" is stored as 2.
    const int32_t entry = std::max<int32_t>(1, int32_t(std::strtol(text.c_str(), nullptr, 10)));
    SetMidiTrackSelect(o_, entry - 1, svc::midiui::MidiFileTrackCount(o_->ple_PI));
    Refresh();
    Changed();
}

// Takes the track choice straight from the controls, so a number still being typed counts before
// the edit loses the focus. Unlike OnTrackNumber it neither refreshes the page nor tells the host.
void MidiPage::StoreTrackChoice() {
    if (!o_ || !Has(1406)) return;
    if (ui::IsDlgButtonChecked(dialog_, 1406) != BST_CHECKED) {
        o_->ple_Short2 = -1;
        return;
    }
    const std::string text = TextOf(dialog_, 1407);
    SetMidiTrackSelect(o_, std::max<int32_t>(1, int32_t(std::strtol(text.c_str(), nullptr, 10))) - 1,
                       svc::midiui::MidiFileTrackCount(o_->ple_PI));
}

// Returns true for each id that belongs to the page, even when nothing is done with it, and false
// for foreign ids or a dialog without the rows. A new control needs its id in kIds as well as a
// case below.
bool MidiPage::OnCommand(int32_t id, UINT code) {
    const bool row = RowOf(id, kCheck) >= 0 || RowOf(id, kOut) >= 0 || RowOf(id, kTranspose) >= 0 ||
                     RowOf(id, kProgram) >= 0 || RowOf(id, kBankHigh) >= 0 || RowOf(id, kBankLow) >= 0;
    static constexpr int32_t kIds[] = {2901, 1405, 1406, 1407, 700, 1479, 1478, 1401, 587, 590, 541, 610, 542, 172};
    bool mine = row;
    for (int32_t k : kIds) mine = mine || k == id;
    if (!mine || !Has(kCheck)) return false;
    if (filling_ || !o_) return true;
    if (row) {
        OnRow(id, code);
        return true;
    }
    if (id == 1407) {
        if (code == EN_KILLFOCUS) OnTrackNumber();
        return true;
    }
    if (id == 1401) {
        if (code == CBN_SELCHANGE) SetMidiQuantizeChoice(o_, int32_t(ui::SendDlgItemMessage(dialog_, 1401, CB_GETCURSEL, 0, 0)));
        Changed();
        return true;
    }
    if (code != BN_CLICKED) return true;
    const bool on = ui::IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
    switch (id) {
    // Linking changes no stored value; it takes effect with the next row edit.
    case 2901: EnableRows(); return true;
    case 1405: case 1406: OnTrackChoice(id); return true;
    case 700: SetMidiOption(o_, kMidiBypassEffects, on); break;
    // Both buttons of the pair read the state of 1479. Using the state of the clicked button would
    // store the opposite for 1478.
    case 1479: case 1478: SetMidiOption(o_, kMidiRelativeQuantize, ui::IsDlgButtonChecked(dialog_, 1479) == BST_CHECKED); break;
    case 587: SetMidiOption(o_, kMidiMuteControllers, on); break;
    case 590: SetMidiOption(o_, kMidiMuteSysEx, on); break;
    case 541: {
        ProjektInfo* source = o_->ple_PI;
        if (!source) return true;
        // The separator is added only if needed: folder "/a/b" and name "x.mid" give "/a/b/x.mid".
        std::string path = source->pi_Folder;
        if (!path.empty() && path.back() != '/') path += '/';
        path += source->pi_Name;
        svc::midiui::ImportMidiFile(path.c_str(), source);
        svc::view::RedrawProject(pi_);
        return true;
    }
    case 610:
        svc::midiui::ExtractControllerCurves(pi_, o_, 0);
        // The box is read back from the object, so it stays right if the extraction changed the
        // mute option.
        ui::CheckDlgButton(dialog_, 587, (MidiOptions(o_) & kMidiMuteControllers) ? BST_CHECKED : 0);
        svc::view::RedrawProject(pi_);
        break;
    case 542: {
        // The editor receives -1 unless FindObjectTrack fills in a track.
        int32_t track = -1;
        FindObjectTrack(pi_, o_, &track);
        svc::midiui::OpenMidiEditor(pi_, o_, track);
        return true;
    }
    case 172: {
        const double tempo = pi_ ? pi_->pi_Tempo : 0;
        // A new tempo moves the MIDI object: the editor closes with its undo step.
        if (RunBarDefinitions(pi_) == IDOK && pi_->pi_Tempo != tempo) CloseObjectEditor(pi_, 0);
        return true;
    }
    default: return true;
    }
    Changed();
    return true;
}

}  // namespace objed
