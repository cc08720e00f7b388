#pragma once
// A surface on a virtual MIDI port pair, its ports opened by the library with a few controls
// learned; what the library sent is taken from the port.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "controlpanel/HWQueue.h"
#include "controlpanel/Panel.h"
#include "controlpanel/Setup.h"
#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"

namespace paneltest {

using namespace panel;
using Bytes = std::vector<std::vector<uint8_t>>;

// The host's feedback out on the surface's port, on a virtual port pair.
class SurfaceFeedback : public ::testing::Test {
protected:
    void SetUp() override {
        const char* outs[] = {"Desk out"};
        const char* ins[] = {"Desk in"};
        plat::midi::VirtualSetPorts(outs, 1);
        plat::midi::VirtualSetInputs(ins, 1);
        ControllerSetup s = EmptySetup();
        ApplyControlVocabulary(&s);
        Learn(s, 33, 0x90, 16);   // mute 1
        Learn(s, 17, 0xB0, 7);    // fader 1, 7 bits
        Learn(s, 18, 0xE1, 0);    // fader 2 on pitch bend
        Learn(s, 261, 0x90, 99);  // zoom, an id above 256
        SetCurrentSetup(s);
        State().ports = PortSettings{};
        State().surfaceOn = true;
        State().open = true;
        OpenSurfacePorts();
        SetFeedbackFlag(true);
        Take();
        HWQueueReset();
    }
    void TearDown() override {
        CloseSurfacePorts();
        State().open = false;
        State().surfaceOn = false;
        SetCurrentSetup(EmptySetup());
        HWQueueReset();
    }
    static void Learn(ControllerSetup& s, int32_t id, int32_t status, int32_t data1) {
        ControlEntry* c = FindControlById(&s, id);
        ASSERT_NE(c, nullptr);
        c->midiStatus = status;
        c->midiData1 = data1;
    }
    static std::vector<std::vector<uint8_t>> Take() {
        std::vector<plat::midi::VirtualMessage> m(256);
        m.resize(size_t(plat::midi::VirtualTakeOutput(0, m.data(), int32_t(m.size()))));
        std::vector<std::vector<uint8_t>> out;
        for (const auto& v : m) out.emplace_back(v.vm_Bytes, v.vm_Bytes + v.vm_Count);
        return out;
    }
};


}  // namespace paneltest
