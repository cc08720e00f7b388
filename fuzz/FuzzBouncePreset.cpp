// Fuzz entry point of the bounce presets: the input is a ".bou" file and, after the first
// 0x1F byte, the ".bof" block beside it. Whatever is read must lie in the choices' bounds and
// read back the same once written again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/mixdown/MixdownProject.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kBou = "mem:/fuzz/p.bou";
constexpr const char* kBof = "mem:/fuzz/p.bof";
constexpr const char* kAgain = "mem:/fuzz/again.bou";

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckBounds(const BounceChoices& c) {
    Check(c.bc_Range >= 0 && c.bc_Range <= 4);
    Check(c.bc_Generate >= 0 && c.bc_Generate <= 3);
    Check(c.bc_Stereo >= 0 && c.bc_Stereo <= 3);
    Check(c.bc_Format >= 0 && c.bc_Format <= 2);
    Check(c.bc_SurroundTracks == 0 || c.bc_SurroundTracks == 1);
    Check(c.bc_Rate >= 8000 && c.bc_Rate <= 192000);
    Check(c.bc_Bits == 8 || c.bc_Bits == 16 || c.bc_Bits == 24 || c.bc_Bits == 32);
    Check(c.bc_FormatPersist.size() <= (1u << 20));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::ClearMemoryFiles();
    const void* split = std::memchr(data, 0x1F, size);
    const size_t bouSize = split ? size_t(static_cast<const uint8_t*>(split) - data) : size;
    plat::PutMemoryFile(kBou, data, bouSize);
    if (split) plat::PutMemoryFile(kBof, data + bouSize + 1, size - bouSize - 1);
    for (bool surround : {false, true}) {
        BounceChoices c;
        if (ReadBouncePreset(kBou, surround, &c) != kPresetRead) continue;
        CheckBounds(c);
        Check(WriteBouncePreset(kAgain, c));
        BounceChoices again;
        again.bc_SurroundMode = c.bc_SurroundMode;
        Check(ReadBouncePreset(kAgain, surround, &again) == kPresetRead);
        Check(again.bc_Range == c.bc_Range && again.bc_Generate == c.bc_Generate && again.bc_Stereo == c.bc_Stereo &&
              again.bc_Rate == c.bc_Rate && again.bc_Bits == c.bc_Bits && again.bc_Format == c.bc_Format &&
              again.bc_CalcDb == c.bc_CalcDb && again.bc_MultiTrack == c.bc_MultiTrack &&
              again.bc_FormatPersist == c.bc_FormatPersist && again.bc_FormatType == c.bc_FormatType);
        plat::PutMemoryFile(kAgain, "", 0);
    }
    return 0;
}
