// Fuzz entry point of the Ogg Vorbis reader.
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunReader(data, size, ".ogg", [] { return CreateOggReader(); });
}
