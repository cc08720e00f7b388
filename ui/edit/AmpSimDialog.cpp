/*
 * Runs the modal editor of a valve amplifier effect and supplies the name, title and mix helpers
 * it needs. InstallAmpSimEditor hooks it into the host; its Run registers the template, opens the
 * dialog on the live effect and turns the result into 1 or 2. Controls write straight to the
 * effect with no working copy, so OnInitDialog takes a snapshot before anything is changed and
 * OnCancel writes it back. Choosing a speaker, by hand, from a preset or while the list is filled,
 * ends in SpeakerChosen, which updates the stored file name and redraws the faders. A timer feeds
 * the meters until the dialog closes.
 */
#include "ui/edit/AmpSimDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <strings.h>
#include <string>
#include <system_error>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/room/AmpStage.h"
#include "DSP/room/ValveAmplifier.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "controls/Presets.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EqSpectrumView.h"
#include "ui/edit/SlotEditor.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
// Parameters of the valve amplifier.
enum : int32_t {
    kSpeakerOff = 1000, kDry = 1010, kWet = 1011, kBypass = 1100, kLow = 1101, kMid = 1102, kHigh = 1103,
    kDistortion = 1104, kModel = 1106, kBright = 1108, kInputGain = 1109, kOutputGain = 1110, kMix = 1111,
};
// Parameter buffer with the speaker's file name, written by SetSpeakerName as a fixed block of 260
// bytes padded with zeros.
constexpr int32_t kSpeakerBuffer = 17;
constexpr const char* kSection = "ValveAmp";
constexpr const char* kPresetFilter = "Preset for Ampsimulation(*.vas)|*.vas|All Files (*.*)|*.*||";

// A fader, its edit and its parameter; gains sit 20 above their value.
struct FaderRow {
    // Position = value + offset, so an output gain of -5 puts its fader at 15. A non-zero offset
    // also selects the range -20 to 20 with 40 fader steps in OnInitDialog and OnEdit; zero means
    // 0 to 100.
    int32_t fader, edit, param, offset;
    const char* label;
};
// The template, the ranges, Refresh and both input handlers walk this table, so a new row needs no
// code of its own unless it has a side effect such as the one of kMix.
constexpr FaderRow kRows[] = {
    {kAsLowId, kAsLowEditId, kLow, 0, "Low"},
    {kAsMidId, kAsMidEditId, kMid, 0, "Mid"},
    {kAsHighId, kAsHighEditId, kHigh, 0, "High"},
    {kAsDistortionId, kAsDistortionEditId, kDistortion, 0, "Distortion (Gain)"},
    {kAsMasterId, kAsMasterEditId, kOutputGain, 20, "Master"},
    {kAsInputId, kAsInputEditId, kInputGain, 20, " Input Gain"},
    {kAsMixId, kAsMixEditId, kMix, 0, "Speaker Ratio"},
};

std::string AmpFolder() { return plat::DataFolder() + "fx-preset/AmpSim/"; }

void RegisterAmpSimTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kAmpSimDialogId, "Ampsimulation", 330, 215);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Amplifier:", 5, 7, 50, 9);
    add(ControlKind::kComboDropList, kAsModelId, "", 60, 5, 110, 14, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Speaker", 5, 23, 50, 9);
    add(ControlKind::kComboDropList, kAsSpeakerId, "", 60, 21, 110, 14, WS_VSCROLL);
    int y = 42;
    // Seven rows of 15 units take y from 42 to 147, and the preset, play and OK lines follow from
    // there. OK then spans 185 to 197 of the 215 high template; one more row would move its lower
    // edge to 212, while the meters and their reset stay at fixed places.
    for (const FaderRow& r : kRows) {
        add(ControlKind::kStatic, kStatic, r.label, 5, y + 2, 60, 9);
        add(ControlKind::kSlider, r.fader, "", 70, y, 150, 12);
        add(ControlKind::kEdit, r.edit, "", 225, y, 35, 12);
        y += 15;
    }
    add(ControlKind::kCheckBox, kAsBypassId, "Bypass", 180, 5, 60, 10);
    // The input and output meters stand on the placeholder's bottom edge, their reset below.
    add(ControlKind::kStatic, kAsMeterAnchorId, "", 268, 42, 28, 104);
    add(ControlKind::kButton, kAsMeterResetId, "Reset", 266, 150, 30, 12);
    add(ControlKind::kCheckBox, kAsBrightId, "Bright (Impedance Filter)", 180, 21, 115, 10);
    add(ControlKind::kStatic, kStatic, "P&resets", 5, y + 4, 35, 9);
    add(ControlKind::kComboDropList, kAsPresetListId, "", 40, y + 2, 120, 14, WS_VSCROLL);
    add(ControlKind::kButton, kAsLoadId, "&Load", 165, y + 2, 30, 12);
    add(ControlKind::kButton, kAsSaveId, "&Save", 197, y + 2, 30, 12);
    add(ControlKind::kButton, kAsDeleteId, "Delete", 229, y + 2, 30, 12);
    y += 20;
    add(ControlKind::kButton, kAsPlayId, "&Play / Stop", 5, y, 50, 12);
    add(ControlKind::kCheckBox, kAsCreateCopyId, "Create Cop&y", 60, y + 1, 60, 10);
    add(ControlKind::kCheckBox, kAsCrossfadeId, "Create Crossfade", 125, y + 1, 75, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 5, y + 18, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, y + 18, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// Every parameter and the speaker's name as the dialog found them.
struct Snapshot {
    std::vector<std::pair<int32_t, float>> values;
    char speaker[261] = {};
};

class AmpSimDialog : public ui::Dialog {
public:
    AmpSimDialog(CValveAmplifier* fx, ProjektInfo* pi, const int32_t* placement)
        : ui::Dialog(kAmpSimDialogId), fx_(fx), pi_(pi), title_(EffectHostTitle("Ampsimulation", placement)) {}

    bool OnInitDialog() override {
        SetWindowText(title_.c_str());
        // The snapshot has to come first, since the lines below already write to the effect:
        // parameter 1016 here, and the speaker through FillSpeakers. The list includes the dry and
        // wet levels derived from the mix, so Cancel brings those back without computing them
        // again.
        for (int32_t id : {1000, 1001, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1015, 1016, 1017, 1018,
                           1019, 1100, 1101, 1102, 1103, 1104, 1105, 1106, 1108, 1109, 1110, 1111})
            opening_.values.push_back({id, fx_->GetParameterValue(id)});
        SpeakerOf(opening_.speaker);
        if (fx_->GetParameterValue(1016) > -0.5f) Set(1016, 1.0f);
        // The range message packs the minimum in the low word and the maximum in the high word. It
        // must precede Refresh, because a trackbar limits a position to the range it has at that
        // moment.
        for (const FaderRow& r : kRows)
            ui::SendMessage(GetDlgItem(r.fader), TBM_SETRANGE, 1, MAKELONG(0, r.offset ? 40 : 100));
        CheckDlgButton(kAsBypassId, Get(kBypass) != 0.0f ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kAsBrightId, int32_t(Get(kBright)) != 0 ? BST_CHECKED : BST_UNCHECKED);
        // The copy and crossfade choices of a range run are not kept for this editor yet.
        ui::ShowWindow(GetDlgItem(kAsCreateCopyId), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kAsCrossfadeId), SW_HIDE);
        FillModels();
        // Filling the list also selects the stored speaker and runs SpeakerChosen, which may write
        // the speaker parameters and request an update, just as a choice by the user does.
        FillSpeakers();
        FillPresets();
        Refresh();
        meters_.Place(Handle(), kAsMeterAnchorId);
        ResetMeters();
        ui::SetTimer(Handle(), kMeterTimer, 30);
        g_Open = this;
        return true;
    }

    // What the meters show now (the last timer tick).
    void ShownLevels(float* in, float* out) const {
        *in = meters_.ShownDb(0);
        *out = meters_.ShownDb(1);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A trackbar passes its own handle in lParam; a window's standard scroll bar passes zero
        // and is left to the base class.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnFader(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        if (message == WM_TIMER && wParam == kMeterTimer) {
            // While playing the levels of the effect's last block, else silence.
            if (PlaybackRunning) meters_.Draw(Handle(), fx_->LevelDb(0), fx_->LevelDb(1), true);
            else meters_.Draw(Handle(), -100.0f, -100.0f, true);
            return 0;
        }
        // Covers a window destroyed without OnOK or OnCancel, so that g_Open does not outlive the
        // dialog it points to. After a normal close both steps have nothing left to do.
        if (message == WM_DESTROY) {
            ui::KillTimer(Handle(), kMeterTimer);
            if (g_Open == this) g_Open = nullptr;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);

        // The notification code is tested before the id: list choices and text changes end here,
        // and what passes on to the switch is a click.
        if (code == int(CBN_SELCHANGE)) {
            if (i == kAsModelId) return ModelChosen(), true;
            if (i == kAsSpeakerId) return SpeakerChosen(), true;
            if (i == kAsPresetListId) return PresetChosen(), true;
        }
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        const bool on = IsDlgButtonChecked(i) == BST_CHECKED;
        switch (i) {
            case kAsBypassId:
                Set(kBypass, on ? 1.0f : 0.0f);
                // Bypass also switches the speaker off and on again. With "No speaker" chosen the
                // parameter has to stay at 1, or leaving bypass would turn on a speaker that has
                // no file name.
                if (!NoSpeakerChosen()) Set(kSpeakerOff, on ? 1.0f : 0.0f);
                return true;
            case kAsBrightId: Set(kBright, on ? 1.0f : 0.0f); return true;
            case kAsMeterResetId: ResetMeters(); return true;
            case kAsPlayId:
                if (PlaybackRunning) StopPlay(1);
                else if (pi_) MySpace(pi_, 0);
                return true;
            case kAsSaveId: SavePreset(); return true;
            case kAsLoadId: LoadPresetFile(); return true;
            case kAsDeleteId: DeletePreset(); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    void OnOK() override {
        // Marks the edit as accepted, so an OnCancel arriving afterwards returns at once and does
        // not write the old values back.
        closed_ = true;
        Close();
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (closed_) return;
        closed_ = true;
        Close();
        // The effect as it was at opening, its speaker read again when it changed.
        char now[261] = {};
        // The speaker name lives in a parameter buffer, not among the snapshot's values, so it is
        // compared and restored on its own. An unchanged name skips the update request.
        SpeakerOf(now);
        for (const auto& [id, value] : opening_.values) fx_->SetParameterValue(id, value, true, true);
        if (std::strcmp(now, opening_.speaker) != 0) {
            SetSpeakerName(opening_.speaker);
            fx_->RequestUpdate(0x2);
        }
        EndDialog(IDCANCEL);
    }

    static AmpSimDialog* g_Open;  // modal: one at a time

private:
    // AmpSimShownLevels sends WM_TIMER with this number written out as 1, so the two have to
    // change together.
    static constexpr uintptr_t kMeterTimer = 1;
    void Close() {
        ui::KillTimer(Handle(), kMeterTimer);
        if (g_Open == this) g_Open = nullptr;
    }
    void ResetMeters() {
        meters_.Reset();
        meters_.Draw(Handle(), -100.0f, -100.0f, true);
        meters_.Reset();
    }
    float Get(int32_t id) const { return fx_->GetParameterValue(id); }
    void Set(int32_t id, float v) { fx_->SetParameterValue(id, v, true, true); }
    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }

    // The array must hold 261 bytes: 260 are copied and the last is set to zero, which ends even a
    // completely filled block. Without buffer data only that last byte is written, so callers pass
    // arrays already set to zero.
    void SpeakerOf(char* out) const {
        if (const auto* b = static_cast<const char*>(fx_->GetParameterBufferData(kSpeakerBuffer, 0)))
            std::memcpy(out, b, 260);
        out[260] = 0;
    }
    void SetSpeakerName(const char* name) {
        char buffer[260] = {};
        // A name is cut to 259 characters, so the zeroed block keeps at least one terminator. The
        // whole block is written, which leaves no tail of a longer previous name.
        std::memcpy(buffer, name, strnlen(name, sizeof buffer - 1));
        if (CAudioParameterBuffer* b = fx_->FindParameterBuffer(kSpeakerBuffer)) {
            b->WriteData(buffer, int32_t(sizeof buffer), 0, 1, false);
            b->Release();
        }
    }

    void Refresh() {
        // Setting an edit's text raises EN_CHANGE, which comes back through OnCmdMsg to OnEdit.
        // The flag makes OnEdit ignore it; otherwise a value of 12.7, shown as 12, would be
        // written to the effect as 12 merely by being displayed.
        refreshing_ = true;
        for (const FaderRow& r : kRows) {
            const int32_t v = int32_t(Get(r.param));
            SetPos(r.fader, v + r.offset);
            SetDlgItemText(r.edit, editui::Format("%d", v).c_str());
        }
        // Switches are stored as floats and compared against 0.5. The speaker ratio blends the
        // speaker in, so its row is disabled while the speaker is off.
        const bool speaker = Get(kSpeakerOff) < 0.5f;
        ui::EnableWindow(GetDlgItem(kAsMixId), speaker);
        ui::EnableWindow(GetDlgItem(kAsMixEditId), speaker);
        refreshing_ = false;
    }

    void OnFader(int32_t id) {
        for (const FaderRow& r : kRows) {
            if (r.fader != id) continue;
            const int32_t v = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0)) - r.offset;
            Set(r.param, float(v));
            // The ratio itself is kept for display and presets, while the levels derived from it
            // are separate parameters; each path that sets the ratio must set them too.
            if (r.param == kMix) MixToDryWet(float(v));
            refreshing_ = true;
            SetDlgItemText(r.edit, editui::Format("%d", v).c_str());
            refreshing_ = false;
            return;
        }
    }

    void OnEdit(int32_t id) {
        if (refreshing_) return;
        for (const FaderRow& r : kRows) {
            if (r.edit != id) continue;
            // Nine characters keep the number within 32 bits. An empty field, as while retyping,
            // changes nothing, and text without a leading number counts as 0. The value is limited
            // but the text stays as typed: 150 for "Low" sets the parameter and fader to 100.
            const std::string text = GetDlgItemText(id).substr(0, 9);
            if (text.empty()) return;
            const int32_t v = std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), r.offset ? -20 : 0,
                                         r.offset ? 20 : 100);
            Set(r.param, float(v));
            SetPos(r.fader, v + r.offset);
            if (r.param == kMix) MixToDryWet(float(v));
            return;
        }
    }

    void MixToDryWet(float mix) {
        float wet = 0, dry = 0;
        AmpMixToDryWet(mix, &wet, &dry);
        Set(kWet, wet);
        Set(kDry, dry);
    }

    void FillModels() {
        const HWND list = GetDlgItem(kAsModelId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        for (int32_t k = 0; k < kAmpModelCount; ++k)
            ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(AmpModelTable[k].name));
        // The list keeps the order of AmpModelTable, because ModelChosen stores the list index
        // itself as the parameter value.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(AmpModelIndex(Get(kModel))), 0);
    }

    void ModelChosen() {
        const LRESULT i = ui::SendMessage(GetDlgItem(kAsModelId), CB_GETCURSEL, 0, 0);
        if (i >= 0 && i < kAmpModelCount) Set(kModel, float(i));

    }

    // "No speaker", then every "va_*.wav" of the folder by its name.
    void FillSpeakers() {
        const HWND list = GetDlgItem(kAsSpeakerId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string none = GetResString(1164, "No speaker");
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
        plat::CreateFolders(AmpFolder().c_str());
        // The set sorts the names and merges duplicates: "va_Combo.wav" and "va_Combo#48kHz.wav"
        // both give "Combo", which is listed once. If the folder cannot be opened, the error code
        // makes the loop empty instead of throwing.
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(AmpFolder(), ec)) {
            char name[260] = {};
            if (entry.is_regular_file(ec) && AmpSpeakerName(entry.path().filename().c_str(), name, int32_t(sizeof name)))
                names.insert(name);
        }
        for (const std::string& n : names) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        char stored[261] = {};
        SpeakerOf(stored);
        // An empty path selects "No speaker", so a speaker that is switched off shows as that
        // entry whatever name is stored.
        SelectSpeaker(Get(kSpeakerOff) > 0.5f ? "" : stored);
    }

    // Accepts a bare file name or a path with folders. It is reduced to its display name and
    // looked up from entry 1 on, as entry 0 is "No speaker"; a name that is not listed falls back
    // to entry 0. CB_SETCURSEL sends no CBN_SELCHANGE, hence the direct calls of SpeakerChosen.
    void SelectSpeaker(const char* path) {
        const HWND list = GetDlgItem(kAsSpeakerId);
        char name[260] = {};
        const char* base = std::strrchr(path, '/');
        if (*path && AmpSpeakerName(base ? base + 1 : path, name, int32_t(sizeof name))) {
            const LRESULT count = ui::SendMessage(list, CB_GETCOUNT, 0, 0);
            LRESULT at = -1;
            for (LRESULT k = 1; k < count && at < 0; ++k) {
                char text[260] = {};
                ui::SendMessage(list, CB_GETLBTEXT, WPARAM(k), reinterpret_cast<LPARAM>(text));
                if (std::strcmp(text, name) == 0) at = k;
            }
            if (at > 0) {
                ui::SendMessage(list, CB_SETCURSEL, WPARAM(at), 0);
                SpeakerChosen();
                return;
            }
        }
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
        SpeakerChosen();
    }

    bool NoSpeakerChosen() { return ui::SendMessage(GetDlgItem(kAsSpeakerId), CB_GETCURSEL, 0, 0) <= 0; }

    void SpeakerChosen() {
        const HWND list = GetDlgItem(kAsSpeakerId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (i == 0) {
            char stored[261] = {};
            SpeakerOf(stored);
            // An update is requested only for a real change: the speaker was on or a name was
            // still stored. Choosing "No speaker" twice requests it once.
            const bool changed = Get(kSpeakerOff) < 0.5f || stored[0];
            Set(kSpeakerOff, 1.0f);
            SetSpeakerName("");
            if (changed) fx_->RequestUpdate(0x2);
        } else if (i > 0) {
            char text[260] = {};
            ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            // Rebuilds the file name from the display name, so "Combo" becomes "va_Combo.wav",
            // without folder or rate suffix. A stored name that differs in either counts as a
            // change and is replaced by this form.
            const std::string file = std::string("va_") + text + ".wav";
            char stored[261] = {};
            SpeakerOf(stored);
            const bool changed = file != stored || Get(kSpeakerOff) > 0.5f;
            // While bypass is on the speaker stays as it is; clearing the bypass box switches it
            // on later, since a speaker is chosen by then.
            if (Get(kBypass) <= 0.5f) fx_->SetParameterValue(kSpeakerOff, 0.0f, true, false);
            SetSpeakerName(file.c_str());
            if (changed) fx_->RequestUpdate(0x2);
        }
        Refresh();
    }

    // ---- presets ----

    void FillPresets() {
        const HWND list = GetDlgItem(kAsPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        plat::CreateFolders(AmpFolder().c_str());
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(AmpFolder(), ec))
            if (entry.is_regular_file(ec) && entry.path().extension() == ".vas") names.insert(entry.path().stem().string());
        for (const std::string& n : names) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
        // Refilling drops the selection, so there is nothing to delete until ChosenPreset finds
        // one and enables the button again.
        ui::EnableWindow(GetDlgItem(kAsDeleteId), false);
    }

    std::string ChosenPreset() {
        const HWND list = GetDlgItem(kAsPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kAsDeleteId), i >= 0);
        if (i < 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return AmpFolder() + text + ".vas";
    }

    void PresetChosen() {
        const std::string path = ChosenPreset();
        if (!path.empty()) LoadPreset(path);
    }

    void LoadPreset(const std::string& path) {
        const char* f = path.c_str();
        if (!plat::FileExists(f)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        // Reads a number within its range. A missing key gives the fallback, "400" for "low" gives
        // 100, and text that parses as infinity or NaN gives the fallback, because clamping would
        // let a NaN through to the effect.
        auto real = [f](const char* key, const char* fallback, float lo, float hi) {
            char text[64] = {};
            plat::IniGetString(f, kSection, key, fallback, text, int(sizeof text));
            const double v = std::strtod(text, nullptr);
            return std::isfinite(v) ? std::clamp(float(v), lo, hi) : std::clamp(float(std::strtod(fallback, nullptr)), lo, hi);
        };
        Set(kModel, float(std::clamp(plat::IniGetInt(f, kSection, "amplifier", 0), 0, kAmpModelCount - 1)));
        Set(kBright, plat::IniGetInt(f, kSection, "flagimpedance", 1) > 0 ? 1.0f : 0.0f);
        Set(kLow, real("low", "50", 0, 100));
        Set(kMid, real("mid", "50", 0, 100));
        Set(kHigh, real("high", "50", 0, 100));
        Set(kDistortion, real("distortion", "50", 0, 100));
        Set(kInputGain, real("gain_input", "0", -20, 20));
        Set(kOutputGain, real("gain_output", "0", -20, 20));
        Set(kMix, real("mix", "100", 0, 100));
        // Presets hold the ratio but not the dry and wet levels, so these are computed from it
        // here.
        MixToDryWet(Get(kMix));
        char speaker[261] = {};
        plat::IniGetString(f, kSection, "speaker", "", speaker, 261);
        // Refresh covers the fader rows only, so the model list and the bright box are set by
        // hand. SelectSpeaker comes last because it ends in Refresh, which then shows the values
        // loaded above.
        ui::SendMessage(GetDlgItem(kAsModelId), CB_SETCURSEL, WPARAM(AmpModelIndex(Get(kModel))), 0);
        CheckDlgButton(kAsBrightId, Get(kBright) != 0.0f ? BST_CHECKED : BST_UNCHECKED);
        SelectSpeaker(speaker);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "vas", true, &path)) return;
        const char* f = path.c_str();
        // The writes are held together until the matching call with false, whose result tells
        // whether the preset was written. A return added in between would have to release the hold
        // as well.
        plat::IniHoldWrites(f, true);
        auto g = [f](const char* key, float v) {
            plat::IniWriteString(f, kSection, key, editui::Format("%g", double(v)).c_str());
        };
        plat::IniWriteString(f, kSection, "version", "7000");
        g("amplifier", Get(kModel));
        char speaker[261] = {};
        SpeakerOf(speaker);
        plat::IniWriteString(f, kSection, "speaker", speaker);
        g("flagimpedance", Get(kBright));
        g("low", Get(kLow)), g("mid", Get(kMid)), g("high", Get(kHigh)), g("distortion", Get(kDistortion));
        g("gain_input", Get(kInputGain)), g("gain_output", Get(kOutputGain)), g("mix", Get(kMix));
        if (!plat::IniHoldWrites(f, false)) ShowMessage("The preset could not be written.", kMbOk);
        FillPresets();
    }

    void LoadPresetFile() {
        std::string path;
        if (controls::RequestPresetFile(203, kPresetFilter, "vas", false, &path)) LoadPreset(path);
    }

    void DeletePreset() {
        const std::string path = ChosenPreset();
        if (path.empty() || !plat::FileExists(path.c_str())) return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        if (!plat::DeleteFile(path.c_str())) ShowMessage("The preset could not be deleted.", kMbOk);
        FillPresets();
    }

    CValveAmplifier* fx_;
    ProjektInfo* pi_;
    std::string title_;
    EqMeterPair meters_;
    Snapshot opening_;
    bool refreshing_ = false;
    bool closed_ = false;  // a close already ended the dialog
};


AmpSimDialog* AmpSimDialog::g_Open = nullptr;

}  // namespace

// Sends a timer tick first, so the levels are those of this moment and not of a tick up to 30 ms
// ago. Returns false and leaves both outputs untouched if the handle is not that of the open
// dialog or an output is null.
bool AmpSimShownLevels(HWND dialog, float* inDb, float* outDb) {
    AmpSimDialog* open = AmpSimDialog::g_Open;
    if (!open || open->Handle() != dialog || !inDb || !outDb) return false;
    ui::SendMessage(dialog, WM_TIMER, 1, 0);
    open->ShownLevels(inDb, outDb);
    return true;
}

void AmpMixToDryWet(float mix, float* wetDb, float* dryDb) {
    const double m = std::clamp(double(mix), 0.0, 100.0);
    const double w0 = std::pow(10.0, 0.05 * -40.0), w1 = 1.0, d0 = w0, d1 = 1.0;
    if (wetDb) *wetDb = float(20.0 * std::log10(w0 + (w1 - w0) * m * 0.01));
    if (dryDb) *dryDb = float(20.0 * std::log10(d0 + (100.0 - m) * (d1 - d0) * 0.01) - (100.0 - m) * 0.06);
}

// Turns "va_Combo.wav" into "Combo". The prefix must match in case, the extension need not. A name
// with nothing left between them is refused, and a result longer than the buffer is cut.
bool AmpSpeakerName(const char* fileName, char* name, int32_t size) {
    if (!fileName || !name || size <= 0) return false;
    std::string s = fileName;
    if (s.size() < 7 || s.compare(0, 3, "va_") != 0) return false;
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos || strcasecmp(s.c_str() + dot, ".wav") != 0) return false;
    s.resize(dot);
    // A resampled copy's "#48kHz" goes.
    const size_t hash = s.rfind('#'), khz = s.rfind("kHz");
    // The suffix must end the name and have one to three characters between "#" and "kHz":
    // "Combo#48kHz" becomes "Combo", while "Combo#2" stays whole.
    if (hash != std::string::npos && khz != std::string::npos && khz > hash && khz - hash >= 2 && khz - hash <= 4 &&
        khz + 3 == s.size())
        s.resize(hash);
    s.erase(0, 3);
    if (s.empty()) return false;
    std::snprintf(name, size_t(size), "%s", s.c_str());
    return true;
}

// The first number of the placement selects the host and the second is a track index from zero, so
// {3, 0} gives "Ampsimulation - Mixer Track 1" with the fallback texts. Kind 6 replaces the title
// altogether; a null placement or another kind leaves the base alone.
std::string EffectHostTitle(const char* base, const int32_t* placement) {
    static constexpr const char* kHosts[6] = {"", "", "Object Editor", "Mixer Track", "Mixer Master", "Mixer Surround"};
    const int32_t kind = placement ? placement[0] : 0, index = placement ? placement[1] : -1;
    if (kind == 6) return GetResString(1152, "Effect Setup for Batch Processing");
    std::string title = base ? base : "";
    if (kind >= 2 && kind <= 5) {
        title += " - ";
        title += GetResString(874 + kind, kHosts[kind]);
        if (kind == 3 && index >= 0) title += " " + std::to_string(index + 1);
    }
    return title;
}

void InstallAmpSimEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine* engine, int32_t slot) {
        return engine && engine->Kind() == kDspKindValveAmp && slot == kValveAmpDialogSlot;
    };
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        auto* fx = static_cast<CValveAmplifier*>(engine->valveAmpEffect);
        // Without a project from the caller the current one is used. If there is still none, or
        // the engine has no amplifier effect, the answer is 2, the same as for Cancel, and no
        // window opens.
        if (!pi) pi = CurrentProjekt;
        if (!fx || !pi) return 2;
        RegisterAmpSimTemplate();
        AmpSimDialog dlg(fx, pi, placement);
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}
