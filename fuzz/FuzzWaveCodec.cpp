// Fuzz entry point of the wave reader over the codec layer (compressed WAVE, AVI audio, 24/32-bit
// PCM in place).
#include "FuzzReader.h"
#include "media/WaveCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A memory file, as the other readers get: the wave reader and the codec layer's AVI input
    // read those through the platform's file layer, and a file written and read back through
    // the kernel per input was a tenth of the run.
    return fuzz::RunReader(data, size, ".wav", [] { return CreateWaveCodecReader(0); });
}
