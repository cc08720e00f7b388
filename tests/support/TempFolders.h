#pragma once
// Each temporary folder a test process makes is removed when that process ends its cases, so
// a run of the suite leaves nothing behind in the temporary folder.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kortest {

struct MadeTempFolder {
    std::string path;
    pid_t owner;
};

inline std::vector<MadeTempFolder>& MadeTempFolders() {
    static std::vector<MadeTempFolder> folders;
    return folders;
}

inline void RememberTempFolder(const std::string& path) {
    if (!path.empty()) MadeTempFolders().push_back({path, getpid()});
}

// A mkdtemp template in the temporary folder (TMPDIR, which the test programs' main points
// at a folder of their own run).
inline std::string TempTemplate(const char* name) {
    const char* t = std::getenv("TMPDIR");
    std::string folder = t && *t ? t : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

inline void RemoveTree(const std::string& path) {
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p), 0; }, 16,
         FTW_DEPTH | FTW_PHYS);
}

// Only the folders this process made: a case's own process leaves those its parent made
// before the fork, which later cases still use.
inline void RemoveOwnTempFolders() {
    const pid_t self = getpid();
    for (const MadeTempFolder& f : MadeTempFolders()) {
        if (f.owner != self) continue;
        RemoveTree(f.path);
    }
}

}  // namespace kortest
