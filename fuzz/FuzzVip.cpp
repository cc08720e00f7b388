// Fuzz entry point of the VIP loader: each input is read as a VIP file (its sources found
// among the open projects) and as an object file inserted into an open VIP, in the quiet
// state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "app/Wiring.h"
#include "platform/base/File.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

ProjektInfo* Make(const std::string& folder, const char* name, int32_t kind, int32_t tracks, int64_t length) {
    char nameBuf[kMaxPath], folderBuf[kMaxPath];
    std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    std::snprintf(folderBuf, sizeof folderBuf, "%s", folder.c_str());
    NewProjectParams np{};
    np.np_Length = length;
    np.np_Bits = 16;
    np.np_Format = uint32_t(kSdkRam) | kSfMono;
    np.np_Tracks = tracks;
    np.np_Name = nameBuf;
    np.np_Folder = folderBuf;
    np.np_Kind = kind;
    np.np_Rate = 44100;
    ProjektInfo* pi = CreateProjekt(&np);
    // A window keeps it open when a VIP that used it closes.
    if (pi) pi->pi_Window = pi;
    return pi;
}

struct FuzzState {
    std::string folder, path;
    ProjektInfo* source = nullptr;
    ProjektInfo* target = nullptr;
    FuzzState() {
        std::string templ = plat::TempFolder() + "korfuzzvip-XXXXXX";
        if (char* made = mkdtemp(templ.data())) folder = std::string(made) + "/";
        setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
        setenv("KORAVANT_DATA_DIR", folder.c_str(), 1);
        path = folder + "input.VIP";
        ProgramStateFlags |= kPsfQuiet;
        if (!Global) CreateGlobalInfo();
        // Mixer records and undo copies go with the projects the loads made.
        WireEngineTierProviders();
        source = Make(folder, "src.RAP", kProjektWave, 2, 100000);
        target = Make(folder, "target.VIP", kProjektVip, 2, 200000);
        // Every source named by an input is the one open source.
        SourceOpenForTests.OpenSource = [](const char*, int32_t*) -> ProjektInfo* { return Instance()->source; };
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

ProjektInfo* LoadAs(const FuzzState& s, ProjektInfo* target, uint32_t flags) {
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", s.path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    if (!h) return nullptr;
    ProjektInfo* pi = LoadProjektFile(s.path.c_str(), h, 0, target, nullptr, 0, flags);
    CloseMmioFile(h);
    return pi;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (s.folder.empty() || !s.source || !s.target) return 0;
    if (FILE* f = std::fopen(s.path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    LoadAs(s, nullptr, 0);
    LoadAs(s, s.target, kLfObjectLoad);
    // What the loads made goes again; the target VIP loses the inserted objects.
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n;) {
        ListNode* next = ListNext(n);
        if (FromNode<ProjektInfo>(n) != s.target) DeleteProjekt(FromNode<ProjektInfo>(n));
        n = next;
    }
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n;) {
        ListNode* next = ListNext(n);
        if (FromNode<ProjektInfo>(n) != s.source) DeleteProjekt(FromNode<ProjektInfo>(n));
        n = next;
    }
    for (ListNode* t = ListFirst(&s.target->pi_Tracks); t; t = ListNext(t))
        FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    return 0;
}
