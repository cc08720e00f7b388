// Fuzz entry point of the VIP loader: each input is read as a VIP file (its sources found
// among the open projects) and, where the program would insert it as an object file (the
// probe the insert command asks first), as one inserted into an open VIP, in the quiet state,
// from memory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "app/wiring/Wiring.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

struct FuzzState {
    // Made once: the program makes no path for the input.
    const std::string path = std::string(fuzz::kFolder) + "input.VIP";
    ProjektInfo* source = nullptr;
    ProjektInfo* target = nullptr;
    FuzzState() {
        fuzz::SetUpProcess();
        // Mixer records and undo copies go with the projects the loads made.
        WireEngineTierProviders();
        source = fuzz::MakeProjekt("src.RAP", kProjektWave, 2, 100000);
        target = fuzz::MakeProjekt("target.VIP", kProjektVip, 2, 200000);
        // Every source named by an input is the one open source.
        SourceOpenForTests.OpenSource = [](const char*, int32_t*) -> ProjektInfo* { return Instance()->source; };
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

ProjektInfo* LoadAs(const FuzzState& s, ProjektInfo* target, uint32_t flags) {
    return LoadProjektFromPath(s.path.c_str(), target, flags);
}

// The insert command's own order (InsertObjectFile): the probe, then the load into the VIP.
// A file the probe names otherwise (a whole VIP above all) is never inserted by the program;
// loading it so would only repeat the VIP load before it. The probe names a file an object
// file only in a "RIFF" form, so an input without those bytes skips the probe's fallbacks
// (the audio readers), which never name one.
void InsertAsObjectFile(const FuzzState& s, const uint8_t* data, size_t size) {
    if (!memmem(data, size, "RIFF", 4)) return;
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", s.path.c_str());
    plat::MmioHandle file = OpenMmioFile(name, kOfRead, 1);
    if (!file) return;
    if (CheckFile(&file, name, 1) == kFtObjectFile && file) LoadProjektFile(name, file, 0, s.target, nullptr, 0, kLfObjectLoad);
    if (file) CloseMmioFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.source || !s.target) return 0;
    plat::PutMemoryFile(s.path.c_str(), data, size);
    LoadAs(s, nullptr, 0);
    InsertAsObjectFile(s, data, size);
    // What the loads made goes again; the target VIP loses the inserted objects.
    fuzz::CloseProjectsExcept({s.source, s.target});
    for (ListNode* t = ListFirst(&s.target->pi_Tracks); t; t = ListNext(t))
        FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    return 0;
}
