// Fuzz entry point of the older virtual-project readers and the EDL import: each input is
// read as a play-list file, an older VIP file and an EDL file, in the quiet state, with one
// open source that every name finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "platform/base/File.h"
#include "project/EdlImport.h"
#include "project/ProjectFile.h"
#include "project/OldVipFile.h"

namespace {

struct FuzzState {
    std::string folder;
    ProjektInfo* source = nullptr;
    FuzzState() {
        std::string templ = plat::TempFolder() + "korfuzzold-XXXXXX";
        if (char* made = mkdtemp(templ.data())) folder = std::string(made) + "/";
        setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
        setenv("KORAVANT_DATA_DIR", folder.c_str(), 1);
        ProgramStateFlags |= kPsfQuiet;
        if (!Global) CreateGlobalInfo();
        char name[kMaxPath] = "src", folderBuf[kMaxPath];
        std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
        NewProjectParams np{};
        np.np_Length = 100000;
        np.np_Bits = 16;
        np.np_Format = uint32_t(kSdkRam) | kSfMono;
        np.np_Tracks = 2;
        np.np_Name = name;
        np.np_Folder = folderBuf;
        np.np_Kind = kProjektWave;
        np.np_Rate = 44100;
        source = CreateProjekt(&np);
        // A window keeps it open when a VIP that used it closes.
        if (source) source->pi_Window = source;
        SourceOpenForTests.OpenSource = [](const char*, int32_t*) -> ProjektInfo* { return Instance()->source; };
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

void Write(const std::string& path, const char* head, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (head) std::fwrite(head, 1, 8, f);
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (s.folder.empty() || !s.source) return 0;
    const std::string vip = s.folder + "input.VIP", edl = s.folder + "input.EDL";
    for (const char* head : {"TOLMPLAY", "TOLMVIP3"}) {
        Write(vip, head, data, size);
        LoadVirtualProject(vip.c_str(), 0, 0, 1, 0x80);
    }
    Write(edl, nullptr, data, size);
    ImportEdlFile(edl.c_str());
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n;) {
        ListNode* next = ListNext(n);
        DeleteAllUndoCopies(FromNode<ProjektInfo>(n));
        DeleteProjekt(FromNode<ProjektInfo>(n));
        n = next;
    }
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n;) {
        ListNode* next = ListNext(n);
        if (FromNode<ProjektInfo>(n) != s.source) DeleteProjekt(FromNode<ProjektInfo>(n));
        n = next;
    }
    return 0;
}
