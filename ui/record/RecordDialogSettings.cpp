// The record dialog's format and target settings: rate, channels, bits, file format and its
// options, HD or RAM target, the record project's name and path, the record device, the check
// boxes writing flag words, the track steps and the edits.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/FileDialogs.h"
#include "controls/services/MixerUiService.h"
#include "controls/WindowText.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SettingsService.h"
#include "edit/ProjectOps.h"
#include "edit/TrackProperties.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "media/Exporter.h"
#include "platform/base/File.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordDialog.h"
#include "ui/record/RecordDialogImpl.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"

using namespace pbdlg;

namespace recdlg {

namespace {

// Folder kinds for the settings service. The HD kind is read in RecordFolderPath and written once
// a record name is accepted; the VIP kind is only read here, and a chosen VIP folder is kept in
// rg_VipFolder.
constexpr int32_t kHdFolderKind = 43;
// String resource ids, not pointers. The file dialogs get them cast to const char* in the filter
// argument, so these values must never be dereferenced as text.
constexpr int32_t kStrRamFilter = 21263;
constexpr int32_t kStrVipFilter = 21264;
constexpr int32_t kVipFolderKind = 36;
constexpr uint32_t kFlags2ZeroLatency = kRf2DirectMonitor;

// A null project gives false, so callers need no check of their own and fall into their branch for
// having no VIP.
bool RecordDialogSettingsIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

}  // namespace

// Cuts at the last dot only when it lies behind the last slash: "/a.b/take" becomes
// "/a.b/take.HDP", and "NEW1.HDP" becomes "NEW1.RAP". A name without a dot just gains the
// extension. ext carries its own dot, and path must be a buffer of kMaxPath bytes, because the
// append is limited by that size.
void ReplaceExtension(char* path, const char* ext) {
    char* slash = std::strrchr(path, '/');
    char* dot = std::strrchr(path, '.');
    if (dot && (!slash || dot > slash)) *dot = 0;
    std::strncat(path, ext, kMaxPath - std::strlen(path) - 1);
}

// Reads the stored word afresh so that the other bits survive, then writes the result to the
// setting and to IoSettings.Flags4. Both copies have to change together, or the live settings and
// the stored ones would disagree.
void CRecordDialog::SetFlags4Bit(uint32_t bit, bool on) {
    const uint32_t w = FactorsWord("Flags4");
    const uint32_t v = on ? (w | bit) : (w & ~bit);
    SetFactorsWord("Flags4", v);
    IoSettings.Flags4 = v;
}

// ---- opening ---------------------------------------------------------------------------

void CRecordDialog::InitSettings() {
    // Target and bits: a wave project decides them itself.
    if (RecordDialogSettingsIsVip(project_)) {
        // The first armed track decides for the whole dialog. With no armed track ram_ keeps the
        // value it had.
        if (SampleInfo* t = GetFirstArmedTrack(project_, nullptr)) ram_ = (t->si_Flags & kTrackRamTake) ? 1 : 0;
    } else if (WaveProject()) {
        ram_ = (project_->pi_Format & kSfRam) ? 1 : 0;
    }
    // 24 bit is asked before float. In a wave project the first track overrules both flags, and
    // any depth other than 24 or 32 counts as 16.
    int32_t bits = (FactorsWord("Flags4") & kRf4Takes24) ? 24 : (FactorsWord("Flags") & kRfFloatTakes) ? 32 : 16;
    if (WaveProject())
        if (SampleInfo* first = FirstTrack(project_)) bits = first->si_Bits == 32 ? 32 : first->si_Bits == 24 ? 24 : 16;
    // The depth found is written back to the flag words before anything is shown, since
    // StreamFormat reads the flags and not the radio buttons.
    SetBits(bits);
    CheckBits(bits);
    CheckDlgButton(kRdPreload, (FactorsWord("Flags") & kFlagsPreload) ? BST_CHECKED : BST_UNCHECKED);
    // While a recording runs both flags stay as they are. Otherwise a project that is not a real
    // VIP loses play-while-recording too, which is why the box for it is set from the flag further
    // down and not before this.
    if (!RecordingRunning) {
        if (RealVip()) SetFactorsBit("Flags", kFlagsCreateVipObject, true);
        else SetFactorsBit("Flags", kFlagsCreateVipObject | kRfRecordWhilePlay, false);
    }
    CheckDlgButton(kRdWaveFormat, waveFormat_ ? BST_CHECKED : BST_UNCHECKED);
    // The remembered pointer may belong to a project closed since the last time. It is dropped
    // before anyone follows it, and the name starts again at NEW1; the extension is fitted to the
    // target below.
    if (g_Rec.rg_RecordProject && !IsOpenWaveProjekt(g_Rec.rg_RecordProject)) {
        g_Rec.rg_RecordProject = nullptr;
        std::snprintf(g_Rec.rg_RecordFileName, sizeof g_Rec.rg_RecordFileName, "NEW1.HDP");
    }
    // A wave project records into itself: channels, folder, name and rate come from it, and the HD
    // and RAM buttons are disabled because its own format has already settled the target.
    if (WaveProject()) {
        channelMode_ = (project_->pi_Format & kSfStereo) ? 2 : 0;
        g_Rec.rg_RecordProject = project_;
        char folder[kMaxPath], name[kMaxPath];
        SplitDirAndName(GetProjektFilePath(project_), folder, name);
        std::snprintf(g_Rec.rg_HdFolder, sizeof g_Rec.rg_HdFolder, "%s", folder);
        std::snprintf(g_Rec.rg_RecordFileName, sizeof g_Rec.rg_RecordFileName, "%s", name);
        TakeProjectSampleRate();
        ui::EnableWindow(GetDlgItem(kRdHd), false);
        ui::EnableWindow(GetDlgItem(kRdRam), false);
    } else if (RecordDialogSettingsIsVip(project_)) {
        // Stereo is only the starting value. When a track is set, ShowRecordTrack replaces it
        // below with the mode of that track's input.
        channelMode_ = 2;
        TakeProjectSampleRate();
    } else {
        ui::EnableWindow(GetDlgItem(kRdPlayWhileRecording), false);
    }
    // A wave project keeps the name of its open file untouched; for the rest the extension has to
    // follow the target.
    if (!WaveProject()) ReplaceExtension(g_Rec.rg_RecordFileName, ram_ ? ".RAP" : ".HDP");
    char offset[32];
    std::snprintf(offset, sizeof offset, "%d", int32_t(FactorsValue("RecordWhilePlayOffset", 0)));
    SetDlgItemText(kRdRecordOffset, offset);
    CheckDlgButton(kRdPlayWhileRecording, (FactorsWord("Flags") & kRfRecordWhilePlay) ? BST_CHECKED : BST_UNCHECKED);
    char vip[kMaxPath] = "";
    if (RecordDialogSettingsIsVip(project_)) {
        std::snprintf(vip, sizeof vip, "%s", GetProjektFilePath(project_));
    } else {
        char folder[kMaxPath] = "";
        if (g_Rec.rg_VipFolder[0]) std::snprintf(folder, sizeof folder, "%s", g_Rec.rg_VipFolder);
        else svc::settings::KindFolder(kVipFolderKind, folder);
        // A join that fails leaves the field empty, not filled with half a path.
        if (!JoinPath(folder, g_Rec.rg_VipFileName, vip)) vip[0] = 0;
    }
    SetDlgItemText(kRdVipName, vip);
    // Entries go in by table order, so a combo position is at the same time an index into
    // kRecordFormats. OnFormatChosen relies on this when it hands the selection straight to
    // SelectFormat.
    for (const RecordFormat& f : kRecordFormats)
        ui::SendDlgItemMessage(Handle(), kRdFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.rf_Name));
    // Must be set before the calls at the end, because the rate, the path shown and the format
    // text all look up kRecordFormats with formatIndex_.
    formatIndex_ = FormatIndexOf(g_Rec.rg_FormatKind, ram_);
    ui::SendDlgItemMessage(Handle(), kRdFormat, CB_SETCURSEL, WPARAM(formatIndex_), 0);
    CheckDlgButton(ram_ ? kRdRam : kRdHd, BST_CHECKED);
    FillDevices();
    SetRecordSampleRate(0, 0);
    ShowRecordTrack();
    UpdateFormatInfo(0);
}

// A real VIP hands its rate over once and is then marked with kPfRecordRateAdopted, so a rate
// picked later in the dialog is not overwritten at the next opening. Other projects hand it over
// at each call. A project rate of 0 or less leaves rate_ alone, and the current rate_ is stored.
void CRecordDialog::TakeProjectSampleRate() {
    if (RealVip() && (project_->pi_Flags & kPfRecordRateAdopted)) return;
    if (project_->pi_Rate > 0) rate_ = ClampRecordRate(project_->pi_Rate);
    svc::app::SetProgramSetting("Record", "RecordSampleRate", rate_);
    if (RealVip()) project_->pi_Flags |= kPfRecordRateAdopted;
}

void CRecordDialog::FillDevices() {
    HWND combo = GetDlgItem(kRdDevice);
    ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    BuildRecordDeviceMap();
    const int32_t n = GetActiveAudioInDeviceCount();
    for (int32_t i = 0; i < n; ++i) {
        char name[128] = "";
        GetAudioInDeviceName(i, name, int32_t(sizeof name), 0);
        // A device without a name still gets an entry, "Input 1" for index 0, so that list
        // positions and device indices stay in step.
        if (!name[0]) std::snprintf(name, sizeof name, "Input %d", i + 1);
        ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    controls::FitComboDropWidth(combo);
    // The stored index can lie beyond the devices present now: index 5 with three devices selects
    // 2, and with no device the result is 0.
    ui::SendMessage(combo, CB_SETCURSEL, WPARAM(std::min(DeviceIndex(), std::max(0, n - 1))), 0);
}

// ---- rate, channels, bits --------------------------------------------------------------

void CRecordDialog::SetRecordSampleRate(int32_t previous, int32_t query) {
    (void)query;  // our wave-in devices take the rate asked for
    // An unusable entry arrives here as a rate of 0 or less, and the caller's previous rate is put
    // back. InitSettings passes 0 because it has no earlier rate to offer.
    if (rate_ <= 0 && previous > 0) rate_ = previous;
    // Clamping comes first, then the format kind has its say, so what ends up in rate_ is a rate
    // chosen for the selected format and not necessarily the one typed.
    rate_ = RateForKind(kRecordFormats[formatIndex_].rf_Kind, ClampRecordRate(rate_));
    // All radios are cleared first because a typed rate may match none of them; RateRadioFor then
    // gives 0 and the group stays empty.
    for (const RateRadio& r : kRateRadios)
        if (HWND radio = GetDlgItem(r.rr_Id)) ui::SendMessage(radio, BM_SETCHECK, BST_UNCHECKED, 0);
    if (const int32_t id = RateRadioFor(rate_); id && GetDlgItem(id)) CheckDlgButton(id, BST_CHECKED);
    char text[16];
    std::snprintf(text, sizeof text, "%d", rate_);
    // The flag is up just for the dialog's own write, since setting an edit's text raises
    // EN_CHANGE in the same way as typing does.
    settingRate_ = true;
    SetDlgItemText(kRdRateEdit, text);
    settingRate_ = false;
    // Low rates rule out takes at 44100: at 11025 the box and its flag are both cleared, at 22050
    // both stay as they were. The flag goes before the info texts are refreshed.
    if (rate_ < 22050) {
        CheckDlgButton(kRdResample, BST_UNCHECKED);
        SetFactorsBit("Flags", kRfTakesAt44100, false);
    }
    UpdateRecordInfo();
    UpdateFormatInfo(0);
}

// Modes are 0 mono, 2 stereo, 3 left and 4 right. The monitor is stopped before the change and
// started after it, so that it runs with the new input. Its state is saved first, because by the
// restart the stop has already happened.
void CRecordDialog::SetChannelMode(int32_t mode) {
    const bool monitoring = g_Rec.rg_Monitoring;
    if (monitoring) StopRecordMonitor();
    channelMode_ = mode;
    // The track stores the mode in its own input code; ShowRecordTrack turns it back with
    // ChannelModeOfInput, so the two conversions have to match.
    if (track_) track_->si_TrackSettings[kTsInputMode] = InputOfChannelMode(mode);
    if (monitoring) StartRecordMonitor(1);
    UpdateRecordInfo();
    UpdateFormatInfo(1);
}

// Sets the three buttons, and for 16 also clears the depth flags. For 24 and 32 the flags are left
// alone, so a caller has to use SetBits as well, as InitSettings does.
void CRecordDialog::CheckBits(int32_t bits) {
    CheckDlgButton(kRd16Bit, bits == 16 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRd24Bit, bits == 24 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRd32Bit, bits == 32 ? BST_CHECKED : BST_UNCHECKED);
    if (bits == 16) SetBits(16);
}

// The depth is spread over two words: 24 sets kRf4Takes24 and clears the float flag, 32 does the
// reverse, 16 clears both. Writing both each time means the two are never left set together.
void CRecordDialog::SetBits(int32_t bits) {
    SetFlags4Bit(kRf4Takes24, bits == 24);
    SetFactorsBit("Flags", kRfFloatTakes, bits == 32);
}

// ---- format and target -----------------------------------------------------------------

void CRecordDialog::SetTarget(int32_t ram) {
    // Reduced to 0 or 1 because OnFormatChosen compares ram_ directly with rf_Ram. The choice is
    // also kept in the track's flags, where InitSettings finds it again.
    ram_ = ram ? 1 : 0;
    if (track_) {
        if (ram_) track_->si_Flags |= kTrackRamTake;
        else track_->si_Flags &= ~kTrackRamTake;
    }
    CheckDlgButton(kRdHd, ram_ ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(kRdRam, ram_ ? BST_CHECKED : BST_UNCHECKED);
    // The name gets its new extension before the path is shown. The format list is not touched
    // here; the HD and RAM buttons call SelectFormat afterwards to bring it in line.
    ReplaceExtension(g_Rec.rg_RecordFileName, ram_ ? ".RAP" : ".HDP");
    ShowRecordFilePath();
    UpdateRecordInfo();
}

// The kind goes into g_Rec so that the next opening finds the same format. Setting the combo from
// code sends no CBN_SELCHANGE, so this does not run OnFormatChosen again.
void CRecordDialog::SelectFormat(int32_t index) {
    formatIndex_ = std::clamp(index, 0, kRecordFormatCount - 1);
    g_Rec.rg_FormatKind = kRecordFormats[formatIndex_].rf_Kind;
    ui::SendDlgItemMessage(Handle(), kRdFormat, CB_SETCURSEL, WPARAM(formatIndex_), 0);
}

void CRecordDialog::OnFormatChosen() {
    const int32_t index = int32_t(ui::SendDlgItemMessage(Handle(), kRdFormat, CB_GETCURSEL, 0, 0));
    // During a recording the choice is refused and the list jumps back to the format in use. A
    // negative index means that nothing is selected.
    if (Busy() || index < 0) {
        ui::SendDlgItemMessage(Handle(), kRdFormat, CB_SETCURSEL, WPARAM(formatIndex_), 0);
        return;
    }
    SelectFormat(index);
    const RecordFormat& f = kRecordFormats[formatIndex_];
    // A format can belong to the other target, which then follows it. formatIndex_ is already new
    // at this point, and SetTarget needs that because it shows the path with the extension of the
    // format.
    if (f.rf_Ram != ram_) SetTarget(f.rf_Ram);
    WarnCompressedTracks();
    UpdateRecordControls();
    UpdateFormatInfo(0);
    ShowRecordFilePath();
}

// The exporter of the kind becomes the current one; 1 when it exists (and, for a recording,
// accepted its configuration).
bool CRecordDialog::PrepareExporter(int32_t kind, int32_t forRecording) {
    // An exporter of the same kind is kept, and with it whatever was configured through
    // FormatOptions; only a change of kind throws it away.
    if (g_Rec.rg_Exporter && g_Rec.rg_ExporterKind != kind) DropExporter();
    if (!g_Rec.rg_Exporter) {
        g_Rec.rg_Exporter.reset(CreateExporter(kind));
        g_Rec.rg_ExporterKind = kind;
    }
    // Creation can fail and leave the pointer empty. The message appears only for a real
    // recording; merely opening the options fails silently, and a later call tries to create it
    // again.
    if (!g_Rec.rg_Exporter) {
        char text[200];
        std::snprintf(text, sizeof text, "No encoder for %s recordings is available.", GetExportKindName(kind));
        if (forRecording) ShowMessage(text, 0);
        return false;
    }
    // The exporter has to know rate, channels and bits before Configure is asked, since the
    // configuration is made for this stream.
    const ReaderWaveFormat f = StreamFormat();
    g_Rec.rg_Exporter->SetStreamInfo(&f, 0);
    if (forRecording) {
        // Room for any format record an exporter hands back.
        alignas(8) uint8_t format[256] = {};
        // Any result but 0 counts as refused. The exporter is then dropped, so that no
        // half-configured one is left for the next recording.
        if (g_Rec.rg_Exporter->Configure(nullptr, format, 16) != 0) {
            DropExporter();
            return false;
        }
    }
    return true;
}

// PCM at the take rate, with the channels and bits of the recording.
ReaderWaveFormat CRecordDialog::StreamFormat() const {
    ReaderWaveFormat f{};
    f.wf_Tag = 1;
    // Only stereo mode has two channels; mono, left and right each record one.
    f.wf_Channels = uint16_t(channelMode_ == 2 ? 2 : 1);
    f.wf_Rate = uint32_t(TakeRateNow());
    f.wf_Bits = uint16_t((FactorsWord("Flags") & kRfFloatTakes) ? 32 : (FactorsWord("Flags4") & kRf4Takes24) ? 24 : 16);
    // For stereo at 24 bits and 44100 the block is 24 / 8 * 2 = 6 bytes and the average 44100 * 6
    // = 264600 bytes per second. The block has to be computed first, as the average is built on
    // it.
    f.wf_BlockAlign = uint16_t(f.wf_Bits / 8 * f.wf_Channels);
    f.wf_AvgBytes = f.wf_Rate * f.wf_BlockAlign;
    return f;
}

// Compressed takes come from one track only.
void CRecordDialog::WarnCompressedTracks() const {
    // This only informs: neither the format nor the armed tracks are changed. Kind 0 is exempt,
    // and without a current track nothing is said.
    if (kRecordFormats[formatIndex_].rf_Kind != 0 && track_ && ArmedTrackCount() > 1)
        ShowMessage(LoadResString(kStrCompressedOneTrack, "Recording of compressed Audio is available for only one track."), 0);
}

// Pointer and kind are reset together, because PrepareExporter and UpdateFormatInfo both decide by
// the kind whether the held exporter can be used.
void CRecordDialog::DropExporter() {
    g_Rec.rg_Exporter.reset();
    g_Rec.rg_ExporterKind = -1;
}

void CRecordDialog::UpdateFormatInfo(int32_t fromChannelChange) {
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    std::unique_ptr<VideoExport2> temporary;
    // The held exporter is asked when its kind fits, so the text shows its actual options.
    // Otherwise a temporary one answers and is destroyed on return, which leaves g_Rec and the
    // coming recording untouched. If neither exists the old text stays.
    VideoExport2* e = g_Rec.rg_ExporterKind == kind ? g_Rec.rg_Exporter.get() : nullptr;
    if (!e) {
        temporary.reset(CreateExporter(kind));
        e = temporary.get();
    }
    if (!e) return;
    const ReaderWaveFormat f = StreamFormat();
    e->SetStreamInfo(&f, fromChannelChange);
    ExportDescription d{};
    ReaderWaveFormat target{};
    char name[96];
    // The plain name of the kind is the fallback for an exporter that gives no description.
    std::snprintf(name, sizeof name, "%s", GetExportKindName(kind));
    if (e->Describe(&d, &target) >= 0 && (d.ed_Valid & kEdDescription) && d.ed_Text[0])
        std::snprintf(name, sizeof name, "%.63s", d.ed_Text);
    if (kind == 1 && (d.ed_Valid & kEdBitRate) && d.ed_BitRate > 0) {
        int32_t rate = d.ed_BitRate;
        // For kind 1 the text names a lower rate than the one configured in some cases: 256 at
        // 44100 is shown as 224.
        if (f.wf_Rate == 44100 && rate == 256) rate = 224;
        if (f.wf_Rate == 22050) {
            // The pairs must stay in rising order, because the loop goes on after a match. 160
            // becomes 96 in the last round, when 96 has already been tested; in falling order it
            // would be changed a second time, to 56.
            const int32_t from[4] = {96, 112, 128, 160}, to[4] = {56, 64, 80, 96};
            for (int i = 0; i < 4; ++i)
                if (rate == from[i]) rate = to[i];
        }
        std::snprintf(name, sizeof name, "MP3 %d kBit/s", rate);
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s\n%s", name,
                  IsReimportableExportKind(kind) ? LoadResString(kStrEditable, "(editable)")
                                                 : LoadResString(kStrNotEditable, "(not editable)"));
    SetDlgItemText(kRdFormatInfo, text);
}

void CRecordDialog::FormatOptions() {
    if (Busy()) return;
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    // Configure is reached only with an exporter in hand. A result other than 0 discards it, and
    // the text refreshed below then comes from a fresh one.
    if (PrepareExporter(kind, 0) && g_Rec.rg_Exporter->Configure(nullptr, nullptr, 0) != 0) DropExporter();
    UpdateFormatInfo(0);
    UpdateRecordControls();
    WarnCompressedTracks();
}

// ---- the record project ----------------------------------------------------------------

void CRecordDialog::RecordFolderPath(char* folder) const {
    // A folder chosen in the dialog wins. Without one the default audio directory is filled in
    // first and KindFolder is called last, so whatever it writes replaces the default.
    if (g_Rec.rg_HdFolder[0]) {
        std::snprintf(folder, kMaxPath, "%s", g_Rec.rg_HdFolder);
    } else {
        folder[0] = 0;
        GetDefaultAudioDir(folder);
        svc::settings::KindFolder(kHdFolderKind, folder);
    }
    const size_t n = std::strlen(folder);
    // Callers put the file name directly behind this, so a missing slash is added: "/takes"
    // becomes "/takes/". An empty folder stays empty, or the name would land in the root
    // directory.
    if (n && folder[n - 1] != '/' && n + 1 < size_t(kMaxPath)) std::strcat(folder, "/");
}

// The record project's path (.HDP or .RAP); with the kind's extension for the text shown.
bool CRecordDialog::RecordProjectPath(char* path, bool withKindExtension) const {
    char folder[kMaxPath];
    // The length check that follows keeps 4 characters free, so that ".HDP" or ".RAP" still fits
    // with its terminator when the name has no extension to replace.
    RecordFolderPath(folder);
    // A path cut short would record somewhere else: it is refused instead.
    if (std::snprintf(path, kMaxPath, "%s%s", folder, g_Rec.rg_RecordFileName) >= kMaxPath - 4) return false;
    // The path of a wave project is final here. It leaves before the extensions are handled,
    // because its file already exists under its own name.
    if (WaveProject()) return true;
    // A VIP track records into its own take file.
    if (RealVip() && track_ && !MakeTakeBaseName(project_, path, trackIndex_, ram_ ? kRkRam : kRkFile,
                                                 GetTakeStereoKind(project_, track_), -1))
        return false;
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    // RAM comes before the kind, so a RAM take is .RAP whatever the format. On disk the kind's own
    // extension appears only when asked for; otherwise the project is .HDP.
    if (ram_) ReplaceExtension(path, ".RAP");
    else if (withKindExtension && kind != 0) ReplaceExtension(path, GetExportExtension(kind));
    else ReplaceExtension(path, ".HDP");
    return true;
}

void CRecordDialog::ShowRecordFilePath() {
    char path[kMaxPath];
    RecordProjectPath(path, true);
    SetDlgItemText(kRdRecordPath, path);
}

void CRecordDialog::ChooseRecordProjectName() {
    // Monitoring pauses while the file dialog is open. The loop is left only by break, so the
    // restart at the end is reached on cancel as well as on success.
    const bool monitoring = g_Rec.rg_Monitoring;
    if (monitoring) StopRecordMonitor();
    char folder[kMaxPath], name[kMaxPath];
    RecordFolderPath(folder);
    for (;;) {
        std::snprintf(name, sizeof name, "%s", g_Rec.rg_RecordFileName);
        // Cleared in each round, so a confirmation counts only for the name it was given for and
        // not for one entered afterwards.
        g_Rec.rg_OverwriteConfirmed = false;
        const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
        const char* filter = ram_ ? reinterpret_cast<const char*>(uintptr_t(kStrRamFilter))
                                  : reinterpret_cast<const char*>(uintptr_t(GetExportFilterStringId(kind)));
        if (!controls::RequestFileNameFilter(kStrRecordName, folder, name, filter)) break;
        char path[kMaxPath];
        const size_t n = std::strlen(folder);
        // The slash is added only if the folder lacks one, and 4 characters stay free for the
        // extension. A path that is too long leads back to the file dialog, not to a shortened
        // name.
        if (std::snprintf(path, sizeof path, "%s%s%s", folder, n && folder[n - 1] == '/' ? "" : "/", name) >=
            int(sizeof path) - 4) {
            ShowMessage(kTextPathTooLong, 0);
            continue;
        }
        ReplaceExtension(path, ram_ ? ".RAP" : ".HDP");
        // A project that is already open becomes the record project below and is not asked about,
        // so its files are never deleted under it. A RAM target skips the question too.
        ProjektInfo* open = FindProjectInLists(nullptr, 1, 0, path);
        if (!ram_ && !open && plat::FileExists(path)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, LoadResString(kStrProjectExists, "The project\n%s\nalready exists!"), path);
            // Answers other than 1 return to the file dialog. On a yes the old files go at once,
            // before any recording has started.
            if (AskTwoChoices(text, 333, 21368, nullptr, 0) != 1) continue;
            g_Rec.rg_OverwriteConfirmed = true;
            DeleteProjectFiles(path);
        }
        // Folder and name are stored only after all the checks, so cancelling leaves the former
        // ones in force. If the project was not open, rg_RecordProject becomes null.
        std::snprintf(g_Rec.rg_HdFolder, sizeof g_Rec.rg_HdFolder, "%s", folder);
        svc::settings::SetKindFolder(kHdFolderKind, folder);
        GetNameOfPath(path, g_Rec.rg_RecordFileName);
        if (track_) std::snprintf(track_->si_TakeName, sizeof track_->si_TakeName, "%s", path);
        g_Rec.rg_RecordProject = open;
        break;
    }
    ShowRecordFilePath();
    UpdateRecordInfo();
    if (monitoring) StartRecordMonitor(1);
}

// The VIP's own name (a rename, after which its folder may become the HD folder), or without a
// VIP the name of the VIP target.
void CRecordDialog::ChooseRecordVipName() {
    const bool monitoring = g_Rec.rg_Monitoring;
    if (monitoring) StopRecordMonitor();
    char folder[kMaxPath], name[kMaxPath], path[kMaxPath];
    const char* filter = reinterpret_cast<const char*>(uintptr_t(kStrVipFilter));
    if (RecordDialogSettingsIsVip(project_)) {
        std::snprintf(folder, sizeof folder, "%s", project_->pi_Folder);
        std::snprintf(name, sizeof name, "%s", project_->pi_Name);
        // The order matters: the rename runs only after the dialog was confirmed and the path
        // could be joined. The field is then filled from the project itself, not from what was
        // typed.
        if (controls::RequestFileNameFilter(kStrRecordName, folder, name, filter) && JoinPath(folder, name, path) &&
            RenameProjectCommand(project_, path)) {
            SetDlgItemText(kRdVipName, GetProjektFilePath(project_));
            if (AskTwoChoices(LoadResString(kStrChangeHdFolder, "Change the Directory for HD-Wave Projects?"), 21247,
                              21368, nullptr, 0) == 1) {
                std::snprintf(g_Rec.rg_HdFolder, sizeof g_Rec.rg_HdFolder, "%s", project_->pi_Folder);
                ShowRecordFilePath();
            }
        }
    } else {
        if (g_Rec.rg_VipFolder[0]) {
            std::snprintf(folder, sizeof folder, "%s", g_Rec.rg_VipFolder);
        } else {
            folder[0] = 0;
            svc::settings::KindFolder(kVipFolderKind, folder);
        }
        std::snprintf(name, sizeof name, "%s", g_Rec.rg_VipFileName);
        // Nothing is renamed here. The name is only noted for the VIP target, and cancelling keeps
        // the old one.
        if (controls::RequestFileNameFilter(kStrRecordName, folder, name, filter) && JoinPath(folder, name, path)) {
            std::snprintf(g_Rec.rg_VipFolder, sizeof g_Rec.rg_VipFolder, "%s", folder);
            GetNameOfPath(path, g_Rec.rg_VipFileName);
            SetDlgItemText(kRdVipName, path);
        }
    }
    if (monitoring) StartRecordMonitor(1);
    UpdateRecordControls();
}

// ---- tracks and devices ----------------------------------------------------------------

void CRecordDialog::ShowRecordTrack() {
    // Without a track the mode already in channelMode_ is shown. With one, the track's stored
    // input decides, so stepping to another track also switches the channel buttons.
    if (track_) {
        char text[32];
        std::snprintf(text, sizeof text, "Track %d", trackIndex_ + 1);
        SetDlgItemText(kRdTrack, text);
        channelMode_ = ChannelModeOfInput(track_->si_TrackSettings[kTsInputMode]);
        ui::SendDlgItemMessage(Handle(), kRdDevice, CB_SETCURSEL, WPARAM(DeviceIndex()), 0);
    }
    CheckDlgButton(kRdStereo, channelMode_ == 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRdMono, channelMode_ == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRdLeft, channelMode_ == 3 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRdRight, channelMode_ == 4 ? BST_CHECKED : BST_UNCHECKED);
    ShowRecordFilePath();
}

// Walks from the current track in the direction of step until it meets an armed, visible track.
// With tracks 0, 2 and 5 armed and 2 current, 1 gives 5 and -1 gives 0; from 5 a further 1 gives
// -1, as there is no wrap. step must not be 0, or the loop would stand still.
int32_t CRecordDialog::NeighbourTrack(int32_t step) const {
    if (!RealVip() || !track_) return -1;
    for (int32_t i = trackIndex_ + step; i >= 0 && i < TrackCount(project_); i += step)
        if (SampleInfo* t = TrackAt(project_, i); t && (t->si_Flags & kTrackArmed) && !IsTrackHiddenInView(project_, t))
            return i;
    return -1;
}

void CRecordDialog::StepTrack(int32_t step) {
    const int32_t i = NeighbourTrack(step);
    if (i < 0) return;
    // Index and pointer have to change together before the display is refreshed, since the label
    // uses the one and the input settings use the other.
    trackIndex_ = i;
    track_ = TrackAt(project_, i);
    ShowRecordTrack();
    SetCurrentTrack(project_, i, -1, 1);
    UpdateRecordControls();
}

void CRecordDialog::OnDeviceChosen() {
    // A running recording is stopped before the device is changed, and the monitor after it, so
    // that neither goes on with the old choice.
    if (Busy()) StopCommand();
    const bool monitoring = g_Rec.rg_Monitoring;
    if (monitoring) StopRecordMonitor();
    // With no selection the list answers with a negative number, which counts as the first device.
    const int32_t index = std::max(0, int32_t(ui::SendDlgItemMessage(Handle(), kRdDevice, CB_GETCURSEL, 0, 0)));
    if (track_) {
        track_->si_TrackSettings[kTsRecordDevice] = index;
        UpdateTrackInputLabel(project_, track_, 1);
        svc::mixerui::UpdateInputLabel(project_, track_);
        // A stereo-linked pair records from one device.
        SampleInfo* partner = GetPairedTrack(project_, track_);
        if (partner && (track_->si_Flags & kTrackLinked)) {
            partner->si_TrackSettings[kTsRecordDevice] = index;
            UpdateTrackInputLabel(project_, partner, 1);
            svc::mixerui::UpdateInputLabel(project_, partner);
        }
        // The program-wide default follows the choice only while at most one track is armed. With
        // several, each track keeps its own device and the default stays as it is.
        if (ArmedTrackCount() <= 1) svc::app::SetProgramSetting("Special", "RecordDevice", index);
    } else {
        svc::app::SetProgramSetting("Special", "RecordDevice", index);
    }
    if (monitoring) StartRecordMonitor(1);
    UpdateRecordControls();
}

// Our devices have no direct monitoring: the box says so and goes grey.
void CRecordDialog::OnZeroLatency() {
    const bool on = IsDlgButtonChecked(kRdZeroLatency) == BST_CHECKED;
    // In ASIO mode the wish is only noted in Flags4; no record unit is touched.
    if (IO_IsAsioMode()) {
        SetFlags4Bit(0x40000, on);
        return;
    }
    if (on) {
        RecordUnit* u = FirstUnit();
        // The device is tried before the flag is stored, so kFlags2ZeroLatency is set only after a
        // unit has accepted. A missing unit is handled like a refusal.
        if (!u || !SetDirectMonitoring(u, 1)) {
            CheckDlgButton(kRdZeroLatency, BST_UNCHECKED);
            ui::EnableWindow(GetDlgItem(kRdZeroLatency), false);
            char name[128] = "";
            GetAudioInDeviceName(DeviceIndex(), name, int32_t(sizeof name), 0);
            char text[300];
            std::snprintf(text, sizeof text,
                          LoadResString(kStrNoZeroLatency, "The device %s does not support zero latency monitoring."),
                          name);
            ShowMessage(text, 0);
            return;
        }
        SetFactorsBit("Flags2", kFlags2ZeroLatency, true);
    } else {
        // Switching off goes to all units, regardless of which one had been switched on.
        for (RecordUnit& u : RecordUnits) SetDirectMonitoring(&u, 0);
        SetFactorsBit("Flags2", kFlags2ZeroLatency, false);
    }
}

// ---- edits and commands ----------------------------------------------------------------

// The values typed into the edits, as when they lose the focus.
void CRecordDialog::CommitEdits() {
    // A negative result means the text could not be read, and the stored length stays. Lengths are
    // in milliseconds with a floor of one second, so 400 becomes 1000.
    int64_t length = ParseLengthText(GetDlgItemText(kRdLength).c_str());
    if (length >= 0) {
        length = std::max<int64_t>(1000, length);
        SetFactorsValue("RecordLengthTime", double(length));
        char text[64];
        FormatLengthText(length, text, sizeof text);
        // Written back only when the text differs, so an entry that is already in the standard
        // form is not replaced.
        if (GetDlgItemText(kRdLength) != text) SetDlgItemText(kRdLength, text);
    }
    const int32_t start = ParseClockText(GetDlgItemText(kRdStartTime).c_str());
    if (start >= 0) SetFactorsValue("RecordStartTime", start);
    const std::string offset = GetDlgItemText(kRdRecordOffset);
    char* end = nullptr;
    // end tells a typed 0 from no number at all: "abc" leaves the setting alone, "0" becomes 1,
    // "12x" gives 12 and "250000" is cut to 100000.
    const long value = std::strtol(offset.c_str(), &end, 10);
    if (end != offset.c_str()) SetFactorsValue("RecordWhilePlayOffset", double(std::clamp<long>(value, 1, 100000)));
}

// Sorts by notification first and then by control. True means handled; false leaves the command to
// the caller.
bool CRecordDialog::OnSettingsCommand(UINT id, int code) {
    if (code == int(EN_KILLFOCUS)) {
        if (id == UINT(kRdRateEdit)) {
            const int32_t old = rate_;
            // The typed value goes into rate_ unchecked, and SetRecordSampleRate brings it into
            // range or falls back to old. That is why the old rate has to be saved beforehand.
            rate_ = int32_t(EditNumber(Handle(), kRdRateEdit));
            SetRecordSampleRate(old, 1);
            return true;
        }
        if (id == UINT(kRdLength) || id == UINT(kRdStartTime) || id == UINT(kRdRecordOffset)) {
            CommitEdits();
            UpdateRecordInfo();
            return true;
        }
        return false;
    }
    if (code == int(CBN_SELCHANGE)) {
        if (id == UINT(kRdFormat)) return OnFormatChosen(), true;
        if (id == UINT(kRdDevice)) return OnDeviceChosen(), true;
        return false;
    }
    if (code != int(BN_CLICKED)) return false;
    for (const RateRadio& r : kRateRadios)
        if (id == UINT(r.rr_Id)) {
            const int32_t old = rate_;
            rate_ = r.rr_Rate;
            SetRecordSampleRate(old, 1);
            return true;
        }
    // Read for whichever control was clicked, but it has a meaning only in the check box cases
    // below.
    const bool checked = IsDlgButtonChecked(int32_t(id)) == BST_CHECKED;
    switch (id) {
        case kRdMono: SetChannelMode(0); return true;
        case kRdStereo: SetChannelMode(2); return true;
        case kRdLeft: SetChannelMode(3); return true;
        case kRdRight: SetChannelMode(4); return true;
        case kRd16Bit:
        case kRd24Bit:
        case kRd32Bit:
            SetBits(id == kRd16Bit ? 16 : id == kRd24Bit ? 24 : 32);
            UpdateRecordInfo();
            UpdateFormatInfo(0);
            return true;
        case kRdHd:
        case kRdRam:
            SetTarget(id == kRdRam ? 1 : 0);
            // ram_ must already hold the new target here: the lookup searches for the same kind of
            // format in its HD or RAM form.
            SelectFormat(FormatIndexOf(kRecordFormats[formatIndex_].rf_Kind, ram_));
            UpdateRecordControls();
            return true;
        case kRdFormatOptions: FormatOptions(); return true;
        case kRdRecordName: ChooseRecordProjectName(); return true;
        case kRdVipNameButton: ChooseRecordVipName(); return true;
        case kRdWaveFormat:
            waveFormat_ = checked;
            SetFactorsBit("Flags", kFlagsWaveFormat, checked);
            return true;
        case kRdPreload: SetFactorsBit("Flags", kFlagsPreload, checked); return true;
        case kRdPlayWhileRecording: SetFactorsBit("Flags", kRfRecordWhilePlay, checked); return true;
        case kRdResample:
            SetFactorsBit("Flags", kRfTakesAt44100, checked);
            UpdateRecordInfo();
            return true;
        case kRdCreateVipObject:
            SetFactorsBit("Flags", kFlagsCreateVipObject, checked);
            ui::EnableWindow(GetDlgItem(kRdVipName), checked);
            ui::EnableWindow(GetDlgItem(kRdVipNameButton), checked && !Busy());
            return true;
        case kRdUpdateObject:
            // The flag has the opposite sense of the box: ticking it clears kRf3NoObjectRefresh.
            SetFactorsBit("Flags3", kRf3NoObjectRefresh, !checked);
            return true;
        case kRdNewTakeFile: SetFlags4Bit(kFlags4EachTakeNewFile, checked); return true;
        case kRdLengthActive:
            if (checked) RecordRuntimeBits |= kRtLengthLimit;
            else RecordRuntimeBits &= ~kRtLengthLimit;
            // Clicking the box also takes over what stands in the edits, so the limit works with
            // the length now shown.
            CommitEdits();
            UpdateRecordInfo();
            return true;
        case kRdStartActive:
            if (checked) RecordRuntimeBits |= kRtTimedStart;
            else RecordRuntimeBits &= ~kRtTimedStart;
            CommitEdits();
            // Armed while idle: the recording starts at once, paused until the start time.
            if (checked && !Busy()) RecDialogRecord();
            return true;
        case kRdReadDatMarker: svc::app::SetProgramSetting("Record", "ReadDATMarker", checked ? 1 : 0); return true;
        case kRdZeroLatency: OnZeroLatency(); return true;
        case kRdPrevTrack: StepTrack(-1); return true;
        case kRdNextTrack: StepTrack(1); return true;
        case kRdInfo: {
            const int32_t index = DeviceIndex() >= 64 ? 0 : DeviceIndex();
            svc::recordwindows::RunRecordCapabilities(MapRecordDeviceIndex(index), index);
            UpdateRecordControls();
            return true;
        }
        case kRdExtended:
            svc::recordwindows::RunExtendedRecordOptions(project_);
            UpdateRecordControls();
            return true;
        default: return false;
    }
}

}  // namespace recdlg
