// "Parametric Equalizer" in its destructive mode (effect number 2): the bands and volume on
// edits, knobs, fader and graph points, the setups, presets, preview and OK's design.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DSP/equalizers/EqDesign.h"
#include "controls/DIB.h"
#include "controls/FileDialogs.h"
#include "controls/services/DialogsUiService.h"
#include "controls/Knob.h"
#include "controls/PointField.h"
#include "controls/Presets.h"
#include "controls/Subclass.h"
#include "core/Locks.h"
#include "DSP/EffectMeters.h"
#include "core/ObjectDspSettings.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "edit/EqProcess.h"
#include "engine/playback/Transport.h"
#include "engine/render/EffectMeterWindow.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/PresetFileKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/EqDialogs.h"
#include "ui/edit/EqSpectrumView.h"
#include "ui/edit/ProcessDialogs.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr int32_t kEffectParaEq = 2;
constexpr int32_t kPreviewKind = 3;
// The images, names and colours are indexed by band, and the bands are not in rising order: index
// 2 is the high band and index 3 the upper middle one. That is why the shelf and cut types belong
// to indexes 0 and 2.
constexpr int32_t kPointImages[4] = {1929, 1930, 1932, 1931};
constexpr const char* kPointNames[4] = {"EQ Low", "EQ LM", "EQ High", "EQ MidH"};
constexpr COLORREF kPointColours[4] = {RGB(255, 80, 80), RGB(255, 220, 0), RGB(80, 160, 255), RGB(220, 80, 255)};
constexpr const char* kPresetFilter = "Preset for Parametric Equalizer(*.peq)|*.peq|All Files (*.*)|*.*||";

// A setup with band-1 frequency 0 is empty; frequencies are whole numbers.
ParaEqValues g_Setups[3] = {};
// Index into g_Setups, 0 to 2. It survives the dialog, so the next opening comes up on the same
// setup.
int32_t g_CurrentSetup = 0;
// The values of the last OK in destructive mode, stored even when they were neutral.
// RunParaEQDialog starts from them, and the unsaved entry of the preset list brings them back.
ParaEqValues g_Last = DefaultParaEqValues();
// Set by a destructive OK whose values match no loaded or saved preset, and used up by the next
// destructive opening, which then selects the unsaved entry.
bool g_Unsaved = false;
// Meaningful only while g_HavePreset is true; until then it just holds the defaults.
ParaEqValues g_LastPreset = DefaultParaEqValues();
bool g_HavePreset = false;
std::string g_ExternalPreset;

bool SetupEmpty(const ParaEqValues& s) { return s.bands[0].eb_FrequencyHz == 0.0f; }

// Works on its own copy and cuts the fraction: 1234.7 Hz becomes 1234. A band-1 frequency below 1
// Hz would become 0 and make the setup count as empty.
ParaEqValues WholeFrequencies(ParaEqValues v) {
    for (EqBand& b : v.bands) b.eb_FrequencyHz = float(int32_t(b.eb_FrequencyHz));
    return v;
}

// The same call supplies a list entry's text when it is added and when ChoosePreset compares it,
// so both places must use the same id and fallback or the entry is no longer recognised.
std::string Text(int32_t id, const char* fallback) {
    const char* s = LoadResString(uint32_t(id), fallback);
    return s ? s : fallback;
}

// A point image: a filled dot of the band's colour on the transparent key.
void RegisterPointImages() {
    for (int32_t i = 0; i < 4; ++i) {
        // Images stay registered between openings, so only those not yet there are drawn.
        if (ui::FindBitmapResource(kPointImages[i])) continue;
        controls::CDIB dot;
        if (dot.Create(11, 11, 3) != 1) continue;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                // Rows are filled from the bottom up: y 0 goes to row 10. Within a pixel the bytes
                // are blue, green, red.
                uint8_t* px = dot.Bits() + size_t(11 - 1 - y) * dot.RowBytes() + size_t(x) * 3;
                // A circle of radius 5 around pixel (5, 5), reaching all four edges of the 11 by
                // 11 image. The pixel (8, 9) gives 9 + 16 = 25 and is inside; (9, 9) gives 32 and
                // takes the key colour.
                const bool in = (x - 5) * (x - 5) + (y - 5) * (y - 5) <= 25;
                const COLORREF c = in ? kPointColours[i] : RGB(255, 0, 255);
                px[0] = GetBValue(c), px[1] = GetGValue(c), px[2] = GetRValue(c);
            }
        ui::RegisterBitmapResource(kPointImages[i], controls::MakeBmpFile(dot));
    }
}

// A round face of the knob's size with a ring in its colour.
void SetupKnob(controls::CVujKnob& knob, HWND dialog, int32_t id, int16_t maximum, int16_t special, COLORREF ring) {
    const RECT rc = knob.GetClientRect();
    // The smaller side of the control, but at least 8 pixels, so that the ring and the inner disc
    // have room.
    const int n = std::max<int>(8, std::min<int>(rc.right - rc.left, rc.bottom - rc.top));
    controls::CDIB face;
    if (face.Create(n, n, 3) != 1) {
        // Without a picture the knob is still set up with its id and range, so it stays usable.
        knob.Setup(id, maximum, special, 0, special, dialog, 0);
        return;
    }
    // The centre lies between pixels when n is even, which keeps the face symmetrical. For n = 20
    // both values are 9.5: the disc reaches to distance 7.5, the ring from there to 9.5, and the
    // corners beyond take the key colour.
    const double c = (n - 1) / 2.0, outer = n / 2.0 - 0.5;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* px = face.Bits() + size_t(y) * face.RowBytes() + size_t(x) * 3;
            const double d = std::hypot(x - c, y - c);
            const COLORREF colour = d <= outer - 2 ? RGB(48, 48, 56) : d <= outer ? ring : RGB(255, 0, 255);
            px[0] = GetBValue(colour), px[1] = GetGValue(colour), px[2] = GetRValue(colour);
        }
    knob.SetupFromPicture(id, maximum, special, &face, special, dialog, controls::kKnobTransparentFace, 0, 0, 0, 0);
}

// Builds the whole dialog in code. Each of the entry functions calls it before constructing a
// ParaEqDialog, because the dialog finds its template by id.
void RegisterParaEq() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kParaEqDialogId, "Parametric Equalizer", 470, 300);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    // The frame and the graph share one rectangle. OnInitDialog aligns the graph to the frame and
    // then hides the frame.
    add(ControlKind::kStatic, kPeGraphFrame, "", 5, 5, 300, 130);
    add(ControlKind::kCustom, kPeGraph, "", 5, 5, 300, 130);
    add(ControlKind::kStatic, 805, "Volume", 312, 5, 30, 9);
    add(ControlKind::kSlider, kPeVolumeFader, "", 314, 15, 16, 100, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kPeVolumeEdit, "", 308, 118, 40, 12, WS_GROUP);
    const char* names[4] = {"EQ1", "EQ2", "EQ3", "EQ4"};
    for (int32_t b = 0; b < 4; ++b) {
        // One column per band, 76 units apart and 72 wide: the fourth starts at 233 and ends at
        // 305, in line with the graph above.
        const int x = 5 + b * 76, y = 140;
        add(ControlKind::kGroupBox, 806 + b, names[b], x, y, 72, 112, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Freq", x + 4, y + 10, 20, 9);
        add(ControlKind::kCustom, kPeFreqKnob[b], "", x + 4, y + 20, 20, 20);
        add(ControlKind::kEdit, kPeFreqEdit[b], "", x + 28, y + 24, 40, 12, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Q", x + 4, y + 42, 20, 9);
        add(ControlKind::kCustom, kPeQKnob[b], "", x + 4, y + 52, 20, 20);
        add(ControlKind::kEdit, kPeQEdit[b], "", x + 28, y + 56, 40, 12, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Gain", x + 4, y + 74, 20, 9);
        add(ControlKind::kCustom, kPeGainKnob[b], "", x + 4, y + 84, 20, 20);
        add(ControlKind::kEdit, kPeGainEdit[b], "", x + 28, y + 88, 40, 12, WS_GROUP);
    }
    // WS_GROUP starts a radio group, and the next control carrying it ends the group. Band 1's
    // three types thus end at its type button, and checking one of them does not clear a choice of
    // band 3.
    add(ControlKind::kRadioButton, kPeBand1Peak, "Peak", 5, 256, 34, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kPeBand1Shelf, "Shelf", 40, 256, 34, 10);
    add(ControlKind::kRadioButton, kPeBand1Cut, "Cut", 5, 268, 34, 10);
    add(ControlKind::kButton, kPeType1, "0", 40, 267, 20, 12, WS_GROUP);
    add(ControlKind::kRadioButton, kPeBand3Peak, "Peak", 157, 256, 34, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kPeBand3Shelf, "Shelf", 192, 256, 34, 10);
    add(ControlKind::kRadioButton, kPeBand3Cut, "Cut", 157, 268, 34, 10);
    add(ControlKind::kButton, kPeType3, "0", 192, 267, 20, 12, WS_GROUP);
    add(ControlKind::kButton, kPeSetup[0], "Setup &1", 355, 5, 70, 13, WS_GROUP);
    add(ControlKind::kButton, kPeSetup[1], "Setup &2", 355, 20, 70, 13);
    add(ControlKind::kButton, kPeSetup[2], "Setup &3", 355, 35, 70, 13);
    add(ControlKind::kButton, kPeReset, "Rese&t", 355, 52, 70, 13, WS_GROUP);
    add(ControlKind::kCheckBox, kPeBypass, "&Bypass", 355, 68, 70, 10, WS_GROUP);
    add(ControlKind::kButton, kPePlay, "&Play / Stop", 355, 82, 70, 13, WS_GROUP);
    add(ControlKind::kButton, kPeFilter, "Filter", 355, 97, 70, 13);
    add(ControlKind::kButton, kPeFft, "FFT", 355, 112, 34, 13);
    add(ControlKind::kButton, kPeFft3d, "&FFT-3D", 391, 112, 34, 13);
    // The level meters stand on the anchor's bottom edge, 200 pixels high.
    add(ControlKind::kStatic, kPeMeterIn, "In", 434, 5, 16, 9);
    add(ControlKind::kStatic, kPeMeterOut, "Out", 452, 5, 16, 9);
    add(ControlKind::kStatic, kPeMeterAnchor, "", 435, 137, 30, 1);
    add(ControlKind::kButton, kPeMeterReset, "Reset", 434, 142, 32, 13, WS_GROUP);
    add(ControlKind::kComboDropList, kPePresets, "", 312, 140, 113, 12, WS_GROUP);
    add(ControlKind::kButton, kPeLoad, "&Load", 312, 156, 36, 13, WS_GROUP);
    add(ControlKind::kButton, kPeSave, "&Save", 350, 156, 36, 13);
    add(ControlKind::kButton, kPeDelete, "Delete", 388, 156, 37, 13);
    add(ControlKind::kCheckBox, kPeCreateCopy, "Create cop&y", 312, 176, 100, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kPeCrossfade, "Create Crossfade", 312, 188, 100, 10, WS_GROUP);
    add(ControlKind::kButton, kPeExtended, "Extended options...", 312, 202, 113, 13);
    add(ControlKind::kDefButton, IDOK, "&OK", 312, 228, 55, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 370, 228, 55, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help", 312, 246, 55, 14, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

class ParaEqDialog;

// The field takes its owner as a plain pointer; PaintGraph casts it back, so the owner has to be a
// ParaEqDialog.
class ParaEqGraph : public controls::CPointField {
public:
    ParaEqGraph(void* owner, PaintCallback paint) : controls::CPointField(owner, paint) {}
};

// v_ holds the values being edited. Knobs, fader, points, edits and presets change it and call
// Refresh, which writes it to the controls and ends in UpdateControls, where Design hands it to
// the place the mode calls for. A new control should follow the same path, or the display and the
// sound drift apart.
class ParaEqDialog : public ui::Dialog {
public:
    explicit ParaEqDialog(ProjektInfo* pi) : ui::Dialog(kParaEqDialogId), pi_(pi), graph_(this, &PaintGraph) {}

    ProjektInfo* pi_;
    // The entry functions fill this before DoModal; OnInitDialog may replace it with the current
    // setup in destructive mode.
    ParaEqValues v_ = DefaultParaEqValues();
    // Set by the caller for the checkboxes and written back by a destructive OK, where
    // RunParaEQDialog picks them up after DoModal.
    bool createCopy_ = false, crossfade_ = false;
    int32_t mode_ = kParaEqDestructive;
    PlayListEntry* object_ = nullptr;  // mode 2
    // Modes 3 and 4: the block written at each change and its hand-over to the render.
    EqBlock* hostBlock_ = nullptr;
    SampleInfo* track_ = nullptr;
    // Called after hostBlock_ has been written, with the play lock already released; it may be
    // empty.
    std::function<void()> handOn_;
    std::string host_;  // the title's host in mode 4
    std::function<int32_t(int32_t)> hostSwitch_;  // the host's EQ switch: 0 off, 1 on, -2 the state
    ParaEqValues atOpen_ = DefaultParaEqValues();  // what a host had when the dialog opened
    EqMeterPair meters_;

    bool OnInitDialog() override {
        const int32_t r = Rate();
        controls::SubclassDlgItem(graph_, Handle(), kPeGraph);
        for (int32_t b = 0; b < 4; ++b) {
            controls::SubclassDlgItem(knobs_[b][0], Handle(), kPeFreqKnob[b]);
            controls::SubclassDlgItem(knobs_[b][1], Handle(), kPeQKnob[b]);
            controls::SubclassDlgItem(knobs_[b][2], Handle(), kPeGainKnob[b]);
        }
        // A stored setup wins over the values the caller gave. Since OnCancel stores the setup
        // too, cancelled edits are there again at the next destructive opening.
        if (mode_ == kParaEqDestructive && !SetupEmpty(g_Setups[g_CurrentSetup])) v_ = g_Setups[g_CurrentSetup];
        // Empty setups take the starting values, so SwitchSetup does not load one with zero
        // frequencies.
        for (ParaEqValues& s : g_Setups)
            if (SetupEmpty(s)) s = WholeFrequencies(v_);
        for (int32_t i = 0; i < 3; ++i) SetButtonState(kPeSetup[i], i == g_CurrentSetup);
        ui::SendMessage(GetDlgItem(kPeVolumeFader), TBM_SETRANGE, 1, MAKELONG(0, 120));
        for (int32_t b = 0; b < 4; ++b) {
            // The frequency knob's range depends on the project's rate, so it is set at every
            // opening. Q and gain have fixed ranges of 200 and 400, with their middle positions
            // passed as the special ones.
            SetupKnob(knobs_[b][0], Handle(), kPeFreqKnob[b], int16_t(FrequencyKnobOf(ParaEqTopFrequency(r))),
                      int16_t(FrequencyKnobOf(DefaultParaEqValues().bands[b].eb_FrequencyHz)), RGB(0, 0, 255));
            SetupKnob(knobs_[b][1], Handle(), kPeQKnob[b], 200, 100, RGB(0, 0, 255));
            SetupKnob(knobs_[b][2], Handle(), kPeGainKnob[b], 400, 200, RGB(0, 0, 255));
        }
        CheckDlgButton(kPeCreateCopy, createCopy_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPeCrossfade, crossfade_ ? BST_CHECKED : BST_UNCHECKED);
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        // The two options are hidden under opposite conditions: crossfade for a kProjektVip
        // project without the flag, the copy option for one that has it.
        const bool flagged = vip && (pi_->pi_Flags & 0x4000000u);
        if (vip && !flagged) ui::ShowWindow(GetDlgItem(kPeCrossfade), SW_HIDE);
        if (flagged) ui::ShowWindow(GetDlgItem(kPeCreateCopy), SW_HIDE);
        RegisterPointImages();
        graph_.AlignToControl(GetDlgItem(kPeGraphFrame), 0, 0, -1);
        graph_.SetPointImages(kPointImages, 4);
        // The axis's top (half the rate) lies a little past its nominal width: all of it reachable.
        graph_.SetValueRange(0, std::max(kParaEqGraphWidth, GraphXOfFrequency(ParaEqTopFrequency(r), r)), 1, 0);
        graph_.SetDisplayRange(0, kParaEqGraphHeight, 1, 0);
        graph_.SetLabels("Freq: ", "Gain: ", "[Hz]", "[dB]");
        // The points get ids 1 to 4 and no position yet. Later calls address them by index 0 to 3,
        // and the Refresh at the end of this method puts them in place.
        for (int32_t b = 0; b < 4; ++b) graph_.AddPoint(b + 1, 0, 0);
        ui::ShowWindow(GetDlgItem(kPeGraphFrame), SW_HIDE);
        meters_.Place(Handle(), kPeMeterAnchor);
        ui::SetTimer(Handle(), kMeterTimer, kMeterMs);
        // The render measures the host's equalizer only while a meter window shows.
        if (mode_ != kParaEqDestructive) EffectMeterWindow().open.store(1, std::memory_order_relaxed);
        FillPresets();
        if (mode_ != kParaEqDestructive) {
            std::string title = "Parametric Equalizer - Object Editor";
            if (mode_ == kParaEqMaster) {
                title = "Parametric Equalizer - ";  // appended: GCC 12 warns on a prepend to a temporary
                title += host_;
            }
            if (mode_ == kParaEqTrack) {
                title = "Parametric Equalizer - Mixer Track";
                for (int32_t i = 0, n = TrackCount(pi_); i < n; ++i)
                    if (TrackAt(pi_, i) == track_) {
                        title += ' ';
                        title += std::to_string(i + 1);
                    }
            }
            SetWindowText(title.c_str());
            // This entry stands for the host's values at opening: choosing it again later makes
            // ChoosePreset restore atOpen_.
            SelectComboText(Text(221, "Parameters from Mixer or from Object Editor ").c_str());
            ui::EnableWindow(GetDlgItem(kPeDelete), false);
            ui::ShowWindow(GetDlgItem(kPeCreateCopy), SW_HIDE);
            ui::ShowWindow(GetDlgItem(kPeCrossfade), SW_HIDE);
            ui::ShowWindow(GetDlgItem(kPeExtended), SW_HIDE);
            // Bypass is the host's own switch of its equalizer, where it has one.
            if (hostSwitch_) CheckDlgButton(kPeBypass, hostSwitch_(-2) ? BST_UNCHECKED : BST_CHECKED);
            else ui::EnableWindow(GetDlgItem(kPeBypass), false);
            ui::EnableWindow(GetDlgItem(kPeFilter), false);
            ui::EnableWindow(GetDlgItem(kPeFft), false);
            ui::EnableWindow(GetDlgItem(kPeFft3d), false);
        } else if (g_Unsaved) {
            const std::string unsaved = Text(int32_t(controls::kStrUnsavedParameters), "Unsaved Parameters  (Offline Editing) ");
            SelectComboText(unsaved.c_str());
            ui::EnableWindow(GetDlgItem(kPeDelete), false);
            // Cleared once shown, so the entry is selected for one opening only unless another OK
            // sets the flag.
            g_Unsaved = false;
        }
        // Comes last because it needs the knobs, the ranges and the graph's points set up above.
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kMeterTimer) {
            DrawMeters();
            return 0;
        }
        if (message == WM_KNOB_CHANGED) {
            OnKnob(int32_t(wParam), int32_t(lParam));
            return 0;
        }
        if (message == WM_POINTFIELD_CHANGED) {
            OnPointMoved(int32_t(wParam & 0xFFFF));
            return 0;
        }
        if (message == WM_VSCROLL && lParam && ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kPeVolumeFader) {
            // The position is asked of the fader itself, which gives the same result for every
            // kind of scroll message. Passing the fader's id to Refresh keeps it from being moved
            // while the user drags it.
            v_.volumeDb = VolumeOfFader(int32_t(ui::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)));
            Refresh(kPeVolumeFader);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_KILLFOCUS)) {
            // LeaveEdit answers false for controls that are not among the value edits, and their
            // messages go on to the base class.
            if (LeaveEdit(i)) return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kPePresets) {
            // Selection changes are ignored while filling_ is not zero; the function that fills
            // the list gets its address.
            if (!filling_) ChoosePreset();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (int32_t s = 0; s < 3; ++s)
            if (i == kPeSetup[s]) return SwitchSetup(s), true;
        switch (i) {
        case kPeBand1Peak: case kPeBand1Shelf: case kPeBand1Cut: case kPeType1:
            // Cut is tested first, then shelf, and peak is what remains. Band 1 uses 5, 1 and 0
            // where band 3 uses 4, 2 and 0. A click on the type button merely reads the same radio
            // buttons again.
            v_.bands[0].eb_Type = IsDlgButtonChecked(kPeBand1Cut) == BST_CHECKED     ? 5
                                  : IsDlgButtonChecked(kPeBand1Shelf) == BST_CHECKED ? 1
                                                                                      : 0;
            EqTable().resetPending = 1;
            Refresh();
            return true;
        case kPeBand3Peak: case kPeBand3Shelf: case kPeBand3Cut: case kPeType3:
            v_.bands[2].eb_Type = IsDlgButtonChecked(kPeBand3Cut) == BST_CHECKED     ? 4
                                  : IsDlgButtonChecked(kPeBand3Shelf) == BST_CHECKED ? 2
                                                                                      : 0;
            EqTable().resetPending = 1;
            Refresh();
            return true;
        case kPeReset:
            v_ = DefaultParaEqValues();
            Refresh();
            return true;
        case kPeBypass:
            if (mode_ != kParaEqDestructive) {
                // The host's switch says whether the equalizer is on, so a checked Bypass sends 0.
                // The program's table and its bypass are left alone in the host modes.
                if (hostSwitch_) hostSwitch_(IsDlgButtonChecked(kPeBypass) == BST_CHECKED ? 0 : 1);
                return true;
            }
            EqTable().bypass = IsDlgButtonChecked(kPeBypass) == BST_CHECKED ? 1 : 0;
            meters_.Reset();
            return true;
        case kPeMeterReset: meters_.Reset(); return true;
        case kPeExtended: svc::dialogsui::OpenDestructEffectOptions(); return true;
        case kPeFft:
        case kPeFft3d:
            // Only a repaint is asked for. The spectrum stays until a Refresh sets spectra_ back
            // to 0 in UpdateControls.
            spectra_ = i == kPeFft ? 1 : 20;
            graph_.InvalidateRect(nullptr);
            return true;
        case kPePlay:
            if (mode_ != kParaEqDestructive) {
                PlayHost();
                return true;
            }
            // The answer of StopEffectPreview picks between starting and ending. To start, the
            // table is designed first, then the source prepared, and playback begins only if that
            // succeeded, so the preview opens with the values on screen.
            if (StopEffectPreview(pi_, kPreviewKind)) {
                Design(nullptr);
                EqTable().resetPending = 1;
                if (PrepareEqPreview(EffectPreviewSource(pi_))) StartEffectPreview(pi_, kPreviewKind, -1);
            } else {
                EndEqPreview();
            }
            return true;
        case kPeFilter: graph_.InvalidateRect(nullptr); return true;
        case kPeLoad: LoadPreset(); return true;
        case kPeSave: SavePreset(); return true;
        case kPeDelete: DeletePreset(); return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        for (int32_t b = 0; b < 4; ++b) LeaveEdit(kPeFreqEdit[b]), LeaveEdit(kPeQEdit[b]), LeaveEdit(kPeGainEdit[b]);
        LeaveEdit(kPeVolumeEdit);
        if (mode_ != kParaEqDestructive) {
            // In the host modes the values have been written at each change, so OK only writes
            // them once more and keeps the setup. The copy and crossfade boxes are hidden there
            // and not read.
            Design(nullptr);
            g_Setups[g_CurrentSetup] = WholeFrequencies(v_);
            EndDialog(IDOK);
            return;
        }
        createCopy_ = IsDlgButtonChecked(kPeCreateCopy) == BST_CHECKED;
        crossfade_ = IsDlgButtonChecked(kPeCrossfade) == BST_CHECKED;
        // Compared before the frequencies are made whole. Without a preset loaded or saved since
        // the program started, the values count as unsaved.
        g_Unsaved = !g_HavePreset || !SameParaEqValues(v_, g_LastPreset);
        g_Last = WholeFrequencies(v_);
        // The preview is ended before the table is designed for the actual processing.
        StopPreviewPlay(1);
        EndEqPreview();
        g_Setups[g_CurrentSetup] = WholeFrequencies(v_);
        // Neutral values would change nothing, so the dialog ends as if cancelled and
        // RunParaEQDialog returns 0. The last values and the setup have been stored by then, but
        // the copy and crossfade options do not reach the settings.
        if (ParaEqIsNeutral(v_)) {
            EndDialog(IDCANCEL);
            return;
        }
        // A bypass left on from listening must not carry over: OK leaves the table designed from
        // the final values with the bypass off.
        EqTable().bypass = 0;
        Design(nullptr);
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (mode_ == kParaEqDestructive) StopPreviewPlay(1), EndEqPreview();
        // Cancel keeps the edits in the current setup, in every mode, even though the entry
        // functions restore the host's own values.
        g_Setups[g_CurrentSetup] = WholeFrequencies(v_);
        ui::Dialog::OnCancel();
    }

    // The counterpart of the store in OnInitDialog; sitting in the destructor, it covers OK and
    // Cancel alike.
    ~ParaEqDialog() override {
        if (mode_ != kParaEqDestructive) EffectMeterWindow().open.store(0, std::memory_order_relaxed);
    }

private:
    ParaEqGraph graph_;
    controls::CVujKnob knobs_[4][3];
    float response_[kEqResponseBins] = {};
    // True while Refresh writes the controls. LeaveEdit then leaves v_ alone, so half-updated
    // texts are not read back as input.
    bool refreshing_ = false;
    int32_t filling_ = 0;

    int32_t spectra_ = 0;  // the spectrum view's curves until the next change; 0 the response

    // 0 stands for no project; the drawing and table design replace it by 44100.
    int32_t Rate() const { return pi_ ? pi_->pi_Rate : 0; }

    static void PaintGraph(void* owner, ui::DC* dc) { static_cast<ParaEqDialog*>(owner)->Paint(dc); }

    // The program's levels while something plays (or while a stopped track was copied), else
    // -100 dB.
    void DrawMeters() {
        bool live = PlaybackRunning != 0;
        if (mode_ == kParaEqTrack && track_) live = live || (EqBlockFlags(track_->si_Rt.tr_Equalizer) & 0x10u);
        const float in = live ? StoredMeterDb(0) : -100.0f, out = live ? StoredMeterDb(1) : -100.0f;
        // The last argument is also true when there is no project or no track to ask for its bit
        // depth.
        meters_.Draw(Handle(), in, out, !pi_ || FirstTrack(pi_) == nullptr || FirstTrack(pi_)->si_Bits <= 16);
    }

    // Painting designs the values again before it draws, so the picture is taken from v_ as it is
    // now and not from an earlier change.
    void Paint(ui::DC* dc) {
        const RECT c = graph_.GetClientRect();
        if (spectra_ > 0) {
            // The view's frame is the graph's own (control 768's place).
            Design(nullptr);
            ShowEqSpectrum(dc, c, pi_, 256, 5000.0f, Rate() > 0 ? Rate() : 44100, spectra_);
            return;
        }
        // response_ is a member and keeps its last contents where Design returns early, for
        // instance when an object has no settings.
        Design(response_);
        DrawEqResponse(dc, c, response_, kEqResponseBins, 20.0f, Rate() > 0 ? Rate() : 44100, v_.volumeDb, false);
    }

    // The values designed into the program's table; the preview hears them from its next buffer.
    void Design(float* response) {
        if (mode_ == kParaEqObject) {
            // The object's block, designed whole under the play lock: heard from the next buffer.
            if (EqBlock* b = GetObjectDspSettings(object_)) {
                {
                    PlayLockGuard lock(1);
                    // The lock spans the copying of all four bands and the volume, so a thread
                    // holding the same lock does not meet a mixture of old and new values. It ends
                    // before DesignObjectEq is called.
                    for (int32_t i = 0; i < 4; ++i) b->eq_Bands[i] = v_.bands[i];
                    b->eq_OutputGainDb = v_.volumeDb;
                }
                DesignObjectEq(object_, response);
            }
            return;
        }
        if (mode_ == kParaEqTrack || mode_ == kParaEqMaster) {
            if (!hostBlock_) return;
            {
                PlayLockGuard lock(1);
                for (int32_t i = 0; i < 4; ++i) hostBlock_->eq_Bands[i] = v_.bands[i];
                hostBlock_->eq_OutputGainDb = v_.volumeDb;
            }
            // Called outside the lock, and only once the block is complete.
            if (handOn_) handOn_();
            // The drawn response: the same bands through the program's table.
            if (response) {
                PlayBufferLockGuard lock(1);
                // Only drawing passes a response buffer. The table serves here to compute the
                // curve; what the host plays comes from hostBlock_.
                DesignParaEqTable(v_, Rate() > 0 ? Rate() : 44100, response);
            }
            return;
        }
        PlayBufferLockGuard lock(1);
        DesignParaEqTable(v_, Rate() > 0 ? Rate() : 44100, response);
    }

    // Host modes: ordinary playback of the project, the marked range moved into the object.
    void PlayHost() {
        if (!pi_) return;
        if (mode_ == kParaEqObject && object_) {
            // The range may have been marked backwards, so the smaller end counts as its start.
            const int32_t a = std::min(pi_->pi_RangeInfo.ri_Left, pi_->pi_RangeInfo.ri_Right);
            if (a < object_->ple_StartZeit || a >= object_->ple_EndZeit) {
                // Applies when the start lies outside the object. With an object from 1000 to
                // 5000, a range of 200 to 3000 becomes 1000 to 3000, and 200 to 300 becomes 1000
                // to 1000. The right end is raised if needed so that it does not fall before the
                // left; a start inside the object changes nothing.
                pi_->pi_RangeInfo.ri_Left = object_->ple_StartZeit;
                pi_->pi_RangeInfo.ri_Right = std::max(pi_->pi_RangeInfo.ri_Right, object_->ple_StartZeit);
            }
        }
        MySpace(pi_, 0);
    }

    void SetButtonState(int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

    void SetEditText(int32_t id, const char* format, double value, const char* suffix = "") {
        SetDlgItemText(id, (Format(format, value) + suffix).c_str());
    }

    // Every control from the values; `from` keeps its own position.
    void Refresh(int32_t from = 0) {
        refreshing_ = true;
        for (int32_t b = 0; b < 4; ++b) {
            const EqBand& e = v_.bands[b];
            SetEditText(kPeFreqEdit[b], "%.1f", e.eb_FrequencyHz);
            SetEditText(kPeQEdit[b], "%.2f", e.eb_Width);
            SetEditText(kPeGainEdit[b], "%.1f", e.eb_GainDb);
            knobs_[b][0].SetPos(int16_t(FrequencyKnobOf(e.eb_FrequencyHz)));
            knobs_[b][1].SetPos(int16_t(QKnobOf(e.eb_Width)));
            knobs_[b][2].SetPos(int16_t(GainKnobOf(e.eb_GainDb)));
        }
        SetEditText(kPeVolumeEdit, "%.1f", v_.volumeDb, " dB");
        // Setting the fader from the converted volume could shift it under the user's hand, so the
        // one that caused the change is left out.
        if (from != kPeVolumeFader)
            ui::SendMessage(GetDlgItem(kPeVolumeFader), TBM_SETPOS, 1, FaderOfVolume(v_.volumeDb));
        SetDlgItemText(kPeType1, Format("%d", v_.bands[0].eb_Type).c_str());
        SetDlgItemText(kPeType3, Format("%d", v_.bands[2].eb_Type).c_str());
        refreshing_ = false;
        UpdateControls();
    }

    // The edit and the knob of one value are switched together, so neither can change what the
    // other refuses.
    void EnableBand(int32_t b, bool q, bool gain) {
        ui::EnableWindow(GetDlgItem(kPeQEdit[b]), q);
        knobs_[b][1].Enable(q);
        ui::EnableWindow(GetDlgItem(kPeGainEdit[b]), gain);
        knobs_[b][2].Enable(gain);
    }

    void UpdateControls() {
        const int32_t t1 = v_.bands[0].eb_Type, t3 = v_.bands[2].eb_Type;
        CheckDlgButton(kPeBand1Cut, t1 == 5 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPeBand1Shelf, t1 == 1 ? BST_CHECKED : BST_UNCHECKED);
        // Every type other than the band's cut and shelf shows as peak.
        CheckDlgButton(kPeBand1Peak, t1 != 5 && t1 != 1 ? BST_CHECKED : BST_UNCHECKED);
        // A shelf has a gain but no Q, and a cut has neither. Bands 2 and 4 have no types, so
        // their controls are not touched here.
        EnableBand(0, t1 != 5 && t1 != 1, t1 != 5);
        CheckDlgButton(kPeBand3Cut, t3 == 4 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPeBand3Shelf, t3 == 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kPeBand3Peak, t3 != 4 && t3 != 2 ? BST_CHECKED : BST_UNCHECKED);
        EnableBand(2, t3 != 4 && t3 != 2, t3 != 4);
        const int32_t r = Rate();
        for (int32_t b = 0; b < 4; ++b) {
            const EqBand& e = v_.bands[b];
            // The height of a point includes the volume, so moving the volume shifts all four
            // points. OnPointMoved passes the same volume when it converts back, which keeps it
            // out of the band's gain.
            graph_.SetPoint(b, GraphXOfFrequency(e.eb_FrequencyHz, r), GraphYOfGain(e.eb_GainDb, v_.volumeDb));
            graph_.SetPointValue(b, GraphWidthOfQ(e.eb_Width));
            graph_.SetPointTexts(b, kPointNames[b], "", "", kPointColours[b], RGB(0, 0, 0));
            graph_.SetPointValueTexts(b, e.eb_FrequencyHz, e.eb_GainDb);
        }
        // A change ends the spectrum view and brings the response curve back.
        spectra_ = 0;
        // Called here as well as in Paint, so that a change reaches the table or the host at once
        // and does not wait for the next repaint.
        Design(nullptr);
        graph_.InvalidateRect(nullptr);
    }

    void OnKnob(int32_t id, int32_t value) {
        for (int32_t b = 0; b < 4; ++b) {
            EqBand& e = v_.bands[b];
            // The knob moves in steps, and its last one may convert to slightly more than the top
            // frequency for this rate, hence the limit. Refresh then sets the knob to match the
            // value that was kept.
            if (id == kPeFreqKnob[b]) e.eb_FrequencyHz = std::min(FrequencyOfKnob(value), ParaEqTopFrequency(Rate()));
            else if (id == kPeQKnob[b]) e.eb_Width = QOfKnob(value);
            else if (id == kPeGainKnob[b]) e.eb_GainDb = GainOfKnob(value);
            else continue;
            ClampParaEqValues(&v_, Rate());
            Refresh();
            return;
        }
    }

    void OnPointMoved(int32_t index) {
        if (index < 0 || index > 3) return;
        // A drag can alter position and width together, so gain, frequency and Q are all read from
        // the point before the clamp. Refresh then moves the point back if the clamp changed
        // something.
        const controls::FieldValue p = graph_.GetPoint(index);
        EqBand& e = v_.bands[index];
        e.eb_GainDb = GainOfGraphY(p.y, v_.volumeDb);
        e.eb_FrequencyHz = FrequencyOfGraphX(p.x, Rate());
        e.eb_Width = QOfGraphWidth(graph_.GetPointValue(index));
        ClampParaEqValues(&v_, Rate());
        Refresh();
    }

    // A band or volume edit left: its value read and clamped. false for other controls.
    bool LeaveEdit(int32_t id) {
        // Points at the one member of v_ that belongs to the edit, and stays null for a control
        // that is not a value edit.
        float* target = nullptr;
        for (int32_t b = 0; b < 4; ++b) {
            if (id == kPeFreqEdit[b]) target = &v_.bands[b].eb_FrequencyHz;
            if (id == kPeQEdit[b]) target = &v_.bands[b].eb_Width;
            if (id == kPeGainEdit[b]) target = &v_.bands[b].eb_GainDb;
        }
        if (id == kPeVolumeEdit) target = &v_.volumeDb;
        if (!target) return false;
        // Still answers true: the message belongs to one of these edits, it just carries no input.
        if (refreshing_) return true;
        double x = 0;
        // Text that is no finite number leaves the old value, and Refresh writes that back into
        // the edit. A valid text is taken as shown, so a Q of 0.707, displayed as 0.71, becomes
        // 0.71 once the edit is left.
        if (ParseNumber(GetDlgItemText(id).substr(0, 10), &x) && std::isfinite(x)) *target = float(x);
        ClampParaEqValues(&v_, Rate());
        Refresh();
        return true;
    }

    void SwitchSetup(int32_t s) {
        // A negative key state means the key is down. With Shift the values on screen stay and
        // simply belong to the chosen setup from now on, which copies them there at the next
        // store; the setup being left keeps what it last held. Without Shift the old setup is
        // stored first and the chosen one loaded.
        if (ui::GetKeyState(VK_SHIFT) < 0) {
            g_CurrentSetup = s;
        } else {
            g_Setups[g_CurrentSetup] = WholeFrequencies(v_);
            g_CurrentSetup = s;
            v_ = g_Setups[s];
            Refresh();
        }
        for (int32_t i = 0; i < 3; ++i) SetButtonState(kPeSetup[i], i == g_CurrentSetup);
    }

    // ---- presets ----

    std::string ComboText(int32_t index) {
        char text[260] = "";
        ui::SendDlgItemMessage(Handle(), kPePresets, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }

    // Compares whole texts, stops at the first match and adds the entry if none is found.
    // Selecting by CB_SETCURSEL sends no CBN_SELCHANGE, so ChoosePreset does not run and the
    // values stay as they are.
    void SelectComboText(const char* text) {
        int32_t i = -1;
        const int32_t count = int32_t(ui::SendDlgItemMessage(Handle(), kPePresets, CB_GETCOUNT, 0, 0));
        for (int32_t k = 0; k < count && i < 0; ++k)
            if (ComboText(k) == text) i = k;
        if (i < 0)
            i = int32_t(ui::SendDlgItemMessage(Handle(), kPePresets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
        ui::SendDlgItemMessage(Handle(), kPePresets, CB_SETCURSEL, WPARAM(i), 0);
    }

    void FillPresets() {
        ui::SendDlgItemMessage(Handle(), kPePresets, CB_RESETCONTENT, 0, 0);
        controls::FillParaEqPresetList(Handle(), &filling_);
    }

    void Loaded(const ParaEqValues& v) {
        v_ = v;
        ClampParaEqValues(&v_, Rate());
        // Remembers the values after the clamp, since those are what OnOK compares with; otherwise
        // a preset outside the limits would count as unsaved without having been edited.
        g_LastPreset = v_;
        g_HavePreset = true;
        Refresh();
    }

    // A file outside the preset folder cannot be found by its name alone, so its full path is kept
    // for ChoosePreset. Delete is switched off because DeletePreset builds its path from a name in
    // the folder.
    void External(const std::string& path) {
        SelectComboText(Text(149, "Preset from another directory  (not from \"eff\" directory)").c_str());
        ui::EnableWindow(GetDlgItem(kPeDelete), false);
        g_ExternalPreset = path;
        controls::ParaEqPresetIndex = 0;
    }

    void LoadPreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "peq", false, &path)) return;
        ParaEqValues v;
        // The file is read before the list or the values are touched, so a failure leaves the
        // dialog as it was.
        if (!ReadParaEqPreset(path.c_str(), &v)) {
            ShowMessage(("The preset file cannot be read:\n" + path).c_str(), kMbOk);
            return;
        }
        std::string name;
        if (PresetNameInFolder(path, &name)) {
            controls::SelectPreset(Handle(), name.c_str(), kPePresets);
            ui::EnableWindow(GetDlgItem(kPeDelete), true);
        } else {
            External(path);
        }
        Loaded(v);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "peq", true, &path)) return;
        // The extension is settled before writing, so that the file, the error text and the name
        // in the list all agree.
        path = WithPresetExtension(path, "peq");
        if (!WriteParaEqPreset(path.c_str(), v_)) {
            ShowMessage(("The preset could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        // Saved values count as a preset from here on, and an OK without further edits does not
        // mark them as unsaved.
        g_LastPreset = v_;
        g_HavePreset = true;
        std::string name;
        if (PresetNameInFolder(path, &name)) {
            controls::AddAndSelectPreset(Handle(), name.c_str(), kPePresets);
        } else {
            External(path);
        }
    }

    void ChoosePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kPePresets, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
        // The special entries are recognised by their text and dealt with first; whatever is left
        // is taken as the name of a file in the preset folder.
        const std::string text = ComboText(i);
        if (text == " ") return;
        const bool host = text == Text(221, "Parameters from Mixer or from Object Editor ");
        if (text == Text(149, "Preset from another directory  (not from \"eff\" directory)")) {
            ParaEqValues v;
            // If the file can no longer be read, the present values stay.
            if (ReadParaEqPreset(g_ExternalPreset.c_str(), &v)) Loaded(v);
            ui::EnableWindow(GetDlgItem(kPeDelete), false);
            return;
        }
        if (host) {
            // atOpen_ was clamped when it was taken, so no second clamp is needed.
            v_ = atOpen_;
            Refresh();
            ui::EnableWindow(GetDlgItem(kPeDelete), false);
            return;
        }
        if (text == Text(int32_t(controls::kStrUnsavedParameters), "Unsaved Parameters  (Offline Editing) ")) {
            v_ = g_Last;
            ClampParaEqValues(&v_, Rate());
            Refresh();
            ui::EnableWindow(GetDlgItem(kPeDelete), false);
            controls::ParaEqPresetIndex = i;
            return;
        }
        ParaEqValues v;
        ReadParaEqPreset(controls::PresetFilePath(text.c_str(), 3, "peq").c_str(), &v);
        controls::ParaEqPresetIndex = i;
        ui::EnableWindow(GetDlgItem(kPeDelete), true);
        Loaded(v);
    }

    void DeletePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kPePresets, CB_GETCURSEL, 0, 0));
        // The first entry, index 0, cannot be deleted, nor can anything be when no entry is
        // selected.
        if (i <= 0) return;
        const std::string name = ComboText(i);
        if (AskTwoChoicesId(21437, 1067, 21368, nullptr, 0) != 1) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, "peq");
        // A file that is already gone counts as deleted, and its entry still leaves the list.
        if (plat::FileExists(path.c_str()) && !plat::DeleteFile(path.c_str())) {
            // The entry stays while its file does.
            ShowMessage(("The preset file could not be removed:\n" + path).c_str(), kMbOk);
            return;
        }
        // The index steps back to the entry before, then the list is filled again and ChoosePreset
        // loads whatever it has selected.
        controls::ParaEqPresetIndex = i - 1;
        FillPresets();
        ChoosePreset();
    }
};

// ---- the effect dispatcher's entry ----

int32_t ParaEqRunner(EffectCall& call) { return RunParaEQDialog(call.target ? call.target : call.project); }
EffectProcessor* ParaEqProcessor(EffectCall&) { return NewEqTableProcessor(); }

}  // namespace

// A reference to the living values, not a copy: a later OK in the destructive dialog changes what
// it shows.
const ParaEqValues& LastParaEqValues() { return g_Last; }

// Returns 1 when there is something to process and 0 on Cancel or neutral values. The copy and
// crossfade settings are written only in the first case.
int32_t RunParaEQDialog(ProjektInfo* pi) {
    RegisterParaEq();
    ParaEqDialog dlg(pi);
    dlg.v_ = g_Last;
    const uint32_t copyBit = CreateCopyBit(kEffectParaEq);
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    // A copyBit of 0 means there is no such option for this effect: the box starts unchecked and
    // the setting is not written.
    dlg.createCopy_ = copyBit && (flags & copyBit);
    dlg.crossfade_ = CrossfadeSwitch(kEffectParaEq) != 0;
    EqTable().bypass = 0;
    if (dlg.DoModal() != IDOK) return 0;
    if (copyBit)
        SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | copyBit : flags & ~copyBit)));
    SetCrossfadeSwitch(kEffectParaEq, dlg.crossfade_ ? 1 : 0);
    return 1;
}

int32_t EditObjectEq(ProjektInfo* pi, PlayListEntry* object) {
    if (!object) return 0;
    EqBlock* block = GetObjectDspSettings(object);
    if (!block) return 0;
    // A copy of the whole block, taken before the meter flag is set and before the dialog designs
    // anything.
    const EqBlock kept = *block;
    RegisterParaEq();
    ParaEqDialog dlg(pi);
    dlg.mode_ = kParaEqObject;
    dlg.object_ = object;
    for (int32_t i = 0; i < 4; ++i) dlg.v_.bands[i] = block->eq_Bands[i];
    dlg.v_.volumeDb = block->eq_OutputGainDb;
    ClampParaEqValues(&dlg.v_, pi ? pi->pi_Rate : 0);
    // Taken after the clamp, so the host's entry in the preset list restores values the controls
    // can show.
    dlg.atOpen_ = dlg.v_;
    SetEqBlockFlags(*block, EqBlockFlags(*block) | kEqFlagMeters);
    const bool ok = dlg.DoModal() == IDOK;
    if (PlaybackRunning) StopPlay(1);
    // The block is fetched from the object again after the dialog instead of trusting the earlier
    // pointer, and it may be absent by then.
    if (EqBlock* now = object->ple_DspSettings) {
        if (!ok) {
            // Cancel puts back what played before, designs and histories alike.
            PlayLockGuard lock(1);
            *now = kept;
        }
        // Runs after OK as well as Cancel, so the meter flag does not outlive the dialog.
        SetEqBlockFlags(*now, EqBlockFlags(*now) & ~kEqFlagMeters);
    }
    return ok ? 1 : 0;
}

namespace {

// A mixer host's block through the dialog: meters flagged while it is open, Cancel puts back the
// bands and volume it had and hands them on again.
int32_t RunHostEq(ParaEqDialog& dlg, EqBlock& block) {
    EqBand keptBands[4];
    // Only the bands and the volume are saved. The rest of the block also holds words the render
    // changes while the dialog is open, so writing back a whole copy would overwrite them with old
    // contents.
    std::memcpy(keptBands, block.eq_Bands, sizeof keptBands);
    const float keptVolume = block.eq_OutputGainDb;
    dlg.hostBlock_ = &block;
    for (int32_t i = 0; i < 4; ++i) dlg.v_.bands[i] = keptBands[i];
    dlg.v_.volumeDb = keptVolume;
    ClampParaEqValues(&dlg.v_, dlg.pi_ ? dlg.pi_->pi_Rate : 0);
    dlg.atOpen_ = dlg.v_;
    // The render tags the same word: changed atomically.
    int32_t* tag = &block.eq_States[0].eq_Tag;
    // An atomic OR sets the one flag and keeps bits another thread changes at the same moment; a
    // separate read and write could lose them.
    __atomic_fetch_or(tag, int32_t(kEqFlagMeters), __ATOMIC_ACQ_REL);
    const bool ok = dlg.DoModal() == IDOK;
    if (!ok) {
        {
            PlayLockGuard lock(1);
            std::memcpy(block.eq_Bands, keptBands, sizeof keptBands);
            block.eq_OutputGainDb = keptVolume;
        }
        // The edits were handed on while the dialog was open, so the restored values must be
        // handed on too. This happens after the lock is released.
        if (dlg.handOn_) dlg.handOn_();
    }
    // Clears just the meter flag, again atomically, and leaves the other bits as they are now.
    __atomic_fetch_and(tag, ~int32_t(kEqFlagMeters), __ATOMIC_ACQ_REL);
    return ok ? 1 : 0;
}

}  // namespace

int32_t EditTrackEq(ProjektInfo* pi, SampleInfo* track, void (*edited)(ProjektInfo*, SampleInfo*),
                    int32_t (*switchEq)(ProjektInfo*, SampleInfo*, int32_t)) {
    if (!pi || !track) return 0;
    RegisterParaEq();
    ParaEqDialog dlg(pi);
    dlg.mode_ = kParaEqTrack;
    dlg.track_ = track;
    // A callback that is not given leaves its function empty. The dialog tests for that: without
    // handOn_ nothing is called, and without hostSwitch_ the Bypass box is disabled.
    if (edited) dlg.handOn_ = [pi, track, edited] { edited(pi, track); };
    if (switchEq) dlg.hostSwitch_ = [pi, track, switchEq](int32_t mode) { return switchEq(pi, track, mode); };
    return RunHostEq(dlg, track->si_Rt.tr_Equalizer);
}

int32_t EditSectionEq(ProjektInfo* pi, EqBlock* block, const char* host, std::function<void()> edited,
                      std::function<int32_t(int32_t)> switchEq) {
    if (!pi || !block) return 0;
    RegisterParaEq();
    ParaEqDialog dlg(pi);
    dlg.mode_ = kParaEqMaster;
    // The name appears in the dialog's title.
    dlg.host_ = host ? host : "Mixer Master";
    dlg.handOn_ = std::move(edited);
    dlg.hostSwitch_ = std::move(switchEq);
    return RunHostEq(dlg, *block);
}

void DrawEqResponse(ui::DC* dc, const RECT& area, const float* values, int32_t n, float range, int32_t rate,
                    float volumeDb, bool withBottomLine) {
    if (!dc) return;
    const int left = area.left, right = area.right, top = area.top, bottom = area.bottom;
    const int width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) return;
    // A range of 0 asks for automatic scaling to the largest magnitude in values. If they are all
    // 0, or the range is negative or NaN, the next test falls back to 20.
    if (range == 0.0f)
        for (int32_t i = 0; values && i < n; ++i) range = std::max(range, std::fabs(values[i]));
    if (!(range > 0.0f)) range = 20.0f;
    // The axis is logarithmic over bins, shifted by 10 so that bin 0 lands on the left edge. Bin
    // 90 gives log10(100) - 1 = 1, about 43 percent of the width, and bin 2038 reaches the right
    // edge.
    const double scale = width / (std::log10(2048.0) - 1.0);
    HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
    ui::FillRect(dc, &area, black);
    ui::DeleteObject(black);
    HPEN grid = ui::CreatePen(PS_SOLID, 1, 0x8000);
    HPEN oldPen = ui::SelectObject(dc, grid);
    ui::SetTextColor(dc, 0x8000);
    ui::SetBkMode(dc, TRANSPARENT);
    // Kept at 1 or more, because a rate below 4096 would otherwise make the divisor below 0.
    const int bin = std::max(1, rate / 4096);
    struct Line {
        int f;
        const char* label;
    };
    for (const Line& l : {Line{100, "100 Hz"}, Line{200, nullptr}, Line{500, nullptr}, Line{1000, "1 KHz"},
                          Line{2000, nullptr}, Line{5000, nullptr}, Line{10000, "10 KHz"}, Line{20000, nullptr}}) {
        const int x = left + int((std::log10(double(l.f) / bin + 10.0) - 1.0) * scale);
        // At low rates the upper frequencies fall beyond the graph, and their lines are left out.
        if (x > right) continue;
        ui::MoveTo(dc, x, top);
        ui::LineTo(dc, x, bottom);
        // A label near the right edge is pulled back to 50 pixels from it so that it stays
        // readable.
        if (l.label) ui::TextOut(dc, std::min(x + 2, right - 50), top + 2, l.label, -1);
    }
    for (int level : {0, 5, 10, 15, 20, -5, -10, -15, -20}) {
        if (level == -20 && !withBottomLine) continue;
        // The lines always span +20 to -20 dB, whatever range is. At a height of 200, +20 lies on
        // the top edge, 0 at 100 and -20 at 200, the bottom edge, which is drawn only on request.
        const int y = top + height * (20 - level) / 40;
        ui::MoveTo(dc, left, y);
        ui::LineTo(dc, right, y);
    }
    HPEN curve = ui::CreatePen(PS_SOLID, 1, 65280);
    // The grid pen must be out of the device context before it is deleted, so the curve's pen is
    // selected first. The end of the function does the same with the old pen.
    ui::SelectObject(dc, curve);
    ui::DeleteObject(grid);
    for (int32_t i = 0; values && i < n; ++i) {
        const int x = left + int((std::log10(double(i) + 10.0) - 1.0) * scale);
        // The volume counts a fortieth of the height per dB, the same scale as the grid. With
        // height 200, range 20, a value of 10 and a volume of 2 dB, y is 100 - 50 - 10 = 40 below
        // the top, exactly where the grid would put 12 dB.
        double y = top + height / 2.0 - height * (values[i] / range) / 2.0 - height * volumeDb * 0.025;
        // Values beyond the scale run along the edge; the last row is bottom - 1 because the
        // rectangle's bottom is exclusive.
        y = std::clamp(y, double(top), double(bottom - 1));
        if (i == 0) ui::MoveTo(dc, x, int(y));
        else ui::LineTo(dc, x, int(y));
    }
    ui::SelectObject(dc, oldPen);
    ui::DeleteObject(curve);
}

void InstallEqualizerEffectEntries() { SetEffectEntry(kEffectParaEq, {ParaEqRunner, ParaEqProcessor, 0}); }
