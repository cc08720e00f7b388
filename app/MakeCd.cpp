#include "app/MakeCd.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cd/CdMarkers.h"
#include "cd/TocModel.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "engine/mixdown/MixdownProject.h"
#include "app/frame/FrameCommands.h"
#include "core/services/CommandsService.h"
#include "core/services/ViewService.h"
#include "edit/MarkerDelete.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "ui/cd/CdBurn.h"
#include "ui/engine/DialogSupport.h"
#include "ui/media/DitherDialog.h"

namespace {

constexpr uint32_t kStrCdRateOnly = 606, kStrNoTracks = 21434;
constexpr uint32_t kFlagsUnicodeToc = 0x40000000;
constexpr UINT kCmdCdTrackOptions = 33382;
constexpr int32_t kCdRate = 44100;

std::string Quoted(const char* text) {
    std::string q = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"') q += '"';
        q += *c;
    }
    return q + "\"";
}

// The TOC of the rendered project: the Red Book's first pause of 2 seconds in silence, then
// one span of the CD file from the CD start to the end marker, the CD markers as index,
// sub-index and pause lines.
std::string ProjectToc(ProjektInfo* pi, const std::string& file, int32_t start, int32_t end) {
    constexpr int32_t kFirstPauseFrames = 150, kFrameSamples = kCdRate / kCdFramesPerSecond;
    std::string toc = "TABLE OF CONTENTS (TOC) FILE\r\nPAUSE AT 00:00:00\r\n";
    toc += "FILE " + Quoted(file.c_str()) + " AT " + std::to_string(kFirstPauseFrames * kFrameSamples) + " FROM " +
           std::to_string(start) + " TO " + std::to_string(end) + "\r\n";
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (IsCdEndMarker(m) && !IsCdTrackMarker(m)) continue;
        const int32_t at = m->ple_SourceStart - start;
        if (at < 0 || m->ple_SourceStart >= end) continue;
        // Exact: frames from samples in 64 bits.
        const std::string msf = FormatMsf(uint32_t(kFirstPauseFrames + int64_t(at) * kCdFramesPerSecond / kCdRate));
        if (IsCdPauseMarker(m)) toc += "PAUSE AT " + msf + "\r\n";
        if (IsCdSubIndexMarker(m)) toc += "SUBINDEX AT " + msf + "\r\n";
        if (IsCdTrackMarker(m)) {
            toc += "INDEX AT " + msf;
            if (m->ple_Flags & kMarkerCopyProtection) toc += " COPYPROT";
            if (m->ple_Flags & kMarkerCopyGeneration) toc += " COPYGEN";
            if (m->ple_Flags & kMarkerPreEmphasis) toc += " PREEMPHASIS";
            if (MarkerIsrc(m)[0]) toc += std::string(" ISRC ") + MarkerIsrc(m);
            if (m->ple_Name[0]) toc += " " + Quoted(m->ple_Name);
            toc += "\r\n";
        }
    }
    return toc;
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
    add(ControlKind::kCheckBox, kMcExternalId, "Call ext. cdaudio Software", 8, 48, 140, 10, WS_GROUP | WS_DISABLED);
    add(ControlKind::kRadioButton, kMcAsciiId, "Use ASCII Code for TOC File\n(only for cdaudio 16 Bit)", 8, 62, 140, 18,
        WS_GROUP);
    add(ControlKind::kRadioButton, kMcUnicodeId, "Use Uni Code for TOC\n(Koravant internal and cdaudio 32 Bit)", 152, 62,
        140, 18);
    // The TOC views, exports, printing and troubleshooting are not built: their buttons stay grey.
    add(ControlKind::kDefButton, IDOK, "&Burn CD", 8, 88, 56, 14, WS_GROUP);
    add(ControlKind::kButton, kMcShowTocId, "&Show TOC", 68, 88, 56, 14, WS_DISABLED);
    add(ControlKind::kButton, kMcPrintTocId, "&Print TOC", 128, 88, 56, 14, WS_DISABLED);
    add(ControlKind::kButton, kMcExportTocId, "&Export TOC", 188, 88, 56, 14, WS_DISABLED);
    add(ControlKind::kButton, kMcExportDdpId, "Export DDP", 8, 108, 56, 14, WS_DISABLED);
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
    CMakeCDMode() : ui::Dialog(kMakeCdDialogId) {}
    bool OnInitDialog() override {
        const bool unicode = (pbdlg::FactorsWord("Flags") & kFlagsUnicodeToc) != 0;
        CheckDlgButton(unicode ? kMcUnicodeId : kMcAsciiId, BST_CHECKED);
        CheckDlgButton(kMcNewFileId, BST_CHECKED);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) && id == UINT(kMcDitherId)) {
            OpenDitherDialog();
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
        EndDialog(IDOK);
    }
};

}  // namespace

int32_t MakeCdFromProject(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || pi->pi_Rate != kCdRate) {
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
        const int32_t at = GetCdEndPosition(pi);
        SetCdMarker(pi, kCdEnd, "", at > 0 ? at : pi->pi_Length, 1, 0, 1, 1, nullptr);
    }
    RegisterMakeCdDialog();
    {
        CMakeCDMode dialog;
        if (dialog.DoModal() != IDOK) return -1;
    }
    const int32_t end = GetCdEndPosition(pi);
    ProjektInfo* mix = MixdownVipToTemp(pi, 0);
    if (!mix) return -1;
    // The mixdown's wave file beside its hard-disk project.
    std::string file = std::string(mix->pi_Folder) + mix->pi_Name;
    if (const size_t dot = file.rfind('.'); dot != std::string::npos) file.replace(dot, std::string::npos, ".wav");
    const std::string tocPath = std::string(pi->pi_Folder) + "CDBurn.TCX";
    const std::string toc = ProjectToc(pi, file, start, std::min(end, mix->pi_Length));
    FILE* f = std::fopen(tocPath.c_str(), "wb");
    const bool stored = f && std::fwrite(toc.data(), 1, toc.size(), f) == toc.size();
    if (f && std::fclose(f) != 0) f = nullptr;
    int32_t result = -1;
    ProgramCdLog log;
    if (stored && f) result = BurnCdFromTocFile(pi, tocPath.c_str(), nullptr, &log) ? 0 : -1;
    else ShowMessage((std::string("Error writing data!\n") + tocPath).c_str(), kMbOk);
    std::remove(tocPath.c_str());
    CloseTempMixdown(mix);
    return result;
}
