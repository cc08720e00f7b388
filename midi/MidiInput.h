#pragma once
// MIDI inputs as the program uses them: reference-counted ports opened for their users (sync
// input, MIDI recording, thru, controller recording), the thru to MIDI outputs with channel
// maps and transposition, and the time-stamped record lists that the receivers take over.
// Messages arrive on platform/midi's input thread (IO_MidiInCallback); the tables are changed
// on the ui thread.
#include <cstdint>

namespace plat {
namespace midi {
struct MidiInMessage;
}
}  // namespace plat

namespace midictl {

// Usage and state bits of an input port.
enum : uint32_t {
    kInUseSync = 1,
    kInUseRecord = 2,
    kInThru = 4,
    kInCtrlRecord = 8,
    kInForward = 0x10,
    kInEditor = 0x20,  // the MIDI editor's live input: short messages to its listener
    kInLive = 0x40,    // live input of instruments: channel messages to the live ring
    kInStartedSync = 0x100,
    kInStartedRecord = 0x200,
    kInStartedCtrl = 0x400,
    kInStarted = 0x800,
    kInStopping = 0x1000,
    kInBuffers = 0x2000,
};
constexpr uint32_t kThruKeepChannel = 0x10000;
constexpr int32_t kRecordBlockEvents = 1024;
constexpr uint32_t kSysExBlockBytes = 1024;

struct MidiRecordEvent {
    uint32_t re_Port;
    uint32_t re_Message;  // for SysEx: number x 256 + 0xF0
    uint32_t re_Time;     // ms since the port was started
};
enum : int32_t { kBlockFree = 0, kBlockInUse = 1, kBlockClosed = 2 };
struct MidiRecordBlock {
    MidiRecordBlock* rb_Next;
    int32_t rb_State;
    int32_t rb_Count;
    MidiRecordEvent rb_Events[kRecordBlockEvents];
};
struct MidiSysExNode {
    MidiSysExNode* sn_Next;
    uint32_t sn_Number;
    uint32_t sn_Length;
    uint8_t sn_Data[kSysExBlockBytes];
};
struct MidiRecordList {
    MidiRecordBlock* rl_Blocks;  // in recording order
    MidiRecordBlock* rl_Current;
    MidiSysExNode* rl_SysEx;     // in recording order
};

// thread: ui. The port table and the pools of record blocks and SysEx nodes; 1, or 0 when the
// pools cannot be made. Again: nothing more.
int32_t IO_InitMidiDevices();
int32_t MidiInDevices();
const char* MidiInDeviceName(int32_t index);  // "" out of range

// Ports (0 or the platform's error code; -1 for a bad port number). thread: ui.
int32_t IO_OpenMidiIn(int32_t port, uint32_t usage);
int32_t IO_CloseMidiIn(int32_t port, uint32_t usage);
void IO_CloseAllMidiIn(uint32_t usage);
int32_t IO_StartMidiIn(int32_t port, int32_t defer, uint32_t usage);
int32_t IO_StopMidiIn(int32_t port, uint32_t usage);
uint32_t IO_MidiInFlags(int32_t port);
// The clock time the port's message times count from (0 for a closed or bad port).
uint64_t IO_MidiInStartNs(int32_t port);
// thread: ui. While the port runs for kInEditor, every short message goes to the listener on the
// input thread (message as in the record lists, time in ms since the port started); null removes it.
using MidiInListener = void (*)(void* context, int32_t port, uint32_t message, uint32_t timeMs);
void IO_SetMidiInListener(int32_t port, MidiInListener listener, void* context);
int32_t IO_MidiInRefs(int32_t port);
// Universal real-time system-exclusive messages (F0 7F ...: MMC, time-code full frames) of the
// inputs running for sync go to the listener on the input thread, whole; null removes it.
using MmcListener = void (*)(const uint8_t* bytes, uint32_t count);
void IO_SetMmcListener(MmcListener listener);
// Copies up to count port peaks and clears them; -1 without a destination or for count 0.
int32_t IO_TakeMidiInPeaks(uint8_t* dest, int32_t count);

// Thru. flags 1: a second user of the same target; 2: only the default thru output (for
// controller locks); 4: controller recording, no output.
int32_t IO_SetMidiThru(int32_t port, int32_t output, uint32_t mode, int32_t channel, int32_t value, int32_t flags,
                       uint16_t channelMask);
int32_t IO_RemoveMidiThru(int32_t port, int32_t output);
int32_t IO_SendThruMessage(int32_t port, int32_t output, uint32_t message);

// Record lists: 0 and 1 the main side, 2 and 3 the thru side. Closed blocks belong to the
// receiver, which hands them back with IO_FreeMidiRecordList.
// kind 1: switch the thru side; 2: switch the main side; 0: close the main side's current
// block and return its list (the record window's message waits for MIDI recording).
MidiRecordList* IO_TakeMidiRecordList(int32_t kind);
void IO_FreeMidiRecordList(MidiRecordList* list);
void IO_ResetMidiRecordLists();
// Blocks and nodes the pools could not give: the data was dropped.
uint32_t IO_DroppedRecords();

// Live input of instruments: the channel messages of the ports running for kInLive, in arrival
// order, kept in a ring the driver's buffer callback empties (one taker, real-time safe: no
// lock, no allocation). What the ring cannot hold is dropped.
struct LiveMidiEvent {
    uint32_t lm_Port;
    uint32_t lm_Message;  // status | data1 << 8 | data2 << 16
};
constexpr int32_t kLiveMidiRing = 1024;
// thread: the one taker. Moves up to max events out, oldest first; returns how many.
int32_t IO_TakeLiveMidiInput(LiveMidiEvent* out, int32_t max);
// thread: ui. What the ring holds is dropped at the taker's next take (a port opened for live
// input starts with nothing old).
void IO_DropLiveMidiInput();
uint32_t IO_DroppedLiveMidiInput();

// thread: the input thread. One parsed message of a port.
void IO_MidiInCallback(int32_t port, const plat::midi::MidiInMessage& message);

}  // namespace midictl
