// Fuzz entry point of the "_TB.ini" reader: each input is the file in memory. The workspace
// list read from it keeps its bounds (at least one entry, unique ids, names of at most 63
// characters), written back and read again it is the same list, and every bar's button
// layout of each workspace is either refused or parses to its count of ids.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frame/ToolBars.h"
#include "app/frame/Workspaces.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/korstudio_TB.ini";
constexpr const char* kCopy = "mem:/fuzz/copy_TB.ini";

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckBounds(const WorkspaceList& l) {
    Check(!l.entries.empty() && l.entries.size() <= size_t(kMaxWorkspaces));
    for (size_t i = 0; i < l.entries.size(); ++i) {
        Check(std::strlen(l.entries[i].name) <= size_t(kWorkspaceNameChars));
        for (size_t j = i + 1; j < l.entries.size(); ++j) Check(l.entries[i].id != l.entries[j].id);
    }
}

void Run(const uint8_t* data, size_t size) {
    plat::PutMemoryFile(kPath, data, size);
    const WorkspaceList l = ReadWorkspaceList(kPath);
    CheckBounds(l);

    plat::PutMemoryFile(kCopy, "", 0);
    {
        // As the program saves the list at exit: inside a hold of the file, replaced once.
        const plat::IniHold hold(kCopy);
        WriteWorkspaceSections(l, kCopy);
    }
    const WorkspaceList back = ReadWorkspaceList(kCopy);
    Check(back.entries.size() == l.entries.size());
    for (size_t i = 0; i < l.entries.size(); ++i) {
        Check(back.entries[i].id == l.entries[i].id && back.entries[i].flags == l.entries[i].flags);
        Check(std::strcmp(back.entries[i].name, l.entries[i].name) == 0);
    }
    Check(back.active == l.active && back.lastVip == l.lastVip && back.lastWave == l.lastWave);

    const UINT bars[] = {kBarTools, kBarPosition, kBarRange, kBarPlayback, kBarMouseMode};
    // Reads only: held, the file is found once for all the bars, each value the same.
    const plat::IniHold hold(kPath);
    for (const WorkspaceEntry& e : l.entries)
        for (UINT bar : bars) {
            char value[600] = {};
            plat::IniGetString(kPath, ToolBarLayoutSection(bar, e.id).c_str(), ToolBarLayoutKey(bar).c_str(), "", value,
                               sizeof value);
            if (!ToolBarLayoutValid(value)) continue;
            const std::vector<UINT> ids = ParseToolBarLayout(value);
            Check(ids.size() == size_t(std::strtol(value, nullptr, 10)));
            Check(ToolBarLayoutValid(FormatToolBarLayout(ids).c_str()));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The damage lines go to a log in memory, gone with the input's files.
    static const bool once = [] {
        plat::EnableMemoryFiles();
        setenv("KORAVANT_CONFIG_DIR", "mem:/config/", 1);
        return true;
    }();
    (void)once;
    Run(data, size);
    plat::ClearMemoryFiles();
    return 0;
}
