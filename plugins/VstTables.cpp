/*
 * Keeps VST plug-ins in growable slot tables and runs a table's effects one after another over a
 * play buffer, or a single instrument into its own outputs. The render paths do not start, resize
 * or suspend a plug-in themselves: they leave a request through Ask, pass the plug-in by, and
 * DrainVstRequests carries the request out later. MIDI travels from QueueVstMidiEvent into a
 * sorted queue, which SendVstMidiEvents hands over just before each processing sub-block.
 * PrepareVstInstrument has to come before RenderVstInstrument, because the render neither makes
 * the queue nor grows the buffer. Tables share plug-ins by reference count, which ReleaseVstPlugin
 * lowers.
 */
#include "plugins/VstTables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CrashGuard.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/WaveDevices.h"
#include "engine/render/VipMix.h"
#include "platform/base/CellRing.h"
#include "plugins/VstPlugin.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "project/ControllerCurves.h"
#include "project/Envelopes.h"

namespace {

constexpr int32_t kNewTableSlots = 16;
constexpr int32_t kTableGrowth = 4;

// Both settings are atomics because SetVstBufferSettings may store them while a rendering thread
// reads them. Above 0 this one is an upper limit, 0 means the engine's own size, and -1 lets the
// ASIO buffer size decide.
std::atomic<int32_t> g_MaxBuffer{0};
std::atomic<int32_t> g_AutoBuffer{256};

// What the render asks the ui thread to do with a plug-in (by instance id, so a plug-in that
// went meanwhile is simply not found).
enum : int32_t { kAskStart = 1, kAskSuspend = 2 };
// Carries the id instead of a pointer, so a request that outlives its plug-in cannot lead to freed
// memory.
struct Request {
    int32_t id;
    int32_t what;
};
// Filled by Ask and emptied by DrainVstRequests. The capacity is fixed, so a push allocates
// nothing but can fail when the ring is full.
plat::CellRing<Request, 256> g_Requests;
// A request is outstanding: the render asks once and leaves the plug-in alone until answered.
constexpr uint32_t kVstAsked = 0x80000000u;

// The calling thread's working pairs; grown on demand, so a steady buffer length allocates
// nothing.
struct Scratch {
    // Entries 0 and 1 start as the input pair and 2 and 3 as the output pair; ProcessVstTable
    // swaps the roles after each plug-in it runs.
    std::vector<float> buf[4];
};
thread_local Scratch t_Scratch;

// The struct already holds one slot, so the block has room for one pointer more than capacity.
// calloc leaves the slots null, which is what marks them free. Returns null when memory runs out,
// and the callers test for that.
VstPluginTable* NewTable(int32_t capacity) {
    auto* t = static_cast<VstPluginTable*>(std::calloc(1, sizeof(VstPluginTable) + sizeof(VSTPlugin*) * size_t(capacity)));
    if (t) t->capacity = capacity;
    return t;
}

void Ask(VSTPlugin* p, int32_t what) {
    if (p->LoadFlags() & kVstAsked) return;
    p->SetFlags(kVstAsked, true);
    // With the ring full the mark is taken back, so the next buffer asks again; left set, it would
    // silence this plug-in's requests for good, as no answer would come to clear it.
    if (!g_Requests.Push(Request{p->id, what})) p->SetFlags(kVstAsked, false);
}

}  // namespace

// ---- table operations ------------------------------------------------------------------------

int32_t VstSlotTableAdd(VstPluginTable** table, VSTPlugin* plugin, int32_t wished) {
    // Wished is a 0-based index while the result is that index plus one, so 0 can mean failure.
    // The reference count is not touched: the table takes over the caller's reference, and
    // VstSlotTableShare raises the count itself.
    if (!table || !plugin) return 0;
    if (!*table && !(*table = NewTable(kNewTableSlots))) return 0;
    VstPluginTable* t = *table;
    if (wished >= 0 && wished < t->capacity && !t->slots[wished]) {
        t->slots[wished] = plugin;
        return wished + 1;
    }
    // A wished slot that is taken or out of range is no error; the plug-in goes to the first free
    // slot instead, so callers must use the returned number.
    for (int32_t i = 0; i < t->capacity; ++i)
        if (!t->slots[i]) {
            t->slots[i] = plugin;
            return i + 1;
        }
    // With 16 slots taken, the new table has 20, the plug-in lands at index 16 and the result is
    // 17. The old block is freed below, so other copies of the table pointer go stale.
    VstPluginTable* bigger = NewTable(t->capacity + kTableGrowth);
    if (!bigger) return 0;
    std::memcpy(bigger->slots, t->slots, sizeof(VSTPlugin*) * size_t(t->capacity));
    const int32_t slot = t->capacity;
    bigger->slots[slot] = plugin;
    std::free(t);
    *table = bigger;
    return slot + 1;
}

// Takes a 0-based index: a slot number returned by VstSlotTableAdd must be lowered by one first.
VSTPlugin* VstSlotTableGet(const VstPluginTable* table, int32_t index) {
    if (!table || index < 0 || index >= table->capacity) return nullptr;
    return table->slots[index];
}

void ReleaseVstPlugin(VSTPlugin* p, uint32_t flags) {
    if (!p) return;
    // The last reference suspends the plug-in before deleting it, whatever the flags say.
    if (p->refs <= 1) {
        p->Suspend(0, 0);
        delete p;
        return;
    }
    // The suspend reaches the one shared object, so it also stops the plug-in for the owners that
    // remain. Flag 0x20000 prevents that when just a table copy goes away.
    if (!(flags & 0x20000)) p->Suspend(0, 0);
    --p->refs;
}

// Flags: 1 closes the gap by moving later slots down, 2 releases the plug-in, 4 goes through the
// whole table and ignores index, 8 frees the table, 0x40 frees it if it ended up empty. Without
// flag 2 the reference passes to the caller through the result; together with flag 4 that result
// is just the last plug-in removed.
VSTPlugin* VstSlotTableRemove(VstPluginTable** table, int32_t index, uint32_t flags) {
    if (!table || !*table) return nullptr;
    VstPluginTable* t = *table;
    VSTPlugin* last = nullptr;
    const bool every = (flags & 4) != 0;
    for (int32_t i = every ? 0 : index; i >= 0 && i < t->capacity;) {
        VSTPlugin* p = t->slots[i];
        if (p) {
            if (flags & 1) {
                // Moving the slots down changes the slot numbers of the plug-ins behind this one,
                // so numbers stored elsewhere no longer fit.
                std::memmove(&t->slots[i], &t->slots[i + 1], sizeof(VSTPlugin*) * size_t(t->capacity - i - 1));
                t->slots[t->capacity - 1] = nullptr;
            } else {
                t->slots[i] = nullptr;
            }
            if (flags & 2) {
                ReleaseVstPlugin(p, flags & 0x20000);
                last = nullptr;
            } else {
                last = p;
            }
            if (!every) break;
            if (flags & 1) continue;  // the next one moved into this slot
        } else if (!every) {
            break;
        }
        ++i;
    }
    bool empty = true;
    for (int32_t i = 0; i < t->capacity; ++i) empty = empty && !t->slots[i];
    // This also runs when nothing was removed, for example for an index out of range, so flag 8
    // frees the table regardless.
    if ((flags & 8) || ((flags & 0x40) && empty)) {
        std::free(t);
        *table = nullptr;
    }
    return last;
}

VstPluginTable* VstSlotTableCopy(const VstPluginTable* from) {
    if (!from) return nullptr;
    VstPluginTable* t = NewTable(from->capacity);
    if (!t) return nullptr;
    // Each occupied slot adds a reference, so the copy and the source can be freed in either
    // order.
    for (int32_t i = 0; i < from->capacity; ++i)
        if ((t->slots[i] = from->slots[i])) ++t->slots[i]->refs;
    return t;
}

void VstSlotTableShare(VstPluginTable** to, const VstPluginTable* from, uint32_t flags) {
    // Does nothing unless at least one of these three bits is set.
    if (!to || !from || !(flags & (0x1000 | 0x2000 | 0x2000000))) return;
    if (!*to && !(*to = NewTable(from->capacity))) return;
    for (int32_t i = 0; i < from->capacity; ++i)
        if (VSTPlugin* p = from->slots[i]) {
            // Index i is just a wish: if the target already uses that slot, the plug-in goes
            // elsewhere. The count rises only once a place was found, so a failed allocation leaks
            // no reference.
            if (VstSlotTableAdd(to, p, i)) ++p->refs;
        }
}

// Mode 0x10000 counts the plug-ins flagged kVstPre, 0x20000 the others, and neither bit counts
// both kinds. Setting both bits gives 0. A null table also gives 0.
int32_t VstSlotTableCount(const VstPluginTable* t, uint32_t mode) {
    int32_t n = 0;
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        const VSTPlugin* p = t->slots[i];
        if (!p) continue;
        const bool pre = (p->LoadFlags() & kVstPre) != 0;
        if ((mode & 0x10000) && !pre) continue;
        if ((mode & 0x20000) && pre) continue;
        ++n;
    }
    return n;
}

int32_t VstSlotTableFindById(const VstPluginTable* t, int32_t id) {
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (t->slots[i] && t->slots[i]->id == id) return i;
    return -1;
}

int32_t VstSlotTableUsedAt(const VstPluginTable* t, int32_t n) {
    // n falls only on occupied slots, since the slot test comes first. With slots 0, 3 and 5 in
    // use, n = 1 returns 3; a negative n or one past the end returns -1.
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (t->slots[i] && n-- == 0) return i;
    return -1;
}

void VstSlotTableSetBlockSizeAndRate(VstPluginTable* t, int32_t block, int32_t rate) {
    if (block <= 0) block = GetVstBlockSize();
    // Plug-ins flagged kVstMonitored are left as they are, here and in VstSlotTableSuspend.
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (VSTPlugin* p = t->slots[i]; p && !(p->LoadFlags() & kVstMonitored)) p->SetBlockSizeAndRate(block, rate);
}

void VstSlotTableSuspend(VstPluginTable* t, int32_t onlyIfRunning, int32_t notesOff) {
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (VSTPlugin* p = t->slots[i]; p && !(p->LoadFlags() & kVstMonitored)) p->Suspend(onlyIfRunning, notesOff);
}

// Returns the summed initialDelay of the pass's plug-ins that are not bypassed. With a rate of 0
// or less it just adds up the delays and sends the plug-ins nothing.
int32_t VstSlotTablePrepare(VstPluginTable* t, int32_t pre, int32_t rate) {
    int32_t latency = 0;
    for (int32_t i = 0; t && i < t->capacity; ++i) {
        VSTPlugin* p = t->slots[i];
        if (!p || !p->effect) continue;
        const uint32_t f = p->LoadFlags();
        if ((f & kVstBypassed) || ((f & kVstPre) != 0) != (pre != 0)) continue;
        if (rate > 0) {
            const int32_t block = GetVstBlockSize();
            // A stopped plug-in that already has the right block size is just switched on. A new
            // size is sent after switching it off, because VST 2 expects the block size to change
            // while the plug-in is suspended.
            if (block != p->blockSize || !(f & kVstRunning)) {
                if (block != p->blockSize) {
                    p->Dispatch(vst2::effMainsChanged, 0, 0);
                    p->Dispatch(vst2::effSetBlockSize, 0, block);
                    p->blockSize = block;
                }
                p->Dispatch(vst2::effMainsChanged, 0, 1);
                p->SetFlags(kVstRunning, true);
            }
            if (rate != p->sampleRate) {
                p->Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, float(rate));
                p->sampleRate = rate;
            }
        }
        latency += p->effect->initialDelay;
    }
    return latency;
}

void VstSlotTableIdle(VstPluginTable* t) {
    for (int32_t i = 0; t && i < t->capacity; ++i)
        if (VSTPlugin* p = t->slots[i]; p && (p->LoadFlags() & kVstWantsIdle)) p->Dispatch(vst2::effIdle);
}

void VstSlotTableFree(VstPluginTable** table) {
    if (!table || !*table) return;
    // The flags mean: whole table, release each plug-in, free the table, and do not suspend
    // plug-ins that another table still holds.
    VstSlotTableRemove(table, 0, 4 | 2 | 8 | 0x20000);
}

// ---- block size --------------------------------------------------------------------------------

void SetVstBufferSettings(int32_t maxBuffer, int32_t autoBuffer) {
    g_MaxBuffer.store(std::clamp(maxBuffer, -1, 128000));
    g_AutoBuffer.store(std::clamp(autoBuffer, 32, 1024));
}

// Examples with an engine buffer of 2048: a limit of 512 gives 512, and 0 gives 2048. With -1 the
// result is the ASIO buffer size in ASIO mode, if one is reported, and otherwise 1024.
// ProcessVstTable compares this with the size each plug-in last got, so a changed setting restarts
// plug-ins on their next buffer.
int32_t GetVstBlockSize() {
    const int32_t engine = std::max(PlaySettings.StudioBuffer, 1);
    const int32_t max = g_MaxBuffer.load(std::memory_order_relaxed);
    if (max > 0) return std::min(max, engine);
    if (max == 0) return engine;
    if (IO_IsAsioMode()) {
        const int32_t asio = IO_GetAsioBufferSize();
        if (asio > 0) return asio;
    }
    return std::min(engine, 1024);
}

// ---- the run over a buffer ---------------------------------------------------------------------

namespace {

// The automation of a buffer: not scanned yet, no curve drives a plug-in (the rest of the
// buffer skips the scan), some do.
enum : int32_t { kScanPending, kScanNone, kScanFound };

// The track's controller curves that drive a parameter of the plug-in in slot number `number`
// set it to their value at `position` where it changed: true when any drives this plug-in.
bool AutomateVstSlot(TrackStageRecord* st, VSTPlugin* p, int32_t number, int32_t position, int32_t* scan) {
    SampleInfo* si = st->ts_Track;
    bool any = false, mine = false;
    for (int32_t r = 0; r < kControllerCurves; ++r) {
        RubberBand& b = si->si_RubberBands[kFirstControllerCurve + r];
        if (!(__atomic_load_n(&b.rb_Flags, __ATOMIC_RELAXED) & kRbActive)) continue;
        const int32_t target = __atomic_load_n(&b.rb_PluginSlot, __ATOMIC_RELAXED);
        // Curve targets use the 1-based slot numbers, so 0 means the curve drives no plug-in. That
        // is why the caller passes slot + 1.
        if (target == 0) continue;
        any = true;
        if (target != number) continue;
        mine = true;
        const int32_t value = GetEnvelopeValue(st->ts_Project, si, position, kFirstControllerCurve + r);
        // Maps the signed 16-bit range to 128 steps: -32768 gives 0, 0 gives 64 and 32767 gives
        // 127. The plug-in then gets 64 / 127, about 0.504. Comparing steps with rb_LastSent keeps
        // tiny curve movements from causing a parameter call.
        const int32_t v = std::clamp((value + 32768) / 512, 0, 127);
        if (v != __atomic_load_n(&b.rb_LastSent, __ATOMIC_RELAXED)) {
            p->SetParameter(__atomic_load_n(&b.rb_Parameter, __ATOMIC_RELAXED), float(v) * (1.f / 127.f));
            __atomic_store_n(&b.rb_LastSent, v, __ATOMIC_RELAXED);
        }
    }
    // Decided on the first call of a buffer, from curves aimed at whichever slot, so kScanNone is
    // valid for the remaining plug-ins too. The return value is true even when no value changed,
    // because the caller must keep its sub-blocks short to follow the curve.
    if (*scan == kScanPending) *scan = any ? kScanFound : kScanNone;
    return mine;
}

}  // namespace

void ProcessVstTable(VstPluginTable* table, void* buffer, int32_t frames, uint32_t flags, void* stage) {
    if (!table || !buffer || frames <= 0) return;
    Scratch& s = t_Scratch;
    for (std::vector<float>& b : s.buf)
        if (b.size() < size_t(frames)) b.resize(size_t(frames));
    // a holds the input of the next plug-in and b receives its output.
    float* a[2] = {s.buf[0].data(), s.buf[1].data()};
    float* b[2] = {s.buf[2].data(), s.buf[3].data()};
    const bool pre = (flags & kVstPrePass) != 0;
    const bool k16 = (flags & kVstBuffer16) != 0;
    const bool mono = !k16 && (flags & kVstBufferMono) != 0;
    auto* st = static_cast<TrackStageRecord*>(stage);
    if (st && !st->ts_Track) st = nullptr;
    // Starts a new buffer in this thread's time position; the calls with an offset inside the loop
    // below move within it.
    if (st) SetVstTimePosition(st->ts_Position, frames, -1);
    int32_t scan = kScanPending;
    bool converted = false;
    int32_t channels = 0;
    for (int32_t slot = 0; slot < table->capacity; ++slot) {
        VSTPlugin* p = table->slots[slot];
        if (!p || !p->effect) continue;
        const uint32_t f = p->LoadFlags();
        if (f & kVstBypassed) {
            if (f & kVstRunning) Ask(p, kAskSuspend);
            continue;
        }
        if (((f & kVstPre) != 0) != pre) continue;
        vst2::AEffect* e = p->effect;
        // Started and resized on the ui thread; until then the buffer passes the plug-in by.
        if (!(f & kVstRunning)) {
            Ask(p, kAskStart);
            continue;
        }
        if (p->blockSize != GetVstBlockSize()) {
            // Clearing the running flag is what makes the restart happen: DrainVstRequests sets
            // the block size just for plug-ins that are not running. Until then, later buffers
            // pass this one by as stopped.
            p->SetFlags(kVstRunning, false);
            Ask(p, kAskStart);
            continue;
        }
        const int32_t block = std::max(p->blockSize, 1);
        // The conversion waits for the first plug-in that really runs, so a table with nothing to
        // do leaves the buffer bit for bit unchanged.
        if (!converted) {
            if (k16) {
                const int16_t* in = static_cast<const int16_t*>(buffer);
                for (int32_t i = 0; i < frames; ++i) {
                    a[0][i] = float(in[2 * i]) * (1.f / 32768.f);
                    a[1][i] = float(in[2 * i + 1]) * (1.f / 32768.f);
                }
                channels = 2;
            } else if (mono) {
                std::memcpy(a[0], buffer, sizeof(float) * size_t(frames));
                channels = 1;
            } else {
                const float* in = static_cast<const float*>(buffer);
                for (int32_t i = 0; i < frames; ++i) {
                    a[0][i] = in[2 * i];
                    a[1][i] = in[2 * i + 1];
                }
                channels = 2;
            }
            converted = true;
        }
        // Matches the signal to the plug-in's inputs: a stereo pair is averaged for one input (0.4
        // and 0.2 give 0.3), and a mono signal is copied for two.
        if (e->numInputs == 1 && channels == 2) {
            for (int32_t i = 0; i < frames; ++i) a[0][i] = (a[0][i] + a[1][i]) * 0.5f;
        } else if (e->numInputs > 1 && channels == 1) {
            std::memcpy(a[1], a[0], sizeof(float) * size_t(frames));
        }
        const bool replacing = (e->flags & vst2::effFlagsCanReplacing) && e->processReplacing;
        // The older process call adds to its outputs, so they must start at zero or leftovers in
        // the scratch buffer would be heard. One input with several outputs is cleared as well, so
        // a channel the plug-in leaves unwritten stays silent.
        if (!replacing || (e->numInputs == 1 && e->numOutputs > 1)) {
            std::fill_n(b[0], frames, 0.f);
            if (e->numOutputs > 1 || replacing) std::fill_n(b[1], frames, 0.f);
        }
        // Names the plug-in for the crash guard while its code runs. The previous value is kept
        // and put back after the loop.
        const char* outside = SetCrashOutsideCode(p->path.c_str());
        bool automated = false;
        for (int32_t offset = 0; offset < frames;) {
            int32_t len = std::min(block, frames - offset);
            if (st && scan != kScanNone && AutomateVstSlot(st, p, slot + 1, st->ts_Position + offset, &scan)) {
                automated = true;
                // Automation shortens the sub-blocks so parameters follow the curve more closely.
                // For 1000 frames, block 512 and limit 256 the lengths are 256, 256, 256 and 232;
                // without automation they are 512 and 488.
                len = std::min(len, std::max(g_AutoBuffer.load(std::memory_order_relaxed), 1));
            }
            SetVstTimePosition(0, 0, offset);
            // Comes before the processing call, so the events apply to this sub-block. This loop
            // does not empty the queue, unlike RenderVstInstrument.
            if (!(flags & kVstNoMidi)) SendVstMidiEvents(p, frames, len, offset);
            float* in[2] = {a[0] + offset, a[1] + offset};
            float* out[2] = {b[0] + offset, b[1] + offset};
            if (replacing) e->processReplacing(e, in, out, len);
            else if (e->process) e->process(e, in, out, len);
            offset += len;
        }
        SetCrashOutsideCode(outside);
        if (automated) p->SetFlags(kVstAutomated, true);
        const int32_t countdown = __atomic_load_n(&p->latencyCountdown, __ATOMIC_ACQUIRE);
        if (countdown > 0) {
            // Mutes the start of the output until the countdown has run out. With 300 left and 256
            // frames, this buffer is silent and 44 remain, so the next one starts with 44 silent
            // frames.
            const int32_t n = std::min(countdown, frames);
            std::fill_n(b[0], n, 0.f);
            if (e->numOutputs > 1) std::fill_n(b[1], n, 0.f);
            __atomic_store_n(&p->latencyCountdown, countdown - n, __ATOMIC_RELEASE);
        }
        channels = std::clamp(e->numOutputs, 1, 2);
        // The output becomes the next plug-in's input without copying. After the last plug-in the
        // result is therefore in a.
        std::swap(a[0], b[0]);
        std::swap(a[1], b[1]);
    }
    if (!converted) return;
    // A single-channel result is doubled so that the two-channel forms get it on both sides. A
    // mono buffer takes back a[0] alone.
    if (channels == 1) std::memcpy(a[1], a[0], sizeof(float) * size_t(frames));
    if (k16) {
        int16_t* out = static_cast<int16_t*>(buffer);
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < 2; ++c) {
                // Full scale 1.0 becomes 32768, which does not fit in 16 bits, so it is limited to
                // 32767; -1.0 becomes -32767.
                const float v = std::nearbyint(a[c][i] * 32768.f);
                out[2 * i + c] = int16_t(std::clamp(v, -32767.f, 32767.f));
            }
    } else if (mono) {
        std::memcpy(buffer, a[0], sizeof(float) * size_t(frames));
    } else {
        float* out = static_cast<float*>(buffer);
        for (int32_t i = 0; i < frames; ++i) {
            out[2 * i] = a[0][i];
            out[2 * i + 1] = a[1][i];
        }
    }
}

// ---- MIDI --------------------------------------------------------------------------------------

void EnsureVstMidiQueue(VSTPlugin* p) {
    if (!p) return;
    if (!p->queue) p->queue = new VstMidiQueue{};
    if (!p->sendList) p->sendList = new vst2::VstEventList<kVstQueueEvents + 16>{};
}

void ClearVstMidiQueue(VSTPlugin* p) {
    if (p && p->queue) p->queue->list.numEvents = 0;
}

void QueueVstMidiEvent(VSTPlugin* p, uint32_t message, int32_t offset) {
    if (!p || !p->queue) return;
    VstMidiQueue& q = *p->queue;
    int32_t n = q.list.numEvents;
    // Further events are dropped when the queue is full, which is at 1023 entries, one below the
    // array size.
    if (n < 0 || n >= kVstQueueEvents - 1) return;
    const uint8_t status = uint8_t(message);
    // Accepts channel messages only: status bytes from 0xF0 up are system messages, and those
    // below 0x80 are data bytes.
    if (status >= 0xF0 || status < 0x80) return;
    const int32_t channel = status & 0x0F;
    if (q.channelMask != 0xFFFF && !(q.channelMask & (1u << channel))) return;
    const uint8_t kind = status & 0xF0;
    uint8_t note = uint8_t(message >> 8);
    if (kind == 0x80 || kind == 0x90) {
        // A positive limit keeps the notes from that key up, a negative one the notes below it: 60
        // passes 60 to 127, -60 passes 0 to 59. The test uses the note as played, before
        // transposing, and treats note-on and note-off alike so that no note is left hanging.
        if (q.keyLimit > 0 && note < q.keyLimit) return;
        if (q.keyLimit < 0 && note >= -q.keyLimit) return;
        const int32_t moved = note + q.transpose;
        // A note moved outside the MIDI range is dropped rather than wrapped.
        if (moved < 0 || moved > 127) return;
        note = uint8_t(moved);
    }
    // Inserts from the back, past events with a later offset. Events with equal offsets keep their
    // order of arrival, so a note-off queued before a note-on at the same sample stays first.
    int32_t at = n;
    while (at > 0 && q.storage[at - 1].deltaFrames > offset) --at;
    std::memmove(&q.storage[at + 1], &q.storage[at], sizeof(vst2::VstMidiEvent) * size_t(n - at));
    vst2::VstMidiEvent& ev = q.storage[at];
    ev = vst2::VstMidiEvent{};
    ev.type = vst2::kVstMidiType;
    ev.byteSize = 24;
    ev.deltaFrames = offset;
    ev.midiData[0] = char(status);
    ev.midiData[1] = char(note);
    ev.midiData[2] = char(uint8_t(message >> 16));
    q.list.numEvents = n + 1;
    // The two loops together point entry i at storage[i] for the whole list; the move shifted the
    // events, not the pointers.
    for (int32_t i = at; i <= n; ++i) q.list.events[i] = reinterpret_cast<vst2::VstEvent*>(&q.storage[i]);
    for (int32_t i = 0; i < at; ++i) q.list.events[i] = reinterpret_cast<vst2::VstEvent*>(&q.storage[i]);
}

void SendVstMidiEvents(VSTPlugin* p, int32_t frames, int32_t len, int32_t offset) {
    VstMidiQueue* q = p->queue;
    const int32_t queued = q ? q->list.numEvents : 0;
    const bool notesOff = (p->LoadFlags() & kVstNotesOffPending) != 0;
    if (!queued && !notesOff) return;
    // A sub-block shorter than the buffer may get only its own events; sending the full queue each
    // time would repeat the notes.
    const bool filter = len > 0 && len < frames && queued > 0;
    if (!notesOff && !filter) {
        // The common case hands over the queue's own list without copying, as its offsets already
        // count from the start of the buffer.
        p->Dispatch(vst2::effProcessEvents, 0, 0, &q->list);
        return;
    }
    // Returning here leaves the notes-off flag set, so the messages go out on a later call once
    // the list exists.
    if (!p->sendList) return;  // made with the queue on the ui thread
    auto& list = *p->sendList;
    int32_t n = 0;
    // Puts controller 123, all notes off, for each of the 16 channels ahead of the queued events
    // at offset 0, so notes starting in this buffer are not cut. sendList has 16 entries more than
    // the queue to make room for them.
    if (notesOff) {
        for (int32_t c = 0; c < 16; ++c) {
            vst2::VstMidiEvent& ev = p->notesOff[c];
            ev = vst2::VstMidiEvent{};
            ev.type = vst2::kVstMidiType;
            ev.byteSize = 24;
            ev.midiData[0] = char(0xB0 + c);
            ev.midiData[1] = 123;
            list.events[n++] = reinterpret_cast<vst2::VstEvent*>(&ev);
        }
        p->SetFlags(kVstNotesOffPending, false);
    }
    // Filtered events get their offsets inside the sub-block; the queue keeps its own copy.
    static thread_local vst2::VstMidiEvent t_Shifted[kVstQueueEvents];
    int32_t shifted = 0;
    for (int32_t i = 0; i < queued; ++i) {
        const vst2::VstMidiEvent& ev = q->storage[i];
        // For offset 256 and len 256, an event at 300 is sent with offset 44, while one at 512
        // waits for the next sub-block.
        if (filter && (ev.deltaFrames < offset || ev.deltaFrames >= offset + len)) continue;
        t_Shifted[shifted] = ev;
        t_Shifted[shifted].deltaFrames = ev.deltaFrames - (filter ? offset : 0);
        list.events[n++] = reinterpret_cast<vst2::VstEvent*>(&t_Shifted[shifted++]);
    }
    list.numEvents = n;
    // The list holds pointers into t_Shifted and notesOff, which stay valid after this call
    // returns; the plug-in may still read the events while it processes the sub-block.
    p->Dispatch(vst2::effProcessEvents, 0, 0, &list);
}

// ---- instruments -------------------------------------------------------------------------------

int32_t RenderVstInstrument(VSTInstrument* p, int32_t frames) {
    if (!p || !p->effect || frames <= 0) return 0;
    const uint32_t f = p->LoadFlags();
    if (f & kVstBypassed) {
        if (f & kVstRunning) Ask(p, kAskSuspend);
        return 0;
    }
    if (!(f & kVstRunning) || p->blockSize != GetVstBlockSize()) {
        if (f & kVstRunning) p->SetFlags(kVstRunning, false);
        Ask(p, kAskStart);
        return 0;
    }
    vst2::AEffect* e = p->effect;
    const int32_t outs = e->numOutputs, ins = e->numInputs;
    // The pointer arrays in the instrument and in the loop below have 32 entries, so other channel
    // counts are refused.
    if (outs < 1 || outs > 32 || ins < 0 || ins > 32) return 0;
    // Sized on the ui thread (PrepareVstInstrument): a longer span is not heard.
    if (p->buffer.size() < size_t(frames) * size_t(outs + ins)) return 0;
    float* base = p->buffer.data();
    std::fill_n(base, size_t(frames) * size_t(outs + ins), 0.f);
    for (int32_t i = 0; i < 32; ++i) {
        // The outputs lie one after another, followed by the inputs. For 512 frames and two
        // outputs they begin at 0 and 512, and the first input at 1024. The spacing follows this
        // call's frames, so readers of p->outputs must use the same length.
        p->outputs[i] = i < outs ? base + size_t(i) * size_t(frames) : nullptr;
        p->inputs[i] = i < ins ? base + size_t(frames) * size_t(outs + i) : nullptr;
    }
    const bool replacing = (e->flags & vst2::effFlagsCanReplacing) && e->processReplacing;
    const int32_t block = std::max(p->blockSize, 1);
    const char* outside = SetCrashOutsideCode(p->path.c_str());
    for (int32_t offset = 0; offset < frames;) {
        const int32_t len = std::min(block, frames - offset);
        SetVstTimePosition(0, 0, offset);
        // Called for each sub-block with its offset, so every queued event goes out once; the
        // queue may be emptied only after the loop.
        SendVstMidiEvents(p, frames, len, offset);
        float* in[32];
        float* out[32];
        for (int32_t i = 0; i < 32; ++i) {
            in[i] = p->inputs[i] ? p->inputs[i] + offset : nullptr;
            out[i] = p->outputs[i] ? p->outputs[i] + offset : nullptr;
        }
        if (replacing) e->processReplacing(e, ins ? in : nullptr, out, len);
        else if (e->process) e->process(e, ins ? in : nullptr, out, len);
        offset += len;
    }
    SetCrashOutsideCode(outside);
    ClearVstMidiQueue(p);
    return 1;
}

void PrepareVstInstrument(VSTInstrument* p, int32_t frames) {
    if (!p || !p->effect) return;
    EnsureVstMidiQueue(p);
    const int32_t outs = std::clamp(p->effect->numOutputs, 0, 32), ins = std::clamp(p->effect->numInputs, 0, 32);
    const size_t need = size_t(std::max(frames, 1)) * size_t(outs + ins);
    // The buffer only grows, so a shorter span costs no allocation. Growing may move the memory,
    // after which p->outputs and p->inputs are stale until the next RenderVstInstrument sets them.
    if (p->buffer.size() < need) p->buffer.assign(need, 0.f);
}

// ---- the ui thread's answers -------------------------------------------------------------------

int32_t DrainVstRequests() {
    int32_t done = 0;
    Request r{};
    while (g_Requests.Pop(&r)) {
        VSTPlugin* p = FindVstPluginById(r.id);
        if (!p) continue;
        const uint32_t f = p->LoadFlags();
        // Checks the request against the present flags, because the bypass may have been switched
        // since it was made. An outdated request does nothing but still counts as done.
        if (r.what == kAskSuspend && (f & kVstBypassed)) {
            p->Suspend(1, 0);
        } else if (r.what == kAskStart && !(f & kVstBypassed)) {
            // The render passes a plug-in that is not running by, so these calls never meet
            // its processing.
            if (!(f & kVstRunning)) p->SetBlockSizeAndRate(GetVstBlockSize(), VstHostSampleRate());
        }
        // Cleared after the work and for outdated requests too, so the render can ask again if the
        // plug-in still does not fit.
        p->SetFlags(kVstAsked, false);
        ++done;
    }
    return done;
}
