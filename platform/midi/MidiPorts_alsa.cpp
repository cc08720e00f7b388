// ALSA sequencer: every writable port of another client is an output device. One client of
// our own with a port per opened device, subscribed to it; a thread of ours takes the queued
// messages and puts them on a sequencer queue stamped in real time, so the sequencer sends
// each at its stamp. Without a sequencer (no /dev/snd/seq) there are no ALSA ports.
#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {
namespace {

// Null when the sequencer could not be opened; AlsaOpen and AlsaInList then give up at once.
snd_seq_t* gSeq = nullptr;
int gQueue = -1;
// The monotonic time at which the sequencer queue started. Output subtracts it to turn a stamp
// into queue time.
uint64_t gQueueStartNs = 0;
struct AlsaTarget {
    int client, port;
};
// A BackendPort's ref is an index into this vector. Entries are only appended, so a ref stays good
// however the port table is sorted.
std::vector<AlsaTarget> gAlsaTargets;

constexpr int32_t kMaxAlsaPorts = 32;

// The encoder belongs to the port but has no destructor to free it: whoever deletes the object
// must free the encoder first.
class AlsaOut : public MidiOut {
public:
    uint64_t Delay() const override { return 3000000ull; }  // the clock's wake-up and our thread's
    int ownPort = -1;
    snd_midi_event_t* encoder = nullptr;
};
// Null marks a free slot. Open and close write the slots while the output thread reads them, hence
// the atomics.
std::atomic<AlsaOut*> gAlsaPorts[kMaxAlsaPorts];
std::atomic<bool> gRun{false};
// Goes up at the end of each output pass, when the thread has let go of the ports it loaded in
// that pass. AlsaClose waits on it.
std::atomic<uint32_t> gPasses{0};
std::thread gThread;

// Must read the same clock as NowNs, because message stamps are compared with gQueueStartNs.
uint64_t AlsaNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Turns one queued message into a sequencer event timed on our queue. With the queue started at 5
// s and a stamp of 7.25 s, the delay makes it 7.253 s, so the event is set for 2 s and 253,000,000
// ns of queue time.
void Output(AlsaOut* out, const MidiCell& c) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    // The encoder keeps state between calls; without the reset an unfinished message could run
    // into this one.
    snd_midi_event_reset_encode(out->encoder);
    // An encoder error, or bytes that do not add up to a whole event, counts as a drop: there is
    // nothing to schedule.
    if (snd_midi_event_encode(out->encoder, c.bytes, long(c.count), &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE) {
        out->dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    snd_seq_ev_set_source(&ev, out->ownPort);
    // No destination is named here; the event goes to whatever is subscribed to ownPort, which is
    // the connection AlsaOpen made.
    snd_seq_ev_set_subs(&ev);
    const uint64_t at = c.stamp + out->Delay();
    // A time before the queue's start becomes 0, as the unsigned subtraction would otherwise wrap
    // to a far future.
    const uint64_t rel = at > gQueueStartNs ? at - gQueueStartNs : 0;
    snd_seq_real_time_t rt{unsigned(rel / 1000000000ull), unsigned(rel % 1000000000ull)};
    // The 0 marks the time as absolute on the queue, not relative to now.
    snd_seq_ev_schedule_real(&ev, gQueue, 0, &rt);
    if (snd_seq_event_output(gSeq, &ev) < 0) out->dropped.fetch_add(1, std::memory_order_relaxed);
}

void RunOutput() {
    MidiCell cell;
    while (gRun.load(std::memory_order_acquire)) {
        bool any = false;
        // Empties each open port's ring in turn. The events collect in the client's output buffer,
        // and one drain after the loop hands them over together.
        for (auto& slot : gAlsaPorts)
            if (AlsaOut* out = slot.load(std::memory_order_acquire))
                while (out->ring.Pop(&cell)) {
                    Output(out, cell);
                    any = true;
                }
        if (any) snd_seq_drain_output(gSeq);
        gPasses.fetch_add(1, std::memory_order_release);
        // Senders only push into the ring and do not wake this thread, so it polls, with a nap of
        // 0.5 ms between passes.
        timespec ts{0, 500000};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

void AlsaList(std::vector<BackendPort>& out) {
    if (snd_seq_open(&gSeq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        gSeq = nullptr;
        return;
    }
    snd_seq_set_client_name(gSeq, "koravant");
    const int self = snd_seq_client_id(gSeq);
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    // -1 makes the query begin with the first client; it returns a negative value after the last
    // one. The port query below works the same way for each client.
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(gSeq, ci) >= 0) {
        const int client = snd_seq_client_info_get_client(ci);
        if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(pi, client);
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(gSeq, pi) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(pi);
            // Both rights are needed because AlsaOpen reaches the port through a subscription, not
            // by writing to it directly.
            const unsigned need = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            gAlsaTargets.push_back({client, snd_seq_port_info_get_port(pi)});
            std::string name = std::string(snd_seq_client_info_get_name(ci)) + ":" + snd_seq_port_info_get_name(pi);
            out.push_back({name, PortKind::Alsa, int32_t(gAlsaTargets.size() - 1)});
        }
    }
    gQueue = snd_seq_alloc_named_queue(gSeq, "koravant");
    if (gQueue < 0 || snd_seq_start_queue(gSeq, gQueue, nullptr) < 0) {
        // Without a running queue nothing can be scheduled, so the ports just listed are taken out
        // again. gSeq stays open, and inputs can still be listed.
        out.erase(std::remove_if(out.begin(), out.end(), [](const BackendPort& p) { return p.kind == PortKind::Alsa; }),
                  out.end());
        return;
    }
    // Starting the queue only places an event in the output buffer; the drain sends it. The time
    // is read right after, so that it lies close to the queue's real zero.
    snd_seq_drain_output(gSeq);
    gQueueStartNs = AlsaNowNs();
}

// OpenOut calls this with its lock held, so the free slot found here is still free when the port
// is stored. Error 4 here means that all 32 slots are taken.
MidiOut* AlsaOpen(int32_t ref, int32_t* error) {
    if (!gSeq || ref < 0 || ref >= int32_t(gAlsaTargets.size())) {
        *error = 2;
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxAlsaPorts && slot < 0; ++i)
        if (!gAlsaPorts[i].load()) slot = i;
    if (slot < 0) {
        *error = 4;
        return nullptr;
    }
    auto* out = new (std::nothrow) AlsaOut;
    // The encoder's buffer is as large as the longest message the queue accepts, so a SysEx block
    // of 1024 bytes fits in one event.
    if (!out || snd_midi_event_new(kMaxMessage, &out->encoder) < 0) {
        delete out;
        *error = 7;
        return nullptr;
    }
    const std::string name = "out " + std::to_string(ref + 1);
    out->ownPort = snd_seq_create_simple_port(gSeq, name.c_str(), SND_SEQ_PORT_CAP_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // On failure everything made so far is undone, and the port is deleted only if it was created.
    if (out->ownPort < 0 || snd_seq_connect_to(gSeq, out->ownPort, gAlsaTargets[size_t(ref)].client, gAlsaTargets[size_t(ref)].port) < 0) {
        if (out->ownPort >= 0) snd_seq_delete_simple_port(gSeq, out->ownPort);
        snd_midi_event_free(out->encoder);
        delete out;
        *error = 1;
        return nullptr;
    }
    // Stored only when encoder and subscription are ready, since a running output thread may use
    // the port from this moment.
    gAlsaPorts[slot].store(out, std::memory_order_release);
    // The first open port starts the thread. AlsaClose joined any earlier one before gRun could be
    // false here, so gThread is free to be assigned.
    if (!gRun.exchange(true)) gThread = std::thread(RunOutput);
    return out;
}

// Takes the port out of the thread's sight, waits for the thread to let go of it, and only then
// frees it. For the last open port the wait is a join.
void AlsaClose(MidiOut* port) {
    auto* out = static_cast<AlsaOut*>(port);
    for (auto& slot : gAlsaPorts)
        if (slot.load() == out) slot.store(nullptr, std::memory_order_release);
    bool others = false;
    for (auto& slot : gAlsaPorts) others = others || slot.load();
    if (!others && gRun.exchange(false) && gThread.joinable()) gThread.join();
    // With the thread still running for other ports: two passes ended, it holds this one no more.
    const uint32_t seen = gPasses.load(std::memory_order_acquire);
    // If gPasses reads 5, the loop waits for 7: the pass that makes it 6 may have loaded the port
    // before its slot was cleared, the next one began later. The unsigned difference also holds
    // when the counter wraps.
    for (int i = 0; others && i < 200 && gPasses.load(std::memory_order_acquire) - seen < 2; ++i) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    snd_seq_delete_simple_port(gSeq, out->ownPort);
    snd_midi_event_free(out->encoder);
    delete out;
}

// --- inputs: a second client of ours, readable ports of other clients subscribed to ports of
// its own; a reader thread takes their events, turns them back into bytes and only queues them.

namespace {

// A handle of its own keeps the reader thread's input apart from the output thread's work on gSeq.
snd_seq_t* gSeqIn = nullptr;
std::vector<AlsaTarget> gAlsaSources;

class AlsaIn : public MidiIn {
public:
    int ownPort = -1;
    snd_midi_event_t* decoder = nullptr;
};
std::atomic<AlsaIn*> gAlsaIns[kMaxAlsaPorts];
std::atomic<bool> gInReading{false};
std::thread& gReader = *new std::thread;  // never destroyed, as the input thread
std::atomic<uint32_t> gReaderPasses{0};

// Fetches events one at a time, finds the opened port each was sent to and queues its bytes there.
// Parsing and the caller's proc are left to the input side.
void RunReader() {
    uint8_t bytes[256];
    while (gInReading.load(std::memory_order_acquire)) {
        // Counted at the start of a pass, when no port pointer from the pass before is held any
        // more.
        gReaderPasses.fetch_add(1, std::memory_order_release);
        snd_seq_event_t* ev = nullptr;
        const int r = snd_seq_event_input(gSeqIn, &ev);
        // The client is non-blocking, so an empty input comes back as an error. The nap keeps the
        // loop from spinning.
        if (r < 0 || !ev) {
            timespec ts{0, 500000};
            nanosleep(&ts, nullptr);
            continue;
        }
        AlsaIn* in = nullptr;
        for (auto& slot : gAlsaIns) {
            AlsaIn* p = slot.load(std::memory_order_acquire);
            // All opened inputs share this client, so the destination port is what tells them
            // apart. An event for a port closed meanwhile matches none and is skipped.
            if (p && p->ownPort == ev->dest.port) in = p;
        }
        if (!in) continue;
        const uint64_t stamp = AlsaNowNs();
        // SysEx data lies outside the event and may be longer than the 256 bytes of the local
        // buffer, so it is queued directly without the decoder.
        if (ev->type == SND_SEQ_EVENT_SYSEX) {
            in->Queue(static_cast<const uint8_t*>(ev->data.ext.ptr), ev->data.ext.len, stamp);
            continue;
        }
        const long n = snd_midi_event_decode(in->decoder, bytes, sizeof bytes, ev);
        // Events that have no MIDI byte form give a negative length and are passed over.
        if (n > 0) in->Queue(bytes, uint32_t(n), stamp);
    }
}

}  // namespace

// Must run after AlsaList, whose client it needs: without gSeq no inputs are listed.
void AlsaInList(std::vector<BackendPort>& out) {
    if (!gSeq || snd_seq_open(&gSeqIn, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
        gSeqIn = nullptr;
        return;
    }
    snd_seq_set_client_name(gSeqIn, "koravant-in");
    // Both of our own clients are left out, so the program is not offered its own ports as inputs.
    const int self = snd_seq_client_id(gSeqIn), outSelf = snd_seq_client_id(gSeq);
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(gSeqIn, ci) >= 0) {
        const int client = snd_seq_client_info_get_client(ci);
        if (client == self || client == outSelf || client == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(pi, client);
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(gSeqIn, pi) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(pi);
            // The mirror of the output test: the other client's port must allow reading, and
            // reading through a subscription.
            const unsigned need = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            gAlsaSources.push_back({client, snd_seq_port_info_get_port(pi)});
            std::string name = std::string(snd_seq_client_info_get_name(ci)) + ":" + snd_seq_port_info_get_name(pi);
            out.push_back({name, PortKind::Alsa, int32_t(gAlsaSources.size() - 1)});
        }
    }
}

MidiIn* AlsaInOpen(int32_t ref, int32_t* error) {
    if (!gSeqIn || ref < 0 || ref >= int32_t(gAlsaSources.size())) {
        *error = 2;
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxAlsaPorts && slot < 0; ++i)
        if (!gAlsaIns[i].load()) slot = i;
    if (slot < 0) {
        *error = 4;
        return nullptr;
    }
    auto* in = new (std::nothrow) AlsaIn;
    if (!in || snd_midi_event_new(256, &in->decoder) < 0) {
        delete in;
        *error = 7;
        return nullptr;
    }
    snd_midi_event_no_status(in->decoder, 1);  // every message whole: the parser sees no running status
    const std::string name = "in " + std::to_string(ref + 1);
    // This port needs the write right because the other client's events are delivered into it.
    in->ownPort = snd_seq_create_simple_port(gSeqIn, name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                             SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    const AlsaTarget& src = gAlsaSources[size_t(ref)];
    if (in->ownPort < 0 || snd_seq_connect_from(gSeqIn, in->ownPort, src.client, src.port) < 0) {
        if (in->ownPort >= 0) snd_seq_delete_simple_port(gSeqIn, in->ownPort);
        snd_midi_event_free(in->decoder);
        delete in;
        *error = 1;
        return nullptr;
    }
    // Stored last, once the decoder and ownPort are set: a running reader compares ownPort with
    // each event as soon as the slot is filled.
    gAlsaIns[slot].store(in, std::memory_order_release);
    if (!gInReading.exchange(true)) gReader = std::thread(RunReader);
    return in;
}

// The port object itself is deleted by the input table once no pass holds it.
void AlsaInClose(MidiIn* port) {
    auto* in = static_cast<AlsaIn*>(port);
    for (auto& slot : gAlsaIns)
        if (slot.load() == in) slot.store(nullptr, std::memory_order_release);
    bool others = false;
    for (auto& slot : gAlsaIns) others = others || slot.load();
    // The reader never blocks (the client is non-blocking), so it stops within a pass.
    if (!others && gInReading.exchange(false) && gReader.joinable()) gReader.join();
    // With other inputs still open the reader goes on, so two more pass starts are awaited: after
    // them the pass that may have loaded this port has ended.
    const uint32_t seen = gReaderPasses.load(std::memory_order_acquire);
    for (int i = 0; others && i < 200 && gReaderPasses.load(std::memory_order_acquire) - seen < 2; ++i) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    // The sequencer port and the decoder go only after that wait, because the reader uses both
    // ownPort and decoder during a pass.
    snd_seq_delete_simple_port(gSeqIn, in->ownPort);
    snd_midi_event_free(in->decoder);
}

}  // namespace midi
}  // namespace plat
