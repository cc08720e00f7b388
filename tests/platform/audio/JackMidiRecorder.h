#pragma once
// A recording JACK client for the MIDI engine's port tests and its jitter benchmark: every event
// on its MIDI input "<name>:in", with the absolute frame it came at and, given a clock, the
// time of that frame on the clock (µs). libjack is loaded at run time, as the program loads it.
#include <dlfcn.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <mutex>
#include <vector>

class JackMidiRecorder {
public:
    struct Event {
        jack_nframes_t frame;
        int64_t clockUs;  // 0 without a clock
        std::vector<uint8_t> bytes;
    };
    // clockUs: the clock the arrival times are wanted on, read in the process callback; null
    // for frames only.
    explicit JackMidiRecorder(int64_t (*clockUs)() = nullptr) : clockUs_(clockUs) {}
    JackMidiRecorder(const JackMidiRecorder&) = delete;
    JackMidiRecorder& operator=(const JackMidiRecorder&) = delete;
    bool Open(const char* name) {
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
        client_ = open(name, JackNoStartServer, &status);
        if (!client_) return false;
        port_ = reg(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        setProcess(client_, &JackMidiRecorder::Process, this);
        return port_ && activate(client_) == 0;
    }
    ~JackMidiRecorder() {
        if (client_) close_(client_);
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> g(lock_);
        return events_;
    }

private:
    template <class F>
    F Sym(const char* name) {
        return reinterpret_cast<F>(dlsym(lib_, name));
    }
    static int Process(jack_nframes_t frames, void* self) {
        auto* r = static_cast<JackMidiRecorder*>(self);
        void* buffer = r->getBuffer_(r->port_, frames);
        const jack_nframes_t start = r->lastFrame_(r->client_);
        const int64_t clockToJack = r->clockUs_ ? int64_t(r->getTime_()) - r->clockUs_() : 0;
        std::lock_guard<std::mutex> g(r->lock_);
        for (uint32_t i = 0, n = r->count_(buffer); i < n; ++i) {
            jack_midi_event_t ev;
            if (r->get_(&ev, buffer, i) != 0) continue;
            const int64_t at = r->clockUs_ ? int64_t(r->framesToTime_(r->client_, start + ev.time)) - clockToJack : 0;
            r->events_.push_back({start + ev.time, at, {ev.buffer, ev.buffer + ev.size}});
        }
        return 0;
    }
    int64_t (*clockUs_)() = nullptr;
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
    std::vector<Event> events_;
};
