/*
 * Collects the folder, name and full path held in each "file" record of a project file, without
 * building a project. The outer loop visits the chunks of the form and hands each "phys" list to
 * an inner walk. Both append to the same vector, so the record limit counts over all lists
 * together.
 */
#include "project/VipSources.h"

#include <cstring>

#include "platform/base/Mmio.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

// The zero-terminated text of a field; a field without terminator ends at its last byte.
std::string Field(const uint8_t* record, int32_t at, int32_t size) {
    // Bytes behind the terminator are dropped: "abc", a zero and 126 leftover bytes in a field of
    // 130 give a text of length 3.
    const void* end = std::memchr(record + at, 0, size_t(size));
    const size_t length = end ? size_t(static_cast<const uint8_t*>(end) - (record + at)) : size_t(size);
    return std::string(reinterpret_cast<const char*>(record + at), length);
}

void ReadFileRecords(plat::MmioHandle file, const plat::MmioChunk& list, std::vector<VipSourceRecord>* out) {
    ChunkWalker walker(file, list);
    plat::MmioChunk c;
    while (out->size() < size_t(kMaxVipSourceRecords) && walker.Next(&c) == 1) {
        if (c.ckid == kCkFile) {
            uint8_t record[kFileRecordBytes] = {};
            if (ReadChunkOver(file, c, record, kFileRecordBytes) >= 0)
                out->push_back({Field(record, 0, 130), Field(record, 130, 130), Field(record, 260, 260)});
        }
        if (!walker.Leave(c)) return;
    }
}

}  // namespace

int32_t ReadVipSourceList(const char* path, std::vector<VipSourceRecord>* out) {
    if (!path || !out) return 0;
    out->clear();
    plat::MmioHandle file = plat::MmioOpen(path, plat::kMmioRead);
    if (!file) return 0;
    plat::MmioChunk form;
    const int32_t ok = DescendTolmForm(file, &form);
    if (ok) {
        ChunkWalker walker(file, form);
        plat::MmioChunk c;
        while (out->size() < size_t(kMaxVipSourceRecords) && walker.Next(&c) == 1) {
            if (c.ckid == kCkLIST && c.fccType == kCkPhys) ReadFileRecords(file, c, out);
            // A failed step ends the walk, but the records gathered so far stay and the result is
            // still 1.
            if (!walker.Leave(c)) break;
        }
    }
    plat::MmioClose(file);
    return ok;
}
