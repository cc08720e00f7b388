// Fuzz entry point of the CD drive map file ("CDImport.cfg"): each input is read as a map; a map
// that was taken is stored and must read back to the same records, and a refused one leaves the
// map as it was.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cd/CdDrives.h"
#include "platform/base/File.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The map's files, in memory.
const char* Path(int n) {
    plat::EnableMemoryFiles();
    return n == 0 ? "mem:/fuzz/in.cfg" : "mem:/fuzz/out.cfg";
}

bool Same(const TDriveInfo& a, const TDriveInfo& b) {
    return std::strcmp(a.di_Name, b.di_Name) == 0 && std::strcmp(a.di_Address, b.di_Address) == 0 &&
           a.di_HostAdapter == b.di_HostAdapter && a.di_ScsiId == b.di_ScsiId && a.di_Lun == b.di_Lun &&
           a.di_AliasType == b.di_AliasType && a.di_CopyMode == b.di_CopyMode &&
           a.di_SectorsPerRead == b.di_SectorsPerRead && a.di_SyncSectors == b.di_SyncSectors;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!plat::PutMemoryFile(Path(0), data, size)) return 0;
    CMapDrive map(0);
    TDriveInfo mark;
    std::snprintf(mark.di_Name, sizeof mark.di_Name, "keep");
    map.AppendInfo(mark);
    if (!map.Read(Path(0))) {
        Check(map.GetMaxDrives() == 1 && Same(*map.GetInfo(0), mark));
        return 0;
    }
    Check(map.Store(Path(1)) != 0);
    CMapDrive again(0);
    Check(again.Read(Path(1)) != 0);
    Check(again.GetMaxDrives() == map.GetMaxDrives());
    for (int32_t i = 0; i < map.GetMaxDrives(); ++i) Check(Same(*again.GetInfo(i), *map.GetInfo(i)));
    return 0;
}
