// Fuzz entry point of the menu configuration files (".men", sections "MenuConfig..."): the
// input is the file, read for workspace 0 and for a workspace its first byte names; the ids
// must be commands, and the layout written back into a second file reads back equal.
#include <cstdint>
#include <cstdlib>

#include "app/frame/ShortcutFiles.h"
#include "platform/base/File.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* in = "mem:/fuzz/layout.men";
    const char* out = "mem:/fuzz/copy.men";
    plat::PutMemoryFile(in, data, size);
    plat::PutMemoryFile(out, "", 0);
    const int32_t named = size ? int32_t(data[0] % 16) : 3;
    for (int32_t workspace : {0, named}) {
        const std::vector<uint32_t> ids = ReadMenuLayoutIds(in, workspace);
        Check(ids.size() <= size_t(kMaxMenuLayoutEntries));
        for (uint32_t id : ids) Check(id >= 1 && id <= 0xFFFF);
        Check(WriteMenuLayoutIds(out, workspace, ids));
        Check(ReadMenuLayoutIds(out, workspace) == ids);
        Check(HasMenuLayoutSection(out, workspace));
    }
    return 0;
}
