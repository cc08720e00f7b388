#pragma once
// Text files read line by line in blocks, over any of our file kinds (raw files, buffered
// files, memory files). The preset readers share it, so a line past their limit is handled
// one way everywhere: read to its end and reported, never split into lines of its own.
// thread: any (one reader per thread). Not real-time safe (file I/O).
#include <cstdint>
#include <cstring>

#include "platform/base/File.h"
#include "platform/base/Mmio.h"

namespace plat {

class LineReader {
public:
    // read: fills up to length bytes of buffer from source; 0 or less at the end or on error.
    using ReadFn = int64_t (*)(void* source, void* buffer, int64_t length);

    LineReader(ReadFn read, void* source) : read_(read), source_(source) {}
    explicit LineReader(RawFile& f)
        : LineReader([](void* s, void* b, int64_t n) { return static_cast<RawFile*>(s)->Read(b, n); }, &f) {}
    explicit LineReader(MmioHandle h)
        : LineReader([](void* s, void* b, int64_t n) {
              return int64_t(MmioRead(static_cast<MmioHandle>(s), b, int32_t(n)));
          }, h) {}

    // The next line into line (room for max characters and the 0), without its "\n" or "\r\n";
    // false at the end of the file. A longer line keeps its first max characters and sets
    // *tooLong (when given).
    bool Next(char* line, int32_t max, bool* tooLong = nullptr) {
        int32_t n = 0;
        bool any = false, cut = false;
        // A block's stretch at a time: a compare per byte was most of a preset's read.
        while (at_ < size_ || Fill()) {
            any = true;
            const char* from = buffer_ + at_;
            const int32_t left = size_ - at_;
            const void* nl = std::memchr(from, '\n', size_t(left));
            const int32_t len = nl ? int32_t(static_cast<const char*>(nl) - from) : left;
            const int32_t take = len < max - n ? len : max - n;
            std::memcpy(line + n, from, size_t(take));
            n += take;
            cut |= take < len;
            at_ += len;
            if (nl) {
                ++at_;
                break;
            }
        }
        if (n > 0 && line[n - 1] == '\r') --n;
        line[n] = 0;
        if (tooLong) *tooLong = cut;
        return any;
    }

private:
    bool Fill() {
        const int64_t got = read_(source_, buffer_, sizeof buffer_);
        at_ = 0;
        size_ = got > 0 ? int32_t(got) : 0;
        return size_ > 0;
    }

    ReadFn read_;
    void* source_;
    char buffer_[4096];
    int32_t at_ = 0, size_ = 0;
};

}  // namespace plat
