/*
 * Edits the controller curves of one track, with the program-wide settings for controller data on
 * a second page. The constructor copies the track's rubber bands into rows, the user's choices
 * change those copies, and OK checks the setup fields before it writes rows and settings back.
 * Cancel drops the rows, but the naming style and the track's recording flag are stored at the
 * click and outlive it. Learning polls on a one-second timer and puts what it catches into the
 * first free row. Code that changes a row must also refresh its controls and name list.
 */
#include "dialogs/ControllerDialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/DataExchange.h"
#include "controls/services/AppService.h"
#include "controls/services/MidiUiService.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "midi/MidiLearn.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "project/ControllerCurves.h"

using ui::ControlKind;

namespace {

constexpr int32_t kRows = kControllerCurves;
// A row's control has the id first + r: row 3 has its name list at 34403 and its colour button at
// 34483. As kPlugin is 34416, there is room for 16 rows at most before a name list would take its
// id.
constexpr int32_t kNameFirst = 34400, kVisibleFirst = 34420, kActiveFirst = 34440, kChannelFirst = 34460,
                  kColourFirst = 34480, kControllerFirst = 34500;
constexpr int32_t kPlugin = 34416, kPageCurves = 955, kPageSetup = 958, kFrame = 951;
constexpr int32_t kRecordCurves = 604, kTrackName = 605, kLearn = 600, kLearnO2R = 612, kClear = 114;
constexpr int32_t kSend = 635, kReceive = 636, kShow = 637;
constexpr int32_t kHold = 639, kReturn = 640, kResolution = 641, kRefresh = 642, kVstResolution = 643;
constexpr int32_t kNamesNumbers = 595, kNamesTrelmix = 596, kNamesGm = 597;
// The index in this array is the mode. OnCmdMsg searches it for the clicked id and OnInitDialog
// indexes it with mode_, which therefore must stay within 0 to 4.
constexpr int32_t kModeButtons[5] = {591, 594, 592, 593, 603};  // by mode 0..4
constexpr int32_t kNewController = 4185, kHelp = 57670;
constexpr uintptr_t kLearnTimer = 1;
// Marks the name list item of a learned message. It has to differ from -1, the blank item, and
// from the controller numbers, which start at 0.
constexpr int32_t kTemplateItem = -2;
constexpr int32_t kExtraVstResolution = 11;

// These labels have ids of their own because ShowPage finds the controls it shows or hides by id.
const int32_t kPageOneStatics[] = {4179, 4180, 4181, 4182, 4183, 4184, kNewController};
const int32_t kPageTwoStatics[] = {4186, 4187, 4188, 4189, 4190, 4191};

// The coordinates are cast explicitly since brace initialisation doesn't narrow int to int16_t.
// Inside CController the member of the same name hides this function.
ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

double Setting(const char* key, double def) { return svc::app::GetProgramSetting("Factors", key, def); }
void SetSetting(const char* key, double value) { svc::app::SetProgramSetting("Factors", key, value); }
// Settings are doubles, and the flags are saved through int32_t, so a set top bit is stored as a
// negative number. Going through int64_t brings it back: 0x80000001 is saved as -2147483647 and
// read as 0x80000001 again.
uint32_t Flags() { return uint32_t(int64_t(std::llround(Setting("VisualizerFlags", 0x23)))); }

// The controls of both pages lie over each other in this one template, and ShowPage picks the
// visible set. It must be registered before the dialog is shown.
void RegisterTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kControllerDialogId, "MIDI controller / VST automation curves settings",
                                                 420, 300);
    t.items.insert(t.items.end(), {
        Item(ControlKind::kCheckBox, kPageCurves, "Automation/Controller", 4, 4, 90, 12, WS_TABSTOP),
        Item(ControlKind::kCheckBox, kPageSetup, "Setup", 96, 4, 60, 12, WS_TABSTOP),
        Item(ControlKind::kGroupBox, kFrame, "", 2, 18, 416, 258),
        Item(ControlKind::kStatic, 4179, "Parameter / Controller", 8, 24, 120, 9),
        Item(ControlKind::kStatic, 4180, "Show", 132, 24, 20, 9),
        Item(ControlKind::kStatic, 4181, "Active", 154, 24, 24, 9),
        Item(ControlKind::kStatic, 4182, "Ctrl.", 180, 24, 30, 9),
        Item(ControlKind::kStatic, 4183, "Chan.", 214, 24, 30, 9),
        Item(ControlKind::kStatic, 4184, "Colour", 248, 24, 30, 9),
    });
    for (int32_t r = 0; r < kRows; ++r) {
        // Rows are 13 units apart, so row 0 starts at 34 and a sixteenth row would cover 229 to
        // 241, just above the recording check box at 248.
        const int y = 34 + 13 * r;
        t.items.insert(t.items.end(), {
            Item(ControlKind::kComboDropDown, kNameFirst + r, "", 8, y, 120, 12, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kVisibleFirst + r, "", 136, y + 1, 12, 10, WS_TABSTOP),
            Item(ControlKind::kCheckBox, kActiveFirst + r, "", 158, y + 1, 12, 10, WS_TABSTOP),
            Item(ControlKind::kComboDropList, kControllerFirst + r, "", 180, y, 32, 12, WS_TABSTOP),
            Item(ControlKind::kComboDropList, kChannelFirst + r, "", 214, y, 30, 12, WS_TABSTOP),
            Item(ControlKind::kButton, kColourFirst + r, "", 248, y, 24, 12, WS_TABSTOP),
        });
    }
    t.items.insert(t.items.end(), {
        Item(ControlKind::kStatic, kNewController, "New MIDI Controller:", 284, 24, 128, 9),
        Item(ControlKind::kButton, kLearn, "Learn", 284, 36, 60, 14, WS_TABSTOP),
        Item(ControlKind::kButton, kLearnO2R, "Learn O2R", 350, 36, 60, 14, WS_TABSTOP),
        Item(ControlKind::kStatic, -1, "VST Plugin:", 284, 58, 60, 9),
        Item(ControlKind::kComboDropList, kPlugin, "", 284, 68, 126, 12, WS_TABSTOP),
        Item(ControlKind::kRadioButton, kNamesNumbers, "Use numbers only", 284, 90, 126, 10, WS_TABSTOP | WS_GROUP),
        Item(ControlKind::kRadioButton, kNamesGm, "General MIDI names", 284, 102, 126, 10),
        Item(ControlKind::kRadioButton, kNamesTrelmix, "Trelmix", 284, 114, 126, 10),
        Item(ControlKind::kCheckBox, kRecordCurves, "&Record/update MIDI controller curves on this track while playing", 8,
             248, 270, 10, WS_TABSTOP | WS_GROUP),
        Item(ControlKind::kStatic, kTrackName, "", 8, 262, 270, 9),
        Item(ControlKind::kButton, kClear, "Clear", 284, 132, 60, 14, WS_TABSTOP),
        // The second page.
        Item(ControlKind::kStatic, 4186, "Global Settings", 8, 24, 200, 9),
        Item(ControlKind::kCheckBox, kSend, "Send controller data", 8, 38, 200, 10, WS_TABSTOP),
        Item(ControlKind::kCheckBox, kReceive, "Receive automation data", 8, 50, 200, 10, WS_TABSTOP),
        Item(ControlKind::kCheckBox, kShow, "Show received data automatically", 8, 62, 200, 10, WS_TABSTOP),
        Item(ControlKind::kStatic, 4187, "Timeout for user input (ms):", 8, 80, 140, 9),
        Item(ControlKind::kEdit, kHold, "", 150, 78, 50, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, 4188, "Time for return (ms):", 8, 96, 140, 9),
        Item(ControlKind::kEdit, kReturn, "", 150, 94, 50, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, 4189, "MIDI resolution (ms):", 8, 112, 140, 9),
        Item(ControlKind::kEdit, kResolution, "", 150, 110, 50, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, 4190, "Visual refresh time (ms):", 8, 128, 140, 9),
        Item(ControlKind::kEdit, kRefresh, "", 150, 126, 50, 12, WS_TABSTOP),
        Item(ControlKind::kStatic, 4191, "VST automation resolution (samples):", 8, 144, 140, 9),
        Item(ControlKind::kEdit, kVstResolution, "", 150, 142, 50, 12, WS_TABSTOP),
        Item(ControlKind::kRadioButton, 591, "Tracks with curve recording on", 220, 38, 190, 10, WS_TABSTOP | WS_GROUP),
        Item(ControlKind::kRadioButton, 594, "All tracks with same input device", 220, 50, 190, 10),
        Item(ControlKind::kRadioButton, 592, "Current track+ MIDI channel (Trelmix mono tracks) ", 220, 62, 190, 10),
        Item(ControlKind::kRadioButton, 593, "Current track + MIDI channel/2 (Trelmix stereo tracks)", 220, 74, 190, 10),
        Item(ControlKind::kRadioButton, 603, "None", 220, 86, 190, 10),
        Item(ControlKind::kDefButton, IDOK, "OK", 240, 280, 54, 14, WS_TABSTOP | WS_GROUP),
        Item(ControlKind::kButton, IDCANCEL, "Cancel", 300, 280, 54, 14, WS_TABSTOP),
        Item(ControlKind::kButton, kHelp, "Help", 360, 280, 54, 14, WS_TABSTOP | WS_DISABLED),
    });
    ui::RegisterDialogTemplate(t);
}

// A colour button whose face and caption colour change.
class TintButton : public controls::CColorButton {
public:
    // Writes the base class's colours directly and repaints only if the control exists; before
    // that there is nothing to invalidate.
    void SetColours(COLORREF face, COLORREF text) {
        m_face = face;
        m_text = text;
        if (Handle()) Invalidate();
    }
};

// The working copy of one curve. A nonzero slot makes it a plug-in row; otherwise it follows a
// learned message if hasTemplate is set, or else the controller, where -1 is none. With a template
// the controller number is ignored. A colour of -1 means none chosen, which can't clash with a
// real COLORREF because its top byte is zero.
struct Row {
    int32_t slot = 0, parameter = 0, controller = -1, channel = 0;  // channel 0..15
    std::string name;
    bool hasTemplate = false;
    MidiTemplate tmpl{};
    int32_t colour = -1;
    bool visible = false, active = false;
    std::vector<int32_t> items;  // the controller of each name list item; kTemplateItem
};

// Set once the window exists and cleared by the destructor, so OpenControllerDialog returns null
// while no dialog object lives.
HWND g_open = nullptr;

class CController : public ui::Dialog {
public:
    // Takes everything from the track and the settings before a window exists; OnInitDialog then
    // only displays it. The track pointer is kept, so the track must outlive the dialog.
    CController(ProjektInfo* pi, SampleInfo* si)
        : ui::Dialog(kControllerDialogId, ui::GetMainFrame() ? ui::GetMainFrame()->Handle() : nullptr), pi_(pi), si_(si) {
        vstResolution_ = int32_t(std::lround(Setting("VSTAutoBufferSize", 256)));
        for (int32_t r = 0; r < kRows; ++r) {
            const RubberBand& b = si->si_RubberBands[kFirstControllerCurve + r];
            Row& w = rows_[r];
            w.visible = b.rb_Flags & kRbVisible;
            w.active = b.rb_Flags & kRbActive;
            // The track counts channels from 1 with 0 for none, the row from 0: channel 10 becomes
            // 9 here, and WriteRow adds the 1 again. None also becomes 0, which does no harm
            // because WriteRow stores a channel only for a controller.
            w.channel = b.rb_Channel > 0 ? b.rb_Channel - 1 : 0;
            // The flag alone isn't enough: a template of length zero counts as no template.
            w.hasTemplate = (b.rb_Flags & kRbTemplate) && b.rb_Template.mt_Length > 0;
            if (w.hasTemplate) w.tmpl = b.rb_Template;
            w.controller = b.rb_Controller;
            w.slot = b.rb_PluginSlot;
            w.parameter = b.rb_Parameter;
            char text[40] = "";
            // A stored name wins over a generated one. The 29 characters are the same limit that
            // editing and WriteRow apply.
            if (b.rb_Name[0]) std::snprintf(text, sizeof text, "%.29s", b.rb_Name);
            else if (w.hasTemplate) FormatMidiTemplate(w.tmpl, text, sizeof text);
            else GetControllerName(w.controller, text, sizeof text, 0);
            w.name = text;
            w.colour = b.rb_Colour;
            // A stored -1 stands for the default colour, so an assigned row gets the real value to
            // show. An unassigned one keeps -1 and is drawn in the dialog's colour.
            if (w.colour == -1 && (w.controller >= 0 || w.slot != 0)) w.colour = int32_t(DefaultControllerColour(r));
        }
        const uint32_t f = Flags();
        mode_ = ControllerMappingMode(f);
        naming_ = f & kVfNameBits;
        receive_ = f & kVfReceive;
        send_ = f & kVfSend;
        show_ = f & kVfShowReceived;
    }
    ~CController() override { g_open = nullptr; }

    // The lists must be filled before ShowRow selects in them, and the page is chosen last, when
    // the controls have their contents.
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        g_open = d;
        const int32_t buttons[3] = {IDOK, IDCANCEL, kHelp};
        for (int i = 0; i < 3; ++i) {
            buttons_[i] = std::make_unique<controls::CColorButton>();
            buttons_[i]->Init(buttons[i], d, DialogColor, RGB(0, 0, 0), 2);
        }
        learnButton_ = std::make_unique<TintButton>();
        learnButton_->Init(kLearn, d, DialogColor, RGB(0, 0, 0), 2);
        HWND plugin = ui::GetDlgItem(d, kPlugin);
        ui::SendMessage(plugin, CB_ADDSTRING, 0, LPARAM("None"));
        ui::SendMessage(plugin, CB_SETCURSEL, 0, 0);
        // No plug-in host lists a track's effects here yet: "None" is all there is.
        ui::EnableWindow(plugin, false);
        for (int32_t r = 0; r < kRows; ++r) {
            HWND controller = ui::GetDlgItem(d, kControllerFirst + r), channel = ui::GetDlgItem(d, kChannelFirst + r);
            // The blank first item shifts the list by one: controller 7 is item 8, and item 0
            // means no controller.
            ui::SendMessage(controller, CB_ADDSTRING, 0, LPARAM(""));
            for (int32_t c = 0; c < kControllerCount; ++c) {
                char text[16];
                std::snprintf(text, sizeof text, "%3d", c);
                ui::SendMessage(controller, CB_ADDSTRING, 0, LPARAM(text));
            }
            // The channel list has no blank item, so its index is the row's channel: index 0 reads
            // " 1".
            for (int32_t c = 1; c <= 16; ++c) {
                char text[16];
                std::snprintf(text, sizeof text, "%2d", c);
                ui::SendMessage(channel, CB_ADDSTRING, 0, LPARAM(text));
            }
            colourButtons_[r] = std::make_unique<TintButton>();
            colourButtons_[r]->Init(kColourFirst + r, d, DialogColor, RGB(0, 0, 0), 1);
            ShowRow(r);
        }
        FillParameterLists();
        // Zero means numbers only, and any nonzero style other than exactly kVfNamesTrelmix shows
        // as General MIDI.
        CheckDlgButton(naming_ == kVfNamesTrelmix ? kNamesTrelmix : naming_ ? kNamesGm : kNamesNumbers, BST_CHECKED);
        CheckDlgButton(kModeButtons[mode_], BST_CHECKED);
        CheckDlgButton(kRecordCurves, (si_->si_MidiSettings[2] & kTrackMidiCurves) ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(kTrackName, si_->si_Name);
        CheckDlgButton(kReceive, receive_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kSend, send_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kShow, show_ ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(kHold, int(std::lround(Setting("VisualizerTimeOutMuteSendingMillis", 1000))));
        SetDlgItemInt(kReturn, int(std::lround(Setting("VisualizerTimeForReturnMillis", 1000))));
        SetDlgItemInt(kResolution, int(std::lround(Setting("VisualizerRefreshTimeMillis", 100))));
        SetDlgItemInt(kRefresh, int(std::lround(Setting("VisualizerRefreshTimeMillis2", 500))));
        SetDlgItemInt(kVstResolution, vstResolution_);
        ShowPage(1);
        return true;
    }

    // Sorts notifications first by code, then by id. Ids that match nothing here, OK and Cancel
    // among them, go on to the base class. Most clicks change only the rows or mode_, which reach
    // the track and the settings on OK.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t c = int32_t(id);
        if (code == int(BN_CLICKED)) {
            if (c == kPageCurves || c == kPageSetup) {
                ShowPage(c == kPageCurves ? 1 : 2);
                return true;
            }
            if (c == kLearn || c == kLearnO2R) {
                OnLearn(c == kLearnO2R);
                return true;
            }
            if (c == kClear) return true;
            if (c == kRecordCurves) {
                int32_t& f = si_->si_MidiSettings[2];
                // Changes the track itself, not a copy, so Cancel doesn't take it back. The
                // project's MIDI outputs are opened anew right after, with the flag already in its
                // new state.
                f = IsDlgButtonChecked(kRecordCurves) == BST_CHECKED ? (f | kTrackMidiCurves) : (f & ~kTrackMidiCurves);
                svc::midiui::OpenProjectMidiOutputs(pi_);
                return true;
            }
            if (c == kNamesNumbers || c == kNamesGm || c == kNamesTrelmix) {
                naming_ = c == kNamesGm ? uint32_t(kVfNamesGm) : c == kNamesTrelmix ? uint32_t(kVfNamesTrelmix) : 0u;
                // Only the name bits are replaced, in a fresh read of the setting. Since this is
                // stored at once, OnOK finds the new style when it reads the flags again.
                SetSetting("VisualizerFlags", double(int32_t((Flags() & ~kVfNameBits) | naming_)));
                FillParameterLists();
                return true;
            }
            for (int32_t m = 0; m < 5; ++m)
                if (c == kModeButtons[m]) {
                    mode_ = m;
                    return true;
                }
            if (c >= kVisibleFirst && c < kVisibleFirst + kRows) {
                rows_[c - kVisibleFirst].visible = IsDlgButtonChecked(c) == BST_CHECKED;
                return true;
            }
            if (c >= kActiveFirst && c < kActiveFirst + kRows) {
                rows_[c - kActiveFirst].active = IsDlgButtonChecked(c) == BST_CHECKED;
                return true;
            }
            if (c >= kColourFirst && c < kColourFirst + kRows) {
                OnColour(c - kColourFirst);
                return true;
            }
        }
        if (code == int(CBN_SELCHANGE)) {
            const int32_t index = int32_t(ui::SendDlgItemMessage(Handle(), c, CB_GETCURSEL, 0, 0));
            if (c >= kNameFirst && c < kNameFirst + kRows) {
                OnNameChosen(c - kNameFirst, index);
                return true;
            }
            if (c >= kControllerFirst && c < kControllerFirst + kRows) {
                OnControllerChosen(c - kControllerFirst, index);
                return true;
            }
            if (c >= kChannelFirst && c < kChannelFirst + kRows) {
                // The index is -1 when nothing is selected, which would be an invalid channel.
                if (index >= 0) rows_[c - kChannelFirst].channel = index;
                return true;
            }
        }
        // Leaving the name field takes over typed text, cut to 29 characters, and rebuilds the
        // lists so that they show it. While the dialog is closing this is skipped, because the
        // rows have been written or dropped by then and the controls are going away.
        if (code == int(CBN_KILLFOCUS) && c >= kNameFirst && c < kNameFirst + kRows && !ending_) {
            rows_[c - kNameFirst].name = GetDlgItemText(c).substr(0, 29);
            FillParameterLists();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kLearnTimer) {
            OnLearnTick();
            return 0;
        }
        // Covers a window that goes down without OK or Cancel. It comes before the base class's
        // handling, while the handle is still good for killing the timer.
        if (message == WM_DESTROY) StopLearn();
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // All five numbers are checked before anything is stored, so a refused field leaves the dialog
    // open with track and settings unchanged. The limits are 0 to 3000 for both times, 20 to 1000
    // and 50 to 5000 for the two refresh times, and 32 to 1024 samples for VST.
    void OnOK() override {
        HWND d = Handle();
        int32_t hold = 0, back = 0, resolution = 0, refresh = 0, vst = 0;
        if (!controls::ExchangeIntFrom(d, kHold, 0, 3000, &hold) || !controls::ExchangeIntFrom(d, kReturn, 0, 3000, &back) ||
            !controls::ExchangeIntFrom(d, kResolution, 20, 1000, &resolution) ||
            !controls::ExchangeIntFrom(d, kRefresh, 50, 5000, &refresh) ||
            !controls::ExchangeIntFrom(d, kVstResolution, 32, 1024, &vst))
            return;
        // Set only after the checks passed; earlier, a refused number would leave name editing
        // switched off in the open dialog.
        ending_ = true;
        StopLearn();
        SetSetting("VSTAutoBufferSize", vst);
        SetSetting("VisualizerTimeOutMuteSendingMillis", hold);
        SetSetting("VisualizerTimeForReturnMillis", back);
        SetSetting("VisualizerRefreshTimeMillis", resolution);
        SetSetting("VisualizerRefreshTimeMillis2", refresh);
        for (int32_t r = 0; r < kRows; ++r) WriteRow(r);
        // Starts from the stored flags rather than those read by the constructor, so a naming
        // style chosen meanwhile survives. The old mode bits are cleared first, or two modes could
        // end up set together.
        uint32_t f = (Flags() & ~kVfModeBits) | ControllerMappingFlag(mode_);
        const auto bit = [&](uint32_t b, bool on) { f = on ? f | b : f & ~b; };
        bit(kVfReceive, IsDlgButtonChecked(kReceive) == BST_CHECKED);
        bit(kVfSend, IsDlgButtonChecked(kSend) == BST_CHECKED);
        bit(kVfShowReceived, IsDlgButtonChecked(kShow) == BST_CHECKED);
        SetSetting("VisualizerFlags", double(int32_t(f)));
        ui::Dialog::OnOK();
    }

    void OnCancel() override {
        ending_ = true;
        StopLearn();
        ui::Dialog::OnCancel();
    }

private:
    HWND Item(int32_t id) const { return ui::GetDlgItem(Handle(), id); }

    // Switches pages by showing one set of controls and hiding the other. OK, Cancel and Help are
    // in neither set and stay visible.
    void ShowPage(int page) {
        // Both boxes are set on each call, so a click on the box of the page already open leaves
        // it checked.
        CheckDlgButton(kPageCurves, page == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPageSetup, page == 2 ? BST_CHECKED : BST_UNCHECKED);
        std::vector<int32_t> one(std::begin(kPageOneStatics), std::end(kPageOneStatics));
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t first : {kNameFirst, kVisibleFirst, kActiveFirst, kControllerFirst, kChannelFirst, kColourFirst})
                one.push_back(first + r);
        for (int32_t id : {kPlugin, kNamesNumbers, kNamesGm, kNamesTrelmix, kRecordCurves, kTrackName, kLearn, kLearnO2R, kClear})
            one.push_back(id);
        std::vector<int32_t> two(std::begin(kPageTwoStatics), std::end(kPageTwoStatics));
        for (int32_t id : {kSend, kReceive, kShow, kHold, kReturn, kResolution, kRefresh, kVstResolution})
            two.push_back(id);
        for (int32_t id : kModeButtons) two.push_back(id);
        for (int32_t id : one) ui::ShowWindow(Item(id), page == 1 ? SW_SHOW : SW_HIDE);
        for (int32_t id : two) ui::ShowWindow(Item(id), page == 2 ? SW_SHOW : SW_HIDE);
    }

    // Brings a row's controls in line with its data, except the name list, which
    // FillParameterLists handles. Setting checks and selections from code sends no click or
    // selection notification, so it can be called from within the handlers.
    void ShowRow(int32_t r) {
        const Row& w = rows_[r];
        CheckDlgButton(kVisibleFirst + r, w.visible ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kActiveFirst + r, w.active ? BST_CHECKED : BST_UNCHECKED);
        // A template row shows no controller and no channel. Item 0 is the blank controller, while
        // -1 clears the channel list, which has no blank.
        const bool controller = w.controller >= 0 && !w.hasTemplate;
        ui::SendDlgItemMessage(Handle(), kControllerFirst + r, CB_SETCURSEL, WPARAM(controller ? w.controller + 1 : 0), 0);
        ui::SendDlgItemMessage(Handle(), kChannelFirst + r, CB_SETCURSEL, WPARAM(controller ? w.channel : -1), 0);
        const COLORREF face = w.colour == -1 ? DialogColor : COLORREF(w.colour);
        if (colourButtons_[r]) colourButtons_[r]->SetColours(face, RGB(0, 0, 0));
    }

    // The rows' name lists: an empty item, the named controllers of the style and the row's own.
    void FillParameterLists() {
        for (int32_t r = 0; r < kRows; ++r) {
            Row& w = rows_[r];
            HWND combo = Item(kNameFirst + r);
            ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
            // The items vector runs parallel to the combo box: each string added must have its
            // entry at the same index, or OnNameChosen would pick the wrong controller. Entry 0 is
            // the blank item.
            w.items.assign(1, -1);
            ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(""));
            if (w.slot != 0) continue;  // a plug-in row: its host lists the parameters
            int32_t selected = 0;
            size_t widest = 0;
            for (int32_t c = 0; c < kControllerCount; ++c) {
                char text[40];
                std::string entry;
                // The row's own controller comes first, so it is listed under the row's name even
                // if the naming style has no name for it. Other controllers without a name are
                // left out.
                if (c == w.controller && !w.hasTemplate) entry = w.name;
                else if (GetControllerName(c, text, sizeof text, int32_t(naming_))) entry = text;
                else continue;
                // The size before the push is the index the new item is about to get.
                if (c == w.controller && !w.hasTemplate) selected = int32_t(w.items.size());
                w.items.push_back(c);
                widest = std::max(widest, entry.size());
                ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(entry.c_str()));
            }
            // The learned message goes to the end of the list and becomes the selection, as no
            // controller item matched above.
            if (w.hasTemplate) {
                selected = int32_t(w.items.size());
                w.items.push_back(kTemplateItem);
                ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(w.name.c_str()));
            }
            ui::SendMessage(combo, CB_SETCURSEL, WPARAM(selected), 0);
            // Allows about 6 pixels a character plus 16, with 120 as the minimum: a longest entry
            // of 20 characters gives 136, one of 17 would give 118 and gets 120.
            ui::SendMessage(combo, CB_SETDROPPEDWIDTH, WPARAM(std::max<size_t>(120, widest * 6 + 16)), 0);
        }
    }

    // Gives the row a plain controller and drops any learned message. The colour is filled in only
    // if there is none, so a chosen one stays. Name lists aren't touched here; both callers
    // rebuild them afterwards.
    void TakeController(int32_t r, int32_t controller) {
        Row& w = rows_[r];
        w.controller = controller;
        w.hasTemplate = false;
        char text[40];
        GetControllerName(controller, text, sizeof text, int32_t(naming_));
        w.name = text;
        if (w.colour == -1) w.colour = int32_t(DefaultControllerColour(r));
        w.visible = w.active = true;
        ShowRow(r);
    }

    void OnNameChosen(int32_t r, int32_t index) {
        Row& w = rows_[r];
        if (index < 0 || index >= int32_t(w.items.size())) return;
        const int32_t chosen = w.items[size_t(index)];
        if (chosen == kTemplateItem) return;
        // Picking the current controller again must not reset a name the user has typed or switch
        // the curve back on.
        if (chosen == w.controller && !w.hasTemplate) return;
        if (chosen < 0) {
            // The blank item resets the whole row, including colour, flags and its items vector.
            // The rebuild below is needed to fill that vector again.
            w = Row{};
            ShowRow(r);
        } else {
            TakeController(r, chosen);
        }
        FillParameterLists();
    }

    void OnControllerChosen(int32_t r, int32_t index) {
        if (index < 0) return;
        // Undoes the shift of the blank item: index 65 is controller 64, and index 0 gives -1.
        TakeController(r, index - 1);
        if (index == 0) rows_[r].name.clear();
        FillParameterLists();
    }

    void OnColour(int32_t r) {
        Row& w = rows_[r];
        // -1 isn't a colour the picker could show, so an uncoloured row starts from black. If the
        // picker is cancelled, the row keeps its -1.
        COLORREF colour = w.colour == -1 ? RGB(0, 0, 0) : COLORREF(w.colour);
        if (!ui::ChooseColorDialog(Handle(), &colour)) return;
        w.colour = int32_t(colour);
        ShowRow(r);
    }

    // While learning runs, a click on either learn button only stops it. Otherwise the first row
    // without controller, message or plug-in is the target. Nothing starts during playback, when
    // all rows are taken or when the device refuses.
    void OnLearn(bool twoBytes) {
        if (learnRow_) {
            StopLearn();
            return;
        }
        if (PlaybackRunning) return;
        for (int32_t r = 0; r < kRows; ++r)
            if (rows_[r].controller < 0 && !rows_[r].hasTemplate && rows_[r].slot == 0) {
                if (!midictl::StartControllerLearn(si_->si_MidiRecordDevice)) return;
                // Stored as row + 2, so that 0 can mean not learning even though row 0 is a valid
                // target. OnLearnTick takes the 2 off again.
                learnRow_ = r + 2;
                learnTwoBytes_ = twoBytes;
                ui::SetTimer(Handle(), kLearnTimer, 1000);
                learnButton_->SetColours(DialogColor, RGB(255, 0, 0));
                return;
            }
    }

    // May be called at any time and any number of times: without a running session it returns at
    // once. This lets OK, Cancel and WM_DESTROY all call it, one after another.
    void StopLearn() {
        if (!learnRow_) return;
        learnRow_ = 0;
        ui::KillTimer(Handle(), kLearnTimer);
        midictl::StopControllerLearn(si_->si_MidiRecordDevice);
        if (learnButton_) learnButton_->SetColours(DialogColor, RGB(0, 0, 0));
    }

    // Runs once a second while learning. A negative result means nothing has arrived yet, and the
    // timer simply goes on.
    void OnLearnTick() {
        if (!learnRow_) return;
        midictl::SysExPattern pattern{};
        const int32_t learned = midictl::LearnController(&pattern, learnTwoBytes_);
        if (learned < 0) return;
        const int32_t r = learnRow_ - 2;
        Row& w = rows_[r];
        if (learned == midictl::kLearnedSysEx) {
            w.hasTemplate = true;
            w.tmpl = MidiTemplate{pattern.sp_Length, pattern.sp_ValueOffset,
                                  (pattern.sp_Flags & midictl::kPatternSplit) ? kMidiTemplateTwoBytes : 0u, {}};
            // Copies as many bytes as the template holds, so the pattern's byte array must not be
            // smaller than that.
            std::memcpy(w.tmpl.mt_Bytes, pattern.sp_Bytes, sizeof w.tmpl.mt_Bytes);
            w.controller = -1;
            w.channel = 0;
            char text[40];
            FormatMidiTemplate(w.tmpl, text, sizeof text);
            w.name = text;
        } else {
            w.hasTemplate = false;
            // The result packs the controller above bit 8 and the channel in the low four bits:
            // 0x0702 is controller 7 on channel 2, which the list shows as 3.
            w.controller = (learned >> 8) & 0x7F;
            w.channel = learned & 0x0F;
            char text[40];
            GetControllerName(w.controller, text, sizeof text, int32_t(naming_));
            w.name = text;
        }
        if (w.colour == -1) w.colour = int32_t(DefaultControllerColour(r));
        w.visible = w.active = true;
        ShowRow(r);
        FillParameterLists();
        // One message ends the session; otherwise the next tick could overwrite the row.
        StopLearn();
    }

    // The reverse of the constructor's copy, called for each row once the numbers are accepted,
    // whether the row was changed or not.
    void WriteRow(int32_t r) {
        const Row& w = rows_[r];
        RubberBand& b = si_->si_RubberBands[kFirstControllerCurve + r];
        b.rb_PluginSlot = w.slot;
        b.rb_Parameter = w.parameter;
        // Replaces just the three bits a row knows about and keeps the rest of the curve's flags.
        b.rb_Flags = (b.rb_Flags & ~(kRbVisible | kRbActive | kRbTemplate)) | (w.visible ? kRbVisible : 0) |
                     (w.active ? kRbActive : 0) | (w.hasTemplate ? kRbTemplate : 0);
        // A template excludes a controller number, and through the test below it leaves the
        // channel at 0 as well.
        b.rb_Controller = w.hasTemplate ? -1 : w.controller;
        // The channel only means something for a controller: an unassigned curve keeps "none".
        b.rb_Channel = b.rb_Controller >= 0 ? w.channel + 1 : 0;
        std::snprintf(b.rb_Name, sizeof b.rb_Name, "%.29s", w.name.c_str());
        b.rb_Template = w.hasTemplate ? w.tmpl : MidiTemplate{};
        const bool assigned = b.rb_Controller >= 0 || w.hasTemplate || w.slot != 0;
        // An assigned curve that has its default colour is stored as -1 again, so opening the
        // dialog and pressing OK doesn't turn the default into a fixed colour.
        b.rb_Colour = assigned && w.colour == int32_t(DefaultControllerColour(r)) ? -1 : w.colour;
        b.rb_LastSent = -1;
    }

    ProjektInfo* pi_;
    SampleInfo* si_;
    Row rows_[kRows];
    int32_t mode_ = 0, vstResolution_ = 256, learnRow_ = 0;
    uint32_t naming_ = 0;
    bool receive_ = false, send_ = false, show_ = false, learnTwoBytes_ = false, ending_ = false;
    std::unique_ptr<controls::CColorButton> buttons_[3];
    std::unique_ptr<TintButton> learnButton_;
    std::unique_ptr<TintButton> colourButtons_[kRows];
};

}  // namespace

// Works only on a VIP project and an existing track. The answer is 1 for OK and 0 otherwise, so a
// caller can't tell Cancel from a dialog that was never shown.
int32_t RunControllerDialog(ProjektInfo* pi, int32_t track) {
    if (!pi || pi->pi_Kind != kProjektVip) return 0;
    SampleInfo* si = TrackAt(pi, track);
    if (!si) return 0;
    RegisterTemplate();
    CController d(pi, si);
    return d.DoModal() == IDOK ? 1 : 0;
}

void* OpenControllerDialog() { return g_open; }
