#include "ui/spectral/DenoiserDialog.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <string>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/fftfilter/NoiseReduction.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "core/services/MixerService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "core/PlayListEntry.h"
#include "project/EffectSampleFiles.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "project/WavWrite.h"
#include "ui/edit/EffectPreview.h"
#include "view/HeaderLabels.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/SlotEditor.h"
#include "ui/spectral/NoiseReductionDialog.h"
#include "ui/spectral/NoiseReductionRun.h"

namespace {

constexpr const char* kCapturedPrint = "NoisePrint";
constexpr const char* kDefaultPrint = "Buzz_50Hz_Bright_1";
constexpr const char* kPrintFilter = "(*.wav)|*.wav||";
constexpr int32_t kCaptureTextId = 21274;
constexpr const char* kPresetFilter = "(*.nrd)|*.nrd|(*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;


// The FFT size and overlap code of the engine's bank: what a profile must be measured at.
int32_t BankSize(const CDSPAEngine& e) {
    return e.fftSetup && e.fftSetup->fftLength > 0 ? e.fftSetup->fftLength : kDefaultFftLength;
}

// What the dialog may change, kept at opening for Cancel: buffers 11..16 and the print's name.
struct Restore {
    DenoiserSnapshot values;
    int32_t presaudio = 1, presnoise = 1, overlap = 3, backupFftSize = 0;
    std::vector<float> buffers[6];
    std::string print;
};

// The last captured print stays open as a project until the next capture replaces it; one that
// was closed meanwhile is gone.
ProjektInfo* g_Captured = nullptr;
int32_t g_MakingPrint = 0;

bool IsOpenProject(const ProjektInfo* p) {
    if (!p || !Global) return false;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        if (FromNode<ProjektInfo>(n) == p) return true;
    return false;
}

ProjektInfo* Captured() {
    if (g_Captured && !IsOpenProject(g_Captured)) g_Captured = nullptr;
    return g_Captured;
}

std::string PrintFolder() {
    char folder[kMaxPath] = "";
    controls::GetFxPresetFolder(folder);
    return std::string(folder) + "NoisePrintSamples/";
}

// The print names of the folder's wave files (made first), sorted; "NoiseSample" is the capture
// project's own name and never listed.
std::vector<std::string> PrintFiles() {
    const std::string folder = PrintFolder();
    plat::CreateFolders(folder.c_str());
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!std::filesystem::is_regular_file(it->symlink_status(ec)) || ec) continue;
        const std::string file = it->path().filename().string();
        const size_t dot = file.rfind('.');
        if (dot == std::string::npos || dot == 0 || strcasecmp(file.c_str() + dot + 1, "wav") != 0) continue;
        const std::string name = file.substr(0, dot);
        if (strcasecmp(name.c_str(), GetNoiseSampleName()) != 0 && name.size() < 256) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string PrintPath(const std::string& name) { return PrintFolder() + name + ".wav"; }

class DenoiserDialog : public ui::Dialog {
public:
    explicit DenoiserDialog(CDSPAEngine* e) : ui::Dialog(kNoiseReductionDialogId), e_(e), b_(*e->denoiserBlocks) {}

    bool OnInitDialog() override {
        Keep();
        if (b_.DefaultsRequest.exchange(0) == 1) {
            b_.Res = 2, b_.Overlap = 3, b_.Smooth = 1, b_.Attack = 1, b_.Release = 10, b_.IslandLevelBase = -65;
        }
        Range(kNrFineId, 100), Range(kNrMixId, 40), Range(kNrAttackId, 100), Range(kNrReleaseId, 100), Range(kNrSmoothId, 20);
        int32_t count = 0;
        const char* const* types = NoiseTypeTexts(&count);
        for (int32_t i = 0; i < count; ++i) Add(kNrNoiseTypeId, types[i]);
        const char* const* materials = MaterialTexts(&count);
        for (int32_t i = 0; i < count; ++i) Add(kNrMaterialId, materials[i]);
        SyncPrints();
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnSlider(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE)) {
            const int32_t index = int32_t(ui::SendMessage(GetDlgItem(i), CB_GETCURSEL, 0, 0));
            if (i == kNrNoiseListId) SelectPrint();
            else if ((i == kNrNoiseTypeId || i == kNrMaterialId) && index >= 0) {
                (i == kNrNoiseTypeId ? b_.Presnoise : b_.Presaudio) = index;
                ApplyRow(NoiseMaterialRow(b_.Presnoise, b_.Presaudio));
            } else {
                return ui::Dialog::OnCmdMsg(id, code, extra);
            }
            return true;
        }
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        CDSPAParamBridge& br = *e_->bridge;
        switch (i) {
            case kNrResLowId: case kNrResMediumId: case kNrResHighId: b_.Res = i - kNrResLowId + 1; break;
            case kNrAbsLowId: b_.Stren = 1, b_.Strength = 2; break;
            case kNrAbsMediumId: b_.Stren = 2, b_.Strength = 4; break;
            case kNrAbsHighId: b_.Stren = 3, b_.Strength = 9; break;
            case kNrPrecLowId: b_.Overlap = 8; break;
            case kNrPrecNormalId: b_.Overlap = 3; break;
            case kNrPrecHighId: b_.Overlap = 4; break;
            case kNrPrecTestId: b_.Overlap = 10; break;
            case kNrBypassId: br.SetParam("bypflag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrSubBassId: br.SetParam("SubBassFilterFlag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrRemovedNoiseId: br.SetParam("inversflag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrAnalyseId: SelectPrint(); return true;
            case kNrResetCurveId: Capture(); return true;
            case kNrPreviewId: SaveCaptured(); return true;
            case kNrLoadId: LoadPreset(); return true;
            case kNrSaveId: SavePreset(); return true;
            case kNrPlayNoiseId: case kNrPlayId:
                if (PlaybackRunning) StopPlay(0x10);
                else if (ProjektInfo* p = i == kNrPlayId ? svc::mixer::GetMixerProject() : PrintToPlay()) TogglePlayFromDialog(p, 0, 1);
                return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        return true;
    }

    void OnOK() override {
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(kNrFactorEditId).substr(0, 12), &v) || v < 0 || v > 100) {
            ShowMessage("Please enter a number between 0 and 100.", kMbOk);
            return;
        }
        e_->bridge->SetParam("ampfaktor", float(v));
        EndDialog(IDOK);
    }

    void OnCancel() override {
        PutBack();
        EndDialog(IDCANCEL);
    }

private:
    bool Checked(int32_t id) { return IsDlgButtonChecked(id) == BST_CHECKED; }
    void Add(int32_t id, const char* text) {
        ui::SendMessage(GetDlgItem(id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    void Range(int32_t id, int32_t max) { ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, max)); }
    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }

    // The profiles the bank reads: n/2 values (the denoiser's own buffers where they fit).
    int32_t Half() const { return BankSize(*e_) / 2; }

    void Keep() {
        saved_.values = TakeDenoiserSnapshot(*e_);
        saved_.presaudio = b_.Presaudio, saved_.presnoise = b_.Presnoise, saved_.overlap = b_.Overlap;
        saved_.backupFftSize = b_.BackupFftSize;
        for (int32_t k = 0; k < 6; ++k)
            if (const float* p = e_->bridge->GetBufferById(11 + k, Half() * 4)) saved_.buffers[k].assign(p, p + Half());
        saved_.print = PrintName();
    }

    void PutBack() {
        const DenoiserSnapshot& v = saved_.values;
        CDSPAParamBridge& br = *e_->bridge;
        br.SetParam("ampfaktor", v.ampfaktor), br.SetParam("mix", v.mix), br.SetParam("SubBassFilterFlag", v.subBass);
        br.SetParam("inversflag", v.removed), br.SetParam("bypflag", v.bypass);
        b_.Attack = v.attack, b_.Release = v.release, b_.Smooth = v.smooth, b_.Strength = v.strength;
        b_.StrengthFine = v.fine, b_.Stren = v.stren, b_.Res = v.res;
        b_.Presaudio = saved_.presaudio, b_.Presnoise = saved_.presnoise, b_.Overlap = saved_.overlap;
        b_.BackupFftSize = saved_.backupFftSize;
        br.SetText("NoisePrintName", saved_.print.c_str());
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        for (int32_t k = 0; k < 6; ++k)
            if (float* p = br.GetBufferById(11 + k, int32_t(saved_.buffers[k].size()) * 4); p && !saved_.buffers[k].empty())
                std::copy(saved_.buffers[k].begin(), saved_.buffers[k].end(), p);
        b_.AnalysedFftSize.store(v.analysedFftSize, std::memory_order_release);
    }

    void ApplyRow(const NrdValues& r) {
        CDSPAParamBridge& br = *e_->bridge;
        b_.Res = r.Res, b_.Stren = r.Stren, b_.Strength = r.Strength, b_.StrengthFine = r.StrengthFine;
        b_.Smooth = r.Smooth, b_.Attack = r.Attack, b_.Release = r.Release, b_.Overlap = r.Precision;
        b_.IslandLevelBase = -65;
        br.SetParam("mix", float(r.Mix));
        Refresh();
    }

    void Refresh() {
        CDSPAParamBridge& br = *e_->bridge;
        refreshing_ = true;
        auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        for (int32_t r = 1; r <= 3; ++r) set(kNrResLowId + r - 1, b_.Res == r);
        set(kNrAbsLowId, b_.Stren == 1), set(kNrAbsMediumId, b_.Stren == 2), set(kNrAbsHighId, b_.Stren == 3);
        const int32_t prec = b_.Overlap;
        set(kNrPrecLowId, prec == 8), set(kNrPrecNormalId, prec == 3), set(kNrPrecHighId, prec == 4);
        set(kNrPrecTestId, prec == 10);
        set(kNrBypassId, br.GetParam("bypflag") != 0), set(kNrSubBassId, br.GetParam("SubBassFilterFlag") != 0);
        set(kNrRemovedNoiseId, br.GetParam("inversflag") != 0);
        ui::SendMessage(GetDlgItem(kNrNoiseTypeId), CB_SETCURSEL, WPARAM(b_.Presnoise.load()), 0);
        ui::SendMessage(GetDlgItem(kNrMaterialId), CB_SETCURSEL, WPARAM(b_.Presaudio.load()), 0);
        const int32_t mix = int32_t(br.GetParam("mix") + 0.5f);
        const float amp = br.GetParam("ampfaktor");
        SetPos(kNrFineId, int32_t(amp + 0.5f)), SetPos(kNrMixId, mix), SetPos(kNrAttackId, b_.Attack);
        SetPos(kNrReleaseId, b_.Release), SetPos(kNrSmoothId, b_.Smooth);
        SetDlgItemText(kNrFactorEditId, editui::Format("%f", double(amp)).c_str());
        SetDlgItemText(kNrMixEditId, std::to_string(mix >= 40 ? 100 : mix).c_str());
        SetDlgItemText(kNrAttackEditId, std::to_string(b_.Attack.load()).c_str());
        SetDlgItemText(kNrReleaseEditId, std::to_string(b_.Release.load()).c_str());
        SetDlgItemText(kNrSmoothEditId, std::to_string(b_.Smooth.load()).c_str());
        refreshing_ = false;
    }

    void OnSlider(int32_t id) {
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        CDSPAParamBridge& br = *e_->bridge;
        switch (id) {
            case kNrFineId: br.SetParam("ampfaktor", float(std::clamp(pos, 0, 100))); break;
            case kNrMixId: br.SetParam("mix", float(std::clamp(pos, 0, 40))); break;
            case kNrAttackId: b_.Attack = std::clamp(pos, 0, 100); break;
            case kNrReleaseId: b_.Release = std::clamp(pos, 0, 100); break;
            case kNrSmoothId: b_.Smooth = std::clamp(pos, 0, 20); break;
            default: return;
        }
        Refresh();
    }

    void OnEdit(int32_t id) {
        if (refreshing_) return;
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(id).substr(0, 12), &v)) return;
        CDSPAParamBridge& br = *e_->bridge;
        switch (id) {
            // Out of range stays in the edit; OK says so.
            case kNrFactorEditId:
                if (v >= 0 && v <= 100) br.SetParam("ampfaktor", float(v)), SetPos(kNrFineId, int32_t(v + 0.5));
                break;
            case kNrMixEditId: br.SetParam("mix", float(std::clamp(int32_t(v), 0, 40))); break;
            case kNrAttackEditId: b_.Attack = std::clamp(int32_t(v), 0, 100), SetPos(kNrAttackId, b_.Attack); break;
            case kNrReleaseEditId: b_.Release = std::clamp(int32_t(v), 0, 100), SetPos(kNrReleaseId, b_.Release); break;
            case kNrSmoothEditId: b_.Smooth = std::clamp(int32_t(v), 0, 20), SetPos(kNrSmoothId, b_.Smooth); break;
            default: return;
        }
    }

    // ---- noise prints ----

    std::string PrintName() {
        char name[256] = "";
        e_->bridge->GetText("NoisePrintName", name, int32_t(sizeof name));
        name[sizeof name - 1] = 0;
        return name;
    }
    void SetPrintName(const std::string& name) { e_->bridge->SetText("NoisePrintName", name.c_str()); }

    int32_t FindEntry(const std::string& name) {
        const HWND list = GetDlgItem(kNrNoiseListId);
        const int32_t count = int32_t(ui::SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int32_t i = 0; i < count; ++i) {
            char text[260] = "";
            ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            if (name == text) return i;
        }
        return -1;
    }
    void AddEntry(const std::string& name) {
        if (FindEntry(name) < 0) Add(kNrNoiseListId, name.c_str());
        ui::SendMessage(GetDlgItem(kNrNoiseListId), CB_SETCURSEL, WPARAM(FindEntry(name)), 0);
    }
    std::string ChosenText() {
        const HWND list = GetDlgItem(kNrNoiseListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        char text[260] = "";
        if (i >= 0) ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return text;
    }

    // The folder's prints (added, never cleared), then the effect's print selected: a file print
    // is opened; otherwise profiles already held are the captured print's.
    void SyncPrints() {
        bool hasDefault = false;
        for (const std::string& name : PrintFiles()) {
            if (FindEntry(name) < 0) Add(kNrNoiseListId, name.c_str());
            hasDefault = hasDefault || name == "Default";
        }
        if (!hasDefault && PrintName() == "Default") SetPrintName(kDefaultPrint);
        const std::string name = PrintName();
        if (name != kCapturedPrint && plat::FileExists(PrintPath(name).c_str())) {
            if (Captured()) Add(kNrNoiseListId, kCapturedPrint);
            AddEntry(name);
            OpenPrint(name);
            return;
        }
        if (!HoldsProfiles()) return;
        AddEntry(kCapturedPrint);
        SetPrintName(kCapturedPrint);
    }

    bool HoldsProfiles() {
        for (int32_t id : {11, 12})
            if (const float* p = e_->bridge->GetBufferById(id, Half() * 4))
                if (std::any_of(p, p + Half(), [](float v) { return v != 0.0f; })) return true;
        return false;
    }

    // The print file's project (the open one of that file first) and its companion settings.
    ProjektInfo* OpenPrint(const std::string& name) {
        ++g_MakingPrint;
        ProjektInfo* p = OpenEffectSampleFile(PrintPath(name).c_str(), nullptr, 0);
        --g_MakingPrint;
        if (!p) return nullptr;
        if (ProjektInfo* host = svc::mixer::GetMixerProject()) svc::windows::ActivateProjektWindow(host, 0);
        const std::string nsa = PrintFolder() + name + ".nsa";
        if (plat::FileExists(nsa.c_str())) {
            auto key = [&nsa](const char* k) { return float(std::max(0, plat::IniGetInt(nsa.c_str(), "NoiseSampleAdditions", k, 0))); };
            CDSPAParamBridge& br = *e_->bridge;
            br.SetParam("ampfaktor", std::min(key("NoiseLevel"), 100.0f));
            br.SetParam("mix", std::min(key("NoiseReduction"), 40.0f));
            br.SetParam("HumNoiseRatio", key("HumNoiseRatio"));
            br.SetParam("CamcorderNoiseFlag", std::min(key("CamcorderNoiseFlag"), 1.0f));
            br.SetParam("LanguageOptimizedFlag", std::min(key("LanguageOptimizedFlag"), 1.0f));
        }
        return p;
    }

    // The chosen print made current: a file print opened and measured; the captured print
    // measured again while its project is open, else its backed-up profiles put back.
    void SelectPrint() {
        const std::string name = ChosenText();
        if (name.empty()) return;
        if (name != kCapturedPrint) {
            if (ProjektInfo* p = OpenPrint(name)) {
                SetPrintName(name);
                Analyse(p);
            }
            return;
        }
        if (ProjektInfo* q = Captured()) {
            if (Analyse(q)) Backup();
        } else {
            RestoreBackup();
        }
        SetPrintName(kCapturedPrint);
    }

    void Backup() {
        CDSPAParamBridge& br = *e_->bridge;
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        for (int32_t k = 0; k < 3; ++k) {
            const float* from = br.GetBufferById(11 + k, Half() * 4);
            float* to = br.GetBufferById(14 + k, Half() * 4);
            if (from && to) std::copy_n(from, Half(), to);
        }
        br.SetParam("SpektrMinBackup", br.GetParam("SpektrMin")), br.SetParam("SpektrMaxBackup", br.GetParam("SpektrMax"));
        b_.BackupFftSize.store(b_.AnalysedFftSize.load(), std::memory_order_release);
    }

    void RestoreBackup() {
        CDSPAParamBridge& br = *e_->bridge;
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        for (int32_t k = 0; k < 3; ++k) {
            const float* from = br.GetBufferById(14 + k, Half() * 4);
            float* to = br.GetBufferById(11 + k, Half() * 4);
            if (from && to) std::copy_n(from, Half(), to);
        }
        br.SetParam("SpektrMin", br.GetParam("SpektrMinBackup")), br.SetParam("SpektrMax", br.GetParam("SpektrMaxBackup"));
        b_.AnalysedFftSize.store(b_.BackupFftSize.load(), std::memory_order_release);
    }

    // "Reset": a new print copied from the mixer's project at the start of its marked range
    // (for a virtual project from the source of the current track's object there).
    void Capture() {
        ProjektInfo* host = svc::mixer::GetMixerProject();
        if (!host) return;
        CDSPAParamBridge& br = *e_->bridge;
        int64_t n = br.GetParam("AutoLengthFlag") == 1.0f ? 11025 : int64_t(double(br.GetParam("Length")) * 4.41);
        n = std::clamp<int64_t>(n, 4410, 110250);
        const int32_t p = host->pi_RangeInfo.ri_Left;
        ProjektInfo* source = host;
        int64_t from = p;
        if (host->pi_Kind == kProjektVip) {
            PlayListEntry* o = FindObjectAt(host, GetVipTrack(host, GetCurrentTrack(host)), p);
            if (!o || !o->ple_PI) {
                ShowMessage(GetResString(15, "There is no object at this position."), kMbOk);
                return;
            }
            source = o->ple_PI;
            from = int64_t(p) - o->ple_StartZeit + o->ple_SourceStart;
            if (from < o->ple_SourceStart || from + n > o->ple_SourceEnd) return;
        } else if (host->pi_Kind != kProjektWave) {
            return;
        }
        if (ProjektInfo* old = Captured()) {
            // The old print goes: stopped first when it is what plays.
            if (PlaybackRunning && PlayProject == old) StopPlay(5);
            g_Captured = nullptr;
            CloseProjectDeleteFiles(old);
        }
        ++g_MakingPrint;
        ProjektInfo* q = CreateNoiseSampleProject(source, n);
        --g_MakingPrint;
        if (!q) return;
        svc::windows::ActivateProjektWindow(host, 0);
        ContinueProcessing = 1;
        // Escape stops the copy; a half-made print goes with its files and the list stays.
        if (!CopyProjectSamples(source, q, int32_t(from), int32_t(n), 0, kCaptureTextId) || !ContinueProcessing) {
            ContinueProcessing = 1;
            CloseProjectDeleteFiles(q);
            return;
        }
        g_Captured = q;
        AddEntry(kCapturedPrint);
        SetPrintName(kCapturedPrint);
        if (Analyse(q)) Backup();
    }

    // "Preview": the captured print saved as a wave file of the print folder, listed at once.
    void SaveCaptured() {
        ProjektInfo* q = Captured();
        if (!q) return;
        char folder[kMaxPath] = "", name[kMaxPath] = "PrivateNoisePrintSample.wav";
        std::snprintf(folder, sizeof folder, "%s", PrintFolder().c_str());
        plat::CreateFolders(folder);
        if (!controls::RequestFileNameFilter(0, folder, name, kPrintFilter)) return;
        std::string path = GlobalPathBuffer;
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
            strcasecmp(path.c_str() + dot + 1, "wav") != 0)
            path += ".wav";
        if (!SaveWaveFile(path.c_str(), q)) {
            ShowMessage("The noise print could not be saved.", kMbOk);
            return;
        }
        const std::string chosen = ChosenText();
        SyncPrints();
        AddEntry(chosen);
    }

    ProjektInfo* PrintToPlay() {
        if (PrintName() == kCapturedPrint) return Captured();
        ProjektInfo* p = OpenPrint(ChosenText());
        return p ? EffectPreviewSource(p) : nullptr;
    }

    // The print measured at the bank's size and handed to the denoiser whole, under the DSP
    // lock (a block that meets the lock passes through).
    bool Analyse(ProjektInfo* noise) {
        if (!noise) return false;
        const int32_t n = BankSize(*e_);
        if (n / 2 > kDenoiseCurveFloats) {
            ShowMessage(GetResString(200, "The noise sample is not long enough!  Please choose lower \n"
                                          "resolution or increase the length of the noise sample! "),
                        kMbOk);
            return false;
        }
        std::vector<float> left(kDenoiseCurveFloats), right(kDenoiseCurveFloats), mean(kDenoiseCurveFloats);
        if (noise->pi_Length < n) {
            ShowMessage(n == 2048 ? GetResString(201, "The noise sample is not long enough!  Please increase \n"
                                                      "the length of the noise sample! ")
                                  : GetResString(200, "The noise sample is not long enough!  Please choose lower \n"
                                                      "resolution or increase the length of the noise sample! "),
                        kMbOk);
            return false;
        }
        const int32_t mode = e_->fftSetup && e_->fftSetup->windowMode > 0 ? e_->fftSetup->windowMode : 3;
        if (!MeasureNoiseProjectProfiles(noise, n, mode, left.data(), right.data(), mean.data(), kDenoiseCurveFloats))
            return false;
        CDSPAParamBridge& br = *e_->bridge;
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        const std::vector<float>* from[3] = {&left, &right, &mean};
        for (int32_t k = 0; k < 3; ++k)
            if (float* p = br.GetBufferById(11 + k, n / 2 * 4)) std::copy_n(from[k]->begin(), n / 2, p);
        b_.AnalysedFftSize.store(n, std::memory_order_release);
        return true;
    }

    void LoadPreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, "nrd", false, &path)) return;
        NrdValues v;
        if (!ReadNrdValues(path.c_str(), &v)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        b_.Presaudio = v.Presaudio, b_.Presnoise = v.Presnoise;
        ApplyRow(v);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, "nrd", true, &path)) return;
        // A typed extension stays; none gets "nrd".
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".nrd";
        NrdValues v;
        v.Presaudio = b_.Presaudio, v.Presnoise = b_.Presnoise, v.Precision = b_.Overlap;
        v.StrengthFine = b_.StrengthFine, v.Strength = b_.Strength, v.Stren = b_.Stren, v.Res = b_.Res;
        v.Attack = b_.Attack, v.Release = b_.Release, v.Smooth = b_.Smooth;
        v.Mix = int32_t(e_->bridge->GetParam("mix") + 0.5f);
        if (!WriteNrdValues(path.c_str(), v)) ShowMessage("The preset could not be written.", kMbOk);
    }

    CDSPAEngine* e_;
    DenoiserBlocks& b_;
    Restore saved_;
    bool refreshing_ = false;
};

}  // namespace

DenoiserSnapshot TakeDenoiserSnapshot(CDSPAEngine& e) {
    DenoiserSnapshot s;
    if (CDSPAParamBridge* br = e.bridge) {
        s.ampfaktor = br->GetParam("ampfaktor"), s.mix = br->GetParam("mix");
        s.subBass = br->GetParam("SubBassFilterFlag"), s.removed = br->GetParam("inversflag");
        s.bypass = br->GetParam("bypflag");
    }
    if (const DenoiserBlocks* b = e.denoiserBlocks) {
        s.attack = b->Attack, s.release = b->Release, s.smooth = b->Smooth, s.strength = b->Strength;
        s.fine = b->StrengthFine, s.stren = b->Stren, s.res = b->Res, s.analysedFftSize = b->AnalysedFftSize;
    }
    return s;
}

ProjektInfo* CapturedNoisePrint() { return Captured(); }
int32_t NoisePrintBlocksFocus() { return g_MakingPrint; }

void InstallDenoiserEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == kSlotNoiseReduction; };
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo*, const int32_t*) -> int32_t {
        if (!engine || !engine->bridge || !engine->denoiserBlocks || !engine->denoiserEffect) return 2;
        EnsureNoiseReductionTemplate();
        DenoiserDialog dlg(engine);
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
    // Every engine's object comes from the slot chain, which knows it again at run and destroy.
    host.CreateNoiseDialog = [](CDSPAEngine* engine) -> void* {
        return svc::dsphost::CreateEffectDialog(engine, kSlotNoiseReduction);
    };
}
