// Fuzz entry point of the VIP loader: each input is read as a VIP file (its sources found
// among the open projects) and as an object file inserted into an open VIP, in the quiet
// state, from memory.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "app/wiring/Wiring.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

struct FuzzState {
    std::string path;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.source || !s.target) return 0;
    s.path = fuzz::PutInput("input.VIP", data, size);
    LoadAs(s, nullptr, 0);
    LoadAs(s, s.target, kLfObjectLoad);
    // What the loads made goes again; the target VIP loses the inserted objects.
    fuzz::CloseProjectsExcept({s.source, s.target});
    for (ListNode* t = ListFirst(&s.target->pi_Tracks); t; t = ListNext(t))
        FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    return 0;
}
