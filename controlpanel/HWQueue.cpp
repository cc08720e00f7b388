#include "controlpanel/HWQueue.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace panel {
namespace {

struct Queue {
    std::mutex lock;
    HWMessageEntry* items = nullptr;
    int32_t head = 0;   // the oldest entry; popping advances it instead of moving the rest
    int32_t count = 0;  // entries from head on
    int32_t capacity = 0;
    uint64_t dropped = 0;
    bool failGrowth = false;
    ~Queue() { std::free(items); }  // the storage goes with the library
};

Queue& Q() {
    static Queue q;  // lives until unload, as the lock must
    return q;
}

// Makes room for one more entry at head + count; false when none can be had.
bool MakeRoom(Queue& q) {
    if (q.head + q.count < q.capacity) return true;
    if (q.head > 0) {  // compact once instead of on every removal
        std::memmove(q.items, q.items + q.head, size_t(q.count) * sizeof(HWMessageEntry));
        q.head = 0;
        return true;
    }
    if (q.capacity >= kHWQueueLimit || q.failGrowth) {
        q.failGrowth = false;
        return false;
    }
    const int32_t grown = q.capacity + kHWQueueStep;
    void* p = std::realloc(q.items, size_t(grown) * sizeof(HWMessageEntry));
    if (!p) return false;
    q.items = static_cast<HWMessageEntry*>(p);
    q.capacity = grown;
    return true;
}

}  // namespace

bool HWQueuePush(const HWMessageEntry& entry) {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.lock);
    if (!MakeRoom(q)) {
        ++q.dropped;
        return false;
    }
    q.items[q.head + q.count++] = entry;
    return true;
}

bool HWQueuePop(HWMessageEntry* entry) {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.lock);
    if (q.count <= 0 || !entry) return false;
    *entry = q.items[q.head];
    if (--q.count == 0) q.head = 0;
    else ++q.head;
    return true;
}

int32_t HWQueueCount() {
    std::lock_guard<std::mutex> g(Q().lock);
    return Q().count;
}

int32_t HWQueueCapacity() {
    std::lock_guard<std::mutex> g(Q().lock);
    return Q().capacity;
}

uint64_t HWQueueDropped() {
    std::lock_guard<std::mutex> g(Q().lock);
    return Q().dropped;
}

void HWQueueReset() {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.lock);
    std::free(q.items);
    q.items = nullptr;
    q.head = q.count = q.capacity = 0;
    q.dropped = 0;
    q.failGrowth = false;
}

void HWQueueFailNextGrowth() {
    std::lock_guard<std::mutex> g(Q().lock);
    Q().failGrowth = true;
}

}  // namespace panel
