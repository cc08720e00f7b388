// Fuzz entry point of the file probe and the project loader: each input is written to a
// temporary file and goes through CheckFile and LoadProjektFile in the quiet state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleFile.h"
#include "platform/base/File.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"

namespace {

struct FuzzState {
    std::string folder;
    std::string path;
    FuzzState() {
        std::string templ = plat::TempFolder() + "korfuzz-XXXXXX";
        if (char* made = mkdtemp(templ.data())) folder = std::string(made) + "/";
        // The error log and the program folders stay inside the temporary folder.
        setenv("KORAVANT_CONFIG_DIR", folder.c_str(), 1);
        setenv("KORAVANT_DATA_DIR", folder.c_str(), 1);
        path = folder + "input.HDP";
        ProgramStateFlags |= kPsfQuiet;
        if (!Global) CreateGlobalInfo();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzState state;
    if (state.folder.empty()) return 0;
    if (FILE* f = std::fopen(state.path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", state.path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    if (h) {
        CheckFile(&h, state.path.c_str(), 1);
        if (h) CloseMmioFile(h);
    }
    h = OpenMmioFile(name, kOfRead, 0);
    if (h) {
        LoadProjektFile(state.path.c_str(), h, 0, nullptr, nullptr, 0, 0);
        CloseMmioFile(h);
    }
    // A load that stopped at a damaged chunk leaves what it made open.
    while (Global && ListFirst(&Global->sb_ProjektList))
        DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_ProjektList)));
    while (Global && ListFirst(&Global->sb_PLProjektList))
        DeleteProjekt(FromNode<ProjektInfo>(ListFirst(&Global->sb_PLProjektList)));
    return 0;
}
