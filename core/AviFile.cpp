#include "core/AviFile.h"

#include <cstdint>

#include "core/ByteOrder.h"
#include "platform/base/Mmio.h"

namespace {

using plat::FourCC;

// The stream header fields read here: type, scale, rate, start, length.
constexpr int32_t kStreamHeaderBytes = 36;

// -1, or the end time of the first video stream among the stream lists of the header list.
int64_t FirstVideoEnd(plat::MmioHandle h, const plat::MmioChunk& header) {
    for (;;) {
        plat::MmioChunk list{};
        list.fccType = FourCC('s', 't', 'r', 'l');
        if (plat::MmioDescend(h, &list, &header, plat::kMmioFindList) != plat::kMmioOk) return -1;
        plat::MmioChunk strh{};
        strh.ckid = FourCC('s', 't', 'r', 'h');
        uint8_t head[kStreamHeaderBytes];
        if (plat::MmioDescend(h, &strh, &list, plat::kMmioFindChunk) == plat::kMmioOk &&
            strh.cksize >= uint32_t(kStreamHeaderBytes) &&
            plat::MmioRead(h, head, kStreamHeaderBytes) == kStreamHeaderBytes &&
            GetU32(head, 0) == FourCC('v', 'i', 'd', 's')) {
            const double scale = GetU32(head, 20);
            const double rate = GetU32(head, 24);
            const double frames = double(GetU32(head, 28)) + double(GetU32(head, 32));
            if (rate == 0) return -1;
            // Whole milliseconds, truncated; in double since the product can pass 64 bits.
            const double ms = frames * scale * 1000.0 / rate;
            return ms < double(INT32_MAX) ? int64_t(ms) : int64_t(INT32_MAX);
        }
        // On to the next stream list: the search starts behind this one.
        if (plat::MmioSeek(h, int64_t(list.dataOffset) + list.cksize + (list.cksize & 1), 0) < 0) return -1;
    }
}

} // namespace

int32_t GetAviVideoLength(const char* path) {
    if (!path) return -1;
    plat::MmioHandle h = plat::MmioOpen(path, plat::kMmioRead);
    if (!h) return -1;
    int64_t end = -1;
    plat::MmioChunk riff{};
    riff.fccType = FourCC('A', 'V', 'I', ' ');
    plat::MmioChunk header{};
    header.fccType = FourCC('h', 'd', 'r', 'l');
    if (plat::MmioDescend(h, &riff, nullptr, plat::kMmioFindRiff) == plat::kMmioOk &&
        plat::MmioDescend(h, &header, &riff, plat::kMmioFindList) == plat::kMmioOk)
        end = FirstVideoEnd(h, header);
    plat::MmioClose(h);
    return int32_t(end);
}
