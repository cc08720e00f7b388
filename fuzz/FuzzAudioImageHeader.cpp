// Fuzz entry point of the audio image header reader: each input is an image file (RIFF, RIFX,
// AIFF or anything else, named ".wav" or ".bin" by its first byte); a header that was taken puts
// the audio inside the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "cd/AudioImageHeader.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/kor_fuzz_img_" + std::to_string(getpid()) + (size && (data[0] & 1) ? ".bin" : ".wav");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    AudioImageHeader h;
    if (ReadAudioImageHeader(path.c_str(), &h)) {
        Check(h.dataOffset + h.dataSize <= size);
        Check(!h.bigEndian || h.headerFound);
    }
    std::remove(path.c_str());
    return 0;
}
