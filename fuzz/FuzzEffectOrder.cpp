// Fuzz entry point of the effect order presets (".eo1" a track order, ".eo2" the master's codes):
// whatever the file holds, a track order read stays the same codes in another order, the master
// codes read are keys of the master list ended by 0, and what is written from them reads back
// the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/EffectOrder.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr const char* kAgain = "mem:/fuzz/again.eo";

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckTrackOrder(const char* path, const uint8_t* fixed) {
    uint8_t order[kEffectOrderBytes];
    std::memcpy(order, fixed, sizeof order);
    Check(ReadTrackOrderFile(order, path) == 1);
    Check(order[kEffectOrderBytes - 1] == 0 && OrderLength(order) == OrderLength(fixed));
    uint8_t a[kEffectOrderBytes], b[kEffectOrderBytes];
    std::memcpy(a, order, sizeof a);
    std::memcpy(b, fixed, sizeof b);
    std::sort(a, a + kEffectOrderBytes);
    std::sort(b, b + kEffectOrderBytes);
    Check(std::memcmp(a, b, sizeof a) == 0);

    Check(WriteTrackOrderFile(order, kAgain) == 1);
    uint8_t again[kEffectOrderBytes];
    std::memcpy(again, fixed, sizeof again);
    Check(ReadTrackOrderFile(again, kAgain) == 1);
    Check(std::memcmp(again, order, sizeof again) == 0);
}

void CheckMasterCodes(const char* path) {
    uint8_t codes[kEffectOrderBytes];
    std::memset(codes, 0xEE, sizeof codes);
    Check(ReadMasterOrderFile(codes, path) == 1);
    const int32_t count = OrderLength(codes);
    Check(count <= kMaxOrderCodes && codes[kEffectOrderBytes - 1] == 0);
    for (int32_t i = 0; i < count; ++i) Check(FindOrderCode(kMasterKeyList, codes[i]) >= 0);

    Check(WriteMasterOrderFile(codes, count, kAgain) == 1);
    uint8_t again[kEffectOrderBytes];
    Check(ReadMasterOrderFile(again, kAgain) == 1);
    Check(std::memcmp(again, codes, sizeof again) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpProcess();
    plat::ClearMemoryFiles();
    const std::string path = fuzz::PutInput("p.eo", data, size);
    for (const uint8_t* fixed : {kNewTrackOrder, kFileTrackOrder, kNewObjectOrder}) CheckTrackOrder(path.c_str(), fixed);
    CheckMasterCodes(path.c_str());
    return 0;
}
