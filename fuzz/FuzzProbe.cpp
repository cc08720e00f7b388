// Fuzz entry point of the file probe and the project loader: each input is a memory file
// that goes through CheckFile and LoadProjektFile in the quiet state.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "core/SampleFile.h"
#include "app/wiring/Wiring.h"
#include "project/FileProbe.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::SetUpProcess();
        // Mixer records and undo copies go with the projects the loads made.
        WireEngineTierProviders();
        return true;
    }();
    (void)ready;
    const std::string path = fuzz::PutInput("input.HDP", data, size);
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0);
    if (h) {
        CheckFile(&h, path.c_str(), 1);
        if (h) CloseMmioFile(h);
    }
    h = OpenMmioFile(name, kOfRead, 0);
    if (h) {
        LoadProjektFile(path.c_str(), h, 0, nullptr, nullptr, 0, 0);
        CloseMmioFile(h);
    }
    fuzz::CloseProjectsExcept({});
    return 0;
}
