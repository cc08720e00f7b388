#include "core/RtRetire.h"

#include <atomic>
#include <vector>

namespace {

constexpr int32_t kSlots = 32;
// The epoch each rendering thread saw when its buffer began; 0 idle.
std::atomic<uint32_t> g_Slots[kSlots];
// Renders that found no slot: nothing is freed while one runs.
std::atomic<int32_t> g_Unslotted{0};
std::atomic<uint32_t> g_Epoch{1};
std::atomic<uint32_t> g_BufferSerial{0};

thread_local int32_t t_Depth = 0;
thread_local int32_t t_Slot = -1;
thread_local uint32_t t_Buffer = 0;

struct Retired {
    void* block;
    void (*release)(void*);
    uint32_t epoch;
};
std::vector<Retired> g_Retired;  // main thread only

bool Passed(uint32_t epoch) {
    if (g_Unslotted.load() > 0) return false;
    for (auto& s : g_Slots) {
        const uint32_t seen = s.load();
        if (seen != 0 && int32_t(seen - epoch) <= 0) return false;
    }
    return true;
}

}  // namespace

RtBufferScope::RtBufferScope() {
    if (t_Depth++ > 0) return;
    const uint32_t e = g_Epoch.load();
    t_Slot = -1;
    for (int32_t i = 0; i < kSlots; ++i) {
        uint32_t idle = 0;
        if (g_Slots[i].compare_exchange_strong(idle, e)) {
            t_Slot = i;
            break;
        }
    }
    if (t_Slot < 0) g_Unslotted.fetch_add(1);
    uint32_t b = g_BufferSerial.fetch_add(1) + 1;
    t_Buffer = b ? b : 1;
}

RtBufferScope::~RtBufferScope() {
    if (--t_Depth > 0) return;
    if (t_Slot >= 0)
        g_Slots[t_Slot].store(0);
    else
        g_Unslotted.fetch_sub(1);
    t_Slot = -1;
    t_Buffer = 0;
}

uint32_t RtCurrentBuffer() { return t_Depth > 0 ? t_Buffer : 0; }

namespace {
// Kept inverted: a latch is only good for the buffer that wrote it, and a stale one must not
// count as a reference to a project freed or lost since (the leak check scans thread-locals).
struct Latched {
    uintptr_t slot;
    uintptr_t value;
    uint32_t buffer;
};
constexpr int32_t kLatchSlots = 1024;
thread_local Latched t_Latched[kLatchSlots];

uintptr_t Hidden(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }
void* Shown(uintptr_t v) { return reinterpret_cast<void*>(~v); }
}  // namespace

void* RtLatchedPointer(void* const* slot) {
    const uint32_t buffer = RtCurrentBuffer();
    if (!buffer) return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    const auto h = uint32_t((reinterpret_cast<uintptr_t>(slot) >> 3) * 2654435761u);
    for (uint32_t k = 0; k < 8; ++k) {
        Latched& l = t_Latched[(h + k) % kLatchSlots];
        if (l.buffer == buffer && l.slot == Hidden(slot)) return Shown(l.value);
        if (l.buffer != buffer) {
            void* value = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
            l = Latched{Hidden(slot), Hidden(value), buffer};
            return value;
        }
    }
    return __atomic_load_n(slot, __ATOMIC_SEQ_CST);
}

void RtRetire(void* block, void (*release)(void*)) {
    if (!block || !release) return;
    const uint32_t epoch = g_Epoch.fetch_add(1);
    if (Passed(epoch)) {
        release(block);
    } else {
        g_Retired.push_back(Retired{block, release, epoch});
    }
    RtCollectRetired();
}

int32_t RtCollectRetired() {
    size_t kept = 0;
    for (size_t i = 0; i < g_Retired.size(); ++i) {
        if (Passed(g_Retired[i].epoch))
            g_Retired[i].release(g_Retired[i].block);
        else
            g_Retired[kept++] = g_Retired[i];
    }
    g_Retired.resize(kept);
    return int32_t(kept);
}

void RtFreeAllRetired() {
    for (const Retired& r : g_Retired) r.release(r.block);
    g_Retired.clear();
}
