// The port table, the dispatch to the backends and the MIDI clock with its timers.
#include "platform/midi/MidiPorts.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/base/Untraced.h"
#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {

// Untraced, as Send and NowNs: the ring's turns and the clock's mode depend on no input, and
// tracing them only slowed the fuzzers that send.
KOR_UNTRACED bool MidiOut::Queue(const uint8_t* bytes, uint32_t count, uint64_t stamp) {
    // A refused message is counted as dropped just like one that finds the ring full. 1 to 1024
    // bytes pass, 0 and 1025 do not, so the copy below is bounded by kMaxMessage.
    if (!bytes || count == 0 || count > kMaxMessage) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const auto fill = [&](MidiCell& cell) {
        cell.stamp = stamp;
        cell.count = count;
        CopyBytes(cell.bytes, bytes, count);
    };
    if (ring.PushWith(fill)) return true;
    dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

namespace {

// open[i] belongs to ports[i]: both vectors have the same length, and the index callers use is the
// position in them. A null in open means the port is closed.
struct PortTable {
    std::vector<BackendPort> ports;
    std::vector<MidiOut*> open;
};

// Ports with equal names keep the order in which they were appended. The open slots are laid out
// after the sort, since sorting later would separate them from their ports.
void SortPorts(PortTable* t) {
    std::stable_sort(t->ports.begin(), t->ports.end(),
                     [](const BackendPort& a, const BackendPort& b) { return a.name < b.name; });
    t->open.assign(t->ports.size(), nullptr);
}

std::atomic<PortTable*> gTable{nullptr};
// Tables replaced by a new list of virtual ports: never freed, a name handed out points in.
std::vector<PortTable*> gRetired;

// The static initializer builds the table once, and concurrent first callers wait for it. The
// result is read from gTable, not from `first`, because RelistVirtualOutputs may have put another
// table in place since.
PortTable& Table() {
    static PortTable* first = [] {
        auto* t = new PortTable;
        VirtualList(t->ports);
        AlsaList(t->ports);
        JackList(t->ports);
        SerialList(t->ports);
        SortPorts(t);
        gTable.store(t, std::memory_order_release);
        return t;
    }();
    (void)first;
    return *gTable.load(std::memory_order_acquire);
}
std::mutex gOpenLock;  // opens and closes only; never taken by senders

}  // namespace

bool RelistVirtualOutputs() {
    std::lock_guard<std::mutex> g(gOpenLock);
    PortTable* old = gTable.load(std::memory_order_acquire);
    // With no table built yet there is nothing to replace: the first Table() call asks VirtualList
    // itself.
    if (!old) return true;
    // A new table starts with every slot null, so CloseOut would no longer find a port opened
    // through the old one. One open port is therefore enough to refuse.
    for (const MidiOut* p : old->open)
        if (p) return false;
    auto* t = new PortTable;
    VirtualList(t->ports);
    // JACK's peers are asked again (those of an earlier server are gone); the sequencer's and
    // the terminals' stay as listed.
    JackList(t->ports);
    // The entries are copied with their ref, which still points into the backend's own list.
    // Calling AlsaList again would open another sequencer client and append its targets a second
    // time.
    for (const BackendPort& p : old->ports)
        if (p.kind == PortKind::Alsa || p.kind == PortKind::Serial) t->ports.push_back(p);
    SortPorts(t);
    gRetired.push_back(old);
    gTable.store(t, std::memory_order_release);
    return true;
}

namespace {

}  // namespace

int32_t OutPortCount() { return int32_t(Table().ports.size()); }

const char* OutPortName(int32_t index) {
    PortTable& t = Table();
    if (index < 0 || index >= int32_t(t.ports.size())) return "";
    return t.ports[size_t(index)].name.c_str();
}

PortKind OutPortKind(int32_t index) {
    PortTable& t = Table();
    // Virtual is also a real kind, so the result alone does not show that the index was out of
    // range.
    if (index < 0 || index >= int32_t(t.ports.size())) return PortKind::Virtual;
    return t.ports[size_t(index)].kind;
}

MidiOut* OpenOut(int32_t index, int32_t* error) {
    int32_t dummy = 0;
    // From here on error can be written without a test, by the backends too.
    if (!error) error = &dummy;
    PortTable& t = Table();
    if (index < 0 || index >= int32_t(t.ports.size())) {
        *error = 2;
        return nullptr;
    }
    // The slot is tested and filled under the same lock, so of two callers opening one index the
    // second sees the first one's port and gets 4.
    std::lock_guard<std::mutex> g(gOpenLock);
    if (t.open[size_t(index)]) {
        *error = 4;
        return nullptr;
    }
    const BackendPort& p = t.ports[size_t(index)];
    *error = 0;
    MidiOut* port = nullptr;
    // p.ref is the backend's own number for the port, not the table index. The virtual backend
    // gets both.
    switch (p.kind) {
        case PortKind::Virtual: port = VirtualOpen(p.ref, index, error); break;
        case PortKind::Alsa: port = AlsaOpen(p.ref, error); break;
        case PortKind::Jack: port = JackOpen(p.ref, error); break;
        case PortKind::Serial: port = SerialOpen(p.ref, error); break;
    }
    // A backend that returns null without a code of its own is reported as 1. The null is then
    // stored, which leaves the slot free for another try.
    if (!port && *error == 0) *error = 1;
    t.open[size_t(index)] = port;
    return port;
}

void CloseOut(MidiOut* port) {
    if (!port) return;
    PortTable& t = Table();
    std::lock_guard<std::mutex> g(gOpenLock);
    // The slot is found by the pointer alone, and its kind picks the backend that must take the
    // port back. A pointer in no slot is ignored.
    for (size_t i = 0; i < t.open.size(); ++i) {
        if (t.open[i] != port) continue;
        t.open[i] = nullptr;
        switch (t.ports[i].kind) {
            case PortKind::Virtual: VirtualClose(port); break;
            case PortKind::Alsa: AlsaClose(port); break;
            case PortKind::Jack: JackClose(port); break;
            case PortKind::Serial: SerialClose(port); break;
        }
        return;
    }
}

KOR_UNTRACED bool Send(MidiOut* port, const uint8_t* bytes, uint32_t count, uint64_t stampNs) {
    return port && port->Queue(bytes, count, stampNs);
}
uint64_t DelayNs(const MidiOut* port) { return port ? port->Delay() : 0; }
uint32_t DroppedCount(const MidiOut* port) { return port ? port->dropped.load(std::memory_order_relaxed) : 0; }

// --- the clock -----------------------------------------------------------------------------

namespace {

std::atomic<bool> gStepped{false};
std::atomic<uint64_t> gSteppedNow{1000000000ull};

constexpr int32_t kMaxTimers = 8;
constexpr int32_t kMaxLate = 25;

// `used` reserves the slot and `run` lets the proc be called. They are separate because TimerStop
// clears `run` first and `used` only after the join, so a slot is not handed out while its thread
// still reads it. `due` serves StepClock; a timer thread keeps its own deadline.
struct Timer {
    std::atomic<bool> used{false};
    std::atomic<bool> run{false};
    bool threaded = false;
    uint64_t periodNs = 0;
    uint64_t due = 0;
    TimerProc proc = nullptr;
    void* user = nullptr;
    std::thread thread;
};
Timer gTimers[kMaxTimers];
std::mutex gTimerLock;  // start, stop and stepping; never on a timer thread's path

uint64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void RunTimerThread(Timer* t) {
    sched_param sp{};
    // On Linux the FIFO maximum is 99, which gives 89. The lower bound of 1 covers a failed query:
    // -1 - 10 would be no valid priority.
    sp.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);  // refused without the right: runs normal
    uint64_t due = MonotonicNs() + t->periodNs;
    while (t->run.load(std::memory_order_acquire)) {
        timespec ts{time_t(due / 1000000000ull), long(due % 1000000000ull)};
        // The deadline is absolute, so a sleep cut short by a signal is simply resumed with the
        // same ts and does not grow longer.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        // A stop that came during the sleep must not lead to one more call.
        if (!t->run.load(std::memory_order_acquire)) break;
        int32_t late = 0;
        uint64_t now = MonotonicNs();
        // Each missed deadline gets its own call with its own due time. With a period of 1 ms and
        // a wake-up 3.5 ms after the deadline, four calls follow, for 0, 1, 2 and 3 ms. The time
        // is read again because the proc itself takes time.
        while (due <= now && late < kMaxLate) {
            t->proc(t->user, due);
            due += t->periodNs;
            ++late;
            now = MonotonicNs();
        }
        // Picks the next deadline after now on the old grid, so the phase is kept. With period 10,
        // due 100 and now 137: 37 % 10 = 7, and 137 - 7 + 10 = 140.
        if (due <= now) due = now - (now - due) % t->periodNs + t->periodNs;  // too far behind: skip
    }
}

}  // namespace

KOR_UNTRACED uint64_t NowNs() { return gStepped.load(std::memory_order_acquire) ? gSteppedNow.load(std::memory_order_acquire) : MonotonicNs(); }

int32_t TimerStart(uint32_t periodUs, TimerProc proc, void* user) {
    if (!proc || periodUs == 0) return 0;
    std::lock_guard<std::mutex> g(gTimerLock);
    for (int32_t i = 0; i < kMaxTimers; ++i) {
        Timer& t = gTimers[i];
        if (t.used.load()) continue;
        // Widened before the multiplication: 5,000,000 us is 5,000,000,000 ns, more than 32 bits
        // hold.
        t.periodNs = uint64_t(periodUs) * 1000u;
        t.proc = proc;
        t.user = user;
        // The mode is fixed here for the timer's life. Switching the stepped clock later does not
        // move a running timer from one mode to the other.
        t.threaded = !gStepped.load();
        t.due = NowNs() + t.periodNs;
        // Must be set before the thread exists, or its loop could find false at the first test and
        // end at once.
        t.run.store(true, std::memory_order_release);
        if (t.threaded) {
            try {
                t.thread = std::thread(RunTimerThread, &t);
            } catch (...) {
                // std::thread throws when the system gives no thread. `used` is not set yet, so
                // the slot stays free.
                t.run.store(false);
                return 0;
            }
        }
        t.used.store(true, std::memory_order_release);
        return i + 1;
    }
    return 0;
}

void TimerStop(int32_t id) {
    if (id < 1 || id > kMaxTimers) return;
    std::unique_lock<std::mutex> g(gTimerLock);
    Timer& t = gTimers[id - 1];
    if (!t.used.load()) return;
    t.run.store(false, std::memory_order_release);
    std::thread th = std::move(t.thread);
    // The join waits without the lock, since the proc being waited for may itself call TimerStart
    // or TimerStop on another timer. `used` is still true, so the slot cannot be taken meanwhile.
    // A stepped timer has no thread to join.
    g.unlock();
    if (th.joinable()) th.join();  // wakes within one period
    g.lock();
    t.used.store(false, std::memory_order_release);
}

bool TimerHasThread(int32_t id) {
    if (id < 1 || id > kMaxTimers) return false;
    const Timer& t = gTimers[id - 1];
    return t.used.load() && t.threaded;
}

bool SteppedClockOn() { return gStepped.load(std::memory_order_acquire); }

void SetSteppedClock(bool on) { gStepped.store(on, std::memory_order_release); }

// Runs the deadlines up to and including the end of the step. A 10 ms timer started at 1 s and
// stepped by 25000 us is called for 1.010 s and 1.020 s; 1.030 s lies beyond the end, so the
// result is 2 and the clock stops at 1.025 s.
int32_t StepClock(uint32_t us) {
    const uint64_t end = gSteppedNow.load() + uint64_t(us) * 1000u;
    int32_t calls = 0;
    PumpInput();  // what came in before this step is parsed before the clock moves on
    for (;;) {
        // The next due stepped timer; its proc may start or stop timers, so nothing is held.
        Timer* next = nullptr;
        {
            std::lock_guard<std::mutex> g(gTimerLock);
            // The earliest deadline wins, and on a tie the lower slot, because the comparison is
            // strict.
            for (Timer& t : gTimers)
                if (t.used.load() && !t.threaded && t.run.load() && t.due <= end && (!next || t.due < next->due))
                    next = &t;
        }
        if (!next) break;
        const uint64_t due = next->due;
        // Moved on before the call: the proc may stop this timer and start another in the same
        // slot, whose fresh deadline must not be shifted afterwards.
        next->due += next->periodNs;
        // Inside the proc NowNs gives exactly the deadline it is called for.
        gSteppedNow.store(due, std::memory_order_release);
        next->proc(next->user, due);
        ++calls;
    }
    gSteppedNow.store(end, std::memory_order_release);
    return calls;
}

}  // namespace midi
}  // namespace plat
