/*
 * Builds the templates of the surround panner and its settings dialogs in code, and runs the
 * speaker, LFE and pan settings dialogs modally over an open panner. The dialogs write edits
 * straight into the track and project records and recalculate the gains, so changes take effect
 * while a dialog is open. The Run functions copy values before opening and put those copies back
 * unless the dialog ends with OK. While a dialog fills its own fields, a flag keeps the resulting
 * change messages from being taken for user input. The templates have to be registered before a
 * dialog that names one is opened.
 */
#include "mixer/window/SurroundDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/InvertedScroll.h"
#include "controls/services/EffectsUiService.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/window/MixerRoot.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/model/SurroundLaw.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace mixer {

namespace {

using ui::ControlKind;
constexpr uint32_t kTab = WS_TABSTOP;
// The gain of -90 dB, 10^(-90/20). ToDb puts it in place of 0, whose logarithm would be minus
// infinity.
constexpr float kMinus90 = 3.1622778e-5f;

// Collects the items of one template. Positions and sizes are narrowed to 16 bits, so they have to
// fit that range.
struct Builder {
    std::vector<ui::DialogItem> items;
    void Add(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    }
    void Button(int32_t id, const char* text, int x, int y, int cx = 40, int cy = 12) {
        Add(ControlKind::kButton, id, text, x, y, cx, cy, kTab);
    }
    void Check(int32_t id, const char* text, int x, int y, int cx, int cy = 10) {
        Add(ControlKind::kCheckBox, id, text, x, y, cx, cy, kTab);
    }
    // The default id -1 is for fixed texts; a label whose text or rectangle is needed later has to
    // get an id of its own.
    void Label(const char* text, int x, int y, int cx, int cy = 9, int32_t id = -1) {
        Add(ControlKind::kStatic, id, text, x, y, cx, cy);
    }
    void Edit(int32_t id, int x, int y, int cx = 40, int cy = 12) { Add(ControlKind::kEdit, id, "", x, y, cx, cy, kTab); }
    void Group(const char* text, int x, int y, int cx, int cy) { Add(ControlKind::kGroupBox, -1, text, x, y, cx, cy); }
    void Register(int32_t id, const char* caption, int w, int h) {
        ui::DialogTemplate t = ui::NewDialogTemplate(id, caption, int16_t(w), int16_t(h));
        // Copies the items, so anything added after this call is not part of the registered
        // template.
        t.items = items;
        ui::RegisterDialogTemplate(t);
    }
};

void PresetBox(Builder& b, const char* deleteText) {
    b.Add(ControlKind::kComboDropList, kPanPresetCombo, "", 252, 6, 100, 80, kTab);
    b.Button(kPanPresetSave, "&Save", 252, 22, 32);
    b.Button(kPanPresetLoad, "&Load", 286, 22, 32);
    b.Button(kPanPresetDelete, deleteText, 320, 22, 32);
}

// Shared by both panner layouts, so the ids match in each and just the height y can differ.
void Visible(Builder& b, int y) {
    b.Group("Visible", 250, y, 104, 34);
    b.Check(kPanShowDb, "Output dB", 254, y + 10, 48);
    b.Check(kPanShowField, "Sound field", 254, y + 22, 48);
    b.Check(kPanShowNames, "Name ", 304, y + 10, 40);
    b.Button(kPanZoomUp, "+", 304, y + 21, 16, 10);
    b.Button(kPanZoomDown, "-", 322, y + 21, 16, 10);
}

void Bottom(Builder& b, int y) {
    b.Button(kPanPlay, "&Play / Stop", 6, y, 56, 14);
    // The default button, so Enter confirms the dialog.
    b.Add(ControlKind::kDefButton, IDOK, "&OK", 230, y, 40, 14, kTab);
    b.Button(IDCANCEL, "&Cancel", 272, y, 40, 14);
    b.Button(kPanHelp, "&Help", 314, y, 40, 14);
}

// Registers two layouts of the same size and caption, one for surround and one for stereo
// settings. They share the ids of the field frame, presets, visibility options and bottom row, so
// code for these parts can address either layout alike.
void RegisterPanner() {
    Builder b;
    b.Label("", 6, 6, 224, 160, kPanFieldFrame);
    b.Add(ControlKind::kScrollBar, kPanDivBar, "", 234, 6, 10, 150, SBS_VERT);
    b.Label("Div.", 232, 158, 18);
    b.Label("", 232, 166, 18, 9, kPanDivText);
    PresetBox(b, "Delete");
    b.Group("Surround-Settings", 250, 38, 104, 52);
    b.Check(kPanTwoChannel, "2 Channel Surround On", 254, 48, 96);
    b.Button(kPanPanSettings, "Panning Settings", 254, 60, 64);
    b.Button(kPanLfeSettings, "LFE Settings", 254, 74, 64);
    b.Button(kPanDevices, "&?", 322, 74, 20);
    b.Group("Automation", 250, 92, 104, 24);
    b.Check(kPanAutoOn, "On", 254, 102, 30);
    // A button used as a lamp: disabled, it shows its state but takes no clicks.
    b.Add(ControlKind::kButton, kPanRecordLamp, "Rec", 286, 101, 18, 12, WS_DISABLED);
    b.Check(kPanDraw, "Draw", 308, 102, 40);
    b.Check(kPanGlobalSpeakers, "load global speaker settings from presets", 250, 118, 104, 18);
    Visible(b, 138);
    Bottom(b, 182);
    b.Register(kPannerSurroundTemplate, "Surround Panning Module Track", 360, 200);

    Builder s;
    s.Label("", 6, 6, 224, 160, kPanFieldFrame);
    PresetBox(s, "&Delete");
    s.Check(kPanTwoChannel, "2 Channel Surround On", 252, 38, 100);
    s.Group("Stereo Settings", 250, 50, 104, 86);
    s.Label("Panorama", 254, 60, 40);
    s.Edit(kPanPanEdit, 300, 58, 50);
    s.Label("Stereo Width", 254, 74, 44);
    s.Edit(kPanWidthEdit, 300, 72, 50);
    s.Label("Channel Volume Center (dB)", 254, 88, 46, 18);
    s.Edit(kPanCentreEdit, 300, 88, 30);
    s.Button(kPanAllTracks, "All Tracks", 332, 88, 20);
    s.Check(kPanCopyLR, "Copy L->R", 254, 108, 46);
    s.Check(kPanCopyRL, "R->L", 302, 108, 40);
    s.Check(kPanInvertL, "Invert L", 254, 120, 46);
    s.Check(kPanInvertR, "Inv.R", 302, 120, 40);
    Visible(s, 138);
    Bottom(s, 182);
    s.Register(kPannerStereoTemplate, "Surround Panning Module Track", 360, 200);
}

// Ids are unique within one template, not across them: 548 is the LFE-only check box in one dialog
// and the "dB lin" radio button in another, and 547 is a check box here and the graph's frame
// there. A handler must therefore stay with its own dialog.
void RegisterSettingsDialogs() {
    Builder b;
    b.Label("Resulting Volume from Panning (dB)", 6, 8, 120);
    // Disabled because it shows a calculated result.
    b.Add(ControlKind::kEdit, 527, "", 130, 6, 40, 12, WS_DISABLED);
    b.Group("Speaker Volume per Track", 4, 22, 172, 24);
    b.Label("Track Volume (dB)", 8, 32, 100);
    b.Edit(529, 130, 30);
    b.Label("Position X (left - right) (0 - 1000)", 6, 52, 120);
    b.Edit(102, 130, 50);
    b.Label("Position Y (front - background) (0 - 666)", 6, 66, 120);
    b.Edit(530, 130, 64);
    b.Label("Speaker Name", 6, 80, 60);
    b.Edit(105, 70, 78, 100);
    b.Label("Speaker Device", 6, 94, 60);
    b.Add(ControlKind::kComboDropList, 555, "", 70, 92, 80, 60, kTab);
    b.Button(103, "&?", 152, 92, 18);
    b.Add(ControlKind::kDefButton, IDOK, "&OK", 86, 110, 40, 14, kTab);
    b.Button(IDCANCEL, "&Cancel", 130, 110, 40, 14);
    b.Register(kSpeakerTemplate, "Surround Speaker Settings", 176, 128);

    Builder l;
    l.Group("LFE Channel Track Settings", 4, 4, 172, 50);
    l.Label("Vol. (dB)", 8, 16, 40);
    l.Edit(532, 50, 14);
    l.Check(547, "LFE Track Active", 8, 30, 80);
    l.Check(548, "Track To LFE Channel Only", 8, 42, 110);
    l.Group("Global LFE Channel Settings", 4, 58, 172, 30);
    l.Button(kLfeFilterEditing, "Filter Editing", 8, 70, 56);
    l.Add(ControlKind::kComboDropList, 555, "", 68, 70, 84, 60, kTab);
    l.Button(103, "&?", 154, 70, 18);
    l.Add(ControlKind::kDefButton, IDOK, "&OK", 86, 94, 40, 14, kTab);
    l.Button(IDCANCEL, "&Cancel", 130, 94, 40, 14);
    l.Register(kLfeTemplate, "5.1 Surround LFE Channel Settings", 176, 112);

    Builder p;
    p.Group("Source Position ", 4, 4, 120, 36);
    p.Label("Position X (left-right) (0 - 1000)", 8, 14, 76, 9);
    p.Edit(538, 84, 12, 36);
    p.Label("Position Y (front-rear) (0 - 666)", 8, 27, 76, 9);
    p.Edit(539, 84, 25, 36);
    p.Group("Soundfield Settings", 4, 44, 120, 64);
    p.Label("Soundfield Offset (dB)", 8, 56, 76);
    p.Edit(545, 84, 54, 36);
    p.Add(ControlKind::kScrollBar, 565, "", 8, 70, 112, 10, 0);
    p.Label("Inv. Logar.", 8, 82, 36);
    p.Label("Linear", 52, 82, 24);
    p.Label("Logar.", 96, 82, 24);
    // WS_GROUP starts the radio group that the next button, 549, joins; selecting one clears the
    // other.
    p.Add(ControlKind::kRadioButton, 548, "dB lin", 8, 94, 40, 10, WS_GROUP | kTab);
    p.Add(ControlKind::kRadioButton, 549, "dB log", 52, 94, 40, 10, kTab);
    p.Group("Constant Sum Output Level Mode", 4, 112, 120, 28);
    p.Check(542, "Active", 8, 124, 34);
    p.Label("Level (dB)", 46, 124, 34);
    p.Edit(543, 84, 122, 36);
    p.Check(544, "Link All Tracks", 4, 144, 70);
    p.Button(117, "Panning Settings To All Channels", 4, 156, 120);
    // Supplies just the rectangle for the curve; DrawGraph paints into it from the dialog's own
    // paint message.
    p.Add(ControlKind::kCustom, 547, "", 130, 14, 200, 140);
    p.Add(ControlKind::kDefButton, IDOK, "&OK", 246, 160, 40, 14, kTab);
    p.Button(IDCANCEL, "&Cancel", 290, 160, 40, 14);
    p.Register(kPanSettingsTemplate, "Surround Pannings Settings Track", 336, 178);
}

// An empty or non-numeric text gives 0, and trailing text is ignored: "12 dB" reads as 12.
double ReadNumber(ui::Dialog& d, int32_t id) { return std::strtod(d.GetDlgItemText(id).c_str(), nullptr); }

// The format must take exactly one double.
void SetNumber(ui::Dialog& d, int32_t id, const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    d.SetDlgItemText(id, text);
}
// The empty text for 0 survives a round trip, since ReadNumber reads an empty field as 0.
void SetPosition(ui::Dialog& d, int32_t id, int32_t v) {
    char text[32] = "";
    if (v != 0) std::snprintf(text, sizeof text, "%d", v);  // "%.d": a position of 0 shows empty
    d.SetDlgItemText(id, text);
}

// Gain to decibels: 1.0 gives 0 dB, 0.5 about -6.02 dB, and 0 shows as -90 dB.
double ToDb(float v) { return 20.0 * std::log10(v == 0.0f ? kMinus90 : v); }
// The inverse for ordinary gains: -6 dB gives about 0.501. It does not lead back to silence: -90
// dB gives the small gain kMinus90, not 0.
float FromDb(double db) { return float(std::pow(10.0, db * 0.05)); }

// ---- one speaker --------------------------------------------------------------------------

class CPANSURSPEAKER : public ui::Dialog {
public:
    // Keeps the panner's pointer for its whole life, so the panner must outlive the dialog. The
    // speaker index is used unchecked here; RunSpeakerDialog checks it first.
    CPANSURSPEAKER(CPANSUR* p, int32_t speaker) : ui::Dialog(kSpeakerTemplate, p->Handle()), p_(p), n_(speaker) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        char title[128];
        const char* text = ui::LoadString(19);
        std::snprintf(title, sizeof title, "%s %d", text ? text : "Surround Speaker Settings", n_ + 1);
        SetWindowText(title);
        Fill();
        return true;
    }
    void Fill() {
        // Setting an edit's text sends EN_CHANGE like typing does. Without the flag, filling the
        // position fields would write them back and recalculate the gains halfway through.
        filling_ = true;
        ProjektInfo* pi = p_->Project();
        SampleInfo* si = p_->Track();
        // The resulting level comes from the last gain calculation, while the offset below it is
        // the stored gain turned into dB.
        SetNumber(*this, 527, "%.2f", SurroundResultsOf(si)->SpeakerDb[n_]);
        SetNumber(*this, 529, "%.2f", ToDb(si->si_Panner.tp.TrackOffset[n_]));
        SetPosition(*this, 102, pi->pi_Surround.sl_X[n_]);
        SetPosition(*this, 530, pi->pi_Surround.sl_Y[n_]);
        // The length is limited to 99, so a name that fills its buffer without a terminator is not
        // read past the end.
        SetDlgItemText(105, std::string(pi->pi_Surround.sl_SpeakerName[n_], strnlen(pi->pi_Surround.sl_SpeakerName[n_], 99)).c_str());
        filling_ = false;
    }
    // Handles its own fields first and then hands the message on in every case, so that the base
    // class still sees OK and Cancel.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && !filling_) {
            const int32_t id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            ProjektInfo* pi = p_->Project();
            SampleInfo* si = p_->Track();
            bool changed = false;
            // The volume is taken when the field loses focus, not at each key: a half-typed "-"
            // would otherwise count as 0 dB.
            if (code == EN_KILLFOCUS && id == 529) {
                si->si_Panner.tp.TrackOffset[n_] = FromDb(ReadNumber(*this, 529));
                changed = true;
            } else if (code == EN_CHANGE && (id == 102 || id == 530)) {
                const int32_t v = int32_t(ReadNumber(*this, id));
                // Out-of-range input is limited in the record but not in the field: 1200 is stored
                // as 1000 while the edit still shows 1200.
                if (id == 102) pi->pi_Surround.sl_X[n_] = std::clamp(v, 0, 1000);
                else pi->pi_Surround.sl_Y[n_] = std::clamp(v, 0, 666);
                changed = true;
            } else if (code == EN_CHANGE && id == 105) {
                // Keeps at most 28 characters. A name has no influence on the gains, so this
                // branch does not ask for a recalculation.
                const std::string name = GetDlgItemText(105).substr(0, 28);
                std::snprintf(pi->pi_Surround.sl_SpeakerName[n_], 100, "%s", name.c_str());
            }
            if (changed) {
                UpdateTrackSurroundGains(pi, si, 1, 1);
                filling_ = true;
                // Shows the level that the edit has just produced; it must follow the
                // recalculation, or the old result would be shown.
                SetNumber(*this, 527, "%.2f", SurroundResultsOf(si)->SpeakerDb[n_]);
                filling_ = false;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    CPANSUR* p_;
    int32_t n_;
    bool filling_ = false;
};

// ---- LFE ----------------------------------------------------------------------------------

class CPANSURBASS : public ui::Dialog {
public:
    // Works on the track that the panner shows, reading it from the panner at each message instead
    // of keeping a copy.
    explicit CPANSURBASS(CPANSUR* p) : ui::Dialog(kLfeTemplate, p->Handle()), p_(p) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        Fill();
        return true;
    }
    void Fill() {
        filling_ = true;
        // A reference into the track, so the fields show the live values, including the LFE-only
        // bit of the routing word.
        const TrackPannerFields& t = p_->Track()->si_Panner.tp;
        SetNumber(*this, 532, "%.2f", ToDb(t.LfeTrackVolume));
        CheckDlgButton(547, t.LfeTrackActive ? BST_CHECKED : 0);
        CheckDlgButton(548, (t.SurroundRouting & kRouteLfeOnly) ? BST_CHECKED : 0);
        filling_ = false;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && !filling_) {
            const int32_t id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            TrackPannerFields& t = p_->Track()->si_Panner.tp;
            // Starts as true and is cleared by the branches that touch no gain, so unrelated
            // commands do not set off a recalculation.
            bool changed = true;
            if (code == EN_KILLFOCUS && id == 532) {
                // The limited value is stored and written back to the field: an entry of 12
                // becomes 10 dB, a gain of about 3.16.
                const double db = std::clamp(ReadNumber(*this, 532), -90.0, 10.0);
                t.LfeTrackVolume = FromDb(db);
                filling_ = true;
                SetNumber(*this, 532, "%.2f", db);
                filling_ = false;
            } else if (code == BN_CLICKED && id == 547) {
                t.LfeTrackActive = IsDlgButtonChecked(547) == BST_CHECKED ? 1 : 0;
            } else if (code == BN_CLICKED && id == 548) {
                // Checking replaces the whole routing word, whereas unchecking clears just this
                // one bit. Other routing bits dropped by checking therefore do not come back with
                // unchecking; leaving without OK restores the word saved in RunLfeDialog.
                if (IsDlgButtonChecked(548) == BST_CHECKED) t.SurroundRouting = kRouteLfeOnly;
                else t.SurroundRouting &= ~kRouteLfeOnly;
            } else if (code == BN_CLICKED && id == kLfeFilterEditing) {
                // The master section's LFE channel FFT filter (value 5).
                if (svc::effectsui::RunSpectralSettingsDialog(p_->Project(), 5)) MarkProjectModified(p_->Project(), 0);
                // The filter belongs to the project, not to this track's panning, so it marks the
                // project modified itself and the gains stay as they are.
                changed = false;
            } else {
                changed = false;
            }
            if (changed) UpdateTrackSurroundGains(p_->Project(), p_->Track(), 0, 1);
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    CPANSUR* p_;
    bool filling_ = false;
};

// ---- pan settings with the law's graph -------------------------------------------------------

class CPANSURPANSETTINGS : public ui::Dialog {
public:
    // Edits the track's panning law and draws its curve. Field handlers store a value and then
    // call Changed, which brings gains, graph, panner and linked tracks up to date.
    explicit CPANSURPANSETTINGS(CPANSUR* p) : ui::Dialog(kPanSettingsTemplate, p->Handle()), p_(p) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        char title[128];
        const char* text = ui::LoadString(18);
        std::snprintf(title, sizeof title, "%s %d", text ? text : "Surround Pannings Settings Track",
                      int32_t(TrackIndex()) + 1);
        SetWindowText(title);
        // Matches logScale_, which starts as false; the radio button and the graph have to begin
        // in the same scale.
        CheckDlgButton(548, BST_CHECKED);
        UpdateTrackSurroundGains(p_->Project(), p_->Track(), 1, 1);
        Fill();
        return true;
    }
    // Walks the project's list and counts. The node with a null ln_Succ is the end marker and not
    // a track, so the loop stops before it. The cast relies on the list node lying at the start of
    // SampleInfo. A track that is not found gives 0.
    int32_t TrackIndex() const {
        int32_t i = 0;
        for (ListNode* n = p_->Project()->pi_Tracks.lh_Head; n && n->ln_Succ; n = n->ln_Succ, ++i)
            if (reinterpret_cast<SampleInfo*>(n) == p_->Track()) return i;
        return 0;
    }
    void Fill() {
        filling_ = true;
        const TrackPannerFields& t = p_->Track()->si_Panner.tp;
        SetNumber(*this, 538, "%.0f", t.XSourcePositionStatic[0]);
        SetNumber(*this, 539, "%.0f", t.YSourcePositionStatic[0]);
        SetNumber(*this, 545, "%.2f", ToDb(t.FadeOffset));
        SetNumber(*this, 543, "%.2f", t.SigmaConstLevel);
        CheckDlgButton(542, t.SigmaKonstFlag ? BST_CHECKED : 0);
        // The level can be typed just while the constant sum mode is on; the click handler for 542
        // keeps to the same rule.
        ui::EnableWindow(GetDlgItem(543), t.SigmaKonstFlag != 0);
        CheckDlgButton(544, p_->Project()->pi_Surround.sl_LinkAllTracks ? BST_CHECKED : 0);
        // The scroll bar works in whole steps from 0 to 100, so a stored curve value outside that
        // range is limited for display and stays unchanged in the track.
        InitInvertedScrollBar(GetDlgItem(565), 100, int32_t(std::clamp(t.FadeCurvePara, 0.0f, 100.0f)));
        filling_ = false;
    }
    // The gains come first, since the graph and the panner are redrawn from the results. With all
    // tracks linked, the settings are then passed on from this track, so an edit here reaches the
    // others at once.
    void Changed(bool graph, bool field) {
        ProjektInfo* pi = p_->Project();
        UpdateTrackSurroundGains(pi, p_->Track(), 1, 1);
        if (graph) InvalidateRect(nullptr, false);
        if (field) p_->Refresh();
        if (pi->pi_Surround.sl_LinkAllTracks) LinkSurroundSettings(TrackIndex(), pi);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        TrackPannerFields& t = p_->Track()->si_Panner.tp;
        if (message == WM_PAINT) {
            // The base class paints first; the other way round it could paint over the graph.
            LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
            DrawGraph();
            return r;
        }
        // Identified by window handle, because a scroll message carries the control in lParam and
        // not its id. It returns without calling the base class.
        if (message == WM_HSCROLL && HWND(lParam) == GetDlgItem(565)) {
            t.FadeCurvePara = float(HandleInvertedScroll(LOWORD(wParam), HIWORD(wParam), GetDlgItem(565), 100,
                                                         int32_t(std::clamp(t.FadeCurvePara, 0.0f, 100.0f)), 10));
            Changed(true, true);
            return 0;
        }
        if (message == WM_COMMAND && !filling_) {
            const int32_t id = LOWORD(wParam);
            const UINT code = HIWORD(wParam);
            // Positions are limited to the panner's field, 1000 wide and 666 deep, the same ranges
            // the speaker dialog uses.
            if (code == EN_CHANGE && (id == 538 || id == 539)) {
                const int32_t v = int32_t(ReadNumber(*this, id));
                if (id == 538) t.XSourcePositionStatic[0] = std::clamp(v, 0, 1000);
                else t.YSourcePositionStatic[0] = std::clamp(v, 0, 666);
            } else if (code == EN_KILLFOCUS && id == 545) {
                const double db = std::clamp(ReadNumber(*this, 545), -90.0, 10.0);
                // Stored as a gain, while the constant sum level below is stored in dB as typed.
                t.FadeOffset = FromDb(db);
                filling_ = true;
                SetNumber(*this, 545, "%.2f", db);
                filling_ = false;
                Changed(true, false);
            } else if (code == EN_KILLFOCUS && id == 543) {
                t.SigmaConstLevel = float(std::clamp(ReadNumber(*this, 543), -30.0, 10.0));
                // Writing the limited value back sends a change message of its own, hence the flag
                // around it.
                filling_ = true;
                SetNumber(*this, 543, "%.2f", t.SigmaConstLevel);
                filling_ = false;
                Changed(true, false);
            } else if (code == BN_CLICKED && id == 542) {
                t.SigmaKonstFlag = IsDlgButtonChecked(542) == BST_CHECKED ? 1 : 0;
                ui::EnableWindow(GetDlgItem(543), t.SigmaKonstFlag != 0);
                Changed(false, false);
            } else if (code == BN_CLICKED && (id == 548 || id == 549)) {
                // Changes the drawing alone: the curve's scale is not a track setting, so no gains
                // are recalculated.
                logScale_ = id == 549;
                InvalidateRect(nullptr, false);
            } else if (code == BN_CLICKED && id == 544) {
                p_->Project()->pi_Surround.sl_LinkAllTracks = IsDlgButtonChecked(544) == BST_CHECKED ? 1 : 0;
                // Switching the link on copies this track's settings to the others at once,
                // because Changed reads the flag just stored. Switching it off copies nothing.
                Changed(true, false);
            } else if (code == BN_CLICKED && id == 117) {
                // Copies once, whether or not the tracks are linked.
                LinkSurroundSettings(TrackIndex(), p_->Project());
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }
    // Draws the law's curve over a grid, in client coordinates of the dialog. The frame control is
    // only measured, which is why its screen rectangle has to be converted first.
    void DrawGraph() {
        HWND frame = GetDlgItem(547);
        if (!frame) return;
        RECT fr{};
        ui::GetWindowRect(frame, &fr);
        POINT a{fr.left, fr.top}, b{fr.right, fr.bottom};
        ui::ScreenToClient(Handle(), &a);
        ui::ScreenToClient(Handle(), &b);
        const int32_t left = a.x + 20, right = b.x, top = a.y, bottom = b.y - 3;
        ui::DC* dc = ui::GetDC(Handle());
        // Leaves before any pen or brush exists, so there is nothing to free.
        if (!dc) return;
        HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
        RECT g{left, top, right, bottom};
        ui::FillRect(dc, &g, black);
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(0, 0x80, 0));
        HPEN curve = ui::CreatePen(PS_SOLID, 1, RGB(0, 0xFF, 0xFF));
        ui::SelectObject(dc, grid);
        // Nine lines bound eight columns, and the six lines below bound five rows. Multiplying
        // before dividing spreads the rounding, so the last line falls exactly on the edge.
        for (int32_t i = 0; i <= 8; ++i) {
            const int32_t x = left + i * (right - left) / 8;
            ui::MoveTo(dc, x, top);
            ui::LineTo(dc, x, bottom);
        }
        for (int32_t r = 0; r <= 5; ++r) {
            const int32_t y = top + r * (bottom - top) / 5;
            ui::MoveTo(dc, left, y);
            ui::LineTo(dc, right, y);
        }
        ui::SelectObject(dc, curve);
        const float* table = SurroundCurveTable();
        for (int32_t k = 0; k < 4000; ++k) {
            // 0.00025 is 1/4000, so the table spans the full width: entry 2000 in a graph 180
            // pixels wide lies 90 pixels from the left.
            const int32_t x = left + int32_t(k * (right - left) * 0.00025);
            // Linear: a gain of 1 lies at top + 40 and 0 at top + 114. Logarithmic: a gain of 1
            // lies near top + 44 and 0 at top + 325. The + 1 inside the logarithm keeps a gain of
            // 0 finite.
            double y = logScale_ ? top + 325 - 38 * std::log10(table[k] * 2.5e7 + 1) : top + 113 - 74.0 * table[k] + 1;
            // Values beyond the frame run along its edge instead of being drawn over neighbouring
            // controls.
            y = std::clamp(y, double(top), double(bottom));
            if (k == 0) ui::MoveTo(dc, x, int32_t(y));
            else ui::LineTo(dc, x, int32_t(y));
        }
        // A pen must not be deleted while it is selected, so a stock pen takes its place first.
        // The brush was passed to FillRect and not selected, so it needs no such step.
        ui::SelectObject(dc, ui::GetStockObject(BLACK_PEN));
        ui::DeleteObject(grid);
        ui::DeleteObject(curve);
        ui::DeleteObject(black);
        ui::ReleaseDC(Handle(), dc);
    }

private:
    CPANSUR* p_;
    bool filling_ = false;
    bool logScale_ = false;
};

}  // namespace

// Refuses a null panner or a speaker outside 0 to kMaxSpeakers - 1 with 0, before the index
// reaches the arrays.
int32_t RunSpeakerDialog(CPANSUR* panner, int32_t speaker) {
    if (!panner || speaker < 0 || speaker >= kMaxSpeakers) return 0;
    SampleInfo* si = panner->Track();
    ProjektInfo* pi = panner->Project();
    const float offset = si->si_Panner.tp.TrackOffset[speaker];
    char name[100];
    // Copies the whole 100-byte buffer, so the old name can be put back byte for byte, terminated
    // or not.
    std::memcpy(name, pi->pi_Surround.sl_SpeakerName[speaker], sizeof name);
    CPANSURSPEAKER d(panner, speaker);
    const int result = d.DoModal();
    if (result != IDOK) {
        si->si_Panner.tp.TrackOffset[speaker] = offset;
        std::memcpy(pi->pi_Surround.sl_SpeakerName[speaker], name, sizeof name);
    }
    // Runs after OK and after Cancel. Speaker positions belong to the project, so the gains of the
    // other tracks depend on them as well, not just those of the track shown.
    UpdateAllSurroundGains(pi);
    panner->Refresh();
    return result;
}

// Saves the track's LFE values and the project's LFE volume and switch. After OK nothing more is
// done here, since the dialog has applied its edits as they were made.
int32_t RunLfeDialog(CPANSUR* panner) {
    if (!panner) return 0;
    TrackPannerFields& t = panner->Track()->si_Panner.tp;
    SurroundLayout& s = panner->Project()->pi_Surround;
    const float volume = t.LfeTrackVolume, global = s.sl_LfeVolume;
    const int32_t active = t.LfeTrackActive, globalActive = s.sl_LfeActive;
    const uint32_t routing = t.SurroundRouting;
    CPANSURBASS d(panner);
    const int result = d.DoModal();
    if (result != IDOK) {
        t.LfeTrackVolume = volume;
        t.LfeTrackActive = active;
        t.SurroundRouting = routing;
        s.sl_LfeActive = globalActive;
        s.sl_LfeVolume = global;
        // The gains still reflect the abandoned edits, so they are recalculated from the restored
        // values.
        UpdateTrackSurroundGains(panner->Project(), panner->Track(), 0, 1);
    }
    return result;
}

// Saves the constant sum mode and level, the link flag, the curve and the offset, and puts them
// back unless the dialog ends with OK.
int32_t RunPanSettingsDialog(CPANSUR* panner) {
    if (!panner) return 0;
    TrackPannerFields& t = panner->Track()->si_Panner.tp;
    SurroundLayout& s = panner->Project()->pi_Surround;
    const int32_t sigma = t.SigmaKonstFlag, link = s.sl_LinkAllTracks;
    const float level = t.SigmaConstLevel, character = t.FadeCurvePara, offset = t.FadeOffset;
    CPANSURPANSETTINGS d(panner);
    const int result = d.DoModal();
    if (result != IDOK) {
        t.SigmaKonstFlag = sigma;
        t.SigmaConstLevel = level;
        s.sl_LinkAllTracks = link;
        t.FadeCurvePara = character;
        t.FadeOffset = offset;
        UpdateTrackSurroundGains(panner->Project(), panner->Track(), 0, 1);
    }
    // Redraws the field in either case, since it may have been drawn with values that have just
    // been put back.
    panner->Refresh();
    return result;
}

// The dialogs refer to their templates by id alone, so this has to run before the first of them is
// opened.
void RegisterSurroundTemplates() {
    RegisterPanner();
    RegisterSettingsDialogs();
}

}  // namespace mixer
