// Fuzz entry point of the shortcut files (".ssc", section "Accelerators"): the input is the
// file; every entry read must be within the stored ranges, and the table written back into a
// second file reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/frame/ShortcutFiles.h"
#include "platform/base/File.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* in = "mem:/fuzz/keys.ssc";
    const char* out = "mem:/fuzz/copy.ssc";
    plat::PutMemoryFile(in, data, size);
    plat::PutMemoryFile(out, "", 0);
    for (int32_t table : {0, 1}) {
        int32_t count = 0;
        const std::vector<ShortcutEntry> entries = ReadShortcutTable(in, table, &count);
        Check(count >= 0 && count <= kMaxShortcutEntries && entries.size() <= size_t(count));
        for (const ShortcutEntry& e : entries) Check(e.flags <= 0x1F && e.cmd != 0);
        Check(WriteShortcutTable(out, entries, table));
        Check(ReadShortcutTable(out, table) == entries);
    }
    return 0;
}
