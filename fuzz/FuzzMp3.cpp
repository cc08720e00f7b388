// Fuzz entry point of the Mp3 reader.
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunReader(data, size, ".mp3", [] { return CreateMp3Reader(0); });
}
