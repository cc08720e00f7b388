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
#include "platform/base/File.h"
#include "ui/cd/CdBurn.h"

namespace {

constexpr uint32_t kStrCdRateOnly = 606, kStrNoTracks = 21434;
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
    bool hasEnd = false;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) hasEnd = hasEnd || IsCdEndMarker(FromNode<PlayListEntry>(n));
    if (!hasEnd) {
        const int32_t at = GetCdEndPosition(pi);
        SetCdMarker(pi, kCdEnd, "", at > 0 ? at : pi->pi_Length, 1, 0, 1, 1, nullptr);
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
    if (stored && f) result = BurnCdFromTocFile(pi, tocPath.c_str()) ? 0 : -1;
    else ShowMessage((std::string("Error writing data!\n") + tocPath).c_str(), kMbOk);
    std::remove(tocPath.c_str());
    CloseTempMixdown(mix);
    return result;
}
