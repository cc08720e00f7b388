// The MIDI engine's timing on a private JACK server (dummy backend, 256 frames at 48 kHz, real
// time where the system grants it): one job of 2,000 note events 10 ms apart goes to another
// client's MIDI input through the engine's 2 ms clock. The recording client takes each event's
// frame; its latency is that frame's time less the event's due time on the engine's clock.
// Reported: the largest latency as a share of the period and the spread (max - min) in ms; the
// JACK port's fixed delay (one period and 3 ms of wake-up margin) is part of every latency.
// KOR_MIDI_JITTER_EVENTS overrides the count.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "midikern/MidiKern.h"
#include "platform/audio/JackServer.h"
#include "platform/midi/MidiPorts.h"

namespace {

class Recorder {
public:
    bool Open() {
        lib_ = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return false;
        auto open = Sym<decltype(&jack_client_open)>("jack_client_open");
        auto reg = Sym<decltype(&jack_port_register)>("jack_port_register");
        auto setProcess = Sym<decltype(&jack_set_process_callback)>("jack_set_process_callback");
        auto activate = Sym<decltype(&jack_activate)>("jack_activate");
        getBuffer_ = Sym<decltype(&jack_port_get_buffer)>("jack_port_get_buffer");
        count_ = Sym<decltype(&jack_midi_get_event_count)>("jack_midi_get_event_count");
        get_ = Sym<decltype(&jack_midi_event_get)>("jack_midi_event_get");
        lastFrame_ = Sym<decltype(&jack_last_frame_time)>("jack_last_frame_time");
        framesToTime_ = Sym<decltype(&jack_frames_to_time)>("jack_frames_to_time");
        getTime_ = Sym<decltype(&jack_get_time)>("jack_get_time");
        close_ = Sym<decltype(&jack_client_close)>("jack_client_close");
        jack_status_t status;
        client_ = open("korjitter", JackNoStartServer, &status);
        if (!client_) return false;
        port_ = reg(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        setProcess(client_, &Recorder::Process, this);
        return port_ && activate(client_) == 0;
    }
    ~Recorder() {
        if (client_) close_(client_);
    }
    // Arrival times on the MIDI clock (µs), oldest first.
    std::vector<int64_t> Arrivals() {
        std::lock_guard<std::mutex> g(lock_);
        return arrivals_;
    }

private:
    template <class F>
    F Sym(const char* name) {
        return reinterpret_cast<F>(dlsym(lib_, name));
    }
    static int Process(jack_nframes_t frames, void* self) {
        auto* r = static_cast<Recorder*>(self);
        void* buffer = r->getBuffer_(r->port_, frames);
        const jack_nframes_t start = r->lastFrame_(r->client_);
        const int64_t clockToJack = int64_t(r->getTime_()) - int64_t(plat::midi::NowNs() / 1000u);
        std::lock_guard<std::mutex> g(r->lock_);
        for (uint32_t i = 0, n = r->count_(buffer); i < n; ++i) {
            jack_midi_event_t ev;
            if (r->get_(&ev, buffer, i) == 0)
                r->arrivals_.push_back(int64_t(r->framesToTime_(r->client_, start + ev.time)) - clockToJack);
        }
        return 0;
    }
    void* lib_ = nullptr;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    decltype(&jack_port_get_buffer) getBuffer_ = nullptr;
    decltype(&jack_midi_get_event_count) count_ = nullptr;
    decltype(&jack_midi_event_get) get_ = nullptr;
    decltype(&jack_last_frame_time) lastFrame_ = nullptr;
    decltype(&jack_frames_to_time) framesToTime_ = nullptr;
    decltype(&jack_get_time) getTime_ = nullptr;
    decltype(&jack_client_close) close_ = nullptr;
    std::mutex lock_;
    std::vector<int64_t> arrivals_;
};

void BM_MidiJitter(benchmark::State& state) {
    const char* env = std::getenv("KOR_MIDI_JITTER_EVENTS");
    const int32_t count = env ? std::max(2, std::atoi(env)) : 2000;
    JackServer server(256, 48000, true);
    if (!server.Running()) {
        state.SkipWithError(("no JACK server: " + server.Reason()).c_str());
        return;
    }
    Recorder recorder;
    if (!recorder.Open()) {
        state.SkipWithError("the recording client did not open");
        return;
    }
    int32_t device = -1;
    for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
        if (std::string(plat::midi::OutPortName(i)) == "korjitter:in") device = i;
    if (device < 0 || InitMidiEngine(0) != 1 || initMidiDevice(device, kMidiDevCounted) != 0) {
        state.SkipWithError("the engine did not open the recorder's port");
        return;
    }
    for (auto _ : state) {
        const PositionLimits limits = {1000, 0, 1000, 1};
        // Engine time 0 is the timer's start; its first tick comes within one 2 ms period.
        const int64_t startUs = int64_t(plat::midi::NowNs() / 1000u);
        startMidiTimer(&limits);
        // Due from 200 ms on, 10 ms apart, in jobs of 1000.
        std::vector<MidiJobEvent> events;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t ms = 200 + 10 * i;
            events.push_back({{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), 0}, uint32_t(0x90 | (60 + i % 12) << 8 | 100 << 16), 0});
        }
        for (int32_t at = 0; at < count; at += 1000)
            startMidiJob(std::min(1000, count - at), 0, events.data() + at, device);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200 + 10 * count + 3000);
        while (recorder.Arrivals().size() < size_t(count) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopMidi();
        const std::vector<int64_t> got = recorder.Arrivals();
        const double periodUs = 256.0 * 1e6 / 48000.0;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (size_t i = 0; i < got.size() && i < size_t(count); ++i) {
            const int64_t latency = got[i] - (startUs + (200 + 10 * int64_t(i)) * 1000);
            lo = std::min(lo, latency);
            hi = std::max(hi, latency);
        }
        state.counters["events"] = double(got.size());
        state.counters["max_latency_per_period"] = double(hi) / periodUs;
        state.counters["min_latency_ms"] = double(lo) / 1000.0;
        state.counters["spread_ms"] = double(hi - lo) / 1000.0;
        std::vector<int64_t> sorted;
        for (size_t i = 0; i < got.size() && i < size_t(count); ++i)
            sorted.push_back(got[i] - (startUs + (200 + 10 * int64_t(i)) * 1000));
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty()) {
            state.counters["median_latency_ms"] = double(sorted[sorted.size() / 2]) / 1000.0;
            state.counters["p99_latency_ms"] = double(sorted[sorted.size() * 99 / 100]) / 1000.0;
        }
        state.counters["realtime"] = server.Realtime() ? 1 : 0;
    }
    closeMidiDevice(device, kMidiDevCounted);
}
BENCHMARK(BM_MidiJitter)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
