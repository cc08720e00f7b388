// JACK MIDI: one client of our own ("koravant-midi"); every MIDI input port of another client
// is an output device. Opening one registers a port of ours connected to it. The process
// callback takes the queued messages and writes each at the frame of its stamp. libjack is
// opened at run time; without it or without a server there are no JACK ports.
// A server that shuts down takes our client with it (libjack frees it once another client
// opens): the client is then never touched again, and the next list or open makes a new one
// on whatever server runs then; ports opened on the old one stay silent until closed.
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <type_traits>

#include "platform/base/SharedLibrary.h"
#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {
namespace {

struct JackMidiApi {
    void* lib = nullptr;
    decltype(&jack_client_open) client_open;
    decltype(&jack_client_close) client_close;
    decltype(&jack_activate) activate;
    decltype(&jack_port_register) port_register;
    decltype(&jack_port_unregister) port_unregister;
    decltype(&jack_port_get_buffer) port_get_buffer;
    decltype(&jack_port_name) port_name;
    decltype(&jack_get_ports) get_ports;
    decltype(&jack_connect) connect;
    decltype(&jack_free) free_;
    decltype(&jack_set_process_callback) set_process_callback;
    decltype(&jack_get_buffer_size) get_buffer_size;
    decltype(&jack_get_sample_rate) get_sample_rate;
    decltype(&jack_last_frame_time) last_frame_time;
    decltype(&jack_time_to_frames) time_to_frames;
    decltype(&jack_get_time) get_time;
    decltype(&jack_midi_clear_buffer) midi_clear_buffer;
    decltype(&jack_midi_event_write) midi_event_write;
    decltype(&jack_midi_get_event_count) midi_get_event_count;
    decltype(&jack_midi_event_get) midi_event_get;
    decltype(&jack_frames_to_time) frames_to_time;
    decltype(&jack_on_shutdown) on_shutdown;

    bool Load() {
        if (lib) return true;
        lib = OpenLibraryTable(kJackLibrary, [this](auto& get) {
            get(client_open, "jack_client_open");
            get(client_close, "jack_client_close");
            get(activate, "jack_activate");
            get(port_register, "jack_port_register");
            get(port_unregister, "jack_port_unregister");
            get(port_get_buffer, "jack_port_get_buffer");
            get(port_name, "jack_port_name");
            get(get_ports, "jack_get_ports");
            get(connect, "jack_connect");
            get(free_, "jack_free");
            get(set_process_callback, "jack_set_process_callback");
            get(get_buffer_size, "jack_get_buffer_size");
            get(get_sample_rate, "jack_get_sample_rate");
            get(last_frame_time, "jack_last_frame_time");
            get(time_to_frames, "jack_time_to_frames");
            get(get_time, "jack_get_time");
            get(midi_clear_buffer, "jack_midi_clear_buffer");
            get(midi_event_write, "jack_midi_event_write");
            get(midi_get_event_count, "jack_midi_get_event_count");
            get(midi_event_get, "jack_midi_event_get");
            get(frames_to_time, "jack_frames_to_time");
            get(on_shutdown, "jack_on_shutdown");
        });
        return lib != nullptr;
    }
};
JackMidiApi gApi;
jack_client_t* gClient = nullptr;
// Which client gClient is (counted from 1), and the last one whose server went.
std::atomic<uintptr_t> gClientNumber{0};
std::atomic<uintptr_t> gGoneNumber{0};
std::vector<std::string> gJackTargets;  // index = ref
uint64_t gPeriodNs = 0;

constexpr int32_t kMaxJackPorts = 32;

class JackOut : public MidiOut {
public:
    uint64_t Delay() const override { return gPeriodNs + 3000000ull; }  // one period and the clock's wake-up
    jack_port_t* port = nullptr;
    uintptr_t client = 0;  // the number of the client the port belongs to
    // Closing: the callback only clears the buffer (JACK keeps an output's last contents, which
    // the other side would read again in every cycle until the port goes).
    std::atomic<bool> closing{false};
    // The process callback's own: messages taken from the ring but due in a later cycle.
    MidiCell held[64];
    int32_t heldCount = 0;
};
std::atomic<JackOut*> gJackPorts[kMaxJackPorts];
std::atomic<uint32_t> gCycles{0};

uint64_t JackNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// thread: JACK's process thread; real-time safe.
void WritePort(JackOut* out, jack_nframes_t frames, jack_nframes_t cycleStart, int64_t clockToJackUs) {
    void* buffer = gApi.port_get_buffer(out->port, frames);
    gApi.midi_clear_buffer(buffer);
    if (out->closing.load(std::memory_order_acquire)) return;
    MidiCell cell;
    while (out->heldCount < 64 && out->ring.Pop(&cell)) out->held[out->heldCount++] = cell;
    jack_nframes_t last = 0;
    int32_t keep = 0;
    for (int32_t i = 0; i < out->heldCount; ++i) {
        MidiCell& c = out->held[i];
        const int64_t at = int64_t((c.stamp + out->Delay()) / 1000u) + clockToJackUs;
        const jack_nframes_t frame = gApi.time_to_frames(gClient, jack_time_t(std::max<int64_t>(at, 0)));
        const int32_t offset = int32_t(frame - cycleStart);
        // Once one waits for a later cycle, the ones queued after it wait too, whatever their
        // frame: neither a stamp out of order nor the frame timer moving on in the middle of a
        // late cycle lets them overtake it.
        if (keep > 0 || offset >= int32_t(frames)) {
            if (keep != i) out->held[keep] = c;
            ++keep;
            continue;
        }
        // Events of one port leave in order: a late one goes at the start, never before another.
        const jack_nframes_t o = std::max<jack_nframes_t>(last, jack_nframes_t(std::max(offset, 0)));
        if (gApi.midi_event_write(buffer, o, c.bytes, c.count) != 0) out->dropped.fetch_add(1, std::memory_order_relaxed);
        last = o;
    }
    out->heldCount = keep;
}

std::vector<std::string> gJackSources;  // inputs, index = ref

class JackIn : public MidiIn {
public:
    jack_port_t* port = nullptr;
    uintptr_t client = 0;
};
std::atomic<JackIn*> gJackIns[kMaxJackPorts];

// thread: JACK's process thread; real-time safe. Each event is stamped with its frame's time.
void ReadPort(JackIn* in, jack_nframes_t frames, jack_nframes_t cycleStart, int64_t clockToJackUs) {
    void* buffer = gApi.port_get_buffer(in->port, frames);
    const uint32_t n = gApi.midi_get_event_count(buffer);
    for (uint32_t i = 0; i < n; ++i) {
        jack_midi_event_t ev;
        if (gApi.midi_event_get(&ev, buffer, i) != 0) continue;
        const int64_t us = int64_t(gApi.frames_to_time(gClient, cycleStart + ev.time)) - clockToJackUs;
        in->Queue(ev.buffer, uint32_t(ev.size), uint64_t(std::max<int64_t>(us, 0)) * 1000u);
    }
}

// `number`: the client's; only its own ports are served.
int Process(jack_nframes_t frames, void* number) {
    const uintptr_t client = reinterpret_cast<uintptr_t>(number);
    const jack_nframes_t cycleStart = gApi.last_frame_time(gClient);
    const int64_t clockToJackUs = int64_t(gApi.get_time()) - int64_t(JackNowNs() / 1000u);
    for (auto& slot : gJackIns)
        if (JackIn* in = slot.load(std::memory_order_acquire); in && in->client == client)
            ReadPort(in, frames, cycleStart, clockToJackUs);
    for (auto& slot : gJackPorts)
        if (JackOut* out = slot.load(std::memory_order_acquire); out && out->client == client)
            WritePort(out, frames, cycleStart, clockToJackUs);
    gCycles.fetch_add(1, std::memory_order_release);
    return 0;
}

// thread: libjack's, once the server went. Nothing of the client may be called any more.
void ServerGone(void* number) { gGoneNumber.store(reinterpret_cast<uintptr_t>(number), std::memory_order_release); }

// An older client than the one made last is gone too.
bool ClientGone(uintptr_t number) {
    return number != gClientNumber.load() || gGoneNumber.load(std::memory_order_acquire) == number;
}

// thread: ui. The live client, made when there is none or its server went; null without a
// server.
jack_client_t* LiveClient() {
    if (gClient && !ClientGone(gClientNumber.load())) return gClient;
    // The old one is left to libjack, which frees it itself.
    gClient = nullptr;
    if (!gApi.Load()) return nullptr;
    const char* name = std::getenv("KORAVANT_JACK_MIDI_CLIENT");
    jack_status_t status;
    jack_client_t* client = gApi.client_open(name && *name ? name : "koravant-midi", JackNoStartServer, &status);
    if (!client) return nullptr;
    // Set before the callbacks can run: Process reads gClient, ServerGone the number.
    gClient = client;
    const uintptr_t number = gClientNumber.fetch_add(1) + 1;
    gPeriodNs = uint64_t(gApi.get_buffer_size(client)) * 1000000000ull / std::max<jack_nframes_t>(1, gApi.get_sample_rate(client));
    gApi.set_process_callback(client, Process, reinterpret_cast<void*>(number));
    gApi.on_shutdown(client, ServerGone, reinterpret_cast<void*>(number));
    if (gApi.activate(client) != 0) {
        gApi.client_close(client);
        gClient = nullptr;
        return nullptr;
    }
    return client;
}

// thread: ui. Returns once two cycles of the client ended, so a callback that saw the state
// before ended too (bounded for a stopped server; a client whose server went runs no callback).
void WaitTwoCycles(uintptr_t client) {
    const uint32_t seen = gCycles.load(std::memory_order_acquire);
    for (int i = 0; i < 200 && !ClientGone(client) && gCycles.load(std::memory_order_acquire) - seen < 2; ++i) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
}

// thread: ui. Unregisters a port unless its client is no longer ours to call.
void Unregister(jack_port_t* port, uintptr_t client) {
    if (port && gClient && !ClientGone(client)) gApi.port_unregister(gClient, port);
}

}  // namespace

void JackList(std::vector<BackendPort>& out) {
    if (!LiveClient()) return;
    if (const char** ports = gApi.get_ports(gClient, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        for (const char** p = ports; *p; ++p) {
            gJackTargets.emplace_back(*p);
            out.push_back({*p, PortKind::Jack, int32_t(gJackTargets.size() - 1)});
        }
        gApi.free_(ports);
    }
}

MidiOut* JackOpen(int32_t ref, int32_t* error) {
    if (ref < 0 || ref >= int32_t(gJackTargets.size()) || !LiveClient()) {
        *error = 2;
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxJackPorts && slot < 0; ++i)
        if (!gJackPorts[i].load()) slot = i;
    if (slot < 0) {
        *error = 4;
        return nullptr;
    }
    auto* out = new (std::nothrow) JackOut;
    if (!out) {
        *error = 7;
        return nullptr;
    }
    const std::string own = "out_" + std::to_string(ref + 1);
    out->client = gClientNumber.load();
    out->port = gApi.port_register(gClient, own.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!out->port || gApi.connect(gClient, gApi.port_name(out->port), gJackTargets[size_t(ref)].c_str()) != 0) {
        Unregister(out->port, out->client);
        delete out;
        *error = 1;
        return nullptr;
    }
    gJackPorts[slot].store(out, std::memory_order_release);
    return out;
}

void JackClose(MidiOut* port) {
    auto* out = static_cast<JackOut*>(port);
    // Emptied first, then out of the callback's hands.
    out->closing.store(true, std::memory_order_release);
    WaitTwoCycles(out->client);
    for (auto& slot : gJackPorts)
        if (slot.load() == out) slot.store(nullptr, std::memory_order_release);
    WaitTwoCycles(out->client);
    Unregister(out->port, out->client);
    delete out;
}

void JackInList(std::vector<BackendPort>& out) {
    if (!LiveClient()) return;
    if (const char** ports = gApi.get_ports(gClient, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (const char** p = ports; *p; ++p) {
            gJackSources.emplace_back(*p);
            out.push_back({*p, PortKind::Jack, int32_t(gJackSources.size() - 1)});
        }
        gApi.free_(ports);
    }
}

MidiIn* JackInOpen(int32_t ref, int32_t* error) {
    if (ref < 0 || ref >= int32_t(gJackSources.size()) || !LiveClient()) {
        *error = 2;
        return nullptr;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kMaxJackPorts && slot < 0; ++i)
        if (!gJackIns[i].load()) slot = i;
    if (slot < 0) {
        *error = 4;
        return nullptr;
    }
    auto* in = new (std::nothrow) JackIn;
    if (!in) {
        *error = 7;
        return nullptr;
    }
    const std::string own = "in_" + std::to_string(ref + 1);
    in->client = gClientNumber.load();
    in->port = gApi.port_register(gClient, own.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!in->port || gApi.connect(gClient, gJackSources[size_t(ref)].c_str(), gApi.port_name(in->port)) != 0) {
        Unregister(in->port, in->client);
        delete in;
        *error = 1;
        return nullptr;
    }
    gJackIns[slot].store(in, std::memory_order_release);
    return in;
}

// The port object itself is deleted by the input table once no pass holds it.
void JackInClose(MidiIn* port) {
    auto* in = static_cast<JackIn*>(port);
    for (auto& slot : gJackIns)
        if (slot.load() == in) slot.store(nullptr, std::memory_order_release);
    WaitTwoCycles(in->client);
    Unregister(in->port, in->client);
}

}  // namespace midi
}  // namespace plat
