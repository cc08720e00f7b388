#pragma once
// MIDI ports: one process-wide table of the machine's MIDI outputs over four backends (ALSA
// sequencer ports of other clients, JACK MIDI input ports of other clients, serial terminals
// the panel's profile names, virtual loopback ports for tests), in a stable order by name, built once at the first call. Devices that
// appear later are not seen.
//
// The layer also keeps the MIDI clock: periodic timers on CLOCK_MONOTONIC with absolute
// deadlines, and a stepped clock that tests advance by hand. Messages carry a stamp on that
// clock (NowNs); a backend sends each at its stamp plus its own fixed delay, so the time a
// sender wakes up adds no jitter.
//
// This is a shared library (libkor_platform_midi.so): the MIDI engine library and the
// program that loads it see the same table, the same clock and the same virtual ports.
#include <cstdint>

#define KOR_MIDI_API __attribute__((visibility("default")))

namespace plat {
namespace midi {

enum class PortKind : int32_t { Virtual = 0, Alsa = 1, Jack = 2, Serial = 3 };

// thread: any. The table is built at the first call of any of these.
KOR_MIDI_API int32_t OutPortCount();
KOR_MIDI_API const char* OutPortName(int32_t index);  // "" out of range
KOR_MIDI_API PortKind OutPortKind(int32_t index);

class MidiOut;

// thread: ui (not the clock). Opens the port; null with *error set (1 general, 2 bad index,
// 4 already open elsewhere, 7 no memory) when it cannot.
KOR_MIDI_API MidiOut* OpenOut(int32_t index, int32_t* error);
// thread: ui. No Send may run on the port any more.
KOR_MIDI_API void CloseOut(MidiOut* port);
// thread: any, several at once; real-time safe (no allocation, no lock). Sends `count` bytes
// (one complete message, a SysEx block up to 1024 bytes) at `stampNs` on the MIDI clock plus
// the port's delay; a stamp in the past goes out at once. false when the port's queue is full
// or the message is too long (the message is dropped).
KOR_MIDI_API bool Send(MidiOut* port, const uint8_t* bytes, uint32_t count, uint64_t stampNs);
// The port's fixed delay: how far ahead of its stamp a message must be sent.
KOR_MIDI_API uint64_t DelayNs(const MidiOut* port);
KOR_MIDI_API uint32_t DroppedCount(const MidiOut* port);

constexpr uint32_t kMaxMessage = 1024;

// The MIDI clock. thread: any.
KOR_MIDI_API uint64_t NowNs();

// A periodic timer: `proc` runs every `periodUs` with the deadline it was due at. On its own
// thread (SCHED_FIFO when the system allows it); a callback that comes late runs late, up to
// 25 in a row, then the timer skips to the present. In stepped mode no thread runs: StepClock
// calls the procs on the stepping thread. Start gives 0 when no thread can be started.
using TimerProc = void (*)(void* user, uint64_t dueNs);
KOR_MIDI_API int32_t TimerStart(uint32_t periodUs, TimerProc proc, void* user);
// thread: not the timer's own. When it returns, the proc runs no more.
KOR_MIDI_API void TimerStop(int32_t id);
// true when the timer runs on a thread of its own (not stepped).
KOR_MIDI_API bool TimerHasThread(int32_t id);

// --- inputs ------------------------------------------------------------------------------
// The machine's MIDI inputs in a second table, by name, built with the outputs: readable
// sequencer ports of other clients, JACK MIDI output ports of other clients, virtual inputs.
KOR_MIDI_API int32_t InPortCount();
KOR_MIDI_API const char* InPortName(int32_t index);  // "" out of range
KOR_MIDI_API PortKind InPortKind(int32_t index);

// What an input gives after parsing (running status resolved, real-time bytes taken out of
// the messages they interrupt, SysEx cut into blocks of at most kMaxMessage bytes).
enum : uint32_t {
    kInShort = 1,     // a channel or system common message, 1 to 3 bytes
    kInRealTime = 2,  // one byte 0xF8..0xFF
    kInSysEx = 3,     // a block; im_More when the message goes on in the next block
};
struct MidiInMessage {
    uint64_t im_StampNs;  // on the MIDI clock: when the message's first byte came
    uint32_t im_Kind;
    uint32_t im_Count;
    uint32_t im_More;
    uint8_t im_Bytes[kMaxMessage];
};
// thread: the one input thread (or the stepping thread in stepped mode), never a device's
// callback. The message is the caller's only during the call.
using MidiInProc = void (*)(void* user, int32_t index, const MidiInMessage& message);

class MidiIn;
// thread: ui. Opens input `index`; its messages go to proc. null with *error (1 general,
// 2 bad index, 4 already open, 7 no memory).
KOR_MIDI_API MidiIn* OpenIn(int32_t index, MidiInProc proc, void* user, int32_t* error);
// thread: ui. When it returns the proc is not called for this port any more.
KOR_MIDI_API void CloseIn(MidiIn* port);
// Bytes the device gave that did not fit the port's queue.
KOR_MIDI_API uint32_t InDroppedCount(const MidiIn* port);

// --- tests -------------------------------------------------------------------------------
// Stepped clock: NowNs starts at 1 s and moves only in StepClock, which runs the due timer
// procs in deadline order on the calling thread. Set before any timer starts.
KOR_MIDI_API void SetSteppedClock(bool on);
KOR_MIDI_API int32_t StepClock(uint32_t us);  // returns the callbacks run

// Virtual loopback ports, named as given; a table already built takes them in place of the
// earlier ones while none of its ports is open (a test's set-up in a process shared with other
// tests), else they wait for the next process. Every message sent to one is kept with its
// stamp until VirtualTakeOutput.
KOR_MIDI_API void VirtualSetPorts(const char* const* names, int32_t count);
struct VirtualMessage {
    uint64_t vm_StampNs;
    uint32_t vm_Count;
    uint8_t vm_Bytes[kMaxMessage];
};
// Virtual inputs, named as given; taken by a table already built as VirtualSetPorts's are.
// VirtualFeedInput stands for
// a device's callback: the bytes (any cut of a stream) reach the input's proc through the
// input thread, or through PumpInput in stepped mode. false when the port is not open or its
// queue is full.
KOR_MIDI_API void VirtualSetInputs(const char* const* names, int32_t count);
KOR_MIDI_API bool VirtualFeedInput(int32_t index, const uint8_t* bytes, uint32_t count, uint64_t stampNs);
// Stepped mode: parses what the inputs queued and calls their procs on this thread (StepClock
// does it first too). Returns the messages delivered.
KOR_MIDI_API int32_t PumpInput();
// thread: one taker at a time. Moves up to `max` kept messages of port `index` (table index)
// into `out`, oldest first; returns how many.
KOR_MIDI_API int32_t VirtualTakeOutput(int32_t index, VirtualMessage* out, int32_t max);

}  // namespace midi
}  // namespace plat
