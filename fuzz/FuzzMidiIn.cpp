// Fuzz entry point of MIDI input: each input is a byte stream as a device gives it, cut into
// reads, through the parser into the input callback with thru to two outputs, recording and,
// by the second byte, controller recording with its locks. Byte 0: the read length (1..64).
// What is recorded and sent must be well-formed messages.
#include <cstdint>
#include <cstdlib>

#include "midi/MidiInput.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace {

bool Setup() {
    const char* outs[] = {"Out A", "Out B"};
    const char* ins[] = {"In"};
    plat::midi::VirtualSetPorts(outs, 2);
    plat::midi::VirtualSetInputs(ins, 1);
    plat::midi::SetSteppedClock(true);
    InitMidiEngine(0);
    midictl::IO_InitMidiDevices();
    midictl::IO_SetMidiThru(0, 0, 0x0003, 16, 12, 0, 0xFFFF);
    midictl::IO_SetMidiThru(0, 1, midictl::kThruKeepChannel, 3, 100, 0, 0x00FF);
    midictl::IO_SetMidiThru(0, 1, 0, 0, 0, 2, 0);  // the default thru output for controller locks
    midictl::IO_OpenMidiIn(0, midictl::kInUseRecord);
    midictl::IO_StartMidiIn(0, 0, midictl::kInUseRecord);
    return true;
}

plat::midi::VirtualMessage g_out[64];
bool g_inSysEx[2];  // the port's last block was SysEx without its end: the next may go on with data

void Drain() {
    plat::midi::StepClock(2000);
    for (int32_t port = 0; port < 2; ++port)
        for (int32_t n; (n = plat::midi::VirtualTakeOutput(port, g_out, 64)) > 0;)
            for (int32_t i = 0; i < n; ++i) {
                const plat::midi::VirtualMessage& m = g_out[i];
                if (m.vm_Count == 0 || m.vm_Count > plat::midi::kMaxMessage) std::abort();
                if (m.vm_Bytes[0] < 0x80 && !g_inSysEx[port]) std::abort();
                if (m.vm_Bytes[0] == 0xF0 || g_inSysEx[port]) g_inSysEx[port] = m.vm_Bytes[m.vm_Count - 1] != 0xF7;
            }
}

void CheckList(midictl::MidiRecordList* l) {
    if (!l) return;
    for (const midictl::MidiRecordBlock* b = l->rl_Blocks; b; b = b->rb_Next) {
        if (b->rb_Count < 0 || b->rb_Count > midictl::kRecordBlockEvents) std::abort();
        for (int32_t i = 0; i < b->rb_Count; ++i)
            if ((b->rb_Events[i].re_Message & 0x80) == 0) std::abort();
    }
    for (const midictl::MidiSysExNode* s = l->rl_SysEx; s; s = s->sn_Next)
        if (s->sn_Length == 0 || s->sn_Length > midictl::kSysExBlockBytes) std::abort();
    midictl::IO_FreeMidiRecordList(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 2) return 0;
    const size_t chunk = 1 + data[0] % 64;
    if (data[1] & 1) midictl::IO_StartMidiIn(0, 0, midictl::kInCtrlRecord);
    else midictl::IO_StopMidiIn(0, midictl::kInCtrlRecord);
    midictl::IO_StartMidiIn(0, 0, midictl::kInUseRecord);
    size_t reads = 0;
    for (size_t at = 2; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        plat::midi::VirtualFeedInput(0, data + at, uint32_t(n), plat::midi::NowNs());
        if (++reads % 128 == 0) {
            plat::midi::PumpInput();
            Drain();
        }
    }
    plat::midi::PumpInput();
    Drain();
    CheckList(midictl::IO_TakeMidiRecordList(2));
    CheckList(midictl::IO_TakeMidiRecordList(1));
    return 0;
}
