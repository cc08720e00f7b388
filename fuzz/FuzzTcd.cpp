// Fuzz entry point of ".tcd" DDP layouts: each input is a file's bytes. A layout that was taken
// holds no more records than its bytes (and at most 1000), each of a known kind with its texts
// inside their fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cd/ProjectToc.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TcdLayout layout;
    if (!ParseTcdLayout(bytes, &layout)) {
        Check(layout.records.empty());
        return 0;
    }
    Check(layout.records.size() <= kTcdRecordsMax);
    Check(kTcdHeaderBytes + layout.records.size() * kTcdRecordBytes <= size);
    Check(layout.audioPath.size() < 1024 && layout.discRecord.size() == 1544);
    for (const TcdLayout::Record& r : layout.records) {
        Check(r.kind >= 0 && r.kind <= 3);
        Check(r.isrc.size() < 16 && r.name.size() < 128 && r.trackRecord.size() == 1288);
    }
    return 0;
}
