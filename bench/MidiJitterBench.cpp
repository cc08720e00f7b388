// The MIDI engine's timing on a private JACK server (dummy backend, 256 frames at 48 kHz, real
// time where the system grants it): one job of 2,000 note events 10 ms apart goes to another
// client's MIDI input through the engine's 2 ms clock. The recording client takes each event's
// frame; its latency is that frame's time less the event's due time on the engine's clock.
// Reported: the largest latency as a share of the period and the spread (max - min) in ms; the
// JACK port's fixed delay (one period and 3 ms of wake-up margin) is part of every latency.
// KOR_MIDI_JITTER_EVENTS overrides the count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "midikern/MidiKern.h"
#include "platform/audio/JackMidiRecorder.h"
#include "platform/audio/JackServer.h"
#include "platform/midi/MidiPorts.h"

namespace {

int64_t MidiClockUs() { return int64_t(plat::midi::NowNs() / 1000u); }

void BM_MidiJitter(benchmark::State& state) {
    const char* env = std::getenv("KOR_MIDI_JITTER_EVENTS");
    const int32_t count = env ? std::max(2, std::atoi(env)) : 2000;
    JackServer server(256, 48000, true);
    if (!server.Running()) {
        state.SkipWithError(("no JACK server: " + server.Reason()).c_str());
        return;
    }
    JackMidiRecorder recorder(MidiClockUs);
    if (!recorder.Open("korjitter")) {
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
        while (recorder.Events().size() < size_t(count) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopMidi();
        std::vector<int64_t> got;
        for (const JackMidiRecorder::Event& e : recorder.Events()) got.push_back(e.clockUs);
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
