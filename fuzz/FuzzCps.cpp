// Fuzz entry point of the panel library's setup files: each input is a ".cps" file and a
// profile in memory. It is loaded as the setup in force and read as profile slots; a file of
// the named layout must write back and load again to the same controls.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Untraced.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/input.cps";
constexpr const char* kBack = "mem:/fuzz/back.cps";

void Check(bool ok) {
    if (!ok) std::abort();
}

// The harness's own check over the whole table of ids, outside the fuzzer's hooks (out of
// line: inlined into the entry point it would be traced after all): its compares (thousands
// an input) tell it nothing, and a memcmp per control fed its compare tables. Every id's
// control the same in both setups, or in neither.
[[gnu::noinline]] KOR_UNTRACED bool SameControls(const panel::ControllerSetup& first, const panel::ControllerSetup& again) {
    const panel::ConstControlIdIndex ia = panel::IndexControlsById(&first);
    // An id's control is found by the table's ids (the fixed ones by place): where both
    // tables hold the same ids, it is at the same place in both, and no second index is made.
    bool sameIds = true;
    for (int32_t i = 1; i < panel::kTableSlots; ++i) sameIds &= first.controlTable[i].controlId == again.controlTable[i].controlId;
    panel::ConstControlIdIndex ib;  // made only when the ids differ
    if (!sameIds) ib = panel::IndexControlsById(&again);
    const char* const from = reinterpret_cast<const char*>(&first);
    const char* const to = reinterpret_cast<const char*>(&again);
    bool same = true;
    for (int32_t id = 1; id <= panel::kMaxControlId; ++id) {
        const panel::ControlEntry* a = ia.byId[id];
        const panel::ControlEntry* b =
            !sameIds ? ib.byId[id] : a ? reinterpret_cast<const panel::ControlEntry*>(to + (reinterpret_cast<const char*>(a) - from)) : nullptr;
        if (!a || !b) {
            same &= !a && !b;
            continue;
        }
        // Eight bytes at a time: a byte loop was a fifth of the check.
        uint64_t differ = 0;
        for (size_t i = 0; i < sizeof a->sysExBytes; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a->sysExBytes + i, 8);
            std::memcpy(&y, b->sysExBytes + i, 8);
            differ |= x ^ y;
        }
        same &= a->midiStatus == b->midiStatus && a->midiData1 == b->midiData1 && a->midiData2 == b->midiData2 &&
                a->sysExLength == b->sysExLength && a->sysExValuePos == b->sysExValuePos && differ == 0;
    }
    return same;
}

// The settings layer keeps its parse of each file it read until the file changes: an input
// whose parses take more blocks than the last one's would end with more allocations than
// frees, and libFuzzer runs such an input a second time for its leak check. Asked once more
// after the files are gone, the layer lets their parses go with the input.
struct ForgetFiles {
    ~ForgetFiles() {
        for (const char* path : {kPath, kBack}) {
            plat::DeleteFile(path);
            plat::IniGetInt(path, "", "", 0);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool memory = (plat::EnableMemoryFiles(), true);
    (void)memory;
    const ForgetFiles forget;
    plat::PutMemoryFile(kPath, data, size);
    // As EmptySetup() gives it, without a second record to copy from.
    std::memset(&panel::WorkingSetup(), 0, sizeof(panel::ControllerSetup));
    for (const char* section : {"SetupA", "MidiConfig"}) {
        const panel::ControllerSetup slot = panel::ReadSetupProfile(kPath, section);
        Check(std::memchr(slot.setupName, 0, sizeof slot.setupName) != nullptr);
    }
    if (!panel::LoadSetupFile("MidiConfig", kPath).loaded) return 0;
    if (panel::SetupLayoutFlag() != 0) return 0;

    // The setup in force is the one loaded; held by a reader, it outlives the second load
    // (the reader protocol's own guarantee) instead of being copied.
    const panel::SetupReader held;
    const panel::ControllerSetup& first = *held;
    plat::DeleteFile(kBack);
    panel::WriteNamedSetupKeys(first, kBack, panel::MotorFaderFlag());
    const bool motor = panel::MotorFaderFlag();
    Check(panel::LoadSetupFile("MidiConfig", kBack).loaded);
    Check(panel::SetupLayoutFlag() == 0 && panel::MotorFaderFlag() == motor);
    Check(SameControls(first, panel::WorkingSetup()));
    return 0;
}
