// Fuzz entry point of the older virtual-project readers and the EDL import: each input is
// read as a play-list file, an older VIP file and an EDL file, in the quiet state, from
// memory, with one open source that every name finds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "project/EdlImport.h"
#include "project/ProjectFile.h"
#include "project/OldVipFile.h"

namespace {

struct FuzzState {
    ProjektInfo* source = nullptr;
    // The inputs' paths and the room of the headed copy, made once: the program makes neither.
    const std::string vip = std::string(fuzz::kFolder) + "input.VIP";
    const std::string edl = std::string(fuzz::kFolder) + "input.EDL";
    std::vector<uint8_t> file;
    FuzzState() {
        fuzz::SetUpProcess();
        // Room that outlasts an input grown larger than any before: libFuzzer runs an input
        // again for its leak check when it ends with more blocks than it began.
        file.reserve(size_t(1) << 16);
        source = fuzz::MakeProjekt("src", kProjektWave, 2, 100000);
        SourceOpenForTests.OpenSource = [](const char*, int32_t*) -> ProjektInfo* { return Instance()->source; };
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.source) return 0;
    std::vector<uint8_t>& file = s.file;
    file.resize(size + 8);
    if (size) std::memcpy(file.data() + 8, data, size);
    for (const char* head : {"TOLMPLAY", "TOLMVIP3"}) {
        std::memcpy(file.data(), head, 8);
        plat::PutMemoryFile(s.vip.c_str(), file.data(), file.size());
        LoadVirtualProject(s.vip.c_str(), 0, 0, 1, 0x80);
    }
    plat::PutMemoryFile(s.edl.c_str(), data, size);
    ImportEdlFile(s.edl.c_str());
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        DeleteAllUndoCopies(FromNode<ProjektInfo>(n));
    fuzz::CloseProjectsExcept({s.source});
    return 0;
}
