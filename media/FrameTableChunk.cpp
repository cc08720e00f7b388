/*
 * Saves a reader's extra block behind a 32-byte header and gives it back to the reader on load.
 * The writer asks the first track's reader for the block and stamps the header with the source's
 * size and time; the loader compares those stamps with the source as it is now. A block that fails
 * a check is dropped and the reader is attached without it, so a stale chunk does not stop the
 * load.
 */
#include "media/FrameTableChunk.h"

#include <cstring>
#include <vector>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "media/ReaderFactory.h"
#include "platform/base/File.h"
#include "project/ProjectFile.h"
#include "project/WaveProjectFile.h"

namespace {

constexpr int32_t kHeaderBytes = 32;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}
uint32_t Get32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

SIExtension* FirstRecord(ProjektInfo* pi) {
    SampleInfo* si = pi && pi->pi_Kind == kProjektWave ? FirstTrack(pi) : nullptr;
    return si ? si->si_Extension : nullptr;
}

} // namespace

int32_t ProjectHasFrameTableReader(ProjektInfo* pi) {
    SIExtension* e = FirstRecord(pi);
    return e && e->sie_Reader && (e->sie_ReaderKind == kKindMp3 || e->sie_ReaderKind == kKindMpeg) ? 1 : 0;
}

int32_t WriteFrameTableChunk(ProjektInfo* pi, ChunkWriter* writer) {
    if (!writer || !ProjectHasFrameTableReader(pi)) return 1;
    SIExtension* e = FirstRecord(pi);
    AudioReaderInfo info{};
    if (e->sie_Reader->GetInfo(&info, 0) != kReaderOk || info.ri_ExtraBytes <= 0 || !info.ri_Extra) return 1;
    uint8_t head[kHeaderBytes] = {};
    Put32(head, uint32_t(info.ri_ExtraKind));
    Put32(head + 4, uint32_t(info.ri_ExtraBytes));
    // The whole size and time: a source rewritten within the same second, or grown past 4 GB,
    // must not pass for the one the table describes.
    const int64_t size = plat::FileSize(e->sie_Path);
    // A failed query leaves its field zero, which the loader takes as not recorded and does not
    // compare.
    uint64_t time = 0;
    if (size >= 0) {
        Put64(head + 8, uint64_t(size));
        if (plat::FileLastWriteTime(e->sie_Path, &time)) Put64(head + 16, time);
    }
    writer->BeginChunk(kCkMp3t, uint32_t(kHeaderBytes + info.ri_ExtraBytes));
    writer->Write(head, kHeaderBytes);
    writer->Write(info.ri_Extra, info.ri_ExtraBytes);
    return writer->End();
}

int32_t AttachReaderFromChunk(ProjektInfo* pi, plat::MmioHandle file, int32_t length, const char* /*path*/) {
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    SampleInfo* si = FirstTrack(pi);
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e || !e->sie_Path[0] || e->sie_Reader || !(si->si_Format & kSfReader)) return 1;
    uint8_t head[kHeaderBytes] = {};
    std::vector<uint8_t> table;
    ReaderExtraBlock cached{};
    if (length >= kHeaderBytes && plat::MmioRead(file, head, kHeaderBytes) == kHeaderBytes) {
        const uint32_t bytes = Get32(head + 4);
        const uint64_t storedSize = Get64(head + 8), storedTime = Get64(head + 16);
        uint64_t time = 0;
        const int64_t size = plat::FileSize(e->sie_Path);
        // The stored count is bounded by the chunk before it sizes a buffer: with a length of 132,
        // at most 100 bytes are accepted.
        bool usable = bytes > 0 && bytes <= uint32_t(length - kHeaderBytes);
        if (usable && storedSize) usable = size >= 0 && uint64_t(size) == storedSize;
        // A current time that cannot be read, or reads as zero, leaves the verdict of the checks
        // above standing.
        if (usable && storedTime && plat::FileLastWriteTime(e->sie_Path, &time) && time) usable = time == storedTime;
        if (usable) {
            table.resize(bytes);
            usable = plat::MmioRead(file, table.data(), int32_t(bytes)) == int32_t(bytes);
        }
        // The block points into table, which is declared outside these braces so that its bytes
        // still exist during the attach call.
        if (usable) cached = ReaderExtraBlock{int32_t(Get32(head)), int32_t(bytes), table.data()};
    }
    return AttachAudioReader(pi, si, e, cached.eb_Data ? &cached : nullptr);
}
