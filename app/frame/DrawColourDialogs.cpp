/*
 * Runs two settings dialogs, one for the two draw modes and one for the program's colours, on top
 * of functions that store, load and save the same values without a dialog. The draw mode dialog
 * edits private copies and writes them on OK, while the colour dialog applies a picked or loaded
 * colour at once and puts the old set back on Cancel. Tables describe the controls; the same rows
 * build the templates, fill the dialogs and read them back. Choosing another page in the strip
 * acts as OK, and that page's command is posted to the frame once the dialog is gone.
 */
#include "app/frame/DrawColourDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/settings/App.h"
#include "app/frame/ColourCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/Settings.h"
#include "controls/ColorButton.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/services/AnalyzerService.h"
#include "core/ProgramState.h"
#include "core/services/AnalysisService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/UserServices.h"
#include "dialogs/PageStrip.h"
#include "ui/edit/DialogKit.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "view/DrawModes.h"
#include "view/VipSkin.h"
#include "view/Redraw.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kDrawModeDialog = 122, kColourDialog = 2159;
constexpr int32_t kDmCombo = 1171, kDmActive = 1172, kDmThreshold = 562, kDmSegment = 597;
constexpr int32_t kSegmentMinMs = 10, kSegmentMaxMs = 10000;
constexpr int32_t kCsLoad = 114, kCsSave = 746, kCsPresets = 483, kCsDelete = 194, kCsRestoreLast = 116,
                  kCsRestoreOriginal = 117, kCsAutoRecord = 723;
// Stored inverted: the bit is set while the check box is off.
constexpr uint32_t kFlags2AutoRecordColours = 0x2000;
// This slot gets a button but no label, and the button is hidden when the dialog opens. Its colour
// still takes part when the set is read, applied or restored.
constexpr int32_t kHiddenSwatch = 733;
constexpr uint32_t kSkinNoGradients = 0x2;  // the crossfade editor's background has no swatch
constexpr int32_t kStrLoadProfile = 20008, kStrProfileFilter = 20009, kStrSaveProfile = 20010;
constexpr char kProfileFilter[] = "Color Profil files (*.col)|*.col;|All files(*.*)|*.*||";

// VIP projects first, then wave projects. f is a plain function pointer, so a lambda passed here
// cannot capture, and it must leave the list as it is because the next node is read after the
// call.
void DrawColourDialogsForEachProject(void (*f)(ProjektInfo*)) {
    if (!Global) return;
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) f(FromNode<ProjektInfo>(n));
}
void RedrawAll() {
    DrawColourDialogsForEachProject([](ProjektInfo* pi) { RedrawProjectWindow(pi, nullptr, 0); });
}

// ---- draw modes ---------------------------------------------------------------------------------

struct FlagControl {
    uint32_t mask;
    int32_t control;
    const char* text;
    // The box is worded the other way round from the bit: ticked means the bit is clear.
    bool inverted;
    // No control is made for it, and Fold leaves its bit as it was.
    bool hidden;
};
// The visible rows fill two columns in this order, left before right. Draw Samples, Buttons/Slider
// and Peak Meters are also used by their bare ids 125, 138 and 298 in OnCmdMsg and Enable, so a
// new id here has to be changed there too.
const FlagControl kFlagControls[] = {
    {kDmDrawSamples, 125, "Draw Samples", false, false},
    {kDmObjectName, 126, "Object Name", false, false},
    {kDmProjectName, 127, "Project Name", false, false},
    {kDmGroupNumber, 128, "Group Number", false, false},
    {kDmBackground, 136, "Background", false, false},
    {kDmHalve, 148, "Halve", false, false},
    {kDmButtons, 138, "Buttons/Slider", false, false},
    {kDmVertical, 242, "Display Vertically", false, true},
    {kDmPeakMeters, 298, "Peak Meters", false, false},
    {kDmMouseCursors, 244, "Change Mouse Cursors", false, false},
    {kDmSecondClick, 246, "2nd click for object movement (protection against unintentional movement)", false, false},
    {kDmShowBorder, 248, "Show Border", false, false},
    {kDmSeparateStereo, 250, "Separate Stereo", false, false},
    {kDmNoProperties, 139, "Object Properties", true, false},
    {kDmNoBorderScroll, 252, "VIP Border Scroll.", true, false},
    {kDmLockButton, 141, "Object Lock Button", false, false},
    {kDmMoveThreshold, 499, "Move Thresh.", false, false},
    {kDmLargeHandles, 143, "Large Object Handles", false, false},
    {kDmNoFadeScale, 257, "Scale with Fades/Curves", true, false},
    {kDmHighlightCrossfades, 258, "Highlight Crossfades", false, false},
    {kDmOffsetRatioHandle, 262, "Handle for OffsetRatio", false, true},
    {kDmSizeLock, 254, "Lock VIP size against ZoomOut", false, false},
    {kDmNoArrangementText, 268, "Arrangement Text", true, false},
    {kDmNoDrawWhileMove, 270, "Draw while Move", true, false},
};
struct Choice {
    uint32_t mask;
    int32_t control;
    const char* text;
};
// First match wins; the last (mask 0) is the default.
const Choice kStyles[] = {{kDmTransparent, 3858, "Transparent"}, {kDmEnvelopeOnly, 3857, "Envelope only"},
                          {kDmInterleaved, 3859, "Interleaved"}, {0, 3856, "Standard"}};
// Kept in a set of its own beside kStyles: one style and one colour choice are in force together.
const Choice kColourChoices[] = {{kDmRedBlue, 266, "Red/Blue alternation"}, {kDmComparisonColours, 264, "Comparisonics colors"},
                                 {kDmGroupColours, 272, "Group colors"}, {0, 256, "Default color settings"}};
// Entry 0 gets no control: the loops that build the template and read it back start at 1, so the
// order matters, and the Audio Marker bit passes through an edit unchanged.
const Choice kSecond[] = {{kDdAudioMarker, 145, "Audio Marker"}, {kDdEnvelope, 274, "Draw Envelope"},
                          {kDdGrayMuted, 4119, "Gray out muted objects/tracks"}};
// These have an effect on drawn samples, so Enable greys them while Draw Samples is not ticked.
const int32_t kWaveformControls[] = {148, 250, 257, 256, 266, 272, 274, 4119, 264, 3856, 3857, 3858, 3859};

void RegisterDrawMode() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDrawModeDialog, "Draw Mode / Properties in Virtual Projects", 400, 250);
    dialogs::AddPageStripItems(t, 4, 4);
    t.items.push_back(Item(ControlKind::kComboDropList, kDmCombo, "", 70, 6, 90, 12));
    t.items.push_back(Item(ControlKind::kCheckBox, kDmActive, "activate this drawmode (use Tab to switch drawmodes in program)", 170, 7, 225, 10));
    int i = 0;
    for (const FlagControl& f : kFlagControls) {
        if (f.hidden) continue;
        // i counts the controls made so far, so a hidden row leaves no gap. Peak Meters comes with
        // i = 7: column 1, row 3, which puts it at x = 235, y = 57.
        const int col = i % 2, row = i / 2;
        t.items.push_back(Item(ControlKind::kCheckBox, f.control, f.text, 70 + col * 165, 24 + row * 11, 160, 10));
        ++i;
    }
    // The first line below the flag boxes; a half-filled row counts in full. 22 visible controls
    // make 11 rows, so y = 24 + 121 + 4 = 149.
    const int y = 24 + ((i + 1) / 2) * 11 + 4;
    // WS_GROUP on the first button of a set starts a new radio group. The first check box after
    // the second set carries it too, which ends that group.
    for (int k = 0; k < 4; ++k)
        t.items.push_back(Item(ControlKind::kRadioButton, kStyles[k].control, kStyles[k].text, 70, y + k * 11, 90, 10,
                               k == 0 ? WS_GROUP : 0));
    for (int k = 0; k < 4; ++k)
        t.items.push_back(Item(ControlKind::kRadioButton, kColourChoices[k].control, kColourChoices[k].text, 165, y + k * 11,
                               100, 10, k == 0 ? WS_GROUP : 0));
    for (int k = 1; k < 3; ++k)
        t.items.push_back(Item(ControlKind::kCheckBox, kSecond[k].control, kSecond[k].text, 270, y + (k - 1) * 11, 125, 10,
                               k == 1 ? WS_GROUP : 0));
    t.items.push_back(Item(ControlKind::kEdit, kDmThreshold, "", 270, y + 26, 40, 12));
    t.items.push_back(Item(ControlKind::kStatic, editui::kStaticId, "Colour waveform segment (ms):", 70, y + 50, 120, 10));
    t.items.push_back(Item(ControlKind::kEdit, kDmSegment, "", 195, y + 48, 40, 12));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 280, 230, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 340, 230, 55, 14));
    ui::RegisterDialogTemplate(t);
}

// Edits both draw modes through one set of controls. Show fills the controls from the mode in
// shown_ and Fold takes them back into it, so Fold has to run before shown_ changes and before
// anything is stored. Cancel needs no undo, since the mode table and the settings are not touched
// before OnOK.
class CDrawMode : public ui::Dialog {
public:
    CDrawMode(ProjektInfo* pi) : ui::Dialog(kDrawModeDialog), pi_(pi) {
        // A project stores 2 or 3 for the same two modes in the VIP view, so 3 becomes 1 here.
        // Without a project there is no active mode.
        active_ = pi ? (pi->pi_DrawMode >= 2 ? pi->pi_DrawMode - 2 : pi->pi_DrawMode) : -1;
        for (int m = 0; m < 2; ++m) {
            flags_[m] = DrawModeTable[m].dm_ObjectFlags;
            second_[m] = DrawModeTable[m].dm_DisplayFlags;
            threshold_[m] = DrawModeTable[m].dm_MoveThreshold;
        }
    }
    // Command of the page picked in the strip, 0 when the dialog was closed otherwise; read after
    // DoModal returns.
    uint32_t posted_ = 0;

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        strip_.Attach(Handle(), dialogs::kPsDrawmode);
        for (const char* s : {"Drawmode 1", "Drawmode 2"}) SendItem(kDmCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // Without a project active_ is -1, and the dialog opens on Drawmode 2.
        shown_ = active_ == 0 ? 0 : 1;
        SendItem(kDmCombo, CB_SETCURSEL, WPARAM(shown_), 0);
        if (!pi_) ui::EnableWindow(ui::GetDlgItem(Handle(), kDmActive), false);
        SetDlgItemText(kDmSegment, std::to_string(ColourWaveformBlockMs).c_str());
        Show();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t c = int32_t(id);
        if (dialogs::IsPageStripButton(c) && code == int(BN_CLICKED)) {
            if (c == dialogs::kPsDrawmode) {
                // The click may have changed the button of the page already open, so its mark is
                // set again.
                dialogs::CheckPageStrip(Handle(), dialogs::kPsDrawmode);
            } else {
                // Another page leaves through OnOK, so the edits are kept; the command itself
                // waits until the dialog is closed.
                posted_ = dialogs::PageStripCommand(c);
                OnOK();
            }
            return true;
        }
        if (c == kDmCombo && code == int(CBN_SELCHANGE)) {
            // Before shown_ moves on, or the edits would land in the newly chosen mode.
            Fold();
            shown_ = int32_t(SendItem(kDmCombo, CB_GETCURSEL, 0, 0)) == 0 ? 0 : 1;
            Show();
            return true;
        }
        if (code == int(BN_CLICKED)) {
            if (c == kDmActive) {
                // With two modes, taking the tick away makes the other one active: with mode 0
                // shown and active, a click sets active_ to 1 and clears the box.
                active_ = active_ == 0 ? 1 : 0;
                CheckDlgButton(kDmActive, active_ == shown_ ? 1 : 0);
                return true;
            }
            // Both boxes decide what else can be used. The click then goes on to the base class,
            // as no return follows.
            if (c == 125 || c == 138) Enable();
            // Choosing the Transparent style also moves the colour choice to Red/Blue alternation;
            // the user can still pick another one afterwards.
            if (c == kStyles[0].control) Check(kColourChoices, kDmRedBlue);
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // Brings the edits of the shown mode into the copies; the other mode was folded when the
        // combo box left it. The redraw comes after all the storing, so the windows are drawn with
        // the new modes.
        Fold();
        StoreDrawModes(flags_, second_, threshold_);
        if (pi_) SetProjectDrawMode(pi_, active_);
        StoreSegment();
        RedrawAll();
        ui::Dialog::OnOK();
    }

private:
    ProjektInfo* pi_;
    // active_ is the mode the project uses, shown_ the one the controls display; the "activate"
    // box is ticked when the two are equal.
    int32_t active_ = -1, shown_ = 0;
    // Working copies of both modes, indexed like DrawModeTable.
    uint32_t flags_[2], second_[2];
    int32_t threshold_[2];
    dialogs::PageStripButtons strip_;

    LRESULT SendItem(int32_t id, UINT m, WPARAM w, LPARAM l) { return ui::SendDlgItemMessage(Handle(), id, m, w, l); }
    // The colour waveforms are rebuilt when the project shows them; all of them when the
    // length changed.
    void StoreSegment() {
        if (!ui::GetDlgItem(Handle(), kDmSegment)) return;
        char text[32] = {};
        GetDlgItemText(kDmSegment, text, sizeof text);
        // Text that is no number reads as 0 and becomes 10 ms; 20000 becomes 10000.
        const int32_t ms = std::clamp(int32_t(std::strtol(text, nullptr, 10)), kSegmentMinMs, kSegmentMaxMs);
        // Compared before the assignment below, which would otherwise hide the change.
        const bool changed = ms != ColourWaveformBlockMs;
        ColourWaveformBlockMs = ms;
        if (pi_ && svc::analysis::IsColorWaveformEnabled(pi_)) svc::analysis::RefreshAllColorWaveforms(changed ? 1 : 0);
    }
    bool Ticked(int32_t id) { return IsDlgButtonChecked(id) != 0; }
    template <size_t N>
    void Check(const Choice (&choices)[N], uint32_t flags) {
        // done lets one button at most be ticked, even when the flags hold several bits of the
        // set. With kDmTransparent and kDmInterleaved both set, Transparent is ticked while
        // Interleaved and Standard are cleared.
        bool done = false;
        for (const Choice& ch : choices) {
            const bool on = !done && (ch.mask == 0 || (flags & ch.mask));
            CheckDlgButton(ch.control, on ? 1 : 0);
            done = done || on;
        }
    }
    template <size_t N>
    uint32_t Chosen(const Choice (&choices)[N]) {
        for (const Choice& ch : choices)
            if (Ticked(ch.control)) return ch.mask;
        // The same answer as for the last choice, whose mask is 0, so a set with nothing ticked
        // falls back to its default.
        return 0;
    }

    void Show() {
        const uint32_t f = flags_[shown_];
        // The comparison with inverted turns the state round: with kDmNoProperties set, true !=
        // true gives false and "Object Properties" is shown without a tick.
        for (const FlagControl& c : kFlagControls) CheckDlgButton(c.control, ((f & c.mask) != 0) != c.inverted ? 1 : 0);
        Check(kStyles, f);
        Check(kColourChoices, f);
        for (const Choice& ch : kSecond) CheckDlgButton(ch.control, (second_[shown_] & ch.mask) ? 1 : 0);
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", double(threshold_[shown_]));
        SetDlgItemText(kDmThreshold, text);
        CheckDlgButton(kDmActive, active_ == shown_ ? 1 : 0);
        // Last, because it reads the ticks just set.
        Enable();
    }
    void Enable() {
        // Follows the ticks in the dialog, not flags_, so it is right before a Fold as well.
        const bool samples = Ticked(125);
        for (int32_t id : kWaveformControls) ui::EnableWindow(ui::GetDlgItem(Handle(), id), samples);
        ui::EnableWindow(ui::GetDlgItem(Handle(), 298), Ticked(138));
    }
    // The controls back into the shown mode (bits without a control pass through).
    void Fold() {
        uint32_t f = flags_[shown_];
        for (const FlagControl& c : kFlagControls) {
            // A row without a control reads as not ticked and would wipe its bit, so it is
            // skipped.
            if (!ui::GetDlgItem(Handle(), c.control) || c.hidden) continue;
            if (Ticked(c.control) != c.inverted) f |= c.mask;
            else f &= ~c.mask;
        }
        // Peak meters go with the buttons: their box may still be ticked while it is greyed, and
        // the bit must not survive then.
        if (!(f & kDmButtons)) f &= ~uint32_t(kDmPeakMeters);
        // All bits of both radio sets go before the chosen ones come in. A leftover bit from an
        // earlier table row would win over the new choice at the next Show.
        f &= ~uint32_t(kDmTransparent | kDmEnvelopeOnly | kDmInterleaved | kDmRedBlue | kDmComparisonColours | kDmGroupColours);
        f |= Chosen(kStyles) | Chosen(kColourChoices);
        flags_[shown_] = f;
        // Clears just the two bits that have a box; the rest of the word stays.
        uint32_t s = second_[shown_] & ~uint32_t(kDdEnvelope | kDdGrayMuted);
        for (int k = 1; k < 3; ++k)
            if (Ticked(kSecond[k].control)) s |= kSecond[k].mask;
        second_[shown_] = s;
        char text[32] = {};
        GetDlgItemText(kDmThreshold, text, sizeof text);
        // Text that is no number counts as 0, and negative input is raised to 0.
        threshold_[shown_] = std::clamp(std::atoi(text), 0, 100000);
    }
};

void PostPage(uint32_t command) {
    ui::FrameWindow* f = ui::GetMainFrame();
    // Posted rather than sent, so the next page opens from the message loop and not from inside
    // this call. 0 means no page was chosen.
    if (command && f) ui::PostMessage(f->Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// ---- colours -------------------------------------------------------------------------------------

struct ColourSlot {
    int32_t button;
    const char* label;
    // Returns the address inside the record it is given, so one row serves both the live Settings
    // and the temporary copy ReadColourProfile fills.
    int32_t* (*field)(ProgramSettings&);
    // The value that "Restore Original Setup" puts back.
    int32_t builtin;
    // Set for the labels that are hidden along with their swatch; the others share the static id.
    int32_t labelId = editui::kStaticId;
};
// Without a capture the lambda converts to the function pointer in ColourSlot. The visualization
// colours come from the first Visu record.
#define KOR_COLOUR(member) [](ProgramSettings& s) { return &s.Colors.member; }
#define KOR_VISU(member) [](ProgramSettings& s) { return &s.Visu[0].member; }
// The row number is the index in every colour array of this file, from colours_ and backup_ to the
// arguments of ApplyColourSet, so a caller's array has to follow this order. Values are COLORREFs
// with red in the lowest byte: 0x0000FF is red and 0x00FFFF yellow.
const ColourSlot kSlots[kProgramColourCount] = {
    {724, "Sample Foreground", KOR_COLOUR(ForeGround), 0x41B5F3},
    {725, "Sample Envelope", KOR_COLOUR(Envelopes), 0x000000},
    {726, "Object/Sample Background (top)", KOR_COLOUR(BackGround), 0xEED5CA},
    {727, "Object/Sample Background (bottom)", KOR_COLOUR(BackGround2), 0xA06B5F, 4173},
    {728, "Selected Object Background (top)", KOR_COLOUR(SelectedObjectColor), 0x5050FF},
    {729, "Selected Object Background (bottom)", KOR_COLOUR(SelectedObjectColor2), 0x0000FF, 4174},
    {730, "Arrangement Background (top)", KOR_COLOUR(VipBackground), 0xA49090},
    {731, "Arrangement Background (bottom)", KOR_COLOUR(VipBackground2), 0xC0B6B6},
    {732, "Arrangement Background (transparent)", KOR_COLOUR(VipBackgroundTransparent), 0x000000},
    {733, "Arrangement Background (Crossfade Editor)", KOR_COLOUR(VipBackgroundCrossFade), 0xDCDCDC},
    {734, "Arrangement Background (Crossfades)", KOR_COLOUR(HighlightCrossFadeBackGround), 0x11FFCA},
    {735, "Volume Curve", KOR_COLOUR(RubberBands), 0x00FFFF},
    {736, "Pan Curve", KOR_COLOUR(PanoramaRubberBands), 0xFFFF00},
    {737, "Grid", KOR_COLOUR(Grid), 0x202020},
    {738, "Visualization Foreground", KOR_VISU(OsciWaveColor), 0x00FF00},
    {739, "Visualization Background", KOR_VISU(OsciBackColor), 0x000000},
    {740, "Visualization Grid", KOR_VISU(OsciGridColor), 0xC0C0C0},
    {741, "Time Display Foreground", KOR_COLOUR(TimeWindowFont), 0xD2D2D2},
    {742, "Time Display Background", KOR_COLOUR(TimeWindowBack), 0x000000},
    {743, "Visualization Peak top", KOR_VISU(OsciPeakColor2), 0x0B36F0},
    {744, "Visualization Peak mid", KOR_VISU(OsciPeakColor1), 0x54CAF0},
    {745, "Visualization Peak bottom", KOR_VISU(OsciPeakColor0), 0x5B9C3C},
};
#undef KOR_COLOUR
#undef KOR_VISU

class Swatch : public controls::CColorButton {
public:
    // Redraws the button with the new colour; it reports nothing back, so filling the swatches
    // does not count as a user's choice.
    void SetFace(COLORREF c) {
        m_face = c;
        ui::InvalidateRect(Handle(), nullptr, false);
    }
};

void RegisterColourSetup() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kColourDialog, "Colors", 400, 230);
    dialogs::AddPageStripItems(t, 4, 4);
    for (int i = 0; i < kProgramColourCount; ++i) {
        // Fills a column of 11 before the next one starts: i = 12 gives column 1, row 1, so the
        // swatch is at x = 235, y = 22 and its label 24 units to the right.
        const int col = i / 11, row = i % 11;
        t.items.push_back(Item(ControlKind::kButton, kSlots[i].button, "", 70 + col * 165, 8 + row * 14, 20, 12));
        if (kSlots[i].button != kHiddenSwatch)
            t.items.push_back(Item(ControlKind::kStatic, kSlots[i].labelId, kSlots[i].label, 94 + col * 165, 10 + row * 14, 140, 10));
    }
    t.items.push_back(Item(ControlKind::kCheckBox, kCsAutoRecord, "Use automatic Sample colors for Record", 70, 166, 200, 10));
    t.items.push_back(Item(ControlKind::kComboDropList, kCsPresets, "", 70, 182, 110, 12));
    t.items.push_back(Item(ControlKind::kButton, kCsLoad, "&Load", 185, 181, 45, 14));
    t.items.push_back(Item(ControlKind::kButton, kCsSave, "&Save", 235, 181, 45, 14));
    t.items.push_back(Item(ControlKind::kButton, kCsDelete, "Delete", 285, 181, 45, 14));
    t.items.push_back(Item(ControlKind::kButton, kCsRestoreLast, "&Restore Last Setup", 70, 205, 90, 14));
    t.items.push_back(Item(ControlKind::kButton, kCsRestoreOriginal, "Restore Original Setup", 165, 205, 90, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 280, 210, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 340, 210, 55, 14));
    ui::RegisterDialogTemplate(t);
}

std::string PresetPath(const char* name) {
    char folder[kMaxPath] = {};
    controls::GetFxPresetFolder(folder);
    // Joined without a separator, so the folder has to end in one.
    return std::string(folder) + name;
}

// Edits the live settings: a picked or loaded colour goes through ApplyColourSet at once and shows
// in the open windows behind the dialog. colours_ mirrors the settings, backup_ holds the set
// found at the start, and applied_ tells Cancel whether there is something to undo.
class CColorSetup : public ui::Dialog {
public:
    CColorSetup() : ui::Dialog(kColourDialog) {
        ReadColourSet(colours_);
        std::memcpy(backup_, colours_, sizeof colours_);
    }
    uint32_t posted_ = 0;

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        strip_.Attach(Handle(), dialogs::kPsColors);
        for (int i = 0; i < kProgramColourCount; ++i) {
            // Owned by the dialog object, so a swatch outlives the button it is bound to while the
            // dialog is open.
            swatches_[i] = std::make_unique<Swatch>();
            swatches_[i]->Init(kSlots[i].button, Handle(), COLORREF(colours_[i]), RGB(0, 0, 0), 1);
        }
        // After Init, which needs the button to exist; hiding it leaves the slot in the set.
        ui::ShowWindow(ui::GetDlgItem(Handle(), kHiddenSwatch), SW_HIDE);
        // A skin without gradients has no bottom colours.
        if (VipSkin.vs_Switches & kSkinNoGradients)
            for (int32_t id : {727, 729, 4173, 4174}) ui::ShowWindow(ui::GetDlgItem(Handle(), id), SW_HIDE);
        // Inverted: a set bit leaves the box empty.
        CheckDlgButton(kCsAutoRecord, (uint32_t(Settings.Flags2) & kFlags2AutoRecordColours) ? 0 : 1);
        FillPresets();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t c = int32_t(id);
        if (dialogs::IsPageStripButton(c) && code == int(BN_CLICKED)) {
            if (c == dialogs::kPsColors) {
                dialogs::CheckPageStrip(Handle(), dialogs::kPsColors);
            } else {
                posted_ = dialogs::PageStripCommand(c);
                OnOK();
            }
            return true;
        }
        if (c == kCsPresets && code == int(CBN_SELCHANGE)) {
            char name[kMaxPath] = {};
            // Negative when nothing is selected; name then stays empty and nothing is loaded.
            const int i = int(ui::SendDlgItemMessage(Handle(), kCsPresets, CB_GETCURSEL, 0, 0));
            if (i >= 0) ui::SendDlgItemMessage(Handle(), kCsPresets, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
            // An entry that begins with a blank is no preset. The list shows names without the
            // extension, so it is added here.
            if (name[0] && name[0] != ' ') Load(PresetPath((std::string(name) + ".col").c_str()));
            return true;
        }
        // What follows handles button clicks; other notifications go to the base class.
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (int i = 0; i < kProgramColourCount; ++i)
            if (c == kSlots[i].button) {
                // A copy for the dialog, so a cancelled choice leaves the set as it was.
                COLORREF colour = COLORREF(colours_[i]);
                if (ui::ChooseColorDialog(Handle(), &colour)) {
                    colours_[i] = int32_t(colour & 0xFFFFFF);
                    // Applied right away, which is why applied_ has to be set for Cancel.
                    ApplyColourSet(colours_);
                    Refresh();
                    applied_ = true;
                }
                return true;
            }
        switch (c) {
            case kCsLoad: {
                std::string path;
                if (AskProfile(kStrLoadProfile, &path)) Load(path);
                return true;
            }
            case kCsSave: {
                std::string path;
                if (AskProfile(kStrSaveProfile, &path)) {
                    // Writes the live settings and not colours_; the two agree because colour
                    // changes in this dialog are applied at once. The list is filled again so that
                    // the new file shows up.
                    WriteColourProfile(path.c_str());
                    FillPresets();
                }
                return true;
            }
            case kCsDelete: DeletePreset(); return true;
            case kCsRestoreLast:
                // Back to the set found at the start, so there is nothing left for Cancel to undo.
                ApplyColourSet(backup_);
                ReadColourSet(colours_);
                Refresh();
                applied_ = false;
                return true;
            case kCsRestoreOriginal:
                // The built-in colours come from the table and not from the settings file. The bit
                // for automatic record colours is cleared together with them, and its box is
                // ticked to match.
                for (int i = 0; i < kProgramColourCount; ++i) colours_[i] = kSlots[i].builtin;
                Settings.Flags2 &= ~int32_t(kFlags2AutoRecordColours);
                CheckDlgButton(kCsAutoRecord, 1);
                ApplyColourSet(colours_);
                Refresh();
                applied_ = true;
                return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // The box takes effect here, unlike the colours, which are already in place and are
        // applied once more.
        if (IsDlgButtonChecked(kCsAutoRecord)) Settings.Flags2 &= ~int32_t(kFlags2AutoRecordColours);
        else Settings.Flags2 |= int32_t(kFlags2AutoRecordColours);
        ApplyColourSet(colours_);
        ui::Dialog::OnOK();
    }
    void OnCancel() override {
        // Without a change the windows are spared a needless recolouring and redraw.
        if (applied_) ApplyColourSet(backup_);
        ui::Dialog::OnCancel();
    }

private:
    int32_t colours_[kProgramColourCount], backup_[kProgramColourCount];
    // True while the live settings may differ from backup_.
    bool applied_ = false;
    std::unique_ptr<Swatch> swatches_[kProgramColourCount];
    dialogs::PageStripButtons strip_;

    // The file dialog in the preset folder with "colors.col"; the path gets ".col".
    static bool AskProfile(int32_t titleId, std::string* path) {
        char folder[kMaxPath] = {}, name[kMaxPath] = "colors.col";
        controls::GetFxPresetFolder(folder);
        // The folder is made first, so the file dialog can open in it even before a preset was
        // saved.
        plat::CreateFolders(folder);
        if (!controls::RequestFileNameFilter(titleId, folder, name, GetResString(kStrProfileFilter, kProfileFilter))) return false;
        std::string f = folder;
        // The file dialog may hand the folder back without its trailing slash.
        if (!f.empty() && f.back() != '/') f += '/';
        *path = ForceCol(f + name);
        return true;
    }
    static std::string ForceCol(std::string path) {
        // A dot counts as the start of an extension when it comes after the last slash: "/p/x.txt"
        // becomes "/p/x.col", while "/a.b/x" keeps its folder and becomes "/a.b/x.col".
        const size_t dot = path.rfind('.'), slash = path.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
        return path + ".col";
    }
    void Load(const std::string& path) {
        // ReadColourProfile applies the colours itself; here they are fetched back for the
        // swatches. A file that cannot be used changes nothing.
        if (!ReadColourProfile(path.c_str())) return;
        ReadColourSet(colours_);
        Refresh();
        applied_ = true;
    }
    void Refresh() {
        for (int i = 0; i < kProgramColourCount; ++i)
            if (swatches_[i]) swatches_[i]->SetFace(COLORREF(colours_[i]));
    }
    void FillPresets() {
        // Emptied first, so that a second filling does not list the presets twice.
        ui::SendDlgItemMessage(Handle(), kCsPresets, CB_RESETCONTENT, 0, 0);
        controls::FillPresetComboBox(Handle(), kCsPresets, "col");
    }
    void DeletePreset() {
        const int i = int(ui::SendDlgItemMessage(Handle(), kCsPresets, CB_GETCURSEL, 0, 0));
        char name[kMaxPath] = {};
        if (i < 0) return;
        ui::SendDlgItemMessage(Handle(), kCsPresets, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        if (!name[0] || std::strcmp(name, " ") == 0) return;
        // Anything but OK keeps the file.
        if (ShowMessage(GetResString(21437, "The preset will be deleted! Are you sure?"), kMbOkCancel) != kIdOk) return;
        plat::DeleteFile(PresetPath((std::string(name) + ".col").c_str()).c_str());
        FillPresets();
        // Moves to the entry before the deleted one: 3 becomes 2, and 0 stays 0. CB_SETCURSEL
        // sends no CBN_SELCHANGE, so the entry is marked without its colours being loaded.
        ui::SendDlgItemMessage(Handle(), kCsPresets, CB_SETCURSEL, WPARAM(std::max(0, i - 1)), 0);
    }
};

}  // namespace

int32_t SetProjectDrawMode(ProjektInfo* pi, int32_t mode) {
    if (!pi) return 0;
    // Takes either numbering: 3 is brought down to 1 and, for a VIP project in the VIP view,
    // raised to 3 again; elsewhere it stays 1. Values outside are clamped, so -1 ends as 0. The
    // number stored is returned, 0 without a project.
    if (mode >= 2) mode -= 2;
    mode = std::clamp(mode, 0, 1);
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) mode += 2;
    pi->pi_DrawMode = mode;
    return mode;
}

void StoreDrawModes(const uint32_t flags[2], const uint32_t second[2], const int32_t threshold[2]) {
    // The settings keep the words for the next start, and the loop below puts the same values into
    // the table used for drawing. ConfirmDrawModes runs once, after both modes are in place.
    Settings.ObjectDef1 = int32_t(flags[0]);
    Settings.ObjectDef2 = int32_t(flags[1]);
    Settings.DrawModeDef2_1 = int32_t(second[0]);
    Settings.DrawModeDef2_2 = int32_t(second[1]);
    Settings.MoveThresholdMillis1 = threshold[0];
    Settings.MoveThresholdMillis2 = threshold[1];
    for (int m = 0; m < 2; ++m) SetDrawModeWords(m, flags[m], second[m], threshold[m]);
    ConfirmDrawModes();
}

void RunDrawModeDialog(ProjektInfo* pi) {
    RegisterDrawMode();
    uint32_t posted = 0;
    {
        CDrawMode dlg(pi);
        dlg.DoModal();
        posted = dlg.posted_;
    }
    PostPage(posted);
}

void ReadColourSet(int32_t colours[kProgramColourCount]) {
    // Reads through the slot table, so the visualization colours come along with those of
    // Settings.Colors.
    for (int i = 0; i < kProgramColourCount; ++i) colours[i] = *kSlots[i].field(Settings);
}

void ApplyColourSet(const int32_t colours[kProgramColourCount]) {
    // Taken before the loop overwrites them: RecolourObjects finds the objects that follow the
    // defaults by comparing them with the old colours.
    const int32_t oldFg = Settings.Colors.ForeGround, oldBg = Settings.Colors.BackGround;
    for (int i = 0; i < kProgramColourCount; ++i) *kSlots[i].field(Settings) = colours[i];
    // Has to follow the loop, since it copies from Settings into the view; the redraw comes when
    // the view and the objects are both up to date.
    ApplyProgramColours(false);
    if (oldFg != Settings.Colors.ForeGround || oldBg != Settings.Colors.BackGround) RecolourObjects(oldFg, oldBg);
    RedrawAll();
    svc::analyzers::RedrawTopAnalyzer();
}

int32_t ReadColourProfile(const char* path) {
    CKor4App* app = TheApp();
    if (!app || !path || !plat::FileExists(path)) return 0;
    // The file is read into a copy, so a bad value in it does not reach the live settings before
    // it has been checked.
    auto copy = std::make_unique<ProgramSettings>(Settings);
    ReadProgramColors(app, copy.get(), path);
    int32_t colours[kProgramColourCount];
    ReadColourSet(colours);
    // A value outside the colour range keeps the colour.
    for (int i = 0; i < kProgramColourCount; ++i) {
        const int32_t read = *kSlots[i].field(*copy);
        // The set starts with the present colours, and a slot is replaced when its value lies
        // within three bytes: 0x41B5F3 is taken, while -1 or 0x1000000 leaves the present colour.
        if (read >= 0 && read <= 0xFFFFFF) colours[i] = read;
    }
    ApplyColourSet(colours);
    return 1;
}

int32_t WriteColourProfile(const char* path) {
    CKor4App* app = TheApp();
    if (!app || !path) return 0;
    WriteProgramColors(app, &Settings, nullptr, path);
    // 1 means that the file exists after the call.
    return plat::FileExists(path) ? 1 : 0;
}

void RunColorSetupDialog() {
    RegisterColourSetup();
    uint32_t posted = 0;
    {
        CColorSetup dlg;
        dlg.DoModal();
        posted = dlg.posted_;
    }
    PostPage(posted);
}
