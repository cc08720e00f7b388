// The "JACK" driver: one client of a running JACK server whose process callback is the
// buffer switch. Ports are the driver's channels, the server's period and rate the driver's.
// libjack is opened at run time; without it (or without a server) Init fails with a message.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio/AsioDriver.h"
#include "platform/audio/WaveStream.h"
#include "platform/base/SharedLibrary.h"

namespace plat {
namespace audio {
namespace {

// Runs the host's double-buffered callback interface on top of a JACK client. Init loads the
// library, opens the client and reads the server's period and rate; CreateBuffers then registers a
// port with two buffer halves per requested channel, and Start activates the client and wires the
// ports to the hardware. From then on the server's thread calls Process, which copies captured
// input into one half, lets the host work on that half, and copies it out in the same period. The
// ui thread and the server's threads share atomics, while the channel list is changed only when
// the client is inactive.
struct JackApi {
    // Doubles as the loaded flag: the function pointers below hold nothing usable until this is
    // set.
    void* lib = nullptr;
    decltype(&jack_client_open) client_open;
    decltype(&jack_client_close) client_close;
    decltype(&jack_activate) activate;
    decltype(&jack_deactivate) deactivate;
    decltype(&jack_port_register) port_register;
    decltype(&jack_port_unregister) port_unregister;
    decltype(&jack_port_get_buffer) port_get_buffer;
    decltype(&jack_port_name) port_name;
    decltype(&jack_get_buffer_size) get_buffer_size;
    decltype(&jack_get_sample_rate) get_sample_rate;
    decltype(&jack_set_process_callback) set_process_callback;
    decltype(&jack_set_xrun_callback) set_xrun_callback;
    decltype(&jack_on_shutdown) on_shutdown;
    decltype(&jack_get_ports) get_ports;
    decltype(&jack_connect) connect;
    decltype(&jack_free) free_;
    decltype(&jack_last_frame_time) last_frame_time;

    // Goes through the library once per process; after a failure lib stays null, so the next Init
    // tries again. The pointer types come from the JACK header through decltype, which does not
    // evaluate its operand and so needs no linking against the library.
    bool Load() {
        if (lib) return true;
        lib = OpenLibraryTable(kJackLibrary, [this](auto& get) {
            get(client_open, "jack_client_open");
            get(client_close, "jack_client_close");
            get(activate, "jack_activate");
            get(deactivate, "jack_deactivate");
            get(port_register, "jack_port_register");
            get(port_unregister, "jack_port_unregister");
            get(port_get_buffer, "jack_port_get_buffer");
            get(port_name, "jack_port_name");
            get(get_buffer_size, "jack_get_buffer_size");
            get(get_sample_rate, "jack_get_sample_rate");
            get(set_process_callback, "jack_set_process_callback");
            get(set_xrun_callback, "jack_set_xrun_callback");
            get(on_shutdown, "jack_on_shutdown");
            get(get_ports, "jack_get_ports");
            get(connect, "jack_connect");
            get(free_, "jack_free");
            get(last_frame_time, "jack_last_frame_time");
        });
        return lib != nullptr;
    }
};
JackApi gJack;

constexpr int32_t kMaxJackChannels = 128;

class JackDriver : public AsioDriver {
public:
    // Opening with JackNoStartServer makes a missing server an error instead of launching one. The
    // three callbacks are registered here because JACK wants them in place before the client is
    // activated in Start.
    int32_t Init(uintptr_t) override {
        if (!gJack.Load()) {
            CopyName(error_, 124, "The JACK library (libjack.so.0) is not installed.");
            return 0;
        }
        const char* name = std::getenv("KORAVANT_JACK_CLIENT");
        jack_status_t status;
        // An environment variable that is set but empty counts as unset, so the built-in client
        // name is used.
        client_ = gJack.client_open(name && *name ? name : "koravant", JackNoStartServer, &status);
        if (!client_) {
            CopyName(error_, 124, "No JACK server is running.");
            return 0;
        }
        rate_ = gJack.get_sample_rate(client_);
        frames_ = static_cast<int32_t>(gJack.get_buffer_size(client_));
        inputs_ = CountPhysical(JackPortIsOutput);   // the server's capture ports feed our inputs
        outputs_ = CountPhysical(JackPortIsInput);
        gJack.set_process_callback(client_, &JackDriver::Process, this);
        gJack.set_xrun_callback(client_, &JackDriver::Xrun, this);
        gJack.on_shutdown(client_, &JackDriver::Shutdown, this);
        return 1;
    }
    // The order matters: the client must be inactive before its ports go, and the ports are
    // unregistered through a client that is still open. A second call finds client_ null and does
    // nothing further.
    void Exit() override {
        Stop();
        DisposeBuffers();
        if (client_) gJack.client_close(client_);
        client_ = nullptr;
    }
    void GetDriverName(char name[32]) override { CopyName(name, 32, "JACK"); }
    int32_t GetDriverVersion() override { return 1; }
    void GetErrorMessage(char message[124]) override { CopyName(message, 124, error_); }

    int32_t Start() override {
        if (!client_ || channels_.empty() || !callbacks_.ac_BufferSwitch) return kAsioErrBadMode;
        if (active_) return kAsioOk;
        // Set before activation because the server may call Process before activate returns;
        // otherwise those first periods would be silent.
        running_ = true;
        if (gJack.activate(client_)) {
            running_ = false;
            return kAsioErrMalfunction;
        }
        active_ = true;
        // JACK accepts connections only for an active client, so this cannot move ahead of
        // activate.
        ConnectPhysical();
        return kAsioOk;
    }
    int32_t Stop() override {
        // Cleared first, so that a period arriving before deactivate takes effect plays silence
        // and no longer calls the host.
        running_ = false;
        if (active_ && client_) gJack.deactivate(client_);
        active_ = false;
        return kAsioOk;
    }
    int32_t GetChannels(int32_t* in, int32_t* out) override {
        if (!client_) return kAsioErrNotPresent;
        *in = inputs_;
        *out = outputs_;
        return kAsioOk;
    }
    // One period each way, since Process hands input over and collects output within the same
    // callback.
    int32_t GetLatencies(int32_t* in, int32_t* out) override {
        *in = *out = frames_;
        return kAsioOk;
    }
    int32_t GetBufferSize(int32_t* mn, int32_t* mx, int32_t* pref, int32_t* gran) override {
        if (!client_) return kAsioErrNotPresent;
        *mn = *mx = *pref = frames_;
        *gran = 0;
        return kAsioOk;
    }
    // Exact comparison: with the server at 48000, a request for 44100 gives kAsioErrNoClock.
    int32_t CanSampleRate(double r) override { return r == rate_ ? kAsioOk : kAsioErrNoClock; }
    int32_t GetSampleRate(double* r) override {
        if (!client_) return kAsioErrNotPresent;
        *r = rate_;
        return kAsioOk;
    }
    // The server's rate is the only one.
    int32_t SetSampleRate(double r) override { return CanSampleRate(r); }
    int32_t GetSamplePosition(int64_t* frames, int64_t* ns) override {
        *frames = position_.load(std::memory_order_acquire);
        *ns = bufferTimeNs_.load(std::memory_order_acquire);
        return kAsioOk;
    }
    // Channel numbers count from 0 but names from 1, so input channel 0 is "in_1", the same name
    // CreateBuffers gives its port.
    int32_t GetChannelInfo(AsioChannelInfo* info) override {
        int32_t n = info->aci_IsInput ? inputs_ : outputs_;
        if (info->aci_Channel < 0 || info->aci_Channel >= n) return kAsioErrBadParameter;
        info->aci_IsActive = 0;
        for (auto& c : channels_)
            if (c.input == (info->aci_IsInput != 0) && c.channel == info->aci_Channel) info->aci_IsActive = 1;
        info->aci_Group = 0;
        info->aci_SampleType = kAsioFloat32LSB;
        std::snprintf(info->aci_Name, 32, "%s_%d", info->aci_IsInput ? "in" : "out", info->aci_Channel + 1);
        return kAsioOk;
    }
    // Refused while active, because Process walks channels_ without a lock. The frame count must
    // equal the server's period. A count of 0 succeeds, but Start then refuses for lack of
    // channels.
    int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, const AsioCallbacks* cb) override {
        if (!client_ || active_) return kAsioErrBadMode;
        if (frames != frames_ || count < 0 || !cb) return kAsioErrBadParameter;
        DisposeBuffers();
        channels_.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const bool in = infos[i].abi_IsInput != 0;
            const int32_t ch = infos[i].abi_Channel;
            if (ch < 0 || ch >= (in ? inputs_ : outputs_)) {
                // Takes back the ports already registered in this call, so a failure leaves no
                // partial set behind.
                DisposeBuffers();
                return kAsioErrBadParameter;
            }
            char name[32];
            std::snprintf(name, sizeof name, "%s_%d", in ? "in" : "out", ch + 1);
            jack_port_t* port = gJack.port_register(client_, name, JACK_DEFAULT_AUDIO_TYPE,
                                                    in ? JackPortIsInput : JackPortIsOutput, 0);
            if (!port) {
                DisposeBuffers();
                return kAsioErrNoMemory;
            }
            Channel c;
            c.input = in;
            c.channel = ch;
            c.port = port;
            c.memory.assign(size_t(frames) * 2, 0.0f);
            channels_.push_back(std::move(c));
            // These pointers stay good while the channel exists: the sample vector is never
            // resized, and moving a Channel keeps its heap block. With 256 frames, half 0 starts
            // at float 0 and half 1 at float 256.
            infos[i].abi_Buffers[0] = channels_.back().memory.data();
            infos[i].abi_Buffers[1] = channels_.back().memory.data() + frames;
        }
        // The struct is copied, so the caller's own may go away, but whatever ac_User points to
        // must outlive the running client.
        callbacks_ = *cb;
        return kAsioOk;
    }
    int32_t DisposeBuffers() override {
        // Process must have stopped using the ports and memory before they are released below.
        if (active_) Stop();
        for (auto& c : channels_)
            if (client_ && c.port) gJack.port_unregister(client_, c.port);
        channels_.clear();
        return kAsioOk;
    }
    int32_t ControlPanel() override { return kAsioErrNotPresent; }
    int32_t Future(int32_t, void*) override { return kAsioErrNotSupported; }
    int32_t OutputReady() override { return kAsioErrNotPresent; }
    int32_t LostBuffers() override { return lost_.load(); }

    // Inside a destructor the call resolves to this class's own Exit, so deleting the driver also
    // closes a client left open.
    ~JackDriver() override { Exit(); }

private:
    struct Channel {
        bool input = false;
        int32_t channel = 0;
        jack_port_t* port = nullptr;
        std::vector<float> memory;  // two halves
    };

    // Counts the null-terminated list and clamps it to 2..128: no hardware ports give 2, 8 give 8,
    // 200 give 128. The lower limit means a channel can exist without a hardware port behind it.
    int32_t CountPhysical(unsigned long flags) {
        const char** ports = gJack.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
        int32_t n = 0;
        if (ports) {
            while (ports[n]) ++n;
            // The array belongs to the caller and has to go back through JACK's own free function.
            gJack.free_(ports);
        }
        return std::min(std::max(n, 2), kMaxJackChannels);
    }

    void ConnectPhysical() {
        const char** playback = gJack.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
        const char** capture = gJack.get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
        // Steps through the list from the start, because its length is unknown and channel i may
        // lie past the terminating null; indexing directly could read beyond the end.
        auto at = [](const char** list, int32_t i) -> const char* {
            if (!list) return nullptr;
            for (int32_t k = 0; k <= i; ++k)
                if (!list[k]) return nullptr;
            return list[i];
        };
        for (auto& c : channels_) {
            const char* other = at(c.input ? capture : playback, c.channel);
            // A channel without a hardware counterpart stays unconnected but is still processed.
            if (!other) continue;
            // jack_connect takes the source first: the hardware port for our inputs, our own port
            // for outputs.
            if (c.input) gJack.connect(client_, other, gJack.port_name(c.port));
            else gJack.connect(client_, gJack.port_name(c.port), other);
        }
        if (playback) gJack.free_(playback);
        if (capture) gJack.free_(capture);
    }

    // thread: the server's process thread. Allocates nothing.
    static int Process(jack_nframes_t nframes, void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        const int32_t n = static_cast<int32_t>(nframes);
        // A half holds only frames_ samples, so a longer period is cut to that. With 256 frames
        // and a period of 512, 256 samples are copied and the other 256 of each output are zeroed.
        const int32_t use = std::min(n, d->frames_);
        if (!d->running_.load(std::memory_order_acquire)) {
            // Port buffers are not cleared by JACK, so outputs must be zeroed or they could play
            // leftover data. Index and position stand still meanwhile.
            for (auto& c : d->channels_)
                if (!c.input) std::memset(gJack.port_get_buffer(c.port, nframes), 0, sizeof(float) * nframes);
            return 0;
        }
        // The frame time at which this cycle began; consecutive cycles differ by exactly one
        // period unless some were skipped.
        const jack_nframes_t now = gJack.last_frame_time(d->client_);
        // Example with periods of 256: last 1000, now 1768 gives a difference of 768, and (768 -
        // 256) / 256 = 2 lost periods. The subtraction is unsigned, so it stays right when the
        // frame counter wraps.
        if (d->haveLast_ && now - d->lastFrame_ > nframes)
            d->lost_.fetch_add(static_cast<int32_t>((now - d->lastFrame_ - nframes) / nframes), std::memory_order_relaxed);
        d->lastFrame_ = now;
        d->haveLast_ = true;
        const int32_t index = d->index_;
        for (auto& c : d->channels_)
            if (c.input)
                std::memcpy(c.memory.data() + size_t(index) * d->frames_, gJack.port_get_buffer(c.port, nframes),
                            sizeof(float) * use);
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
        d->bufferTimeNs_.store(ns, std::memory_order_release);
        AsioTime t = {};
        t.at_Flags = kAsioSamplePositionValid | kAsioSystemTimeValid | kAsioSampleRateValid;
        // Relaxed is enough here, since this thread is the only writer of position_.
        t.at_SamplePosition = d->position_.load(std::memory_order_relaxed);
        t.at_SystemTimeNs = ns;
        t.at_SampleRate = d->rate_;
        // Exactly one of the two callbacks runs. It must finish within the period, because the
        // output is taken from the same half as soon as it returns.
        if (d->callbacks_.ac_BufferSwitchTimeInfo)
            d->callbacks_.ac_BufferSwitchTimeInfo(d->callbacks_.ac_User, &t, index, 1);
        else
            d->callbacks_.ac_BufferSwitch(d->callbacks_.ac_User, index, 1);
        for (auto& c : d->channels_) {
            if (c.input) continue;
            auto* out = static_cast<float*>(gJack.port_get_buffer(c.port, nframes));
            std::memcpy(out, c.memory.data() + size_t(index) * d->frames_, sizeof(float) * use);
            if (use < n) std::memset(out + use, 0, sizeof(float) * (n - use));
        }
        // Alternates 0, 1, 0, 1, in step with the half the host was just told to use.
        d->index_ = index ^ 1;
        // Advances by the full period, even if fewer samples were copied, so the position keeps to
        // the server's frames.
        d->position_.fetch_add(n, std::memory_order_release);
        return 0;
    }
    // Adds to the same counter as the gap check in Process; the increment is atomic because JACK
    // may report from another thread.
    static int Xrun(void* arg) {
        static_cast<JackDriver*>(arg)->lost_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // Called by JACK when the server goes away. It only stops the callbacks and tells the host;
    // closing the client is left to Exit.
    static void Shutdown(void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        d->running_ = false;
        if (d->callbacks_.ac_Message) d->callbacks_.ac_Message(d->callbacks_.ac_User, 3, 0);  // reset request
    }

    jack_client_t* client_ = nullptr;
    double rate_ = 0;
    int32_t frames_ = 0, inputs_ = 0, outputs_ = 0;
    std::vector<Channel> channels_;
    AsioCallbacks callbacks_ = {};
    char error_[124] = "";
    // Tells Process whether to call the host; written by the ui thread and by Shutdown.
    std::atomic<bool> running_{false};
    // Whether the client is activated; used only by the ui-thread methods, so it needs no atomic.
    bool active_ = false;
    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> bufferTimeNs_{0};
    std::atomic<int32_t> lost_{0};
    // Used only by Process, like haveLast_, which keeps the very first period from being measured
    // against 0.
    jack_nframes_t lastFrame_ = 0;
    bool haveLast_ = false;
    int32_t index_ = 0;
};

} // namespace

// The object has no contact with the server until Init; the caller releases it through
// AsioUnloadDriver.
AsioDriver* NewJackDriver() { return new JackDriver; }

} // namespace audio
} // namespace plat
