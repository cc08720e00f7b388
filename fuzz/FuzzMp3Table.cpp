// Fuzz entry point of the MP3 reader opened over a stored frame table (the "mp3t" chunk's data):
// the input is a 4-byte little-endian length n, n bytes of the MP3 file, then the table.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/ReaderFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(shm) + "/kor-fuzz-" + std::to_string(getpid()) + ".mp3";
    }();
    if (size < 4) return 0;
    const size_t n = std::min<size_t>(size - 4, size_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 4, 1, n, f);
        std::fclose(f);
    }
    const std::vector<uint8_t> table(data + 4 + n, data + size);
    const ReaderExtraBlock cached{1, int32_t(table.size()), table.data()};
    AudioReader2* r = CreateMp3Reader(0);
    if (!r) return 0;
    AudioReaderInfo info{};
    if (r->Open(path.c_str(), &cached, 0, nullptr) == kReaderOk && r->GetInfo(&info, 1) == kReaderOk &&
        info.ri_Format.wf_BlockAlign > 0) {
        std::vector<uint8_t> buf(size_t(info.ri_Format.wf_BlockAlign) * 4096);
        int64_t pos = 0;
        for (int i = 0; i < 16; ++i) {
            int32_t bytes = int32_t(buf.size());
            if (r->Read(pos, buf.data(), &bytes, 0) != kReaderOk || bytes <= 0) break;
            pos += bytes / info.ri_Format.wf_BlockAlign;
        }
        for (size_t i = 0; i + 4 <= table.size() && i < 64; i += 16) {
            int32_t bytes = int32_t(buf.size());
            const int64_t at = int64_t(table[i] | (table[i + 1] << 8) | (table[i + 2] << 16)) % (info.ri_Length + 2);
            r->Read(at, buf.data(), &bytes, 0);
        }
    }
    delete r;
    std::remove(path.c_str());
    return 0;
}
