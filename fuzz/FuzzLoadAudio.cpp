// Fuzz entry point of LoadAudioFile, the program's main input: each input is a memory file
// opened as every kind a user can ask for (audio, hard-disk project, RAM project) and as a
// file whose description only is wanted, in the quiet state. What opened is read through
// and closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "app/wiring/Wiring.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "project/AudioLoad.h"
#include "project/Broadcast.h"
#include "project/VipFile.h"

namespace {

struct FuzzState {
    FuzzState() {
        fuzz::SetUpProcess();
        WireEngineTierProviders();
    }
};

// The first and the last samples of every track, through the sample cursors.
void ReadThrough(ProjektInfo* pi) {
    if (!pi) return;
    volatile float sink = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        const int64_t n = std::min<int64_t>(si->si_Size, 2048);
        for (int64_t start : {int64_t(0), si->si_Size - n}) {
            VPointer* vp = start >= 0 ? CreateSamplePointer(si, start, kVpRead, "FUZZ", __LINE__, 0) : nullptr;
            if (!vp) continue;
            for (int64_t i = 0; i < n; ++i) sink = sink + ReadSampleFwd(vp);
            FreeVPointer(vp, "FUZZ", __LINE__);
        }
    }
}

ProjektInfo* Load(const std::string& path, int32_t type, ProjektInfo* header) {
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    return LoadAudioFile(name, 0, type, 0, header, nullptr, nullptr, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    // Named once: the name is the same for every input.
    static const std::string path = std::string(fuzz::kFolder) + "input.WAV";
    plat::PutMemoryFile(path.c_str(), data, size);
    for (int32_t type : {kLoadAudio, kLoadHdProjekt, kLoadRamProjekt}) {
        ReadThrough(Load(path, type, nullptr));
        fuzz::CloseProjectsExcept({});
        // Each kind sees the same file again.
        plat::PutMemoryFile(path.c_str(), data, size);
    }
    ProjektInfo header{};
    Load(path, kLoadAudio, &header);
    fuzz::CloseProjectsExcept({});
    return 0;
}
