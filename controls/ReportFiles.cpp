/*
 * Finds a name for a text report, checks what already stands under it and opens the file.
 * CreateReportFile takes a base name from BaseName, adds the extension and, when that file exists,
 * either reuses it or looks for a free numbered name. IsReportFile knows the program's reports by
 * their opening words, so whatever writes a report has to begin it with the same title and " - ".
 * One bit of the "Flags5" setting lets reports be overwritten without a question.
 */
#include "controls/ReportFiles.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/services/AppService.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/UserServices.h"
#include "platform/base/File.h"

namespace {

constexpr int32_t kStrTitle = 47, kStrOverwriteQuestion = 1017, kReportFilesStrOverwrite = 333, kStrNewFileName = 604;
constexpr uint32_t kFlags5OverwriteReports = 0x4;

// The setting is a floating-point number that holds a bit mask. It is rounded and goes through
// int64_t, so a mask saved as a negative number gets its bits back: -1 gives 0xFFFFFFFF.
uint32_t Flags5() {
    return uint32_t(int64_t(std::llround(svc::app::GetProgramSetting("Factors", "Flags5", 0))));
}

// The base name without extension: beside the project unless its folder cannot take it.
std::string BaseName(ProjektInfo* pi) {
    if (!pi) {
        std::string pattern = plat::TempFolder() + "KORXXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return plat::TempFolder() + "KOR";
        close(fd);
        plat::DeleteFile(pattern.c_str());  // only the unique name is wanted
        return pattern;
    }
    std::string path = GetProjektFilePath(pi);
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes, and a dot in first place is kept: "a.b.vip" gives "a.b",
    // ".vip" stays ".vip".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    uint32_t attributes = 0;
    // The program's own folder is not writable on this system; reports of a project in a
    // read-only folder go to the temporary-files folder.
    if (folder.empty() || !plat::GetFileAttributes(folder.c_str(), &attributes) || (attributes & plat::kAttrReadOnly) ||
        access(folder.c_str(), W_OK) != 0)
        folder = plat::TempFolder();
    return folder + name;
}

// Tried by really opening the file for reading and writing. A report that refuses this is left
// alone and the new one gets a numbered name.
bool Writable(const std::string& path) {
    plat::RawFile f;
    return f.Open(path.c_str(), plat::RawFile::kReadWrite);
}

}  // namespace

bool IsReportFile(const char* path) {
    plat::RawFile file;
    if (!path || !file.Open(path, plat::RawFile::kRead)) return false;
    char head[256] = {};
    // One byte less than the buffer is read, so head keeps a closing zero and a file shorter than
    // the heading simply compares unequal.
    const int64_t n = file.Read(head, int64_t(sizeof head - 1));
    // An empty or unreadable file does not count as a report, so it is not overwritten.
    if (n <= 0) return false;
    const std::string heading = std::string(LoadResString(kStrTitle, "Koravant")) + " - ";
    return std::strncmp(head, heading.c_str(), heading.size()) == 0;
}

plat::MmioHandle CreateReportFile(ProjektInfo* pi, char* pathOut, int32_t rtf) {
    const std::string base = BaseName(pi);
    const char* ext = rtf ? ".rtf" : ".txt";
    std::string chosen = base + ext;
    if (plat::FileExists(chosen.c_str())) {
        bool numbered = true;
        if (IsReportFile(chosen.c_str()) && Writable(chosen)) {
            if (Flags5() & kFlags5OverwriteReports) {
                numbered = false;
            } else {
                char text[1200];
                std::snprintf(text, sizeof text, LoadResString(kStrOverwriteQuestion, "%s"), (chosen + "\n").c_str());
                int32_t askAgain = 1;
                const int32_t answer = AskTwoChoices(text, kReportFilesStrOverwrite, kStrNewFileName, &askAgain, 0);
                if (!askAgain)
                    svc::app::SetProgramSetting("Factors", "Flags5", double(int32_t(Flags5() | kFlags5OverwriteReports)));
                // Answer 1 keeps the existing name; any other answer goes on to the numbered
                // names.
                numbered = answer != 1;
            }
        }
        if (numbered) {
            chosen.clear();
            // The first free name wins: with "Song.txt" taken, "Song01.txt" is tried, then
            // "Song02.txt", up to "Song99.txt".
            for (int i = 1; i <= 99 && chosen.empty(); ++i) {
                char number[16];
                std::snprintf(number, sizeof number, "%02d", i);
                const std::string candidate = base + number + ext;
                if (!plat::FileExists(candidate.c_str())) chosen = candidate;
            }
            if (chosen.empty()) {
                const std::string text = "No free name is left for the report beside\n\"" + base + ext + "\".";
                ShowMessage(text.c_str(), kMbOk);
                return nullptr;
            }
        }
    }
    // Callers provide 260 characters, so 259 and the closing zero are the most that fit.
    if (chosen.size() >= 260) {
        ShowMessage(("The report's name is too long:\n\"" + chosen + "\".").c_str(), kMbOk);
        return nullptr;
    }
    char path[kSamplePathBuffer] = {};
    std::snprintf(path, sizeof path, "%s", chosen.c_str());
    plat::MmioHandle h = OpenMmioFile(path, kOfCreate | kOfReadWrite, 1);
    // pathOut is written only after the file has opened; on failure the caller's buffer stays as
    // it was.
    if (h && pathOut) std::memcpy(pathOut, chosen.c_str(), chosen.size() + 1);  // under 260: checked above
    return h;
}
