#pragma once
// Inside platform/midi: what each backend gives the port table. Not for other folders.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/CellRing.h"
#include "platform/midi/MidiPorts.h"

namespace plat {
namespace midi {

// A message's bytes. Short messages, nearly all of the traffic, are copied byte by byte: a
// call per copy (and a checked one in the sanitizer builds) cost more than the copy.
inline void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
    switch (n) {
        case 3: to[2] = from[2]; [[fallthrough]];
        case 2: to[1] = from[1]; [[fallthrough]];
        case 1: to[0] = from[0]; [[fallthrough]];
        case 0: return;
        default: std::memcpy(to, from, n);
    }
}

// One queued message. The ring is filled by any sender and emptied by the backend's own
// thread (JACK's process callback, the ALSA output thread, the virtual port's taker).
struct MidiCell {
    uint64_t stamp;
    uint32_t count;
    uint8_t bytes[kMaxMessage];
    MidiCell() = default;
    // Only the message is copied: the ring copies a cell in and out, and a whole one for a
    // three-byte message was 2 KB.
    MidiCell(const MidiCell& o) : stamp(o.stamp), count(o.count) { CopyBytes(bytes, o.bytes, Used()); }
    MidiCell& operator=(const MidiCell& o) {
        stamp = o.stamp;
        count = o.count;
        CopyBytes(bytes, o.bytes, Used());
        return *this;
    }
    size_t Used() const { return count < kMaxMessage ? count : kMaxMessage; }
};
using MidiRing = CellRing<MidiCell, 512>;

class MidiOut {
public:
    virtual ~MidiOut() = default;
    bool Queue(const uint8_t* bytes, uint32_t count, uint64_t stamp);
    virtual uint64_t Delay() const = 0;
    MidiRing ring;
    std::atomic<uint32_t> dropped{0};
};

// One opened input. Device callbacks only copy bytes into the ring; the input thread parses
// them (the parser state and the message in progress are its own) and calls the proc.
class MidiIn {
public:
    virtual ~MidiIn() = default;
    // thread: the device's callback; real-time safe. Long runs are cut over several cells.
    bool Queue(const uint8_t* bytes, uint32_t count, uint64_t stamp);
    MidiRing ring;
    std::atomic<uint32_t> dropped{0};
    MidiInProc proc = nullptr;
    void* user = nullptr;
    int32_t index = -1;
    // the input thread's own
    uint8_t status = 0, need = 0, have = 0;
    uint8_t data[2] = {0, 0};
    uint64_t shortStamp = 0;
    bool inSysEx = false;
    MidiInMessage sysex{};
    MidiInMessage single{};  // a message that is not SysEx, during its proc's call
};

struct BackendPort {
    std::string name;
    PortKind kind;
    int32_t ref;  // the backend's own number for it
};

void VirtualList(std::vector<BackendPort>& out);
// The tables already built take the virtual ports set now and JACK's peers of the moment,
// unless a port of theirs is open (false then); true too when no table was built yet.
bool RelistVirtualOutputs();
void RelistVirtualInputs();
MidiOut* VirtualOpen(int32_t ref, int32_t tableIndex, int32_t* error);
void VirtualClose(MidiOut* port);

void AlsaList(std::vector<BackendPort>& out);
MidiOut* AlsaOpen(int32_t ref, int32_t* error);
void AlsaClose(MidiOut* port);

void JackList(std::vector<BackendPort>& out);
MidiOut* JackOpen(int32_t ref, int32_t* error);
void JackClose(MidiOut* port);

void SerialList(std::vector<BackendPort>& out);
MidiOut* SerialOpen(int32_t ref, int32_t* error);
void SerialClose(MidiOut* port);

void VirtualInList(std::vector<BackendPort>& out);
MidiIn* VirtualInOpen(int32_t ref, int32_t* error);
void VirtualInClose(MidiIn* port);

void SerialInList(std::vector<BackendPort>& out);
MidiIn* SerialInOpen(int32_t ref, int32_t* error);
// Stops the device's feeding; the caller deletes the port.
void SerialInClose(MidiIn* port);

void AlsaInList(std::vector<BackendPort>& out);
MidiIn* AlsaInOpen(int32_t ref, int32_t* error);
void AlsaInClose(MidiIn* port);

void JackInList(std::vector<BackendPort>& out);
MidiIn* JackInOpen(int32_t ref, int32_t* error);
void JackInClose(MidiIn* port);

bool SteppedClockOn();

// The parser: one run of bytes of one port into messages for its proc; returns how many.
int32_t ParseInput(MidiIn* port, const uint8_t* bytes, uint32_t count, uint64_t stamp);

}  // namespace midi
}  // namespace plat
