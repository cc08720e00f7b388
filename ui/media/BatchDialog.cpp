/*
 * Runs the batch processing dialog and its progress window over a job list that outlives both. The
 * four tab pages mirror the job that g_current selects: Refresh writes it into the controls, Store
 * reads them back, and edit fields go straight into it through OnFieldChange. Execute turns jobs
 * into run records on the ui thread, and CBatchProgress runs those on a worker that reports by
 * posted messages. A master preset step sends samples from the worker back to the ui thread for
 * mixing. Controls must be stored before g_current changes or Refresh runs, or unsaved choices are
 * lost.
 */
#include "ui/media/BatchDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "controls/services/MixerUiService.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "DSP/restore/Declip.h"
#include "media/BatchJobs.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/ResamDialog.h"
#include "view/OpenFiles.h"
#include "AudioEffects/ProjectChains.h"
#include "core/ProgramState.h"
#include "edit/VipViews.h"
#include "project/MixerChunks.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

using ui::ControlKind;
using ui::DialogItem;

// Both messages go to the progress window: the start message makes it launch its worker, and the
// step message, posted by the worker, makes it read the counters again.
constexpr UINT kMsgBatchStep = WM_USER + 0x2A1;
constexpr UINT kMsgBatchStart = WM_USER + 0x2A2;
constexpr int32_t kStaticId = -1;
// The dispatcher's declipping entry and the context its dialog runs in for a batch job.
constexpr int32_t kDeclipEffectNumber = 10, kDeclipBatchContextNumber = 6;
// The dispatcher's stretch and noise reduction entries (their batch steps).
constexpr int32_t kStretchEffectNumber = 15, kNoiseEffectNumber = 34;
// The row in the format list box is the index into this table, not the kind itself: row 6 stands
// for kind 7. Refresh searches the table for the row and OnFieldChange looks the kind up.
constexpr int32_t kExportKinds[] = {0, 1, 2, 3, 4, 5, 7};
// "Load Mixer..." and the mixer setup files' filter.
constexpr int32_t kLoadMixerTitleId = 20002, kMixerFilterId = 20000;

// The list is built on first use and lives until the program ends, so jobs are still there when
// the dialog is opened again.
std::vector<BatchJob>& Jobs() {
    static std::vector<BatchJob> jobs;
    return jobs;
}
// Index of the job the dialog shows. It must stay below Jobs().size(), since Job() indexes without
// a check; code that shrinks the list sets it back to 0.
int32_t g_current = 0;

int32_t SettingInt(const char* section, const char* key, int32_t value) { return svc::settings::IniGetInt(section, key, value); }
std::string SettingText(const char* section, const char* key, const char* value) {
    char buffer[kMaxPath] = "";
    svc::settings::IniGetString(section, key, value, buffer, sizeof buffer);
    return buffer;
}
void WriteInt(const char* section, const char* key, int64_t value) {
    svc::settings::IniWriteString(section, key, std::to_string(value).c_str());
}

// Appends a job filled from the saved settings. Adding to the vector can move its elements, so a
// BatchJob reference obtained earlier must not be used after this call.
void AddDefaultJob() {
    BatchJob job;
    // Fade lengths are counted in samples at 44100 Hz: 2205 samples are 50 ms, which is what
    // Refresh shows in the field.
    job.effects.be_FadeIn = SettingInt("BatchEffect", "FadeInLen", 2205);
    job.effects.be_FadeOut = SettingInt("BatchEffect", "FadeOutLen", 2205);
    // The DC-offset step starts from that dialog's own settings.
    const float dcThreshold = float(svc::app::GetProgramSetting("Effects", "RemoveDCThreshold", -90.0));
    // be_DcSetting holds the raw four bytes of a float, so the value is copied bytewise and not
    // converted. A threshold that is not finite or not below 0 leaves the job's initial value.
    if (std::isfinite(dcThreshold) && dcThreshold < 0) std::memcpy(&job.effects.be_DcSetting, &dcThreshold, 4);
    job.effects.be_DcOption = svc::app::GetProgramSetting("Effects", "RemoveDCStereoSeparate", 1) != 0;
    job.destFlags = uint32_t(SettingInt("BatchExport", "Flags", kBdFolder));
    // A job needs one destination mode. Saved flags without a mode bit fall back to the folder
    // mode.
    if (!(job.destFlags & kBdModeMask)) job.destFlags |= kBdFolder;
    char audio[kMaxPath] = "";
    svc::settings::KindFolder(0, audio);
    job.destFolder = SettingText("BatchExport", "ExportPath", audio);
    job.prefix = SettingText("BatchExport", "Prefix", "");
    job.suffix = SettingText("BatchExport", "Suffix", "");
    Jobs().push_back(std::move(job));
}

DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style | WS_TABSTOP};
}

// The ids of each page's controls, shown only while its tab is.
std::vector<int32_t>& PageIds(int page) {
    // Filled once by RegisterBatchDialogs; ShowPage walks these lists to show one page and hide
    // the other three.
    static std::vector<int32_t> ids[4];
    return ids[page];
}

// An effect's batch processor as a step: one pass over the file's interleaved samples.
class ProcessorStep : public BatchAudioStep {
public:
    // Takes ownership of the processor, which is deleted together with the step.
    ProcessorStep(EffectProcessor* p, int32_t number) : processor_(p), number_(number) {}
    // Output is gathered in a separate vector and swapped in at the very end, so an abort or a
    // refusing effect leaves the caller's samples as they were. An abort returns false without an
    // error text.
    bool Run(std::vector<float>* samples, int32_t channels, int32_t rate, const std::atomic<bool>& abort,
             std::string* error) override {
        // Samples are interleaved, so the frame count is the sample count over the channels: 88200
        // stereo samples are 44100 frames.
        const int64_t frames = int64_t(samples->size()) / channels;
        const EffectRunInfo info{nullptr, number_, 0, frames, channels, 1, rate, 32};
        // A negative length means the effect refuses. Otherwise it only sizes the reservation: the
        // result grows by what the effect really delivers, so an inexact estimate does no harm.
        const int64_t length = processor_->Prepare(info);
        if (length < 0) {
            *error = "the effect refused its settings";
            return false;
        }
        processor_->BeginPass(0, 0, 0);
        std::vector<float> result, out;
        result.reserve(size_t(std::max<int64_t>(length, 0)) * size_t(channels));
        // Counts are in frames while the vectors hold samples: taking 100 frames of a stereo
        // signal appends 200 floats.
        auto take = [&](int32_t n) { result.insert(result.end(), out.begin(), out.begin() + std::ptrdiff_t(n) * channels); };
        const float* in = samples->data();
        for (int64_t at = 0; at < frames; at += kEffectBlockFrames) {
            if (abort) return false;
            // The last block is cut to what remains: after the full blocks only frames - at frames
            // are left to read.
            const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, frames - at));
            // The room for output is asked for anew for each block, because an effect may return
            // more frames than it was given, as stretching does.
            const int32_t capacity = processor_->MaxBlockOutput(n);
            out.resize(size_t(capacity) * size_t(channels));
            const int32_t made = processor_->Process(in + at * channels, n, out.data(), capacity);
            if (made < 0) {
                *error = "the effect stopped";
                return false;
            }
            // Never takes more frames than the buffer holds, even if the effect reports a larger
            // count.
            take(std::min(made, capacity));
        }
        out.resize(size_t(kEffectBlockFrames) * 4 * size_t(channels));
        // An effect may hold back a tail, so it is drained until it returns nothing more. The
        // guard ends the loop after 1048576 rounds should the effect never report its end.
        for (int32_t guard = 0; guard < 1 << 20; ++guard) {
            const int32_t made = processor_->Flush(out.data(), kEffectBlockFrames * 4);
            if (made <= 0) break;
            take(std::min(made, kEffectBlockFrames * 4));
        }
        processor_->Finish();
        samples->swap(result);
        return true;
    }

private:
    std::unique_ptr<EffectProcessor> processor_;
    int32_t number_;
};

// The effect's batch step from the dispatcher's entry as its records now stand; null when the
// entry has none or refuses (no noise sample).
std::shared_ptr<BatchAudioStep> MakeBatchStep(int32_t number) {
    const EffectEntry* entry = FindEffectEntry(number);
    if (!entry || !entry->batch) return nullptr;
    EffectCall call;
    call.number = number;
    // The constant is named after declipping, but each step made here, stretch and noise reduction
    // included, is built in this batch context.
    call.context = kDeclipBatchContextNumber;
    EffectProcessor* p = entry->batch(call);
    if (!p) return nullptr;
    return std::make_shared<ProcessorStep>(p, number);
}

// The mixer master preset as a step: the worker hands each file's samples to the ui thread,
// which mixes them through a virtual view whose mixer took the preset.
constexpr UINT kMsgMasterMix = WM_USER + 0x2A3;
// Carries one mix request between the threads. The pointers refer to objects of the waiting
// worker, so they are valid only while its SendMessage call is being answered.
struct MasterMixRequest {
    std::vector<float>* samples;
    int32_t channels, rate;
    std::string* error;
};

// A float WAVE file of the samples opened without a window, its view's mixer loaded from the
// preset, the view's mix rendered and read back; everything made here goes again. thread: ui.
bool MixThroughMasterPreset(const std::string& preset, MasterMixRequest* r) {
    // The file names are fixed, so two mixes must not overlap: the second would write over the
    // first one's source and result.
    const std::string folder = std::string(GetInstanceTempFilesDir()) + "BatchMaster/";
    const std::string in = folder + "source.wav", out = folder + "mix.wav";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!WriteBatchFloatWave(in, *r->samples, r->channels, r->rate)) {
        *r->error = "cannot be handed to the mixer";
        return false;
    }
    // The no-window flag is set for this one open only. The saved value goes back right after it,
    // so that later opens show their windows as usual.
    const uint32_t flags = ProgramStateFlags;
    ProgramStateFlags |= kRtNoWindow;
    ProjektInfo* opened = OpenFileByPath(in.c_str(), 1, 1, nullptr, nullptr, 0);
    ProgramStateFlags = flags;
    // The open may hand back the virtual view or the wave project. Both cases are resolved to the
    // wave project and its view, and a view is made when there is none yet.
    ProjektInfo* wave = opened && opened->pi_Kind == kProjektVip ? GetWaveProjektOfVIP(opened) : opened;
    ProjektInfo* view = wave ? FindVIPOfWaveProjekt(wave) : nullptr;
    if (wave && !view) view = CreateVIPForWaveProjekt(wave, 0, 0);
    bool ok = view && LoadMixerSetup(view, preset.c_str(), -1) == 1;
    // A view without a window has no master chain until one is made: the master's stages (its
    // fader among them) run only in it.
    if (ok) ok = CreateMasterEffectChain(view) == 1 && RenderVIPViewToWave(view, out.c_str(), 1) == 1;
    if (!ok) *r->error = "cannot be mixed through the mixer master preset";
    // The view goes before the wave project it belongs to. Each is tested first, as a project that
    // is already gone must not be closed again. This runs after failures too, so nothing stays
    // open.
    if (view && IsProjektOpen(view)) CloseProjekt(view, 0);
    if (wave && IsProjektOpen(wave)) CloseProjekt(wave, 0);
    int32_t channels = 0, rate = 0;
    std::vector<float> mixed;
    if (ok && !ReadBatchFloatWave(out, &mixed, &channels, &rate)) {
        ok = false;
        *r->error = "its mix through the mixer master preset cannot be read";
    }
    // The sample vector carries no format of its own, and the step has no way to report a new one
    // to its caller. A mix with other channels or another rate would therefore be misread by what
    // follows, so it is refused.
    if (ok && (channels != r->channels || rate != r->rate)) {
        ok = false;
        *r->error = "its mix through the mixer master preset has another format";
    }
    // The samples are replaced only after all checks have passed; on failure the worker still has
    // its input.
    if (ok) r->samples->swap(mixed);
    for (const std::string& f : {in, out}) {
        fs::remove(f, ec);
        // Opening a WAVE file can leave companion files beside it: for source.wav these are
        // source.H0 and source.HDP. Files that do not exist are skipped silently through the error
        // code.
        for (const char* ext : {".H0", ".HDP"}) fs::remove(fs::path(f).replace_extension(ext), ec);
    }
    return ok;
}

class MasterPresetStep : public BatchAudioStep {
public:
    // Execute builds the step on the ui thread, so the window made here belongs to that thread and
    // requests sent to it are handled there. The step must therefore not be created by the worker.
    explicit MasterPresetStep(std::string preset) : preset_(std::move(preset)) {
        window_.step = this;
        window_.Create("", 0, RECT{0, 0, 1, 1}, nullptr);
    }
    bool Run(std::vector<float>* samples, int32_t channels, int32_t rate, const std::atomic<bool>& abort,
             std::string* error) override {
        if (abort) return false;
        MasterMixRequest r{samples, channels, rate, error};
        // SendMessage blocks the worker until the ui thread has mixed the file, which is why the
        // request may live on the stack. The ui thread has to keep handling messages in the
        // meantime.
        if (ui::SendMessage(window_.Handle(), kMsgMasterMix, 0, LPARAM(&r)) == 1) return true;
        // Covers a request that failed without a text of its own, such as one sent to a window
        // that no longer exists.
        if (error->empty()) *error = "cannot be mixed through the mixer master preset";
        return false;
    }
    bool Ready() { return ui::IsWindow(window_.Handle()); }

private:
    // A window used only to receive requests; it keeps a plain pointer back to the step that
    // contains it.
    struct Receiver : ui::Window {
        MasterPresetStep* step = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == kMsgMasterMix)
                return MixThroughMasterPreset(step->preset_, reinterpret_cast<MasterMixRequest*>(lParam)) ? 1 : 0;
            return ui::Window::WindowProc(message, wParam, lParam);
        }
    };
    std::string preset_;
    Receiver window_;
};

// Recent master presets: "BatchEffect" "MixerPresetPath0" ... up to the first missing key.
constexpr int32_t kRecentMasterPresets = 20;
// Newest first and without duplicates: a preset that is loaded or saved again moves to the front.
// The list is cut to kRecentMasterPresets entries, the oldest falling out.
std::vector<std::string>& RecentMasterPresets() {
    static std::vector<std::string> list;
    return list;
}

// The project a setup dialog runs on: the job's first source (an open project of that file
// taken as it is), else the current wave project, else a new empty virtual project
// "BatchPreview"; its range the whole length. *created when it was opened or made here.
ProjektInfo* OpenBatchPreviewProject(const BatchJob& job, bool* created) {
    *created = false;
    ProjektInfo* pi = nullptr;
    if (!job.files.empty()) {
        // The walk ends at the first open wave project whose path equals the job's first source.
        // That project belongs to the user, so *created stays false and closing the preview leaves
        // it open.
        for (ListNode* n = Global ? ListFirst(&Global->sb_ProjektList) : nullptr; n && !pi; n = ListNext(n)) {
            ProjektInfo* p = FromNode<ProjektInfo>(n);
            const char* path = GetProjektFilePath(p);
            if (p->pi_Kind == kProjektWave && path && job.files.front() == path) pi = p;
        }
        if (!pi && (pi = OpenFileByPath(job.files.front().c_str(), 1, 1, nullptr, nullptr, 0))) *created = true;
    }
    if (!pi && CurrentProjekt && CurrentProjekt->pi_Kind == kProjektWave) pi = CurrentProjekt;
    if (!pi && (pi = NewVipDocument("", "BatchPreview", 0, 16, 441000, 44100))) *created = true;
    if (pi) {
        pi->pi_RangeInfo.ri_Left = 0;
        // The range is held in 32 bits, so a longer project is clamped to the largest value that
        // fits.
        pi->pi_RangeInfo.ri_Right = int32_t(std::min<int64_t>(pi->pi_Length, INT32_MAX));
    }
    return pi;
}

// Playback stops first, since a setup dialog may have been playing the preview. Only a project
// made or opened for the preview is closed; one that was open before stays.
void CloseBatchPreviewProject(ProjektInfo* pi, bool created) {
    StopPlay(0);
    if (pi && created && IsProjektOpen(pi)) CloseProjekt(pi, 0);
}

void RegisterBatchDialogs() {
    // Registering once also keeps the page id lists from being filled a second time.
    if (ui::FindDialogTemplate(kBatchDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kBatchDialogId, "Batch Processing", 420, 250);
    // Page -1 marks controls outside the tabs, such as the job list and Execute. They enter no
    // page list, so ShowPage never hides them.
    auto add = [&](int page, DialogItem item) {
        if (page >= 0 && item.id != kStaticId) PageIds(page).push_back(item.id);
        t.items.push_back(std::move(item));
    };
    add(-1, Item(ControlKind::kListBox, kBaJobsId, "", 4, 4, 56, 200));
    add(-1, Item(ControlKind::kButton, kBaAddJobId, "Add Job", 4, 208, 56, 14));
    add(-1, Item(ControlKind::kButton, kBaRemoveJobId, "Remove Job", 4, 226, 56, 14));
    add(-1, Item(ControlKind::kTab, kBaTabId, "", 64, 4, 352, 218));
    add(-1, Item(ControlKind::kDefButton, kBaExecuteId, "Execute Jobs", 300, 230, 60, 14));
    add(-1, Item(ControlKind::kButton, IDCANCEL, "Cancel", 364, 230, 50, 14));
    // Source files.
    add(0, Item(ControlKind::kListBox, kBaFilesId, "", 70, 24, 270, 170, LBS_EXTENDEDSEL));
    add(0, Item(ControlKind::kButton, kBaAddFileId, "Add file...", 346, 24, 64, 14));
    add(0, Item(ControlKind::kButton, kBaAddFolderId, "Add directory...", 346, 42, 64, 14));
    add(0, Item(ControlKind::kButton, kBaRemoveId, "Remove", 346, 66, 64, 14));
    add(0, Item(ControlKind::kButton, kBaRemoveAllId, "Remove all", 346, 84, 64, 14));
    add(0, Item(ControlKind::kButton, kBaSaveListId, "Save list...", 346, 108, 64, 14));
    add(0, Item(ControlKind::kStatic, kBaStatusId, "", 70, 200, 340, 10));
    // Effects.
    add(1, Item(ControlKind::kRadioButton, kBaNoChangeAmpId, "No changes", 70, 24, 90, 10, WS_GROUP));
    add(1, Item(ControlKind::kRadioButton, kBaNormalizeId, "Normalize to:", 70, 38, 90, 10));
    add(1, Item(ControlKind::kRadioButton, kBaVolumeId, "Change Volume:", 70, 52, 90, 10));
    add(1, Item(ControlKind::kEdit, kBaPercentId, "", 164, 37, 40, 12, WS_GROUP));
    add(1, Item(ControlKind::kEdit, kBaNormDbId, "", 210, 37, 40, 12));
    add(1, Item(ControlKind::kEdit, kBaVolumeDbId, "", 164, 51, 40, 12));
    add(1, Item(ControlKind::kCheckBox, kBaFadeInId, "Fade In", 70, 74, 60, 10));
    add(1, Item(ControlKind::kEdit, kBaFadeInLenId, "", 164, 73, 40, 12));
    add(1, Item(ControlKind::kCheckBox, kBaFadeOutId, "Fade Out", 70, 88, 60, 10));
    add(1, Item(ControlKind::kEdit, kBaFadeOutLenId, "", 164, 87, 40, 12));
    add(1, Item(ControlKind::kCheckBox, kBaStretchId, "Timestretching / Pitchshift.", 70, 110, 140, 10));
    add(1, Item(ControlKind::kButton, kBaStretchSetupId, "Setup...", 214, 108, 50, 14));
    add(1, Item(ControlKind::kCheckBox, kBaDeclipId, "Remove clipping", 70, 124, 140, 10));
    add(1, Item(ControlKind::kButton, kBaDeclipSetupId, "Setup...", 214, 122, 50, 14));
    add(1, Item(ControlKind::kCheckBox, kBaDcId, "Remove DC Offset", 70, 138, 140, 10));
    add(1, Item(ControlKind::kButton, kBaDcSetupId, "Setup...", 214, 136, 50, 14));
    add(1, Item(ControlKind::kCheckBox, kBaNoiseId, "Noise Reduction", 70, 152, 140, 10));
    add(1, Item(ControlKind::kButton, kBaNoiseSetupId, "Setup...", 214, 150, 50, 14));
    add(1, Item(ControlKind::kGroupBox, kStaticId, "Effect Preset - Mixer Master Channel", 276, 24, 136, 50));
    add(1, Item(ControlKind::kComboDropList, kBaMasterPresetId, "", 282, 36, 124, 80, WS_GROUP));
    add(1, Item(ControlKind::kButton, kBaMasterLoadId, "Load Preset...", 282, 54, 60, 14));
    add(1, Item(ControlKind::kButton, kBaMasterEditId, "Edit Preset...", 346, 54, 60, 14));
    add(1, Item(ControlKind::kStatic, kStaticId, "Presets:", 70, 182, 40, 10));
    add(1, Item(ControlKind::kComboDropList, kBaFxPresetsId, "", 112, 180, 120, 80));
    add(1, Item(ControlKind::kButton, kBaFxSaveId, "Save", 236, 180, 40, 14));
    add(1, Item(ControlKind::kButton, kBaFxLoadId, "Load", 280, 180, 40, 14));
    add(1, Item(ControlKind::kButton, kBaFxDeleteId, "Delete", 324, 180, 40, 14));
    // Destination format.
    add(2, Item(ControlKind::kCheckBox, kBaKeepFormatId, "No change", 70, 24, 60, 10));
    add(2, Item(ControlKind::kListBox, kBaFormatListId, "", 70, 38, 110, 60));
    add(2, Item(ControlKind::kStatic, kBaFormatTextId, "", 186, 38, 150, 10));
    add(2, Item(ControlKind::kButton, kBaFormatSettingsId, "Format Settings...", 186, 52, 80, 14));
    add(2, Item(ControlKind::kCheckBox, kBaKeepBitsId, "No change", 70, 104, 60, 10));
    const char* const bits[] = {"8 Bit", "16 Bit", "24 Bit", "32 Bit Float"};
    // The four ids follow one another from kBa8Id in the order 8, 16, 24 bit, float. Refresh and
    // Store index their flag tables the same way, so the order must match in all three places.
    for (int i = 0; i < 4; ++i)
        add(2, Item(ControlKind::kRadioButton, kBa8Id + i, bits[i], 70, 116 + 12 * i, 70, 10, i == 0 ? WS_GROUP : 0));
    add(2, Item(ControlKind::kCheckBox, kBaKeepChannelsId, "No change", 150, 104, 60, 10, WS_GROUP));
    const char* const channels[] = {"Stereo", "Only Left Channel", "Only Right Channel", "Mono Mixdown"};
    // The button's offset from kBaStereoId is stored directly as bf_ChannelMode: mode 0 is stereo
    // and mode 3 the mono mixdown.
    for (int i = 0; i < 4; ++i)
        add(2, Item(ControlKind::kRadioButton, kBaStereoId + i, channels[i], 150, 116 + 12 * i, 80, 10, i == 0 ? WS_GROUP : 0));
    add(2, Item(ControlKind::kCheckBox, kBaKeepRateId, "No change", 240, 104, 60, 10, WS_GROUP));
    add(2, Item(ControlKind::kStatic, kStaticId, "New Samplerate:", 240, 118, 60, 10));
    add(2, Item(ControlKind::kEdit, kBaRateId, "", 302, 116, 44, 12));
    const char* const quality[] = {"Standard (schnell)", "High", "Very high", "Ultra high 1 (slow)",
                                   "Ultra high 2  (very slow - only useful for 32 bit float files)"};
    // Offset 0 is the standard quality, which sets no quality bit; the other four follow the order
    // of the quality tables in Refresh and Store.
    for (int i = 0; i < 5; ++i)
        add(2, Item(ControlKind::kRadioButton, kBaStandardId + i, quality[i], 240, 132 + 12 * i, 170, 10, i == 0 ? WS_GROUP : 0));
    add(2, Item(ControlKind::kStatic, kStaticId, "Presets:", 70, 200, 40, 10));
    add(2, Item(ControlKind::kComboDropList, kBaFmPresetsId, "", 112, 198, 120, 80, WS_GROUP));
    add(2, Item(ControlKind::kButton, kBaFmSaveId, "Save", 236, 198, 40, 14));
    add(2, Item(ControlKind::kButton, kBaFmLoadId, "Load", 280, 198, 40, 14));
    add(2, Item(ControlKind::kButton, kBaFmDeleteId, "Delete", 324, 198, 40, 14));
    // Destination files.
    add(3, Item(ControlKind::kRadioButton, kBaReplaceId, "Replace Source Files", 70, 24, 200, 10, WS_GROUP));
    add(3, Item(ControlKind::kRadioButton, kBaBesideId, "Save files with new name to the Source Directory", 70, 38, 200, 10));
    add(3, Item(ControlKind::kRadioButton, kBaToFolderId, "Save files to this directory:", 70, 52, 200, 10));
    add(3, Item(ControlKind::kEdit, kBaFolderId, "", 80, 66, 250, 12, WS_GROUP));
    add(3, Item(ControlKind::kButton, kBaBrowseId, "...", 334, 65, 20, 14));
    add(3, Item(ControlKind::kStatic, kStaticId, "File Name Prefix:", 70, 90, 70, 10));
    add(3, Item(ControlKind::kEdit, kBaPrefixId, "", 144, 88, 80, 12));
    add(3, Item(ControlKind::kStatic, kStaticId, "File Name Suffix:", 70, 106, 70, 10));
    add(3, Item(ControlKind::kEdit, kBaSuffixId, "", 144, 104, 80, 12));
    add(3, Item(ControlKind::kCheckBox, kBaDeleteSourcesId, "Delete Source Files after processing", 70, 126, 200, 10));
    add(3, Item(ControlKind::kCheckBox, kBaSubFoldersId, "Create Sub Directories", 70, 140, 200, 10));
    add(3, Item(ControlKind::kCheckBox, kBaDeleteJobsId, "Delete jobs from list after processing", 70, 160, 200, 10));
    ui::RegisterDialogTemplate(t);

    ui::DialogTemplate p = ui::NewDialogTemplate(kBatchProgressDialogId, "Batch Processing", 220, 70);
    p.items.push_back(Item(ControlKind::kStatic, kStaticId, "Project:", 8, 8, 36, 10));
    p.items.push_back(Item(ControlKind::kStatic, kBpProjectId, "", 46, 8, 166, 10));
    p.items.push_back(Item(ControlKind::kProgress, kBpProgressId, "", 8, 22, 204, 10));
    p.items.push_back(Item(ControlKind::kStatic, kBpCountId, "", 8, 36, 120, 10));
    // The Abort button carries IDCANCEL, so it ends up in CBatchProgress::OnCancel.
    p.items.push_back(Item(ControlKind::kDefButton, IDCANCEL, "Abort", 162, 50, 50, 14));
    ui::RegisterDialogTemplate(p);
}

std::string PresetPath(const std::string& name, const char* ext) { return GetBatchFolder() + name + ext; }

// Modal while the worker runs the jobs; the worker only posts, the window only reads atomics.
class CBatchProgress : public ui::Dialog {
public:
    CBatchProgress(std::vector<BatchRunJob> jobs, HWND parent) : ui::Dialog(kBatchProgressDialogId, parent), jobs_(std::move(jobs)) {}
    ~CBatchProgress() override {
        // A std::thread that is still joinable when destroyed ends the program, so the destructor
        // asks the worker to stop and waits for it.
        control_.abort = true;
        if (worker_.joinable()) worker_.join();
    }
    // Filled just before the dialog ends, so it is meaningful only after DoModal has returned.
    BatchRunResult result;

    bool OnInitDialog() override {
        int32_t total = 0;
        for (const BatchRunJob& j : jobs_) total += int32_t(j.files.size());
        // At least 1, so that the bar has a real range even without files.
        ui::SendDlgItemMessage(Handle(), kBpProgressId, PBM_SETRANGE, 0, MAKELPARAM(0, std::max(total, 1)));
        ShowCount(0, total);
        HWND self = Handle();
        // Called on the worker thread. Posting does not wait for the window, so progress reports
        // never hold the worker up. It must be set before the worker starts.
        control_.notify = [self] { ui::PostMessage(self, kMsgBatchStep, 0, 0); };
        // The worker starts once the window is up, so that an Abort pressed at once is heard.
        ui::PostMessage(self, kMsgBatchStart, 0, 0);
        return true;
    }
    void OnCancel() override {
        // The worker stops at its next block and removes the file it was writing.
        control_.abort = true;
        // The window stays until the worker has reported its end; the button is disabled because
        // one request is enough.
        ui::EnableWindow(GetDlgItem(IDCANCEL), false);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Both tests keep a repeated start message from launching a second worker.
        if (message == kMsgBatchStart && !worker_.joinable() && !finished_) {
            worker_ = std::thread([this] {
                result_ = RunBatchJobs(jobs_, &control_);
                // The order matters: the result is written before finished_ is set, and the window
                // reads it only after seeing the flag and joining the thread, so no lock is
                // needed.
                finished_ = true;
                // One more message after the flag is set: the earlier ones may have been handled
                // while finished_ was still false, and without this one the dialog would not
                // close.
                control_.notify();
            });
            return 0;
        }
        if (message == kMsgBatchStep) {
            const int32_t done = control_.done, total = control_.total;
            ui::SendDlgItemMessage(Handle(), kBpProgressId, PBM_SETPOS, WPARAM(done), 0);
            ShowCount(done, total);
            // Several step messages can still be queued at the end. The first one that finds the
            // flag set joins the thread, after which it is no longer joinable and the rest only
            // update the display.
            if (finished_ && worker_.joinable()) {
                worker_.join();
                result = result_;
                EndDialog(IDOK);
            }
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    void ShowCount(int32_t done, int32_t total) {
        char text[64];
        // The file in work is counted, so with 2 of 5 done the text reads "3 of 5". The cap keeps
        // it at "5 of 5" when all are done.
        std::snprintf(text, sizeof text, "%d of %d  files", std::min(done + 1, std::max(total, 1)), total);
        SetDlgItemText(kBpCountId, text);
        // A running index over the files of all jobs: with jobs of 2 and 3 files, done = 3 is the
        // second file of the second job. When everything is done nothing matches and the last name
        // stays.
        size_t file = 0;
        for (const BatchRunJob& j : jobs_) {
            for (const std::string& f : j.files)
                if (int32_t(file++) == done) SetDlgItemText(kBpProjectId, fs::path(f).filename().string().c_str());
        }
    }

    std::vector<BatchRunJob> jobs_;
    BatchControl control_;
    BatchRunResult result_;
    std::atomic<bool> finished_{false};
    std::thread worker_;
};

// The main dialog. It keeps no copy of the job it shows: the handlers work on Job() directly, and
// only the controls have to be brought in step by Store and Refresh.
class CBatchProcessing : public ui::Dialog {
public:
    CBatchProcessing() : ui::Dialog(kBatchDialogId) {}
    // The idle handler holds a pointer to this dialog and must be gone before the object is.
    ~CBatchProcessing() override { EndMasterEditWait(); }

    bool OnInitDialog() override {
        if (Jobs().empty()) AddDefaultJob();
        // Jobs and selection remain from an earlier opening, so the index is brought back into the
        // list's range first.
        g_current = std::clamp(g_current, 0, int32_t(Jobs().size()) - 1);
        HWND tab = GetDlgItem(kBaTabId);
        const char* const names[] = {" Source Files ", " Effects ", " Destination Format ", " Destination Files "};
        for (int i = 0; i < 4; ++i) ui::TabCtrl_InsertItem(tab, i, names[i]);
        for (int32_t kind : kExportKinds)
            ui::SendDlgItemMessage(Handle(), kBaFormatListId, LB_ADDSTRING, 0, LPARAM(GetExportKindName(kind)));
        flags_ = uint32_t(SettingInt("BatchProcessing", "Flags", 0));
        FillJobs();
        FillPresets(kBaFxPresetsId, ".bte");
        FillPresets(kBaFmPresetsId, ".btf");
        // Must come before ShowPage, whose Refresh fills the master preset box from the list read
        // here.
        LoadRecentMasterPresets();
        ShowPage(0);
        return true;
    }
    void OnCancel() override {
        // The dialog goes while the mixer is open: nothing is asked, the preview closes.
        if (editing_) {
            // Ends the wait first: otherwise closing the mixer below would look like the end of
            // the edit to WindowProc, which would then ask whether to save.
            EndMasterEditWait();
            svc::mixerui::ToggleMixerWindow(nullptr);
            if (edit_.view && IsProjektOpen(edit_.view)) CloseBatchPreviewProject(edit_.view, edit_.created);
            edit_ = MasterEdit{};
        }
        // SaveSettings reads the job and not the controls, so the controls have to be stored
        // before it.
        Store();
        SaveSettings();
        EndDialog(IDCANCEL);
    }
    void OnOK() override { Execute(); }

    // The declipping dialog without project (batch context) on the job's four words, which it
    // changes when confirmed; the program's own parameters come back on cancel.
    void DeclipSetup() {
        const EffectEntry* entry = FindEffectEntry(kDeclipEffectNumber);
        if (!entry || !entry->dialog) return;
        BatchEffectSettings& fx = Job().effects;
        const DeclipSettings before = DeclipParams();
        // The dialog works on the program-wide parameters, so the job's words are put there while
        // it runs. When it is confirmed they stay there as well as going into the job.
        DeclipParams() = DeclipFromWords(fx.be_Declip);
        EffectCall call;
        call.number = kDeclipEffectNumber;
        call.context = kDeclipBatchContextNumber;
        if (entry->dialog(call)) DeclipToWords(DeclipParams(), fx.be_Declip);
        else DeclipParams() = before;
    }

    // The time-stretch dialog on a preview project with the job's eleven words; confirmed, its
    // settings become the job's and the stretch counts as set up; cancelled, the dialog's
    // settings are the job's words again.
    void StretchSetup() {
        BatchEffectSettings& fx = Job().effects;
        bool created = false;
        ProjektInfo* pi = OpenBatchPreviewProject(Job(), &created);
        if (!pi) {
            ShowMessage("No project to set the time stretching up on.", kMbOk);
            return;
        }
        // The stretch settings are shared with the normal dialog, so the job's words are loaded
        // into them before it opens and read back from them afterwards.
        SetResamBatchWords(fx.be_Stretch);
        const bool ok = RunResamDialogForBatch(pi) != 0;
        CloseBatchPreviewProject(pi, created);
        if (ok) {
            GetResamBatchWords(fx.be_Stretch);
            // Marks the words as chosen by the user, so that switching the check box on later no
            // longer opens the setup by itself.
            fx.be_Flags |= kBfxStretchSet;
        } else {
            SetResamBatchWords(fx.be_Stretch);
        }
        Refresh();
    }

    // The noise reduction dialog in batch mode on a preview project; confirmed, the job takes the
    // reduction as the dialog's records now give it (the noise sample measured now).
    void NoiseSetup() {
        const EffectEntry* entry = FindEffectEntry(kNoiseEffectNumber);
        if (!entry || !entry->dialog) return;
        bool created = false;
        ProjektInfo* pi = OpenBatchPreviewProject(Job(), &created);
        if (!pi) {
            ShowMessage("No project to set the noise reduction up on.", kMbOk);
            return;
        }
        EffectCall call;
        call.project = call.target = pi;
        call.number = kNoiseEffectNumber;
        call.context = kDeclipBatchContextNumber;
        call.start = 0;
        // The call takes a 32-bit end position, so longer previews are clamped.
        call.end = int32_t(std::min<int64_t>(pi->pi_Length, INT32_MAX));
        const bool ok = entry->dialog(call) != 0;
        // The step is built while the preview project is still open. The job keeps the finished
        // step instead of settings, which is why presets cannot carry noise reduction.
        if (ok) Job().noiseStep = MakeBatchStep(kNoiseEffectNumber);
        CloseBatchPreviewProject(pi, created);
        // A confirmed dialog can still yield no step, when the effect has no batch entry or
        // refuses; the user is told because the job then has no noise step.
        if (ok && !Job().noiseStep) ShowMessage("The noise sample could not be measured.", kMbOk);
        Refresh();
    }

    // The DC-offset dialog without project on the job's threshold and stereo switch: they become
    // its settings while it runs, and the job's when confirmed (its own settings come back on
    // cancel).
    void DcSetup() {
        BatchEffectSettings& fx = Job().effects;
        const double threshold = svc::app::GetProgramSetting("Effects", "RemoveDCThreshold", -90.0);
        const double separately = svc::app::GetProgramSetting("Effects", "RemoveDCStereoSeparate", 1);
        float jobThreshold = 0;
        std::memcpy(&jobThreshold, &fx.be_DcSetting, 4);
        // Bytes that do not form a finite negative threshold are replaced by -90 before the dialog
        // sees them.
        if (!std::isfinite(jobThreshold) || jobThreshold >= 0) jobThreshold = -90.0f;
        // The dialog takes its starting values from the program settings, so the job's values are
        // written there first; the two saved above go back on cancel.
        svc::app::SetProgramSetting("Effects", "RemoveDCThreshold", double(jobThreshold));
        svc::app::SetProgramSetting("Effects", "RemoveDCStereoSeparate", fx.be_DcOption != 0 ? 1.0 : 0.0);
        RemoveDcChoice choice{};
        if (RunRemoveDcDialog(nullptr, 0, 0, &choice)) {
            const float t = float(choice.dc_Threshold);
            std::memcpy(&fx.be_DcSetting, &t, 4);
            fx.be_DcOption = choice.dc_Separately != 0;
        } else {
            svc::app::SetProgramSetting("Effects", "RemoveDCThreshold", threshold);
            svc::app::SetProgramSetting("Effects", "RemoveDCStereoSeparate", separately);
        }
    }

    // Notifications are sorted in three stages: the job list, then field changes, then button
    // clicks. The job list has to come first, because its selection change carries the same kind
    // of code that OnFieldChange would otherwise receive.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kBaJobsId && code == int(LBN_SELCHANGE)) {
            // The controls still show the old job, so they are stored before the index moves; the
            // other order would write them into the newly selected job.
            Store();
            // The list box answers -1 when nothing is selected, which becomes job 0.
            g_current = std::max(0, int32_t(ui::SendDlgItemMessage(Handle(), kBaJobsId, LB_GETCURSEL, 0, 0)));
            Refresh();
            return true;
        }
        if (code == int(EN_KILLFOCUS) || code == int(EN_CHANGE) || code == int(LBN_SELCHANGE) || code == int(CBN_SELCHANGE))
            return OnFieldChange(i, code) || ui::Dialog::OnCmdMsg(id, code, extra);
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kBaExecuteId: Execute(); return true;
            // Stores the old job before adding, then selects the new one at the end of the list.
            case kBaAddJobId: Store(); AddDefaultJob(); g_current = int32_t(Jobs().size()) - 1; FillJobs(); return true;
            case kBaRemoveJobId:
                // Nothing is stored, as the job goes away. Job() needs at least one entry, so
                // removing the last job puts a fresh default one in its place.
                Jobs().erase(Jobs().begin() + g_current);
                if (Jobs().empty()) AddDefaultJob();
                g_current = 0;
                FillJobs();
                return true;
            case kBaAddFileId: AddFiles(); return true;
            case kBaAddFolderId: AddFolder(); return true;
            case kBaRemoveId: RemoveSelected(); return true;
            // The total size is kept beside the list and has to be reset with it.
            case kBaRemoveAllId: Job().files.clear(); Job().totalSize = 0; Refresh(); return true;
            case kBaSaveListId: SaveList(); return true;
            case kBaFormatSettingsId: FormatSettings(); return true;
            case kBaBrowseId: Browse(); return true;
            case kBaFxSaveId: SavePreset(true); return true;
            case kBaDcSetupId: DcSetup(); return true;
            case kBaDeclipSetupId: DeclipSetup(); return true;
            // Stored first because the setup ends in a Refresh, which would put back old values
            // over choices not yet in the job.
            case kBaStretchSetupId: Store(); StretchSetup(); return true;
            case kBaNoiseSetupId: Store(); NoiseSetup(); return true;
            case kBaStretchId:
                // The setup opens only when the stretch bit is set and the set-up bit is not; with
                // both set the comparison fails and the earlier settings are used.
                Store();
                // Switched on before it was ever set up: the setup at once.
                if ((Job().effects.be_Flags & (kBfxStretch | kBfxStretchSet)) == kBfxStretch) StretchSetup();
                Refresh();
                return true;
            case kBaFmSaveId: SavePreset(false); return true;
            case kBaFxLoadId: LoadPreset(true, ""); return true;
            case kBaMasterLoadId: LoadMasterPreset(); return true;
            case kBaMasterEditId:
                // While the mixer is open for one edit, further clicks are ignored: edit_ holds a
                // single edit.
                if (!editing_) Store(), EditMasterPreset();
                return true;
            case kBaFmLoadId: LoadPreset(false, ""); return true;
            case kBaFxDeleteId: DeletePreset(true); return true;
            case kBaFmDeleteId: DeletePreset(false); return true;
            default: break;
        }
        // Takes in the remaining check boxes and radio buttons by id range; the buttons with an
        // action of their own have returned in the switch above.
        if (i >= kBaNoChangeAmpId && i <= kBaDeleteJobsId) {
            Store();
            Refresh();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Any message can end the edit once the mixer is closed. FinishMasterEdit clears editing_
        // before it asks its question, so messages arriving meanwhile do not start it again.
        if (editing_ && !svc::mixerui::IsMixerWindowOpen()) FinishMasterEdit();
        if (message == WM_NOTIFY && lParam) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (int32_t(h->idFrom) == kBaTabId && h->code == ui::TCN_SELCHANGE) {
                // ShowPage ends in Refresh, so the controls are stored before the page changes.
                Store();
                ShowPage(ui::TabCtrl_GetCurSel(GetDlgItem(kBaTabId)));
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    // Requires a list that is not empty and a valid g_current. The reference is good only until a
    // job is added or removed.
    BatchJob& Job() { return Jobs()[size_t(g_current)]; }
    bool Checked(int32_t id) { return IsDlgButtonChecked(id) == BST_CHECKED; }
    void Check(int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
    void Enable(int32_t id, bool on) { ui::EnableWindow(GetDlgItem(id), on); }
    std::string TextOf(int32_t id) { return GetDlgItemText(id); }
    void SetText(int32_t id, const std::string& text) {
        // Equal text is not written again, as that would reset the caret of a field and raise a
        // change notice for nothing.
        if (TextOf(id) != text) SetDlgItemText(id, text.c_str());
    }

    // The labels are positions, starting with "Job1" for index 0, so removing a job renumbers
    // those after it. Ends in Refresh, so the controls show the job at g_current.
    void FillJobs() {
        HWND list = GetDlgItem(kBaJobsId);
        ui::SendMessage(list, LB_RESETCONTENT, 0, 0);
        for (size_t i = 0; i < Jobs().size(); ++i)
            ui::SendMessage(list, LB_ADDSTRING, 0, LPARAM(("Job" + std::to_string(i + 1)).c_str()));
        ui::SendMessage(list, LB_SETCURSEL, WPARAM(g_current), 0);
        Refresh();
    }
    void FillPresets(int32_t id, const char* ext) {
        HWND box = GetDlgItem(id);
        ui::SendMessage(box, CB_RESETCONTENT, 0, 0);
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code form a missing folder gives an empty range instead of an exception,
        // and the box simply stays empty.
        for (const auto& e : fs::directory_iterator(GetBatchFolder(), ec))
            if (e.path().extension() == ext) names.push_back(e.path().stem().string());
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) ui::SendMessage(box, CB_ADDSTRING, 0, LPARAM(n.c_str()));
    }
    void ShowPage(int page) {
        // Keeps the page inside 0 to 3, also when the tab control reports no selection as -1.
        page_ = std::clamp(page, 0, 3);
        ui::TabCtrl_SetCurSel(GetDlgItem(kBaTabId), page_);
        for (int p = 0; p < 4; ++p)
            for (int32_t id : PageIds(p)) ui::ShowWindow(GetDlgItem(id), p == page_ ? SW_SHOW : SW_HIDE);
        Refresh();
    }

    // ---- the master preset ----

    void LoadRecentMasterPresets() {
        std::vector<std::string>& recent = RecentMasterPresets();
        recent.clear();
        for (int32_t k = 0; k < kRecentMasterPresets; ++k) {
            const std::string key = "MixerPresetPath" + std::to_string(k);
            char value[kMaxPath] = "";
            // The \x01 default tells a missing key from an empty value. A missing key ends the
            // list, while an empty one is skipped, since SaveSettings writes empty values into
            // unused slots.
            svc::settings::IniGetString("BatchEffect", key.c_str(), "\x01", value, int32_t(sizeof value));
            if (std::strcmp(value, "\x01") == 0) break;
            if (*value && std::find(recent.begin(), recent.end(), value) == recent.end()) recent.emplace_back(value);
        }
    }
    // "No Effect" and the recent presets whose files exist (those in the batch folder by name),
    // the job's preset selected (added when its file exists).
    void FillMasterPresets() {
        const std::string current = Job().effects.be_MasterPreset;
        std::vector<std::string>& recent = RecentMasterPresets();
        std::error_code ec;
        if (!current.empty() && fs::is_regular_file(current, ec) &&
            std::find(recent.begin(), recent.end(), current) == recent.end()) {
            recent.insert(recent.begin(), current);
            if (recent.size() > size_t(kRecentMasterPresets)) recent.resize(size_t(kRecentMasterPresets));
        }
        HWND box = GetDlgItem(kBaMasterPresetId);
        ui::SendMessage(box, CB_RESETCONTENT, 0, 0);
        ui::SendMessage(box, CB_ADDSTRING, 0, LPARAM("No Effect"));
        shownMaster_.clear();
        // The batch folder ends in a separator, as PresetPath appends names directly to it.
        // parent_path() strips that separator, so the result can be compared with a preset's own
        // parent folder.
        const fs::path batch = fs::path(GetBatchFolder()).parent_path().lexically_normal();
        int32_t selected = 0;
        for (const std::string& p : recent) {
            // A preset whose file is missing is left out of the box but stays in the recent list,
            // so it shows again when the file is back.
            if (!fs::is_regular_file(p, ec)) continue;
            const fs::path path(p);
            const std::string shown = path.parent_path().lexically_normal() == batch ? path.filename().string() : p;
            ui::SendMessage(box, CB_ADDSTRING, 0, LPARAM(shown.c_str()));
            // Row 0 of the box is "No Effect", so row n belongs to shownMaster_[n - 1].
            // OnFieldChange relies on this when a row is picked.
            shownMaster_.push_back(p);
            // After the push the size equals the row just added: the third preset shown is row 3.
            if (p == current) selected = int32_t(shownMaster_.size());
        }
        ui::SendMessage(box, CB_SETCURSEL, WPARAM(selected), 0);
    }
    // The path goes into a fixed field of the job and is cut to its size, always with a closing
    // zero. An empty path means no master preset.
    void SetMasterPreset(const std::string& path) {
        BatchEffectSettings& fx = Job().effects;
        std::snprintf(fx.be_MasterPreset, sizeof fx.be_MasterPreset, "%s", path.c_str());
        FillMasterPresets();
    }
    // "Load Preset...": a mixer setup file, put first in the recent list and taken by the job.
    void LoadMasterPreset() {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        const std::string current = Job().effects.be_MasterPreset;
        // The file dialog starts at the job's current preset if there is one, else in the folder
        // last used for opening waves.
        if (!current.empty()) {
            std::snprintf(folder, sizeof folder, "%s", fs::path(current).parent_path().string().c_str());
            std::snprintf(name, sizeof name, "%s", fs::path(current).filename().string().c_str());
        } else {
            std::snprintf(folder, sizeof folder, "%s", SettingText("Paths", "OpenWaveDirectory", "").c_str());
        }
        // Title and filter are passed as resource numbers; the filter's number travels in the
        // pointer argument.
        if (!controls::RequestFileName(kLoadMixerTitleId, folder, name,
                                       reinterpret_cast<const char*>(uintptr_t(kMixerFilterId)), 0, nullptr))
            return;
        // The chosen path is delivered in a global buffer, so it is copied at once before another
        // call can write there.
        const std::string path = GlobalPathBuffer;
        std::vector<std::string>& recent = RecentMasterPresets();
        // Erasing before inserting moves a known preset to the front instead of listing it twice.
        recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
        recent.insert(recent.begin(), path);
        if (recent.size() > size_t(kRecentMasterPresets)) recent.resize(size_t(kRecentMasterPresets));
        SetMasterPreset(path);
    }

    // "Edit Preset...": a preview virtual project in the mixer, with the job's preset
    // loaded; once the mixer is closed the edit is saved over the preset, or as a new preset in
    // the batch folder that the job then takes, or dropped.
    void EditMasterPreset() {
        bool created = false;
        ProjektInfo* view = OpenBatchPreviewProject(Job(), &created);
        // The mixer shows virtual projects but not the views of wave projects: a file's preview
        // gives way to an empty "BatchPreview" one (a master preset holds the master only).
        if (view && (view->pi_Kind != kProjektVip || (view->pi_State & kPsVipView))) {
            CloseBatchPreviewProject(view, created);
            view = NewVipDocument("", "BatchPreview", 0, 16, 441000, 44100);
            created = view != nullptr;
        }
        if (!view) {
            ShowMessage("No project to edit the mixer preset on.", kMbOk);
            return;
        }
        const std::string preset = Job().effects.be_MasterPreset;
        std::error_code ec;
        // An empty preset starts from the view's own mixer. A preset whose file is missing or does
        // not load ends the edit before the mixer opens, and the preview project is closed again.
        if (!preset.empty() && (!fs::is_regular_file(preset, ec) || LoadMixerSetup(view, preset.c_str(), -1) != 1)) {
            CloseBatchPreviewProject(view, created);
            ShowMessage(("The mixer preset cannot be loaded:\n" + preset).c_str(), kMbOk);
            return;
        }
        // The mixer shows one project: an open one goes over to the view.
        if (svc::mixerui::IsMixerWindowOpen()) svc::mixerui::ToggleMixerWindow(nullptr);
        svc::mixerui::ToggleMixerWindow(view);
        // Filled before the test below, because FinishMasterEdit takes the view and the preset
        // from here.
        edit_ = MasterEdit{view, created, preset};
        // Without a mixer window there is nothing to wait for, so the edit ends at once and no
        // idle handler is added.
        if (!svc::mixerui::IsMixerWindowOpen()) {
            FinishMasterEdit();
            return;
        }
        // The question comes once the mixer is closed: the dialog looks at the next message it
        // gets, and going idle with the mixer gone sends it one.
        editing_ = true;
        // EndMasterEditWait undoes both steps made here: the handler and the released windows.
        ui::AddIdleHandler(&MasterEditIdle, this);
        // The mixer takes input while this dialog waits for it.
        BlockOtherWindows(false);
    }
    static void MasterEditIdle(void* self) {
        auto* d = static_cast<CBatchProcessing*>(self);
        // WM_NULL has no effect of its own; it only makes WindowProc run, where the closed mixer
        // is noticed.
        if (!svc::mixerui::IsMixerWindowOpen()) ui::PostMessage(d->Handle(), WM_NULL, 0, 0);
    }
    // Does nothing when no edit is waiting, so the destructor, OnCancel and FinishMasterEdit can
    // each call it without asking first.
    void EndMasterEditWait() {
        if (!editing_) return;
        editing_ = false;
        ui::RemoveIdleHandler(&MasterEditIdle, this);
        BlockOtherWindows(true);
    }
    void FinishMasterEdit() {
        EndMasterEditWait();
        ProjektInfo* view = edit_.view;
        const std::string preset = edit_.preset;
        const std::string shown = preset.empty() ? "" : " \"" + fs::path(preset).filename().string() + "\"";
        char text[kMaxPath + 200];
        std::snprintf(text, sizeof text,
                      "Would you save your changes to the mixer preset%s?\n\nOnly saved setups can be used in the batch "
                      "processing !",
                      shown.c_str());
        // "&Save project", "Do&n\u00b4t save", "Project save as..."; without a preset only the last.
        constexpr int32_t kSaveProjectId = 21281, kDontSaveId = 21282, kSaveAsId = 21293, kSaveMixerTitleId = 20001;
        // Both questions are brought to one set of answers: IDOK saves over the preset, IDIGNORE
        // saves under a new name and anything else drops the edit. Without a preset there is
        // nothing to overwrite, so IDOK cannot come up.
        const int32_t answer = preset.empty() ? (AskTwoChoices(text, kSaveAsId, kDontSaveId, nullptr, 0) == 1 ? IDIGNORE : IDCANCEL)
                                              : AskThreeChoices(text, kSaveProjectId, kDontSaveId, kSaveAsId);
        if (answer == IDOK) {
            if (SaveMixerSetup(view, preset.c_str(), -1) != 1) ShowMessage(("The preset cannot be written to\n" + preset).c_str(), kMbOk);
        } else if (answer == IDIGNORE) {
            char folder[kMaxPath] = "", name[kMaxPath] = "";
            std::snprintf(folder, sizeof folder, "%s", GetBatchFolder().c_str());
            std::snprintf(name, sizeof name, "%s", preset.empty() ? "" : fs::path(preset).filename().string().c_str());
            if (controls::RequestFileName(kSaveMixerTitleId, folder, name,
                                          reinterpret_cast<const char*>(uintptr_t(kMixerFilterId)), 0, nullptr)) {
                fs::path path(GlobalPathBuffer);
                // The ending is appended and not exchanged, and case is ignored: "Master" becomes
                // "Master.mix", "Master.MIX" stays, and "Master.v2" becomes "Master.v2.mix".
                if (Lower(path.extension().string()) != ".mix") path += ".mix";
                // The recent list and the job take the new path only after the file was written,
                // so a failed save leaves the job's preset as it was.
                if (SaveMixerSetup(view, path.string().c_str(), -1) == 1) {
                    std::vector<std::string>& recent = RecentMasterPresets();
                    recent.erase(std::remove(recent.begin(), recent.end(), path.string()), recent.end());
                    recent.insert(recent.begin(), path.string());
                    if (recent.size() > size_t(kRecentMasterPresets)) recent.resize(size_t(kRecentMasterPresets));
                    SetMasterPreset(path.string());
                } else {
                    ShowMessage(("The preset cannot be written to\n" + path.string()).c_str(), kMbOk);
                }
            }
        }
        // The project may have been closed while the mixer was open, so the pointer is checked
        // before it is used.
        if (IsProjektOpen(view)) CloseBatchPreviewProject(view, edit_.created);
        // Drops the view pointer, which no longer belongs to an edit.
        edit_ = MasterEdit{};
        Refresh();
    }

    // The job's settings into the controls.
    void Refresh() {
        // Filling the controls raises change notices. While this is set, OnFieldChange and Store
        // return at once, so half-filled controls are not read back into the job.
        refreshing_ = true;
        BatchJob& j = Job();
        HWND files = GetDlgItem(kBaFilesId);
        ui::SendMessage(files, LB_RESETCONTENT, 0, 0);
        for (const std::string& f : j.files) ui::SendMessage(files, LB_ADDSTRING, 0, LPARAM(f.c_str()));
        char status[200];
        std::snprintf(status, sizeof status, "  %d file(s)      Complete size: %s      Selected size: %s", int(j.files.size()),
                      SizeText(j.totalSize).c_str(), SizeText(0).c_str());
        SetText(kBaStatusId, status);

        const BatchEffectSettings& fx = j.effects;
        // The three choices derive from two flags: neither set means no change, and normalizing
        // wins if both are set.
        Check(kBaNoChangeAmpId, !(fx.be_Flags & (kBfxNormalize | kBfxVolume)));
        Check(kBaNormalizeId, fx.be_Flags & kBfxNormalize);
        Check(kBaVolumeId, (fx.be_Flags & kBfxVolume) && !(fx.be_Flags & kBfxNormalize));
        char text[64];
        // The level is a factor of full scale shown twice: 0.5 appears as 50.0 percent and as
        // -6.02 dB.
        std::snprintf(text, sizeof text, "%.1f", double(fx.be_NormLevel) * 100.0);
        SetText(kBaPercentId, text);
        // A level of 0 has no logarithm, so its dB field is left blank.
        if (fx.be_NormLevel > 0) std::snprintf(text, sizeof text, "%4.2f", 20.0 * std::log10(double(fx.be_NormLevel)));
        else text[0] = 0;
        SetText(kBaNormDbId, text);
        // A factor of 1 shows as +0.00 dB. A factor of 0 or less has no dB value and shows as -90.
        std::snprintf(text, sizeof text, "%+.2f", fx.be_Volume > 0 ? 20.0 * std::log10(double(fx.be_Volume)) : -90.0);
        SetText(kBaVolumeDbId, text);
        Enable(kBaPercentId, fx.be_Flags & kBfxNormalize);
        Enable(kBaNormDbId, fx.be_Flags & kBfxNormalize);
        Enable(kBaVolumeDbId, fx.be_Flags & kBfxVolume);
        Check(kBaFadeInId, fx.be_Flags & kBfxFadeIn);
        Check(kBaFadeOutId, fx.be_Flags & kBfxFadeOut);
        // Samples to milliseconds at the fixed 44100 Hz: 2205 * 1000 / 44100 = 50. The 64-bit
        // product matters, as 32 bits would overflow beyond about 48 seconds.
        SetText(kBaFadeInLenId, std::to_string(int64_t(fx.be_FadeIn) * 1000 / 44100));
        SetText(kBaFadeOutLenId, std::to_string(int64_t(fx.be_FadeOut) * 1000 / 44100));
        FillMasterPresets();
        Check(kBaStretchId, fx.be_Flags & kBfxStretch);
        Check(kBaDeclipId, fx.be_Flags & kBfxDeclip);
        Check(kBaDcId, fx.be_Flags & kBfxDcOffset);
        Check(kBaNoiseId, fx.be_Flags & kBfxNoise);

        const BatchFormatSettings& fm = j.format;
        const bool change = fm.bf_Flags & kBfmFormat;
        Check(kBaKeepFormatId, !change);
        Enable(kBaFormatListId, change);
        Enable(kBaFormatSettingsId, change);
        // Stays -1 for a kind that is not in the table, which leaves the list without a selection.
        int32_t index = -1;
        for (size_t k = 0; k < std::size(kExportKinds); ++k)
            if (kExportKinds[k] == fm.bf_Kind) index = int32_t(k);
        ui::SendDlgItemMessage(Handle(), kBaFormatListId, LB_SETCURSEL, WPARAM(change ? index : -1), 0);
        SetText(kBaFormatTextId, FormatDescription());
        const bool plainWave = fm.bf_Kind == kKindWave && !j.exporter;
        // Bit width can be chosen when its "No change" is off and the target is either the
        // source's format or plain WAVE. Once an exporter has been set up, the width comes from
        // its own settings and the buttons are greyed.
        const bool bitsFree = (fm.bf_Flags & kBfmBits) && (!change || plainWave);
        // Same rule as for the bits, except that AIFF also allows a choice of channels.
        const bool channelsFree = (fm.bf_Flags & kBfmChannels) && (!change || plainWave || fm.bf_Kind == kKindAiff);
        Check(kBaKeepBitsId, !(fm.bf_Flags & kBfmBits));
        const uint32_t bitFlags[] = {kBfm8, kBfm16, kBfm24, kBfmFloat};
        for (int k = 0; k < 4; ++k) {
            Check(kBa8Id + k, fm.bf_Flags & bitFlags[k]);
            Enable(kBa8Id + k, bitsFree);
        }
        Check(kBaKeepChannelsId, !(fm.bf_Flags & kBfmChannels));
        for (int k = 0; k < 4; ++k) {
            Check(kBaStereoId + k, fm.bf_ChannelMode == k);
            Enable(kBaStereoId + k, channelsFree);
        }
        Check(kBaKeepRateId, !(fm.bf_Flags & kBfmRate));
        SetText(kBaRateId, std::to_string(fm.bf_Rate));
        Enable(kBaRateId, fm.bf_Flags & kBfmRate);
        const uint32_t quality[] = {0, kBfmHigh, kBfmVeryHigh, kBfmUltra1, kBfmUltra2};
        for (int k = 0; k < 5; ++k) {
            Check(kBaStandardId + k, (fm.bf_Flags & kBfmQualityMask) == quality[k]);
            Enable(kBaStandardId + k, fm.bf_Flags & kBfmRate);
        }

        const uint32_t mode = j.destFlags & kBdModeMask;
        Check(kBaReplaceId, mode == kBdReplace);
        Check(kBaBesideId, mode == kBdBeside);
        Check(kBaToFolderId, mode == kBdFolder);
        SetText(kBaFolderId, j.destFolder);
        Enable(kBaFolderId, mode == kBdFolder);
        Enable(kBaBrowseId, mode == kBdFolder);
        // In replace mode the fields show nothing, but the job keeps its prefix and suffix, so
        // they return when another mode is picked. OnFieldChange ignores the empty texts for the
        // same reason.
        SetText(kBaPrefixId, mode == kBdReplace ? "" : j.prefix);
        SetText(kBaSuffixId, mode == kBdReplace ? "" : j.suffix);
        Enable(kBaPrefixId, mode != kBdReplace);
        Enable(kBaSuffixId, mode != kBdReplace);
        // In replace mode the box is shown checked and greyed whatever the job's own bit says.
        // Store must not take this forced state for the user's choice.
        Check(kBaDeleteSourcesId, mode == kBdReplace || (j.destFlags & kBdDeleteSources));
        Enable(kBaDeleteSourcesId, mode != kBdReplace);
        // Outside the folder mode this box is forced on as well, again without touching the job's
        // bit.
        Check(kBaSubFoldersId, mode != kBdFolder || (j.destFlags & kBdSubFolders));
        Enable(kBaSubFoldersId, mode == kBdFolder);
        // Bit 0 means that jobs are kept after a run, the opposite of what the box says.
        Check(kBaDeleteJobsId, !(flags_ & 1));
        refreshing_ = false;
    }

    // The controls into the job (buttons and texts that were taken).
    void Store() {
        if (refreshing_) return;
        BatchJob& j = Job();
        uint32_t& f = j.effects.be_Flags;
        // Clears just the bits these controls stand for. kBfxStretchSet is left alone, as no
        // control shows it.
        f &= ~uint32_t(kBfxNormalize | kBfxVolume | kBfxFadeIn | kBfxFadeOut | kBfxStretch | kBfxDeclip | kBfxDcOffset | kBfxNoise);
        if (Checked(kBaNormalizeId)) f |= kBfxNormalize;
        else if (Checked(kBaVolumeId)) f |= kBfxVolume;
        if (Checked(kBaFadeInId)) f |= kBfxFadeIn;
        if (Checked(kBaFadeOutId)) f |= kBfxFadeOut;
        if (Checked(kBaStretchId)) f |= kBfxStretch;
        if (Checked(kBaDeclipId)) f |= kBfxDeclip;
        if (Checked(kBaDcId)) f |= kBfxDcOffset;
        if (Checked(kBaNoiseId)) f |= kBfxNoise;

        uint32_t& g = j.format.bf_Flags;
        // The boxes read "No change", so the sense is turned round: a checked box clears the bit
        // and an unchecked one sets it.
        auto keep = [&](int32_t id, uint32_t bit) { g = Checked(id) ? g & ~bit : g | bit; };
        keep(kBaKeepFormatId, kBfmFormat);
        keep(kBaKeepRateId, kBfmRate);
        keep(kBaKeepBitsId, kBfmBits);
        keep(kBaKeepChannelsId, kBfmChannels);
        const uint32_t bitFlags[] = {kBfm8, kBfm16, kBfm24, kBfmFloat};
        // The old width bits are replaced only when a button is checked; with none checked the job
        // keeps what it had.
        for (int k = 0; k < 4; ++k)
            if (Checked(kBa8Id + k)) g = (g & ~uint32_t(kBfmBitsMask)) | bitFlags[k];
        for (int k = 0; k < 4; ++k)
            if (Checked(kBaStereoId + k)) j.format.bf_ChannelMode = k;
        const uint32_t quality[] = {0, kBfmHigh, kBfmVeryHigh, kBfmUltra1, kBfmUltra2};
        for (int k = 0; k < 5; ++k)
            if (Checked(kBaStandardId + k)) g = (g & ~uint32_t(kBfmQualityMask)) | quality[k];

        uint32_t& d = j.destFlags;
        // With no button checked the folder mode is taken, so a job always has a mode.
        const uint32_t mode = Checked(kBaReplaceId) ? kBdReplace : Checked(kBaBesideId) ? kBdBeside : kBdFolder;
        const uint32_t was = d & kBdModeMask;
        d = (d & ~uint32_t(kBdModeMask)) | mode;
        // Read only when the mode did not change. On a switch from replace to folder the box still
        // shows its forced check, and reading it would turn on the deletion of sources, which the
        // user never chose.
        if (was == mode && mode != kBdReplace) d = Checked(kBaDeleteSourcesId) ? d | kBdDeleteSources : d & ~uint32_t(kBdDeleteSources);
        if (was == mode && mode == kBdFolder) d = Checked(kBaSubFoldersId) ? d | kBdSubFolders : d & ~uint32_t(kBdSubFolders);
        flags_ = Checked(kBaDeleteJobsId) ? flags_ & ~1u : flags_ | 1u;
    }

    // Takes a changed field into the job; true means handled. Edit fields report each keystroke
    // and once more on leaving. Values are mostly taken while typing, but the tidy rewrite by
    // Refresh waits until the field is left, so it does not disturb typing.
    bool OnFieldChange(int32_t id, int code) {
        if (refreshing_) return false;
        BatchJob& j = Job();
        const std::string text = TextOf(id);
        const bool leave = code == int(EN_KILLFOCUS);
        switch (id) {
            case kBaPercentId:
            case kBaNormDbId: {
                // An emptied field is not read as 0; the job keeps its last level while the user
                // types a new one.
                if (text.empty()) return true;
                const double v = std::atof(text.c_str());
                // Both fields set the same factor: 50 percent gives 0.5, and -6 dB gives 10 to the
                // power -0.3, about 0.501.
                const double level = id == kBaPercentId ? v * 0.01 : std::pow(10.0, v * 0.05);
                // Accepts factors from 0 up to just under 10, which is 20 dB; anything else leaves
                // the job's level alone.
                if (level >= 0 && level < 10) j.effects.be_NormLevel = float(level);
                if (leave) Refresh();
                return true;
            }
            case kBaVolumeDbId: {
                const double gain = std::pow(10.0, std::atof(text.c_str()) * 0.05);
                // Taken only on leaving, since a half-typed value such as "-" would read as 0 dB.
                // +6 dB becomes about 1.995, and factors from 10000 (80 dB) on are refused.
                if (leave && gain >= 0 && gain < 10000) j.effects.be_Volume = float(gain);
                if (leave) Refresh();
                return true;
            }
            case kBaFadeInLenId:
            case kBaFadeOutLenId:
                if (leave) {
                    // The reverse of the conversion in Refresh: 50 ms * 44.1 = 2205 samples. The
                    // clamp to one hour gives at most 158760000, which fits 32 bits.
                    const int32_t samples = int32_t(std::clamp(std::atof(text.c_str()), 0.0, 3.6e6) * 44.1);
                    (id == kBaFadeInLenId ? j.effects.be_FadeIn : j.effects.be_FadeOut) = samples;
                }
                return true;
            case kBaRateId: {
                const long rate = std::strtol(text.c_str(), nullptr, 10);
                // Only rates from 8000 to 999999 count, so the beginnings of a number, such as
                // "44" on the way to 44100, leave the job's rate as it was.
                if (rate > 7999 && rate < 1000000) j.format.bf_Rate = int32_t(rate);
                return true;
            }
            case kBaFormatListId: {
                const int32_t k = int32_t(ui::SendDlgItemMessage(Handle(), kBaFormatListId, LB_GETCURSEL, 0, 0));
                if (k >= 0 && k < int32_t(std::size(kExportKinds))) {
                    j.format.bf_Kind = kExportKinds[k];
                    // An exporter that was set up belongs to the kind it was made for, so choosing
                    // a kind drops it together with its settings.
                    j.exporter.reset();
                    Refresh();
                }
                return true;
            }
            case kBaFolderId: j.destFolder = text; return true;
            case kBaPrefixId:
                if ((j.destFlags & kBdModeMask) != kBdReplace) j.prefix = text;
                return true;
            case kBaSuffixId:
                if ((j.destFlags & kBdModeMask) != kBdReplace) j.suffix = text;
                return true;
            case kBaMasterPresetId: {
                // Other codes from this box are declined and go on to the base class.
                if (code != int(CBN_SELCHANGE)) return false;
                const int sel = int(ui::SendDlgItemMessage(Handle(), kBaMasterPresetId, CB_GETCURSEL, 0, 0));
                // Row 0, "No Effect", gives an empty path; row n is entry n - 1 of the presets
                // shown.
                SetMasterPreset(sel > 0 && size_t(sel) <= shownMaster_.size() ? shownMaster_[size_t(sel - 1)] : "");
                return true;
            }
            case kBaFxPresetsId:
            case kBaFmPresetsId:
                if (code == int(CBN_SELCHANGE)) {
                    char name[kMaxPath] = "";
                    const auto sel = ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0);
                    if (sel >= 0) ui::SendDlgItemMessage(Handle(), id, CB_GETLBTEXT, WPARAM(sel), LPARAM(name));
                    // Picking a preset loads it at once. The box shows names without ending, so
                    // the path is put together again from the batch folder and the ending that
                    // belongs to the box.
                    if (name[0]) LoadPreset(id == kBaFxPresetsId, PresetPath(name, id == kBaFxPresetsId ? ".bte" : ".btf"));
                }
                return true;
            default: return false;
        }
    }

    // Steps are powers of 1024: 1536 bytes read "1.50 KB", and below 1024 the plain count is
    // shown.
    static std::string SizeText(uint64_t bytes) {
        char t[64];
        if (bytes >= 1024ull * 1024) std::snprintf(t, sizeof t, "%.2f MB", double(bytes) / 1048576.0);
        else if (bytes >= 1024) std::snprintf(t, sizeof t, "%.2f KB", double(bytes) / 1024.0);
        else std::snprintf(t, sizeof t, "%d Bytes", int(bytes));
        return t;
    }
    std::string FormatDescription() {
        BatchJob& j = Job();
        if (!(j.format.bf_Flags & kBfmFormat)) return "";
        if (!j.exporter) return GetExportKindName(j.format.bf_Kind);
        ExportDescription d{};
        j.exporter->Describe(&d, nullptr);
        // The text lies in a fixed array filled by the exporter, so its last byte is zeroed before
        // it is used as a string.
        d.ed_Text[sizeof d.ed_Text - 1] = 0;
        return (d.ed_Valid & kEdDescription) ? d.ed_Text : GetExportKindName(j.format.bf_Kind);
    }

    void AddPaths(const std::vector<std::string>& paths) {
        std::vector<std::string> midi;
        // Paths the call puts into the third list are shown to the user one by one afterwards, so
        // one wrong file does not keep the others out.
        for (const std::string& p : paths) AddBatchSource(&Job(), p, &midi);
        for (const std::string& m : midi) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, "%s\n\n\"%s\"", "Wrong File Format...", m.c_str());
            ShowMessage(text, kMbOk);
        }
        Refresh();
    }
    void AddFiles() {
        char folder[kMaxPath] = "";
        int32_t filter = 0;
        std::vector<std::string> paths;
        if (controls::RequestFileNames(1061, folder, reinterpret_cast<const char*>(intptr_t(1061)), &filter, &paths)) AddPaths(paths);
    }
    // The folder the file dialog shows when OK takes its name "*" (typing a folder's name opens it).
    bool AskFolder(int32_t titleId, std::string* chosen) {
        char folder[kMaxPath] = "";
        char name[kMaxPath] = "*";
        if (!controls::RequestFileNameFilter(titleId, folder, name, "Folders|*|")) return false;
        *chosen = folder;
        return !chosen->empty();
    }
    void AddFolder() {
        std::string folder;
        // A folder goes the same way as a single file; AddBatchSource receives its path unchanged.
        if (AskFolder(1064, &folder)) AddPaths({folder});
    }
    void Browse() {
        std::string folder;
        if (!AskFolder(1064, &folder)) return;
        Job().destFolder = folder;
        Refresh();
    }
    void RemoveSelected() {
        HWND list = GetDlgItem(kBaFilesId);
        const int n = int(ui::SendMessage(list, LB_GETSELCOUNT, 0, 0));
        // Covers an empty selection as well as the list box's negative error answer, so the vector
        // below is never given a negative size.
        if (n <= 0) return;
        std::vector<int32_t> sel(static_cast<size_t>(n));
        ui::SendMessage(list, LB_GETSELITEMS, WPARAM(n), LPARAM(sel.data()));
        // Sorted downwards, because each removal shifts the entries behind it: taking out 5 before
        // 2 leaves index 2 right, while the other order would hit the wrong file.
        std::sort(sel.rbegin(), sel.rend());
        for (int32_t i : sel) RemoveBatchFile(&Job(), size_t(i));
        Refresh();
    }
    bool AskTarget(int32_t titleId, const char* filter, const char* defaultName, const char* ext, std::string* path,
                   const std::string& startFolder) {
        char folder[kMaxPath] = "";
        char name[kMaxPath] = "";
        std::snprintf(folder, sizeof folder, "%s", startFolder.c_str());
        std::snprintf(name, sizeof name, "%s", defaultName);
        if (!controls::RequestFileNameFilter(titleId, folder, name, filter)) return false;
        fs::path p = fs::path(folder) / name;
        // Case is ignored, so "list.m3u" passes for ".M3U"; a name with another ending gets the
        // wanted one appended.
        if (Lower(p.extension().string()) != Lower(ext)) p += ext;
        std::error_code ec;
        // Tested after the ending was added, so the question concerns the file that will really be
        // written. Any answer but OK cancels.
        if (fs::exists(p, ec)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, "The project\n%s\nalready exists!", p.string().c_str());
            if (ShowMessage(text, kMbOkCancel) != IDOK) return false;
        }
        *path = p.string();
        return true;
    }
    static std::string Lower(std::string s) {
        // tolower needs a value in the unsigned char range; a negative char from an accented
        // letter would be undefined.
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    void SaveList() {
        std::string path;
        if (!AskTarget(1075, "Playlist (*.m3u)|*.m3u|All Files (*.*)|*.*||", "", ".M3U", &path, "")) return;
        if (!SaveBatchList(Job(), path)) ShowMessage(("The list cannot be written to\n" + path).c_str(), kMbOk);
    }
    void SavePreset(bool effects) {
        // The preset is written from the job, so what the controls show is stored there first.
        Store();
        if (effects && (Job().effects.be_Flags & kBfxNoise))
            ShowMessage("Attention:\nNoise reduction settings aren't stored in batch processor preset.\n\nPlease use the preset "
                        "mechanism of the noise reduction dialog.",
                        kMbOk);
        std::string path;
        if (!AskTarget(effects ? 1075 : 1075, effects ? "*.bte|*.bte||" : "*.btf|*.btf||", effects ? "Preset.bte" : "Preset.btf",
                       effects ? ".bte" : ".btf", &path, GetBatchFolder()))
            return;
        const bool ok = effects ? WriteBatchEffectPreset(path, Job().effects) : WriteBatchFormatPreset(path, Job());
        if (!ok) ShowMessage(("The preset cannot be written to\n" + path).c_str(), kMbOk);
        // The user may have saved into the batch folder, so both boxes are read from disk again.
        FillPresets(kBaFxPresetsId, ".bte");
        FillPresets(kBaFmPresetsId, ".btf");
    }
    // An empty path asks for the file; the preset boxes pass a complete path and skip the
    // question.
    void LoadPreset(bool effects, std::string path) {
        if (path.empty()) {
            char folder[kMaxPath] = "";
            char name[kMaxPath] = "";
            std::snprintf(folder, sizeof folder, "%s", GetBatchFolder().c_str());
            if (!controls::RequestFileNameFilter(1064, folder, name, effects ? "*.bte|*.bte||" : "*.btf|*.btf||")) return;
            path = (fs::path(folder) / name).string();
        }
        const int32_t r = effects ? ReadBatchEffectPreset(path, &Job().effects) : ReadBatchFormatPreset(path, &Job());
        // The readers answer below 0 for a file of the wrong kind and 0 for one that cannot be
        // read; only a positive result counts as loaded.
        if (r < 0) ShowMessage("Wrong File Format...", kMbOk);
        else if (r == 0) ShowMessage(("The preset cannot be read:\n" + path).c_str(), kMbOk);
        Refresh();
    }
    void DeletePreset(bool effects) {
        const int32_t id = effects ? kBaFxPresetsId : kBaFmPresetsId;
        char name[kMaxPath] = "";
        const auto sel = ui::SendDlgItemMessage(Handle(), id, CB_GETCURSEL, 0, 0);
        if (sel < 0) return;
        ui::SendDlgItemMessage(Handle(), id, CB_GETLBTEXT, WPARAM(sel), LPARAM(name));
        if (!name[0] || ShowMessage("The preset will be deleted! Are you sure?", kMbOkCancel) != IDOK) return;
        std::error_code ec;
        fs::remove(PresetPath(name, effects ? ".bte" : ".btf"), ec);
        // The box is filled from the folder again and not just shortened, so a preset that could
        // not be removed still appears.
        FillPresets(id, effects ? ".bte" : ".btf");
    }
    void FormatSettings() {
        BatchJob& j = Job();
        // Remembers whether the exporter was made by this call, which decides below what happens
        // to it on a negative result.
        const bool created = !j.exporter;
        if (created) j.exporter.reset(CreateExporter(j.format.bf_Kind));
        if (!j.exporter) {
            ShowMessage(ExportUnavailableText(j.format.bf_Kind) ? ExportUnavailableText(j.format.bf_Kind) : "No exporter", kMbOk);
            return;
        }
        // A sample feed for the settings dialog: 16-bit stereo at 44100 Hz, so 4 bytes a frame and
        // 44100 * 4 = 176400 bytes a second.
        const ReaderWaveFormat pcm{1, 2, 44100, 176400, 4, 16, 0};
        j.exporter->SetStreamInfo(&pcm, 0);
        const int32_t r = j.exporter->Configure(nullptr, nullptr, kCfNoPcmTargets);
        // A result of 1 always drops the exporter, and the job goes back to the plain kind. A
        // negative one drops it only if it was just made, so settings confirmed earlier survive a
        // cancelled dialog.
        if (r == 1 || (r < 0 && created)) j.exporter.reset();
        Refresh();
    }

    // Checks and prepares all jobs before any of them runs. run and ran grow together: ran keeps
    // the list positions of the jobs taken, since jobs without files are passed over.
    void Execute() {
        Store();
        std::vector<BatchRunJob> run;
        std::vector<size_t> ran;
        for (size_t i = 0; i < Jobs().size(); ++i) {
            if (Jobs()[i].files.empty()) continue;
            // The worker gets this snapshot and not an entry of the list the dialog goes on using.
            BatchRunJob r = SnapshotBatchJob(Jobs()[i]);
            if (r.effects.be_Flags & kBfxStretch) {
                // The stretch processor copies the dialog's settings: the job's words for the
                // moment it is made.
                uint32_t dialog[kResamBatchWords];
                // The dialog's own words are saved and put back right after the step is made, so
                // running a batch does not change what the stretch dialog shows next.
                GetResamBatchWords(dialog);
                SetResamBatchWords(r.effects.be_Stretch);
                r.stretch = MakeBatchStep(kStretchEffectNumber);
                SetResamBatchWords(dialog);
            }
            std::error_code ec;
            if (r.effects.be_MasterPreset[0] && fs::is_regular_file(r.effects.be_MasterPreset, ec)) {
                // Made here and not in the worker, because the step's window has to belong to the
                // ui thread.
                auto master = std::make_shared<MasterPresetStep>(r.effects.be_MasterPreset);
                if (master->Ready()) r.master = master;
            }
            const std::string refused = CheckBatchJob(r);
            // One refused job stops the whole run, earlier accepted ones included; nothing has
            // been processed at this point.
            if (!refused.empty()) {
                ShowMessage(("Job" + std::to_string(i + 1) + ": " + refused).c_str(), kMbOk);
                return;
            }
            run.push_back(std::move(r));
            ran.push_back(i);
        }
        if (run.empty()) return;
        BatchRunResult result;
        {
            // The inner scope destroys the progress window, and with it joins the worker, before
            // any message about the result appears.
            CBatchProgress progress(std::move(run), Handle());
            progress.DoModal();
            result = progress.result;
        }
        if (result.aborted) ShowMessage("Action was aborted by the user !", kMbOk);
        if (!result.failures.empty()) {
            std::string text = "These files were not processed:\n";
            // Lists at most 20 names so that the message stays on the screen: 25 failures show 20
            // lines and then dots.
            for (size_t k = 0; k < result.failures.size() && k < 20; ++k) text += "\n" + result.failures[k];
            if (result.failures.size() > 20) text += "\n...";
            ShowMessage(text.c_str(), kMbOk);
        }
        // Finished jobs leave the list when asked (only a run without abort or failures).
        if (!(flags_ & 1) && !result.aborted && result.failures.empty()) {
            // Positions were gathered in rising order, so erasing backwards keeps the rest valid:
            // for 0 and 2, job 2 goes first and job 0 is still in place.
            for (auto it = ran.rbegin(); it != ran.rend(); ++it) Jobs().erase(Jobs().begin() + std::ptrdiff_t(*it));
            // Keeps the list from becoming empty, which Job() depends on; the index is reset
            // because the old one may lie past the end.
            if (Jobs().empty()) AddDefaultJob();
            g_current = 0;
            FillJobs();
        }
    }

    void SaveSettings() {
        // Every recent master preset goes back, from key 0 on.
        const std::vector<std::string>& recent = RecentMasterPresets();
        for (int32_t k = 0; k < kRecentMasterPresets; ++k) {
            const std::string key = "MixerPresetPath" + std::to_string(k);
            // Unused slots are overwritten with empty values so that old entries do not come back:
            // with 3 presets, keys 0 to 2 hold paths and 3 to 19 are empty.
            if (size_t(k) < recent.size()) svc::settings::IniWriteString("BatchEffect", key.c_str(), recent[size_t(k)].c_str());
            else svc::settings::IniWriteString("BatchEffect", key.c_str(), "");
        }
        WriteInt("BatchProcessing", "Flags", flags_);
        // Only the selected job's values are saved. AddDefaultJob reads them back as the starting
        // values of new jobs.
        const BatchJob& j = Job();
        WriteInt("BatchEffect", "FadeInLen", j.effects.be_FadeIn);
        WriteInt("BatchEffect", "FadeOutLen", j.effects.be_FadeOut);
        WriteInt("BatchExport", "Flags", j.destFlags);
        svc::settings::IniWriteString("BatchExport", "ExportPath", j.destFolder.c_str());
        svc::settings::IniWriteString("BatchExport", "Prefix", j.prefix.c_str());
        svc::settings::IniWriteString("BatchExport", "Suffix", j.suffix.c_str());
    }

    // The state of one open mixer edit: the view shown, whether it has to be closed afterwards,
    // and the preset that was loaded, empty if there was none.
    struct MasterEdit {
        ProjektInfo* view = nullptr;
        bool created = false;
        std::string preset;
    };
    MasterEdit edit_;
    bool editing_ = false;
    int page_ = 0;
    // Full paths behind the rows of the master preset box, without the first row; rebuilt on every
    // fill.
    std::vector<std::string> shownMaster_;
    bool refreshing_ = false;
    // Dialog-wide options, saved under "BatchProcessing" and not part of any job.
    uint32_t flags_ = 0;
};

}  // namespace

void RunBatchProcessingDialog() {
    // The templates must exist before the dialog is shown; later calls return at once.
    RegisterBatchDialogs();
    CBatchProcessing dlg;
    dlg.DoModal();
}

// Zero until the dialog has been opened for the first time; from then on the list holds at least
// one job.
int32_t BatchJobCount() { return int32_t(Jobs().size()); }

std::string BatchJobMasterPreset() {
    // Can be asked without the dialog ever having been opened, hence the test for an empty list;
    // the index is clamped as in OnInitDialog.
    return Jobs().empty() ? std::string() : std::string(Jobs()[size_t(std::clamp(g_current, 0, int32_t(Jobs().size()) - 1))].effects.be_MasterPreset);
}
