#pragma once
// Inside platform/midi: what each backend gives the port table. Not for other folders.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/CellRing.h"
#include "platform/midi/MidiPorts.h"

namespace plat {
namespace midi {

// One queued message. The ring is filled by any sender and emptied by the backend's own
// thread (JACK's process callback, the ALSA output thread, the virtual port's taker).
struct MidiCell {
    uint64_t stamp;
    uint32_t count;
    uint8_t bytes[kMaxMessage];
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

struct BackendPort {
    std::string name;
    PortKind kind;
    int32_t ref;  // the backend's own number for it
};

void VirtualList(std::vector<BackendPort>& out);
MidiOut* VirtualOpen(int32_t ref, int32_t tableIndex, int32_t* error);
void VirtualClose(MidiOut* port);

void AlsaList(std::vector<BackendPort>& out);
MidiOut* AlsaOpen(int32_t ref, int32_t* error);
void AlsaClose(MidiOut* port);

void JackList(std::vector<BackendPort>& out);
MidiOut* JackOpen(int32_t ref, int32_t* error);
void JackClose(MidiOut* port);

}  // namespace midi
}  // namespace plat
