// Fuzz entry point of the panel library's setup files: each input is a ".cps" file and a
// profile in memory. It is loaded as the setup in force and read as profile slots; a file of
// the named layout must write back and load again to the same controls.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controlpanel/Setup.h"
#include "controlpanel/SetupFiles.h"
#include "platform/base/File.h"

namespace {

constexpr const char* kPath = "mem:/fuzz/input.cps";
constexpr const char* kBack = "mem:/fuzz/back.cps";

void Check(bool ok) {
    if (!ok) std::abort();
}

bool SameControl(const panel::ControlEntry& a, const panel::ControlEntry& b) {
    return a.midiStatus == b.midiStatus && a.midiData1 == b.midiData1 && a.midiData2 == b.midiData2 &&
           a.sysExLength == b.sysExLength && a.sysExValuePos == b.sysExValuePos &&
           std::memcmp(a.sysExBytes, b.sysExBytes, sizeof a.sysExBytes) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool memory = (plat::EnableMemoryFiles(), true);
    (void)memory;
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
    const panel::ControllerSetup& again = panel::WorkingSetup();
    const panel::ConstControlIdIndex ia = panel::IndexControlsById(&first);
    const panel::ConstControlIdIndex ib = panel::IndexControlsById(&again);
    for (int32_t id = 1; id <= panel::kMaxControlId; ++id) {
        const panel::ControlEntry* a = ia.byId[id];
        const panel::ControlEntry* b = ib.byId[id];
        Check((a == nullptr) == (b == nullptr));
        if (a) Check(SameControl(*a, *b));
    }
    return 0;
}
