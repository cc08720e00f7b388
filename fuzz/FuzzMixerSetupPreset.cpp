// Fuzz entry point of the mixer setup presets (".mis"): whatever the file holds, every field and
// entry read lies in its range, and the record written from it reads back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "mixer/model/MixerSetupPreset.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kAgain = "mem:/fuzz/again.mis";

const MixerSetupEntry kDefaultEntry = [] {
    MixerSetupEntry e{};
    ResetMixerSetupTable(&e, 1);
    return e;
}();

void Check(bool ok) {
    if (!ok) std::abort();
}

// Kept out of line: inlined into the entry point, they would be traced after all.
[[gnu::noinline]] KOR_UNTRACED bool IsDefault(const MixerSetupEntry& e) {
    return e.mse_Output == kDefaultEntry.mse_Output && e.mse_Input == kDefaultEntry.mse_Input &&
           e.mse_Flags == kDefaultEntry.mse_Flags && e.mse_Surround == kDefaultEntry.mse_Surround;
}

// The entries up to the last one that is not the default.
[[gnu::noinline]] KOR_UNTRACED int32_t UsedEntries(const MixerSetupRecord& r) {
    int32_t used = r.msr_TableSize;
    while (used > 0 && IsDefault(r.msr_Table[used - 1])) --used;
    return used;
}

[[gnu::noinline]] KOR_UNTRACED void CheckRanges(const MixerSetupRecord& r) {
    for (int32_t v : {r.msr_Tracks, r.msr_SubmixBusses, r.msr_AuxBusses, r.msr_StartTrack, r.msr_TrackCount})
        Check(v >= 0 && v <= kMisMaxCount);
    Check(r.msr_MasterMode >= 0 && r.msr_MasterMode <= 2);
    Check(r.msr_DeviceMode >= 0 && r.msr_DeviceMode <= 6);
    Check(r.msr_PlayRecord >= 0 && r.msr_PlayRecord <= 2);
    Check(r.msr_Table && r.msr_TableSize == kMisDefaultTableSize);
    for (int32_t i = 0; i < r.msr_TableSize; ++i) {
        const MixerSetupEntry& e = r.msr_Table[i];
        Check(e.mse_Output >= -1 && e.mse_Output <= kMisMaxCount);
        Check(e.mse_Input >= -1 && e.mse_Input <= kMisMaxCount);
        Check((e.mse_Flags & ~uint32_t(kMisToBus | kMisBus | kMisAux)) == 0 && e.mse_Surround <= 0xF);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    // Both files are rewritten whole by each input; kept, they keep their storage.
    const std::string path = fuzz::PutInput("p.mis", data, size);
    // The reads reset tables they are given: two kept for the run, no allocation per input.
    static MixerSetupEntry tables[2][kMisDefaultTableSize];
    MixerSetupRecord first{};
    first.msr_Table = tables[0];
    first.msr_TableSize = kMisDefaultTableSize;
    Check(ReadMixerSetupFile(path.c_str(), &first) == 1);
    CheckRanges(first);
    // Entries past the last one the input changed read back as the defaults they are, so
    // only that stretch is written: a whole table per input would be most of the run.
    const int32_t used = UsedEntries(first);
    Check(WriteMixerSetupFile(kAgain, first, first.msr_Table, used) == 1);
    MixerSetupRecord again{};
    again.msr_Table = tables[1];
    again.msr_TableSize = kMisDefaultTableSize;
    Check(ReadMixerSetupFile(kAgain, &again) == 1);
    Check(std::memcmp(&first, &again, offsetof(MixerSetupRecord, msr_Table)) == 0);
    Check(std::memcmp(first.msr_Table, again.msr_Table, sizeof(MixerSetupEntry) * size_t(first.msr_TableSize)) == 0);
    return 0;
}
