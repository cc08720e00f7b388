// "5 Band Equalizer" (effect number 3): five peak bands on scroll bars and edits, the output
// volume, presets (".geq"), the drawn response, the preview through the design table and, on
// OK, the design the effect dispatcher runs over the work range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "DSP/EffectMeters.h"
#include "DSP/equalizers/EqDesign.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "edit/EqProcess.h"
#include "edit/GraphEq.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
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

// A modal dialog edits one set of band values, v_, and every change ends in Refresh, which updates
// the controls, designs the shared filter table anew and has the curve redrawn. The preview and
// the later effect run both work from that table, so Design writes it under the play buffer lock
// and OnOK designs it once more as its last step. File-level variables carry the last accepted
// values and the preset state from one opening to the next. The runner and the processor factory
// at the end connect the dialog to the effect dispatcher.
constexpr int32_t kEffectGraphEq = 3;
constexpr int32_t kPreviewKind = 5;
constexpr const char* kPresetFilter = "Preset for Graphic Equalizer(*.geq)|*.geq|All Files (*.*)|*.*||";

// The values of the last OK. They fill the dialog at its next opening and come back when the
// unsaved entry is chosen; Cancel leaves them alone.
GraphEqValues g_Last = DefaultGraphEqValues();
// Set by OnOK when the values differ from the last preset, and used up at the next opening, which
// then selects the unsaved entry.
bool g_Unsaved = false;
// The preset last loaded or saved, as clamped by the dialog; it counts only while g_HavePreset is
// true.
GraphEqValues g_LastPreset = DefaultGraphEqValues();
bool g_HavePreset = false;
// Full path of the last preset outside the preset folder. Its list entry shows a fixed text, so
// this is what lets ChoosePreset find the file again.
std::string g_ExternalPreset;
int32_t g_PresetIndex = 0;

std::string Text(int32_t id, const char* fallback) {
    const char* s = LoadResString(uint32_t(id), fallback);
    return s ? s : fallback;
}
// This text and the next also identify their list entries: Select and ChoosePreset compare against
// them exactly, trailing spaces included.
std::string OutsideText() { return Text(149, "Preset from another directory  (not from \"eff\" directory)"); }
std::string UnsavedText() { return Text(222, "Unsaved Parameters  "); }

// Exact float comparison suits this use, because an untouched value is a plain copy of the
// preset's and not a recomputed one.
bool Same(const GraphEqValues& a, const GraphEqValues& b) {
    for (int i = 0; i < 5; ++i)
        if (a.frequencyHz[i] != b.frequencyHz[i] || a.q[i] != b.q[i] || a.gainDb[i] != b.gainDb[i]) return false;
    return a.volumeDb == b.volumeDb;
}

void RegisterGraphEq() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kGraphEqDialogId, "5 Band Equalizer", 418, 375);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    // A custom item: the window for it comes from CreateCustomControl, which recognises this id.
    add(ControlKind::kCustom, kGeGraph, "", 5, 5, 260, 70);
    for (int32_t b = 0; b < 5; ++b) {
        // Columns are 44 units apart, at x = 5, 49, 93, 137 and 181. The volume controls below use
        // 225, the next step in the same grid.
        const int x = 5 + 44 * b;
        add(ControlKind::kScrollBar, kGeGainBar[b], "", x + 14, 80, 10, 70, SBS_VERT | WS_GROUP);
        add(ControlKind::kEdit, kGeGainEdit[b], "", x, 154, 40, 12, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Hz", x, 168, 40, 9);
        add(ControlKind::kEdit, kGeFreqEdit[b], "", x, 178, 40, 12, WS_GROUP);
        add(ControlKind::kStatic, kStaticId, "Q", x, 192, 40, 9);
        add(ControlKind::kEdit, kGeQEdit[b], "", x, 202, 40, 12, WS_GROUP);
    }
    add(ControlKind::kStatic, kStaticId, "Volume", 225, 70, 40, 9);
    add(ControlKind::kScrollBar, kGeVolumeBar, "", 239, 80, 10, 70, SBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kGeVolumeEdit, "", 225, 154, 40, 12, WS_GROUP);
    add(ControlKind::kStatic, 2417, "", 250, 80, 10, 60);
    add(ControlKind::kButton, kGeFilter, "Filter", 275, 5, 100, 13, WS_GROUP);
    add(ControlKind::kButton, kGeFft, "FFT", 275, 20, 49, 13);
    add(ControlKind::kButton, kGeFft3d, "&FFT-3D", 326, 20, 49, 13);
    add(ControlKind::kButton, kGeTest, "&Test", 275, 36, 100, 13, WS_GROUP);
    add(ControlKind::kCheckBox, kGeBypass, "&Bypass", 275, 52, 100, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kGeCreateCopy, "Create Copy", 275, 64, 100, 10, WS_GROUP);
    add(ControlKind::kComboDropList, kGePresets, "", 275, 80, 100, 12, WS_GROUP);
    add(ControlKind::kButton, kGeLoad, "&Load", 275, 96, 32, 13, WS_GROUP);
    add(ControlKind::kButton, kGeSave, "&Save", 309, 96, 32, 13);
    add(ControlKind::kButton, kGeDelete, "Delete ", 343, 96, 32, 13);
    // The level meters stand on the anchor's bottom edge, 200 pixels high; the spectrum views
    // take the bottom of the client area.
    add(ControlKind::kStatic, kPeMeterIn, "In", 382, 5, 16, 9);
    add(ControlKind::kStatic, kPeMeterOut, "Out", 400, 5, 16, 9);
    add(ControlKind::kStatic, kPeMeterAnchor, "", 383, 137, 30, 1);
    add(ControlKind::kButton, kGeReset, "Reset", 382, 142, 32, 13, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "&OK", 275, 180, 100, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 275, 198, 100, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help", 275, 216, 100, 14, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

class GraphEqDialog;

// A child window that passes its painting to the dialog, which holds the values and the response
// buffer. Its WindowProc is defined after GraphEqDialog because it calls a method of that class.
class ResponseView : public ui::Window {
public:
    explicit ResponseView(GraphEqDialog* owner) : owner_(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // Not owned. The dialog owns this view through view_, so the pointer stays valid for the life
    // of the view.
    GraphEqDialog* owner_;
};

// v_ is the single source for bars, edits, curve and table. RunGraphEQDialog fills v_ and
// createCopy_ before DoModal and reads createCopy_ afterwards.
class GraphEqDialog : public ui::Dialog {
public:
    explicit GraphEqDialog(ProjektInfo* pi) : ui::Dialog(kGraphEqDialogId), pi_(pi) {}

    ProjektInfo* pi_;
    GraphEqValues v_ = DefaultGraphEqValues();
    bool createCopy_ = false;

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        // Null for other ids. If creating the window fails, view_ is emptied and null returned,
        // which is why Refresh tests view_ before using it.
        if (item.id != kGeGraph) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The template gives dialog units, while Create takes pixels.
        ui::MapDialogRect(&rc);
        view_ = std::make_unique<ResponseView>(this);
        if (!view_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) view_.reset();
        return view_.get();
    }

    bool OnInitDialog() override {
        // Bars run from 0 to 40 with 20 as 0 dB. The range has to be set before Refresh places the
        // thumbs.
        for (int32_t b = 0; b < 5; ++b) ui::SendMessage(GetDlgItem(kGeGainBar[b]), SBM_SETRANGE, 0, 40);
        ui::SendMessage(GetDlgItem(kGeVolumeBar), SBM_SETRANGE, 0, 40);
        CheckDlgButton(kGeCreateCopy, createCopy_ ? BST_CHECKED : BST_UNCHECKED);
        if (pi_ && pi_->pi_Kind == kProjektVip && (pi_->pi_Flags & 0x4000000u))
            ui::ShowWindow(GetDlgItem(kGeCreateCopy), SW_HIDE);
        meters_.Place(Handle(), kPeMeterAnchor);
        ui::SetTimer(Handle(), kMeterTimer, kMeterMs);
        FillPresets();
        // Runs after FillPresets, which has selected the remembered preset, and replaces that
        // selection. The values need no loading, since v_ already came from g_Last.
        if (g_Unsaved) {
            Select(FindOrAdd(UnsavedText()));
            ui::EnableWindow(GetDlgItem(kGeDelete), false);
            g_Unsaved = false;
        }
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kMeterTimer) {
            const bool live = PlaybackRunning != 0;
            SampleInfo* first = pi_ ? FirstTrack(pi_) : nullptr;
            // Without playback both meters are fed -100 dB, so they do not hold the last stored
            // level. A missing track is treated like one of 16 bits or less.
            meters_.Draw(Handle(), live ? StoredMeterDb(0) : -100.0f, live ? StoredMeterDb(1) : -100.0f,
                         !first || first->si_Bits <= 16);
            return 0;
        }
        // The base class paints first and the spectrum goes on top; in the other order the
        // dialog's own painting could cover it.
        if (message == WM_PAINT && spectra_ > 0) {
            const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
            PaintSpectrum();
            return r;
        }
        // A non-zero lParam means that the message comes from a scroll bar control, whose handle
        // it holds.
        if (message == WM_VSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t id = ui::GetDlgCtrlID(bar), pos = int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0));
            // The top of a vertical bar is position 0, so the scale is turned round: 0 gives +20
            // dB, 20 gives 0 and 40 gives -20. Bars work in whole decibels; the other bands keep
            // any fraction typed into their edits.
            for (int32_t b = 0; b < 5; ++b)
                if (id == kGeGainBar[b]) v_.gainDb[b] = float(20 - pos);
            if (id == kGeVolumeBar) v_.volumeDb = 20 - pos;
            Refresh();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_KILLFOCUS) && LeaveEdit(i)) return true;
        if (code == int(CBN_SELCHANGE) && i == kGePresets) {
            // Selection changes the program makes itself are ignored while filling_ is above 0, as
            // otherwise filling the list could load a preset over the current values.
            if (!filling_) ChoosePreset();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
        case kGeFilter: Refresh(); return true;
        case kGeBypass:
            // Written straight to the shared table, so it acts on a running preview without a new
            // design.
            EqTable().bypass = IsDlgButtonChecked(kGeBypass) == BST_CHECKED ? 1 : 0;
            meters_.Reset();
            return true;
        case kGeReset: meters_.Reset(); return true;
        case kGeFft:
        case kGeFft3d:
            // The number is the count of curves to draw. It stays set so that WM_PAINT can repeat
            // them, until Refresh clears it.
            spectra_ = i == kGeFft ? 1 : 20;
            ui::InvalidateRect(Handle(), nullptr, true);
            PaintSpectrum();
            return true;
        case kGeTest:
            // Test is a toggle that depends on the result of StopEffectPreview. To start, the
            // table is designed and its reset requested first, then the source is prepared, and
            // playback begins only if that succeeds.
            if (StopEffectPreview(pi_, kPreviewKind)) {
                Design(nullptr);
                EqTable().resetPending = 1;
                if (PrepareEqPreview(EffectPreviewSource(pi_))) StartEffectPreview(pi_, kPreviewKind, -1);
            } else {
                EndEqPreview();
            }
            return true;
        case kGeLoad: LoadPreset(); return true;
        case kGeSave: SavePreset(); return true;
        case kGeDelete: DeletePreset(); return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Enter may leave the last field unread, so all of them are taken over here. Values are
        // read back from the displayed text: a gain of 3.14 shown as 3.1 is used as 3.1.
        for (int32_t b = 0; b < 5; ++b) LeaveEdit(kGeGainEdit[b]), LeaveEdit(kGeFreqEdit[b]), LeaveEdit(kGeQEdit[b]);
        LeaveEdit(kGeVolumeEdit);
        createCopy_ = IsDlgButtonChecked(kGeCreateCopy) == BST_CHECKED;
        // The preview must have ended before the table is set up for the real run, since both use
        // the same one.
        StopPreviewPlay(1);
        EndEqPreview();
        // Compared before the frequencies go through WholeGraphEqFrequencies; the result of that
        // call goes to g_Last, while v_ keeps its own values for the design below.
        g_Unsaved = !g_HavePreset || !Same(v_, g_LastPreset);
        g_Last = WholeGraphEqFrequencies(v_);
        // A volume alone changes the signal too.
        if (GraphEqIsNeutral(v_)) {
            // With nothing to change the dialog ends as if cancelled, so the caller returns 0. The
            // values are already in g_Last and appear at the next opening.
            EndDialog(IDCANCEL);
            return;
        }
        // The box may still be ticked from listening to the preview, and the flag lives in the
        // table the processing uses.
        EqTable().bypass = 0;
        // Has to follow the last change to v_, because the processor is created without values and
        // depends on what this leaves in the table.
        Design(nullptr);
        EndDialog(IDOK);
    }

    void OnCancel() override {
        StopPreviewPlay(1);
        EndEqPreview();
        ui::Dialog::OnCancel();
    }

    void Paint(ui::DC* dc, const RECT& rc) {
        // Passing response_ makes the design fill in the curve as well, so the drawing belongs to
        // the current values. The volume is handed to the drawing separately.
        Design(response_);
        DrawEqResponse(dc, rc, response_, kEqResponseBins, 20.0f, Rate(), float(v_.volumeDb), false);
    }

private:
    std::unique_ptr<ResponseView> view_;
    EqMeterPair meters_;
    int32_t spectra_ = 0;  // the spectrum view's curves until the next change; 0 none

    // The view at the bottom of the client area: x 40 to 540, the lowest 210 pixels above a
    // 20-pixel margin (the view moves it 30 right and 16 down).
    void PaintSpectrum() {
        ui::DC* dc = ui::GetDC(Handle());
        if (!dc) return;
        const RECT c = GetClientRect();
        const RECT frame{40, c.bottom - 20 - 210, 540, c.bottom - 20};
        Design(nullptr);
        ShowEqSpectrum(dc, frame, pi_, 256, 5000.0f, Rate(), spectra_);
        ui::ReleaseDC(Handle(), dc);
    }

    float response_[kEqResponseBins] = {};
    bool refreshing_ = false;
    // A counter and not a flag, so that nested blocks could not lift the guard too early.
    int32_t filling_ = 0;

    // Falls back to 44100 without a project or a usable rate, which keeps the design from working
    // with 0.
    int32_t Rate() const { return pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100; }

    void Design(float* response) {
        // The guard holds the play buffer lock to the end of the function, so playback does not
        // meet a half-written table. A null response means that the table alone is wanted.
        PlayBufferLockGuard lock(1);
        DesignGraphEqTable(v_, Rate(), response);
    }

    void Refresh() {
        // LeaveEdit returns early while this is set, so texts written here are not parsed back
        // into v_.
        refreshing_ = true;
        for (int32_t b = 0; b < 5; ++b) {
            // The thumb shows the nearest whole decibel while the edit keeps the decimal: a gain
            // of 3.6 puts the bar at 16 and the text at 3.6.
            ui::SendMessage(GetDlgItem(kGeGainBar[b]), SBM_SETPOS, WPARAM(20 - int32_t(std::lround(v_.gainDb[b]))), 1);
            SetDlgItemText(kGeGainEdit[b], Format("%.1f", double(v_.gainDb[b])).c_str());
            SetDlgItemText(kGeFreqEdit[b], Format("%.1f", double(v_.frequencyHz[b])).c_str());
            SetDlgItemText(kGeQEdit[b], Format("%.2f", double(v_.q[b])).c_str());
        }
        ui::SendMessage(GetDlgItem(kGeVolumeBar), SBM_SETPOS, WPARAM(20 - v_.volumeDb), 1);
        SetDlgItemText(kGeVolumeEdit, Format("%d", v_.volumeDb).c_str());
        refreshing_ = false;
        Design(nullptr);
        if (view_) view_->InvalidateRect(nullptr);
        // The spectrum belongs to the previous settings, so it is switched off and erased until
        // the user asks for it again.
        if (spectra_) {
            spectra_ = 0;
            ui::InvalidateRect(Handle(), nullptr, true);
        }
    }

    // Takes one edit field into v_, then clamps and refreshes. The result says whether the id is
    // one of the edits, not whether a value changed, so OnCmdMsg can use it to recognise them.
    bool LeaveEdit(int32_t id) {
        float* target = nullptr;
        for (int32_t b = 0; b < 5; ++b) {
            if (id == kGeGainEdit[b]) target = &v_.gainDb[b];
            if (id == kGeFreqEdit[b]) target = &v_.frequencyHz[b];
            if (id == kGeQEdit[b]) target = &v_.q[b];
        }
        if (!target && id != kGeVolumeEdit) return false;
        if (refreshing_) return true;
        double x = 0;
        // Unreadable text leaves the value alone, and Refresh then puts the old number back in the
        // field. The volume is bounded before its cast and loses its fraction, so 2.9 becomes 2.
        if (ParseNumber(GetDlgItemText(id).substr(0, 10), &x) && std::isfinite(x)) {
            if (target) *target = float(x);
            else v_.volumeDb = int32_t(std::clamp(x, -100.0, 100.0));
        }
        ClampGraphEqValues(&v_);
        Refresh();
        return true;
    }

    // ---- presets ----

    std::string ComboText(int32_t index) {
        // The buffer starts empty, so an invalid index such as -1 gives an empty string. The
        // message carries no buffer size, so entries must stay below 260 characters.
        char text[260] = "";
        ui::SendDlgItemMessage(Handle(), kGePresets, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }
    int32_t Count() { return int32_t(ui::SendDlgItemMessage(Handle(), kGePresets, CB_GETCOUNT, 0, 0)); }
    // Reuses an entry with the same text, so repeated loading or saving adds no duplicates.
    int32_t FindOrAdd(const std::string& text) {
        for (int32_t k = 0, n = Count(); k < n; ++k)
            if (ComboText(k) == text) return k;
        return int32_t(ui::SendDlgItemMessage(Handle(), kGePresets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    // Changes the selection without loading anything; the callers see to the values. Delete is
    // enabled for real presets only: not at index 0 and not for the two fixed texts.
    void Select(int32_t index) {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), kGePresets, CB_SETCURSEL, WPARAM(index), 0);
        --filling_;
        const std::string text = index >= 0 ? ComboText(index) : "";
        ui::EnableWindow(GetDlgItem(kGeDelete), index > 0 && text != OutsideText() && text != UnsavedText());
    }

    void FillPresets() {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), kGePresets, CB_RESETCONTENT, 0, 0);
        const std::string first = UnsavedText();
        // Added before the folder's presets. It also guarantees at least one entry, which the
        // clamp below needs, because its upper bound would otherwise be -1.
        ui::SendDlgItemMessage(Handle(), kGePresets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first.c_str()));
        controls::FillPresetComboBox(Handle(), kGePresets, "geq");
        --filling_;
        Select(std::clamp(g_PresetIndex, 0, Count() - 1));
    }

    void Loaded(const GraphEqValues& v) {
        v_ = v;
        ClampGraphEqValues(&v_);
        // The clamped values are remembered, not those from the file; otherwise a preset outside
        // the limits would count as changed straight after loading.
        g_LastPreset = v_;
        g_HavePreset = true;
        Refresh();
    }

    // Makes the list show where a preset came from. One in the preset folder gets its own entry
    // and index; one from elsewhere gets the fixed outside text, its path is kept, and the
    // remembered index goes back to 0.
    void Entered(const std::string& path) {
        std::string name;
        if (PresetNameInFolder(path, &name)) {
            g_PresetIndex = FindOrAdd(name);
            Select(g_PresetIndex);
        } else {
            g_ExternalPreset = path;
            g_PresetIndex = 0;
            Select(FindOrAdd(OutsideText()));
        }
    }

    void LoadPreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "geq", false, &path)) return;
        // Read into a local first, so a file that fails leaves values, list and remembered preset
        // as they were.
        GraphEqValues v;
        if (!ReadGraphEqPreset(path.c_str(), &v)) {
            ShowMessage(("The preset file cannot be read:\n" + path).c_str(), kMbOk);
            return;
        }
        Entered(path);
        Loaded(v);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "geq", true, &path)) return;
        // The extension is completed before writing, so the path shown in the error and the one
        // given to Entered are those of the real file.
        path = WithPresetExtension(path, "geq");
        if (!WriteGraphEqPreset(path.c_str(), v_)) {
            ShowMessage(("The preset could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        g_LastPreset = v_;
        g_HavePreset = true;
        Entered(path);
    }

    void ChoosePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kGePresets, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
        const std::string text = ComboText(i);
        if (text == " ") return;
        Select(i);
        if (text == OutsideText()) {
            GraphEqValues v;
            // The file is read again at each choice; if it has gone or cannot be read, the current
            // values stay.
            if (ReadGraphEqPreset(g_ExternalPreset.c_str(), &v)) Loaded(v);
            return;
        }
        if (text == UnsavedText()) {
            // Brings back the values of the last OK, not edits made since the dialog was opened.
            v_ = g_Last;
            g_PresetIndex = i;
            Refresh();
            return;
        }
        GraphEqValues v;
        ReadGraphEqPreset(controls::PresetFilePath(text.c_str(), 3, "geq").c_str(), &v);
        g_PresetIndex = i;
        Loaded(v);
    }

    void DeletePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kGePresets, CB_GETCURSEL, 0, 0));
        if (i <= 0) return;
        const std::string name = ComboText(i);
        if (AskTwoChoicesId(21437, 1067, 21368, nullptr, 0) != 1) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, "geq");
        // A file that is already missing counts as removed, so its entry still goes from the list.
        // If deleting fails, the list is left alone.
        if (plat::FileExists(path.c_str()) && !plat::DeleteFile(path.c_str())) {
            ShowMessage(("The preset file could not be removed:\n" + path).c_str(), kMbOk);
            return;
        }
        // The entry before the deleted one takes over: after deleting index 4, index 3 is selected
        // and loaded. After index 1 that is the unsaved entry, which restores g_Last.
        g_PresetIndex = i - 1;
        FillPresets();
        ChoosePreset();
    }
};

LRESULT ResponseView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
    // BeginPaint also marks the area as painted; without the pair, Windows would keep sending
    // WM_PAINT.
    ui::PAINTSTRUCT ps{};
    if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
        owner_->Paint(dc, GetClientRect());
        ui::EndPaint(Handle(), &ps);
    }
    return 0;
}

// The call's target takes precedence, and the project is used when there is none.
int32_t GraphEqRunner(EffectCall& call) { return RunGraphEQDialog(call.target ? call.target : call.project); }
// Takes nothing from the call: the settings reach the processor through the shared table that OnOK
// has designed.
EffectProcessor* GraphEqProcessor(EffectCall&) { return NewEqTableProcessor(); }

}  // namespace

const GraphEqValues& LastGraphEqValues() { return g_Last; }

// Returns 1 when the effect should run and 0 for Cancel or neutral settings; in the 0 case the
// copy option is not stored either.
int32_t RunGraphEQDialog(ProjektInfo* pi) {
    RegisterGraphEq();
    GraphEqDialog dlg(pi);
    dlg.v_ = g_Last;
    const uint32_t copyBit = CreateCopyBit(kEffectGraphEq);
    // The setting is a signed number, so it goes through int32_t before it becomes a bit mask;
    // converting a negative double straight to unsigned is undefined. It is written back the same
    // way, which keeps the top bit.
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    dlg.createCopy_ = copyBit && (flags & copyBit);
    // Clears what an earlier session may have left, so the table agrees with the unticked box at
    // opening.
    EqTable().bypass = 0;
    if (dlg.DoModal() != IDOK) return 0;
    // Just this effect's bit changes: with flags 5 and a copy bit of 2, the result is 7 when
    // ticked and 5 when not. Without a copy bit nothing is written.
    if (copyBit)
        SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | copyBit : flags & ~copyBit)));
    return 1;
}

// Has to run before the dispatcher can find the effect under its number.
void InstallGraphicEqualizerEntry() { SetEffectEntry(kEffectGraphEq, {GraphEqRunner, GraphEqProcessor, 0}); }
