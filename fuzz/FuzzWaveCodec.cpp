// Fuzz entry point of the wave reader over the codec layer (compressed WAVE, AVI audio, 24/32-bit
// PCM in place).
#include "FuzzReader.h"
#include "media/WaveCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The wave reader opens its files (and the codec layer an AVI) by descriptor.
    return fuzz::RunReader(data, size, ".wav", [] { return CreateWaveCodecReader(0); }, fuzz::Input::kDescriptor);
}
