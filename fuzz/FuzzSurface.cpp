// Fuzz entry point of the panel library's surface input: the bytes are what a surface sends
// on its port (short messages, SysEx replies and connection queries, running status, cuts),
// parsed by the MIDI layer and the panel; the second half also goes in as the host's feedback
// and display values. Everything the panel sends back must be well-formed MIDI: a SysEx
// message from F0 to F7 with 7-bit data between, a short message with 7-bit data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SurfaceDisplay.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t Answer(uint32_t challenge) { return challenge * 2654435761u; }

void CheckSent() {
    std::vector<plat::midi::VirtualMessage> m(64);
    for (;;) {
        const int32_t n = plat::midi::VirtualTakeOutput(0, m.data(), int32_t(m.size()));
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* b = m[size_t(i)].vm_Bytes;
            const uint32_t count = m[size_t(i)].vm_Count;
            Check(count > 0 && b[0] >= 0x80);
            if (b[0] == 0xF0) Check(count >= 2 && b[count - 1] == 0xF7);
            for (uint32_t k = 1; k + (b[0] == 0xF0 ? 1 : 0) < count; ++k) Check(b[k] < 0x80);
        }
        if (n < int32_t(m.size())) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace panel;
    static const bool ready = [] {
        const char* outs[] = {"Desk out"};
        const char* ins[] = {"Desk in"};
        plat::midi::VirtualSetPorts(outs, 1);
        plat::midi::VirtualSetInputs(ins, 1);
        plat::midi::SetSteppedClock(true);
        ControllerSetup s = MakeDefaultSetup(EmptySetup());
        ApplyControlVocabulary(&s);
        // A surface's keys on notes 0x10-0x7F, its pots and faders on pitch bend and controllers.
        for (int32_t id = 33; id <= 311; ++id) {
            ControlEntry* c = FindControlById(&s, id);
            if (c && c->midiStatus == 0) {
                c->midiStatus = id < 97 ? 0xE0 | (id & 7) : id < 200 ? 0xB0 : 0x90;
                c->midiData1 = id & 0x7F;
            }
        }
        s.switchMessages[0].midiStatus = 0x90;
        s.switchMessages[0].midiData1 = 0x7E;
        SetCurrentSetup(s);
        State().surfaceOn = true;
        State().open = true;
        State().record.handshakeAnswer = Answer;
        OpenSurfacePorts();
        SetFeedbackFlag(true);
        return true;
    }();
    (void)ready;
    const size_t half = size / 2;
    plat::midi::VirtualFeedInput(0, data, uint32_t(half), plat::midi::NowNs());
    plat::midi::PumpInput();
    for (size_t i = half; i + 8 <= size; i += 8) {
        int32_t v = 0, v2 = 0;
        std::memcpy(&v, data + i, 4);
        std::memcpy(&v2, data + i + 4, 4);
        DispatchFeedback((v & 1) ? 216 : 213, v, v2);
    }
    plat::midi::StepClock(250 * 1000);
    RunDisplayTimeouts();
    CheckSent();
    HWQueueReset();
    return 0;
}
