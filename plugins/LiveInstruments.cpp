/*
 * Plays monitored instruments straight from MIDI input inside the driver's callback. On the ui
 * thread UpdateLiveInstruments prepares them, opens the input ports of the armed tracks and
 * publishes the project being served. For each buffer the callback calls
 * BeginLiveInstrumentBuffer, asks for output rows, and closes with EndLiveInstrumentBuffer; an
 * instrument is rendered when its first row is asked for. A hold bit in the plug-in's flags keeps
 * this callback, the project render and the ui's preparation from working on one instrument
 * together.
 */
#include "plugins/LiveInstruments.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "midi/MidiInput.h"
#include "platform/base/Thread.h"
#include "plugins/Instruments.h"
#include "plugins/VstPlugin.h"
#include "plugins/VstTables.h"

namespace {

// The plug-in's flag bit of held rendering.
constexpr uint32_t kVstRenderHeld = 0x40000000u;
// A MIDI track armed for recording.
constexpr uint32_t kTrackMidiArmed = 0x10000000u;
constexpr int32_t kMaxSlots = 256;
constexpr int32_t kMaxTrackInputs = 64;

// Null while the served project has no live instrument. RenderProjectInstruments compares it with
// its own project to leave the monitored ones to the callback.
std::atomic<ProjektInfo*> gServed{nullptr};
std::vector<int32_t> gOpenInputs;  // ui thread

// The callback's buffer (one driver thread).
struct Buffer {
    ProjektInfo* pi = nullptr;
    int64_t position = 0;
    int32_t frames = 0;
    // Whether this buffer has already fetched the waiting input, which may happen only once per
    // buffer.
    bool taken = false;
    bool ok[kMaxSlots] = {};
};
Buffer gBuffer;
// The events fetched for the current buffer stay here until its end, because several instruments
// and ports pick theirs from the same batch.
midictl::LiveMidiEvent gHeld[kVstQueueEvents];
int32_t gHeldCount = 0;

VstPluginTable* TableOf(ProjektInfo* pi) { return pi ? ProjectInstrumentTable(pi) : nullptr; }

// Both flags must be set, hence the comparison with the whole mask. The caller sees to it that the
// table exists and i lies within its capacity.
VSTInstrument* LiveAt(const VstPluginTable* t, int32_t i) {
    VSTPlugin* p = t->slots[i];
    if (!p) return nullptr;
    const uint32_t f = p->LoadFlags();
    if ((f & (kVstInstrument | kVstMonitored)) != (kVstInstrument | kVstMonitored) || !p->effect) return nullptr;
    return static_cast<VSTInstrument*>(p);
}

// Row numbers are sums of these counts, so each place that counts rows has to use this clamped
// value.
int32_t OutputsOf(const VSTInstrument* p) { return std::clamp(p->effect->numOutputs, 0, 32); }

template <typename F>
void ForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* n = pi ? ListFirst(&pi->pi_Tracks) : nullptr; n; n = ListNext(n)) f(FromNode<SampleInfo>(n));
}

bool CarriesLive(SampleInfo* si, int32_t number) {
    return __atomic_load_n(&si->si_Rt.tr_Instrument, __ATOMIC_ACQUIRE) == number &&
           (__atomic_load_n(&si->si_Flags, __ATOMIC_RELAXED) & kTrackMidiArmed);
}

}  // namespace

bool TryHoldInstrumentRender(VSTPlugin* p) {
    // The fetch_or returns the flags as they were: only the thread that found the bit clear has
    // the hold. Acquire here pairs with release below, so the next holder sees what the last one
    // wrote.
    return p && !(__atomic_fetch_or(&p->flags, kVstRenderHeld, __ATOMIC_ACQUIRE) & kVstRenderHeld);
}

// Sleeps while it waits, so it is not for the audio threads; they use the try form and go without.
void HoldInstrumentRender(VSTPlugin* p) {
    // A render holds it for one buffer at most.
    while (p && !TryHoldInstrumentRender(p)) plat::SleepMs(1);
}

// Clears the bit whoever set it, so only the holder may call this.
void ReleaseInstrumentRender(VSTPlugin* p) {
    if (p) __atomic_fetch_and(&p->flags, ~kVstRenderHeld, __ATOMIC_RELEASE);
}

int32_t NumberLiveInstrumentRows(ProjektInfo* pi) {
    const VstPluginTable* t = TableOf(pi);
    int32_t rows = 0;
    for (int32_t i = 0; t && i < std::min(t->capacity, kMaxSlots); ++i)
        if (VSTInstrument* p = LiveAt(t, i)) rows += OutputsOf(p);
    return rows;
}

// With live instruments of 2 and 3 outputs in slots 0 and 1, key 131074 means instrument 2, pair
// 1: first is 2, so the left row is 4, and right is 4 as well because output 3 does not exist. On
// -1, right is not written.
int32_t LiveInstrumentRow(ProjektInfo* pi, int32_t key, int32_t* right) {
    const VstPluginTable* t = TableOf(pi);
    if (!t || key < 0) return -1;
    const int32_t number = key & kRouteKeyNumber, pair = key / kRouteKeyPair;
    int32_t first = 0;
    for (int32_t i = 0; i < std::min(t->capacity, kMaxSlots); ++i) {
        VSTInstrument* p = LiveAt(t, i);
        if (!p) continue;
        if (i + 1 == number) {
            if (2 * pair >= OutputsOf(p)) return -1;
            // A single output is heard on both sides.
            if (right) *right = first + std::min(2 * pair + 1, OutputsOf(p) - 1);
            return first + 2 * pair;
        }
        first += OutputsOf(p);
    }
    return -1;
}

ProjektInfo* LiveInstrumentProject() { return gServed.load(std::memory_order_acquire); }

void UpdateLiveInstruments(ProjektInfo* pi, int32_t frames) {
    const VstPluginTable* t = TableOf(pi);
    std::vector<int32_t> wanted;
    bool any = false;
    for (int32_t i = 0; t && i < std::min(t->capacity, kMaxSlots); ++i) {
        VSTInstrument* p = LiveAt(t, i);
        if (!p) continue;
        any = true;
        HoldInstrumentRender(p);
        PrepareVstInstrument(p, frames);
        if (!(p->LoadFlags() & (kVstRunning | kVstBypassed)) || p->blockSize != GetVstBlockSize())
            p->SetBlockSizeAndRate(GetVstBlockSize(), VstHostSampleRate());
        ReleaseInstrumentRender(p);
        ForEachTrack(pi, [&](SampleInfo* si) {
            if (CarriesLive(si, i + 1) && si->si_MidiRecordDevice >= 0 &&
                std::find(wanted.begin(), wanted.end(), si->si_MidiRecordDevice) == wanted.end())
                wanted.push_back(si->si_MidiRecordDevice);
        });
    }
    // What came while no callback served the project would sound late.
    if (any && gServed.load(std::memory_order_acquire) != pi) midictl::IO_DropLiveMidiInput();
    // Published after the instruments are prepared and old input is dropped, so a callback that
    // sees the project finds both done.
    gServed.store(any ? pi : nullptr, std::memory_order_release);
    for (int32_t port : gOpenInputs)
        if (std::find(wanted.begin(), wanted.end(), port) == wanted.end()) {
            midictl::IO_StopMidiIn(port, midictl::kInLive);
            midictl::IO_CloseMidiIn(port, midictl::kInLive);
        }
    std::vector<int32_t> open;
    for (int32_t port : wanted) {
        // A port still wanted stays open, so playing through it is not interrupted by an update.
        if (std::find(gOpenInputs.begin(), gOpenInputs.end(), port) != gOpenInputs.end()) {
            open.push_back(port);
            continue;
        }
        if (midictl::IO_OpenMidiIn(port, midictl::kInLive) != 0) continue;
        // A port that fails to start is closed and left out of the list, so the next update tries
        // it again.
        if (midictl::IO_StartMidiIn(port, 0, midictl::kInLive) != 0) {
            midictl::IO_CloseMidiIn(port, midictl::kInLive);
            continue;
        }
        open.push_back(port);
    }
    gOpenInputs = open;
}

// The flag bits combine: 1 fetches the waiting input, 2 queues the events of inputDevice for the
// plug-in, 4 drops the batch.
int32_t GetLiveMidiInput(VSTPlugin* plugin, int32_t inputDevice, int32_t flags) {
    int32_t queued = 0;
    if (flags & 1) gHeldCount = midictl::IO_TakeLiveMidiInput(gHeld, kVstQueueEvents);
    if ((flags & 2) && plugin) {
        const int32_t last = std::max(gBuffer.frames - 1, 0);
        // Events get offsets 0, 1, 2 and so on to keep their order, capped at the last frame: six
        // events in a buffer of 4 frames get 0, 1, 2, 3, 3, 3.
        for (int32_t i = 0; i < gHeldCount; ++i)
            if (int32_t(gHeld[i].lm_Port) == inputDevice) QueueVstMidiEvent(plugin, gHeld[i].lm_Message, std::min(queued++, last));
    }
    if (flags & 4) gHeldCount = 0;
    return queued;
}

void BeginLiveInstrumentBuffer(ProjektInfo* pi, int64_t position, int32_t frames) {
    gBuffer.pi = pi;
    gBuffer.position = position;
    gBuffer.frames = frames;
    gBuffer.taken = false;
    const VstPluginTable* t = TableOf(pi);
    for (int32_t i = 0; t && i < std::min(t->capacity, kMaxSlots); ++i)
        if (VSTInstrument* p = LiveAt(t, i)) p->SetFlags(kVstRenderedLive, false);
}

const float* LiveInstrumentOutput(ProjektInfo* pi, int32_t row, int32_t frames) {
    const VstPluginTable* t = TableOf(pi);
    if (!t || row < 0 || pi != gBuffer.pi) return nullptr;
    int32_t first = 0;
    for (int32_t i = 0; i < std::min(t->capacity, kMaxSlots); ++i) {
        VSTInstrument* p = LiveAt(t, i);
        if (!p) continue;
        const int32_t outs = OutputsOf(p);
        if (row >= first + outs) {
            first += outs;
            continue;
        }
        if (!(p->LoadFlags() & kVstRenderedLive)) {
            // Set before the hold is tried. If the hold fails, ok stays false and the other rows
            // of this instrument are also silent for the buffer, instead of starting halfway
            // through it.
            p->SetFlags(kVstRenderedLive, true);
            gBuffer.ok[i] = false;
            if (!TryHoldInstrumentRender(p)) return nullptr;
            ClearVstMidiQueue(p);
            SetVstTimePosition(int32_t(std::clamp<int64_t>(gBuffer.position, 0, INT32_MAX)), frames, -1);
            int32_t inputs[kMaxTrackInputs];
            int32_t count = 0;
            ForEachTrack(pi, [&](SampleInfo* si) {
                const int32_t device = si->si_MidiRecordDevice;
                // Two armed tracks on the same device count once; otherwise each note would be
                // queued twice.
                if (!CarriesLive(si, i + 1) || device < 0 || count == kMaxTrackInputs ||
                    std::find(inputs, inputs + count, device) != inputs + count)
                    return;
                inputs[count++] = device;
                // The first instrument of a buffer takes what came since the last one.
                GetLiveMidiInput(p, device, gBuffer.taken ? 2 : 3);
                gBuffer.taken = true;
            });
            gBuffer.ok[i] = RenderVstInstrument(p, frames) != 0;
            ReleaseInstrumentRender(p);
        }
        // Later rows of the same instrument come straight here and read the outputs already
        // rendered.
        return gBuffer.ok[i] ? p->outputs[row - first] : nullptr;
    }
    return nullptr;
}

void EndLiveInstrumentBuffer() {
    // Input that no instrument took this buffer is let go too: it would sound late.
    if (!gBuffer.taken) GetLiveMidiInput(nullptr, -1, 1);
    GetLiveMidiInput(nullptr, -1, 4);
    // Until the next BeginLiveInstrumentBuffer, LiveInstrumentOutput now returns null instead of
    // an old buffer.
    gBuffer.pi = nullptr;
}
