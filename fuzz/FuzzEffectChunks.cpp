// Fuzz entry point of the effect-chunk reader: each input is the payload of an "AUFX" list,
// read into chains (with a few registered classes, the band effects among them, and the rest
// opaque), written anew and
// read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AudioEffects/EffectChunks.h"
#include "DSP/compound/CompoundDenoisDehiss.h"
#include "DSP/filterbank/Vocoder.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "DSP/room/RoomSimulation.h"
#include "DSP/room/ValveAmplifier.h"
#include "FuzzEffects.h"
#include "platform/base/File.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A chunk of an unknown class is logged: the log lives in memory and goes with the input.
    static const bool registered = (plat::EnableMemoryFiles(), setenv("KORAVANT_CONFIG_DIR", "mem:/config/", 1),
                                    fuzz::RegisterFuzzEffects(), RegisterRealTimeEffectTypes(),
                                     RegisterCompoundEffectType(), RegisterVocoderEffectType(),
                                     RegisterRoomSimulationEffectType(), RegisterValveAmpEffectType(), true);
    (void)registered;
    if (size > (1u << 20)) return 0;
    CAudioEffect** chains = nullptr;
    int32_t count = 0;
    if (LoadEffectChainList(data, int32_t(size), &chains, &count) == 1 && chains) {
        std::vector<uint8_t> out;
        if (SaveEffectChainList(chains, count, nullptr, 0, &out) == 1) {
            CAudioEffect** again = nullptr;
            int32_t n = 0;
            LoadEffectChainList(out.data(), int32_t(out.size()), &again, &n);
            ReleaseEffectChainArray(&again, &n);
        }
    }
    ReleaseEffectChainArray(&chains, &count);
    plat::ClearMemoryFiles();
    return 0;
}
