// Fuzz entry point of the audio image header reader: each input is an image file (RIFF, RIFX,
// AIFF or anything else, named ".wav" or ".bin" by its first byte); a header that was taken puts
// the audio inside the file.
#include <cstdint>

#include "FuzzSupport.h"
#include "cd/AudioImageHeader.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::PutInput(size && (data[0] & 1) ? "img.bin" : "img.wav", data, size);
    AudioImageHeader h;
    if (ReadAudioImageHeader(path.c_str(), &h)) {
        Check(h.dataOffset + h.dataSize <= size);
        Check(!h.bigEndian || h.headerFound);
    }
    plat::ClearMemoryFiles();
    return 0;
}
