// The MIDI engine library. The clock (a 2 ms timer of platform/midi) owns the job list, the
// devices' remembered SysEx blocks and the metronome; the exports hand it work through one
// lock-free queue and take memory from pools made at the first InitMidiEngine. While no
// clock thread runs (stopped, or the tests' stepped clock), the caller applies the queue
// itself, so every call has the same effect in both cases.
#define KOR_MIDIKERN_BUILD 1
#include "midikern/MidiKern.h"
#include "midikern/KernInternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/CellRing.h"
#include "platform/base/Thread.h"
#include "platform/midi/MidiPorts.h"

namespace {

using plat::midi::MidiOut;

// One callback comes every 2 ms. gRate is what the accumulator gains per callback and 1000 of it
// make one tick, so the default rate of 2000 gives two ticks per callback, or one per millisecond.
constexpr uint32_t kPeriodUs = 2000;
constexpr uint64_t kPeriodNs = kPeriodUs * 1000ull;
// A handle keeps slot + 1 in its low 10 bits, so this may not grow past 1023.
constexpr int32_t kJobs = 512;
constexpr int32_t kChunkEvents = 64;
constexpr int32_t kChunks = 4096;            // 262,144 events in all
constexpr int32_t kMaxJobChunks = 256;       // 16,384 events in one job
constexpr int32_t kSysxBlocks = 256;
constexpr int32_t kSysxBytes = 1024;
constexpr int32_t kMaxJobSysx = 32;
constexpr int32_t kRemembered = 64;
// Longer blocks are neither remembered nor suppressed; SendSysXBlock only sends them.
constexpr int32_t kRememberBytes = 32;
// 16 channels of 128 controllers each, indexed channel * 128 + controller.
constexpr int32_t kLockEntries = 2048;

// Lock-free allocator of the indexes 0 to N-1, one bit for each, set while taken. Callers claim
// and the clock may release at the same time, so each change is a single atomic step on one word.
template <int32_t N>
class Bitmap {
public:
    int32_t Claim() {
        for (int32_t w = 0; w < kWords; ++w) {
            uint64_t v = words_[w].load(std::memory_order_relaxed);
            while (v != ~0ull) {
                // The lowest clear bit. The loop condition keeps ~v non-zero, which
                // __builtin_ctzll needs, as its result for 0 is undefined.
                const int32_t bit = __builtin_ctzll(~v);
                // Stops at the bits beyond N in the last word when N is no multiple of 64.
                if (w * 64 + bit >= N) break;
                // A failed exchange reloads v, so the next round picks again from the current
                // bits.
                if (words_[w].compare_exchange_weak(v, v | (1ull << bit), std::memory_order_acq_rel))
                    return w * 64 + bit;
            }
        }
        return -1;
    }
    void Release(int32_t i) { words_[i / 64].fetch_and(~(1ull << (i % 64)), std::memory_order_release); }

private:
    static constexpr int32_t kWords = (N + 63) / 64;
    std::atomic<uint64_t> words_[kWords] = {};
};

// A slot goes kFree, kBuilding (one caller owns it), kQueued (the clock owns it), kDone (the clock
// has let go), then through kBuilding again in PurgeFinishedJobs back to kFree. The memory of a
// job belongs to whoever the state names.
enum JobState : uint32_t { kFree = 0, kBuilding = 1, kQueued = 2, kDone = 3 };

// A SysEx block copied for a job. The key is the upper 24 bits of the event message that triggers
// it.
struct AttachedBlock {
    uint32_t key;
    uint16_t block;
    uint16_t length;
};

// One playing list of events. Its events sit in chunks of 64 that need not be adjacent, so a long
// job needs no contiguous run in the pool; EventAt hides this.
struct Job {
    std::atomic<uint32_t> state{kFree};
    std::atomic<uint32_t> flags{0};
    // Goes up with each use of the slot and is part of the handle, so a handle from an earlier use
    // no longer matches.
    uint32_t generation = 0;
    uint32_t count = 0;
    uint32_t index = 0;  // the clock's
    int32_t device = 0;
    uint16_t chunkCount = 0;
    uint16_t chunks[kMaxJobChunks];
    uint16_t blockCount = 0;
    AttachedBlock blocks[kMaxJobSysx];
};

// A short block a device has seen, used by SendSysXBlock to swallow its repetition until the tick
// count passes expiry.
struct Remembered {
    uint32_t expiry;
    uint32_t length;
    uint8_t data[kRememberBytes];
};

// The port pointer is the gate to the rest: the clock touches locks and remembered only after it
// has loaded a non-null port, which lets callers clear them while the port is null.
struct Device {
    std::atomic<MidiOut*> port{nullptr};
    uint32_t flags = 0;       // callers', under gCallerLock
    int32_t openCount = 0;
    // Tick until which a controller's events from jobs are dropped; 0 means no lock.
    std::atomic<uint32_t> locks[kLockEntries] = {};
    Remembered remembered[kRemembered];  // the clock's
    int32_t rememberedCount = 0;
};

enum CommandType : uint32_t { kAddJob, kSysEx, kReset, kFlush, kClearDevices, kMetroParam, kMetroStart, kMetroStop, kBarrier, kLimits };

// One queue entry for all types. The meaning of a, b and c depends on type: kAddJob has the slot
// in a; kSysEx has the device in a, the block in b, and length and flags packed in c.
struct Command {
    uint32_t type;
    int32_t a, b, c;
    uint32_t seq;
    MetronomParam metro;
    PositionLimits limits;
};

// Accumulates the same rate as the tick clock, so the beat follows a speed change made by
// synchMidiEngine. pending holds the sounding click's note-on, from which its note-off is built
// even if the parameters change in between.
struct Metronome {
    MetronomParam param{0, 10, 48, 48, 127, 64, {0, 0, 0}, 4, 50000, 250000, 0};
    bool running = false;
    int64_t accumulator = 0;
    int32_t beat = 0;
    uint8_t pending[3] = {0, 0, 0};  // status 0: none
};

// --- state ------------------------------------------------------------------------------
std::atomic<int32_t> gActive{0};
bool gInitialised = false;
int32_t gDeviceCount = 0;
std::unique_ptr<Device[]> gDevices;
std::unique_ptr<Job[]> gJobs;
std::unique_ptr<MidiJobEvent[]> gEvents;
std::unique_ptr<uint8_t[]> gSysx;
Bitmap<kChunks> gChunkMap;
Bitmap<kSysxBlocks> gSysxMap;
plat::CellRing<Command, 2048> gQueue;
// gSeq numbers the commands as they are posted, gAck holds the number last applied; WaitForClock
// compares the two.
std::atomic<uint32_t> gSeq{0}, gAck{0};
// Set by the clock when a job ends. It spares PurgeFinishedJobs the walk over all slots when
// nothing has finished.
std::atomic<bool> gPurgePending{false};
std::atomic<uint32_t> gSysxDropped{0};
std::mutex gCallerLock;   // opens, closes, clock start and stop: caller threads only
// Without it two callers could apply commands at once and both change the job list and the
// metronome.
std::mutex gInlineLock;   // the queue's taking side while no clock thread runs

// The clock's (or the inline taker's).
int16_t gActiveJobs[kJobs];
// Cannot exceed kJobs: a slot enters the list once when queued and is free for reuse only after it
// has left the list.
int32_t gActiveCount = 0;
Metronome gMetro;
int32_t gAccumulator = 0;
MidiEnginePosition gPos = {0, 0, 0, 0};
PositionLimits gLimits = {1000, 0, 1000, 1};

std::atomic<uint64_t> gPosition{0};  // gPos published for getMidiTime
// The time base of controller locks and SysEx expiry. synchMidiEngine may set it to the external
// time, so it can jump while gPos runs on.
std::atomic<uint32_t> gTickCount{0};
std::atomic<int32_t> gRate{2000};
std::atomic<int32_t> gTimeout{1000};
std::atomic<int32_t> gTimerId{0};
std::atomic<bool> gClockThread{false};
std::atomic<uint32_t> gCallbacks{0};
std::atomic<int32_t> gLastExternal{0};
std::atomic<bool> gResyncPending{false};
std::atomic<int32_t> gAccPublished{0};
bool gQueried = false;
uint32_t gPreviousQueryMs = 0;

// One 64-bit value lets getMidiTime read a consistent position without a lock. The high part sits
// in the lowest bits, so packed values cannot be compared for order; ComparePosition builds its
// own keys.
uint64_t PackPosition(const MidiEnginePosition& p) {
    return uint64_t(p.mep_High) | uint64_t(p.mep_Middle) << 16 | uint64_t(p.mep_Tick) << 32;
}


// Event 130 lies in the job's third chunk (130 / 64 = 2) at offset 2, so its pool index is
// chunks[2] * 64 + 2.
MidiJobEvent& EventAt(const Job& job, uint32_t i) {
    return gEvents[size_t(job.chunks[i / kChunkEvents]) * kChunkEvents + i % kChunkEvents];
}
uint8_t* SysxData(int32_t block) { return gSysx.get() + size_t(block) * kSysxBytes; }

bool DeviceInRange(int32_t device) { return device >= 0 && device < gDeviceCount; }

// Byte count of a message by its status: program change and channel pressure take one data byte,
// system messages none, one or two. Sending three bytes for all would put stray data bytes on the
// wire.
uint32_t ShortLength(uint8_t status) {
    switch (status & 0xF0) {
        case 0xC0: case 0xD0: return 2;
        case 0xF0:
            if (status == 0xF1 || status == 0xF3) return 2;
            if (status == 0xF2) return 3;
            return 1;
        default: return 3;
    }
}

// --- SysEx output (clock side) ----------------------------------------------------------
int32_t FindRemembered(const Device& d, const uint8_t* data, uint32_t length) {
    for (int32_t i = 0; i < d.rememberedCount; ++i) {
        const Remembered& r = d.remembered[i];
        if (r.length != length) continue;
        int32_t differ = 0;
        // Counting stops at the second difference, which already rules the entry out.
        for (uint32_t k = 0; k < length && differ < 2; ++k) differ += r.data[k] != data[k];
        if (differ < 2) return i;  // a value or checksum byte apart is the same block
    }
    return -1;
}

// Closes the gap so that the entries stay dense from 0; for the last entry the move has length 0.
void RemoveRemembered(Device& d, int32_t i) {
    std::memmove(&d.remembered[i], &d.remembered[i + 1], sizeof(Remembered) * size_t(d.rememberedCount - i - 1));
    --d.rememberedCount;
}

// Remembers, suppresses and sends as the flags ask, in this order. With a timeout of 1000, a block
// remembered at tick 5000 expires at 6000: a like block at 5400 with kSysXSuppress is swallowed,
// one at 6001 removes the entry and goes out.
void SendSysXBlock(int32_t device, const uint8_t* data, uint32_t length, int32_t flags, uint64_t stamp) {
    if (!DeviceInRange(device) || !data || length == 0 || length > uint32_t(kSysxBytes)) return;
    Device& d = gDevices[device];
    MidiOut* port = d.port.load(std::memory_order_acquire);
    if (!port) return;
    const uint32_t ticks = gTickCount.load(std::memory_order_relaxed);
    const uint32_t expiry = ticks + uint32_t(gTimeout.load(std::memory_order_relaxed));
    if ((flags & kSysXRemember) && length <= uint32_t(kRememberBytes)) {
        const int32_t i = FindRemembered(d, data, length);
        if (i >= 0) {
            // Only the expiry is renewed; the stored bytes stay those of the first block, so later
            // comparisons are still made against it.
            d.remembered[i].expiry = expiry;
        } else if (d.rememberedCount < kRemembered) {
            Remembered& r = d.remembered[d.rememberedCount++];
            r.expiry = expiry;
            r.length = length;
            std::memcpy(r.data, data, length);
        }
    }
    if ((flags & kSysXSuppress) && length <= uint32_t(kRememberBytes)) {
        const int32_t i = FindRemembered(d, data, length);
        if (i >= 0) {
            const Remembered& r = d.remembered[i];
            // The signed difference keeps the comparison right when the 32-bit tick count wraps
            // between remembering and checking.
            if (r.expiry != 0 && int32_t(r.expiry - ticks) >= 0) return;
            RemoveRemembered(d, i);
        }
    }
    if ((flags & kSysXSend) && !plat::midi::Send(port, data, length, stamp))
        gSysxDropped.fetch_add(1, std::memory_order_relaxed);
}

// The message holds the status in its lowest byte and the data bytes above it: 0x403C90 goes out
// as 90 3C 40.
void SendShort(MidiOut* port, uint32_t message, uint64_t stamp) {
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    if (bytes[0] < 0x80) return;  // no status: nothing a device could take
    plat::midi::Send(port, bytes, ShortLength(bytes[0]), stamp);
}

// --- jobs (clock side) ------------------------------------------------------------------
int32_t ComparePosition(const MidiEnginePosition& e, const MidiEnginePosition& p) {
    if (e.mep_Tick == 0xFFFF) return 0;
    if (e.mep_Middle == 0xFFFF) return p.mep_Tick == e.mep_Tick ? 0 : 1;
    if (e.mep_High == 0xFFFF) return p.mep_Middle == e.mep_Middle && p.mep_Tick == e.mep_Tick ? 0 : 1;
    const uint64_t a = uint64_t(e.mep_High) << 32 | uint64_t(e.mep_Middle) << 16 | e.mep_Tick;
    const uint64_t b = uint64_t(p.mep_High) << 32 | uint64_t(p.mep_Middle) << 16 | p.mep_Tick;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Sends the first block whose key matches. kSysXSuppress without kSysXRemember means it is held
// back if the device has just seen it, but is not itself remembered.
void SendAttached(const Job& job, uint32_t message, uint64_t stamp) {
    const uint32_t key = message >> 8;
    for (uint16_t i = 0; i < job.blockCount; ++i)
        if (job.blocks[i].key == key) {
            SendSysXBlock(job.device, SysxData(job.blocks[i].block), job.blocks[i].length, kSysXSend | kSysXSuppress, stamp);
            return;
        }
}

// True means the event is used up and the job may go on; false means it must be tried again at a
// later tick, because it is not due or the device has no open port.
bool PlayDueEvent(const MidiJobEvent& ev, Job& job, uint64_t stamp) {
    Device& d = gDevices[job.device];
    MidiOut* port = d.port.load(std::memory_order_acquire);
    if (!port) return false;
    if (ComparePosition(ev.mje_Position, gPos) > 0) return false;
    const uint32_t message = ev.mje_Message;
    const uint8_t status = uint8_t(message);
    if ((status & 0xF0) == 0xB0) {
        // Status 0xB2 with controller 7 uses entry 2 * 128 + 7 = 263.
        std::atomic<uint32_t>& lock = d.locks[(status & 15) * 128 + ((message >> 8) & 127)];
        const uint32_t until = lock.load(std::memory_order_relaxed);
        if (until != 0) {
            if (int32_t(until - gTickCount.load(std::memory_order_relaxed)) >= 0) return true;  // dropped, not delayed
            // An expired lock is cleared, since after half the range of the tick count the signed
            // difference would make it look live again.
            lock.store(0, std::memory_order_relaxed);
        }
    }
    if (status == 0xF0) {
        SendAttached(job, message, stamp);
        return true;
    }
    SendShort(port, message, stamp);
    return true;
}

// The state is stored after the flag because a caller may reclaim the slot as soon as it reads
// kDone; the job must not be touched after that. The purge flag comes last, so whoever sees it
// also finds the finished job.
void Retire(int32_t slot) {
    Job& job = gJobs[slot];
    job.flags.fetch_or(kMidiJobFinished, std::memory_order_relaxed);
    job.state.store(kDone, std::memory_order_release);
    gPurgePending.store(true, std::memory_order_release);
}

// Calls f(slot) for every active job; f returns false to retire it.
template <typename F>
void ForActive(F f) {
    int32_t keep = 0;
    for (int32_t i = 0; i < gActiveCount; ++i) {
        const int32_t slot = gActiveJobs[i];
        if (f(slot)) gActiveJobs[keep++] = int16_t(slot);
        else Retire(slot);
    }
    gActiveCount = keep;
}

// Plays what is due in each job at the current position. Events go strictly in stored order: one
// that is not yet due holds back those behind it, so a job's events need to be sorted by position.
// A job with no events stays listed until it is stopped or reset.
void Scan(uint64_t stamp) {
    ForActive([&](int32_t slot) {
        Job& job = gJobs[slot];
        if (job.flags.load(std::memory_order_relaxed) & kMidiJobFinished) return false;
        if (!DeviceInRange(job.device)) return true;
        while (job.index < job.count) {
            if (!PlayDueEvent(EventAt(job, job.index), job, stamp)) return true;
            if (++job.index == job.count) {
                if (job.flags.load(std::memory_order_relaxed) & kMidiJobLoop) {
                    job.index = 0;
                    // The next round starts at the following tick at the earliest. Going on here
                    // would never end for a loop whose events are all due.
                    return true;
                }
                return false;
            }
        }
        return true;
    });
}

// Sends the rest of each job at once, whatever its positions and controller locks, but leaves out
// the notes that would start. Note-offs and controllers still reach the device, so nothing already
// sounding hangs.
void FlushJobs(uint64_t stamp) {
    ForActive([&](int32_t slot) {
        Job& job = gJobs[slot];
        if (job.flags.load(std::memory_order_relaxed) & kMidiJobFinished) return false;
        if (!DeviceInRange(job.device) || job.index >= job.count) return true;
        MidiOut* port = gDevices[job.device].port.load(std::memory_order_acquire);
        for (uint32_t i = job.index; i < job.count; ++i) {
            const uint32_t m = EventAt(job, i).mje_Message;
            // A note-on with velocity 0 is a note-off in MIDI and is therefore sent.
            if ((m & 0xF0) == 0x90 && ((m >> 16) & 0xFF) != 0) continue;
            if ((m & 0xFF) == 0xF0) SendAttached(job, m, stamp);
            else if (port) SendShort(port, m, stamp);
        }
        if (job.flags.load(std::memory_order_relaxed) & kMidiJobLoop) {
            job.index = 0;
            return true;
        }
        return false;
    });
}

// Callers use this only while the port is null; the clock uses it for open devices through
// kClearDevices.
void ClearDevice(Device& d) {
    for (auto& l : d.locks) l.store(0, std::memory_order_relaxed);
    d.rememberedCount = 0;
}

// --- metronome (clock side) -------------------------------------------------------------
void SendMetro(const uint8_t msg[3], uint64_t stamp) {
    const int32_t device = gMetro.param.mp_Device;
    if (!DeviceInRange(device)) return;
    if (MidiOut* port = gDevices[device].port.load(std::memory_order_acquire)) plat::midi::Send(port, msg, 3, stamp);
}

// Runs once per callback and starts at most one click in it. The surplus over the beat length
// stays in the accumulator, so beats do not drift.
void MetronomeStep(int32_t rate, uint64_t dueNs) {
    Metronome& m = gMetro;
    if (!m.running) return;
    const MetronomParam& p = m.param;
    const int64_t before = m.accumulator;
    m.accumulator += rate;
    if (p.mp_BeatLength > 0 && m.accumulator >= p.mp_BeatLength) {
        m.accumulator -= p.mp_BeatLength;
        const bool first = m.beat == 0;
        const uint8_t on[3] = {uint8_t(0x90 | (p.mp_Channel & 15)), first ? p.mp_NoteFirst : p.mp_NoteOther,
                               first ? p.mp_VelocityFirst : p.mp_VelocityOther};
        // The click's own time inside this callback's 2 ms.
        const double f = rate > 0 ? std::clamp(double(p.mp_BeatLength - before) / rate, 0.0, 1.0) : 1.0;
        SendMetro(on, dueNs - kPeriodNs + uint64_t(f * kPeriodNs));
        std::memcpy(m.pending, on, 3);
        const int32_t beats = p.mp_BeatsPerBar < 1 ? 4 : p.mp_BeatsPerBar;
        if (++m.beat >= beats) m.beat = 0;
    }
    // The accumulator restarts with each beat, so it measures how long the click has been
    // sounding.
    if (m.pending[0] && m.accumulator > p.mp_ClickLength) {
        const uint8_t off[3] = {uint8_t(0x80 | (m.pending[0] & 15)), m.pending[1], m.pending[2]};
        SendMetro(off, dueNs);
        m.pending[0] = 0;
    }
}

void MetronomeStop(uint64_t stamp) {
    gMetro.running = false;
    if (gMetro.pending[0]) {
        const uint8_t off[3] = {uint8_t(0x80 | (gMetro.pending[0] & 15)), gMetro.pending[1], gMetro.pending[2]};
        SendMetro(off, stamp);
        gMetro.pending[0] = 0;
    }
}

// --- the queue --------------------------------------------------------------------------
void ProcessCommands(uint64_t stamp) {
    Command c;
    while (gQueue.Pop(&c)) {
        switch (c.type) {
            case kAddJob: gActiveJobs[gActiveCount++] = int16_t(c.a); break;
            case kSysEx:
                SendSysXBlock(c.a, SysxData(c.b), uint32_t(c.c & 0xFFFF), c.c >> 16, stamp);
                // The clock gives back the block that the caller claimed, since only here is it
                // known to be no longer read.
                gSysxMap.Release(c.b);
                break;
            case kReset: ForActive([](int32_t) { return false; }); break;
            case kFlush: FlushJobs(stamp); break;
            case kClearDevices:
                for (int32_t i = 0; i < gDeviceCount; ++i)
                    if (gDevices[i].port.load(std::memory_order_acquire)) ClearDevice(gDevices[i]);
                break;
            case kMetroParam: gMetro.param = c.metro; break;
            case kMetroStart:
                gMetro.beat = 0;
                // The first click comes when the accumulator reaches the beat length, so an offset
                // equal to that length makes it sound in the next callback.
                gMetro.accumulator = gMetro.param.mp_StartOffset;
                gMetro.running = true;
                break;
            case kMetroStop: MetronomeStop(stamp); break;
            case kLimits: gLimits = c.limits; break;
            case kBarrier: break;
        }
        // Stored after the command has taken effect, so a waiting caller may rely on the result
        // once it sees the number.
        gAck.store(c.seq, std::memory_order_release);
    }
}

void ProcessInline() {
    std::lock_guard<std::mutex> g(gInlineLock);
    ProcessCommands(plat::midi::NowNs());
}

// Hands a command to the clock; with no clock thread it is applied at once. false: the
// queue is full.
bool Post(Command c) {
    c.seq = gSeq.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!gQueue.Push(c)) return false;
    if (!gClockThread.load(std::memory_order_acquire)) ProcessInline();
    return true;
}

// Returns once the clock has applied everything posted before: at the next tick boundary.
void WaitForClock() {
    Command c{};
    c.type = kBarrier;
    c.seq = gSeq.fetch_add(1, std::memory_order_relaxed) + 1;
    while (!gQueue.Push(c)) plat::SleepMs(1);
    if (!gClockThread.load(std::memory_order_acquire)) {
        ProcessInline();
        return;
    }
    // Bounded: a clock that stopped meanwhile leaves its queue to the inline taker.
    for (int i = 0; i < 1000 && int32_t(gAck.load(std::memory_order_acquire) - c.seq) < 0; ++i) {
        if (!gClockThread.load(std::memory_order_acquire)) {
            ProcessInline();
            return;
        }
        plat::SleepMs(1);
    }
}

// --- the clock --------------------------------------------------------------------------
void AdvancePosition() {
    ++gPos.mep_Tick;
    gTickCount.fetch_add(1, std::memory_order_relaxed);
    if (gPos.mep_Tick >= gLimits.pl_TickLimit) {
        ++gPos.mep_Middle;
        gPos.mep_Tick = 0;
    }
    if (gPos.mep_Middle >= gLimits.pl_MiddleLimit) {
        ++gPos.mep_High;
        gPos.mep_Middle = 0;
    }
    gPosition.store(PackPosition(gPos), std::memory_order_release);
}

// thread: the clock's (or the stepping thread); real-time safe.
void EngineTimerCallback(void*, uint64_t dueNs) {
    // Commands come first, so a job posted before this callback can already play in its first
    // tick.
    ProcessCommands(dueNs);
    const int32_t rate = gRate.load(std::memory_order_relaxed);
    const int32_t before = gAccumulator;
    gAccumulator += rate;
    gCallbacks.fetch_add(1, std::memory_order_relaxed);
    MetronomeStep(rate, dueNs);
    // The strict comparison leaves up to 1000 behind. From 0 at rate 2000 the first callback makes
    // one tick and leaves 1000; each later one reaches 3000, makes two ticks and leaves 1000
    // again.
    for (int32_t n = 1; gAccumulator > 1000; ++n) {
        gAccumulator -= 1000;
        AdvancePosition();
        // Each tick is stamped with its own time inside the callback's period.
        const double f = std::clamp(double(1000 * n - before) / rate, 0.0, 1.0);
        Scan(dueNs - kPeriodNs + uint64_t(f * kPeriodNs));
    }
    gAccPublished.store(gAccumulator, std::memory_order_relaxed);
}

// --- caller side ------------------------------------------------------------------------
void ReleaseJob(Job& job) {
    for (uint16_t i = 0; i < job.chunkCount; ++i) gChunkMap.Release(job.chunks[i]);
    for (uint16_t i = 0; i < job.blockCount; ++i) gSysxMap.Release(job.blocks[i].block);
    job.chunkCount = job.blockCount = 0;
}

void PurgeFinishedJobs() {
    // The flag is cleared before the walk, so a job that ends during it sets the flag anew and is
    // found next time.
    if (!gJobs || !gPurgePending.exchange(false, std::memory_order_acq_rel)) return;
    for (int32_t i = 0; i < kJobs; ++i) {
        uint32_t done = kDone;
        // Moving to kBuilding first makes one caller the owner when two purge at once; otherwise a
        // chunk could be released twice.
        if (!gJobs[i].state.compare_exchange_strong(done, kBuilding, std::memory_order_acq_rel)) continue;
        ReleaseJob(gJobs[i]);
        gJobs[i].state.store(kFree, std::memory_order_release);
    }
}

bool ClaimBlock(const uint8_t* data, uint32_t length, int32_t* block) {
    *block = gSysxMap.Claim();
    if (*block < 0) return false;
    std::memcpy(SysxData(*block), data, length);
    return true;
}

void ClosePort(Device& d) {
    // Taking the pointer out first keeps the clock from loading it again; the wait then covers a
    // callback that had already loaded it. Only after both may the port be closed.
    MidiOut* port = d.port.exchange(nullptr, std::memory_order_acq_rel);
    if (!port) return;
    WaitForClock();  // the clock holds the port no more
    plat::midi::CloseOut(port);
    ClearDevice(d);
}

// Stops the clock, ends all jobs and closes ports that have no counted open; devices opened with
// kMidiDevCounted stay open until closeMidiDevice. The timer is stopped first, so that the reset
// below is applied inline by this thread.
void StopEngine() {
    std::lock_guard<std::mutex> g(gCallerLock);
    if (const int32_t id = gTimerId.exchange(0)) {
        plat::midi::TimerStop(id);
        gClockThread.store(false, std::memory_order_release);
    }
    if (!gInitialised) return;
    Command c{};
    c.type = kReset;
    Post(c);
    WaitForClock();
    gPurgePending.store(true);
    PurgeFinishedJobs();
    for (int32_t i = 0; i < gDeviceCount; ++i) {
        Device& d = gDevices[i];
        if (!(d.flags & kMidiDevCounted)) ClosePort(d);
        d.flags &= ~uint32_t(kMidiDevHeld);
    }
    gPos = {0, 0, 0, 0};
    gPosition.store(0, std::memory_order_release);
    gPurgePending.store(false);
}

struct Unload {
    // gUnload is defined after the pools, so it is destroyed before them and the engine stops
    // while they still exist.
    ~Unload() { StopEngine(); }
} gUnload;

}  // namespace

// The pools are allocated once and stay until unload, so other functions use them without a lock.
// Later calls only set the active flag and return 1.
int32_t InitMidiEngine(int32_t) {
    gActive.store(1);
    std::lock_guard<std::mutex> g(gCallerLock);
    if (gInitialised) return 1;
    gDeviceCount = plat::midi::OutPortCount();
    if (gDeviceCount > 0) gDevices.reset(new Device[size_t(gDeviceCount)]);
    gJobs.reset(new Job[kJobs]);
    gEvents.reset(new MidiJobEvent[size_t(kChunks) * kChunkEvents]);
    gSysx.reset(new uint8_t[size_t(kSysxBlocks) * kSysxBytes]);
    gInitialised = true;
    return 1;
}

// Changes only what isEngineActive reports; the clock, the jobs and the ports carry on.
void DeactivateMidiEngine() { gActive.store(0); }
int32_t isEngineActive() { return gActive.load(); }
int32_t is32BitVersion() { return 1; }

int32_t initMidiDevice(int32_t device, int32_t flags) {
    std::lock_guard<std::mutex> g(gCallerLock);
    if (gDeviceCount == 0) return 0;
    if (!DeviceInRange(device)) return 2;  // refused, not opened as device 0
    Device& d = gDevices[device];
    const uint32_t oldFlags = d.flags;
    const int32_t oldCount = d.openCount;
    d.flags |= uint32_t(flags);
    if (flags & kMidiDevCounted) ++d.openCount;
    else d.flags |= kMidiDevHeld;
    // An already open port is shared; only the flags and the count have changed.
    if (d.port.load(std::memory_order_acquire)) return 0;
    int32_t error = 0;
    MidiOut* port = plat::midi::OpenOut(device, &error);
    if (!port) {
        d.flags = oldFlags;  // a failed open changes nothing
        d.openCount = oldCount;
        return error ? error : 1;
    }
    // Cleared before the port is published, since from then on the clock may read these tables.
    ClearDevice(d);
    d.port.store(port, std::memory_order_release);
    return 0;
}

// Only a counted close of a counted device does something. The port goes with the last one, unless
// an uncounted open still holds it; then StopEngine closes it.
int32_t closeMidiDevice(int32_t device, int32_t flags) {
    std::lock_guard<std::mutex> g(gCallerLock);
    if (!DeviceInRange(device)) return -1;
    Device& d = gDevices[device];
    if (!d.port.load(std::memory_order_acquire)) return 0;
    if (!(flags & kMidiDevCounted) || !(d.flags & kMidiDevCounted)) return 0;
    if (--d.openCount > 0) return 0;
    d.openCount = 0;
    d.flags &= ~uint32_t(kMidiDevCounted);
    if (!(d.flags & kMidiDevHeld)) ClosePort(d);
    return 0;
}

// Returns 97 if the engine is not initialised or the timer fails, otherwise 0. New limits also
// reach a clock that is already running, and its position is then not reset.
int32_t startMidiTimer(const PositionLimits* limits) {
    std::lock_guard<std::mutex> g(gCallerLock);
    if (!gInitialised) return 97;
    if (limits) {
        Command c{};
        c.type = kClearDevices;
        Command l{};
        l.type = kLimits;
        l.limits = *limits;
        Post(l);
        Post(c);
        if (gTimerId.load()) return 0;
    } else if (gTimerId.load()) {
        return 0;
    }
    gPos.mep_Tick = 0xFFFF;  // the first tick makes it 0
    gPosition.store(PackPosition(gPos), std::memory_order_release);
    gAccumulator = 0;
    gTickCount.store(0);
    gLastExternal.store(0);
    gRate.store(2000);
    // Makes the next synchMidiEngine adopt the external time instead of measuring a deviation from
    // it.
    gResyncPending.store(true);
    gClockThread.store(true, std::memory_order_release);  // callers leave the queue to the clock from now on
    const int32_t id = plat::midi::TimerStart(kPeriodUs, EngineTimerCallback, nullptr);
    if (!id) {
        gClockThread.store(false, std::memory_order_release);
        return 97;
    }
    // A timer without its own thread, the stepped clock, hands the queue back to the callers.
    gClockThread.store(plat::midi::TimerHasThread(id), std::memory_order_release);
    gTimerId.store(id);
    return 0;
}

int32_t stopMidi() {
    StopEngine();
    return 0;
}

// Goes straight from the caller's thread to the port, past the queue, the position and the
// controller locks.
int32_t playEvent(const MidiJobEvent* event, int32_t device) {
    if (!event || !DeviceInRange(device)) return -1;
    MidiOut* port = gDevices[device].port.load(std::memory_order_acquire);
    if (!port) return -1;
    const uint32_t m = event->mje_Message;
    const uint8_t bytes[3] = {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)};
    return plat::midi::Send(port, bytes, ShortLength(bytes[0]), plat::midi::NowNs()) ? 0 : -1;
}

namespace midikern {
bool SendShortAt(int32_t device, uint32_t message, uint64_t stampNs) {
    if (!DeviceInRange(device)) return false;
    MidiOut* port = gDevices[device].port.load(std::memory_order_acquire);
    if (!port) return false;
    const uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    return plat::midi::Send(port, bytes, ShortLength(bytes[0]), stampNs);
}
}  // namespace midikern

int32_t getMidiTime(MidiEnginePosition* position) {
    if (!position) return 0;
    const uint64_t p = gPosition.load(std::memory_order_acquire);
    *position = {uint16_t(p), uint16_t(p >> 16), uint16_t(p >> 32), 0};
    return 0;
}

// Copies events and SysEx blocks into the pools, so the caller's memory is not needed after the
// return. Gives a handle above 0, -1 for bad arguments, or -2 when slots, chunks, blocks or the
// queue run out.
int32_t startMidiJobEx(int32_t count, int32_t flags, const MidiJobEvent* events, int32_t device, const SysXList* blocks) {
    if (!DeviceInRange(device)) return -1;
    if (count < 0 || (count > 0 && !events)) return -1;
    PurgeFinishedJobs();
    int32_t slot = -1;
    for (int32_t i = 0; i < kJobs && slot < 0; ++i) {
        uint32_t free = kFree;
        if (gJobs[i].state.compare_exchange_strong(free, kBuilding, std::memory_order_acq_rel)) slot = i;
    }
    if (slot < 0) return -2;
    Job& job = gJobs[slot];
    // Gives back whatever has been claimed so far and frees the slot.
    auto fail = [&] {
        ReleaseJob(job);
        job.state.store(kFree, std::memory_order_release);
        return -2;
    };
    // Rounded up: 64 events take one chunk, 65 take two, and none take no chunk.
    const int32_t chunks = (count + kChunkEvents - 1) / kChunkEvents;
    if (chunks > kMaxJobChunks) return fail();
    for (int32_t i = 0; i < chunks; ++i) {
        const int32_t c = gChunkMap.Claim();
        if (c < 0) return fail();
        job.chunks[job.chunkCount++] = uint16_t(c);
    }
    job.count = uint32_t(count);
    for (uint32_t i = 0; i < job.count; ++i) EventAt(job, i) = events[i];
    job.index = 0;
    job.device = device;
    job.flags.store(uint32_t(flags), std::memory_order_relaxed);
    if (blocks && blocks->sxl_Count) {
        for (uint32_t i = 0; i < job.count; ++i) {
            const uint32_t m = events[i].mje_Message;
            if ((m & 0xFF) != 0xF0) continue;
            // An entry without a successor ends the list and is not itself looked at, so the last
            // node serves only as a tail.
            for (const SysXEntry* e = blocks->sxl_Head; e && e->sxe_Next; e = e->sxe_Next) {
                if (e->sxe_Key != (m >> 8)) continue;
                if (e->sxe_Length >= 1 && e->sxe_Length <= uint32_t(kSysxBytes) && e->sxe_Data) {
                    int32_t b = -1;
                    if (job.blockCount == kMaxJobSysx || !ClaimBlock(e->sxe_Data, e->sxe_Length, &b)) return fail();
                    job.blocks[job.blockCount++] = {m >> 8, uint16_t(b), uint16_t(e->sxe_Length)};
                }
                // The first entry with the key decides, even if its data was unusable; the event
                // then plays without a block.
                break;
            }
        }
    }
    job.generation = (job.generation + 1) & 0xFFFF;
    // Generation 0 is skipped when the 16 bits wrap.
    if (job.generation == 0) job.generation = 1;
    // Generation 3 in slot 4 gives 3 << 10 | 5 = 3077; setMidiJobFlag gets back slot 4 from 3077 &
    // 1023 and generation 3 from 3077 >> 10.
    const int32_t handle = int32_t(job.generation << 10) | (slot + 1);
    job.state.store(kQueued, std::memory_order_release);
    Command c{};
    c.type = kAddJob;
    c.a = slot;
    if (!Post(c)) return fail();
    return handle;
}

int32_t startMidiJob(int32_t count, int32_t flags, const MidiJobEvent* events, int32_t device) {
    return startMidiJobEx(count, flags, events, device, nullptr);
}

void midikernControllerSperre(int32_t device, int32_t channel, int32_t controller) {
    if (!DeviceInRange(device)) return;
    Device& d = gDevices[device];
    if (!d.port.load(std::memory_order_acquire)) return;
    // The end is fixed now, so a later change of the timeout does not move locks already set.
    d.locks[(channel & 15) * 128 + (controller & 127)].store(
        gTickCount.load(std::memory_order_relaxed) + uint32_t(gTimeout.load()), std::memory_order_relaxed);
}

// Applies to both the controller locks and the expiry of remembered SysEx blocks.
int32_t midikernSetControllerTimeout(int32_t ticks) {
    gTimeout.store(ticks);
    return ticks;
}

int32_t midikernThruSysXBlock(const SysXBlock* block, int32_t device, int32_t flags) {
    if (!block || !block->sxb_Data || block->sxb_BytesRecorded == 0 || block->sxb_BytesRecorded > uint32_t(kSysxBytes) ||
        !DeviceInRange(device) || !gDevices[device].port.load(std::memory_order_acquire))
        return -1;
    int32_t b = -1;
    if (!ClaimBlock(block->sxb_Data, block->sxb_BytesRecorded, &b)) {
        gSysxDropped.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    Command c{};
    c.type = kSysEx;
    c.a = device;
    c.b = b;
    // The length is at most 1024 and fits the low 16 bits. The flags are cut to 15 bits to keep
    // the sign bit clear, so the clock's shift by 16 returns them unchanged.
    c.c = int32_t(block->sxb_BytesRecorded) | (flags & 0x7FFF) << 16;
    if (!Post(c)) {
        gSysxMap.Release(b);
        gSysxDropped.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    return 0;
}

// kMidiJobStop only marks the job; the clock retires it at its next scan. Any other value replaces
// all flags, so leaving out kMidiJobLoop lets a looping job end after its current round. Returns 2
// for a handle that no longer fits.
int32_t setMidiJobFlag(int32_t handle, int32_t flags) {
    PurgeFinishedJobs();
    const int32_t slot = (handle & 1023) - 1;
    if (!gJobs || handle <= 0 || slot < 0 || slot >= kJobs) return 2;
    Job& job = gJobs[slot];
    const uint32_t state = job.state.load(std::memory_order_acquire);
    if ((state != kQueued && state != kDone) || job.generation != uint32_t(handle >> 10)) return 2;
    if (flags & kMidiJobStop) job.flags.fetch_or(kMidiJobFinished, std::memory_order_relaxed);
    else job.flags.store(uint32_t(flags), std::memory_order_relaxed);
    return 0;
}

// Steers the rate so that the tick count follows an external clock. It needs calls with advancing
// external times, as the correction is the deviation relative to the step since the last call.
int32_t synchMidiEngine(int32_t external, uint32_t gain, int32_t* rateOut) {
    if (gResyncPending.exchange(false)) {
        gTickCount.store(uint32_t(external));
        gLastExternal.store(external);
        if (rateOut) *rateOut = gRate.load();
        return 0;
    }
    const int32_t step = external - gLastExternal.exchange(external);
    // No time has passed, so there is nothing to divide by; rateOut is left as it was.
    if (step == 0) return 0;
    const int32_t deviation = external - int32_t(gTickCount.load());
    // With a step of 160, a deviation of 10 and a gain of 50, x is 1 + 500 / 16000 = 1.03125. The
    // rate becomes 2062 and the result is 3.625 cut to 3.
    const double x = 1.0 + double(deviation) * double(gain) / (double(step) * 100.0);
    if (x > 1.1 || x < 0.9) {
        // Apart from any speed change in percent, so a slow-down of 1 % is no lost sync.
        gTickCount.store(uint32_t(external));
        if (rateOut) *rateOut = gRate.load();
        return -100;
    }
    const int32_t rate = std::clamp(int32_t(x * 2000.0), 1000, 4000);
    gRate.store(rate);
    if (rateOut) *rateOut = rate;
    return int32_t(x * 100.0 - 99.5);
}

// Returns 1 while the timer runs, 3 when it does not, and 2 without filling status when the last
// accepted query was under 10 ms ago.
int32_t checkMidiPlayback(EngineStatus* status) {
    const uint32_t now = uint32_t(plat::midi::NowNs() / 1000000u);
    if (gQueried && now - gPreviousQueryMs < 10) return 2;
    if (status) {
        const uint64_t p = gPosition.load(std::memory_order_acquire);
        status->es_Accumulator = gAccPublished.load(std::memory_order_relaxed);
        status->es_Rate = gRate.load();
        status->es_TickCount = gTickCount.load();
        status->es_Callbacks = gCallbacks.load();
        status->es_LastExternal = gLastExternal.load();
        status->es_PreviousQueryMs = gPreviousQueryMs;
        status->es_PurgePending = gPurgePending.load();
        status->es_ResyncPending = gResyncPending.load();
        status->es_DeviceCount = gDeviceCount;
        status->es_TimerId = gTimerId.load();
        status->es_Position = {uint16_t(p), uint16_t(p >> 16), uint16_t(p >> 32), 0};
        status->es_Limits = gLimits;
    }
    gQueried = true;
    gPreviousQueryMs = now;
    // Restarts the count, so es_Callbacks tells how many callbacks came between two accepted
    // queries.
    gCallbacks.store(0);
    return gTimerId.load() ? 1 : 3;
}

void resetMidiSynch() {
    gLastExternal.store(0);
    gRate.store(2000);
    gResyncPending.store(true);
}

void resetMidiJobs() {
    if (!gInitialised) return;
    Command c{};
    c.type = kReset;
    if (!Post(c)) return;
    // The jobs become kDone only when the clock applies the reset; purging before that would find
    // nothing to free.
    WaitForClock();
    PurgeFinishedJobs();
}

void flushAllJobs() {
    if (!gInitialised) return;
    Command c{};
    c.type = kFlush;
    // On return the remaining messages have been handed to the ports. The memory of the ended jobs
    // is taken back by the next purge.
    if (Post(c)) WaitForClock();
}

// A running metronome keeps its beat and accumulator and uses the new values from its next step.
// Null changes nothing.
int32_t setMetronomParam(const MetronomParam* param) {
    if (!param) return 0;
    Command c{};
    c.type = kMetroParam;
    c.metro = *param;
    Post(c);
    return 0;
}

void startMetronom() {
    Command c{};
    c.type = kMetroStart;
    Post(c);
}

void stopMetronom() {
    Command c{};
    c.type = kMetroStop;
    Post(c);
}
