#include "ui/spectral/DenoiserDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>
#include <string>
#include <tuple>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "DSP/compound/DenoiserBlocks.h"
#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/filterbank/Filterbank.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "engine/devices/OutputDevices.h"
#include "ui/dsp/NoiseSpectrumView.h"
#include "ui/spectral/SpectralSource.h"
#include "platform/ui/Gdi.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "core/services/MixerService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "project/ObjectValues.h"
#include "ui/edit/EffectPreview.h"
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
    int32_t presaudio = 1, presnoise = 1, overlap = 3, backupFftSize = 0, backupWindowMode = 3, bankSize = 2048;
    SpectralFilterSettings view;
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

class DenoiserDialog;
DenoiserDialog* g_OpenDenoiser = nullptr;

// The print's spectrum for the graph into "Analysebuffer" (buffer 13): the Filter slot's
// analysis over at most twice the 2 s time limit of the print (`limited`, as a chosen print is
// measured) or over all of it ("Analyse"), both channels of a stereo print averaged, the display
// range set from it with `autoRange`. False when it could not be measured.
bool MeasurePrintSpectrum(CDSPAEngine& e, ProjektInfo* noise, int32_t n, bool limited = true, bool autoRange = true) {
    SampleInfo* first = noise ? FirstTrack(noise) : nullptr;
    float* out = e.bridge ? e.bridge->GetBufferById(13, n / 2 * 4) : nullptr;
    if (!first || !out) return false;
    const SpectralFilterSettings& v = e.denoiserBlocks->View;
    SampleInfo* second = TrackCount(noise) >= 2 ? TrackAt(noise, 1) : nullptr;
    const bool interleaved = first->si_Channels == 2;
    const int64_t total = noise->pi_Length;
    const int64_t rate = std::max(1, GetProjectSampleRate(svc::mixer::GetMixerProject() ? svc::mixer::GetMixerProject() : noise));
    const int64_t length = limited ? std::min<int64_t>(total, int64_t(2 * 2.0 * double(rate))) : total;
    std::vector<float> spectrum(size_t(n / 2));
    NoisePrintPass pass;
    pass.n = n, pass.resolution = std::clamp<int32_t>(v.Analyse_Precision, 0, 2), pass.taper = v.Analyse_Accuracy == 2;
    auto run = [&](SampleInfo* si, int32_t step, int32_t offset) {
        spectralsrc::ChannelReader r(si, step, offset, __FILE__);
        return r.vp && AnalyseNoisePrintSpectrum(pass, spectralsrc::ChannelReader::Read, &r, 0, length, total, spectrum.data());
    };
    bool ok;
    if (!interleaved && !second) {
        ok = run(first, 1, 0);
    } else {
        pass.firstOfTwo = true;
        ok = run(first, interleaved ? 2 : 1, 0);
        pass.firstOfTwo = false, pass.secondOfTwo = true;
        ok = ok && run(interleaved ? first : second, interleaved ? 2 : 1, interleaved ? 1 : 0);
    }
    if (!ok) return false;
    float lo = e.bridge->GetParam("SpektrMin"), hi = e.bridge->GetParam("SpektrMax");
    if (autoRange) NoisePrintSpectrumRange(spectrum.data(), n, v.Mode, &lo, &hi);
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    std::copy(spectrum.begin(), spectrum.end(), out);
    e.bridge->SetParam("SpektrMin", lo), e.bridge->SetParam("SpektrMax", hi);
    return true;
}

// Graph 507: the print's spectrum ("In") and the level the denoiser takes away below, that
// spectrum times the absorption factor ("Out", the Filter slot's working curve the dialog keeps),
// on the view settings of the denoiser's blocks.
class DenoiserGraph : public ui::Window {
public:
    DenoiserGraph(CDSPAEngine* e, const std::vector<float>* working) : e_(e), working_(working) {}
    int32_t drawnBins = 0, paints = 0;
    std::vector<float> drawnOut;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            Draw(dc);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    void Draw(ui::DC* dc) {
        const RECT rc = GetClientRect();
        const SpectralFilterSettings& s = e_->denoiserBlocks->View;
        CDSPAParamBridge& br = *e_->bridge;
        SpectrumView v;
        v.fftSize = BankSize(*e_);
        v.layout.left = int16_t(rc.left + 40), v.layout.top = int16_t(rc.top + 30);
        v.layout.right = int16_t(rc.right - 30), v.layout.bottom = int16_t(rc.bottom - 70);
        v.spektrMin = br.GetParam("SpektrMin"), v.spektrMax = br.GetParam("SpektrMax");
        v.settings.displayLevel = int16_t(std::clamp<int32_t>(s.Number_Figures, 1, 3));
        v.settings.displaySelect = int16_t(std::clamp<int32_t>(s.Edit_Mode, 1, 3));
        v.settings.filterMode = int16_t(std::clamp<int32_t>(s.Mode, 1, 3));
        v.settings.drawStyle = int16_t(s.Drawmode == 2 ? 2 : 1);
        v.settings.freqAxis = int16_t(s.Freq_lin_vs_log == 1 ? 1 : 2);
        v.settings.levelAxis = int16_t(s.dB_lin_vs_log == 1 ? 1 : 2);
        v.settings.gridMode = s.Gitter, v.settings.freqUnit = s.Notes_vs_kHz;
        const int32_t half = v.fftSize / 2;
        const DenoiserBlocks& b = *e_->denoiserBlocks;
        const float factor = DenoiserAbsorptionFactor(b.Strength, b.StrengthFine, br.GetParam("ampfaktor"));
        const float* a = b.AnalysedFftSize == v.fftSize ? br.GetBufferById(13, half * 4) : nullptr;
        std::vector<float> in(size_t(half) + 1, 0.0f), out(size_t(half) + 1, 0.0f), none(size_t(half) + 1, 0.0f);
        drawnBins = 0;
        const bool kept = working_ && int32_t(working_->size()) == half;
        for (int32_t k = 0; a && k < half; ++k) {
            in[size_t(k)] = a[k], drawnBins += a[k] > 0;
            out[size_t(k)] = kept ? (*working_)[size_t(k)] : a[k] * factor;
        }
        drawnOut.assign(out.begin(), out.begin() + half);
        ++paints;
        NoiseCurves c;
        c.in[0] = in.data(), c.out[0] = out.data();
        std::vector<float> spare[4] = {none, none, none, none};
        c.in[1] = spare[0].data(), c.out[1] = spare[1].data(), c.in[2] = spare[2].data(), c.out[2] = spare[3].data();
        c.ampFactor = factor;
        DrawNoiseSpectrum(v, v.layout.left, v.layout.right, dc, c);
    }
    CDSPAEngine* e_;
    const std::vector<float>* working_;
};

// What the graph shows of the settings, taken at each drawing: a redraw is only needed when
// one of them differs (the scrolls compared as whole numbers).
struct ViewSnapshot {
    int32_t smooth = -1, strength = 0, fine = 0, n = 0, mode = 0;
    float ampfaktor = 0, spektrMin = 0, spektrMax = 0;
    SpectralFilterSettings v;
    bool operator==(const ViewSnapshot& o) const {
        const auto key = [](const ViewSnapshot& x) {
            const SpectralFilterSettings& s = x.v;
            return std::make_tuple(x.smooth, x.strength, x.fine, x.n, x.mode, x.ampfaktor, x.spektrMin, x.spektrMax,
                                   s.Analyse_Precision, s.Morph_Mode, s.Drawmode, s.Freq_lin_vs_log, s.dB_lin_vs_log,
                                   int32_t(s.Scrollx), int32_t(s.Scrolly), s.Zoomx, s.Zoomy, int32_t(s.Zoomy_Filter),
                                   s.Analyse_Accuracy, s.Notes_vs_kHz, s.Threshold, s.Edit_Mode, s.Max_Range,
                                   s.Min_Range, s.Channels, s.Gitter, s.Number_Figures, s.Mode,
                                   s.Mode != 0 ? s.Anal_Frames : 0);
        };
        return key(*this) == key(o);
    }
};
DenoiserGraph* g_DenoiserGraph = nullptr;

// The overlap code the bank plays: its window mode (the same table).
int32_t BankMode(const CDSPAEngine& e) { return e.fftSetup && e.fftSetup->windowMode > 0 ? e.fftSetup->windowMode : 3; }

// The print measured in the bank the engine plays (its size and window mode) and handed to the
// denoiser whole, under the DSP lock (a block that meets the lock passes through), its spectrum
// drawn from then on. A print shorter than the size is said with `messages`.
bool MeasureProfiles(CDSPAEngine& e, ProjektInfo* noise, bool messages) {
    if (!noise || !e.bridge || !e.denoiserBlocks) return false;
    DenoiserBlocks& b = *e.denoiserBlocks;
    const int32_t n = BankSize(e);
    const int32_t floats = n / 2 + 1;
    std::vector<float> left(static_cast<size_t>(floats)), right(static_cast<size_t>(floats)), mean(static_cast<size_t>(floats));
    if (noise->pi_Length < n) {
        if (messages)
            ShowMessage(n == 2048 ? GetResString(201, "The noise sample is not long enough!  Please increase \n"
                                                      "the length of the noise sample! ")
                                  : GetResString(200, "The noise sample is not long enough!  Please choose lower \n"
                                                      "resolution or increase the length of the noise sample! "),
                        kMbOk);
        return false;
    }
    const int32_t mode = BankMode(e);
    if (!MeasureNoiseProjectProfiles(noise, n, mode, left.data(), right.data(), mean.data(), floats)) return false;
    CDSPAParamBridge& br = *e.bridge;
    {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        const std::vector<float>* from[2] = {&left, &right};
        for (int32_t k = 0; k < 2; ++k)
            if (float* p = br.GetBufferById(11 + k, n / 2 * 4)) std::copy_n(from[k]->begin(), n / 2, p);
        b.AnalysedWindowMode.store(mode, std::memory_order_release);
        b.AnalysedFftSize.store(n, std::memory_order_release);
    }
    MeasurePrintSpectrum(e, noise, n);
    return true;
}

// The profiles, the print's spectrum and its range copied into the backups (buffers 14..16).
void BackupProfiles(CDSPAEngine& e) {
    CDSPAParamBridge& br = *e.bridge;
    DenoiserBlocks& b = *e.denoiserBlocks;
    const int32_t half = BankSize(e) / 2;
    DSPLockGuard hold(__FILE__, __LINE__, 1);
    for (int32_t k = 0; k < 3; ++k) {
        const float* from = br.GetBufferById(11 + k, half * 4);
        float* to = br.GetBufferById(14 + k, half * 4);
        if (from && to) std::copy_n(from, half, to);
    }
    br.SetParam("SpektrMinBackup", br.GetParam("SpektrMin")), br.SetParam("SpektrMaxBackup", br.GetParam("SpektrMax"));
    b.BackupWindowMode.store(b.AnalysedWindowMode.load(), std::memory_order_release);
    b.BackupFftSize.store(b.AnalysedFftSize.load(), std::memory_order_release);
}

// "Advanced Settings" over the real-time denoiser: its analysis and drawing settings (kept in
// the engine's denoiser blocks), the overlap code, which the bank plays from the next buffer,
// and ".eff" setup files. Modeless; the dialog that opened it keeps it, disables its OK while
// it is open and closes it with itself. The resolution is the bank's FFT size, chosen here as by
// the editor's resolution radios.
class RtSettingsWindow : public ui::Dialog {
public:
    RtSettingsWindow(DenoiserDialog* owner, HWND parent, CDSPAEngine* e)
        : ui::Dialog(kNrSettingsDialogId, parent), owner_(owner), e_(e), v_(e->denoiserBlocks->View) {}
    bool OnInitDialog() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    void Refresh();
    void Close();

private:
    void SetEdit(int32_t id, int32_t value) { SetDlgItemText(id, std::to_string(value).c_str()); }
    void LoadSetup();
    void SaveSetup();
    DenoiserDialog* owner_;
    CDSPAEngine* e_;
    SpectralFilterSettings& v_;
    bool refreshing_ = false;
};

class DenoiserDialog : public ui::Dialog {
public:
    explicit DenoiserDialog(CDSPAEngine* e) : ui::Dialog(kNoiseReductionDialogId), e_(e), b_(*e->denoiserBlocks) {}
    ~DenoiserDialog() override {
        if (g_OpenDenoiser == this) g_OpenDenoiser = nullptr;
        if (g_DenoiserGraph == graph_.get()) g_DenoiserGraph = nullptr;
    }

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kNrGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<DenoiserGraph>(e_, &work_);
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        g_DenoiserGraph = graph_.get();
        return graph_.get();
    }

    bool OnInitDialog() override {
        g_OpenDenoiser = this;
        Keep();
        if (b_.DefaultsRequest.exchange(0) == 1) {
            // The overlap is the bank's (a project may have kept another than 3).
            b_.Overlap = BankMode(*e_), b_.Smooth = 1, b_.Attack = 1, b_.Release = 10, b_.IslandLevelBase = -65;
            SpectralFilterSettings& v = b_.View;
            v.Resolution = BankSize(*e_), v.Filter_Precision = BankMode(*e_), v.Analyse_Precision = 0, v.Analyse_Accuracy = 1;
            v.Drawmode = 1, v.Freq_lin_vs_log = 1, v.dB_lin_vs_log = 2, v.Notes_vs_kHz = 1, v.Threshold = -120;
            v.Edit_Mode = 3, v.Max_Range = 6, v.Min_Range = -152, v.Channels = 3, v.Gitter = 2, v.Number_Figures = 2;
            v.Morph_Mode = 2, v.Anal_Frames = 1, v.Zoomx = 0, v.Zoomy = 50, v.Scrollx = 1.0f, v.Scrolly = 50.0f;
            v.Zoomy_Filter = 0.0f;
        }
        b_.View.Mode = 1;
        // The size and its step are the bank's (a project or another editor may have set it).
        b_.View.Resolution = BankSize(*e_);
        b_.Res = DenoiserResOfSize(BankSize(*e_));
        Range(kNrFineId, 100), Range(kNrMixId, 40), Range(kNrAttackId, 100), Range(kNrReleaseId, 100), Range(kNrSmoothId, 20);
        int32_t count = 0;
        const char* const* types = NoiseTypeTexts(&count);
        for (int32_t i = 0; i < count; ++i) Add(kNrNoiseTypeId, types[i]);
        const char* const* materials = MaterialTexts(&count);
        for (int32_t i = 0; i < count; ++i) Add(kNrMaterialId, materials[i]);
        SyncPrints();
        RecomputeDisplayCurve();
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            if (OnNoiseGraphScroll(Handle(), bar, UINT(LOWORD(wParam)), int32_t(HIWORD(wParam)), b_.View))
                Redraw();
            else
                OnSlider(ui::GetDlgCtrlID(bar));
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
            case kNrResLowId: case kNrResMediumId: case kNrResHighId: SetResolution(1024 << (i - kNrResLowId + 1)); break;
            case kNrAbsLowId: b_.Stren = 1, b_.Strength = 2, RecomputeDisplayCurve(); break;
            case kNrAbsMediumId: b_.Stren = 2, b_.Strength = 4, RecomputeDisplayCurve(); break;
            case kNrAbsHighId: b_.Stren = 3, b_.Strength = 9, RecomputeDisplayCurve(); break;
            case kNrPrecLowId: SetOverlap(8); break;
            case kNrPrecNormalId: SetOverlap(3); break;
            case kNrPrecHighId: SetOverlap(4); break;
            case kNrPrecTestId: SetOverlap(10); break;
            case kNrSettingsId: OpenSettings(); return true;
            case kNrLinesId: case kNrBarsId: b_.View.Drawmode = int16_t(i == kNrBarsId ? 2 : 1); break;
            case kNrFreqLinId: b_.View.Freq_lin_vs_log = 1, b_.View.Notes_vs_kHz = 1; break;
            case kNrFreqLogId: b_.View.Freq_lin_vs_log = 2; break;
            case kNrDbLinId: case kNrDbLogId: b_.View.dB_lin_vs_log = int16_t(i == kNrDbLogId ? 2 : 1); break;
            case kNrKhzId: b_.View.Notes_vs_kHz = 1; break;
            case kNrNotesId: if (b_.View.Freq_lin_vs_log == 2) b_.View.Notes_vs_kHz = 2; break;
            case kNrEditFilterId: case kNrEditDirectId: b_.View.Edit_Mode = int16_t(i == kNrEditDirectId ? 3 : 2); break;
            case kNrBypassId: br.SetParam("bypflag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrSubBassId: br.SetParam("SubBassFilterFlag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrRemovedNoiseId: br.SetParam("inversflag", Checked(i) ? 1.0f : 0.0f); break;
            case kNrAnalyseId: AnalyseWholePrint(); return true;
            case kNrPreventClipId: PreventCurveClipping(); return true;
            case kNrSetFilterId:
                b_.View.Mode = 1;
                ui::EnableWindow(GetDlgItem(kNrAnalyseId), !analysed_);
                break;
            case kNrSetStartId: case kNrSetEndId:
                // The morph slots are not measured here: they show what they hold.
                b_.View.Mode = int16_t(i == kNrSetStartId ? 2 : 3);
                ui::EnableWindow(GetDlgItem(kNrAnalyseId), false);
                break;
            case kNrResetCurveId: Capture(); return true;
            case kNrPreviewId: SaveCaptured(); return true;
            case kNrLoadId: LoadPreset(); return true;
            case kNrSaveId: SavePreset(); return true;
            case kNrPlayOriginalId: PlayOriginal(); return true;
            case kNrPlayNoiseId: case kNrPlayId:
                if (PlaybackRunning) StopPlay(0x10);
                else if (ProjektInfo* p = i == kNrPlayId ? svc::mixer::GetMixerProject() : PrintToPlay()) TogglePlayFromDialog(p, 0, 1);
                return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        return true;
    }

    // The material unprocessed: the host project, or a virtual project's first selected object's
    // source over the part of the range the object plays (none selected: nothing plays).
    void PlayOriginal() {
        if (PlaybackRunning) {
            StopPlay(0x10);
            return;
        }
        ProjektInfo* host = svc::mixer::GetMixerProject();
        if (host && host->pi_Kind == kProjektVip) {
            PlayListEntry* o = FindFirstSelectedObject(host);
            if (!o || !o->ple_PI) return;
            MapVipRangeToSource(o->ple_PI, o, host);
            host = o->ple_PI;
        }
        if (host) TogglePlayFromDialog(host, 0, 1);
    }

    void OnOK() override {
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(kNrFactorEditId).substr(0, 12), &v) || v < 0 || v > 100) {
            ShowMessage("Please enter a number between 0 and 100.", kMbOk);
            return;
        }
        e_->bridge->SetParam("ampfaktor", float(v));
        CloseSettings();
        EndDialog(IDOK);
    }

    void OnCancel() override {
        CloseSettings();
        PutBack();
        EndDialog(IDCANCEL);
    }

    HWND SettingsWindow() const { return settings_ ? settings_->Handle() : nullptr; }
    // The graph drawn again when a setting it shows changed since its last drawing.
    void Redraw() {
        if (graph_ && !(TakeViewSnapshot() == drawn_)) ForceRedraw();
    }
    // The graph drawn again whatever changed (its curves did).
    void ForceRedraw() {
        drawn_ = TakeViewSnapshot();
        if (graph_) ui::InvalidateRect(graph_->Handle(), nullptr, false);
    }
    // Called from inside the window: the object goes with this dialog, not now.
    void OnSettingsClosed() {
        if (settings_) retired_.push_back(std::move(settings_));
        ui::EnableWindow(GetDlgItem(IDOK), true);
    }

    // The overlap code is the bank's window mode: the bank is made again at once, under the DSP
    // lock, and the chosen print measured again with it, heard from the next buffer (a print
    // that cannot be measured again leaves profiles of the old mode, which play unprocessed).
    void SetOverlap(int32_t code) {
        if (code != 3 && code != 4 && code != 8 && code != 10) return;
        b_.Overlap = code;
        b_.View.Filter_Precision = code;
        if (BankMode(*e_) == code || !e_->fftSetup) return;
        SetBankMode(code);
        MeasureAgain();
    }

    // The resolution is the FFT size of the compound's one bank: the denoiser's buffers made to
    // hold its profiles and the bank made again at once, under the DSP lock, and the chosen
    // print measured again at that size, heard from the next buffer (as the overlap above).
    void SetResolution(int32_t n) {
        if (n < 256 || n > kNrMaxFftSize || (n & (n - 1)) != 0) return;
        b_.View.Resolution = n;
        if (const int32_t r = DenoiserResOfSize(n)) b_.Res = r;
        if (BankSize(*e_) == n || !e_->fftSetup) return;
        if (!SetBankSize(n)) {
            ShowMessage("There is not enough memory for this resolution.", kMbOk);
            b_.View.Resolution = BankSize(*e_), b_.Res = DenoiserResOfSize(BankSize(*e_));
            return;
        }
        MeasureAgain();
    }

    void RefreshControls() { Refresh(); }

    // The Filter slot's curve a setup file's companion holds for the edit mode: the user curve
    // ("Filter") or the working curve ("Spektral Edit").
    const std::vector<float>& SetupCurve() const { return b_.View.Edit_Mode == 3 ? work_ : user_; }
    // A companion's Filter-slot curve taken in for the edit mode, the other curve following
    // (working = spectrum x user, or user = working / spectrum), the graph drawn again.
    void TakeSetupCurve(const float* curve, int32_t half) {
        if (half != Half()) return;
        const float* a = b_.AnalysedFftSize == BankSize(*e_) ? e_->bridge->GetBufferById(13, half * 4) : nullptr;
        work_.resize(size_t(half), 0.0f), user_.resize(size_t(half), 1.0f);
        std::copy_n(curve, half, b_.View.Edit_Mode == 3 ? work_.begin() : user_.begin());
        for (int32_t k = 0; k < half; ++k) {
            const float sp = a ? a[k] : 0.0f;
            if (b_.View.Edit_Mode == 3) user_[size_t(k)] = sp > 0 ? work_[size_t(k)] / sp : 1.0f;
            else work_[size_t(k)] = sp * user_[size_t(k)];
        }
        ForceRedraw();
    }

    // The print of the effect measured again in the bank's size and mode, when it is at hand.
    void MeasureAgain() {
        if (PrintName() == kCapturedPrint) {
            if (ProjektInfo* q = Captured(); q && Analyse(q)) Backup();
        } else if (const std::string name = PrintName(); plat::FileExists(PrintPath(name).c_str())) {
            if (ProjektInfo* p = OpenPrint(name)) Analyse(p);
        }
    }

private:
    bool SetBankSize(int32_t n) {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        if (!SizeDenoiserBuffers(e_->denoiserEffect, n)) return false;
        const int32_t was = e_->fftSetup->fftLength;
        e_->fftSetup->fftLength = n;
        if (!RebuildFilterbank(*e_)) {
            e_->fftSetup->fftLength = was;
            return false;
        }
        e_->fftSetup->chosenLength = n == kDefaultFftLength ? 0 : n;
        return true;
    }

    void SetBankMode(int32_t mode) {
        if (!e_->fftSetup) return;
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        e_->fftSetup->windowMode = mode;
        RebuildFilterbank(*e_);
    }

    // A second press raises the open window.
    void OpenSettings() {
        if (settings_) {
            ui::ShowWindow(settings_->Handle(), SW_SHOW);
            ui::SetFocus(settings_->Handle());
            return;
        }
        EnsureNoiseSettingsTemplate();
        auto w = std::make_unique<RtSettingsWindow>(this, Handle(), e_);
        if (!w->Create()) return;
        settings_ = std::move(w);
        ui::EnableWindow(GetDlgItem(IDOK), false);
    }
    void CloseSettings() {
        if (settings_) settings_->Close();
    }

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
        saved_.backupFftSize = b_.BackupFftSize, saved_.backupWindowMode = b_.BackupWindowMode;
        saved_.bankSize = BankSize(*e_);
        saved_.view = b_.View;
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
        b_.BackupFftSize = saved_.backupFftSize, b_.BackupWindowMode = saved_.backupWindowMode;
        b_.View = saved_.view;
        br.SetText("NoisePrintName", saved_.print.c_str());
        if (BankMode(*e_) != v.windowMode) SetBankMode(v.windowMode);
        if (BankSize(*e_) != saved_.bankSize) SetBankSize(saved_.bankSize);
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        for (int32_t k = 0; k < 6; ++k)
            if (float* p = br.GetBufferById(11 + k, int32_t(saved_.buffers[k].size()) * 4); p && !saved_.buffers[k].empty())
                std::copy(saved_.buffers[k].begin(), saved_.buffers[k].end(), p);
        b_.AnalysedWindowMode.store(v.analysedWindowMode, std::memory_order_release);
        b_.AnalysedFftSize.store(v.analysedFftSize, std::memory_order_release);
    }

    void ApplyRow(const NrdValues& r) {
        CDSPAParamBridge& br = *e_->bridge;
        b_.Stren = r.Stren, b_.Strength = r.Strength, b_.StrengthFine = r.StrengthFine;
        b_.Smooth = r.Smooth, b_.Attack = r.Attack, b_.Release = r.Release;
        b_.IslandLevelBase = -65;
        br.SetParam("mix", float(r.Mix));
        // Both change the bank: one measuring of the print for the two.
        const int32_t n = 1024 << std::clamp(r.Res, 1, 3);
        b_.Res = std::clamp(r.Res, 1, 3), b_.View.Resolution = n;
        const bool resized = BankSize(*e_) != n && e_->fftSetup && SetBankSize(n);
        const bool moved = BankMode(*e_) != r.Precision;
        SetOverlap(r.Precision);
        if (resized && !moved) MeasureAgain();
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
        const SpectralFilterSettings& v = b_.View;
        ShowNoiseGraphScrollBars(Handle(), v);
        set(kNrLinesId, v.Drawmode != 2), set(kNrBarsId, v.Drawmode == 2);
        set(kNrFreqLinId, v.Freq_lin_vs_log == 1), set(kNrFreqLogId, v.Freq_lin_vs_log != 1);
        set(kNrDbLinId, v.dB_lin_vs_log == 1), set(kNrDbLogId, v.dB_lin_vs_log != 1);
        set(kNrKhzId, v.Notes_vs_kHz != 2), set(kNrNotesId, v.Notes_vs_kHz == 2);
        // Note names only on a logarithmic axis.
        ui::EnableWindow(GetDlgItem(kNrNotesId), v.Freq_lin_vs_log != 1);
        set(kNrEditFilterId, v.Edit_Mode != 3), set(kNrEditDirectId, v.Edit_Mode == 3);
        set(kNrSetFilterId, v.Mode == 1), set(kNrSetStartId, v.Mode == 2), set(kNrSetEndId, v.Mode == 3);
        Redraw();
        refreshing_ = false;
    }

    ViewSnapshot TakeViewSnapshot() const {
        ViewSnapshot t;
        const CDSPAParamBridge& br = *e_->bridge;
        t.smooth = b_.Smooth, t.strength = b_.Strength, t.fine = b_.StrengthFine, t.n = BankSize(*e_);
        t.mode = b_.Overlap, t.ampfaktor = br.GetParam("ampfaktor");
        t.spektrMin = br.GetParam("SpektrMin"), t.spektrMax = br.GetParam("SpektrMax");
        t.v = b_.View;
        return t;
    }

    // The Filter slot's working curve, the threshold drawn: the print's spectrum times the
    // absorption factor, smoothed by Smooth; the user curve follows the size, flat.
    void RecomputeDisplayCurve() {
        const int32_t half = Half();
        const float* a = b_.AnalysedFftSize == BankSize(*e_) ? e_->bridge->GetBufferById(13, half * 4) : nullptr;
        if (int32_t(user_.size()) != half) user_.assign(size_t(half), 1.0f);
        work_.assign(size_t(half), 0.0f);
        if (a) {
            const float g = DenoiserAbsorptionFactor(b_.Strength, b_.StrengthFine, e_->bridge->GetParam("ampfaktor"));
            std::vector<float> plain(static_cast<size_t>(half));
            for (int32_t k = 0; k < half; ++k) plain[size_t(k)] = g * a[k];
            if (b_.Smooth > 0) SmoothGainsOverBins(plain.data(), work_.data(), BankSize(*e_), b_.Smooth);
            else work_ = plain;
        }
        ForceRedraw();
    }

    // After an analysis: in "Filter" the working curve is the spectrum times the user curve; in
    // "Spektral Edit" a user value of exactly 1 takes the spectrum, any other becomes working /
    // spectrum (a zero spectrum gives 1).
    void ApplyEditModeToCurve() {
        const int32_t half = Half();
        const float* a = e_->bridge->GetBufferById(13, half * 4);
        if (!a || int32_t(work_.size()) != half || int32_t(user_.size()) != half) return;
        for (int32_t k = 0; k < half; ++k) {
            float& w = work_[size_t(k)];
            float& u = user_[size_t(k)];
            if (b_.View.Edit_Mode == 2) w = a[k] * u;
            else if (u == 1.0f) w = a[k];
            else u = a[k] > 0 ? w / a[k] : 1.0f;
        }
        ForceRedraw();
    }

    // "Prev. Clipp.": the working curve of the Filter slot scaled down to the spectrum's sum when
    // it holds more (the morph slots are never measured here and hold nothing to scale), the user
    // curve following as working / spectrum.
    void PreventCurveClipping() {
        const int32_t half = Half();
        const float* a = e_->bridge->GetBufferById(13, half * 4);
        if (b_.View.Mode != 1 || !a || int32_t(work_.size()) != half) return;
        long double sw = 0, sa = 0;
        for (int32_t k = 0; k < half; ++k) sw += work_[size_t(k)], sa += a[k];
        if (sw <= 0) return;
        const float g = float(sa / sw);
        if (!(g < 1.0f)) return;
        for (int32_t k = 0; k < half; ++k) {
            work_[size_t(k)] *= g;
            user_[size_t(k)] = a[k] > 0 ? work_[size_t(k)] / a[k] : 1.0f;
        }
        ForceRedraw();
    }

    void OnSlider(int32_t id) {
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        CDSPAParamBridge& br = *e_->bridge;
        switch (id) {
            case kNrFineId: br.SetParam("ampfaktor", float(std::clamp(pos, 0, 100))), RecomputeDisplayCurve(); break;
            case kNrMixId: br.SetParam("mix", float(std::clamp(pos, 0, 40))); break;
            case kNrAttackId: b_.Attack = std::clamp(pos, 0, 100); break;
            case kNrReleaseId: b_.Release = std::clamp(pos, 0, 100); break;
            case kNrSmoothId: b_.Smooth = std::clamp(pos, 0, 20), RecomputeDisplayCurve(); break;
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
                if (v >= 0 && v <= 100) br.SetParam("ampfaktor", float(v)), SetPos(kNrFineId, int32_t(v + 0.5)), RecomputeDisplayCurve();
                break;
            case kNrMixEditId: br.SetParam("mix", float(std::clamp(int32_t(v), 0, 40))); break;
            case kNrAttackEditId: b_.Attack = std::clamp(int32_t(v), 0, 100), SetPos(kNrAttackId, b_.Attack); break;
            case kNrReleaseEditId: b_.Release = std::clamp(int32_t(v), 0, 100), SetPos(kNrReleaseId, b_.Release); break;
            case kNrSmoothEditId:
                b_.Smooth = std::clamp(int32_t(v), 0, 20), SetPos(kNrSmoothId, b_.Smooth);
                RecomputeDisplayCurve();
                break;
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

    // "Analyse": the Filter slot's spectrum over the whole print, the display range kept; once
    // per opening (the button greys until the dialog opens again).
    void AnalyseWholePrint() {
        if (b_.View.Mode != 1 || analysed_) return;
        ProjektInfo* p = nullptr;
        if (PrintName() == kCapturedPrint) p = Captured();
        else if (plat::FileExists(PrintPath(PrintName()).c_str())) p = OpenPrint(PrintName());
        if (!p || b_.AnalysedFftSize != BankSize(*e_) || !MeasurePrintSpectrum(*e_, p, BankSize(*e_), false, false)) return;
        analysed_ = true;
        ui::EnableWindow(GetDlgItem(kNrAnalyseId), false);
        ApplyEditModeToCurve();
        Refresh();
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
        b_.AnalysedWindowMode.store(b_.BackupWindowMode.load(), std::memory_order_release);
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
        if (!MeasureProfiles(*e_, noise, true)) return false;
        RecomputeDisplayCurve();
        Refresh();
        return true;
    }

    void Backup() { BackupProfiles(*e_); }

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
    std::unique_ptr<RtSettingsWindow> settings_;
    std::vector<std::unique_ptr<RtSettingsWindow>> retired_;
    std::unique_ptr<DenoiserGraph> graph_;
    std::vector<float> work_, user_;  // the Filter slot's working and user curves, while open
    ViewSnapshot drawn_;
    bool analysed_ = false;
};

// ---- "Advanced Settings" ----

constexpr const char* kSetupFilter = "Effect Files (*.eff)|*.eff|All Files (*.*)|*.*||";

bool RtSettingsWindow::OnInitDialog() {
    const HWND resolution = GetDlgItem(kNsResolutionId);
    for (int32_t n = 256; n <= kNrMaxFftSize; n *= 2) {
        const std::string text = std::to_string(n);
        ui::SendMessage(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const HWND seconds = GetDlgItem(kNsSecondsId);
    for (int32_t s = 1; s <= 60; ++s) {
        const std::string text = std::to_string(s);
        ui::SendMessage(seconds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    for (int32_t id : {kNsTestGermanId, kNsLowGermanId, kNsNormalGermanId, kNsHighGermanId})
        ui::ShowWindow(GetDlgItem(id), SW_HIDE);
    Refresh();
    return true;
}

void RtSettingsWindow::Refresh() {
    refreshing_ = true;
    v_.Resolution = BankSize(*e_);
    v_.Filter_Precision = e_->denoiserBlocks->Overlap;
    SetEdit(kNsThresholdId, v_.Threshold);
    SetEdit(kNsMaxRangeId, v_.Max_Range);
    SetEdit(kNsMinRangeId, v_.Min_Range);
    SetEdit(kNsFramesEditId, v_.Anal_Frames);
    SetEdit(kNsPrecisionEditId, v_.Analyse_Precision);
    const int32_t index = std::clamp(SpectralResolutionIndex(v_.Resolution), 0, 7);
    ui::SendMessage(GetDlgItem(kNsResolutionId), CB_SETCURSEL, WPARAM(index), 0);
    ui::SendMessage(GetDlgItem(kNsSecondsId), CB_SETCURSEL, WPARAM(std::clamp<int32_t>(v_.Anal_Frames - 1, 0, 59)), 0);
    auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
    set(kNsNormalId, v_.Analyse_Precision == 0), set(kNsHighId, v_.Analyse_Precision == 1);
    set(kNsNoiseId, v_.Analyse_Accuracy == 1), set(kNsTonesId, v_.Analyse_Accuracy == 2);
    set(kNsLeftId, v_.Channels == 1), set(kNsRightId, v_.Channels == 2), set(kNsBothId, v_.Channels == 3);
    set(kNsGridOffId, v_.Gitter == 1), set(kNsGridOnId, v_.Gitter == 2);
    set(kNsCurves1Id, v_.Number_Figures == 1), set(kNsCurves2Id, v_.Number_Figures == 2);
    set(kNsCurves3Id, v_.Number_Figures == 3);
    for (int32_t m = 0; m < 4; ++m) set(kNsMorph1Id + m, v_.Morph_Mode == m + 1);
    // The labels of the main dialog: Low 8, Normal 3, High 4, Test 10.
    const int32_t p = v_.Filter_Precision;
    set(kNsLowId, p == 8), set(kNsPrecNormalId, p == 3), set(kNsPrecHighId, p == 4), set(kNsTestId, p == 10);
    set(kNsLowGermanId, p == 8), set(kNsNormalGermanId, p == 3), set(kNsHighGermanId, p == 4);
    set(kNsTestGermanId, p == 10);
    refreshing_ = false;
}

bool RtSettingsWindow::OnCmdMsg(UINT id, int code, void* extra) {
    const int32_t i = int32_t(id);
    if (code == int(EN_CHANGE)) {
        if (refreshing_) return true;
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(i), &v)) return true;
        const int32_t n = int32_t(v);
        switch (i) {
            case kNsPrecisionEditId: v_.Analyse_Precision = int16_t(std::clamp(n, 0, 1)); break;
            case kNsThresholdId: v_.Threshold = int16_t(std::clamp(n, -200, 100)); break;
            case kNsMaxRangeId: v_.Max_Range = int16_t(std::clamp(n, -50, 200)); break;
            case kNsMinRangeId: v_.Min_Range = int16_t(std::clamp(n, -200, 0)); break;
            case kNsFramesEditId: v_.Anal_Frames = int16_t(std::clamp(n, 1, 60)); break;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        owner_->Redraw();
        return true;
    }
    if (code == int(CBN_SELCHANGE)) {
        const int32_t index = int32_t(ui::SendMessage(GetDlgItem(i), CB_GETCURSEL, 0, 0));
        if (i == kNsResolutionId && index >= 0) {
            owner_->SetResolution(256 << std::clamp(index, 0, 7));
            owner_->RefreshControls();
            Refresh();
            return true;
        }
        if (i != kNsSecondsId) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (index >= 0) v_.Anal_Frames = int16_t(index + 1);
        return true;
    }
    if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
    int32_t overlap = 0;
    switch (i) {
        case kNsNormalId: case kNsHighId: v_.Analyse_Precision = int16_t(i == kNsHighId); break;
        case kNsNoiseId: case kNsTonesId: v_.Analyse_Accuracy = int16_t(i == kNsTonesId ? 2 : 1); break;
        case kNsLeftId: case kNsRightId: case kNsBothId: v_.Channels = int16_t(i - kNsLeftId + 1); break;
        case kNsGridOffId: case kNsGridOnId: v_.Gitter = int16_t(i == kNsGridOnId ? 2 : 1); break;
        case kNsCurves1Id: v_.Number_Figures = 1; break;
        case kNsCurves2Id: v_.Number_Figures = 2; break;
        case kNsCurves3Id: v_.Number_Figures = 3; break;
        case kNsMorph1Id: case kNsMorph1Id + 1: case kNsMorph1Id + 2: case kNsMorph4Id:
            v_.Morph_Mode = int16_t(i - kNsMorph1Id + 1);
            break;
        case kNsTestId: case kNsTestGermanId: overlap = 10; break;
        case kNsLowId: case kNsLowGermanId: overlap = 8; break;
        case kNsPrecNormalId: case kNsNormalGermanId: overlap = 3; break;
        case kNsPrecHighId: case kNsHighGermanId: overlap = 4; break;
        case kNsActualizeId: return true;
        case kNsLoadId: LoadSetup(); return true;
        case kNsSaveId: SaveSetup(); return true;
        case kNsCloseId: Close(); return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    if (overlap) owner_->SetOverlap(overlap);
    owner_->Redraw();
    Refresh();
    return true;
}

void RtSettingsWindow::Close() {
    DenoiserDialog* owner = owner_;
    ui::DestroyWindow(Handle());
    owner->OnSettingsClosed();
}

// "&Load Setup...": the settings, the spectrum range, the resolution and the overlap code of an
// ".eff", and from its companion (the name followed by "x", exactly three curves of N/2 values)
// the Filter slot's curve; the morph slots hold nothing here, so theirs are left unread.
void RtSettingsWindow::LoadSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, "eff", false, &path)) return;
    SpectralFilterSettings s = v_;
    float lo = 1, hi = 1;
    if (!plat::FileExists(path.c_str()) || !ParseNoiseSetupSettings(path.c_str(), &s, &lo, &hi)) {
        ShowMessage("The setup file could not be read: it is missing, or its resolution is not a power of two "
                    "from 256 to 32768.",
                    kMbOk);
        return;
    }
    v_ = s;
    e_->bridge->SetParam("SpektrMin", lo);
    e_->bridge->SetParam("SpektrMax", hi);
    owner_->SetResolution(s.Resolution);
    owner_->SetOverlap(s.Filter_Precision);
    const int32_t half = BankSize(*e_) / 2;
    const std::string companion = path + "x";
    if (plat::FileSize(companion.c_str()) == int64_t(half) * 4 * 3) {
        std::vector<float> curve(static_cast<size_t>(half));
        plat::RawFile f;
        if (f.Open(companion.c_str(), plat::RawFile::kRead) && f.Read(curve.data(), int64_t(half) * 4) == int64_t(half) * 4) {
            for (float& c : curve)
                if (!std::isfinite(c) || c < 0) c = 0;
            owner_->TakeSetupCurve(curve.data(), half);
        }
    }
    // The main dialog's radios and scroll bars follow the file.
    owner_->RefreshControls();
    Refresh();
}

// "&Save Setup...": a name without an extension gets ".eff"; the curve companion beside it.
void RtSettingsWindow::SaveSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, "eff", true, &path)) return;
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".eff";
    Refresh();
    if (!WriteNoiseSetupSettings(path.c_str(), v_, e_->bridge->GetParam("SpektrMin"), e_->bridge->GetParam("SpektrMax"))) {
        ShowMessage("The setup file could not be written.", kMbOk);
        return;
    }
    // The companion: the Filter slot's curve for the edit mode, then the two empty morph slots;
    // one that cannot be made is left out.
    const int32_t half = BankSize(*e_) / 2;
    const std::vector<float>& curve = owner_->SetupCurve();
    if (int32_t(curve.size()) != half) return;
    const std::vector<float> none(static_cast<size_t>(half), 0.0f);
    plat::RawFile f;
    if (f.Open((path + "x").c_str(), plat::RawFile::kWrite, true, true))
        for (const std::vector<float>* c : {&curve, &none, &none})
            if (f.Write(c->data(), int64_t(half) * 4) != int64_t(half) * 4) break;
}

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
        s.overlap = b->Overlap, s.analysedWindowMode = b->AnalysedWindowMode, s.windowMode = BankMode(e);
    }
    return s;
}

bool FollowDenoiserPrint(CDSPAEngine& e) {
    DenoiserBlocks* b = e.denoiserBlocks;
    if (!b || !e.bridge || !e.denoiserEffect || !e.fftSetup) return false;
    const int32_t n = BankSize(e), mode = BankMode(e);
    if (b->AnalysedFftSize == 0) return false;
    if (b->AnalysedFftSize == n && b->AnalysedWindowMode == mode) return true;
    char name[256] = "";
    e.bridge->GetText("NoisePrintName", name, int32_t(sizeof name));
    name[sizeof name - 1] = 0;
    {
        DSPLockGuard hold(__FILE__, __LINE__, 1);
        if (!SizeDenoiserBuffers(e.denoiserEffect, n) && !e.bridge->GetBufferById(11, n / 2 * 4)) return false;
    }
    if (std::strcmp(name, kCapturedPrint) == 0) {
        ProjektInfo* q = Captured();
        if (!q || !MeasureProfiles(e, q, false)) return false;
        BackupProfiles(e);
        return true;
    }
    const std::string path = PrintPath(name);
    if (!*name || !plat::FileExists(path.c_str())) return false;
    ++g_MakingPrint;
    ProjektInfo* p = OpenEffectSampleFile(path.c_str(), nullptr, 0);
    --g_MakingPrint;
    if (ProjektInfo* host = svc::mixer::GetMixerProject()) svc::windows::ActivateProjektWindow(host, 0);
    return p && MeasureProfiles(e, p, false);
}

ProjektInfo* CapturedNoisePrint() { return Captured(); }
HWND DenoiserSettingsWindow() { return g_OpenDenoiser ? g_OpenDenoiser->SettingsWindow() : nullptr; }
int32_t DenoiserGraphBins() { return g_DenoiserGraph ? g_DenoiserGraph->drawnBins : -1; }
int32_t DenoiserGraphPaints() { return g_DenoiserGraph ? g_DenoiserGraph->paints : -1; }
std::vector<float> DenoiserGraphThreshold() { return g_DenoiserGraph ? g_DenoiserGraph->drawnOut : std::vector<float>{}; }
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
