// "Distortion": the saturation / expansion curve of the distortion record on two faders and
// edits, its transfer graph, ".dis" presets, the preview (kind 9) and OK's processing of the
// range (effect number 69, the compressor engine in mode 6); the same dialog over a live
// dynamics record's curve (a mixer track, the master).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DSP/dynamics/Compressor.h"
#include "DSP/dynamics/DistortionTable.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "edit/DynamicsPresets.h"
#include "edit/DynamicsProcess.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr int32_t kEffectDistortion = 69;
constexpr int32_t kPreviewKind = 9;
constexpr uint32_t kCopyBit = 1u << 23;
constexpr const char* kPresetFilter = "Presets for Distortion-Parameter(*.dis)|*.dis|All Files (*.*)|*.*||";

// One setting of the curve: distortion runs from -100 to 100 and level from -100 to 0 dB.
// Distortion 0 is the neutral case, which Paint draws as the plain diagonal and
// RunDistortionDialog treats like a Cancel.
struct Curve {
    int32_t distortion = 0, level = -20;
};
// g_Last holds what the last offline OK accepted and seeds the next offline opening. g_LiveAtOpen
// holds the live record's values at opening, so the preset list can go back to them. g_Reference
// holds the preset last read or saved, and OnOK compares against it. None of the three is written
// to the program settings.
Curve g_Last, g_LiveAtOpen, g_Reference;
// Stays false until a preset has been read or saved; until then OnOK counts each accepted curve as
// unsaved.
bool g_HaveReference = false;
bool g_Unsaved = false;
bool g_FirstOpening = true;
std::string g_OtherFolderFile;

// Builds the template anew before each opening. WS_GROUP starts a group for the arrow keys, and an
// item without it joins the one before: Save and Delete belong to Load, Cancel and Help to OK.
// Inserting an item between them changes that grouping.
void RegisterDistortion() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDistortionDialogId, "Distortion", 380, 170);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kCustom, kDiGraph, "", 5, 5, 120, 120);
    add(ControlKind::kStatic, kStaticId, "Dist.", 132, 5, 30, 9);
    add(ControlKind::kSlider, kDiDistortionFader, "", 135, 15, 16, 100, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kDiDistortionEdit, "", 130, 118, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Level", 164, 5, 30, 9);
    add(ControlKind::kSlider, kDiLevelFader, "", 167, 15, 16, 100, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kDiLevelEdit, "", 162, 118, 30, 12, WS_GROUP);
    add(ControlKind::kButton, kDiReset, "Reset", 5, 132, 40, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kDiBypass, "Bypass", 50, 134, 50, 10, WS_GROUP);
    add(ControlKind::kButton, kDiMeterReset, "Reset", 105, 132, 40, 12, WS_GROUP);
    add(ControlKind::kButton, kDiPlay, "Play / S&top", 205, 5, 120, 13, WS_GROUP);
    add(ControlKind::kComboDropList, kDiPresets, "", 205, 25, 120, 12, WS_GROUP);
    add(ControlKind::kButton, kDiLoad, "&Load", 205, 41, 38, 13, WS_GROUP);
    add(ControlKind::kButton, kDiSave, "&Save", 246, 41, 38, 13);
    add(ControlKind::kButton, kDiDelete, "Delete", 287, 41, 38, 13);
    add(ControlKind::kCheckBox, kDiCreateCopy, "Create Copy", 205, 62, 100, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kDiCrossfade, "Create Crossfade", 205, 74, 100, 10, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "OK", 205, 130, 58, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 267, 130, 58, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help", 205, 148, 58, 14, WS_DISABLED);
    // "In" and "Out" stand on the anchor's bottom; this dialog has no gain meter.
    add(ControlKind::kStatic, dynui::kLevelMeterAnchor, "", 334, 8, 1, 120);
    add(ControlKind::kStatic, kStaticId, "In", 331, 131, 12, 9);
    add(ControlKind::kStatic, kStaticId, "Out", 354, 131, 16, 9);
    ui::RegisterDialogTemplate(t);
}

constexpr dynui::Layout kLayout{kDiGraph, kDiPresets, kDiDelete, kDiBypass, kDiCreateCopy, kDiCrossfade, "dis", kPreviewKind};

// Faders, edits, reset and presets all write the shared distortion record first and then go
// through Changed, which rebuilds the table, copies the values to a live record if there is one,
// and lets Refresh show them. The two ways of use differ by live_, which EditLiveDistortion sets
// before DoModal: offline, the preview and the two check boxes take part and OK keeps the values
// for the next opening; live, changes reach the host at once and the caller takes them back on
// Cancel.
class DistortionDialog : public dynui::DynamicsDialogBase {
public:
    explicit DistortionDialog(ProjektInfo* pi)
        : DynamicsDialogBase(kDistortionDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile) {}

    // Also in live use this is the shared offline record, not the live one. The live record
    // receives only copies of the two curve values, so the graph and its table have one source.
    DynamicsParams& R() const override { return DistortionRecord(); }

    bool OnInitDialog() override {
        // A trackbar limits its position to its range, which by default ends at 100, so the ranges
        // must be set before Refresh places the thumbs. Distortion 40 sits at position 140 and
        // would otherwise stop at 100.
        ui::SendMessage(GetDlgItem(kDiDistortionFader), TBM_SETRANGE, 1, MAKELONG(0, 200));
        ui::SendMessage(GetDlgItem(kDiLevelFader), TBM_SETRANGE, 1, MAKELONG(0, 100));
        InitHostControls();
        // A live record has no range to process, so there is no edge to crossfade.
        if (Live()) {
            ui::ShowWindow(GetDlgItem(kDiCrossfade), SW_HIDE);
            SetHostTitle("Distortion");
        }
        FillPresets();
        Refresh();
        StartMeters(false);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (MeterTick(message, wParam)) return 0;
        // lParam is zero when the window's own scroll bar sends the message. The position is asked
        // from the fader because wParam carries one only for thumb messages, not for keys or
        // clicks in the channel.
        if (message == WM_VSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t pos = int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0));
            const int32_t id = ui::GetDlgCtrlID(bar);
            if (id == kDiDistortionFader || id == kDiLevelFader) {
                // Positions count from 0, so the offset brings them to the record's scale:
                // distortion position 130 becomes 30, level position 80 becomes -20 dB.
                if (id == kDiDistortionFader) R().distortion = std::clamp(pos, 0, 200) - 100;
                else R().distortionLevel = std::clamp(pos, 0, 100) - 100;
                Changed(id);
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // Edits are taken over when they lose the focus, not with each key, so a half-typed "-"
        // never reaches the table.
        if (code == int(EN_KILLFOCUS) && (i == kDiDistortionEdit || i == kDiLevelEdit)) {
            LeaveEdit(i);
            return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kDiPresets) {
            // Selections reported while the list is being filled are swallowed, so that filling
            // does not replace the current curve.
            if (!filling_ && ChooseEntry()) Changed(0);
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
        case kDiReset:
            // As written: the level goes to 0 dB here (the compressor's reset takes -20).
            R().distortion = 0, R().distortionLevel = 0, R().outputGain = 0.0f;
            Changed(0);
            return true;
        case kDiBypass:
            BypassClicked();
            ResetMeters();
            return true;
        case kDiMeterReset: ResetMeters(); return true;
        case kDiPlay: PlayClicked(); return true;
        case kDiLoad: LoadPreset(); return true;
        case kDiSave: SavePreset(); return true;
        case kDiDelete:
            if (DeleteSelectedPreset()) Changed(0);
            return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Enter presses OK without moving the focus, so no EN_KILLFOCUS has come for the edit
        // being typed in. Both are read here before the values are compared and kept.
        LeaveEdit(kDiDistortionEdit), LeaveEdit(kDiLevelEdit);
        StopMeters();
        if (!Live()) {
            // The check boxes are copied into members because RunDistortionDialog needs them after
            // DoModal, when the controls are gone.
            createCopy_ = IsDlgButtonChecked(kDiCreateCopy) == BST_CHECKED;
            crossfade_ = IsDlgButtonChecked(kDiCrossfade) == BST_CHECKED;
            // With a preset of 30 / -20 loaded, an OK at 30 / -18 is unsaved, and an OK at 30 /
            // -20 is not.
            g_Unsaved = !g_HaveReference || R().distortion != g_Reference.distortion ||
                        R().distortionLevel != g_Reference.level;
            g_Last = {R().distortion, R().distortionLevel};
            StopPreviewPlay(1);
            EndDynamicsPreview();
        }
        EndDialog(IDOK);
    }

    void OnCancel() override {
        StopMeters();
        // The preview may still read the tables, so it has to end before they are freed. In live
        // use nothing is freed or put back here; EditLiveDistortion restores both records after
        // DoModal.
        if (!Live()) {
            StopPreviewPlay(1);
            EndDynamicsPreview();
            FreeCompressorTables(R());
        }
        ui::Dialog::OnCancel();
    }

    // The curve through the record's table (the diagonal without one).
    void Paint(ui::DC* dc, const RECT& c) const override {
        // The graph is square and one pixel smaller than the shorter side, so that the last grid
        // lines still fall inside; 200 x 150 gives a side of 149. Both axes span 80 dB, so s is
        // pixels per dB: a side of 160 gives 2 and a grid line every 40 pixels, or 20 dB.
        const int side = std::max<int>(8, std::min<int>(c.right - c.left, c.bottom - c.top) - 1);
        const double s = side / 80.0;
        const int left = c.left, top = c.top, right = left + side, bottom = top + side;
        HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
        ui::FillRect(dc, &c, black);
        ui::DeleteObject(black);
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
        HPEN curve = ui::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
        HPEN old = ui::SelectObject(dc, grid);
        for (int k = 0; k <= 4; ++k) {
            const int at = int(std::lround(k * 20 * s));
            ui::MoveTo(dc, left, top + at), ui::LineTo(dc, right, top + at);
            ui::MoveTo(dc, left + at, top), ui::LineTo(dc, left + at, bottom);
        }
        ui::MoveTo(dc, left, bottom), ui::LineTo(dc, right, top);
        ui::SelectObject(dc, curve);
        // With distortion 0 the diagonal is drawn even if a table from an earlier setting is still
        // there.
        const int16_t* table = R().distortion != 0 ? R().distortionTable : nullptr;
        if (!table) {
            ui::MoveTo(dc, left, bottom), ui::LineTo(dc, right, top);
        } else {
            for (int x = 0; x < side; ++x) {
                // Each column is an input level from -80 dB up to just under 0, turned into a
                // linear table index: the middle column is -40 dB, index 327. The entry is raised
                // to at least 1 because the logarithm of 0 has no finite value, and levels under
                // -80 dB rest on the bottom line. An output of -20 dB with s = 2 lies 40 pixels
                // below the top.
                const double in = -80.0 + 80.0 * x / side;
                const int32_t index = std::clamp(int32_t(32768.0 * std::pow(10.0, in / 20.0)), 0, kDistortionEntries - 1);
                const double out = std::max(-80.0, 20.0 * std::log10(std::max(1.0, double(table[index])) / 32768.0));
                const int y = top - int(s * out);
                if (x == 0) ui::MoveTo(dc, left, y);
                else ui::LineTo(dc, left + x, y);
            }
        }
        // A pen can't be deleted while it is selected into the device context, so the old one goes
        // back first.
        ui::SelectObject(dc, old);
        ui::DeleteObject(grid);
        ui::DeleteObject(curve);
    }

private:
    // Set while Refresh writes the controls; LeaveEdit then returns at once, so the dialog's own
    // writing is not taken for input.
    bool refreshing_ = false;

    uint32_t MeterFlag() const override { return 2u; }

    // Every change: the table rebuilt (aside while the preview may read it), the host told.
    void Changed(int32_t from) {
        RebuildCompressorTable(R(), !Live() && PlaybackRunning != 0);
        // The live record's field names mislead: distortionOn carries the amount of distortion,
        // not just a switch, and distortionAmount carries the level in dB. Both must be written
        // before handOn_ runs, since the host works from the record.
        if (live_) {
            live_->distortionOn = R().distortion;
            live_->distortionAmount = R().distortionLevel;
            if (handOn_) handOn_();
        }
        Refresh(from);
    }

    // from is the fader the user is moving, which is left alone so that it is not set against the
    // hand; 0 places both. The offsets reverse those of WM_VSCROLL: distortion 25 goes to position
    // 125, level -20 to 80.
    void Refresh(int32_t from = 0) {
        DynamicsParams& p = R();
        p.distortion = std::clamp(p.distortion, -100, 100);
        p.distortionLevel = std::clamp(p.distortionLevel, -100, 0);
        refreshing_ = true;
        if (from != kDiDistortionFader)
            ui::SendMessage(GetDlgItem(kDiDistortionFader), TBM_SETPOS, 1, p.distortion + 100);
        if (from != kDiLevelFader) ui::SendMessage(GetDlgItem(kDiLevelFader), TBM_SETPOS, 1, p.distortionLevel + 100);
        SetDlgItemText(kDiDistortionEdit, std::to_string(p.distortion).c_str());
        SetDlgItemText(kDiLevelEdit, std::to_string(p.distortionLevel).c_str());
        refreshing_ = false;
        if (graph_) graph_->InvalidateRect(nullptr);
    }

    void LeaveEdit(int32_t id) {
        if (refreshing_) return;
        double x = 0;
        // strtod also accepts "inf" and "nan", hence the second test. Unusable text is replaced by
        // the record's current value. A usable number is cut toward zero and limited while still a
        // double, so a huge one can't overflow the conversion: "12.9" gives 12, "-250" gives -100,
        // and a level of "5" gives 0.
        if (!ParseNumber(GetDlgItemText(id).substr(0, 16), &x) || !std::isfinite(x)) return Refresh();
        if (id == kDiDistortionEdit) R().distortion = int32_t(std::clamp(std::trunc(x), -100.0, 100.0));
        else R().distortionLevel = int32_t(std::clamp(std::trunc(x), -100.0, 0.0));
        Changed(0);
    }

    // ---- presets (the shared list mechanism, ".dis") ----

    void Read(const std::string& path) {
        DynamicsPreset preset;
        ReadDynamicsPreset(path.c_str(), &preset);  // a Type key is read and left
        R().mode = 6;
        R().distortion = preset.distortion, R().distortionLevel = preset.distDb;
        // What was read becomes the reference, so an OK without further changes does not count as
        // unsaved.
        g_Reference = {preset.distortion, preset.distDb};
        g_HaveReference = true;
    }

    // The fixed entries are tested first; any other text is taken as the name of a preset file. A
    // blank entry leaves the record as it is. This only fills the record: the table, the host and
    // the controls follow when Changed runs.
    void Apply(const std::string& text) override {
        if (text.empty() || text == " ") return;
        if (text == dynui::OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == dynui::UnsavedText()) {
            R().distortion = g_Last.distortion, R().distortionLevel = g_Last.level;
        } else if (text == dynui::LiveText()) {
            R().distortion = g_LiveAtOpen.distortion, R().distortionLevel = g_LiveAtOpen.level;
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dis"));
        }
        R().mode = 6;
    }

    void LoadPreset() {
        std::string path;
        if (!PickPresetToLoad(kPresetFilter, &path)) return;
        Read(path);
        Changed(0);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "dis", true, &path)) return;
        if (!WriteDistortionPreset(path.c_str(), R().distortion, R().distortionLevel)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        // Reached only after a successful write. If writing fails, the old reference stays and OK
        // still compares against that.
        g_Reference = {R().distortion, R().distortionLevel};
        g_HaveReference = true;
        Placed(path);
    }
};

// The record's settings while this dialog owns it: no dynamics, only the curve.
void OwnRecord(DynamicsParams& r) {
    if (g_FirstOpening) {
        g_FirstOpening = false;
        g_Last = {0, -20};
    }
    // Ratio 1 makes the dynamics part neutral, so only the curve shapes the sound. Distortion and
    // level are not set here; both callers do that right afterwards and then rebuild the table.
    r.mode = 6, r.attack = r.release = 0.2f, r.outputGain = 0.0f, r.gate = -100, r.ratio = 1.0f, r.threshold = 0.0f;
}

int32_t DistortionRunner(EffectCall& call) { return RunDistortionDialog(call.target ? call.target : call.project); }
// The processor is given the same record the dialog has just filled, so its values must stay in
// place after RunDistortionDialog returns 1.
EffectProcessor* DistortionProcessor(EffectCall&) { return NewDynamicsProcessor(&DistortionRecord(), true); }

}  // namespace

// Returns 1 when the range should be processed, with the settings left in the shared record. The
// table is built before the dialog opens so that the graph has a curve to draw at once.
int32_t RunDistortionDialog(ProjektInfo* pi) {
    RegisterDistortion();
    DynamicsParams& r = DistortionRecord();
    OwnRecord(r);
    r.distortion = g_Last.distortion, r.distortionLevel = g_Last.level;
    RebuildCompressorTable(r, false);
    DistortionDialog dlg(pi);
    // The setting is stored as a double from a signed value, so flags with the top bit set come
    // back negative. Going through int32_t keeps their bits; converting a negative double straight
    // to uint32_t is undefined.
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    dlg.createCopy_ = (flags & kCopyBit) != 0;
    dlg.crossfade_ = CrossfadeSwitch(kEffectDistortion) != 0;
    if (dlg.DoModal() != IDOK) return 0;
    // Only the copy bit is replaced; the other bits go back as they were read.
    SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | kCopyBit : flags & ~kCopyBit)));
    SetCrossfadeSwitch(kEffectDistortion, dlg.crossfade_ ? 1 : 0);
    r.restart = 1;
    // Bypass serves listening in the dialog and must not carry over into the processing of the
    // range.
    r.bypass = 0;
    // Changes made during playback built the table aside. OnOK has ended the preview, so it can
    // now be built in place.
    RebuildCompressorTable(r, false);
    // Distortion 0 changes nothing: OK acts as Cancel.
    return r.distortion != 0 ? 1 : 0;
}

// Borrows the shared record for the live one: its offline curve is set aside, the live values are
// edited through it, and the offline curve returns after OK as well as Cancel. handOn runs after
// each change; it and bypass may be empty. Returns 1 for OK, 0 for Cancel or without a record.
int32_t EditLiveDistortion(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index,
                           std::function<void()> handOn, std::function<int32_t(int32_t)> bypass) {
    if (!record) return 0;
    RegisterDistortion();
    DynamicsParams& r = DistortionRecord();
    const Curve offline{r.distortion, r.distortionLevel};
    const Curve atOpen{record->distortionOn, record->distortionAmount};
    OwnRecord(r);
    r.distortion = atOpen.distortion, r.distortionLevel = atOpen.level;
    g_LiveAtOpen = atOpen;
    RebuildCompressorTable(r, false);
    DistortionDialog dlg(pi);
    dlg.context_ = context;
    dlg.index_ = index;
    dlg.live_ = record;
    dlg.handOn_ = std::move(handOn);
    dlg.bypass_ = std::move(bypass);
    const bool ok = dlg.DoModal() == IDOK;
    // The live record has followed each change, so Cancel writes the opening values back and tells
    // the host once more. The call goes through dlg.handOn_ because the parameter was moved from.
    if (!ok) {
        record->distortionOn = atOpen.distortion, record->distortionAmount = atOpen.level;
        if (dlg.handOn_) dlg.handOn_();
    }
    r.distortion = offline.distortion, r.distortionLevel = offline.level;
    RebuildCompressorTable(r, false);
    return ok ? 1 : 0;
}

int32_t EditTrackDistortion(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDist)(ProjektInfo*, SampleInfo*, int32_t)) {
    return dynui::EditTrackRecord(pi, track, switchDist, EditLiveDistortion);
}

int32_t EditMasterDistortion(ProjektInfo* pi, DynamicsRecord* record) {
    // The lambda keeps only the pointer, so the record has to outlive the modal dialog. A null
    // record is turned away before the lambda could run.
    return EditLiveDistortion(pi, record, kCoMaster, -1, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                              nullptr);
}

int32_t EditObjectDistortion(ProjektInfo* pi, PlayListEntry* object) {
    if (!object) return 0;
    // The record is part of the object itself, so the object must not be deleted while the dialog
    // is open.
    DynamicsRecord* record = &object->ple_Dynamics;
    return EditLiveDistortion(pi, record, kCoObject, -1, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                              nullptr);
}

void InstallDistortionEffectEntries() {
    // Ties the effect number to its dialog and its processor; the dispatcher gets both from this
    // entry.
    SetEffectEntry(kEffectDistortion, {DistortionRunner, DistortionProcessor, 0});
}
