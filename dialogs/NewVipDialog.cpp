// "Setup for new Virtual Project (VIP)" and the rules of its choices.
#include "dialogs/NewVipDialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/FileNames.h"
#include "core/ResourceStrings.h"
#include "dialogs/SystemOptions.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

// Runs the modal setup dialog for a new project and holds the rules that turn its choices into
// stored flags, lengths, names and folder history. The dialog edits its own copy of the caller's
// choices: opening fills the controls from the copy, clicks and edits adjust the controls or the
// folder, and OK reads the controls back into it. Choices travel as button indices, so the id
// tables, the radio helpers and the free functions at the end must agree on the order of the
// buttons. The free functions at the end need no open dialog.
const int32_t kNvTrackIds[5] = {kNvTracks1, kNvTracks2, kNvTracks4, kNvTracks8, kNvTracksCustom};
const int32_t kNvRateIds[6] = {kNvRate0, kNvRate1, kNvRate2, kNvRate3, kNvRate4, kNvRate5};
const int32_t kNvLengthIds[4] = {kNvLength1, kNvLength10, kNvLength60, kNvLengthCustom};
// The position in this table is the button index, not the id. It must match kUnitBits and the
// numbers returned by NewVipUnitButton: id 176 sits at index 3, where kUnitBits holds
// kNvfTimeCodeMs.
const int32_t kNvUnitIds[9] = {159, 160, 161, 176, 164, 172, 177, 178, 162};
// The first six entries follow the order of the rate buttons, so index 2 is 44100 in both. The
// seventh has no button in the dialog.
const int32_t kNvRates[7] = {22050, 32000, 44100, 48000, 88200, 96000, 192000};

namespace {

// Bits of the unit buttons in their order.
constexpr uint32_t kUnitBits[9] = {kNvfSamples, kNvfMilliseconds, kNvfTimeCode, kNvfTimeCodeMs, kNvfBars,
                                   kNvfCd,      kNvfFeet16,       kNvfFeet35,   kNvfHms};
constexpr int32_t kStrBrowseTitle = 21297;
// First command id of the history popup. Entry k gets 34000 + k, and OnHistory subtracts the base
// again to find the folder.
constexpr UINT kHistoryCommand = 34000;
// Widths and height in dialog units. The Devices group starts at x = 322, so a width of 318 cuts
// it off and 556 shows it.
constexpr int16_t kCompactWidth = 318, kExpandedWidth = 556, kHeight = 262;

// Takes plain ints so the table stays readable. The explicit int16_t casts are needed because
// brace initialisation does not allow narrowing from a non-constant int.
ui::DialogItem NewVipDialogItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

void RegisterNewVipTemplate() {
    ui::DialogTemplate t =
        ui::NewDialogTemplate(kNewVipDialogId, "Setup for new Virtual Project (VIP)", kExpandedWidth, kHeight);
    using K = ControlKind;
    // WS_GROUP on the first radio button opens a group, and the next control with WS_GROUP closes
    // it. That is why the edit fields and the first control after each radio set carry it; without
    // it the arrow keys would run on into the next set.
    t.items = {
        NewVipDialogItem(K::kStatic, -1, "Name:", 6, 8, 40, 9),
        NewVipDialogItem(K::kEdit, kNvName, "", 48, 6, 200, 12, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kStatic, -1, "File Path:", 6, 24, 40, 9),
        NewVipDialogItem(K::kStatic, kNvFolder, "", 48, 24, 224, 9),
        NewVipDialogItem(K::kButton, kNvBrowse, "...", 276, 22, 16, 12, WS_TABSTOP),
        NewVipDialogItem(K::kButton, kNvHistory, "v", 294, 22, 16, 12, WS_TABSTOP),
        NewVipDialogItem(K::kCheckBox, kNvSubfolder, "Create Project Subdirectory", 48, 38, 160, 10, WS_TABSTOP),

        NewVipDialogItem(K::kGroupBox, -1, "Tracks", 6, 52, 96, 86),
        NewVipDialogItem(K::kRadioButton, kNvTracks1, "1 Track", 12, 64, 80, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kRadioButton, kNvTracks2, "2 Tracks", 12, 76, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvTracks4, "4 Tracks", 12, 88, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvTracks8, "8 Tracks", 12, 100, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvTracksCustom, "Custom:", 12, 112, 44, 10),
        NewVipDialogItem(K::kEdit, kNvCustomTracks, "", 58, 111, 36, 12, WS_TABSTOP | WS_GROUP),

        NewVipDialogItem(K::kGroupBox, -1, "Sample Rate", 108, 52, 96, 86),
        NewVipDialogItem(K::kRadioButton, kNvRate0, "22050", 114, 64, 80, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kRadioButton, kNvRate1, "32000", 114, 76, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvRate2, "44100", 114, 88, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvRate3, "48000", 114, 100, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvRate4, "88200", 114, 112, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvRate5, "96000", 114, 124, 80, 10),

        NewVipDialogItem(K::kGroupBox, -1, "Length", 210, 52, 102, 86),
        NewVipDialogItem(K::kRadioButton, kNvLength1, "1 min", 216, 64, 80, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kRadioButton, kNvLength10, "10 min", 216, 76, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvLength60, "60 min", 216, 88, 80, 10),
        NewVipDialogItem(K::kRadioButton, kNvLengthCustom, "", 216, 101, 12, 10),
        NewVipDialogItem(K::kEdit, kNvMinutes, "", 230, 100, 40, 12, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kStatic, -1, "min", 274, 102, 20, 9),

        NewVipDialogItem(K::kStatic, -1, "Project Template:", 6, 146, 70, 9),
        NewVipDialogItem(K::kComboDropList, kNvTemplate, "", 78, 144, 150, 12, WS_TABSTOP | WS_GROUP),

        NewVipDialogItem(K::kGroupBox, -1, "Options", 6, 160, 114, 72),
        NewVipDialogItem(K::kCheckBox, kNvGrid, "Show &Grid", 12, 172, 104, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kCheckBox, kNvSnap, "&Snap to Objects", 12, 184, 104, 10, WS_TABSTOP),
        NewVipDialogItem(K::kCheckBox, kNvAutoCrossfade, "Auto Crossfade Mode", 12, 196, 104, 10, WS_TABSTOP),
        NewVipDialogItem(K::kCheckBox, kNvLockRecorded, "&Lock recorded Objects", 12, 208, 104, 10, WS_TABSTOP),
        NewVipDialogItem(K::kCheckBox, kNvAutoSave, "VIP Auto Save Mode", 12, 220, 104, 10, WS_TABSTOP),

        NewVipDialogItem(K::kGroupBox, -1, "Display Unit", 126, 160, 186, 72),
        NewVipDialogItem(K::kRadioButton, 159, "Samples", 132, 170, 84, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kRadioButton, 160, "Milliseconds", 132, 181, 84, 10),
        NewVipDialogItem(K::kRadioButton, 161, "SMPTE", 132, 192, 84, 10),
        NewVipDialogItem(K::kRadioButton, 176, "SMPTE/Milliseconds", 132, 203, 84, 10),
        NewVipDialogItem(K::kRadioButton, 164, "Bars/Beats", 132, 214, 84, 10),
        NewVipDialogItem(K::kRadioButton, 172, "CD MSF", 212, 170, 98, 10),
        NewVipDialogItem(K::kRadioButton, 177, "Feet and Frames 16mm", 212, 181, 98, 10),
        NewVipDialogItem(K::kRadioButton, 178, "Feet and Frames 35mm", 212, 192, 98, 10),
        NewVipDialogItem(K::kRadioButton, 162, "Hours/Min/Sec", 212, 203, 98, 10),

        NewVipDialogItem(K::kDefButton, IDOK, "OK", 150, 240, 50, 14, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kButton, IDCANCEL, "Cancel", 204, 240, 50, 14, WS_TABSTOP),
        NewVipDialogItem(K::kButton, kNvAdvanced, "&Advanced >>", 258, 240, 54, 14, WS_TABSTOP),

        NewVipDialogItem(K::kGroupBox, -1, "Devices", 322, 52, 228, 60),
        NewVipDialogItem(K::kCheckBox, kNvMultiIo, "Init Play/Record devices for Multi IO", 328, 64, 216, 10, WS_TABSTOP | WS_GROUP),
        NewVipDialogItem(K::kCheckBox, kNvMonoPair, "Init Panorama and Play/Record devices for Mono Wave Projects", 328, 78, 220,
             10, WS_TABSTOP),
        NewVipDialogItem(K::kCheckBox, kNvSurround, "Assign tracks to 5.1 Surround playback devices", 328, 92, 216, 10,
             WS_TABSTOP),
        // Kept for their stored bits; the user does not reach them.
        NewVipDialogItem(K::kCheckBox, kNvFixVertical, "&Fix vertically", 328, 150, 80, 10, WS_DISABLED),
        NewVipDialogItem(K::kCheckBox, kNvOutputMono, "Output &Mono", 328, 162, 80, 10, WS_DISABLED),
    };
    ui::RegisterDialogTemplate(t);
}

// Gives the dialog its owner, or null when there is no main frame yet.
HWND MainFrameHandle() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Makes folders comparable and ready for appending a name: "/a" becomes "/a/", and "/a/" stays as
// it is. An empty folder stays empty instead of turning into the root "/", and AddNewVipHistory
// relies on that to skip it.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

class CNewVip : public ui::Dialog {
public:
    // Copies the choices, so the pointer must not be null; RunNewVipDialog checks it first.
    explicit CNewVip(NewVipChoices* c) : ui::Dialog(kNewVipDialogId, MainFrameHandle()), c_(*c) {}

    // Working copy that every handler changes. It is public because RunNewVipDialog reads it after
    // the dialog has closed.
    NewVipChoices c_;

    // Fills the controls from c_. The order matters near the end: the surround rule corrects boxes
    // that were just set, and the folder line reads the name and the subfolder box, so both must
    // already be filled.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        ui::SendDlgItemMessage(d, kNvName, EM_LIMITTEXT, kNvNameChars, 0);
        SetDlgItemText(kNvName, c_.nv_Name.c_str());
        // Row 0 stands for "no template", which shifts the real templates by one: nv_Templates[0]
        // is row 1. OnTemplate undoes this shift.
        ui::SendDlgItemMessage(d, kNvTemplate, CB_ADDSTRING, 0, LPARAM("  -----"));
        for (const std::string& name : c_.nv_Templates)
            ui::SendDlgItemMessage(d, kNvTemplate, CB_ADDSTRING, 0, LPARAM(name.c_str()));
        ui::SendDlgItemMessage(d, kNvTemplate, CB_SETCURSEL, 0, 0);
        // Row 0 is selected on opening, so a template name left from an earlier run must not
        // survive in the choices.
        c_.nv_Template.clear();
        // The stored bit is inverted: it means "no subfolder". Flags of zero therefore show the
        // box checked.
        CheckDlgButton(kNvSubfolder, (c_.nv_Flags & kNvfNoSubfolder) ? BST_UNCHECKED : BST_CHECKED);
        SetRadio(kNvTrackIds, 5, c_.nv_TrackButton);
        SetDlgItemInt(kNvCustomTracks, c_.nv_CustomTracks);
        SetRadio(kNvRateIds, 6, c_.nv_RateButton);
        SetRadio(kNvLengthIds, 4, c_.nv_LengthButton);
        SetDlgItemInt(kNvMinutes, c_.nv_Minutes);
        SetRadio(kNvUnitIds, 9, c_.nv_UnitButton);
        ui::ShowWindow(GetDlgItem(kNvFixVertical), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kNvOutputMono), SW_HIDE);
        const struct {
            int32_t id;
            uint32_t bit;
        } boxes[] = {{kNvGrid, kNvfGrid},           {kNvSnap, kNvfSnap},         {kNvAutoCrossfade, kNvfAutoCrossfade},
                     {kNvLockRecorded, kNvfLockRecorded}, {kNvAutoSave, kNvfAutoSave}, {kNvMultiIo, kNvfMultiIo},
                     {kNvMonoPair, kNvfMonoPair},   {kNvSurround, kNvfSurround}, {kNvFixVertical, kNvfFixVertical},
                     {kNvOutputMono, kNvfOutputMono}};
        for (const auto& b : boxes) CheckDlgButton(b.id, (c_.nv_Flags & b.bit) ? BST_CHECKED : BST_UNCHECKED);
        appendName_ = true;
        // Must follow the loop above, because OnSurround clears the two other device boxes, which
        // the loop may have checked from the stored flags.
        if (c_.nv_Flags & kNvfSurround) OnSurround();
        // Opens wide if any device option is stored, so that an active setting is not hidden
        // behind the Advanced button.
        SetExpanded((c_.nv_Flags & (kNvfMultiIo | kNvfMonoPair | kNvfSurround)) != 0);
        RefreshFolderLine();
        ui::SetFocus(GetDlgItem(kNvName));
        // False tells the dialog manager that the focus has already been set; true would let it
        // move the focus to its default control.
        return false;
    }

    // Handles the notifications that link controls to each other and passes the rest to the base
    // class. Returning true ends the handling of a command.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_CHANGE) && i == kNvName) {
            // Editing the name brings it back into the folder line after OnBrowse has switched it
            // off.
            appendName_ = true;
            RefreshFolderLine();
            return true;
        }
        // Leaving the custom field selects the Custom button, index 4, so a typed number counts
        // without a click on the button.
        if (code == int(EN_KILLFOCUS) && i == kNvCustomTracks) {
            SetRadio(kNvTrackIds, 5, 4);
            return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kNvTemplate) {
            OnTemplate();
            return true;
        }
        if (code == int(BN_CLICKED)) {
            // Does not return, so a track button still reaches the base class through the default
            // case below.
            if (IndexOf(kNvTrackIds, 5, i) >= 0) OnTrackButton();
            switch (i) {
                case kNvBrowse: OnBrowse(); return true;
                case kNvHistory: OnHistory(); return true;
                case kNvSubfolder: RefreshFolderLine(); return true;
                case kNvSurround:
                    if (IsDlgButtonChecked(kNvSurround) == BST_CHECKED) OnSurround();
                    return true;
                // Multi IO and mono pair each exclude surround, but not each other. Unchecking one
                // of them restores nothing.
                case kNvMultiIo:
                case kNvMonoPair:
                    if (IsDlgButtonChecked(i) == BST_CHECKED) CheckDlgButton(kNvSurround, BST_UNCHECKED);
                    return true;
                case kNvAdvanced: SetExpanded(true); return true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Reads the controls into c_ and closes. The custom track count is tested before anything is
    // stored, so a rejected OK leaves c_ unchanged and the dialog open with the focus on that
    // field.
    void OnOK() override {
        bool ok = false;
        const int custom = GetDlgItemInt(kNvCustomTracks, &ok);
        if (!ok || custom < 0 || custom > kNvMaxCustomTracks) {
            ui::SetFocus(GetDlgItem(kNvCustomTracks));
            return;
        }
        const int minutes = GetDlgItemInt(kNvMinutes, &ok);
        // Unreadable minutes do not block OK; they become 0, which ClampNewVipMinutes later raises
        // to 1.
        c_.nv_Minutes = ok ? minutes : 0;
        c_.nv_CustomTracks = custom;
        c_.nv_Name = GetDlgItemText(kNvName);
        c_.nv_TrackButton = RadioOf(kNvTrackIds, 5, c_.nv_TrackButton);
        c_.nv_RateButton = RadioOf(kNvRateIds, 6, c_.nv_RateButton);
        c_.nv_LengthButton = RadioOf(kNvLengthIds, 4, c_.nv_LengthButton);
        c_.nv_UnitButton = RadioOf(kNvUnitIds, 9, c_.nv_UnitButton);
        // The two hidden boxes from OnInitDialog are left out here, so their bits pass through
        // nv_Flags unchanged.
        const struct {
            int32_t id;
            uint32_t bit;
        } boxes[] = {{kNvGrid, kNvfGrid},           {kNvSnap, kNvfSnap},         {kNvAutoCrossfade, kNvfAutoCrossfade},
                     {kNvLockRecorded, kNvfLockRecorded}, {kNvAutoSave, kNvfAutoSave}, {kNvMultiIo, kNvfMultiIo},
                     {kNvMonoPair, kNvfMonoPair},   {kNvSurround, kNvfSurround}};
        for (const auto& b : boxes)
            c_.nv_Flags = IsDlgButtonChecked(b.id) == BST_CHECKED ? (c_.nv_Flags | b.bit) : (c_.nv_Flags & ~b.bit);
        c_.nv_Flags = IsDlgButtonChecked(kNvSubfolder) == BST_CHECKED ? (c_.nv_Flags & ~kNvfNoSubfolder)
                                                                       : (c_.nv_Flags | kNvfNoSubfolder);
        EndDialog(IDOK);
    }

private:
    static int IndexOf(const int32_t* ids, int n, int32_t id) {
        for (int k = 0; k < n; ++k)
            if (ids[k] == id) return k;
        return -1;
    }
    // Checks one button and clears the others. An index outside the table, such as 6 for the
    // rates, leaves them all unchecked.
    void SetRadio(const int32_t* ids, int n, int chosen) {
        for (int k = 0; k < n; ++k) CheckDlgButton(ids[k], k == chosen ? BST_CHECKED : BST_UNCHECKED);
    }
    // A choice without a button (rate 192000) stays while no button is checked.
    int RadioOf(const int32_t* ids, int n, int current) const {
        for (int k = 0; k < n; ++k)
            if (IsDlgButtonChecked(ids[k]) == BST_CHECKED) return k;
        return current;
    }

    // Normalises the folder, records it in the history and rebuilds the visible line. It runs on
    // every name edit too, which adds no duplicates because AddNewVipHistory moves an existing
    // entry to the front. The name goes into the displayed text only: with "/p/" and "NEW" the
    // line reads "/p/NEW" while nv_Folder stays "/p/".
    void RefreshFolderLine() {
        c_.nv_Folder = WithSlash(c_.nv_Folder);
        AddNewVipHistory(&c_.nv_History, c_.nv_Folder);
        std::string line = c_.nv_Folder;
        if (IsDlgButtonChecked(kNvSubfolder) == BST_CHECKED && appendName_) line += GetDlgItemText(kNvName);
        SetDlgItemText(kNvFolder, line.c_str());
    }

    void OnBrowse() {
        char folder[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", c_.nv_Folder.c_str());
        if (!BrowseForFolder(kStrBrowseTitle, folder, nullptr, Handle())) return;
        c_.nv_Folder = folder;
        // Shows the picked folder exactly as chosen. The name stays off the line, even if the
        // subfolder box is toggled, until the name is edited.
        appendName_ = false;
        RefreshFolderLine();
    }

    void OnHistory() {
        std::vector<ui::MenuItem> items;
        for (size_t k = 0; k < c_.nv_History.size(); ++k)
            items.push_back({c_.nv_History[k], UINT(kHistoryCommand + k), 0, {}});
        if (items.empty()) return;
        ui::RegisterMenu("POPUP_NEWVIPHISTORY", items);
        RECT r{};
        ui::GetWindowRect(GetDlgItem(kNvHistory), &r);
        HWND self = Handle();
        const int cmd = ui::TrackPopupMenu("POPUP_NEWVIPHISTORY", ui::TPM_RETURNCMD, r.left, r.bottom, self);
        // The popup runs its own message loop, so the dialog may be gone when it returns; the
        // window test has to come before any member is read. A dismissed menu returns 0, which
        // falls below the base id.
        if (!ui::IsWindow(self) || cmd < int(kHistoryCommand) || cmd >= int(kHistoryCommand + c_.nv_History.size()))
            return;
        // Copies the string before RefreshFolderLine reorders the history. Command 34002, for
        // example, picks entry 2.
        c_.nv_Folder = c_.nv_History[size_t(cmd) - kHistoryCommand];
        RefreshFolderLine();
    }

    // A template replaces the manual settings, so choosing one disables their controls, and going
    // back to row 0 enables them again. A missing selection (-1) counts as no template. Values
    // already in the disabled controls are kept.
    void OnTemplate() {
        const int index = int(ui::SendDlgItemMessage(Handle(), kNvTemplate, CB_GETCURSEL, 0, 0));
        c_.nv_Template = index > 0 && size_t(index) <= c_.nv_Templates.size() ? c_.nv_Templates[size_t(index) - 1] : "";
        const bool on = c_.nv_Template.empty();
        auto enable = [&](const int32_t* ids, int n) {
            for (int k = 0; k < n; ++k) ui::EnableWindow(GetDlgItem(ids[k]), on);
        };
        enable(kNvTrackIds, 5);
        enable(kNvRateIds, 6);
        enable(kNvLengthIds, 4);
        enable(kNvUnitIds, 9);
        const int32_t others[] = {kNvCustomTracks, kNvMinutes,  kNvGrid,    kNvSnap,    kNvAutoCrossfade,
                                  kNvLockRecorded, kNvAutoSave, kNvMultiIo, kNvMonoPair, kNvSurround};
        enable(others, int(std::size(others)));
    }

    // Clicking any track button changes the name NEW_LR.VIP, in any letter case, to NEW.VIP. Other
    // names are left alone.
    void OnTrackButton() {
        const std::string name = GetDlgItemText(kNvName);
        if (strcasecmp(name.c_str(), "NEW_LR.VIP") == 0) SetDlgItemText(kNvName, "NEW.VIP");
    }

    // Surround needs six tracks, so this selects Custom, enters 6 and clears the two options that
    // exclude it.
    void OnSurround() {
        SetRadio(kNvTrackIds, 5, 4);
        SetDlgItemText(kNvCustomTracks, "6");
        CheckDlgButton(kNvMultiIo, BST_UNCHECKED);
        CheckDlgButton(kNvMonoPair, BST_UNCHECKED);
    }

    // Changes the width only; height and position stay. The border is measured as window width
    // minus client width and added, because the dialog units describe the client area. The
    // Advanced button hides once the dialog is wide, and no control here narrows it again.
    void SetExpanded(bool expanded) {
        RECT r{};
        ui::GetWindowRect(Handle(), &r);
        RECT client{};
        ui::GetClientRect(Handle(), &client);
        const int frame = (r.right - r.left) - (client.right - client.left);
        const int width = ui::DialogUnitsToPixelsX(expanded ? kExpandedWidth : kCompactWidth) + frame;
        ui::SetWindowPos(Handle(), nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
        ui::ShowWindow(GetDlgItem(kNvAdvanced), expanded ? SW_HIDE : SW_SHOW);
    }

    // Whether the folder line may end in the project name. The subfolder box must be checked as
    // well.
    bool appendName_ = true;
};

}  // namespace

// Finds the unit button for stored flags. The first match wins if several bits are set, and no
// match gives 0, Samples. The two alternative time code bits share button 2, so storing that
// button again through NewVipUnitBit yields plain kNvfTimeCode.
int32_t NewVipUnitButton(uint32_t flags) {
    if (flags & kNvfMilliseconds) return 1;
    if (flags & (kNvfTimeCode | kNvfTimeCodeAlt1 | kNvfTimeCodeAlt2)) return 2;
    if (flags & kNvfTimeCodeMs) return 3;
    if (flags & kNvfBars) return 4;
    if (flags & kNvfCd) return 5;
    if (flags & kNvfFeet16) return 6;
    if (flags & kNvfFeet35) return 7;
    if (flags & kNvfHms) return 8;
    return 0;
}

uint32_t NewVipUnitBit(int32_t button) { return button >= 0 && button < 9 ? kUnitBits[button] : kNvfSamples; }

// Keeps the option bits, drops everything else from the old flags and adds the bit of the chosen
// button. An invalid button stores Samples.
uint32_t NewVipStoredFlags(uint32_t flags, int32_t unitButton) {
    return (flags & kNvfOptionBits) | NewVipUnitBit(unitButton);
}

// Maps the track button to a layout number. An index out of range gets 6, the same as the 4 Tracks
// button.
int32_t NewVipLayout(int32_t trackButton) {
    static const int32_t kLayouts[5] = {4, 5, 6, 7, 9};
    return trackButton >= 0 && trackButton < 5 ? kLayouts[trackButton] : 6;
}

// Limits minutes to what fits in kNvMaxLength samples at this rate, rounded down to whole minutes.
// The upper bound is kept at 1 or more because std::clamp requires low <= high; a rate of zero or
// less skips the division and yields 1.
int32_t ClampNewVipMinutes(int32_t minutes, int32_t rate) {
    const int32_t most = rate > 0 ? int32_t(kNvMaxLength / rate / 60) : 1;
    return std::clamp(minutes, 1, std::max(most, 1));
}

// Length in samples: button 1 at 44100 gives 44100 * 600 = 26460000. The 64-bit cast comes before
// the multiplication because at 192000 a custom length of 187 minutes would already exceed 32
// bits.
int64_t NewVipLengthSamples(int32_t lengthButton, int32_t rate, int32_t minutes) {
    switch (lengthButton) {
        case 0: return int64_t(rate) * 60;
        case 1: return int64_t(rate) * 600;
        case 2: return int64_t(rate) * 3600;
        // The final limit still matters after clamping, since the clamp never goes below one
        // minute even if that minute is longer than kNvMaxLength.
        case 3: return std::min<int64_t>(int64_t(rate) * ClampNewVipMinutes(minutes, rate) * 60, kNvMaxLength);
        default: return 441000;
    }
}

// Keeps the newest folder first and each folder once, ignoring letter case. With /a/ and /b/
// stored, adding "/B" gives /B/, /a/. The list is cut at the end, so the oldest entries drop out.
void AddNewVipHistory(std::vector<std::string>* history, const std::string& folder) {
    // A separate copy, so the comparison and insertion stay valid even if the caller passes a
    // reference to an element of the same vector.
    const std::string entry = WithSlash(folder);
    if (entry.empty()) return;
    history->erase(std::remove_if(history->begin(), history->end(),
                                  [&](const std::string& h) { return strcasecmp(h.c_str(), entry.c_str()) == 0; }),
                   history->end());
    history->insert(history->begin(), entry);
    if (history->size() > size_t(kNvMaxHistory)) history->resize(size_t(kNvMaxHistory));
}

// Returns the first free name in the order NEW, NEW1, NEW2. A name is taken when its project file
// exists inside a subfolder of the same name: with NEW/NEW.VIP and NEW1/NEW1.VIP present the
// result is NEW2. A subfolder without that file counts as free.
std::string ProposeNewVipName(const std::string& folder) {
    const std::string base = WithSlash(folder);
    if (!plat::FileExists((base + "NEW/NEW.VIP").c_str())) return "NEW";
    for (int n = 1;; ++n) {
        const std::string name = "NEW" + std::to_string(n);
        if (!plat::FileExists((base + name + "/" + name + ".VIP").c_str())) return name;
    }
}

// Shows the dialog and returns its answer. The caller's choices other than the history change only
// on IDOK; a null pointer counts as Cancel.
int32_t RunNewVipDialog(NewVipChoices* choices) {
    if (!choices) return IDCANCEL;
    // Comes before the dialog runs because the dialog refers to its template by kNewVipDialogId.
    RegisterNewVipTemplate();
    CNewVip d(choices);
    const int32_t answer = d.DoModal();
    // The history is kept on Cancel too: it is the dialog's, not the project's.
    choices->nv_History = d.c_.nv_History;
    if (answer == IDOK) *choices = d.c_;
    return answer;
}
