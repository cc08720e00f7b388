// Virtual loopback ports: what is sent is kept with its stamp for the tests to read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/Untraced.h"
#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {
namespace {

class VirtualOut : public MidiOut {
public:
    uint64_t Delay() const override { return 0; }
};

std::mutex gVirtualLock;
std::vector<std::string> gNames;
std::unique_ptr<VirtualOut> gOpen[64];
int32_t gTableIndex[64];
int32_t gOpenEnd = 0;  // one past the highest port made since the last set

std::vector<std::string> gInNames;

class VirtualIn : public MidiIn {};

}  // namespace

void VirtualSetInputs(const char* const* names, int32_t count) {
    {
        std::lock_guard<std::mutex> g(gVirtualLock);
        gInNames.clear();
        for (int32_t i = 0; i < count && i < 64; ++i) gInNames.emplace_back(names[i]);
    }
    RelistVirtualInputs();
}

void VirtualInList(std::vector<BackendPort>& out) {
    std::lock_guard<std::mutex> g(gVirtualLock);
    for (size_t i = 0; i < gInNames.size(); ++i) out.push_back({gInNames[i], PortKind::Virtual, int32_t(i)});
}

MidiIn* VirtualInOpen(int32_t, int32_t* error) {
    auto* p = new (std::nothrow) VirtualIn;
    if (!p) *error = 7;
    return p;
}

void VirtualInClose(MidiIn* port) { delete port; }

void VirtualSetPorts(const char* const* names, int32_t count) {
    {
        std::lock_guard<std::mutex> g(gVirtualLock);
        gNames.clear();
        for (int32_t i = 0; i < count && i < 64; ++i) gNames.emplace_back(names[i]);
    }
    if (!RelistVirtualOutputs()) return;
    // New ports start empty: what an earlier set's ports kept is not theirs.
    std::lock_guard<std::mutex> g(gVirtualLock);
    for (auto& port : gOpen) port.reset();
    gOpenEnd = 0;
}

void VirtualList(std::vector<BackendPort>& out) {
    std::lock_guard<std::mutex> g(gVirtualLock);
    for (size_t i = 0; i < gNames.size(); ++i) out.push_back({gNames[i], PortKind::Virtual, int32_t(i)});
}

MidiOut* VirtualOpen(int32_t ref, int32_t tableIndex, int32_t* error) {
    std::lock_guard<std::mutex> g(gVirtualLock);
    if (ref < 0 || ref >= 64) {
        *error = 2;
        return nullptr;
    }
    // A port keeps its ring after a close, so the tests read what was sent before it.
    if (!gOpen[ref]) gOpen[ref] = std::make_unique<VirtualOut>();
    gTableIndex[ref] = tableIndex;
    gOpenEnd = std::max(gOpenEnd, ref + 1);
    return gOpen[ref].get();
}

void VirtualClose(MidiOut*) {}

// The tests' read-back of what was sent: a walk over the port table and the ring, no input's.
KOR_UNTRACED int32_t VirtualTakeOutput(int32_t index, VirtualMessage* out, int32_t max) {
    VirtualOut* port = nullptr;
    {
        std::lock_guard<std::mutex> g(gVirtualLock);
        for (int32_t i = 0; i < gOpenEnd; ++i)
            if (gOpen[i] && gTableIndex[i] == index) port = gOpen[i].get();
    }
    if (!port) return 0;
    int32_t n = 0;
    MidiCell cell;
    while (n < max && port->ring.Pop(&cell)) {
        out[n].vm_StampNs = cell.stamp;
        out[n].vm_Count = cell.count;
        CopyBytes(out[n].vm_Bytes, cell.bytes, cell.count);
        ++n;
    }
    return n;
}

}  // namespace midi
}  // namespace plat
