// The file list report of a project: what it holds and, for a VIP, the wave projects it plays.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "controls/ReportFiles.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "ui/edit/MarkerManagers.h"
#include "project/ProjectCopy.h"
#include "project/SpecialProjects.h"

namespace {

constexpr int32_t kStrTitle = 47;

// The format attribute lets the compiler check each call's arguments against its format string.
// Output is bounded by the buffer, so anything past 1199 characters is cut.
std::string ProjectReportsFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ProjectReportsFormat(const char* format, ...) {
    char line[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// ctime's text without its line break.
std::string ProjectReportsTimeText(uint32_t seconds) {
    const std::time_t when = std::time_t(seconds);
    const char* text = std::ctime(&when);
    // ctime returns a shared static buffer that the next call overwrites, so the text is copied at
    // once. A null result becomes an empty string.
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Walks each track's play list and counts its nodes, so tracks without objects add nothing.
int32_t ProjectReportsCountProjectObjects(ProjektInfo* pi) {
    int32_t count = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) ++count;
    return count;
}

std::string FileListText(ProjektInfo* pi) {
    const std::string title = ProjectReportsFormat("%s - File List", LoadResString(kStrTitle, "Koravant"));
    // The underline is as long as the title: "Koravant - File List" gets 20 dashes.
    std::string text = title + "\r\n" + std::string(title.size(), '-');
    text += "\r\nProject: \"" + std::string(GetProjektFilePath(pi)) + "\"\r\n\r\n";
    text += ProjectReportsFormat("Ranges:  %d\r\n", pi->pi_Ranges);
    text += ProjectReportsFormat("Markers: %d\r\n", pi->pi_Markers);
    text += "Creation Time:  " + ProjectReportsTimeText(pi->pi_Created[0]) + "\r\n";
    text += "Last Edit Time: " + ProjectReportsTimeText(pi->pi_Created[1]) + "\r\n";
    if (pi->pi_Kind == kProjektVip) {
        text += ProjectReportsFormat("Objects: %d\r\n", ProjectReportsCountProjectObjects(pi));
        char size[64];
        FormatByteSize(size, GetProjectDiskSize(pi, 0, nullptr), sizeof size);
        text += ProjectReportsFormat("Complete File Space: %s\r\n", size);
    }
    text += "\r\n\r\n";
    // Only a VIP goes on to the list of wave projects, and that list hangs off Global, so without
    // it the report ends here.
    if (pi->pi_Kind != kProjektVip || !Global) return text;
    int32_t number = 0;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* wave = FromNode<ProjektInfo>(n);
        if (wave == pi || !VipUsesProject(pi, wave)) continue;
        // The number goes up only after the filter above, so skipped projects leave no gaps.
        text += ProjectReportsFormat("%3d.  \"%s\"", ++number, GetProjektFilePath(wave));
        // The size is added only for a project that has a track and whose low four format bits
        // aren't MIDI; 1,572,864 bytes print as 1.5 MB.
        if (FirstTrack(wave) && (wave->pi_Format & 0xF) != kSdkMidi)
            text += ProjectReportsFormat(" \t(%.1f MB)", double(GetProjectDiskSize(wave, 0, nullptr) / 1024) / 1024.0);
        text += "\r\n";
    }
    return text;
}

}  // namespace

// Returns 1 only when the whole report was written and the file closed without error, otherwise 0.
int32_t WriteProjectFileList(ProjektInfo* pi) {
    if (!pi) return 0;
    const std::string text = FileListText(pi);
    char path[kSamplePathBuffer] = {};
    plat::MmioHandle file = CreateReportFile(pi, path, 0);
    if (!file) return 0;
    const bool written = WriteMmioFile(file, text.data(), int32_t(text.size()), path, 1) == int32_t(text.size());
    // The close comes first in the condition so that the handle is released even after a short
    // write.
    if (CloseMmioFile(file) != 0 || !written) return 0;
    // The hook is optional and runs after the close, so it gets the path of a finished file.
    if (ReportFileOpenHook) ReportFileOpenHook(path);
    return 1;
}
