#include "app/MakeCd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cd/AudioImageHeader.h"
#include "cd/CdMarkers.h"
#include "cd/ProjectToc.h"
#include "cd/TocArchive.h"
#include "cd/TocModel.h"
#include "cd/CdMessages.h"
#include "cd/CdText.h"
#include "cd/KindFolders.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleLifecycle.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "project/AudioLoad.h"
#include "view/OpenFiles.h"
#include "controls/FileDialogs.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "engine/playback/PlayThread.h"
#include "core/RenderWords.h"
#include "core/services/CdService.h"
#include "app/frame/FrameCommands.h"
#include "core/services/CommandsService.h"
#include "core/services/ViewService.h"
#include "edit/MarkerDelete.h"
#include "edit/ResampleProject.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "ui/cd/CdBurn.h"
#include "ui/cd/CdMastering.h"
#include "ui/engine/DialogSupport.h"
#include "ui/media/DitherDialog.h"

namespace {

constexpr uint32_t kStrCdRateOnly = 606, kStrNoTracks = 21434, kStrNotCdRate = 621;
constexpr const char* kOnTheFlyFile = "Koravant CD On The Fly";
constexpr uint32_t kFlagsUnicodeToc = 0x40000000;
constexpr UINT kCmdCdTrackOptions = 33382;
constexpr int32_t kCdRate = 44100;
constexpr int32_t kStrImportSample = 21275, kStrLoadToc = 688, kStrOnTheFlyToc = 689, kKindToc = 38;
constexpr int32_t kStrSaveAs = 21293, kStrTocFilter = 3115, kStrExists = 607, kStrOverwrite = 333, kStrCancel = 21368;

// The mixdown's wave file beside its hard-disk project.
std::string MixdownWave(ProjektInfo* mix) {
    std::string file = std::string(mix->pi_Folder) + mix->pi_Name;
    if (const size_t dot = file.rfind('.'); dot != std::string::npos) file.replace(dot, std::string::npos, ".wav");
    return file;
}

int32_t StartPause() { return GetSettingInt("Factors", "StartPauseSamples", 88200); }

// The CD audio of the mixdown from the CD start to the CD end as its own WAVE file (44.1 kHz,
// 16-bit stereo), so a cue sheet's times count from the file's start.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return a == b || std::filesystem::equivalent(a, b, error);
}

bool WriteCdWave(const std::string& mixWav, const std::string& path, int32_t start, int32_t end) {
    // Never over its own source (a wave project's file).
    if (SameFile(mixWav, path)) return false;
    AudioImageHeader header;
    if (!ReadAudioImageHeader(mixWav.c_str(), &header) || header.bigEndian) return false;
    const uint64_t from = std::min<uint64_t>(uint64_t(std::max(0, start)) * 4, header.dataSize);
    const uint64_t to = std::min<uint64_t>(uint64_t(std::max(start, end)) * 4, header.dataSize);
    const uint64_t bytes = to - from;
    if (bytes > 0xFFFFFFFFull - 36) return false;
    std::ifstream in(mixWav, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    auto u32 = [&](uint32_t v) { const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; out.write(b, 4); };
    auto u16 = [&](uint16_t v) { const char b[2] = {char(v), char(v >> 8)}; out.write(b, 2); };
    out.write("RIFF", 4);
    u32(uint32_t(36 + bytes));
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(uint32_t(kCdRate));
    u32(uint32_t(kCdRate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(uint32_t(bytes));
    in.seekg(std::streamoff(header.dataOffset + from));
    std::vector<char> block(1 << 18);
    for (uint64_t left = bytes; left > 0 && in && out;) {
        const size_t n = size_t(std::min<uint64_t>(left, block.size()));
        in.read(block.data(), std::streamsize(n));
        if (size_t(in.gcount()) != n) return false;
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
    out.close();
    if (!out) std::remove(path.c_str());
    return bool(out);
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    return bool(out);
}

// The TOC checks before any TOC is written (their own messages).
bool TocChecksPass(ProjektInfo* pi) { return CheckTocTrackDistances(pi) && CheckCdPausesAndIsrc(pi); }

// "&Export TOC": the project's CD audio as a WAVE file, its TOC (sealed in the Unicode form,
// else plain text) and a cue sheet, under the name the user chooses. true when written.
// The exports write the project's own render as CD audio: only at the CD rate.
bool AtCdRate(ProjektInfo* pi) {
    if (pi->pi_Rate == kCdRate) return true;
    ShowMessage(LoadResString(kStrCdRateOnly, "You can burn Files with 44.100 Hz Stereo on CD only! "), kMbOk);
    return false;
}

bool ExportToc(ProjektInfo* pi, bool unicode) {
    if (!AtCdRate(pi) || !TocChecksPass(pi)) return false;
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    std::snprintf(name, sizeof name, "%s", pi->pi_Name);
    SetFileExtension(name, ".TOC", 1);
    if (!controls::RequestFileNameFilter(kStrSaveAs, folder, name, reinterpret_cast<const char*>(uintptr_t(kStrTocFilter))))
        return false;
    const std::string path = GlobalPathBuffer;
    if (plat::FileExists(path.c_str())) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, LoadResString(kStrExists, "The project\n%s\nalready exists!"), path.c_str());
        if (AskTwoChoices(text, kStrOverwrite, kStrCancel, nullptr, 0) != 1) return false;
    }
    char base[kMaxPath];
    std::snprintf(base, sizeof base, "%s", path.c_str());
    SetFileExtension(base, ".WAV", 1);
    const std::string wav = base;
    SetFileExtension(base, ".cue", 1);
    const std::string cue = base;
    const int32_t start = CdStartOffset(pi), end = GetCdEndPosition(pi);
    // A wave project's CD audio is its own file (Make CD let only a burnable one this far).
    const bool wave = pi->pi_Kind == kProjektWave;
    ProjektInfo* mix = wave ? nullptr : MixdownVipToTemp(pi, 0);
    if (!wave && !mix) return false;
    const std::string source = wave ? std::string(GetProjektFilePath(pi)) : MixdownWave(mix);
    const int32_t stop = std::min(end, wave ? pi->pi_Length : mix->pi_Length);
    bool ok = WriteCdWave(source, wav, start, stop);
    if (mix) CloseTempMixdown(mix);
    if (ok) {
        ProjectTocSpan span;
        span.file = wav;
        span.from = 0;
        span.start = start;
        span.end = stop;
        span.startPause = StartPause();
        const std::string toc = ProjectTocText(pi, span);
        if (unicode) {
            TocArchive archive;
            archive.BeginStore();
            ok = archive.Write(toc) && archive.StoreFile(path.c_str());
        } else {
            ok = WriteText(path, toc);
        }
        const size_t slash = wav.rfind('/');
        ok = ok && WriteText(cue, ProjectCueSheet(pi, slash == std::string::npos ? wav : wav.substr(slash + 1), span.startPause));
    }
    if (!ok) ShowMessage((std::string("Error writing data!\n") + path).c_str(), kMbOk);
    return ok;
}

// "Call ext. cdaudio Software", kept for the program run.
bool gExternalSoftware = false;
// The mode chosen last (297 on the fly 0, 299 one new file 2), kept for the program run; a new
// file until the user chooses otherwise.
int32_t gMakeCdMode = 2;

// The outside CD software's files beside the project: the CD audio as "<name>.wav", its cue
// sheet and cdrdao TOC, and the program's own TOC ("<name>.TCX", plain text). The paths, one a
// line; empty when something could not be written (after the message).
std::string WriteExternalCdFiles(ProjektInfo* pi, const std::string& audio, int32_t start, int32_t end) {
    std::string stem = pi->pi_Name;
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    std::string base = std::string(pi->pi_Folder) + stem;
    // A wave project's own file may already have the name: its CD audio goes beside it.
    if (SameFile(audio, base + ".wav")) {
        stem += "-CD";
        base += "-CD";
    }
    ProjectTocSpan span;
    span.file = base + ".wav";
    span.from = 0;
    span.start = start;
    span.end = end;
    span.startPause = StartPause();
    // The audio file is at 44.1 kHz whatever the project's rate.
    const int32_t rate = pi->pi_Rate > 0 ? pi->pi_Rate : kCdRate;
    const bool ok = WriteCdWave(audio, span.file, int32_t(int64_t(start) * kCdRate / rate), int32_t(int64_t(end) * kCdRate / rate)) &&
                    WriteText(base + ".TCX", ProjectTocText(pi, span)) &&
                    WriteText(base + ".cue", ProjectCueSheet(pi, stem + ".wav", span.startPause)) &&
                    WriteText(base + ".toc", ProjectCdrdaoToc(pi, stem + ".wav", span.startPause));
    if (!ok) {
        ShowMessage((std::string("Error writing data!\n") + base).c_str(), kMbOk);
        return "";
    }
    return span.file + "\n" + base + ".cue\n" + base + ".toc\n" + base + ".TCX";
}

// A wave project goes to the disc from its own file: a hard-disk project (its samples in one
// file) of one 16-bit stereo track at 44.1 kHz.
bool BurnableWave(ProjektInfo* pi) {
    const SampleInfo* first = FirstTrack(pi);
    return (pi->pi_Format & kSfFile) && pi->pi_Rate == kCdRate && TrackCount(pi) == 1 && first && first->si_Channels == 2 &&
           first->si_Bits == 16;
}

// "Export DDP": the ".TCD" layout beside the project over its CD audio file (a VIP's rendered
// into "<name>.WAV", a wave project's own). The DDP program itself is not there to be started.
bool ExportDdp(ProjektInfo* pi) {
    if (!AtCdRate(pi)) return false;
    std::string stem = pi->pi_Name;
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    const std::string base = std::string(pi->pi_Folder) + stem;
    const bool wave = pi->pi_Kind == kProjektWave;
    std::string audio = wave ? std::string(GetProjektFilePath(pi)) : base + ".WAV";
    if (!wave) {
        ProjektInfo* mix = MixdownVipToTemp(pi, 0);
        if (!mix) return false;
        const bool made = WriteCdWave(MixdownWave(mix), audio, CdStartOffset(pi), std::min(GetCdEndPosition(pi), mix->pi_Length));
        CloseTempMixdown(mix);
        if (!made) {
            ShowMessage((std::string("Error writing data!\n") + audio).c_str(), kMbOk);
            return false;
        }
    }
    AudioImageHeader header;
    if (!ReadAudioImageHeader(audio.c_str(), &header)) return false;
    const std::string layout = BuildTcdLayout(pi, audio, uint32_t(header.dataOffset),
                                              uint32_t(std::min<uint64_t>(header.dataSize, 0xFFFFFFFFu)), StartPause());
    if (!WriteText(base + ".TCD", layout)) {
        ShowMessage((std::string("Error writing data!\n") + base + ".TCD").c_str(), kMbOk);
        return false;
    }
    ShowMessage(("The DDP layout is written (no DDP program is started):\n" + base + ".TCD\n" + audio).c_str(), kMbOk);
    return true;
}

// "&Print TOC": the TOC the printing program reads, in the project's folder: "Print.tcx" in the
// program's sealed form for the TOC printer ([Setup] "UseTOCPrinter"), else "Print.toc" in plain
// text. The printing programs are not there to be started: the user is told where the file is.
bool PrintTocFile(ProjektInfo* pi) {
    if (!TocChecksPass(pi)) return false;
    const bool printer = svc::settings::IniGetInt("Setup", "UseTOCPrinter", 0) != 0;
    const std::string path = std::string(pi->pi_Folder) + (printer ? "Print.tcx" : "Print.toc");
    const std::string toc = ProjectPrintToc(pi, StartPause(), printer);
    bool ok = false;
    if (printer) {
        TocArchive archive;
        archive.BeginStore();
        ok = archive.Write(toc) && archive.StoreFile(path.c_str());
    } else {
        ok = WriteText(path, toc);
    }
    ShowMessage(ok ? ("The TOC for printing is written (no printing program is started):\n" + path).c_str()
                   : ("Error writing data!\n" + path).c_str(),
                kMbOk);
    return ok;
}

// The temporary mixdown of a VIP at another rate resampled to 44.1 kHz into a hidden wave
// project in the temporary folder (null when cancelled or failed, after its message).
ProjektInfo* ResampleMixToCdRate(ProjektInfo* mix) {
    std::string name = std::string("~") + mix->pi_Name;
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    name += ".cd44.HDP";
    const std::string folder = GetInstanceTempFilesDir();
    ResampleTarget target;
    target.rt_Name = name.c_str();
    target.rt_Folder = folder.c_str();
    target.rt_OpenWindow = 0;
    return ResampleProjectToRate(mix, 0, mix->pi_Length, kCdRate, kResampleQualityVeryHigh, target);
}

void RegisterMakeCdDialog() {
    static bool done = false;
    if (done) return;
    done = true;
    using pbdlg::Item;
    using ui::ControlKind;
    ui::DialogTemplate t = ui::NewDialogTemplate(kMakeCdDialogId, "Make CD", 300, 150);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kRadioButton, kMcOnTheFlyId,
        "Burn \"On The Fly\", All FX are calculated in real time (non destructive)", 8, 8, 284, 10, WS_GROUP | WS_DISABLED);
    add(ControlKind::kRadioButton, kMcModuleId, "Start CD-R Burning Module (e.g. for creating MP3 CD)", 8, 20, 284, 10,
        WS_DISABLED);
    add(ControlKind::kRadioButton, kMcNewFileId, "Generate a complete new file for the whole CD (non destructive)", 8, 32,
        284, 10);
    add(ControlKind::kCheckBox, kMcExternalId, "Call ext. cdaudio Software", 8, 48, 140, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kMcAsciiId, "Use ASCII Code for TOC File\n(only for cdaudio 16 Bit)", 8, 62, 140, 18,
        WS_GROUP);
    add(ControlKind::kRadioButton, kMcUnicodeId, "Use Uni Code for TOC\n(Koravant internal and cdaudio 32 Bit)", 152, 62,
        140, 18);
    // Troubleshooting starts an outside program that does not exist here: its button stays grey.
    add(ControlKind::kDefButton, IDOK, "&Burn CD", 8, 88, 56, 14, WS_GROUP);
    add(ControlKind::kButton, kMcShowTocId, "&Show TOC", 68, 88, 56, 14);
    add(ControlKind::kButton, kMcPrintTocId, "&Print TOC", 128, 88, 56, 14);
    add(ControlKind::kButton, kMcExportTocId, "&Export TOC", 188, 88, 56, 14);
    add(ControlKind::kButton, kMcExportDdpId, "Export DDP", 8, 108, 56, 14);
    add(ControlKind::kButton, kMcDitherId, "&Dithering", 68, 108, 56, 14);
    add(ControlKind::kButton, kMcTroubleId, "Trouble- shooting...", 128, 108, 56, 14, WS_DISABLED);
    add(ControlKind::kButton, kMcTrackOptionsId, "CD Track Options...", 188, 108, 80, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 238, 130, 56, 14);
    ui::RegisterDialogTemplate(t);
}

// The program's CD log, beside the settings.
class ProgramCdLog : public CdBurnLog {
public:
    bool Open(const char* title) override {
        CdLog& log = TheCdLog();
        if (!log.IsOpen()) log.m_Path = plat::ConfigFolder() + "CDResults.log";
        return log.Open(title) == 1;
    }
    void Report(int32_t type, const char* text) override { TheCdLog().Report(type, text); }
    void Close() override { TheCdLog().Close(0); }
    std::string Path() const override { return TheCdLog().m_Path; }
};

class CMakeCDMode : public ui::Dialog {
public:
    // One new file for the whole CD is the only mode built: burning on the fly waits for the
    // on-the-fly render; the burning module and the external software do not exist here.
    explicit CMakeCDMode(ProjektInfo* pi) : ui::Dialog(kMakeCdDialogId), pi_(pi) {}
    bool OnInitDialog() override {
        const bool unicode = (pbdlg::FactorsWord("Flags") & kFlagsUnicodeToc) != 0;
        CheckDlgButton(unicode ? kMcUnicodeId : kMcAsciiId, BST_CHECKED);
        // A wave project is its own CD file: no new one is made for it.
        const bool wave = pi_->pi_Kind == kProjektWave;
        CheckDlgButton(kMcNewFileId, wave ? BST_UNCHECKED : BST_CHECKED);
        if (wave) ui::EnableWindow(ui::GetDlgItem(Handle(), kMcNewFileId), false);
        CheckDlgButton(kMcExternalId, gExternalSoftware ? BST_CHECKED : BST_UNCHECKED);
        // On the fly at the CD rate only; from a CD-ROM folder or under a playback load of 45 %
        // or more a new file is the safer choice.
        const bool cdRate = pi_->pi_Rate == kCdRate;
        ui::EnableWindow(ui::GetDlgItem(Handle(), kMcOnTheFlyId), cdRate);
        const bool onTheFly = cdRate && (wave || gMakeCdMode == 0) && !gExternalSoftware &&
                              !svc::cd::IsPathOnCdRom(pi_->pi_Folder) && RenderLoad(PlaybackLoad) < 45.0f;
        CheckDlgButton(kMcOnTheFlyId, onTheFly ? BST_CHECKED : BST_UNCHECKED);
        if (!wave) CheckDlgButton(kMcNewFileId, onTheFly ? BST_UNCHECKED : BST_CHECKED);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) && id == UINT(kMcDitherId)) {
            OpenDitherDialog();
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcExternalId)) {
            CheckDlgButton(kMcOnTheFlyId, BST_UNCHECKED);
            if (pi_->pi_Kind != kProjektWave) CheckDlgButton(kMcNewFileId, BST_CHECKED);
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcExportDdpId)) {
            if (ExportDdp(pi_)) EndDialog(IDCANCEL);
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcPrintTocId)) {
            PrintCdToc(pi_);
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcShowTocId)) {
            RunTocDialog(Handle(), pi_);
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcExportTocId)) {
            // The form chosen here is the export's; the flag keeps it for the next time.
            const bool unicode = IsDlgButtonChecked(kMcUnicodeId) == BST_CHECKED;
            pbdlg::SetFactorsBit("Flags", kFlagsUnicodeToc, unicode);
            if (ExportToc(pi_, unicode)) EndDialog(IDCANCEL);
            return true;
        }
        if (code == int(BN_CLICKED) && id == UINT(kMcTrackOptionsId)) {
            svc::commands::PostToMainFrame(WM_COMMAND, kCmdCdTrackOptions, 0);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // The flag only keeps the choice for the next time; each TOC write is told its own form.
        pbdlg::SetFactorsBit("Flags", kFlagsUnicodeToc, IsDlgButtonChecked(kMcUnicodeId) == BST_CHECKED);
        gExternalSoftware = IsDlgButtonChecked(kMcExternalId) == BST_CHECKED;
        if (pi_->pi_Kind != kProjektWave) gMakeCdMode = IsDlgButtonChecked(kMcOnTheFlyId) == BST_CHECKED ? 0 : 2;
        EndDialog(IDOK);
    }

private:
    ProjektInfo* pi_;
};

// Mode 0: the TOC names the render instead of a file; the disc is written while the project is
// rendered. The span ends where the render does at the latest (its tail cut silent, as the
// mixdown's file would be).
int32_t BurnOnTheFly(ProjektInfo* pi, int32_t start, int32_t end) {
    int32_t from = 0, length = 0, tail = 0;
    if (!ComputeBounceRange(pi, kBounceWhole, 0, -1, &from, &length, &tail)) return -1;
    const std::string tocPath = std::string(pi->pi_Folder) + "CDBurn.TCX";
    ProjectTocSpan span;
    span.file = kOnTheFlyFile;
    span.from = start;
    span.start = start;
    span.end = std::min(end, from + length);
    span.startPause = StartPause();
    TocArchive archive;
    archive.BeginStore();
    int32_t result = -1;
    ProgramCdLog log;
    if (archive.Write(ProjectTocText(pi, span)) && archive.StoreFile(tocPath.c_str()))
        result = BurnCdFromTocFile(pi, tocPath.c_str(), nullptr, &log, true) ? 0 : -1;
    else
        ShowMessage((std::string("Error writing data!\n") + tocPath).c_str(), kMbOk);
    std::remove(tocPath.c_str());
    return result;
}

}  // namespace

void ResetMakeCdChoices() {
    gExternalSoftware = false;
    gMakeCdMode = 2;
}

// The VIP an import fills: 44.1 kHz, 16-bit, one stereo track, named after the file in its folder.
int32_t SaveProjectToc(ProjektInfo* pi) {
    if (!pi || (pi->pi_Kind == kProjektWave ? !BurnableWave(pi) : pi->pi_Rate != kCdRate)) {
        ShowMessage(LoadResString(kStrCdRateOnly, "You can burn Files with 44.100 Hz Stereo on CD only! "), kMbOk);
        return 0;
    }
    if (CountCdTracks(pi) < 1) {
        ShowMessage(LoadResString(kStrNoTracks, "In this project are less than 1 Tracks marked!"), kMbOk);
        return 0;
    }
    return ExportToc(pi, (pbdlg::FactorsWord("Flags") & kFlagsUnicodeToc) != 0) ? 1 : 0;
}

int32_t PrintCdToc(ProjektInfo* pi) {
    if (!pi || CountCdTracks(pi) < 1) {
        ShowMessage(LoadResString(kStrNoTracks, "In this project are less than 1 Tracks marked!"), kMbOk);
        return 0;
    }
    return PrintTocFile(pi) ? 1 : 0;
}

int32_t WriteWaveToc(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave || !BurnableWave(pi)) {
        ShowMessage(LoadResString(kStrCdRateOnly, "You can burn Files with 44.100 Hz Stereo on CD only! "), kMbOk);
        return 0;
    }
    if (CountCdTracks(pi) < 1) {
        ShowMessage(LoadResString(kStrNoTracks, "In this project are less than 1 Tracks marked!"), kMbOk);
        return 0;
    }
    if (!TocChecksPass(pi)) return 0;
    std::string stem = pi->pi_Name;
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    const std::string path = std::string(pi->pi_Folder) + stem + ".TCX";
    ProjectTocSpan span;
    span.file = GetProjektFilePath(pi);
    span.start = span.from = CdStartOffset(pi);
    span.end = std::min(GetCdEndPosition(pi), pi->pi_Length);
    span.startPause = StartPause();
    const std::string toc = ProjectTocText(pi, span);
    bool ok = false;
    if (pbdlg::FactorsWord("Flags") & kFlagsUnicodeToc) {
        TocArchive archive;
        archive.BeginStore();
        ok = archive.Write(toc) && archive.StoreFile(path.c_str());
    } else {
        ok = WriteText(path, toc);
    }
    ShowMessage(ok ? ("The TOC is written:\n" + path).c_str() : ("Error writing data!\n" + path).c_str(), kMbOk);
    return ok ? 1 : 0;
}

static ProjektInfo* CreateTocImportVip(const std::string& path) {
    char vipFolder[kMaxPath] = "", vipName[kMaxPath] = "";
    SplitDirAndName(path.c_str(), vipFolder, vipName);
    SetExtVIP(vipName, 1);
    NewProjectParams p{};
    p.np_Kind = kProjektVip;
    p.np_Length = 10000;
    p.np_Bits = 16;
    p.np_Format = kSdkRam;
    p.np_Rate = kCdRate;
    p.np_Tracks = 1;
    p.np_FirstFlaggedTrack = 1;
    p.np_Tempo = 120.0;
    p.np_TicksPerBeat = 384;
    p.np_Folder = vipFolder;
    p.np_Name = vipName;
    return svc::windows::NewDocument(&p, 1);
}

int32_t ImportTocFileAsVip() {
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    GetKindFolder(kKindToc, nullptr, folder);
    if (!controls::RequestFileNameFilter(kStrLoadToc, folder, name, reinterpret_cast<const char*>(uintptr_t(kStrTocFilter))))
        return 0;
    const std::string path = GlobalPathBuffer;
    SetKindFolder(kKindToc, nullptr, folder);
    // A TOC burnt on the fly names no file to bring back.
    TocArchive archive;
    if (archive.LoadFile(path.c_str()) && FindTextNoCase(archive.Text().c_str(), "FILE \"Koravant CD On The Fly\"") >= 0) {
        ShowMessage(LoadResString(kStrOnTheFlyToc, "You cannot reload a TOC/TCX file, which was created while burning on the fly!"),
                    kMbOk);
        return 0;
    }
    CdDataList list;
    if (!ReadTocFile(&list, path.c_str(), TocReadOptions{})) return 0;
    const CdAudioFile* span = nullptr;
    for (const CdData* e = list.First(); e && !span; e = list.After(e))
        if (e->kind == kCdAudioFileKind) span = static_cast<const CdAudioFile*>(e);
    const std::vector<CdIndex*> indexes = list.Indexes();

    ProjektInfo* vip = CreateTocImportVip(path);
    if (!vip) return 0;
    // The first track's index point becomes the start pause: a TOC written again from the
    // project puts it where this one had it. Disc positions move earlier by it; what would lie
    // before the project's start (the disc's first pause) is not a marker.
    const int32_t pause = indexes.empty() ? StartPause() : int32_t(indexes.front()->IndexPoint() / kCdSampleBytes);
    svc::settings::IniWriteString("Factors", "StartPauseSamples", std::to_string(pause).c_str());
    auto at = [&](uint64_t bytes) { return int64_t(bytes / kCdSampleBytes) - pause; };
    if (span) {
        if (ProjektInfo* wave = OpenSourceProjekt(span->path.c_str()))
            InsertWaveIntoVip(vip, wave, 0, int32_t(std::max<int64_t>(0, at(span->start))));
    }
    for (const CdIndex* x : indexes) {
        PlayListEntry* m = nullptr;
        if (!SetCdMarker(vip, kCdTrack, x->title.c_str(), int32_t(std::max<int64_t>(0, at(x->IndexPoint()))), 1, 0, 1, 0, &m) || !m)
            continue;
        if (x->copyProt) m->ple_Flags |= kMarkerCopyProtection;
        if (x->copyGen) m->ple_Flags |= kMarkerCopyGeneration;
        if (x->preEmphasis) m->ple_Flags |= kMarkerPreEmphasis;
        if (x->isrc[0]) SetMarkerIsrc(m, x->isrc);
        // The pause where the TOC has it (setting one would snap it on to the next frame).
        if (x->length > 0 && at(x->start) >= 0)
            if (PlayListEntry* made = NewCursorEntry(vip, CursorRequest{int32_t(at(x->start)), "", 1}))
                made->ple_Flags |= kMarkerCdPause;
    }
    for (const CdData* e = list.First(); e; e = list.After(e))
        if (e->kind == kCdSubIndexKind && at(e->start) >= 0)
            SetCdMarker(vip, kCdSubIndex, static_cast<const CdSubIndex*>(e)->title.c_str(), int32_t(at(e->start)), 1, 0, 1, 0,
                        nullptr);
    SetCdDiscOptions(vip, list.title.c_str(), list.catalog, list.firstTrack);
    RenumberCdMarkers(vip);
    ++vip->pi_EditCount;
    svc::windows::ShowProjektWindow(vip, SW_SHOW);
    return 1;
}

int32_t ImportTcdFileAsVip() {
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    GetKindFolder(kKindToc, nullptr, folder);
    if (!controls::RequestFileNameFilter(kStrImportSample, folder, name, "*.tcd|*.tcd||")) return 0;
    const std::string path = GlobalPathBuffer;
    SetKindFolder(kKindToc, nullptr, folder);
    return ImportTcdFile(path.c_str());
}

int32_t ImportTcdFile(const char* file) {
    const std::string path = file ? file : "";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        // A layout holds at most its header and 1000 records.
        bytes.resize(kTcdHeaderBytes + kTcdRecordsMax * kTcdRecordBytes);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        bytes.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
    }
    TcdLayout layout;
    if (!ParseTcdLayout(bytes, &layout)) return 0;
    ProjektInfo* vip = CreateTocImportVip(path);
    if (!vip) return 0;
    // The audio file is named as the layout names it, from the layout's folder.
    std::string audio = layout.audioPath;
    if (!audio.empty() && audio[0] != '/') audio = std::string(vip->pi_Folder) + audio;
    if (ProjektInfo* wave = audio.empty() ? nullptr : OpenSourceProjekt(audio.c_str())) InsertWaveIntoVip(vip, wave, 0, 0);
    if (uint8_t* disc = EnsureDiscCdText(vip)) std::memcpy(disc, layout.discRecord.data(), size_t(kCdtDiscRecordBytes));
    // Times count from the first record, which lands at the project's start.
    const int64_t origin = layout.records.empty() ? 0 : layout.records.front().frames;
    constexpr uint32_t kKindFlags[] = {kMarkerCdTrack, kMarkerCdSubIndex, kMarkerCdPause, kMarkerCdEnd};
    for (const TcdLayout::Record& r : layout.records) {
        const int64_t at = std::clamp<int64_t>((r.frames - origin) * (kCdRate / kCdFramesPerSecond), 0, INT32_MAX);
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{int32_t(at), r.name.c_str(), 0});
        if (!m) continue;
        m->ple_Flags |= kKindFlags[r.kind];
        if (r.copyProt) m->ple_Flags |= kMarkerCopyProtection;
        if (r.preEmphasis) m->ple_Flags |= kMarkerPreEmphasis;
        if (r.copyGen) m->ple_Flags |= kMarkerCopyGeneration;
        if (!r.isrc.empty()) SetMarkerIsrc(m, r.isrc.c_str());
        if (r.kind == kCdTrack)
            if (uint8_t* record = EnsureTrackCdText(m)) std::memcpy(record, r.trackRecord.data(), size_t(kCdtTrackRecordBytes));
    }
    RenumberCdMarkers(vip);
    ++vip->pi_EditCount;
    svc::windows::ShowProjektWindow(vip, SW_SHOW);
    return 1;
}

int32_t MakeCdFromProject(ProjektInfo* pi) {
    const bool wave = pi && pi->pi_Kind == kProjektWave;
    // A VIP at another rate gets its complete new CD file at 44.1 kHz.
    if (!pi || (wave ? !BurnableWave(pi) : pi->pi_Kind != kProjektVip || pi->pi_Rate <= 0)) {
        ShowMessage(LoadResString(kStrCdRateOnly, "You can burn Files with 44.100 Hz Stereo on CD only! "), kMbOk);
        return -1;
    }
    if (CountCdTracks(pi) < 1) {
        ShowMessage(LoadResString(kStrNoTracks, "In this project are less than 1 Tracks marked!"), kMbOk);
        return -1;
    }
    const int32_t start = (pi->pi_State & kPsBonusTracks) ? 0 : GetFirstCdTrackPosition(pi);
    // A pause after the last track would end the disc in silence: it goes.
    PlayListEntry* lastCd = nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (IsCdTrackMarker(m) || IsCdSubIndexMarker(m) || IsCdPauseMarker(m)) lastCd = m;
    }
    if (lastCd && IsCdPauseMarker(lastCd) && !IsCdTrackMarker(lastCd)) {
        DeleteMarker(pi, lastCd);
        svc::view::DrawTimeRulers(pi);
    }
    bool hasEnd = false;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) hasEnd = hasEnd || IsCdEndMarker(FromNode<PlayListEntry>(n));
    if (!hasEnd) {
        // The end closes the audio's last frame: setting a marker moves it on a frame, so it is
        // given a sample early (an end already on a frame stays there, not a frame past the audio).
        const int32_t at = GetCdEndPosition(pi) > 0 ? GetCdEndPosition(pi) : pi->pi_Length;
        SetCdMarker(pi, kCdEnd, "", at > 0 ? at - 1 : 0, 1, 0, 1, 1, nullptr);
    }
    RegisterMakeCdDialog();
    {
        CMakeCDMode dialog(pi);
        if (dialog.DoModal() != IDOK) return -1;
    }
    if (!TocChecksPass(pi)) return -1;
    const int32_t end = GetCdEndPosition(pi);
    if (!wave && gMakeCdMode == 0 && !gExternalSoftware) {
        if (pi->pi_Rate != kCdRate) {
            ShowMessage(LoadResString(kStrNotCdRate, "This project has not the CD sample rate 44100 Hz.\nPlease use CD mode 2 "
                                                     "(generate a complete new file for the whole CD)."),
                        kMbOk);
            return -1;
        }
        return BurnOnTheFly(pi, start, end);
    }
    // A wave project's CD audio is its own file; a VIP is rendered into one.
    ProjektInfo* mix = wave ? nullptr : MixdownVipToTemp(pi, 0);
    if (!wave && !mix) return -1;
    struct MixGuard {
        ProjektInfo* mix;
        ~MixGuard() { if (mix) CloseTempMixdown(mix); }
    } guard{mix};
    const int32_t stop = std::min(end, wave ? pi->pi_Length : mix->pi_Length);
    // The CD file of a project at another rate: its render resampled to 44.1 kHz (positions in
    // it scaled by the rates; CD frames map onto CD frames).
    ProjektInfo* cdRate = mix && pi->pi_Rate != kCdRate ? ResampleMixToCdRate(mix) : nullptr;
    if (mix && pi->pi_Rate != kCdRate && !cdRate) return -1;
    struct RateGuard {
        ProjektInfo* cd;
        ~RateGuard() { if (cd) CloseTempMixdown(cd); }
    } rateGuard{cdRate};
    const std::string audio = wave ? std::string(GetProjektFilePath(pi)) : cdRate ? std::string(GetProjektFilePath(cdRate)) : MixdownWave(mix);
    auto inFile = [&](int32_t position) { return int32_t(int64_t(position) * kCdRate / pi->pi_Rate); };
    if (gExternalSoftware) {
        // No outside CD software is started here: its files are written and the user told where.
        const std::string files = WriteExternalCdFiles(pi, audio, start, stop);
        if (files.empty()) return -1;
        ShowMessage(("The CD files for the outside CD software are written:\n" + files).c_str(), kMbOk);
        return 0;
    }
    const std::string tocPath = std::string(pi->pi_Folder) + "CDBurn.TCX";
    ProjectTocSpan span;
    span.file = audio;
    span.from = inFile(start);
    span.start = start;
    span.end = stop;
    span.startPause = StartPause();
    const std::string toc = ProjectTocText(pi, span);
    // The burn's own TOC in the program's sealed form.
    TocArchive archive;
    archive.BeginStore();
    const bool stored = archive.Write(toc) && archive.StoreFile(tocPath.c_str());
    int32_t result = -1;
    ProgramCdLog log;
    if (stored) result = BurnCdFromTocFile(pi, tocPath.c_str(), nullptr, &log) ? 0 : -1;
    else ShowMessage((std::string("Error writing data!\n") + tocPath).c_str(), kMbOk);
    std::remove(tocPath.c_str());
    return result;
}
