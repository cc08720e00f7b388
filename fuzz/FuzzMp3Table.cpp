// Fuzz entry point of the MP3 reader opened over a stored frame table (the "mp3t" chunk's data):
// the input is a 4-byte little-endian length n, n bytes of the MP3 file, then the table.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/ReaderFactory.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/input.mp3";
// Short reads reach every decoding path; whole seeds decoded per input were most of the run.
constexpr size_t kReadFrames = 1024;
constexpr int kOrderedReads = 4, kPlacedReads = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool memoryFiles = (plat::EnableMemoryFiles(), true);
    (void)memoryFiles;
    // Kept for the run: a fresh buffer per input was zeroed every time.
    static std::vector<uint8_t> buf;
    if (size < 4) return 0;
    const size_t n = std::min<size_t>(size - 4, size_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24));
    plat::PutMemoryFile(kPath, data + 4, n);
    const std::vector<uint8_t> table(data + 4 + n, data + size);
    const ReaderExtraBlock cached{1, int32_t(table.size()), table.data()};
    AudioReader2* r = CreateMp3Reader(0);
    if (!r) return 0;
    AudioReaderInfo info{};
    if (r->Open(kPath, &cached, 0, nullptr) == kReaderOk && r->GetInfo(&info, 1) == kReaderOk &&
        info.ri_Format.wf_BlockAlign > 0) {
        const size_t bytes = size_t(info.ri_Format.wf_BlockAlign) * kReadFrames;
        if (buf.size() < bytes) buf.resize(bytes);
        int64_t pos = 0;
        for (int i = 0; i < kOrderedReads; ++i) {
            int32_t got = int32_t(bytes);
            if (r->Read(pos, buf.data(), &got, 0) != kReaderOk || got <= 0) break;
            pos += got / info.ri_Format.wf_BlockAlign;
        }
        for (size_t i = 0; i + 4 <= table.size() && i < 16 * kPlacedReads; i += 16) {
            int32_t got = int32_t(bytes);
            const int64_t at = int64_t(table[i] | (table[i + 1] << 8) | (table[i + 2] << 16)) % (info.ri_Length + 2);
            r->Read(at, buf.data(), &got, 0);
        }
    }
    delete r;
    return 0;
}
