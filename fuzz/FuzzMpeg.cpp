// Fuzz entry point of the MPEG audio reader.
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunReader(data, size, ".mpg", [] { return CreateMpegReader(0); });
}
