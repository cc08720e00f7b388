// Fuzz entry point of MIDI input: each input is a byte stream as a device gives it, cut into
// reads, through the parser into the input callback with thru to two outputs, recording and,
// by the second byte, controller recording with its locks. Byte 0: the read length (1..64).
// What is recorded must be well-formed messages; nothing sent is longer than a block.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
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

// A SysEx block may begin with data (the rest of a long message, or one whose start the
// engine's full pool dropped), so only the lengths are checked here.
KOR_UNTRACED void Drain() {
    plat::midi::StepClock(2000);
    for (int32_t port = 0; port < 2; ++port)
        for (int32_t n = 64; n == 64;) {  // fewer than asked: the port is empty (one thread here)
            n = plat::midi::VirtualTakeOutput(port, g_out, 64);
            for (int32_t i = 0; i < n; ++i)
                if (g_out[i].vm_Count == 0 || g_out[i].vm_Count > plat::midi::kMaxMessage) std::abort();
        }
}

KOR_UNTRACED void CheckList(midictl::MidiRecordList* l) {
    if (!l) return;
    for (const midictl::MidiRecordBlock* b = l->rl_Blocks; b; b = b->rb_Next) {
        if (b->rb_Count < 0 || b->rb_Count > midictl::kRecordBlockEvents) std::abort();
        for (int32_t i = 0; i < b->rb_Count; ++i) {
            const uint32_t m = b->rb_Events[i].re_Message;
            if ((m & 0x80) == 0) std::abort();
            // A channel message carries data bytes only.
            if ((m & 0xFF) != 0xF0 && ((m >> 8) & 0x80 || (m >> 16) & 0x80 || m >> 24)) std::abort();
        }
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
