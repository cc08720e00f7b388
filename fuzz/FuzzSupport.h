#pragma once
// What the fuzz entry points share: the process state of a quiet program whose files all
// live in memory ("mem:/"), so an input costs no disk access, and the clean-up after one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Untraced.h"

// KOR_UNTRACED goes on the entry points' own checks, which need not guide the fuzzer: a compare
// in a loop over a whole table cost more than the code under test.

// Linked only where a target uses the transforms: a weak reference pulls nothing in.
namespace plat::dsp {
void InitFft(bool measure) __attribute__((weak));
}

namespace fuzz {

// The folder the inputs are put in.
inline const char* const kFolder = "mem:/fuzz/";

// Memory files on, the program's folders (settings, error log, data) in memory, the quiet
// state (no boxes, questions take their first answer) and the program record. Once.
inline void SetUpProcess() {
    static const bool done = [] {
        // Plans by estimate: measuring each size's plans at its first use took most of a
        // short run (the transforms' results differ only in rounding).
        if (plat::dsp::InitFft) plat::dsp::InitFft(false);
        plat::EnableMemoryFiles();
        setenv("KORAVANT_CONFIG_DIR", "mem:/config/", 1);
        setenv("KORAVANT_DATA_DIR", "mem:/data/", 1);
        ProgramStateFlags |= kPsfQuiet;
        if (!Global) CreateGlobalInfo();
        return true;
    }();
    (void)done;
}

// The input as a memory file of the fuzz folder; its path.
inline std::string PutInput(const char* name, const uint8_t* data, size_t size) {
    std::string path = std::string(kFolder) + name;
    plat::PutMemoryFile(path.c_str(), data, size);
    return path;
}

// A RAM project of the fuzz folder; a window keeps it open when a VIP that used it closes.
// Each track holds `samples` values (by default its length); a reader that needs only the project's
// length is given a short track, which is not allocated and cleared per input.
inline ProjektInfo* MakeProjekt(const char* name, int32_t kind, int32_t tracks, int64_t length, int64_t samples = -1) {
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", kFolder);
    NewProjectParams np{};
    np.np_Length = samples < 0 ? length : samples;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = tracks;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kind;
    np.np_Rate = 44100;
    ProjektInfo* pi = CreateProjekt(&np);
    if (pi) {
        pi->pi_Window = pi;
        pi->pi_Length = int32_t(length);
    }
    return pi;
}

inline bool Kept(ProjektInfo* pi, std::initializer_list<ProjektInfo*> keep) {
    for (ProjektInfo* k : keep)
        if (k == pi) return true;
    return false;
}

// Closes what an input left open (a load that stopped at a damaged chunk leaves what it
// made), VIPs first, and forgets every file it wrote; the projects in keep stay.
inline void CloseProjectsExcept(std::initializer_list<ProjektInfo*> keep) {
    if (Global) {
        for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
            for (ListNode* n = ListFirst(list); n;) {
                ListNode* next = ListNext(n);
                if (!Kept(FromNode<ProjektInfo>(n), keep)) DeleteProjekt(FromNode<ProjektInfo>(n));
                n = next;
            }
    }
    plat::ClearMemoryFiles();
}

// The settings layer keeps its parse of each file it read until the file changes: an input
// whose parses take more blocks than the last one's would end with more allocations than
// frees, and libFuzzer runs such an input a second time for its leak check. Asked once more
// after the files are gone (CloseProjectsExcept), the layer lets their parses go with the input.
inline void ForgetSettingsFiles(std::initializer_list<const char*> paths) {
    for (const char* p : paths) plat::IniGetInt(p, "", "", 0);
}

} // namespace fuzz
