// Fuzz entry point of the source-list reader of the delete dialog: each input is read from
// memory as a virtual project file, and every record must stay inside its fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "project/VipSources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    const std::string path = fuzz::PutInput("input.VIP", data, size);
    std::vector<VipSourceRecord> records;
    ReadVipSourceList(path.c_str(), &records);
    if (records.size() > size_t(kMaxVipSourceRecords)) std::abort();
    for (const VipSourceRecord& r : records)
        if (r.vs_Folder.size() > 130 || r.vs_Name.size() > 130 || r.vs_FullPath.size() > 260) std::abort();
    plat::DeleteFile(path.c_str());
    return 0;
}
