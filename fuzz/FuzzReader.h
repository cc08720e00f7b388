#pragma once
// One fuzz run of an audio reader: the input is put as a memory file with the reader's
// extension, which the reader probes, opens and reads, in order and at a few positions the
// input itself names.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/ReaderFactory.h"
#include "platform/base/File.h"

namespace fuzz {

constexpr size_t kReadFrames = 1024, kReadBytes = size_t(1) << 20;
// Decoding is most of an input's time (the decoders see a few frames as well as many), so the
// reads are few: in order from the start, then at two positions the input names.
constexpr int kOrderedReads = 4, kPlacedReads = 2;

template <class Make>
int RunReader(const uint8_t* data, size_t size, const char* extension, Make make) {
    static const std::string path = [extension] {
        plat::EnableMemoryFiles();
        return std::string("mem:/fuzz/input") + extension;
    }();
    // Kept for the run and never cleared: a fresh buffer per input was zeroed every time.
    static std::vector<uint8_t> buf;
    plat::PutMemoryFile(path.c_str(), data, size);
    AudioReader2* r = make();
    if (!r) return 0;
    AudioReaderInfo info{};
    if (r->Probe(path.c_str()) == 0 && r->Open(path.c_str(), nullptr, 0, nullptr) == kReaderOk &&
        r->GetInfo(&info, 1) == kReaderOk && info.ri_Format.wf_BlockAlign > 0) {
        // A few short reads reach every decoding path; decoding the whole of a seed on every
        // input was most of the run.
        const size_t align = size_t(info.ri_Format.wf_BlockAlign);
        const size_t frames = std::max<size_t>(1, std::min<size_t>(kReadFrames, kReadBytes / align));
        if (buf.size() < align * frames) buf.resize(align * frames);
        int64_t pos = 0;
        for (int i = 0; i < kOrderedReads; ++i) {
            int32_t bytes = int32_t(align * frames);
            if (r->Read(pos, buf.data(), &bytes, 0) != kReaderOk || bytes <= 0) break;
            pos += bytes / info.ri_Format.wf_BlockAlign;
        }
        for (size_t i = 0; i + 4 <= size && i < 16 * kPlacedReads; i += 16) {
            int32_t bytes = int32_t(align * frames);
            const int64_t at = int64_t(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)) % (info.ri_Length + 2);
            r->Read(at, buf.data(), &bytes, 0);
        }
    }
    delete r;
    // The memory file is replaced by the next input.
    return 0;
}

}  // namespace fuzz
