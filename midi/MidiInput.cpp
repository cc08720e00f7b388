/*
 * Receives messages from the MIDI inputs and hands them to recording, thru outputs, live play,
 * sync and the editor's listener. A port's flags decide who gets what: opening, starting and thru
 * set them, and IO_MidiInCallback reads them once per message. gThruLock guards thru targets and
 * listeners, gRecordLock the record lists and pools, while live events pass through a ring without
 * a lock. A port must be opened before it is started. Recorded blocks leave through
 * IO_TakeMidiRecordList and go back to the pools through IO_FreeMidiRecordList.
 */
#include "midi/MidiInput.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "midikern/MidiKern.h"
#include "midikern/MidiSync.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {
namespace {

// Marks an idle target; for that reason IO_SetMidiThru refuses outputs numbered 255 and above.
constexpr uint8_t kNoOutput = 255;
// Both pools are allocated once, so recording on the input thread allocates nothing. When a pool
// is empty the data is dropped and counted in gDropped.
constexpr int32_t kPoolBlocks = 64;
constexpr int32_t kPoolSysEx = 64;

// One slot per output. mask selects the source channels let through, the low 16 bits of mode the
// channels sent to, and values the transposition in semitones. output equals the slot's own index
// while in use.
struct ThruTarget {
    int8_t values[16];
    uint16_t mask;
    uint32_t mode;
    uint8_t output;
    int32_t refs;
};

// The atomics are shared with the input thread. refs counts the opens plus one for each active
// thru target, however many references that target has itself.
struct InPort {
    plat::midi::MidiIn* handle = nullptr;
    std::atomic<uint32_t> flags{0};
    int32_t refs = 0;
    std::atomic<uint8_t> peak{0};
    // The output addressed for control recordings while the port has no thru of its own.
    std::atomic<uint8_t> defaultThru{kNoOutput};
    std::atomic<uint64_t> startNs{0};
    std::vector<ThruTarget> targets;
    MidiInListener listener = nullptr;  // under gThruLock
    void* listenerContext = nullptr;
};

std::unique_ptr<InPort[]> gPorts;
int32_t gPortCount = 0;
int32_t gOutCount = 0;
// Thru targets: changed on the ui thread, read by the input thread (neither is an audio thread).
std::mutex gThruLock;

// The record lists with their pools; the MIDI record lock.
std::mutex gRecordLock;
// Two pairs of lists: 0 and 1 for the main recording, 2 and 3 for the control side. In each pair
// one list records while the other can be with the receiver.
MidiRecordList gLists[4];
int32_t gMain = 0, gThruSide = 2;
std::unique_ptr<MidiRecordBlock[]> gBlockPool;
std::unique_ptr<MidiSysExNode[]> gNodePool;
MidiRecordBlock* gFreeBlocks = nullptr;
MidiSysExNode* gFreeNodes = nullptr;
// Ties a recorded event to its SysEx node; the event's message carries the number above the status
// byte.
uint32_t gSysExNumber = 0;
bool gHoldTime[2] = {false, false};
uint32_t gHeldTime[2] = {0, 0};
std::atomic<uint32_t> gDropped{0};

std::atomic<MmcListener> gMmcListener{nullptr};

// The live ring: one writer (the input thread), one taker (the driver's callback).
LiveMidiEvent gLive[kLiveMidiRing];
// Both counters run on without being reduced to the ring's size. Their difference is the fill, and
// the slot is the counter modulo the ring size.
std::atomic<uint32_t> gLiveHead{0}, gLiveTail{0};
std::atomic<uint32_t> gLiveDropTo{0};  // the taker skips to this head (ui's drop), 0 none
std::atomic<uint32_t> gLiveDropped{0};

// A full ring drops the new message and keeps the older ones. The slot is filled before the head
// is released, so the taker does not see a half-written event.
void PushLive(uint32_t port, uint32_t message) {
    const uint32_t head = gLiveHead.load(std::memory_order_relaxed);
    if (head - gLiveTail.load(std::memory_order_acquire) >= uint32_t(kLiveMidiRing)) {
        gLiveDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    gLive[head % kLiveMidiRing] = {port, message};
    gLiveHead.store(head + 1, std::memory_order_release);
}

bool ValidPort(int32_t port) { return gPorts && port >= 0 && port < gPortCount; }

void RaisePeak(InPort& p, uint8_t v) {
    uint8_t old = p.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so the loop also ends when a higher peak has been stored
    // meanwhile.
    while (v > old && !p.peak.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

// --- record lists (under gRecordLock) ---

void Append(MidiRecordList& l, MidiRecordBlock* b) {
    // The block still carries its link from the free chain, which must be cut. Adding at the end
    // keeps the blocks in order of recording.
    b->rb_Next = nullptr;
    MidiRecordBlock** at = &l.rl_Blocks;
    while (*at) at = &(*at)->rb_Next;
    *at = b;
}

MidiRecordBlock* GetBlock(MidiRecordList& l) {
    // A free block already in the list is used before the pool is touched.
    for (MidiRecordBlock* b = l.rl_Blocks; b; b = b->rb_Next)
        if (b->rb_State == kBlockFree) return b;
    MidiRecordBlock* b = gFreeBlocks;
    if (!b) return nullptr;
    gFreeBlocks = b->rb_Next;
    b->rb_State = kBlockFree;
    b->rb_Count = 0;
    Append(l, b);
    return b;
}

// Unclosed blocks go back to the pool; closed ones stay for the receiver.
void ClearList(MidiRecordList& l) {
    // at addresses the link that leads to the block, so the first block needs no special case.
    MidiRecordBlock** at = &l.rl_Blocks;
    while (MidiRecordBlock* b = *at) {
        if (b->rb_State == kBlockClosed) {
            at = &b->rb_Next;
            continue;
        }
        *at = b->rb_Next;
        b->rb_Next = gFreeBlocks;
        gFreeBlocks = b;
    }
    // The current block may just have gone back to the pool, so the pointer must not survive.
    l.rl_Current = nullptr;
}

// Takes closed blocks and SysEx nodes as well, so no receiver may still be reading the list.
void FreeAll(MidiRecordList& l) {
    while (MidiRecordBlock* b = l.rl_Blocks) {
        l.rl_Blocks = b->rb_Next;
        b->rb_Next = gFreeBlocks;
        gFreeBlocks = b;
    }
    while (MidiSysExNode* n = l.rl_SysEx) {
        l.rl_SysEx = n->sn_Next;
        n->sn_Next = gFreeNodes;
        gFreeNodes = n;
    }
    l.rl_Current = nullptr;
}

// The caller holds gRecordLock. A block is closed as soon as it is full, so a current block has
// room for at least one more event.
void RecordEvent(int32_t side, uint32_t port, uint32_t message, uint32_t time) {
    MidiRecordList& l = gLists[side == 0 ? gMain : gThruSide];
    if (!l.rl_Current) {
        l.rl_Current = GetBlock(l);
        if (!l.rl_Current) {
            gDropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        l.rl_Current->rb_State = kBlockInUse;
    }
    MidiRecordBlock* b = l.rl_Current;
    b->rb_Events[b->rb_Count++] = {port, message, time};
    if (b->rb_Count == kRecordBlockEvents) {
        b->rb_State = kBlockClosed;
        l.rl_Current = nullptr;
    }
}

void RecordSysEx(int32_t side, uint32_t port, const uint8_t* data, uint32_t length, uint32_t time) {
    const int32_t s = side == 0 ? 0 : 1;
    // A message longer than one block keeps the time of its first block.
    const uint32_t stamp = gHoldTime[s] ? gHeldTime[s] : time;
    // A full block without the closing 0xF7 means that more follows. Blocks of one message
    // arriving at 1000 and 1040 ms are both recorded at 1000. This is settled before a node is
    // sought, so a dropped block does not disturb the time of the next.
    if (length == kSysExBlockBytes && data[length - 1] != 0xF7) {
        gHoldTime[s] = true;
        gHeldTime[s] = stamp;
    } else {
        gHoldTime[s] = false;
    }
    MidiSysExNode* n = gFreeNodes;
    if (!n) {
        gDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    gFreeNodes = n->sn_Next;
    n->sn_Next = nullptr;
    n->sn_Number = ++gSysExNumber;
    n->sn_Length = std::min(length, kSysExBlockBytes);
    std::memcpy(n->sn_Data, data, n->sn_Length);
    MidiRecordList& l = gLists[side == 0 ? gMain : gThruSide];
    MidiSysExNode** at = &l.rl_SysEx;
    while (*at) at = &(*at)->sn_Next;
    *at = n;
    // Number 5 is recorded as 0x5F0.
    RecordEvent(side, port, (n->sn_Number << 8) | 0xF0u, stamp);
}

// Closes a partly filled block so that the receiver gets it, and returns the list recorded into so
// far. Without change, recording goes on in that same list.
MidiRecordList* SwitchSide(int32_t side, bool change) {
    int32_t& index = side == 0 ? gMain : gThruSide;
    MidiRecordList& l = gLists[index];
    if (l.rl_Current && l.rl_Current->rb_Count > 0) l.rl_Current->rb_State = kBlockClosed;
    ClearList(l);
    // Swaps 0 with 1, or 2 with 3 (5 − 2 = 3). l was bound before this, so the old list is the one
    // returned.
    if (change) index = side == 0 ? 1 - gMain : 5 - gThruSide;
    return &l;
}

// --- ports ---

void Proc(void*, int32_t index, const plat::midi::MidiInMessage& m) { IO_MidiInCallback(index, m); }

void Send(uint8_t output, uint32_t message) {
    MidiJobEvent e{};
    e.mje_Message = message;
    ::playEvent(&e, output);
}

// Thru targets and the listener stay set for the next open. With the flags at 0 the callback
// ignores the port.
void CloseDevice(InPort& p) {
    plat::midi::CloseIn(p.handle);
    p.handle = nullptr;
    p.flags.store(0);
    p.refs = 0;
}

uint32_t TimeOf(const InPort& p, uint64_t stampNs) {
    // A stamp before the start gives 0 instead of a huge unsigned difference. Part milliseconds
    // are dropped: 2,500,000 ns gives 2.
    const uint64_t start = p.startNs.load(std::memory_order_relaxed);
    return stampNs > start ? uint32_t((stampNs - start) / 1000000u) : 0;
}

}  // namespace

int32_t IO_InitMidiDevices() {
    // The port and output counts are taken once, on the first call, and size the arrays from then
    // on.
    if (gPorts) return 1;
    gOutCount = plat::midi::OutPortCount();
    gPortCount = plat::midi::InPortCount();
    gPorts.reset(new InPort[size_t(std::max(gPortCount, 1))]);
    for (int32_t i = 0; i < gPortCount; ++i) {
        ThruTarget none{};
        none.mask = 0xFFFF;
        none.output = kNoOutput;
        // One slot per output from the beginning, so the vector does not move while the input
        // thread reads it.
        gPorts[i].targets.assign(size_t(gOutCount), none);
    }
    std::lock_guard<std::mutex> g(gRecordLock);
    gBlockPool.reset(new MidiRecordBlock[kPoolBlocks]);
    gNodePool.reset(new MidiSysExNode[kPoolSysEx]);
    for (int32_t i = 0; i < kPoolBlocks; ++i) gBlockPool[i].rb_Next = i + 1 < kPoolBlocks ? &gBlockPool[i + 1] : nullptr;
    for (int32_t i = 0; i < kPoolSysEx; ++i) gNodePool[i].sn_Next = i + 1 < kPoolSysEx ? &gNodePool[i + 1] : nullptr;
    gFreeBlocks = &gBlockPool[0];
    gFreeNodes = &gNodePool[0];
    for (MidiRecordList& l : gLists) l = {};
    return 1;
}

int32_t MidiInDevices() { return plat::midi::InPortCount(); }
const char* MidiInDeviceName(int32_t index) { return plat::midi::InPortName(index); }

// Returns 0, −1 for a bad port, or the platform's error. Further opens share the device and only
// add a reference and their usage bits.
int32_t IO_OpenMidiIn(int32_t port, uint32_t usage) {
    IO_InitMidiDevices();
    if (!ValidPort(port)) return -1;
    InPort& p = gPorts[port];
    int32_t error = 0;
    if (!p.handle) {
        // Cleared before the device opens, because messages may arrive at once; without kInStarted
        // the callback ignores them.
        p.flags.store(0);
        p.refs = 0;
        p.peak.store(0);
        p.handle = plat::midi::OpenIn(port, Proc, nullptr, &error);
        // A failure without an error code is returned as 1, so it cannot be taken for success.
        if (!p.handle) return error ? error : 1;
        if (usage & (kInUseRecord | kInCtrlRecord)) IO_ResetMidiRecordLists();
    }
    ++p.refs;
    // The mask keeps callers from setting the started or thru bits through usage.
    p.flags.fetch_or(usage & (kInUseSync | kInUseRecord | kInCtrlRecord | kInForward | kInEditor | kInLive));
    // A new live user does not hear what was played before the open.
    if (usage & kInLive) IO_DropLiveMidiInput();
    return 0;
}

int32_t IO_CloseMidiIn(int32_t port, uint32_t usage) {
    if (!ValidPort(port)) return -1;
    InPort& p = gPorts[port];
    if (!p.handle) return 0;
    // Usage bits are not counted: one close clears the bit for each opener that shares it. The
    // device itself closes only when no user bit and no reference is left.
    p.flags.fetch_and(~usage);
    if (p.refs > 0) --p.refs;
    const uint32_t users = kInUseSync | kInUseRecord | kInThru | kInCtrlRecord | kInForward | kInEditor | kInLive;
    if (!(p.flags.load() & users) && p.refs <= 0) CloseDevice(p);
    return 0;
}

// Works by the flags and disregards refs. Only sync and recording are cleared, so a port with
// another user stays open.
void IO_CloseAllMidiIn(uint32_t usage) {
    const uint32_t users = kInUseSync | kInUseRecord | kInThru | kInCtrlRecord | kInForward | kInEditor | kInLive;
    for (int32_t i = 0; i < gPortCount && gPorts; ++i) {
        InPort& p = gPorts[i];
        if (!p.handle) continue;
        p.flags.fetch_and(~(usage & (kInUseSync | kInUseRecord)));
        if (!(p.flags.load() & users)) CloseDevice(p);
    }
}

int32_t IO_StartMidiIn(int32_t port, int32_t defer, uint32_t usage) {
    if (!ValidPort(port)) return -1;
    InPort& p = gPorts[port];
    if (!p.handle) return 0;
    // A deferred recording start waits for the sync start, which is not built: it starts now.
    (void)defer;
    if (p.flags.load() & (kInUseRecord | kInThru | kInCtrlRecord | kInForward)) p.flags.fetch_or(kInBuffers);
    uint32_t set = kInStarted;
    if (usage & kInUseSync) set |= kInStartedSync;
    if (usage & kInUseRecord) set |= kInStartedRecord;
    if (usage & kInCtrlRecord) set |= kInStartedCtrl;
    // A recording counts its times from its own start, also on an input already running for thru.
    const bool recordStarts = (usage & kInUseRecord) && !(p.flags.load() & kInStartedRecord);
    // Stored before the flags are set, so a callback that sees the port started also sees the new
    // start time.
    if (!(p.flags.load() & kInStarted) || recordStarts) p.startNs.store(plat::midi::NowNs());
    // While this bit is set, the callback discards SysEx.
    p.flags.fetch_and(~kInStopping);
    p.flags.fetch_or(set);
    return 0;
}

int32_t IO_StopMidiIn(int32_t port, uint32_t usage) {
    if (!ValidPort(port)) return -1;
    InPort& p = gPorts[port];
    uint32_t clear = kInStarted;
    if (usage & kInUseSync) clear |= kInStartedSync;
    if (usage & kInUseRecord) clear |= kInStartedRecord;
    if (usage & kInCtrlRecord) clear |= kInStartedCtrl;
    p.flags.fetch_and(~clear);
    p.flags.fetch_or(kInStopping);
    // Still needed by another user: it keeps running.
    if (p.flags.load() & (kInStartedCtrl | kInStartedRecord | kInStartedSync | kInCtrlRecord | kInThru | kInEditor | kInLive))
        p.flags.fetch_or(kInStarted);
    return 0;
}

uint32_t IO_MidiInFlags(int32_t port) { return ValidPort(port) ? gPorts[port].flags.load() : 0; }
uint64_t IO_MidiInStartNs(int32_t port) {
    return ValidPort(port) && gPorts[port].handle ? gPorts[port].startNs.load() : 0;
}

void IO_SetMmcListener(MmcListener listener) { gMmcListener.store(listener, std::memory_order_release); }

void IO_SetMidiInListener(int32_t port, MidiInListener listener, void* context) {
    IO_InitMidiDevices();
    if (!ValidPort(port)) return;
    // The callback calls the listener under this lock. Once this function returns, the old
    // listener is no longer running and its context can be released.
    std::lock_guard<std::mutex> g(gThruLock);
    gPorts[port].listener = listener;
    gPorts[port].listenerContext = listener ? context : nullptr;
}
int32_t IO_MidiInRefs(int32_t port) { return ValidPort(port) ? gPorts[port].refs : 0; }

int32_t IO_TakeMidiInPeaks(uint8_t* dest, int32_t count) {
    if (!dest || count <= 0) return -1;
    // Reading also resets, so each take gives the highest velocity since the one before. Entries
    // beyond the last port are 0.
    for (int32_t i = 0; i < count; ++i) dest[i] = i < gPortCount && gPorts ? gPorts[i].peak.exchange(0) : 0;
    return 0;
}

// In flags, 1 adds a reference to a target already in use, 2 only sets the default output, and 4
// leaves the mapping alone and marks control recording instead of opening the output.
int32_t IO_SetMidiThru(int32_t port, int32_t output, uint32_t mode, int32_t channel, int32_t value, int32_t flags,
                       uint16_t channelMask) {
    IO_InitMidiDevices();
    if (!ValidPort(port) || output < 0 || output >= gOutCount || output >= kNoOutput) return -1;
    InPort& p = gPorts[port];
    if (flags & 2) {
        p.defaultThru.store(uint8_t(output));
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(gThruLock);
        ThruTarget& t = p.targets[size_t(output)];
        if (!(flags & 4)) {
            t.mode = mode;
            t.mask = channelMask;
            const int8_t v = int8_t(std::clamp(value, -127, 127));
            // Channel 16 or above sets all sixteen values, 0 to 15 sets one, and a negative
            // channel sets none.
            if (channel >= 16) std::fill(std::begin(t.values), std::end(t.values), v);
            else if (channel >= 0) t.values[channel] = v;
        }
        // The new mapping is already in force here, so a target in use needs no second open of its
        // output.
        if (t.output == uint8_t(output)) {
            if (flags & 1) ++t.refs;
            return 0;
        }
    }
    // The lock has been released by now, so the input thread does not wait while devices open.
    if (!p.handle) {
        const int32_t r = IO_OpenMidiIn(port, 0);
        if (r != 0) return r;
        --p.refs;  // the reference below is the thru's
        IO_StartMidiIn(port, 0, 0);
        // Needed here because the start ran before the thru flag was set and so did not set this
        // bit.
        p.flags.fetch_or(kInBuffers);
    }
    if (flags & 4) {
        p.flags.fetch_or(kInCtrlRecord);
    } else {
        const int32_t r = ::initMidiDevice(output, kMidiDevCounted);
        if (r != 0) {
            if (p.refs <= 0 && !(p.flags.load() & (kInUseSync | kInUseRecord | kInThru | kInCtrlRecord | kInForward | kInEditor)))
                CloseDevice(p);
            return r;
        }
        p.flags.fetch_or(kInThru);
    }
    ++p.refs;
    std::lock_guard<std::mutex> g(gThruLock);
    ThruTarget& t = p.targets[size_t(output)];
    // The callback skips the slot until this store, which comes only after the output has been
    // opened.
    t.output = uint8_t(output);
    t.refs = 1;
    return 0;
}

int32_t IO_RemoveMidiThru(int32_t port, int32_t output) {
    // Removes the targets of all ports, calling on until the references of each are used up.
    if (port == -1 && output == -1) {
        for (int32_t i = 0; i < gPortCount && gPorts; ++i)
            for (int32_t o = 0; o < gOutCount; ++o)
                while (gPorts[i].targets[size_t(o)].output != kNoOutput) IO_RemoveMidiThru(i, o);
        return 0;
    }
    if (!ValidPort(port) || output < 0 || output >= gOutCount) return -1;
    InPort& p = gPorts[port];
    bool last = false, other = false;
    {
        std::lock_guard<std::mutex> g(gThruLock);
        ThruTarget& t = p.targets[size_t(output)];
        if (t.output == kNoOutput) return -1;
        if (--t.refs > 0) return 0;
        // From here on the callback cannot send to this output, so it can be closed further down.
        t.output = kNoOutput;
        t.refs = 0;
        // This slot is already cleared, so only the remaining targets are found. The thru flag
        // must stay while one of them is active.
        for (const ThruTarget& o : p.targets) other = other || o.output != kNoOutput;
        last = true;
    }
    if (last) {
        if (!other) p.flags.fetch_and(~kInThru);
        if (p.refs > 0) --p.refs;
        if (!(p.flags.load() & (kInStartedRecord | kInStartedSync | kInCtrlRecord | kInThru | kInEditor))) {
            p.flags.fetch_and(~kInStarted);
            p.flags.fetch_or(kInStopping);
        }
        if (p.refs <= 0 && !(p.flags.load() & (kInUseSync | kInUseRecord | kInThru | kInCtrlRecord | kInForward | kInEditor)))
            CloseDevice(p);
        ::closeMidiDevice(output, kMidiDevCounted);
    }
    return 0;
}

int32_t IO_SendThruMessage(int32_t port, int32_t output, uint32_t message) {
    if (!ValidPort(port) || output < 0 || output >= gOutCount) return -1;
    std::lock_guard<std::mutex> g(gThruLock);
    // Only an output that is at present a thru target of this port is accepted.
    if (gPorts[port].targets[size_t(output)].output != uint8_t(output)) return -1;
    Send(uint8_t(output), message);
    return 0;
}

// Kind 1 takes the control side and 2 the main side, both switching to the partner list. Any other
// kind takes the main side without switching. The result points into gLists and is given back with
// IO_FreeMidiRecordList.
MidiRecordList* IO_TakeMidiRecordList(int32_t kind) {
    std::lock_guard<std::mutex> g(gRecordLock);
    if (kind == 1) return SwitchSide(1, true);
    if (kind == 2) return SwitchSide(0, true);
    return SwitchSide(0, false);
}

void IO_FreeMidiRecordList(MidiRecordList* list) {
    if (!list) return;
    std::lock_guard<std::mutex> g(gRecordLock);
    for (MidiRecordList& l : gLists)
        if (&l == list) {
            // The list may be recording again: only what is closed and its SysEx go back.
            MidiRecordBlock* current = l.rl_Current;
            MidiRecordBlock** at = &l.rl_Blocks;
            while (MidiRecordBlock* b = *at) {
                if (b == current) {
                    at = &b->rb_Next;
                    continue;
                }
                *at = b->rb_Next;
                b->rb_Next = gFreeBlocks;
                gFreeBlocks = b;
            }
            // While a block is being filled its events may refer to these nodes by number, so they
            // stay until the list is idle.
            if (!current) {
                while (MidiSysExNode* n = l.rl_SysEx) {
                    l.rl_SysEx = n->sn_Next;
                    n->sn_Next = gFreeNodes;
                    gFreeNodes = n;
                }
            }
        }
}

void IO_ResetMidiRecordLists() {
    std::lock_guard<std::mutex> g(gRecordLock);
    if (!gBlockPool) return;
    // The numbers can start over because the lists are emptied under the same lock, leaving no
    // event with an old number.
    gSysExNumber = 0;
    gHoldTime[0] = gHoldTime[1] = false;
    for (MidiRecordList& l : gLists) FreeAll(l);
    gMain = 0;
    gThruSide = 2;
}

uint32_t IO_DroppedRecords() { return gDropped.load(std::memory_order_relaxed); }

int32_t IO_TakeLiveMidiInput(LiveMidiEvent* out, int32_t max) {
    uint32_t tail = gLiveTail.load(std::memory_order_relaxed);
    const uint32_t head = gLiveHead.load(std::memory_order_acquire);
    // The exchange uses up the request. With tail 10, head 18 and a drop mark of 15, reading
    // starts at 15; a mark at or behind the tail is ignored.
    if (const uint32_t to = gLiveDropTo.exchange(0, std::memory_order_acq_rel); to && int32_t(to - tail) > 0)
        tail = std::min(to, head);
    int32_t n = 0;
    for (; tail != head && n < max; ++tail) out[n++] = gLive[tail % kLiveMidiRing];
    // Released after the copying, so the writer does not reuse a slot that is still being read.
    // Events beyond max wait for the next call.
    gLiveTail.store(tail, std::memory_order_release);
    return n;
}

// Only the taker may move the tail, so a drop is left as a request. Since 0 means no request, a
// head of 0 is stored as 1.
void IO_DropLiveMidiInput() { gLiveDropTo.store(std::max(gLiveHead.load(std::memory_order_acquire), 1u), std::memory_order_release); }
uint32_t IO_DroppedLiveMidiInput() { return gLiveDropped.load(std::memory_order_relaxed); }

void IO_MidiInCallback(int32_t port, const plat::midi::MidiInMessage& m) {
    if (!ValidPort(port) || m.im_Count == 0) return;
    InPort& p = gPorts[port];
    // One reading serves the whole message, so a change of flags takes effect with the next one.
    const uint32_t flags = p.flags.load(std::memory_order_acquire);
    if (!(flags & kInStarted)) return;
    const uint32_t time = TimeOf(p, m.im_StampNs);
    const uint8_t defaultThru = p.defaultThru.load(std::memory_order_relaxed);
    // During control recording the short messages are not passed on to the thru targets.
    const bool thru = (flags & (kInThru | kInCtrlRecord)) == kInThru;

    if (m.im_Kind == plat::midi::kInSysEx) {
        if (flags & kInStopping) return;
        SysXBlock block{const_cast<uint8_t*>(m.im_Bytes), kSysExBlockBytes, m.im_Count};
        // With control recording started, SysEx of up to 32 bytes goes to the control side; a
        // longer one goes to the main recording, if that is started.
        const bool ctrlBlock = m.im_Count <= 32 && (flags & kInStartedCtrl);
        if (ctrlBlock) {
            if (!(flags & kInThru) && defaultThru != kNoOutput) ::midikernThruSysXBlock(&block, defaultThru, 2);
            std::lock_guard<std::mutex> g(gRecordLock);
            if (gBlockPool) RecordSysEx(1, uint32_t(port), m.im_Bytes, m.im_Count, time);
        } else if (flags & kInStartedRecord) {
            std::lock_guard<std::mutex> g(gRecordLock);
            if (gBlockPool) RecordSysEx(0, uint32_t(port), m.im_Bytes, m.im_Count, time);
        }
        // The record lock has been released at this point; the code of this callback does not hold
        // both locks together.
        if (flags & kInThru) {
            std::lock_guard<std::mutex> g(gThruLock);
            for (const ThruTarget& t : p.targets)
                if (t.output != kNoOutput) ::midikernThruSysXBlock(&block, t.output, ctrlBlock ? 3 : 1);
        }
        // Time-code full frames and machine control go to the sync set-up's listener.
        if ((flags & kInStartedSync) && m.im_Count > 4 && m.im_Bytes[1] == 0x7F)
            if (MmcListener l = gMmcListener.load(std::memory_order_acquire)) l(m.im_Bytes, m.im_Count);
        return;
    }

    const uint8_t status = m.im_Bytes[0];
    const uint8_t s = status & 0xF0;
    // Three data-carrying messages first: most of what comes in.
    uint8_t d1 = 0, d2 = 0;
    if (m.im_Count > 2) {
        d1 = m.im_Bytes[1];
        d2 = m.im_Bytes[2];
    } else if (m.im_Count > 1) {
        d1 = m.im_Bytes[1];
    }
    const uint32_t message = uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16;
    // Sync, live play and the editor listen seldom: one test passes all three by.
    if (flags & (kInStartedSync | kInLive | kInEditor)) {
        if ((flags & kInStartedSync) && status >= 0xF1) ::IO_SyncInput(message, m.im_StampNs);
        if ((flags & kInLive) && status >= 0x80 && status < 0xF0) PushLive(uint32_t(port), message);
        if (flags & kInEditor) {
            // The listener runs with gThruLock held, so it must not call the functions here that
            // take this lock, such as IO_SetMidiThru.
            std::lock_guard<std::mutex> g(gThruLock);
            if (p.listener) p.listener(p.listenerContext, port, message, time);
        }
    }
    // Remembers that a controller went to the control recording, so that the thru loop makes the
    // matching call for each active target.
    bool locked = false;
    if ((flags & kInStartedCtrl) && s == 0xB0) {
        if (!(flags & kInThru) && defaultThru != kNoOutput) ::midikernControllerSperre(defaultThru, status & 0x0F, d1);
        std::lock_guard<std::mutex> g(gRecordLock);
        if (gBlockPool) RecordEvent(1, uint32_t(port), message, time);
        locked = true;
    } else if ((flags & (kInStartedRecord | kInCtrlRecord)) && status < 0xF0) {
        {
            std::lock_guard<std::mutex> g(gRecordLock);
            if (gBlockPool) RecordEvent(0, uint32_t(port), message, time);
        }
        // A velocity of 0 changes nothing, as a peak is only ever raised.
        if (s == 0x90) RaisePeak(p, d2);
    }
    if (!thru) return;
    std::lock_guard<std::mutex> g(gThruLock);
    const uint8_t channel = status & 0x0F;
    // Notes on and off are transposed alike, so a note-off reaches the key that was started.
    const bool note = (s & 0xE0) == 0x80;  // note-off or note-on
    for (const ThruTarget& t : p.targets) {
        if (t.output == kNoOutput) continue;
        // System messages have no channel, so neither the mask nor the channel map applies to
        // them.
        if (s == 0xF0) {
            Send(t.output, message);
            continue;
        }
        if (locked) ::midikernControllerSperre(t.output, channel, d1);
        if (!(t.mask & (1u << channel))) continue;
        if (t.mode & kThruKeepChannel) {
            // Transposed by the value of the source channel and held to the key range: key 120
            // with +12 becomes 127.
            const uint8_t n = note ? uint8_t(std::clamp(int32_t(d1) + t.values[channel], 0, 127)) : d1;
            Send(t.output, uint32_t(status) | uint32_t(n) << 8 | uint32_t(d2) << 16);
            if (s == 0x90) RaisePeak(p, d2);
            continue;
        }
        // Only the channels in the map: most maps name one or two of the sixteen.
        for (uint32_t map = t.mode & 0xFFFFu; map; map &= map - 1) {
            // With map 5, a note-on 0x93 goes out as 0x90 and 0x92. The transposition here is that
            // of the channel sent to, not of the source.
            const uint32_t j = uint32_t(__builtin_ctz(map));
            const uint8_t n = note ? uint8_t(std::clamp(int32_t(d1) + t.values[j], 0, 127)) : d1;
            Send(t.output, (uint32_t(s) | j) | uint32_t(n) << 8 | uint32_t(d2) << 16);
            if (s == 0x90) RaisePeak(p, d2);
        }
    }
}

}  // namespace midictl
