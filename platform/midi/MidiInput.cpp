// The input table, the parser of incoming bytes and the one input thread that runs it.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {

// A run longer than kMaxMessage is cut: kMaxMessage + 10 bytes take two cells, the second with 10
// bytes and the same stamp. If the ring is full, that piece is dropped and counted, the later ones
// are still tried, and the result is false. dropped counts pieces, not bytes.
bool MidiIn::Queue(const uint8_t* bytes, uint32_t count, uint64_t stamp) {
    bool all = true;
    while (bytes && count > 0) {
        const uint32_t n = std::min(count, kMaxMessage);
        const auto fill = [&](MidiCell& cell) {
            cell.stamp = stamp;
            cell.count = n;
            std::memcpy(cell.bytes, bytes, n);
        };
        if (!ring.PushWith(fill)) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            all = false;
        }
        bytes += n;
        count -= n;
    }
    return all;
}

namespace {

// The message is built in the port's single, which the next call overwrites, so the proc must copy
// what it wants to keep. It is apart from sysex, so a real-time byte in the middle of a block
// leaves the collected bytes alone.
void Deliver(MidiIn* p, uint32_t kind, const uint8_t* b, uint32_t n, uint64_t stamp, int32_t& delivered) {
    MidiInMessage& m = p->single;
    m.im_StampNs = stamp;
    m.im_Kind = kind;
    m.im_Count = n;
    m.im_More = 0;
    CopyBytes(m.im_Bytes, b, n);
    p->proc(p->user, p->index, m);
    ++delivered;
}

// An unfinished block goes out as it stands: a status byte inside SysEx ends the message.
void EndSysEx(MidiIn* p, uint32_t more, int32_t& delivered) {
    if (p->sysex.im_Count > 0) {
        p->sysex.im_Kind = kInSysEx;
        p->sysex.im_More = more;
        p->proc(p->user, p->index, p->sysex);
        ++delivered;
    }
    // The next piece starts again at byte 0. With more set inSysEx stays true, and the data bytes
    // that follow belong to the same message.
    p->sysex.im_Count = 0;
    if (!more) p->inSysEx = false;
}

// How many data bytes follow a status: 0x93 gives 2, 0xC5 gives 1, 0xF2 gives 2 and 0xF6 gives 0.
uint8_t DataBytes(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        case 0xF0: return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
        default: return 2;
    }
}

}  // namespace

// The state lives in the port, so a message cut between two calls is put together. Running status
// works because status outlasts a finished channel message: 90 3C 64 3E 64 gives 90 3C 64 and then
// 90 3E 64, the second stamped with the time of its first data byte.
int32_t ParseInput(MidiIn* p, const uint8_t* bytes, uint32_t count, uint64_t stamp) {
    int32_t delivered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        // Data bytes first: most of a stream is data.
        if (c < 0x80) {
            if (p->inSysEx) {
                // The buffer is full: the piece goes out marked as unfinished, and the new one
                // takes the stamp of this byte.
                if (p->sysex.im_Count == kMaxMessage) {
                    EndSysEx(p, 1, delivered);
                    p->sysex.im_StampNs = stamp;
                }
                p->sysex.im_Bytes[p->sysex.im_Count++] = c;
                continue;
            }
            if (p->status == 0) continue;  // data without a status: nothing to attach it to
            if (p->have == 0) p->shortStamp = stamp;
            p->data[p->have++] = c;
            if (p->have < p->need) continue;
            // With need at 1, data[1] may be left over from an earlier message; the count of need
            // + 1 keeps it out.
            const uint8_t msg[3] = {p->status, p->data[0], p->data[1]};
            Deliver(p, kInShort, msg, uint32_t(p->need) + 1, p->shortStamp, delivered);
            p->have = 0;
            if (p->status >= 0xF0) p->status = 0;  // system common keeps no running status
            continue;
        }
        if (c >= 0xF8) {  // real time: at once, whatever it interrupts
            // status and have are untouched, so 90 3C F8 64 gives the F8 first and then the whole
            // 90 3C 64.
            Deliver(p, kInRealTime, &c, 1, stamp, delivered);
            continue;
        }
        if (c == 0xF7) {
            if (p->inSysEx) {
                // Makes room for the F7, which then goes out alone as the last piece. An F7
                // outside SysEx only ends the running status.
                if (p->sysex.im_Count == kMaxMessage) EndSysEx(p, 1, delivered);
                if (p->sysex.im_Count == 0) p->sysex.im_StampNs = stamp;
                p->sysex.im_Bytes[p->sysex.im_Count++] = c;
                EndSysEx(p, 0, delivered);
            }
            p->status = 0;
            continue;
        }
        // Any other status byte closes an open SysEx without an F7 and drops a short message that
        // still lacks data.
        if (p->inSysEx) EndSysEx(p, 0, delivered);
        p->have = 0;
        if (c == 0xF0) {
            p->status = 0;
            p->inSysEx = true;
            p->sysex.im_StampNs = stamp;
            p->sysex.im_Bytes[0] = c;
            p->sysex.im_Count = 1;
            continue;
        }
        if (c == 0xF4 || c == 0xF5) {  // undefined: no message, and running status ends
            p->status = 0;
            continue;
        }
        p->status = c;
        p->need = DataBytes(c);
        p->shortStamp = stamp;
        if (p->need == 0) {  // tune request
            Deliver(p, kInShort, &c, 1, stamp, delivered);
            p->status = 0;
        }
    }
    return delivered;
}

namespace {

// open runs beside ports: the opened input, or null.
struct InTable {
    std::vector<BackendPort> ports;
    std::vector<MidiIn*> open;
};

constexpr int32_t kMaxOpenIn = 64;
std::atomic<MidiIn*> gLive[kMaxOpenIn];
// One past the highest slot ever used: a pass looks no further (most programs open one or two).
std::atomic<int32_t> gLiveEnd{0};
std::mutex gInOpenLock;
// Held by a pass of the input thread (or PumpInput) and by CloseIn: after CloseIn no pass
// holds the port. The input thread is no audio thread; the device callbacks never take it.
std::mutex gPassLock;
std::atomic<bool> gInRun{false};
// Never destroyed: a port still open at exit must not end the process in a thread's destructor.
std::thread& gInThread = *new std::thread;

void SortPorts(InTable* t) {
    std::stable_sort(t->ports.begin(), t->ports.end(),
                     [](const BackendPort& a, const BackendPort& b) { return a.name < b.name; });
    t->open.assign(t->ports.size(), nullptr);
}

std::atomic<InTable*> gInTable{nullptr};
std::vector<InTable*> gInRetired;  // as the outputs' retired tables

// The table is built once, on the first call. Later calls read gInTable afresh, since
// RelistVirtualInputs may have put a newer one there.
InTable& Ins() {
    static InTable* first = [] {
        auto* t = new InTable;
        OutPortCount();  // the backends list their outputs first (ALSA opens its client there)
        VirtualInList(t->ports);
        AlsaInList(t->ports);
        JackInList(t->ports);
        SerialInList(t->ports);
        SortPorts(t);
        gInTable.store(t, std::memory_order_release);
        return t;
    }();
    (void)first;
    return *gInTable.load(std::memory_order_acquire);
}

// The caller must hold gPassLock: it keeps two threads from parsing one port at once and CloseIn
// from taking a port away in the middle. Each ring is emptied before the next port's turn.
int32_t Pass() {
    int32_t delivered = 0;
    MidiCell cell;
    const int32_t end = gLiveEnd.load(std::memory_order_acquire);
    for (int32_t i = 0; i < end; ++i)
        if (MidiIn* p = gLive[i].load(std::memory_order_acquire))
            while (p->ring.Pop(&cell)) delivered += ParseInput(p, cell.bytes, cell.count, cell.stamp);
    return delivered;
}

void RunInput() {
    while (gInRun.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> g(gPassLock);
            Pass();
        }
        // Half a millisecond, slept without the lock so that CloseIn and PumpInput get their turn.
        timespec ts{0, 500000};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

void RelistVirtualInputs() {
    std::lock_guard<std::mutex> g(gInOpenLock);
    InTable* old = gInTable.load(std::memory_order_acquire);
    if (!old) return;
    // An open port's index counts in the old table, so the table stays as it is while one is open.
    for (const MidiIn* p : old->open)
        if (p) return;
    auto* t = new InTable;
    VirtualInList(t->ports);
    JackInList(t->ports);  // as the outputs' list
    for (const BackendPort& p : old->ports)
        if (p.kind == PortKind::Alsa || p.kind == PortKind::Serial) t->ports.push_back(p);
    SortPorts(t);
    // Kept, not deleted: a name returned by InPortName still points into it.
    gInRetired.push_back(old);
    gInTable.store(t, std::memory_order_release);
}

int32_t InPortCount() { return int32_t(Ins().ports.size()); }

const char* InPortName(int32_t index) {
    InTable& t = Ins();
    if (index < 0 || index >= int32_t(t.ports.size())) return "";
    return t.ports[size_t(index)].name.c_str();
}

PortKind InPortKind(int32_t index) {
    InTable& t = Ins();
    if (index < 0 || index >= int32_t(t.ports.size())) return PortKind::Virtual;
    return t.ports[size_t(index)].kind;
}

// The error is 2 for a missing proc or a bad index, 4 when the port is already open or all 64
// slots are taken, and 1 when the backend failed without a code of its own.
MidiIn* OpenIn(int32_t index, MidiInProc proc, void* user, int32_t* error) {
    int32_t dummy = 0;
    if (!error) error = &dummy;
    InTable& t = Ins();
    if (!proc || index < 0 || index >= int32_t(t.ports.size())) {
        *error = 2;
        return nullptr;
    }
    std::lock_guard<std::mutex> g(gInOpenLock);
    if (t.open[size_t(index)]) {
        *error = 4;
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxOpenIn && slot < 0; ++i)
        if (!gLive[i].load()) slot = i;
    if (slot < 0) {
        *error = 4;
        return nullptr;
    }
    const BackendPort& bp = t.ports[size_t(index)];
    *error = 0;
    MidiIn* p = nullptr;
    switch (bp.kind) {
        case PortKind::Virtual: p = VirtualInOpen(bp.ref, error); break;
        case PortKind::Alsa: p = AlsaInOpen(bp.ref, error); break;
        case PortKind::Jack: p = JackInOpen(bp.ref, error); break;
        case PortKind::Serial: p = SerialInOpen(bp.ref, error); break;
    }
    if (!p) {
        if (*error == 0) *error = 1;
        return nullptr;
    }
    p->proc = proc;
    p->user = user;
    p->index = index;
    t.open[size_t(index)] = p;
    // From here a pass may call the proc, so proc, user and index are set before this store.
    gLive[slot].store(p, std::memory_order_release);
    if (slot >= gLiveEnd.load(std::memory_order_relaxed)) gLiveEnd.store(slot + 1, std::memory_order_release);
    // With the stepped clock no thread runs, and PumpInput does the passes. The exchange lets only
    // one open start the thread; if that fails, gInRun goes back to false and the next open tries
    // again.
    if (!SteppedClockOn() && !gInRun.exchange(true)) {
        try {
            gInThread = std::thread(RunInput);
        } catch (...) {
            gInRun.store(false);
        }
    }
    return p;
}

// A port that is not in the table is ignored. Must not be called from a port's proc: the pass that
// calls the proc holds gPassLock, which is taken here.
void CloseIn(MidiIn* port) {
    if (!port) return;
    InTable& t = Ins();
    std::lock_guard<std::mutex> g(gInOpenLock);
    int32_t i = 0;
    for (; i < int32_t(t.open.size()) && t.open[size_t(i)] != port; ++i) {
    }
    if (i == int32_t(t.open.size())) return;
    t.open[size_t(i)] = nullptr;
    const PortKind kind = t.ports[size_t(i)].kind;
    // The device stops feeding first, then no pass holds the port any more.
    switch (kind) {
        case PortKind::Virtual: break;
        case PortKind::Alsa: AlsaInClose(port); break;
        case PortKind::Jack: JackInClose(port); break;
        case PortKind::Serial: SerialInClose(port); break;
    }
    {
        std::lock_guard<std::mutex> pass(gPassLock);
        for (auto& slot : gLive)
            if (slot.load() == port) slot.store(nullptr, std::memory_order_release);
    }
    bool others = false;
    for (auto& slot : gLive) others = others || slot.load();
    // The last port stops the thread. gPassLock is already released here, as the thread may need
    // it for one more pass before it sees gInRun and the join can return.
    if (!others && gInRun.exchange(false) && gInThread.joinable()) gInThread.join();
    if (kind == PortKind::Virtual) VirtualInClose(port);
    else delete port;
}

uint32_t InDroppedCount(const MidiIn* port) { return port ? port->dropped.load(std::memory_order_relaxed) : 0; }

// gInOpenLock keeps CloseIn from freeing the port during the Queue. False when the port is not
// virtual, is not open or lost bytes to a full ring.
bool VirtualFeedInput(int32_t index, const uint8_t* bytes, uint32_t count, uint64_t stampNs) {
    InTable& t = Ins();
    std::lock_guard<std::mutex> g(gInOpenLock);
    if (index < 0 || index >= int32_t(t.ports.size()) || t.ports[size_t(index)].kind != PortKind::Virtual) return false;
    MidiIn* p = t.open[size_t(index)];
    return p && p->Queue(bytes, count, stampNs);
}

// One pass in the caller's thread, where the procs then run too; returns the number of messages
// delivered.
int32_t PumpInput() {
    std::lock_guard<std::mutex> g(gPassLock);
    return Pass();
}

}  // namespace midi
}  // namespace plat
