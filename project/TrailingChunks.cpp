/*
 * Walks a WAVE file's chunks to find where the data chunk ends and keeps what follows it, either
 * as a memory block or, when it is too large, as a path, offset and length. ReadTrailingChunks
 * chooses the handle and clears the old state before ReadTail fills in the new one.
 * CopyTrailingChunks pairs tracks by position and gives the target a block of its own, so each
 * track frees its own memory.
 */
#include "project/TrailingChunks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "project/ProjectFile.h"

namespace {

using plat::MmioChunk;
using plat::MmioHandle;

constexpr uint32_t kWave = plat::FourCC('W', 'A', 'V', 'E');
constexpr uint32_t kTrailingChunksData = plat::FourCC('d', 'a', 't', 'a');
constexpr MemType kTrailingType = 9;
constexpr int32_t kMaxTrailingChunks = 1001;
constexpr int64_t kMaxKeptTail = 1048576;

bool DescendWave(MmioHandle f, MmioChunk* riff) {
    if (plat::MmioSeek(f, 0, 0) != 0) return false;
    *riff = MmioChunk{};
    riff->fccType = kWave;
    return plat::MmioDescend(f, riff, nullptr, plat::kMmioFindRiff) == plat::kMmioOk;
}

void FreeKept(SIExtension* e) {
    if (e->sie_ExtraChunks) MyGlobalFree(e->sie_ExtraChunks, e->sie_ExtraChunksLength, kTrailingType);
    e->sie_ExtraChunks = nullptr;
    e->sie_ExtraChunksLength = 0;
    e->sie_TailSource[0] = 0;
    e->sie_TailOffset = 0;
    e->sie_TailBytes = 0;
}

// Expects fields that FreeKept has cleared. Only a file without a WAVE form gives 0; no data
// chunk, no tail, no memory or a short read gives 1 with nothing kept.
int32_t ReadTail(SIExtension* e, MmioHandle f, const char* path) {
    MmioChunk riff;
    if (!DescendWave(f, &riff)) return 0;
    ChunkWalker walker(f, riff);
    MmioChunk c;
    int64_t dataEnd = -1, end = -1;
    int32_t chunks = 0;
    for (int32_t r; (r = walker.Next(&c)) == 1;) {
        // Chunks are padded to even length: data at offset 44 with 5 bytes ends at 44 + 5 + 1 =
        // 50. A second data chunk does not move the mark.
        if (c.ckid == kTrailingChunksData && dataEnd < 0) dataEnd = int64_t(c.dataOffset) + c.cksize + (c.cksize & 1);
        if (!walker.Leave(c)) break;
        end = plat::MmioSeek(f, 0, 1);
        if (dataEnd >= 0) ++chunks;
    }
    if (dataEnd < 0 || end <= dataEnd) return 1;
    const int64_t bytes = end - dataEnd;
    // The data chunk itself is counted among the walked chunks.
    if (bytes < kMaxKeptTail && chunks <= kMaxTrailingChunks) {
        auto* block = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(bytes), kTrailingType));
        if (!block) return 1;
        // The block is handed to the extension only once it is filled, so a failed read leaves no
        // half-read tail behind.
        if (plat::MmioSeek(f, dataEnd, 0) != dataEnd || plat::MmioRead(f, block, int32_t(bytes)) != int32_t(bytes)) {
            MyGlobalFree(block, int32_t(bytes), kTrailingType);
            return 1;
        }
        e->sie_ExtraChunks = block;
        e->sie_ExtraChunksLength = int32_t(bytes);
        return 1;
    }
    std::snprintf(e->sie_TailSource, sizeof e->sie_TailSource, "%s", path);
    e->sie_TailOffset = dataEnd;
    e->sie_TailBytes = bytes;
    return 1;
}

}  // namespace

int32_t ReadTrailingChunks(SampleInfo* si, MmioHandle file) {
    SIExtension* e = si ? si->si_Extension : nullptr;
    if (!e) return 0;
    FreeKept(e);
    if (file) return ReadTail(e, file, e->sie_Path);
    if (e->FilePointer) {
        // The page cache reads through the same handle.
        PageAccessGuard guard(1);
        // The position is put back afterwards, because the handle belongs to the track and stays
        // open.
        const int64_t was = plat::MmioSeek(e->FilePointer, 0, 1);
        const int32_t result = ReadTail(e, e->FilePointer, e->sie_Path);
        if (was >= 0) plat::MmioSeek(e->FilePointer, was, 0);
        return result;
    }
    char path[kSamplePathBuffer];
    std::snprintf(path, sizeof path, "%s", e->sie_Path);
    MmioHandle h = OpenMmioFile(path, kOfRead, 0);
    if (!h) return 0;
    const int32_t result = ReadTail(e, h, e->sie_Path);
    CloseMmioFile(h);
    return result;
}

void CopyTrailingChunks(ProjektInfo* source, ProjektInfo* target) {
    if (!source || !target || source == target) return;
    ListNode* t = ListFirst(&target->pi_Tracks);
    for (ListNode* s = ListFirst(&source->pi_Tracks); s && t; s = ListNext(s), t = ListNext(t)) {
        SIExtension* from = FromNode<SampleInfo>(s)->si_Extension;
        SIExtension* to = FromNode<SampleInfo>(t)->si_Extension;
        if (!from || !to || (!from->sie_ExtraChunks && from->sie_TailBytes <= 0)) continue;
        // Runs only when the source has something to give; a source track without a tail leaves
        // the target's own in place.
        FreeKept(to);
        if (from->sie_ExtraChunks && from->sie_ExtraChunksLength > 0) {
            if (auto* block = static_cast<uint8_t*>(MyGlobalAlloc(from->sie_ExtraChunksLength, kTrailingType))) {
                std::memcpy(block, from->sie_ExtraChunks, size_t(from->sie_ExtraChunksLength));
                to->sie_ExtraChunks = block;
                to->sie_ExtraChunksLength = from->sie_ExtraChunksLength;
            }
        }
        std::memcpy(to->sie_TailSource, from->sie_TailSource, sizeof to->sie_TailSource);
        to->sie_TailOffset = from->sie_TailOffset;
        to->sie_TailBytes = from->sie_TailBytes;
    }
}
