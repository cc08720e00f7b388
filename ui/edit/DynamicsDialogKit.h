#pragma once
// What the dynamics and distortion dialogs share: the host context (offline or a live record
// with its hand-on and bypass switch), the graph window that paints through its dialog, the
// preset list with its special entries, the preview's Play button and the level and gain meters
// their 30 ms timers draw. Private to ui/edit; window
// tier, ui thread only.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <strings.h>

#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "DSP/EffectMeters.h"
#include "edit/DynamicsPresets.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "engine/render/EffectMeterWindow.h"
#include "edit/DynamicsProcess.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "ui/dsp/EffectMeterDraw.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/EqSpectrumView.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"

namespace dynui {

inline std::string Text(int32_t id, const char* fallback) {
    const char* s = LoadResString(uint32_t(id), fallback);
    return s ? s : fallback;
}
inline std::string UnsavedText() { return Text(220, "Unsaved Parameters  (Offline Editing) "); }
inline std::string LiveText() { return Text(221, "Parameters from Mixer or from Object Editor "); }
inline std::string OtherFolderText() { return Text(149, "Preset from another directory  (not from \"eff\" directory)"); }

// The host's track index for the title (-1 when the track is not the project's).
inline int32_t TrackIndexOf(ProjektInfo* pi, const SampleInfo* track) {
    int32_t index = -1;
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i)
        if (TrackAt(pi, i) == track) index = i;
    return index;
}

// A mixer track's live record with its switch, handed to EditLive*.
template <class EditLive>
int32_t EditTrackRecord(ProjektInfo* pi, SampleInfo* track, int32_t (*switchFn)(ProjektInfo*, SampleInfo*, int32_t),
                        EditLive editLive) {
    if (!track) return 0;
    const int32_t index = TrackIndexOf(pi, track);
    DynamicsRecord* record = &track->si_Rt.tr_Dynamics;
    std::function<int32_t(int32_t)> bypass;
    if (switchFn) bypass = [pi, track, switchFn](int32_t mode) { return switchFn(pi, track, mode); };
    return editLive(pi, record, kCoTrack, index, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                    bypass);
}

// The controls the shared parts act on, and the preset files' extension and the preview's kind.
struct Layout {
    int32_t graph, presets, del, bypass, createCopy, crossfade;
    const char* ext;
    int32_t previewKind;
};

// The compressor's dialog template (169), which the old dynamics editor shares.
void RegisterCompressorTemplate();
// The transfer curve of the record's law in the box.
void PaintDynamicsCurve(ui::DC* dc, const RECT& client, const DynamicsParams& p);

// What the meters show, dB: the levels in and out and the gain (at rest -100, -100 and 0).
struct MeterLevels {
    float in = -100.0f, out = -100.0f, gain = 0.0f;
};

// "In" and "Out" at the level anchor (2417), the gain meter (150 high) 5 pixels left of its
// anchor (1037) where the dialog has one. Only the dialog's timer and paint draw them.
class DynamicsMeters {
public:
    void Place(HWND dialog, int32_t levelAnchor, int32_t gainAnchor) {
        levels_.Place(dialog, levelAnchor);
        HWND anchor = gainAnchor && dialog ? ui::GetDlgItem(dialog, gainAnchor) : nullptr;
        if (!anchor) return;
        RECT r{};
        ui::GetWindowRect(anchor, &r);
        POINT bottomLeft{r.left, r.bottom};
        ui::ScreenToClient(dialog, &bottomLeft);
        gain_.width = 10, gain_.height = 150;
        gain_.x = bottomLeft.x - 5;
        gain_.y = bottomLeft.y;
    }
    // The held peaks back to -100 dB; the next drawing shows the input at -90, the output at -100.
    void Reset(HWND dialog) {
        levels_.Reset();
        levels_.Draw(dialog, -90.0f, -100.0f, true);
        levels_.Reset();
    }
    void Draw(HWND dialog, const MeterLevels& l, bool clip) {
        levels_.Draw(dialog, l.in, l.out, clip);
        shownGain_ = l.gain;
        if (gain_.x) DrawGainReductionMeter(dialog, &gain_, l.gain, 0);
    }
    MeterLevels Shown() const { return {levels_.ShownDb(0), levels_.ShownDb(1), shownGain_}; }
    const EffectMeter& GainMeter() const { return gain_; }

private:
    EqMeterPair levels_;
    EffectMeter gain_;
    float shownGain_ = 0.0f;
};

// The level meters' anchor and the gain meter's in the dialogs' templates.
constexpr int32_t kLevelMeterAnchor = 2417, kGainMeterAnchor = 1037;
constexpr uintptr_t kDynamicsMeterTimer = 1;
constexpr uint32_t kDynamicsMeterMs = 30;

class DynamicsDialogBase;
// The open dynamics dialog (they are modal: one at a time), for the meters' readers; null when none.
inline DynamicsDialogBase*& OpenDynamicsDialog() {
    static DynamicsDialogBase* open = nullptr;
    return open;
}

class DynamicsDialogBase : public ui::Dialog {
public:
    DynamicsDialogBase(int32_t dialogId, ProjektInfo* pi, const Layout& layout, bool* unsaved, std::string* otherFile)
        : ui::Dialog(dialogId), pi_(pi), layout_(layout), unsaved_(unsaved), otherFile_(otherFile) {}

    ProjektInfo* pi_;
    int32_t context_ = kCoDestructive;
    int32_t index_ = -1;
    DynamicsRecord* live_ = nullptr;
    std::function<void()> handOn_;
    std::function<int32_t(int32_t)> bypass_;
    bool createCopy_ = false, crossfade_ = false;

    virtual DynamicsParams& R() const = 0;
    virtual void Paint(ui::DC* dc, const RECT& client) const = 0;
    bool Live() const { return context_ != kCoDestructive; }

    // What the meters last drew.
    MeterLevels ShownLevels() const { return meters_.Shown(); }
    bool GainMeterPlaced() const { return meters_.GainMeter().x != 0; }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != layout_.graph) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<Graph>(this);
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

protected:
    class Graph : public ui::Window {
    public:
        explicit Graph(const DynamicsDialogBase* owner) : owner_(owner) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_PAINT) {
                ui::PAINTSTRUCT ps{};
                if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                    owner_->Paint(dc, GetClientRect());
                    ui::EndPaint(Handle(), &ps);
                }
                return 0;
            }
            return ui::Window::WindowProc(message, wParam, lParam);
        }

    private:
        const DynamicsDialogBase* owner_;
    };

    // The meters placed and drawn at rest, the timer started; a live host has the render
    // measure for them while the dialog is open.
    void StartMeters(bool withGain) {
        meters_.Place(Handle(), kLevelMeterAnchor, withGain ? kGainMeterAnchor : 0);
        meters_.Reset(Handle());
        ui::SetTimer(Handle(), kDynamicsMeterTimer, kDynamicsMeterMs);
        if (live_ && !metering_) {
            metering_ = true;
            EffectMeterWindow().open.store(1, std::memory_order_relaxed);
            flagSet_ = (live_->meterFlags & MeterFlag()) == 0;
            live_->meterFlags |= MeterFlag();
        }
        OpenDynamicsDialog() = this;
    }
    void StopMeters() {
        ui::KillTimer(Handle(), kDynamicsMeterTimer);
        if (metering_) {
            metering_ = false;
            EffectMeterWindow().open.store(0, std::memory_order_relaxed);
            if (flagSet_) live_->meterFlags &= ~MeterFlag();
        }
        if (OpenDynamicsDialog() == this) OpenDynamicsDialog() = nullptr;
    }
    // The live record's meter bit of this dialog (RtRecords: 1 dynamics, 2 distortion).
    virtual uint32_t MeterFlag() const { return 1u; }
    void ResetMeters() { meters_.Reset(Handle()); }
    // While something plays: offline the preview's levels, live the render's; else at rest.
    virtual MeterLevels Levels() const {
        MeterLevels l;
        if (!PlaybackRunning) return l;
        if (!Live()) {
            const CompressorLevels p = LastDynamicsPreviewLevels();
            l.in = p.inputDb, l.out = p.outputDb, l.gain = p.gainValid ? p.gainDb : 0.0f;
            return l;
        }
        l.in = StoredMeterDb(0), l.out = StoredMeterDb(1), l.gain = StoredReductionDb();
        return l;
    }
    void DrawMeters() {
        SampleInfo* first = pi_ ? FirstTrack(pi_) : nullptr;
        meters_.Draw(Handle(), Levels(), !first || first->si_Bits <= 16);
    }
    // The meter timer's tick (true: handled); the meters stop with the window.
    bool MeterTick(UINT message, WPARAM wParam) {
        if (message == WM_DESTROY) StopMeters();
        if (message != WM_TIMER || wParam != kDynamicsMeterTimer) return false;
        DrawMeters();
        return true;
    }

    Layout layout_;
    DynamicsMeters meters_;
    bool metering_ = false, flagSet_ = false;
    bool* unsaved_;
    std::string* otherFile_;
    std::unique_ptr<Graph> graph_;
    int32_t filling_ = 0;

    // What a preset entry restores (the special entries or a file).
    virtual void Apply(const std::string& text) = 0;

    // The dialog's title with its host: " - " and the host's name (the track's number), the
    // batch setup's title in place of it.
    void SetHostTitle(const char* title);

    // The copy / crossfade switches as the project allows; the live host's bypass and title
    // setting are the caller's.
    void InitHostControls() {
        CheckDlgButton(layout_.createCopy, createCopy_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(layout_.crossfade, crossfade_ ? BST_CHECKED : BST_UNCHECKED);
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        const bool view = vip && (pi_->pi_Flags & 0x4000000u);
        if (vip && !view) ui::ShowWindow(GetDlgItem(layout_.crossfade), SW_HIDE);
        if (view || Live()) ui::ShowWindow(GetDlgItem(layout_.createCopy), SW_HIDE);
        if (Live()) {
            ui::EnableWindow(GetDlgItem(layout_.createCopy), false);
            ui::EnableWindow(GetDlgItem(layout_.crossfade), false);
            if (bypass_) CheckDlgButton(layout_.bypass, bypass_(-2) ? BST_UNCHECKED : BST_CHECKED);
            else ui::EnableWindow(GetDlgItem(layout_.bypass), false);
        }
    }

    // Bypass: the live host's switch, else the offline record's flag.
    void BypassClicked() {
        const bool set = IsDlgButtonChecked(layout_.bypass) == BST_CHECKED;
        if (Live()) {
            if (bypass_) bypass_(set ? 0 : 1);
        } else {
            R().bypass = set ? 1 : 0;
        }
    }

    // Play / Stop: the live host plays its project; offline the preview toggles.
    void PlayClicked() {
        if (Live()) {
            if (pi_) MySpace(pi_, 0);
            return;
        }
        if (StopEffectPreview(pi_, layout_.previewKind)) {
            R().restart = 1;
            if (PrepareDynamicsPreview(pi_)) StartEffectPreview(pi_, layout_.previewKind, -1);
        }
    }

    // ---- the preset list ----

    std::string EntryText(int32_t index) {
        char text[512] = "";
        if (index < 0) return "";
        ui::SendDlgItemMessage(Handle(), layout_.presets, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }
    int32_t Count() { return int32_t(ui::SendDlgItemMessage(Handle(), layout_.presets, CB_GETCOUNT, 0, 0)); }
    int32_t FindEntry(const std::string& name) {
        for (int32_t i = 0, n = Count(); i < n; ++i)
            if (strcasecmp(EntryText(i).c_str(), name.c_str()) == 0) return i;
        return -1;
    }
    void Select(int32_t i) {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), layout_.presets, CB_SETCURSEL, WPARAM(i), 0);
        --filling_;
    }
    // The name added when missing, selected and remembered.
    void AddAndSelect(const std::string& name) {
        int32_t i = FindEntry(name);
        if (i < 0)
            i = int32_t(ui::SendDlgItemMessage(Handle(), layout_.presets, CB_ADDSTRING, 0,
                                               reinterpret_cast<LPARAM>(name.c_str())));
        Select(i);
        DynamicsPresetIndex = i;
        ui::EnableWindow(GetDlgItem(layout_.del), Count() > 0);
    }

    // The old dynamics editor's list: only the text 221 entry before the names, the remembered
    // entry always applied, "Delete" only above the first entry.
    virtual bool EffectParameterList() const { return false; }

    void FillPresets() {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), layout_.presets, CB_RESETCONTENT, 0, 0);
        const std::string unsaved = UnsavedText(), live = LiveText();
        const bool effectList = EffectParameterList();
        if (!effectList)
            ui::SendDlgItemMessage(Handle(), layout_.presets, CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(unsaved.c_str()));
        if (Live() || effectList)
            ui::SendDlgItemMessage(Handle(), layout_.presets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(live.c_str()));
        controls::FillPresetComboBox(Handle(), layout_.presets, layout_.ext);
        --filling_;
        const int32_t count = Count();
        DynamicsPresetIndex = std::clamp(DynamicsPresetIndex, 0, std::max(0, count - 1));
        if (effectList) {
            Select(DynamicsPresetIndex);
            Apply(EntryText(DynamicsPresetIndex));
            *unsaved_ = false;
            ui::EnableWindow(GetDlgItem(layout_.del), count > 0 && DynamicsPresetIndex > 0);
            return;
        }
        if (Live()) {
            Select(FindEntry(live));
        } else if (*unsaved_) {
            Select(FindEntry(unsaved));
        } else {
            Select(DynamicsPresetIndex);
            Apply(EntryText(DynamicsPresetIndex));
        }
        *unsaved_ = false;
        ui::EnableWindow(GetDlgItem(layout_.del), count > 0);
    }

    // The selected entry applied; false when none is selected.
    bool ChooseEntry() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), layout_.presets, CB_GETCURSEL, 0, 0));
        if (i < 0) return false;
        DynamicsPresetIndex = i;
        Apply(EntryText(i));
        return true;
    }

    bool InPresetFolder(const std::string& path, std::string* name) const {
        char folder[kMaxPath] = "";
        controls::GetFxPresetFolder(folder);
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.substr(0, slash + 1) != folder) return false;
        std::string base = path.substr(slash + 1);
        const size_t dot = base.rfind('.');
        if (dot == std::string::npos || strcasecmp(base.c_str() + dot + 1, layout_.ext) != 0) return false;
        *name = base.substr(0, dot);
        return true;
    }
    // A file loaded or saved: its name in the list, or the other-folder entry remembering it.
    void Placed(const std::string& path) {
        std::string name;
        if (InPresetFolder(path, &name)) return AddAndSelect(name);
        AddAndSelect(OtherFolderText());
        *otherFile_ = path;
        DynamicsPresetIndex = 0;
        ui::EnableWindow(GetDlgItem(layout_.del), false);
    }

    // The file to load asked for and placed in the list; false when none.
    bool PickPresetToLoad(const char* filter, std::string* path) {
        if (!controls::RequestPresetFile(203, filter, layout_.ext, false, path)) return false;
        if (!plat::FileExists(path->c_str())) {
            ShowMessage(("The preset file could not be read:\n" + *path).c_str(), kMbOk);
            return false;
        }
        Placed(*path);
        return true;
    }

    // The selected preset's file removed on confirmation and the list refilled (the entry
    // before it selected and applied); false when nothing was removed. The special entries
    // name no file.
    bool DeleteSelectedPreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), layout_.presets, CB_GETCURSEL, 0, 0));
        const std::string name = EntryText(i);
        if (i < 0 || name == " " || name == UnsavedText() || name == LiveText() || name == OtherFolderText())
            return false;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return false;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, layout_.ext);
        if (plat::FileExists(path.c_str()) && !plat::DeleteFile(path.c_str())) {
            ShowMessage(("The preset file could not be removed:\n" + path).c_str(), kMbOk);
            return false;
        }
        DynamicsPresetIndex = std::max(0, i - 1);
        FillPresets();
        return true;
    }
};

}  // namespace dynui
