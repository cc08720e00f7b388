// The object editor window: every control writes into the object at once; the copy taken at
// the opening decides the change mark, restores the object on Cancel and stands against the
// undo step recorded when the editing ends.
#include "dialogs/ObjectEditor.h"
#include "dialogs/ObjectEditorPages.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "AudioEffects/ProjectChains.h"
#include "controls/BeautyDialog.h"
#include "controls/DIB.h"
#include "controls/Fader.h"
#include "controls/FaderBitmaps.h"
#include "controls/Knob.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "controls/TimeCodeEdit.h"
#include "controls/UniButton.h"
#include "controls/services/AppService.h"
#include "controls/services/EffectsUiService.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/ObjectDspSettings.h"
#include "core/RtRecords.h"
#include "engine/render/RtDynamics.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/FadeCurves.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectEditorValues.h"
#include "edit/ObjectOps.h"
#include "edit/Peak.h"
#include "engine/playback/Transport.h"
#include "mixer/window/AuxRouting.h"
#include "mixer/window/EffectHosting.h"
#include "mixer/window/EffectRouting.h"
#include "mixer/window/EffectSwitches.h"
#include "mixer/model/AuxSends.h"
#include "mixer/model/ObjectSends.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "project/ObjectEdit.h"
#include "project/ObjectValues.h"
#include "view/TrackView.h"

// Runs the single modeless editor window for one object of a virtual project. OpenObjectEditor
// picks the object and a dialog template, has BeginEditing take the saved copy, and creates a
// CFadeObject. Control messages pass through WindowProc to OnFader, OnKnob or OnCommandId, which
// write the object, rewrite dependent fields while filling_ is set, and call ScheduleRedraw. Going
// to a neighbour or changing the template closes this window and posts a message to a hidden one,
// which opens the next editor. The file-level pointers and g_Reopen carry the state across that
// gap, so they must be set before the closing starts.
KOR_TEST_SEAM(ObjectEditorTimerCalls, g_ObjectEditorTimer)

namespace {

constexpr const char* kModule = "ObjectEditor.cpp";
constexpr int32_t kUndoObjectEditor = 581;
constexpr UINT kCmdPlaySelectedObjects = 33924;
constexpr uint32_t kFlagEffectsBypassed = 0x20000, kFlagLocked = 0x4;
constexpr uint32_t kFlagFadeInSine = 0x2000000, kFlagFadeOutSine = 0x4000000;
// The plug-in slots 0..2: their choice, their switch.
constexpr int32_t kPluginCombos[3] = {1012, 1076, 1077}, kPluginOns[3] = {1828, 1829, 1830};

// GetKeyState sets the high bit while the key is down, which makes the returned short negative.
bool AltHeld() { return ui::GetKeyState(VK_MENU) < 0; }

std::string Format(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

using objed::LeavingEdit;

// Program-wide editor state.
class CFadeObject;
// Not an owner: g_Window holds the object. OnClosing clears this pointer as soon as the window is
// destroyed, while the C++ object lives on until the next opening, so a null here means that no
// editor is open.
CFadeObject* g_Editor = nullptr;
// Owned copy of the object as it was when editing began or was last applied. It survives a
// template switch, so Cancel in the new window still goes back to the state before the first
// window.
PlayListEntry* g_Saved = nullptr;
// The project's edit count when the saved copy was taken at the opening. OnCancel compares it with
// the present count to see whether anything was counted as a change of the project in between.
int32_t g_SavedEditCount = 0;
// OnClosing and OpenObjectEditor both test it: with 3..7 the first leaves the saved copy alone and
// the second goes on using it. It therefore has to be set before Finish and may be reset only
// after OpenObjectEditor has made its test.
int32_t g_Reopen = 0;       // 0 none, 1 previous, 2 next, 3..7 template switch
ProjektInfo* g_ReopenProject = nullptr;

int32_t ObjectEditorId() { return int32_t(svc::app::GetProgramSetting("Factors", "ObjectEditorID", 0)); }

// Clears the pointer after freeing, so the closing path and the failure paths can call it in a row
// without freeing twice.
void FreeSaved() {
    if (g_Saved) FreePlayListEntry(g_Saved);
    g_Saved = nullptr;
}

// The saved copy editing starts from, and an edit begun on each insert chain, so that Cancel
// takes chain changes back too. The chains' edits stay open across template switches.
void BeginEditing(ProjektInfo* pi, PlayListEntry* o) {
    // A copy left from an earlier editing is released first, because the pointer is about to be
    // overwritten. Apply also comes through here to make the applied state the new starting point.
    FreeSaved();
    g_Saved = CopyObjectForEditor(pi, o);
    BeginChainEdits(o->ple_Effects, o->ple_EffectCount);
}
// commit: keep what changed (1) or everything as it was (0).
void EndChainEditing(PlayListEntry* o, bool commit, bool clearModified) {
    // The object can be null here: ForgetObjectInEditor takes it out of the editor before the
    // window closes, and OnClosing still makes this call.
    if (o) EndChainEdits(o->ple_Effects, o->ple_EffectCount, 0, commit ? 1 : 0, clearModified ? 1 : 0);
}

// An editing that changed the object counts as a change of the project (its save question).
void RecordUndo(ProjektInfo* pi) {
    if (!pi) return;
    CreateUndoProjekt(pi, kUndoObjectEditor, 0, 0);
    ++pi->pi_EditCount;
    svc::windows::UpdateProjectTitle(pi);
}

// The hidden window that takes the reopen message after the editor window is gone.
class ReopenWindow : public ui::Window {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgReopenObjectEditor) {
            ReopenObjectEditor(wParam, lParam);
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};
HWND ReopenTarget() {
    // Made on first use and kept for the rest of the run. It has to outlive the editor windows,
    // since a message posted to an editor that is being destroyed would be lost.
    static ReopenWindow* w = nullptr;
    if (!w) {
        w = new ReopenWindow;
        w->Create("", 0, RECT{0, 0, 1, 1}, nullptr);
    }
    return w->Handle();
}

// The editor window for whichever template was chosen. It holds plain pointers to project and
// object and owns neither, so whoever removes the object has to call ForgetObjectInEditor first.
class CFadeObject : public controls::CBeautyDialog {
public:
    CFadeObject(int32_t templ, ProjektInfo* pi, PlayListEntry* o, int32_t track)
        : CBeautyDialog(templ, MainFrame(), controls::kBeautyStandardStyle), templ_(templ), pi_(pi), o_(o),
          track_(track) {}

    int32_t templ_;
    ProjektInfo* pi_;
    PlayListEntry* o_;
    int32_t track_;
    // Fade offsets in percent, 0..100, as the fields 580 and 581 show them. The object stores
    // fractions instead: 50 here is 0.5 in ple_Ratio1 or ple_Ratio2.
    double inOffset_ = 0, outOffset_ = 0;
    // filling_ is set while code writes into controls, and the handlers return at once while it is
    // set; otherwise a refresh would be taken for user input and written back into the object.
    // closing_ does the same for commands that arrive during destruction. The two latches limit
    // the repeat in OnFadeLength, and timer_ tells that a redraw is pending.
    bool closing_ = false, filling_ = false, inLatch_ = false, outLatch_ = false, timer_ = false;
    bool pluginsChanged_ = false;  // a plug-in slot or the graph changed in this editor
    int32_t redraws_ = 0;

    // The templates differ in their controls, so code shared by them asks this before it touches
    // one.
    bool Has(int32_t id) const { return ui::GetDlgItem(Handle(), id) != nullptr; }

    bool OnInitDialog() override {
        // Order matters here: controls are attached first, then the pages, and filling_ is
        // released only when ranges and list entries are in place. The placement and the first
        // Refresh come last because they need the finished controls.
        CBeautyDialog::OnInitDialog();
        filling_ = true;
        // Position 90 of this fader stands for unity gain; button 200 relies on it when it sets
        // kUnityGain and position 90 together.
        if (controls::SubclassDlgItem(volume_, Handle(), 424))
            volume_.Init(424, 110, 90, RGB(0, 128, 0), 90, Handle(), controls::kFaderThumbV, controls::kFaderThumbDefV,
                         controls::kFaderBackV, 0x94, 0, 0xFFFFFFFFu);
        if (controls::SubclassDlgItem(gain_, Handle(), 425))
            gain_.Init(425, 200, 100, RGB(0, 128, 0), 100, Handle(), controls::kFaderThumbV, controls::kFaderThumbDefV,
                       controls::kFaderBackV, 0x94, 0, 0xFFFFFFFFu);
        // A fader has no negative positions, so the curve -100..100 is shifted by 100: curve -30
        // sits at position 70, and OnFader subtracts the 100 again.
        const int32_t curveFaders[2] = {1837, 1838};
        for (int i = 0; i < 2; ++i)
            if (controls::SubclassDlgItem(curve_[i], Handle(), curveFaders[i]))
                curve_[i].Init(curveFaders[i], 200, 100, RGB(0, 0, 160), 100, Handle(), controls::kFaderThumbV,
                               controls::kFaderThumbDefV, controls::kFaderBackV, 0x94, 0, 0xFFFFFFFFu);
        // Positions 0..200 stand for -1.0..1.0 with the centre at 100; OnKnob and RefreshPan hold
        // the two directions of this conversion and must be changed together.
        const int32_t panKnobs[2] = {1024, 1025};
        for (int i = 0; i < 2; ++i)
            SetupObjectKnob(pan_[i], Handle(), panKnobs[i], 200, 100, 100, 0x800000);
        const int32_t eqKnobs[4] = {472, 473, 474, 475};
        for (int i = 0; i < 4; ++i) SetupObjectKnob(eq_[i], Handle(), eqKnobs[i], 400, 200, 200, 0xFF0000);
        SetupObjectKnob(ratio_, Handle(), 470, 200, 0, 0, 0x800080);
        const int32_t auxFaders[2] = {1080, 1083};
        for (int i = 0; i < 2; ++i)
            if (controls::SubclassDlgItem(aux_[i], Handle(), auxFaders[i]))
                // Kept at the template's width: sized to its background it would cover the edit.
                aux_[i].Init(auxFaders[i], 200, 0, RGB(0, 128, 0), 0, Handle(), controls::kFaderThumbH,
                             controls::kFaderThumbDefH, controls::kFaderBackH,
                             (0x94 & ~controls::kFaderSizeToBack) | controls::kFaderHorizontal, 0, 0xFFFFFFFFu);
        // The numbers are step, maximum, minimum, with the maximum before the minimum as SetRange
        // takes them. A row whose control is not in the template is skipped below, so one table
        // serves the different templates.
        struct NumEdit { int32_t id; float step, max, min; const char* format; } nums[] = {
            {1010, 0.1f, 90, -70, "%.2f"}, {1011, 0.1f, 24, -100, "%.2f"}, {485, 0.1f, 100, -100, "%.1f"},
            {486, 0.1f, 200, -100, "%.1f"}, {143, 1, 100, -100, "%.0f"}, {149, 1, 100, -100, "%.0f"},
            {580, 1, 100, 0, "%.4f"}, {581, 1, 100, 0, "%.4f"}, {357, 1, 20, -20, "%.1f"}, {358, 1, 20, -20, "%.1f"},
            {359, 1, 20, -20, "%.1f"}, {232, 1, 20, -20, "%.1f"}, {360, 0.1f, 10, 1, "%.1f"},
            {1081, 0.1f, 6, -100, "%.2f"}, {1084, 0.1f, 6, -100, "%.2f"},
        };
        for (const NumEdit& n : nums) {
            // Each edit is held by pointer so that growing the vector does not move an object that
            // is already attached to its control. When the attachment fails, the unique_ptr simply
            // drops the unused object.
            auto e = std::make_unique<LeavingEdit<controls::XQEdit>>();
            if (!controls::SubclassDlgItem(*e, Handle(), n.id)) continue;
            e->SetRange(n.step, n.max, n.min, 0);
            e->SetFormat(n.format);
            edits_.push_back(std::move(e));
        }
        // Controls 682 and 685 and the two fade fields (indexes 3 and 4) hold lengths, the others
        // positions. The test uses indexes for the fades, so the order of kTimeIds cannot be
        // changed without changing this line.
        for (int i = 0; i < kTimes; ++i)
            if (controls::SubclassDlgItem(times_[i], Handle(), kTimeIds[i]))
                times_[i].Init(pi_, 0, (kTimeIds[i] == 682 || kTimeIds[i] == 685 || (i >= 3 && i < 5)) ? controls::kSeLength : 0, nullptr);
        for (int i = 3; i < 5; ++i)
            if (Has(kTimeIds[i])) times_[i].SetUnit(kTuMilliseconds);
        for (int32_t id : {1012, 1076, 1077, 1075, 1078, 1079})
            if (Has(id)) {
                // This entry takes index 0, which shifts the plug-ins added below by one: plug-in
                // n sits at list index n + 1. RefreshPlugins and OnPluginChoice both count on
                // that.
                ui::SendDlgItemMessage(Handle(), id, CB_ADDSTRING, 0, LPARAM("No Effect"));
                ui::SendDlgItemMessage(Handle(), id, CB_SETCURSEL, 0, 0);
            }
        // The plug-in slots offer the installed plug-ins of the DirectX slot.
        for (int32_t id : kPluginCombos)
            for (int32_t n = 0; Has(id) && svc::effectsui::DirectXPluginName(n); ++n)
                ui::SendDlgItemMessage(Handle(), id, CB_ADDSTRING, 0, LPARAM(svc::effectsui::DirectXPluginName(n)));
        // What is not built yet stays visible and does nothing.
        for (int32_t id : {1831, 1832, 1833, 222, 224, 226, 906, 4200, 304})
            if (Has(id)) ui::EnableWindow(ui::GetDlgItem(Handle(), id), false);
        // Copy and paste of the effect settings show the skin's images of their captions.
        for (auto [id, button, name] : {std::tuple{517, &fxCopy_, "AMCOPY"}, std::tuple{518, &fxPaste_, "AMPASTE"}})
            if (Has(id) && controls::SubclassDlgItem(*button, Handle(), id)) {
                controls::UniButtonParams params;
                params.id = id;
                params.imageName = name;
                button->Init(params);
            }
        // Called without a target object, so the result serves only to decide whether the paste
        // button starts enabled.
        if (Has(518)) ui::EnableWindow(ui::GetDlgItem(Handle(), 518), PasteObjectFxSettings(pi_, nullptr));
        if (templ_ == kOeMidi && Has(542)) ui::ShowWindow(ui::GetDlgItem(Handle(), 542), 1);
        // The control is hidden because it merely marks a place: DrawFades takes its rectangle and
        // paints the curves there on the dialog itself.
        if (Has(606)) ui::ShowWindow(ui::GetDlgItem(Handle(), 606), 0);
        FadeTemplates[0].ft_Left = 0, FadeTemplates[0].ft_Right = 2147483647;
        FadeTemplates[1].ft_Left = 2147483647, FadeTemplates[1].ft_Right = 0;
        if (o_) {
            // Bit 0 of the template's flags repeats the object's sine flag; the other bits stay.
            // The templates are shared by the whole program, so without this the bit left by the
            // previously edited object would shape this one's fades.
            FadeTemplates[0].ft_Flags = (FadeTemplates[0].ft_Flags & ~1u) | ((o_->ple_Flags & kFlagFadeInSine) ? 1 : 0);
            FadeTemplates[1].ft_Flags = (FadeTemplates[1].ft_Flags & ~1u) | ((o_->ple_Flags & kFlagFadeOutSine) ? 1 : 0);
        }
        // The page button to show as pressed. The MIDI template belongs to none of them and gives
        // 0, which skips the check.
        const int32_t page = templ_ == kOeEffects ? 962 : templ_ == kOeFades ? 963 : templ_ == kOeTimePitch ? 964
                                 : templ_ == kOeMini ? 1173 : templ_ == kOeMax ? 1174 : 0;
        if (page && Has(page)) ui::CheckDlgButton(Handle(), page, BST_CHECKED);
        // The pages get their callbacks here, before the first Refresh hands them the object again
        // and fills their fields.
        pitch_.Init(Handle(), pi_, o_, PageHost());
        midi_.Init(Handle(), pi_, o_, PageHost());
        filling_ = false;
        LoadPlacement();
        Refresh();
        return true;
    }

    // [Windows] <name>LeftEdge ...: the position comes back, the template keeps its size.
    const char* PlacementName() const {
        // The effects, fades and time/pitch templates share one name, so switching among these
        // three reopens the window where it stood.
        return templ_ == kOeMini ? "MiniObjectEditor" : templ_ == kOeMax ? "MaxiObjectEditor"
                                 : templ_ == kOeMidi ? "MidiObjectEditor" : "ObjectEditor";
    }
    void SavePlacement() {
        RECT r{};
        if (!ui::GetWindowRect(Handle(), &r)) return;
        // Only the left and top edges are read back by LoadPlacement. The other keys complete the
        // record, the last five with fixed values.
        const struct { const char* key; int32_t value; } keys[] = {
            {"LeftEdge", r.left}, {"TopEdge", r.top}, {"RightEdge", r.right}, {"BottomEdge", r.bottom},
            {"MaxX", -1}, {"MaxY", -1}, {"MinX", -1}, {"MinY", -1}, {"ShowCmd", 1},
        };
        for (const auto& k : keys) {
            const std::string key = std::string(PlacementName()) + k.key;
            svc::settings::IniWriteString("Windows", key.c_str(), std::to_string(k.value).c_str());
        }
    }
    void LoadPlacement() {
        const std::string base = PlacementName();
        constexpr int32_t kNone = INT32_MIN;
        // INT32_MIN marks a missing key, since 0 and negative coordinates are valid positions, for
        // instance on a monitor left of the main one. If either edge is missing the window stays
        // where the dialog put it.
        const int32_t left = svc::settings::IniGetInt("Windows", (base + "LeftEdge").c_str(), kNone);
        const int32_t top = svc::settings::IniGetInt("Windows", (base + "TopEdge").c_str(), kNone);
        RECT r{};
        if (left == kNone || top == kNone || !ui::GetWindowRect(Handle(), &r)) return;
        ui::MoveWindow(Handle(), left, top, r.right - r.left, r.bottom - r.top);
    }

    // Looks the edit up by window handle, because edits_ holds just the controls that this
    // template has. For a control that is not there the result is null, and SetNum then does
    // nothing.
    controls::XQEdit* Num(int32_t id) {
        for (auto& e : edits_)
            if (e->Handle() == ui::GetDlgItem(Handle(), id)) return e.get();
        return nullptr;
    }
    // The text, where given, is shown in place of the plain number. That is how a band at 0 dB can
    // show its name while the edit's value is still 0.
    void SetNum(int32_t id, float value, const char* text = nullptr) {
        if (controls::XQEdit* e = Num(id)) e->SetValue(value, text);
    }
    static constexpr int kTimes = 8;
    // The order carries meaning: indexes 3 and 4 are the fade-in and fade-out lengths, which
    // OnInitDialog picks out by index for the length style and the milliseconds.
    static constexpr int32_t kTimeIds[kTimes] = {681, 682, 683, 156, 154, 684, 685, 686};
    // Null when the template lacks the field, so callers that refresh several fields test the
    // result.
    controls::CSmpteEdit* Time(int32_t id) {
        for (int i = 0; i < kTimes; ++i)
            if (kTimeIds[i] == id && Has(id)) return &times_[i];
        return nullptr;
    }
    // Takes the number at the start of the text: "3.5 dB" gives 3.5, while "Ratio", "Low" or an
    // empty field gives 0 with ok false. Callers that pass ok can thus tell a typed zero from a
    // label that the editor itself put there.
    double ReadNumber(int32_t id, bool* ok = nullptr) {
        const std::string s = ui::Dialog::GetDlgItemText(id);
        char* end = nullptr;
        const double v = std::strtod(s.c_str(), &end);
        if (ok) *ok = end != s.c_str();
        return end != s.c_str() ? v : 0.0;
    }

    // ---- refresh ----
    void Refresh() {
        filling_ = true;
        // Without an object the name is cleared and the rest is left alone, because the refresh
        // functions below read the object without testing it.
        if (!o_) {
            ui::Dialog::SetDlgItemText(155, "");
            filling_ = false;
            return;
        }
        // The object may have been moved to another track since the last refresh. track_ is used
        // by the title, the sends and the re-sorting, so it is looked up anew.
        if (pi_) FindObjectTrack(pi_, o_, &track_);
        ui::Dialog::SetDlgItemText(155, o_->ple_Name);
        RefreshPositions();
        RefreshFades();
        RefreshLevels();
        RefreshPan();
        RefreshEqDynamics();
        RefreshAux();
        pitch_.SetObject(o_);
        pitch_.Refresh();
        midi_.SetObject(o_);
        midi_.Refresh();
        const auto check = [&](int32_t id, bool on) {
            if (Has(id)) ui::CheckDlgButton(Handle(), id, on ? BST_CHECKED : 0);
        };
        check(301, o_->ple_Flags & kFlagEffectsBypassed);
        check(303, o_->ple_Flags & kFlagLocked);
        check(304, o_->ple_Flags & kPleLoop);
        RefreshNavigation();
        filling_ = false;
        UpdateTitle();
        DrawFades();
    }
    void RefreshPositions() {
        if (auto* e = Time(681)) e->SetValue(o_->ple_StartZeit);
        if (auto* e = Time(682)) e->SetValue(o_->ple_EndZeit - o_->ple_StartZeit);
        if (auto* e = Time(683)) e->SetValue(o_->ple_EndZeit);
        RefreshLoop();
    }
    // Loop bounds shown in the project's positions; editable only while the object loops.
    void RefreshLoop() {
        // Loop bounds are stored in source samples, and the shift between source and project is
        // the object's start minus its source start. An object at 10000 with source start 2000 and
        // loop 3000..5000 shows 11000, 2000 and 13000. The sums use 64 bits because the stored
        // values can add up beyond 32.
        const bool loops = (o_->ple_Flags & kPleLoop) != 0;
        const int64_t start = loops ? int64_t(o_->ple_StartZeit) + o_->ple_LoopStart - o_->ple_SourceStart : o_->ple_StartZeit;
        const int64_t end = loops ? int64_t(o_->ple_StartZeit) + o_->ple_LoopEnd - o_->ple_SourceStart : o_->ple_EndZeit;
        const int64_t values[3] = {start, end - start, end};
        for (int i = 0; i < 3; ++i)
            if (auto* e = Time(684 + i)) {
                e->SetValue(values[i]);
                ui::EnableWindow(e->Handle(), loops);
            }
    }
    // Turns an entered project position back into a source sample and works out both bounds before
    // storing either. Without Alt a new start moves the whole loop, while a new end or length
    // moves just the end; Alt changes the start alone, or makes the start follow the end, or sets
    // the length by moving the start. The bounds must stay within the source and the start below
    // the end.
    void OnLoopField(int32_t id) {
        if (!(o_->ple_Flags & kPleLoop)) return;
        const int64_t entry = Time(id)->GetValue();
        const bool alt = AltHeld();
        const int64_t src = entry + o_->ple_SourceStart - o_->ple_StartZeit;
        const int64_t s0 = o_->ple_SourceStart, s1 = o_->ple_SourceEnd, ls = o_->ple_LoopStart, le = o_->ple_LoopEnd;
        int64_t ns = ls, ne = le;
        bool take = false;
        // With the loop at 3000..5000 and an entry that maps to 3500, the plain entry gives
        // 3500..5500 and is taken only if the source reaches 5500. With Alt it gives 3500..5000.
        if (id == 684) {
            ns = std::max(src, s0);
            if (!alt) ne = le + (ns - ls), take = ne <= s1;
            else take = ns < le;
        } else if (id == 686) {
            ne = std::min(src, s1);
            if (!alt) take = ne > ls;
            else ns = ls + (ne - le), take = ns >= s0;
        } else {
            if (!alt) ne = std::min(ls + entry, s1), take = ne > ls;
            else ns = std::max(le - entry, s0), take = ns < le;
        }
        if (take) {
            o_->ple_LoopStart = int32_t(ns);
            o_->ple_LoopEnd = int32_t(ne);
            UpdateObjectStretch(o_);
        }
        // Runs for a refused entry too, so the field goes back to the bound that still holds
        // instead of showing a value that was not taken.
        filling_ = true;
        RefreshLoop();
        filling_ = false;
        ScheduleRedraw();
    }
    void RefreshFades() {
        if (auto* e = Time(156)) e->SetValue(o_->ple_FadeIn);
        if (auto* e = Time(154)) e->SetValue(o_->ple_FadeOut);
        // The curves come from the shared fade templates and not from the object, so whoever opens
        // the editor has to load the templates from the object first, as OpenObjectEditor does.
        SetNum(143, FadeTemplates[0].ft_Curve, Format("%.0f", FadeTemplates[0].ft_Curve).c_str());
        SetNum(149, FadeTemplates[1].ft_Curve, Format("%.0f", FadeTemplates[1].ft_Curve).c_str());
        if (Has(1837)) curve_[0].SetPos(FadeTemplates[0].ft_Curve + 100);
        if (Has(1838)) curve_[1].SetPos(FadeTemplates[1].ft_Curve + 100);
        SetNum(580, float(inOffset_), Format("%.4f", inOffset_).c_str());
        SetNum(581, float(outOffset_), Format("%.4f", outOffset_).c_str());
    }
    void RefreshLevels() {
        const double db = VolumeDb(o_->ple_Volume);
        SetNum(1010, float(db), Format("%.2f", db).c_str());
        if (Has(424)) volume_.SetPos(VolumeFaderForDb(db));
        const double g = GainDb(o_->ple_Level2);
        SetNum(1011, float(g), Format("%.2f", g).c_str());
        if (Has(425)) gain_.SetPos(GainFaderShown(o_->ple_Level2));
    }
    void RefreshPan() {
        const PanTexts t = FormatObjectPan(o_);
        SetNum(485, float(t.firstValue), t.first.c_str());
        SetNum(486, float(t.secondValue), t.second.c_str());
        // Rounds instead of cutting off, because the float may lie just below the intended step.
        // Knob position 129 is stored as about 0.29, which can come back as 128.99999; truncation
        // would move the knob to 128.
        if (Has(1024)) pan_[0].SetPos(int16_t(std::lround((o_->ple_Float1 + 1.0) * 100.0)));
        if (Has(1025)) pan_[1].SetPos(int16_t(std::lround((o_->ple_Float2 + 1.0) * 100.0)));
        const auto check = [&](int32_t id, uint32_t bit) {
            if (Has(id)) ui::CheckDlgButton(Handle(), id, (o_->ple_Flags & bit) ? BST_CHECKED : 0);
        };
        // These are the same bits that OnCommandId sets through SetFlag for the same controls; a
        // change in one place needs the other.
        check(109, 0x40000), check(483, 0x80000), check(484, 0x100000), check(302, 0x200000), check(331, 0x80);
    }
    void RefreshEqDynamics() {
        static const char* const kBandLabels[4] = {"Low", "ML", "High", "MH"};
        // The fourth band, index 3, is edit 232 and knob 475, although its label "MH" would stand
        // before "High" by pitch. OnCommandId maps edit 232 to index 3 in the same way.
        const int32_t knobs[4] = {472, 473, 474, 475}, edits[4] = {357, 358, 359, 232};
        const EqBlock* block = PeekObjectDspSettings(o_);
        for (int i = 0; i < 4 && block; ++i) {
            const float g = block->eq_Bands[i].eb_GainDb;
            if (Has(knobs[i])) eq_[i].SetPos(int16_t(EqKnobForGain(g)));
            SetNum(edits[i], g, g == 0 ? kBandLabels[i] : Format("%.1f", g).c_str());
        }
        const float ratio = o_->ple_Dynamics.ratio;
        if (Has(470)) ratio_.SetPos(int16_t(RatioKnob(ratio)));
        // A ratio of practically 1 shows the word instead of a number. Leaving the field with that
        // word in it changes nothing, since ReadNumber reports that there was no number.
        SetNum(360, ratio, ratio < 1.0001f ? "Ratio" : Format("%.1f", ratio).c_str());
        if (Has(1835)) ui::CheckDlgButton(Handle(), 1835, mixer::ObjectEffectSwitch(pi_, o_, 2, mixer::kSwitchQuery) ? BST_CHECKED : 0);
        if (Has(1834)) ui::CheckDlgButton(Handle(), 1834, mixer::ObjectEffectSwitch(pi_, o_, 4, mixer::kSwitchQuery) ? BST_CHECKED : 0);
        if (Has(512))
            ui::CheckDlgButton(Handle(), 512, o_->ple_FilterGraph && mixer::ObjectEffectSwitch(pi_, o_, 70, mixer::kSwitchQuery)
                                                  ? BST_CHECKED : 0);
        RefreshPlugins();
    }
    // The three plug-in slots: the plug-in each holds and whether it runs.
    void RefreshPlugins() {
        // A slot that holds nothing, or a plug-in that is not in the installed list, leaves the
        // choice at entry 0. Bit 0 of the slot's state is what the switch beside it shows.
        for (int32_t k = 0; k < 3; ++k) {
            char name[200] = "";
            uint32_t state = 0;
            const bool held = svc::effectsui::GetObjectFxSlot(o_, k, name, int32_t(sizeof name), &state) != 0;
            if (Has(kPluginCombos[k])) {
                int32_t at = 0;
                for (int32_t n = 0; held && svc::effectsui::DirectXPluginName(n); ++n)
                    if (std::strcmp(svc::effectsui::DirectXPluginName(n), name) == 0) at = n + 1;
                ui::SendDlgItemMessage(Handle(), kPluginCombos[k], CB_SETCURSEL, WPARAM(at), 0);
            }
            if (Has(kPluginOns[k])) ui::CheckDlgButton(Handle(), kPluginOns[k], held && (state & 1u) ? BST_CHECKED : 0);
        }
    }
    void PluginsChanged() {
        // Remembers the change in a flag of its own, because Changed can be asked without
        // comparing the graphs, and this flag is what raises the mark in the title then.
        pluginsChanged_ = true;
        filling_ = true;
        RefreshEqDynamics();
        filling_ = false;
        ScheduleRedraw();
    }
    void RefreshAux() {
        static constexpr int32_t kFaders[2] = {1080, 1083}, kEdits[2] = {1081, 1084}, kLabels[2] = {1082, 1085};
        for (int n = 0; n < 2; ++n) {
            const ObjectSendView v = ShowObjectSend(pi_, o_, track_, n, templ_ == kOeMini);
            if (Has(kLabels[n])) ui::Dialog::SetDlgItemText(kLabels[n], v.label.c_str());
            if (Has(kFaders[n])) aux_[n].SetPos(v.fader);
            SetNum(kEdits[n], float(v.db), v.text.c_str());
            if (Has(kEdits[n])) ui::EnableWindow(ui::GetDlgItem(Handle(), kEdits[n]), v.editable);
        }
    }
    void OnSendFader(int n, int32_t pos) {
        // The helper decides what the movement means. An ignored one returns without a redraw.
        // When a bus was requested, the mouse is released to end the drag, and RefreshAux puts the
        // fader back to the send's real level.
        const int32_t r = ObjectSendFaderMoved(pi_, o_, track_, n, pos);
        if (r == kAuxIgnored) return;
        // Without a free AUX track the main frame makes one; the fader shows the send as it is.
        if (r == kAuxBusRequested) ui::ReleaseCapture();
        filling_ = true;
        RefreshAux();
        filling_ = false;
        ScheduleRedraw();
    }
    // A band's gain: the block made when needed and designed at once, the switch follows.
    void SetBandGain(int band, double gainDb) {
        EqBlock* block = o_->ple_DspSettings;
        // Setting 0 dB on an object that has no block is already true, so no block is made.
        // Otherwise merely leaving an untouched band field holding a zero would add settings to
        // the object.
        if (!block && gainDb == 0) return;
        if (!block) block = GetObjectDspSettings(o_);
        if (!block) return;
        // The gain is stored first, then the filter is designed from it, and then the switch is
        // adjusted to the content. A value outside -20..20 is limited here, so 25 is stored as 20
        // and the refresh shows 20 in the field.
        block->eq_Bands[band].eb_GainDb = float(std::clamp(gainDb, -20.0, 20.0));
        DesignObjectEq(o_);
        mixer::ObjectEffectSwitch(pi_, o_, 2, mixer::kSwitchToContent);
        filling_ = true;
        RefreshEqDynamics();
        filling_ = false;
        ScheduleRedraw();
    }
    void SetRatio(double ratio) {
        // Coefficients are derived from the ratio, so they have to be updated after it is stored
        // and before the switch is adjusted. The limit of 1..10 is the same as the range of edit
        // 360.
        o_->ple_Dynamics.ratio = float(std::clamp(ratio, 1.0, 10.0));
        UpdateDynamicsCoefficients(&o_->ple_Dynamics);
        mixer::ObjectEffectSwitch(pi_, o_, 4, mixer::kSwitchToContent);
        filling_ = true;
        RefreshEqDynamics();
        filling_ = false;
        ScheduleRedraw();
    }
    // Counts the selected objects over the whole project. Previous and next are offered only when
    // exactly one is selected and the edited object has a neighbour on its track, since Navigate
    // replaces the selection.
    void RefreshNavigation() {
        int32_t selected = 0;
        for (int32_t t = 0, n = pi_ ? TrackCount(pi_) : 0; t < n; ++t)
            for (ListNode* x = ListFirst(&TrackAt(pi_, t)->si_PlayList); x; x = ListNext(x))
                selected += (FromNode<PlayListEntry>(x)->ple_Flags & kPleSelected) != 0;
        const bool one = selected == 1 && o_;
        if (Has(716)) ui::EnableWindow(ui::GetDlgItem(Handle(), 716), one && ListPrev(AsNode(o_)));
        if (Has(715)) ui::EnableWindow(ui::GetDlgItem(Handle(), 715), one && ListNext(AsNode(o_)));
    }

    // The change mark counts every plug-in edit made here; an undo step only a graph that
    // differs from the one editing started from (withGraphs).
    bool Changed(bool withGraphs = false) const {
        // Needs both the object and the saved copy, otherwise there is nothing to compare and the
        // answer is no. With withGraphs set, the plug-in flag is left out and HasObjectChanged is
        // asked to look at the graphs, so opening a plug-in without altering it does not by itself
        // create an undo step.
        return o_ && g_Saved &&
               ((!withGraphs && pluginsChanged_) || HasObjectChanged(o_, g_Saved, withGraphs) ||
                ObjectSendsChanged(o_, g_Saved) || ChainEditsModified(o_->ple_Effects, o_->ple_EffectCount));
    }

    // Shows the name, the track counted from 1 and a star for unsaved changes: track_ 2 with a
    // change gives Object Editor "Drums"  (Track 3) * and then the project's name. It also enables
    // the Apply button, so it must run after whatever can alter the answer of Changed.
    void UpdateTitle() {
        if (!o_) {
            ui::SetWindowText(Handle(), LoadResString(876, "Object Editor"));
            return;
        }
        // The string buffers are shared: one text at a time.
        const std::string caption = LoadResString(876, "Object Editor"), track = LoadResString(1088, "Track");
        char title[700];
        std::snprintf(title, sizeof title, "%s \"%s\"  (%s %d)%s%s%s", caption.c_str(), o_->ple_Name, track.c_str(), track_ + 1, Changed() ? " *" : "", o_->ple_PI ? "   " : "",
                      o_->ple_PI ? o_->ple_PI->pi_Name : "");
        ui::SetWindowText(Handle(), title);
        if (Has(5)) ui::EnableWindow(ui::GetDlgItem(Handle(), 5), Changed());
    }

    // A burst of edits redraws the project once, the delay after the last one.
    void ScheduleRedraw() {
        // Killing and setting the timer again restarts the delay, so the redraw waits for a pause
        // in the input. The title is brought up to date at once, without waiting. A hook set in
        // g_ObjectEditorTimer takes the place of the real call.
        if (g_ObjectEditorTimer.KillTimer) g_ObjectEditorTimer.KillTimer(Handle(), kOeRedrawTimer);
        else ui::KillTimer(Handle(), kOeRedrawTimer);
        if (g_ObjectEditorTimer.SetTimer) g_ObjectEditorTimer.SetTimer(Handle(), kOeRedrawTimer, kOeRedrawDelayMs);
        else ui::SetTimer(Handle(), kOeRedrawTimer, kOeRedrawDelayMs);
        timer_ = true;
        UpdateTitle();
    }
    // A window timer repeats until it is killed, so it is stopped before the redraw; otherwise the
    // project would be redrawn again after each further delay.
    void OnRedrawTimer() {
        if (g_ObjectEditorTimer.KillTimer) g_ObjectEditorTimer.KillTimer(Handle(), kOeRedrawTimer);
        else ui::KillTimer(Handle(), kOeRedrawTimer);
        timer_ = false;
        ++redraws_;
        if (g_ObjectEditorTimer.RedrawProject) g_ObjectEditorTimer.RedrawProject(pi_);
        else if (pi_) svc::view::RedrawProject(pi_);
    }

    // Paints both fade curves straight onto the dialog, fade-in on the left half and fade-out on
    // the right. Other templates have no area for it and return at once.
    void DrawFades() {
        if (templ_ != kOeFades && templ_ != kOeMax) return;
        HWND area = ui::GetDlgItem(Handle(), 606);
        RECT r{};
        if (area) {
            // The rectangle comes in screen coordinates, while the drawing context below counts
            // from the corner of the dialog's client area.
            ui::GetWindowRect(area, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ui::ScreenToClient(Handle(), &a);
            ui::ScreenToClient(Handle(), &b);
            r = RECT{a.x, a.y, b.x, b.y};
        }
        ui::DC* dc = ui::GetDC(Handle());
        if (!dc) return;
        HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
        ui::FillRect(dc, &r, black);
        ui::DeleteObject(black);
        HPEN pen = ui::CreatePen(0, 1, RGB(0, 255, 0));
        HPEN old = ui::SelectObject(dc, pen);
        // The curve runs from the last row of the area for 0 up to one row below its top for 1,
        // which is where the 2 in the height comes from.
        const int w = (r.right - r.left) / 2, h = r.bottom - r.top - 2;
        for (int side = 0; side < 2 && o_; ++side) {
            const int32_t c = FadeTemplates[side].ft_Curve;
            for (int i = 0; i <= w; ++i) {
                const double x = double(i) / std::max(1, w);
                // The fade-out is the same curve read backwards. Halfway, at t = 0.5, curve 0
                // gives 0.5, curve 100 gives 0.5 + (0.25 - 0.5) = 0.25, and curve -100 gives 0.75.
                // The ends stay at 0 and 1 for every curve value.
                const double t = side == 0 ? x : 1.0 - x;
                // Straight for 0, toward the quadratic bends for +-100.
                const double g = std::clamp(t + (c / 100.0) * (t * t - t), 0.0, 1.0);
                const int px = r.left + side * w + i, py = r.bottom - 1 - int(g * h);
                if (i == 0) ui::MoveTo(dc, px, py);
                else ui::LineTo(dc, px, py);
            }
        }
        // The old pen goes back before the green one is deleted, because a pen must not be deleted
        // while it is selected into a drawing context.
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
        ui::ReleaseDC(Handle(), dc);
    }

    // ---- handlers ----
    void OnFader(int32_t id, int32_t pos) {
        // Moving a fader writes the object first and then the number field that belongs to it. The
        // filling_ guard keeps that field's notice from being applied as a second edit.
        if (filling_ || !o_) return;
        if (id == 424) {
            const double db = VolumeFaderDb(pos);
            o_->ple_Volume = VolumeForDb(db);
            filling_ = true;
            SetNum(1010, float(db), Format("%.1f", db).c_str());
            filling_ = false;
        } else if (id == 425) {
            o_->ple_Level2 = GainForFader(pos);
            filling_ = true;
            // Shows the gain worked out from the stored value, not from the fader position, so the
            // field tells what the object really holds after the conversion.
            SetNum(1011, float(GainDb(o_->ple_Level2)), Format("%.2f", GainDb(o_->ple_Level2)).c_str());
            filling_ = false;
        } else if (id == 1080 || id == 1083) {
            // The sends return here because OnSendFader schedules the redraw itself, and only if
            // the movement counted.
            return OnSendFader(id == 1083, pos);
        } else if (id == 1837 || id == 1838) {
            const int side = id == 1838;
            SetCurve(side, int16_t(pos - 100), true);
        } else {
            return;
        }
        ScheduleRedraw();
    }
    void OnKnob(int32_t id, int32_t pos) {
        if (filling_ || !o_) return;
        // The time/pitch page sees the knob first and reports whether it was one of its own. The
        // four band knobs follow each other in the same order as the bands, so subtracting 472
        // gives the band.
        if (pitch_.OnKnob(id, pos)) return;
        if (id >= 472 && id <= 475) return SetBandGain(id - 472, EqGainForKnob(pos));
        if (id == 470) return SetRatio(RatioForKnob(pos));
        if (id != 1024 && id != 1025) return;
        (id == 1024 ? o_->ple_Float1 : o_->ple_Float2) = float(pos * 0.01 - 1.0);
        filling_ = true;
        RefreshPan();
        filling_ = false;
        ScheduleRedraw();
    }
    // Keeps template, object, fader and drawing in step for one side (0 in, 1 out) and rebuilds
    // the envelope last, when the new value is in place. writeEdit is false while the user is
    // typing a value that can be taken as it stands, so the text and the caret are not disturbed.
    void SetCurve(int side, int16_t value, bool writeEdit) {
        FadeTemplates[side].ft_Curve = value;
        (side ? o_->ple_FadeOutShape : o_->ple_FadeInShape) = value;
        filling_ = true;
        if (writeEdit) SetNum(side ? 149 : 143, value, Format("%.0f", value).c_str());
        if (Has(side ? 1838 : 1837)) curve_[side].SetPos(value + 100);
        filling_ = false;
        BuildFadeEnvelope(o_, side, &FadeTemplates[side]);
        DrawFades();
    }
    void OnCurveEdit(int side) {
        // Nine characters are enough for the range and keep the number within a long. Typing 150
        // is limited to 100 and, because that differs from what was typed, written back into the
        // field. A lone "-" reads as 0 and leaves the text alone, so a negative number can be
        // typed on.
        const std::string text = ui::Dialog::GetDlgItemText(side ? 149 : 143).substr(0, 9);
        const long typed = std::strtol(text.c_str(), nullptr, 10);
        const int16_t v16 = int16_t(typed);
        const int16_t clamped = int16_t(std::clamp<int>(v16, -100, 100));
        SetCurve(side, clamped, clamped != typed);
        ScheduleRedraw();
    }
    // The flags and the stored curve are dealt with before SetCurve, because SetCurve builds the
    // envelope from the template and would otherwise use the previous kind of shape.
    void OnShape(int side, int16_t value, bool sine) {
        const uint32_t bit = side ? kFlagFadeOutSine : kFlagFadeInSine;
        FadeTemplates[side].ft_Flags = (FadeTemplates[side].ft_Flags & ~3u) | (sine ? 1u : 0u);
        o_->ple_Flags = sine ? (o_->ple_Flags | bit) : (o_->ple_Flags & ~bit);
        ResetFadeCurve(o_, side ? kFadeOutCurveList : kFadeInCurveList, 1);
        SetCurve(side, value, true);
        ScheduleRedraw();
    }
    // Asks the limit function how much of the wanted change the object permits. If all of it fits
    // it is applied; if not, the field gets the permitted length and the function calls itself
    // once. With a fade of 1000, an entry of 5000 and room for 3000 more, the field becomes 4000
    // and the second pass applies 3000. The latch stops a third pass.
    void OnFadeLength(int side) {
        controls::CSmpteEdit* e = Time(side ? 154 : 156);
        if (!e) return;
        const int32_t entered = int32_t(std::clamp<int64_t>(e->GetValue(), 0, kMaxFadeLength));
        bool& latch = side ? outLatch_ : inLatch_;
        if (side == 0) {
            const int32_t current = o_->ple_FadeIn;
            const int32_t allowed = LimitObjectFadeIn(o_, entered - current, 1, 0);
            if (current + allowed == entered) {
                latch = false;
                SetObjectFadeIn(o_, allowed, 1, 1);
            } else if (!latch) {
                // The edit writes quietly: the limited length goes through here once more.
                latch = true;
                e->SetValue(current + allowed);
                return OnFadeLength(side);
            }
        } else {
            // The fade-out delta moves its inner edge: current minus entered.
            const int32_t current = o_->ple_FadeOut;
            // With a fade-out of 1000 and an entry of 1500 the delta is -500, and subtracting it
            // from 1000 gives the 1500 again. The fade-in adds its delta instead, so the two
            // branches cannot share their signs.
            const int32_t allowed = LimitObjectFadeOut(o_, current - entered, 1, 0);
            if (current - allowed == entered) {
                latch = false;
                SetObjectFadeOut(o_, allowed, 1, 1);
                if (pi_) ++pi_->pi_EditCount;
            } else if (!latch) {
                latch = true;
                e->SetValue(current - allowed);
                return OnFadeLength(side);
            }
        }
        BuildFadeEnvelope(o_, side, nullptr);
        filling_ = true;
        // Only the positions are written anew; the length field that is being typed in is left as
        // it is.
        RefreshPositions();
        filling_ = false;
        ScheduleRedraw();
    }
    void OnOffset(int side) {
        double v = ReadNumber(side ? 581 : 580);
        bool corrected = false;
        // An entry of 120 becomes 100 and is stored in the object as 1.0. The correction is
        // remembered so that the field can be rewritten, while a valid entry keeps the user's own
        // text.
        if (v < 0) v = 0, corrected = true;
        if (v > 100) v = 100, corrected = true;
        double& stored = side ? outOffset_ : inOffset_;
        if (std::fabs(v - stored) > 0.000001) {
            stored = v;
            // The edits write quietly: the corrected text is shown and applied here.
            if (corrected) {
                filling_ = true;
                SetNum(side ? 581 : 580, float(v), Format("%.4f", v).c_str());
                filling_ = false;
            }
        }
        (side ? o_->ple_Ratio2 : o_->ple_Ratio1) = stored * 0.01;
        // 16 stands for the fade-in side and 32 for the fade-out side; the functions that alter
        // both sides pass the sum, 48.
        ObjectChanged(o_, side ? 32 : 16, 0);
        ScheduleRedraw();
        DrawFades();
    }
    void SetOffsets(double percent) {
        inOffset_ = outOffset_ = percent;
        filling_ = true;
        SetNum(580, float(percent), Format("%.4f", percent).c_str());
        SetNum(581, float(percent), Format("%.4f", percent).c_str());
        filling_ = false;
        o_->ple_Ratio1 = o_->ple_Ratio2 = percent * 0.01;
        ObjectChanged(o_, 48, 0);
        ScheduleRedraw();
        DrawFades();
    }
    void StoreCrossfade() {
        GlobalCrossfade g{};
        // Reads the present global settings first, so that fields not set below keep their values
        // when the record is written back.
        svc::app::GetGlobalCrossfade(&g);
        const int32_t rate = pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
        g.gc_LinLogIn = FadeTemplates[0].ft_Curve, g.gc_LinLogOut = FadeTemplates[1].ft_Curve;
        g.gc_InFlags = int32_t(FadeTemplates[0].ft_Flags), g.gc_OutFlags = int32_t(FadeTemplates[1].ft_Flags);
        // Lengths are kept in milliseconds, rounded, so that they fit projects of other rates:
        // 1000 samples at 44100 are 22.68 ms and are stored as 23. Without a usable project rate
        // 44100 is assumed.
        g.gc_TimeIn = int32_t(o_->ple_FadeIn * 1000.0 / rate + 0.5);
        g.gc_TimeOut = int32_t(o_->ple_FadeOut * 1000.0 / rate + 0.5);
        g.gc_InRatio = float(inOffset_ * 0.01), g.gc_OutRatio = float(outOffset_ * 0.01);
        svc::app::SetGlobalCrossfade(&g);
    }
    // The counterpart of StoreCrossfade. It fills the shared templates as well as the object,
    // because Refresh and the envelopes read the curves from the templates. Nothing is changed
    // when no global settings are available.
    void TakeCrossfade() {
        GlobalCrossfade g{};
        if (!svc::app::GetGlobalCrossfade(&g)) return;
        const int32_t rate = pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
        FadeTemplates[0].ft_Curve = g.gc_LinLogIn, FadeTemplates[1].ft_Curve = g.gc_LinLogOut;
        FadeTemplates[0].ft_Flags = uint32_t(g.gc_InFlags), FadeTemplates[1].ft_Flags = uint32_t(g.gc_OutFlags);
        o_->ple_FadeInShape = g.gc_LinLogIn, o_->ple_FadeOutShape = g.gc_LinLogOut;
        o_->ple_Flags = (o_->ple_Flags & ~(kFlagFadeInSine | kFlagFadeOutSine)) | ((g.gc_InFlags & 1) ? kFlagFadeInSine : 0) |
                        ((g.gc_OutFlags & 1) ? kFlagFadeOutSine : 0);
        // Back to samples, with the fraction cut off. Because of the whole milliseconds a stored
        // length need not return exactly: 1000 samples saved as 23 ms come back as 1014 at 44100.
        o_->ple_FadeIn = int32_t(double(rate) * g.gc_TimeIn * 0.001);
        o_->ple_FadeOut = int32_t(double(rate) * g.gc_TimeOut * 0.001);
        inOffset_ = g.gc_InRatio * 100.0, outOffset_ = g.gc_OutRatio * 100.0;
        o_->ple_Ratio1 = inOffset_ * 0.01, o_->ple_Ratio2 = outOffset_ * 0.01;
        ObjectChanged(o_, 48, 0);
        Refresh();
        ScheduleRedraw();
    }
    // Limits the start to 0 or later and then asks how far the object may really move. The
    // positions are rewritten in the end, so a shortened or refused move shows the place where the
    // object now lies.
    void OnStart() {
        const int64_t entry = std::max<int64_t>(0, Time(681)->GetValue());
        const int32_t d = int32_t(std::clamp<int64_t>(entry - o_->ple_StartZeit, INT32_MIN, INT32_MAX));
        if (d == 0) return;
        const int32_t allowed = LimitObjectMove(o_, d, 1);
        if (allowed) {
            MoveObject(o_, allowed);
            // Previous and next follow the order of the track's list, so the object has to be put
            // in its proper place after its start has changed.
            ReSortObject(TrackAt(pi_, track_), o_);
        }
        filling_ = true;
        RefreshPositions();
        filling_ = false;
        ScheduleRedraw();
    }
    // The length and end fields both end up here; the end field subtracts the start first. With
    // start 10000 and length 4000, an end of 15000 asks for length 5000 and a change of 1000. A
    // negative wish counts as 0. If the limit permits no change, the fields are rewritten without
    // a redraw.
    void OnLength(int64_t wantedLength) {
        const int32_t current = o_->ple_EndZeit - o_->ple_StartZeit;
        const int32_t d = int32_t(std::clamp<int64_t>(std::max<int64_t>(wantedLength, 0) - current, INT32_MIN, INT32_MAX));
        const int32_t allowed = d ? LimitObjectTrimEnd(o_, d, 0) : 0;
        if (allowed) TrimObjectEnd(o_, allowed, 0);
        filling_ = true;
        RefreshPositions();
        filling_ = false;
        if (allowed) ScheduleRedraw();
    }
    void SetFlag(uint32_t bit, bool on) {
        o_->ple_Flags = on ? (o_->ple_Flags | bit) : (o_->ple_Flags & ~bit);
        ScheduleRedraw();
    }
    // A plug-in chosen in slot k: what the slot held goes, the new one comes in.
    void OnPluginChoice(int32_t k) {
        const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kPluginCombos[k], CB_GETCURSEL, 0, 0));
        char name[200] = "";
        const bool held = svc::effectsui::GetObjectFxSlot(o_, k, name, int32_t(sizeof name), nullptr) != 0;
        // Index 0, "No Effect", and a list without a selection both give a null name, which stands
        // for an empty slot.
        const char* chosen = sel > 0 ? svc::effectsui::DirectXPluginName(sel - 1) : nullptr;
        // Returns when the choice is what the slot already holds, by name or by both being empty,
        // so picking the same entry again neither reloads the plug-in nor marks the object as
        // changed.
        if (held ? chosen && std::strcmp(chosen, name) == 0 : !chosen) return;
        if (chosen) svc::effectsui::ObjectFxSlotCommand(pi_, o_, k, 16, sel - 1);
        else svc::effectsui::ObjectFxSlotCommand(pi_, o_, k, 8, 0);
        PluginsChanged();
    }
    void SwitchEffect(int32_t number, bool on) {
        mixer::ObjectEffectSwitch(pi_, o_, number, on ? mixer::kSwitchOn : mixer::kSwitchOff);
        ScheduleRedraw();
    }
    bool Checked(int32_t id) { return ui::IsDlgButtonChecked(Handle(), id) == BST_CHECKED; }

    void OnCommandId(int32_t id, UINT code) {
        // The order of the tests matters: notices caused by the code itself or by the closing go
        // first, then OK and Cancel, which must work without an object, and only then whatever
        // needs one.
        if (filling_ || closing_) return;
        if (id == IDOK && code == BN_CLICKED) return OnOK();
        if (id == IDCANCEL && code == BN_CLICKED) return OnCancel();
        if (!o_) return;
        // Both pages get to see the command before the fields of the main window do; a page that
        // returns true has dealt with it.
        if (pitch_.OnCommand(id, code) || midi_.OnCommand(id, code)) return;
        // These fields are applied while the user types. Positions, volume, pan, bands and ratio
        // wait for the focus to leave, because a half-typed start such as the 1 of 150 would
        // already move the object.
        if (code == EN_CHANGE) {
            switch (id) {
            case 155: {
                const std::string s = ui::Dialog::GetDlgItemText(155).substr(0, 127);
                // The whole field is cleared first, so a shorter name leaves nothing of the longer
                // one behind.
                std::memset(o_->ple_Name, 0, sizeof o_->ple_Name);
                std::memcpy(o_->ple_Name, s.data(), s.size());
                ScheduleRedraw();
                return;
            }
            case 1011: {
                int32_t g = 0;
                bool ok = false;
                const double db = ReadNumber(1011, &ok);
                // An empty field or a lone minus sign gives no number and leaves the gain as it
                // was, so the user can clear the field and type on.
                if (ok && GainFromEntry(db, o_->ple_Level2, &g)) {
                    o_->ple_Level2 = g;
                    if (Has(425)) gain_.SetPos(GainFaderForDb(db));
                    ScheduleRedraw();
                }
                return;
            }
            case 1081: case 1084:
                if (ObjectSendTyped(o_, id == 1084, ui::Dialog::GetDlgItemText(id))) {
                    // Moves just the fader. The text is left alone during typing and gets its
                    // proper form in the focus branch below.
                    const ObjectSendView v = ShowObjectSend(pi_, o_, track_, id == 1084, false);
                    filling_ = true;
                    if (Has(id == 1084 ? 1083 : 1080)) aux_[id == 1084].SetPos(v.fader);
                    filling_ = false;
                    ScheduleRedraw();
                }
                return;
            case 143: case 149: return OnCurveEdit(id == 149);
            case 156: case 154: return OnFadeLength(id == 154);
            case 580: case 581: return OnOffset(id == 581);
            default: return;
            }
        }
        if (code == EN_KILLFOCUS) {
            switch (id) {
            case 1010: {
                // The entry is limited before the conversion, and the field then shows what the
                // stored volume amounts to, which may be less than was typed. Text without a
                // number counts as 0 dB here.
                const double db = std::clamp(ReadNumber(1010), -200.0, 200.0);
                o_->ple_Volume = VolumeForDb(db);
                filling_ = true;
                if (Has(424)) volume_.SetPos(VolumeFaderForDb(db));
                SetNum(1010, float(VolumeDb(o_->ple_Volume)), Format("%.2f", VolumeDb(o_->ple_Volume)).c_str());
                filling_ = false;
                ScheduleRedraw();
                return;
            }
            case 1081: case 1084:
                filling_ = true;
                RefreshAux();
                filling_ = false;
                return;
            case 485: case 486: {
                const double x = ReadNumber(id);
                if (id == 485) o_->ple_Float1 = PanEditToValue(o_, x);
                else o_->ple_Float2 = WidthEditToValue(o_, x);
                filling_ = true;
                RefreshPan();
                filling_ = false;
                ScheduleRedraw();
                return;
            }
            case 357: case 358: case 359: case 232: {
                // The edits 357 to 359 count up with the bands 0 to 2; the fourth band's edit has
                // a number out of this row.
                const int band = id == 232 ? 3 : id - 357;
                bool ok = false;
                const double g = ReadNumber(id, &ok);
                if (ok) SetBandGain(band, g);
                return;
            }
            case 360: {
                bool ok = false;
                const double r = ReadNumber(360, &ok);
                if (ok) SetRatio(r);
                return;
            }
            case 684: case 685: case 686: return OnLoopField(id);
            case 681: return OnStart();
            case 682: return OnLength(Time(682)->GetValue());
            case 683: return OnLength(Time(683)->GetValue() - o_->ple_StartZeit);
            default: return;
            }
        }
        if (code == CBN_SELCHANGE) {
            for (int32_t k = 0; k < 3; ++k)
                if (id == kPluginCombos[k]) return OnPluginChoice(k);
            return;
        }
        if (code != BN_CLICKED) return;
        switch (id) {
        case 5: return Apply();
        case 716: case 715: return Navigate(id == 715 ? 2 : 1);
        case 962: return SwitchTemplate(3, kOeEffects);
        case 963: return SwitchTemplate(4, kOeFades);
        case 964: return SwitchTemplate(5, kOeTimePitch);
        // Pressing the button of the template that is already open leads back to the effects
        // template, so the small and the large view work as toggles.
        case 1173: return templ_ == kOeMini ? SwitchTemplate(3, kOeEffects) : SwitchTemplate(6, kOeMini);
        case 1174: return templ_ == kOeMax ? SwitchTemplate(3, kOeEffects) : SwitchTemplate(7, kOeMax);
        case 101: return MySpace(pi_, 0);
        case 116: {
            // The command posted below plays the selected objects, so the edited one has to be
            // selected first or it would stay silent.
            if (!(o_->ple_Flags & kPleSelected)) {
                o_->ple_Flags |= kPleSelected;
                svc::view::UpdateObjectSelectionDisplay(pi_);
            }
            if (HWND f = MainFrame()) ui::PostMessage(f, WM_COMMAND, MAKEWPARAM(kCmdPlaySelectedObjects, 0), 0);
            return;
        }
        case 200:
            o_->ple_Volume = kUnityGain;
            filling_ = true;
            SetNum(1010, 0, "0");
            if (Has(424)) volume_.SetPos(90);
            filling_ = false;
            return ScheduleRedraw();
        case 203: {
            RunObjectPanSettings(pi_, o_);
            filling_ = true;
            RefreshPan();
            filling_ = false;
            return ScheduleRedraw();
        }
        case 3: case 4: {
            // A reference to the object's own field: it is written only when the colour dialog was
            // accepted, and Cancel there leaves the colour alone.
            uint32_t& colour = id == 3 ? o_->ple_WaveColor : o_->ple_BackColor;
            COLORREF c = colour;
            if (ui::ChooseColorDialog(Handle(), &c)) {
                colour = c;
                ScheduleRedraw();
            }
            return;
        }
        case 201: {
            NormalizeObjects(pi_, nullptr, 0, 1.0, 0);
            filling_ = true;
            RefreshLevels();
            filling_ = false;
            return ScheduleRedraw();
        }
        case 1835: return SwitchEffect(2, Checked(1835));
        case 1834: return SwitchEffect(4, Checked(1834));
        case 512:
            // Without a graph the switch opens the graph's window, where one is made.
            if (!o_->ple_FilterGraph) {
                // The click has already checked the box. It is cleared again because there is no
                // graph yet that could be switched on.
                ui::CheckDlgButton(Handle(), 512, 0);
                svc::effectsui::ObjectFxSlotCommand(pi_, o_, -1, 4, 0);
                return;
            }
            pluginsChanged_ = true;
            return SwitchEffect(70, Checked(512));
        case 208:
            svc::effectsui::ObjectFxSlotCommand(pi_, o_, -1, 4, 0);
            return PluginsChanged();
        case 1828: case 1829: case 1830: {
            const int32_t k = id - 1828;
            // An empty slot has nothing to switch, so the check mark the click has set is taken
            // back. For a held plug-in the box is filled anew from the slot's state by
            // PluginsChanged.
            if (!svc::effectsui::GetObjectFxSlot(o_, k, nullptr, 0, nullptr)) {
                ui::CheckDlgButton(Handle(), id, 0);
                return;
            }
            svc::effectsui::ObjectFxSlotCommand(pi_, o_, k, 2, 0);
            return PluginsChanged();
        }
        case 228: case 230: case 231:
            // Buttons 228, 230 and 231 belong to slots 0, 1 and 2. A result of 0 is not counted as
            // a change.
            if (svc::effectsui::ObjectFxSlotCommand(pi_, o_, id == 228 ? 0 : id == 230 ? 1 : 2, 4, 0)) PluginsChanged();
            return;
        case 212:
            EditObjectEffect(pi_, track_, o_, 73, 0);
            filling_ = true;
            RefreshAux();
            filling_ = false;
            return ScheduleRedraw();
        case 233: case 204:
            // The last argument switches the effect on before its window opens, and the refresh
            // brings the switch and the knobs into line afterwards.
            EditObjectEffect(pi_, track_, o_, id == 233 ? 2 : 4, 1);
            filling_ = true;
            RefreshEqDynamics();
            filling_ = false;
            return;
        case 517:
            CopyObjectFxSettings(pi_, o_);
            if (Has(518)) ui::EnableWindow(ui::GetDlgItem(Handle(), 518), true);
            return;
        case 518:
            if (!PasteObjectFxSettings(pi_, o_)) return;
            filling_ = true;
            RefreshPan();
            RefreshEqDynamics();
            if (Has(301)) ui::CheckDlgButton(Handle(), 301, (o_->ple_Flags & kFlagEffectsBypassed) ? BST_CHECKED : 0);
            filling_ = false;
            return ScheduleRedraw();
        case 855:
            mixer::RunObjectEffectRouting(pi_, track_, o_);
            filling_ = true;
            RefreshPan();
            RefreshEqDynamics();
            filling_ = false;
            return ScheduleRedraw();
        case 301: return SetFlag(kFlagEffectsBypassed, Checked(301));
        case 303: return SetFlag(kFlagLocked, Checked(303));
        case 109: return SetFlag(0x40000, Checked(109));
        case 483: return SetFlag(0x80000, Checked(483));
        case 484: return SetFlag(0x100000, Checked(484));
        case 302: return SetFlag(0x200000, Checked(302));
        case 331: return SetFlag(0x80, Checked(331));
        case 199: case 197:
            if (auto* e = Time(id == 199 ? 156 : 154)) {
                // Setting the value sends no change notice, so the length handler is called by
                // hand. It reads the 0 back from the field like a typed one.
                e->SetValue(0);
                OnFadeLength(id == 197);
            }
            return;
        case 142: return OnShape(0, 0, false);
        case 141: return OnShape(0, 100, false);
        case 145: return OnShape(0, -100, false);
        case 158: return OnShape(0, 100, true);
        case 157: return OnShape(0, -100, true);
        case 148: return OnShape(1, 0, false);
        case 147: return OnShape(1, 100, false);
        case 151: return OnShape(1, -100, false);
        case 159: return OnShape(1, 100, true);
        case 153: return OnShape(1, -100, true);
        case 584: return SetOffsets(0);
        case 583: return SetOffsets(50);
        case 582: return SetOffsets(100);
        case 271: return StoreCrossfade();
        case 270: return TakeCrossfade();
        default: return;
        }
    }

    // ---- ending ----
    void StoreFadeValues() {
        // The shared templates hold the last curve values of this editing and are written into the
        // object before anything compares it with the saved copy.
        o_->ple_FadeInShape = FadeTemplates[0].ft_Curve;
        o_->ple_FadeOutShape = FadeTemplates[1].ft_Curve;
        // OpenObjectEditor sets both offsets to 0 for a MIDI object, whatever the object holds.
        // Writing them back from that template would wipe its real ratios.
        if (templ_ != kOeMidi) o_->ple_Ratio1 = inOffset_ * 0.01, o_->ple_Ratio2 = outOffset_ * 0.01;
        ObjectChanged(o_, 48, 0);
    }
    // Works like OK but leaves the window open. Changed has to be asked before the chain edits end
    // and before BeginEditing replaces the saved copy, since both are part of its answer.
    // Afterwards the editor starts anew, and a later Cancel goes back to this point.
    void Apply() {
        StoreFadeValues();
        const bool changed = Changed(true);
        ApplyToSelectedObjects(pi_, o_, g_Saved, true);
        EndChainEditing(o_, true, false);
        if (changed) RecordUndo(pi_);
        pluginsChanged_ = false;
        BeginEditing(pi_, o_);
        if (pi_) svc::view::RedrawProject(pi_);
        UpdateTitle();
    }
    // Holding Alt confines the changes to the edited object; otherwise the other selected objects
    // are handled as well, with the saved copy passed along. The question for changes comes before
    // that step and before the chain edits are closed, for the same reason as in Apply.
    void OnOK() override {
        if (o_) {
            midi_.StoreTrackChoice();
            StoreFadeValues();
            const bool changed = Changed(true);
            if (!AltHeld()) ApplyToSelectedObjects(pi_, o_, g_Saved, true);
            EndChainEditing(o_, true, true);
            if (changed) RecordUndo(pi_);
        }
        Finish();
    }
    // The object is put back first and its insert chains are taken back after it. The project's
    // title is refreshed here when the edit count still equals the one noted at the opening.
    void OnCancel() override {
        if (o_ && g_Saved) {
            RestoreObjectFromSaved(o_, g_Saved);
            EndChainEditing(o_, false, true);
            if (pi_ && pi_->pi_EditCount == g_SavedEditCount) svc::windows::UpdateProjectTitle(pi_);
        }
        Finish();
    }
    // The neighbour is looked up before the selection is touched, so at the end of a track nothing
    // happens at all. The changes to the present object are kept and recorded as its own undo
    // step. Codes 1 and 2 lie outside 3..7, so the closing frees the saved copy and the next
    // object gets a fresh one.
    void Navigate(int32_t code) {
        ListNode* n = code == 1 ? ListPrev(AsNode(o_)) : ListNext(AsNode(o_));
        if (!n) return;
        PlayListEntry* target = FromNode<PlayListEntry>(n);
        DeselectObjectsInRange(pi_, 0, INT32_MAX);
        for (int32_t t = 0, c = TrackCount(pi_); t < c; ++t)
            for (ListNode* x = ListFirst(&TrackAt(pi_, t)->si_PlayList); x; x = ListNext(x))
                FromNode<PlayListEntry>(x)->ple_Flags &= ~kPleSelected;
        target->ple_Flags |= kPleSelected;
        svc::view::UpdateObjectSelectionDisplay(pi_);
        StoreFadeValues();
        if (Changed(true)) RecordUndo(pi_);
        g_Reopen = code;
        Reopen(target);
    }
    void SwitchTemplate(int32_t code, int32_t templ) {
        // OpenObjectEditor reads the template from this setting, so it must be stored before the
        // reopening. It also makes the choice last for later openings.
        svc::app::SetProgramSetting("Factors", "ObjectEditorID", templ);
        g_Reopen = code;
        Reopen(o_);
    }
    void Reopen(PlayListEntry* target) {
        g_ReopenProject = pi_;
        // Posted and not called directly: the message is handled after this handler has returned
        // and the old window is gone. Opening at once would find g_Editor still set or replace the
        // object whose method is running.
        ui::PostMessage(ReopenTarget(), kMsgReopenObjectEditor, 1, LPARAM(target));
        Finish();
    }
    void Finish() {
        // Set before the window goes, because controls losing the focus during destruction still
        // send notices, which must not write into the object any more.
        closing_ = true;
        EndDialog(IDOK);
    }

    // Keys before the controls: the space bar plays (typed into the name it is a blank), "<" and
    // ">" walk the track, letters outside edits stay the main frame's shortcuts.
    bool PreTranslateMessage(MSG& msg) override {
        const bool inName = msg.hwnd == ui::GetDlgItem(Handle(), 155);
        // The key is swallowed here before a focused button can treat it as a click. In the name
        // field it falls through to the normal handling.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE && !inName) {
            MySpace(pi_, 0);
            return true;
        }
        if (msg.message == WM_CHAR && !inName && (msg.wParam == '<' || msg.wParam == '>') && o_) {
            const int32_t id = msg.wParam == '<' ? 716 : 715;
            // Goes through the button's own command and respects its state, so the keys do nothing
            // where the button is disabled. The character is used up either way.
            if (ui::IsWindowEnabled(ui::GetDlgItem(Handle(), id))) OnCommandId(id, BN_CLICKED);
            return true;
        }
        // 65 to 90 are the letter keys. As key codes 97 to 122 are keys of the number pad and the
        // function keys up to F11, and these are offered to the main frame too.
        if (msg.message == WM_KEYDOWN && ((msg.wParam >= 65 && msg.wParam <= 90) || (msg.wParam >= 97 && msg.wParam <= 122)) &&
            std::strcmp(ui::GetClassName(msg.hwnd), "Edit") != 0) {
            ui::FrameWindow* f = ui::GetMainFrame();
            if (f && f->PreTranslateMessage(msg)) return true;
        }
        return CBeautyDialog::PreTranslateMessage(msg);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_COMMAND: {
            const int32_t id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            // OK and Cancel are left to the base class, which also receives them from the Enter
            // and Escape keys.
            if (id == IDOK || id == IDCANCEL) break;
            OnCommandId(id, code);
            return 0;
        }
        case WM_FADER_V: case WM_FADER_H: OnFader(int32_t(wParam), int32_t(lParam)); return 0;
        case WM_KNOB_CHANGED: OnKnob(int32_t(wParam), int32_t(lParam)); return 0;
        case WM_CONTROL_RCLICK:
            // A right click on a knob or fader opens the settings that belong to it by way of the
            // matching button's command, so both ways share the same refresh.
            if ((wParam == 1024 || wParam == 1025) && o_) OnCommandId(203, BN_CLICKED);
            if (wParam >= 472 && wParam <= 475 && o_) OnCommandId(233, BN_CLICKED);
            if (wParam == 470 && o_) OnCommandId(204, BN_CLICKED);
            if ((wParam == 1080 || wParam == 1083) && o_) OnCommandId(212, BN_CLICKED);
            return 0;
        case WM_TIMER:
            if (wParam == kOeRedrawTimer) {
                OnRedrawTimer();
                return 0;
            }
            break;
        case WM_DESTROY:
            // The closing work is done while the window handle is still valid, since the placement
            // is read from it, and before the base class takes its part in the destruction.
            closing_ = true;
            OnClosing();
            break;
        default: break;
        }
        return CBeautyDialog::WindowProc(message, wParam, lParam);
    }
    void OnClosing() {
        SavePlacement();
        // A template switch keeps the saved copy and the chains' edits for the reopened editor.
        if (g_Reopen < 3 || g_Reopen > 7) {
            // OK, Cancel and Apply end the chain edits themselves. This covers closings that pass
            // none of them, such as CloseObjectEditor, and keeps the changes made so far.
            FreeSaved();
            EndChainEditing(o_, true, true);
        }
        // A redraw that is still pending would lose its window. It can be dropped because the
        // project window is invalidated below anyway.
        if (timer_) ui::KillTimer(Handle(), kOeRedrawTimer);
        // The window reports itself closed only if it is still the current one. From here on the
        // public functions act as if no editor were open, although the C++ object still exists.
        if (g_Editor == this) g_Editor = nullptr;
        if (o_) o_->ple_AltEnd = o_->ple_EndZeit;
        if (pi_) {
            InvalidateProjectWindow(pi_, 3);
            svc::windows::UpdateProjectTitle(pi_);
        }
    }

    // What the pages ask after a change: a changed length shows in the position and fade fields.
    objed::PageHost PageHost() {
        // Both callbacks capture this window. The pages that keep them are its members and so do
        // not outlive it.
        objed::PageHost h;
        h.lengthChanged = [this] {
            filling_ = true;
            RefreshPositions();
            RefreshFades();
            filling_ = false;
            ScheduleRedraw();
        };
        h.changed = [this] { ScheduleRedraw(); };
        return h;
    }

private:
    objed::PitchPage pitch_;
    objed::MidiPage midi_;
    static HWND MainFrame() {
        ui::FrameWindow* f = ui::GetMainFrame();
        return f ? f->Handle() : nullptr;
    }
    controls::QJ_Fader volume_, gain_, curve_[2];
    controls::CVujKnob pan_[2], eq_[4], ratio_;
    controls::QJ_Fader aux_[2];
    LeavingEdit<controls::CSmpteEdit> times_[kTimes];
    controls::QJ_UniButton fxCopy_, fxPaste_;
    std::vector<std::unique_ptr<controls::XQEdit>> edits_;
};

}  // namespace

// Attaches a knob to its control and gives it a face drawn here: a dark disc with a ring in the
// given colour. False means that the template has no such control; it is still true when the
// picture could not be made and the knob was set up without one.
bool SetupObjectKnob(controls::CVujKnob& knob, HWND dialog, int32_t id, int16_t maximum, int16_t special,
                     int32_t value, uint32_t ring) {
    if (!controls::SubclassDlgItem(knob, dialog, id)) return false;
    const RECT rc = knob.GetClientRect();
    // The shorter side decides, so the face stays round in an oblong control, and 8 pixels is the
    // least size in which disc and ring can be drawn.
    const int n = std::max<int>(8, std::min<int>(rc.right - rc.left, rc.bottom - rc.top));
    controls::CDIB face;
    if (!face.Create(n, n, 3)) {
        knob.Setup(id, maximum, special, 0, value, dialog, 0);
        return true;
    }
    // Rows of a bitmap start at multiples of four bytes: 10 pixels need 30 bytes and take 32.
    // Without the padding the rows would drift sideways.
    const int stride = (n * 3 + 3) & ~3;
    // Distances are measured between pixel centres. For 32 pixels the centre is 15.5 and the edge
    // 15.5, so the disc reaches to 13.5 and the ring covers the last two pixels.
    const double c = (n - 1) / 2.0, outer = n / 2.0 - 0.5;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* px = face.Bits() + size_t(y) * stride + size_t(x) * 3;
            const double d = std::hypot(x - c, y - c);
            // Magenta fills the corners outside the ring; the knob is set up with a transparent
            // face, so they are not meant to be seen.
            COLORREF colour = RGB(255, 0, 255);
            if (d <= outer - 2) colour = RGB(48, 48, 56);
            else if (d <= outer) colour = ring;
            // A 24-bit bitmap stores its bytes as blue, green, red.
            px[0] = GetBValue(colour), px[1] = GetGValue(colour), px[2] = GetRValue(colour);
        }
    knob.SetupFromPicture(id, maximum, special, &face, value, dialog, controls::kKnobTransparentFace, 0, 0, 0, 0);
    return true;
}

namespace {

// The window deletes itself once destroyed (modeless).
std::unique_ptr<CFadeObject> g_Window;

// The C++ object is deleted here, at the next opening, and not in its own WM_DESTROY, where its
// methods are still running.
void DropWindow() {
    if (g_Window && !ui::IsWindow(g_Window->Handle())) g_Window.reset();
}

}  // namespace

// Returns the first selected object in track and list order; a negative track searches the whole
// project. It also loads that object's fade curves into the shared templates, which a caller that
// merely looks for the selection has to reckon with.
PlayListEntry* FindSelectedObject(ProjektInfo* pi, int32_t track) {
    for (int32_t t = 0, n = pi ? TrackCount(pi) : 0; t < n; ++t) {
        if (track >= 0 && t != track) continue;
        for (ListNode* x = ListFirst(&TrackAt(pi, t)->si_PlayList); x; x = ListNext(x)) {
            PlayListEntry* o = FromNode<PlayListEntry>(x);
            if (!(o->ple_Flags & kPleSelected)) continue;
            FadeTemplates[0].ft_Curve = o->ple_FadeInShape;
            FadeTemplates[1].ft_Curve = o->ple_FadeOutShape;
            return o;
        }
    }
    return nullptr;
}

void OpenObjectEditor(ProjektInfo* pi, int32_t track, PlayListEntry* ple) {
    DropWindow();
    // The command works as a toggle: called while an editor is open, it closes that one, keeps its
    // changes and opens nothing.
    if (g_Editor) {
        CloseObjectEditor(nullptr, 0);
        return;
    }
    if (!pi) return;
    // The given track is searched first, and only then the rest of the project, so a selected
    // object on the current track has precedence.
    if (!ple) ple = FindSelectedObject(pi, track);
    if (!ple) ple = FindSelectedObject(pi, -1);
    if (!ple) {
        ShowMessage("No objects selected", 0);
        FreeSaved();
        return;
    }
    // The track passed in may be a mere hint or -1, so it is replaced by the one the object really
    // lies on.
    FindObjectTrack(pi, ple, &track);
    RegisterObjectEditorTemplates();
    FadeTemplates[0].ft_Curve = ple->ple_FadeInShape;
    FadeTemplates[1].ft_Curve = ple->ple_FadeOutShape;
    const int32_t id = ObjectEditorId();
    // A stored number that is none of the five templates, such as the default 0, leads to the
    // effects template. A MIDI object overrides the choice without changing the setting.
    int32_t templ = (id == kOeEffects || id == kOeFades || id == kOeTimePitch || id == kOeMini || id == kOeMax) ? id : kOeEffects;
    const bool midi = ple->ple_SI && (ple->ple_SI->si_Format & 0xF) == kSdkMidi;
    if (midi) templ = kOeMidi;
    g_Window = std::make_unique<CFadeObject>(templ, pi, ple, track);
    g_Editor = g_Window.get();
    // Set before Create, because OnInitDialog already fills the fields from these values.
    g_Editor->inOffset_ = midi ? 0 : ple->ple_Ratio1 * 100.0;
    g_Editor->outOffset_ = midi ? 0 : ple->ple_Ratio2 * 100.0;
    // After a template switch the existing copy is kept, so the editing goes on as one. In the
    // other cases, or if the copy is missing, a new editing begins here. g_Reopen is reset further
    // down, once this test has been made.
    if (g_Reopen < 3 || g_Reopen > 7 || !g_Saved) {
        BeginEditing(pi, ple);
        g_SavedEditCount = pi->pi_EditCount;
    }
    InvalidateProjectWindow(pi, 3);
    g_Reopen = 0;
    // If the window cannot be made, what was prepared is taken back: the pointer, the window
    // object, the saved copy and the open chain edits.
    if (!g_Editor->Create()) {
        g_Editor = nullptr;
        g_Window.reset();
        FreeSaved();
        EndChainEditing(ple, true, true);
        return;
    }
    ui::ShowWindow(g_Editor->Handle(), 1);
}

// A null project closes whichever editor is open; otherwise only the one belonging to that
// project. discard leaves out the undo step but does not take back the changes, since they are
// already in the object.
void CloseObjectEditor(ProjektInfo* pi, int32_t discard) {
    if (!g_Editor || (pi && g_Editor->pi_ != pi)) return;
    // Kept in a local variable because g_Editor is cleared while the window is being destroyed.
    CFadeObject* e = g_Editor;
    if (!discard && e->Changed(true)) RecordUndo(e->pi_);
    e->Finish();
}

PlayListEntry* GetObjectEditorObject() { return g_Editor ? g_Editor->o_ : nullptr; }

void ForgetObjectInEditor(PlayListEntry* ple) {
    if (!g_Editor || !ple || g_Editor->o_ != ple) return;
    // Both pointers are cleared before the closing starts, so that OnClosing does not write into
    // an object that is about to go. With g_Reopen at 0 the saved copy is freed as well.
    g_Editor->o_ = nullptr;
    g_Editor->pi_ = nullptr;
    g_Reopen = 0;
    g_Editor->Finish();
}

void SetObjectEditorObject(ProjektInfo* pi, PlayListEntry* ple, int32_t discard) {
    if (!g_Editor) return;
    // Without an object the window stays open and empty. The same object is merely shown anew, and
    // a different one needs a new window, since its kind may call for another template.
    if (!ple) {
        g_Editor->o_ = nullptr;
        g_Editor->Refresh();
        return;
    }
    if (ple == g_Editor->o_) {
        g_Editor->Refresh();
        return;
    }
    // Read before the closing, because g_Editor may be null afterwards.
    ProjektInfo* owner = g_Editor->pi_;
    CloseObjectEditor(owner, discard);
    g_ReopenProject = pi ? pi : owner;
    ui::PostMessage(ReopenTarget(), kMsgReopenObjectEditor, 1, LPARAM(ple));
}

void ReopenObjectEditor(uintptr_t wParam, intptr_t lParam) {
    ProjektInfo* pi = g_ReopenProject;
    auto* ple = reinterpret_cast<PlayListEntry*>(lParam);
    int32_t track = -1;
    // The pointer has travelled in a posted message, and the object may have been removed in the
    // meantime. It is therefore searched for in the project before it is used; if it is not found,
    // the copy kept for it is released.
    if (!pi || !ple || !FindObjectTrack(pi, ple, &track)) {
        FreeSaved();
        g_Reopen = 0;
        return;
    }
    if (wParam) OpenObjectEditor(pi, track, ple);
}

void RefreshObjectEditor() {
    if (g_Editor) g_Editor->Refresh();
}
void RefreshObjectEditorAux() {
    if (!g_Editor || !g_Editor->o_) return;
    // Unlike Refresh, the partial refreshes do not set the flag themselves, so it has to be put
    // around them here.
    g_Editor->filling_ = true;
    g_Editor->RefreshAux();
    g_Editor->filling_ = false;
}
void RefreshObjectEditorPlugins() {
    if (!g_Editor || !g_Editor->o_) return;
    g_Editor->filling_ = true;
    g_Editor->RefreshPlugins();
    g_Editor->filling_ = false;
}
void RefreshObjectEditorNavigation() {
    if (g_Editor) g_Editor->RefreshNavigation();
}
HWND ObjectEditorWindow() { return g_Editor ? g_Editor->Handle() : nullptr; }
ProjektInfo* ObjectEditorProject() { return g_Editor ? g_Editor->pi_ : nullptr; }
int32_t ObjectEditorTemplate() { return g_Editor ? g_Editor->templ_ : 0; }
// Asks without the graph comparison, so it agrees with the star in the title and not necessarily
// with whether an undo step would be recorded.
bool ObjectEditorChanged() { return g_Editor && g_Editor->Changed(); }

// Opens the settings for one effect number and passes on the result of that editor; an unknown
// number or a null object gives 0. Bit 0 of options switches the effect on first. The track
// argument is unused, because the routing case looks the track up itself.
int32_t EditObjectEffect(ProjektInfo* pi, int32_t, PlayListEntry* ple, int32_t number, int32_t options) {
    if (!ple) return 0;
    if (options & 1) mixer::ObjectEffectSwitch(pi, ple, number, mixer::kSwitchOn);
    switch (number) {
    case 2: return svc::effectsui::EditObjectEq(pi, ple);
    case 4: return svc::effectsui::EditObjectDynamics(pi, ple);
    case 69: return svc::effectsui::EditObjectDistortion(pi, ple);
    case 73: {
        int32_t at = -1;  // where the object lies now
        // The object must still lie in the project, and the routing has to start from its present
        // track, which can differ from the one the caller knew.
        if (!pi || !FindObjectTrack(pi, ple, &at)) return 0;
        mixer::OpenAuxRouting(pi, TrackAt(pi, at), ple, 2);
        return 1;
    }
    case 75: return RunObjectPanSettings(pi, ple);
    // Slot -1 with command 4 addresses the graph as a whole; button 208 of the editor sends the
    // same command.
    case 70: return svc::effectsui::ObjectFxSlotCommand(pi, ple, -1, 4, 0);
    default: return 0;
    }
}
