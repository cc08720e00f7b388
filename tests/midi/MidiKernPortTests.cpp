// The engine on real ports: on a private JACK server (dummy backend, real time) a job's events
// reach another client's MIDI port, exact and in order; on the ALSA sequencer where one exists.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "JackMidiRecorder.h"
#include "JackServer.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"
#include "support/WaitUntil.h"

namespace {

using MidiRecorder = JackMidiRecorder;

// A sending client: once told to go, the runs go out in one cycle, each at its own frame, the
// first cycle its port is connected in (a connection made just before may take effect a cycle
// later, and what is written before it is lost).
class MidiSender {
public:
    bool Open(const char* name, std::vector<std::vector<uint8_t>> runs) {
        runs_ = std::move(runs);
        lib_ = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return false;
        auto open = reinterpret_cast<decltype(&jack_client_open)>(dlsym(lib_, "jack_client_open"));
        auto reg = reinterpret_cast<decltype(&jack_port_register)>(dlsym(lib_, "jack_port_register"));
        auto setProcess = reinterpret_cast<decltype(&jack_set_process_callback)>(dlsym(lib_, "jack_set_process_callback"));
        auto activate = reinterpret_cast<decltype(&jack_activate)>(dlsym(lib_, "jack_activate"));
        getBuffer_ = reinterpret_cast<decltype(&jack_port_get_buffer)>(dlsym(lib_, "jack_port_get_buffer"));
        clear_ = reinterpret_cast<decltype(&jack_midi_clear_buffer)>(dlsym(lib_, "jack_midi_clear_buffer"));
        write_ = reinterpret_cast<decltype(&jack_midi_event_write)>(dlsym(lib_, "jack_midi_event_write"));
        close_ = reinterpret_cast<decltype(&jack_client_close)>(dlsym(lib_, "jack_client_close"));
        connected_ = reinterpret_cast<decltype(&jack_port_connected)>(dlsym(lib_, "jack_port_connected"));
        jack_status_t status;
        client_ = open(name, JackNoStartServer, &status);
        if (!client_) return false;
        port_ = reg(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        setProcess(client_, &MidiSender::Process, this);
        return port_ && activate(client_) == 0;
    }
    void Go() { go_.store(true); }
    ~MidiSender() {
        if (client_) close_(client_);
    }

private:
    static int Process(jack_nframes_t frames, void* self) {
        auto* s = static_cast<MidiSender*>(self);
        void* buffer = s->getBuffer_(s->port_, frames);
        s->clear_(buffer);
        if (!s->go_.load() || s->sent_ || s->connected_(s->port_) == 0) return 0;
        for (size_t i = 0; i < s->runs_.size(); ++i)
            s->write_(buffer, jack_nframes_t(10 * i), s->runs_[i].data(), s->runs_[i].size());
        s->sent_ = true;
        return 0;
    }
    std::vector<std::vector<uint8_t>> runs_;
    std::atomic<bool> go_{false};
    bool sent_ = false;
    void* lib_ = nullptr;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    decltype(&jack_port_get_buffer) getBuffer_ = nullptr;
    decltype(&jack_midi_clear_buffer) clear_ = nullptr;
    decltype(&jack_midi_event_write) write_ = nullptr;
    decltype(&jack_client_close) close_ = nullptr;
    decltype(&jack_port_connected) connected_ = nullptr;
};

// The port tables are built once a process, at their first call: every case brings both
// peers up before it asks, so whichever case comes first in a process lists both.
struct Peers {
    bool Open() {
        return recorder.Open("korrecorder") &&
               sender.Open("korsender", {{0x90, 60, 100}, {62, 90}, {0xF0, 0x7D, 1, 2, 0xF7}, {0x80, 0xF8, 60, 0}});
    }
    // Our output port that reaches the recorder; -1 when none is listed.
    static int32_t RecorderOut() {
        for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
            if (std::string(plat::midi::OutPortName(i)) == "korrecorder:in") return i;
        return -1;
    }
    // That port, opened; the error code of a refused open goes to *error (-2: not listed).
    static plat::midi::MidiOut* OpenRecorderOut(int32_t* error) {
        const int32_t device = RecorderOut();
        *error = -2;
        return device < 0 ? nullptr : plat::midi::OpenOut(device, error);
    }
    MidiRecorder recorder;
    MidiSender sender;
};

TEST(MidiKernJack, AJobReachesAnotherClientExactAndInOrder) {
    JackServer server(1024, 48000);  // a long period: a loaded machine keeps up
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    Peers peers;
    ASSERT_TRUE(peers.Open());
    MidiRecorder& recorder = peers.recorder;
    const int32_t device = Peers::RecorderOut();
    ASSERT_GE(device, 0);
    EXPECT_EQ(plat::midi::OutPortKind(device), plat::midi::PortKind::Jack);

    ASSERT_EQ(InitMidiEngine(0), 1);
    ASSERT_EQ(initMidiDevice(device, kMidiDevCounted), 0);
    const PositionLimits limits = {1000, 0, 1000, 1};
    ASSERT_EQ(startMidiTimer(&limits), 0);
    std::vector<MidiJobEvent> events;
    for (uint16_t i = 0; i < 20; ++i)
        events.push_back({{0, 0, uint16_t(200 + 10 * i), 0}, uint32_t(0x90 | (60 + i) << 8 | (i % 2 ? 0 : 100) << 16), 0});
    ASSERT_GT(startMidiJob(int32_t(events.size()), 0, events.data(), device), 0);
    ASSERT_TRUE(kortest::WaitUntil([&] { return recorder.Events().size() >= events.size(); }));
    stopMidi();

    const std::vector<MidiRecorder::Event> got = recorder.Events();
    ASSERT_EQ(got.size(), events.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t m = events[i].mje_Message;
        EXPECT_EQ(got[i].bytes, (std::vector<uint8_t>{uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)})) << i;
        // Never before the one in front (how close to 10 ms apart is the jitter benchmark's to
        // measure: on a loaded machine a late clock puts several in one frame).
        if (i) {
            EXPECT_GE(got[i].frame, got[i - 1].frame) << i;
        }
    }
    closeMidiDevice(device, kMidiDevCounted);
}

// A message due cycles ahead holds back those queued after it, even ones stamped earlier:
// a port's messages leave in the order they were sent.
TEST(MidiKernJack, AMessageDueInALaterCycleIsNotOvertaken) {
    JackServer server(1024, 48000);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    Peers peers;
    ASSERT_TRUE(peers.Open());
    MidiRecorder& recorder = peers.recorder;
    int32_t error = -1;
    plat::midi::MidiOut* out = Peers::OpenRecorderOut(&error);
    ASSERT_NE(out, nullptr) << error;
    const uint64_t now = plat::midi::NowNs();
    const uint8_t later[] = {0x90, 70, 100}, sooner[] = {0x90, 72, 100}, after[] = {0x80, 70, 0};
    ASSERT_TRUE(plat::midi::Send(out, later, 3, now + 200000000ull));  // some ten periods on
    ASSERT_TRUE(plat::midi::Send(out, sooner, 3, now));
    ASSERT_TRUE(plat::midi::Send(out, after, 3, now + 200000000ull));
    ASSERT_TRUE(kortest::WaitUntil([&] { return recorder.Events().size() >= 3; }));
    plat::midi::CloseOut(out);
    const std::vector<MidiRecorder::Event> got = recorder.Events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 70, 100}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, 72, 100}));
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{0x80, 70, 0}));
    EXPECT_GE(got[1].frame, got[0].frame);
    EXPECT_GE(got[2].frame, got[1].frame);
}

std::mutex g_inLock;
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> g_in;
void TakeIn(void*, int32_t, const plat::midi::MidiInMessage& m) {
    std::lock_guard<std::mutex> g(g_inLock);
    g_in.push_back({m.im_StampNs, {m.im_Bytes, m.im_Bytes + m.im_Count}});
}

// Another client's output is an input: its events arrive parsed, in order, stamped on our clock
// (a real-time byte written in the middle of a note comes out before it).
void SenderReachesOurInput(MidiSender& sender) {
    {
        std::lock_guard<std::mutex> g(g_inLock);
        g_in.clear();
    }
    int32_t input = -1;
    for (int32_t i = 0; i < plat::midi::InPortCount(); ++i)
        if (std::string(plat::midi::InPortName(i)) == "korsender:out") input = i;
    ASSERT_GE(input, 0);
    EXPECT_EQ(plat::midi::InPortKind(input), plat::midi::PortKind::Jack);
    int32_t error = -1;
    plat::midi::MidiIn* in = plat::midi::OpenIn(input, TakeIn, nullptr, &error);
    ASSERT_NE(in, nullptr) << error;
    const uint64_t before = plat::midi::NowNs();
    sender.Go();
    ASSERT_TRUE(kortest::WaitUntil([&] {
        std::lock_guard<std::mutex> g(g_inLock);
        return g_in.size() >= 5;
    }));
    plat::midi::CloseIn(in);
    std::lock_guard<std::mutex> g(g_inLock);
    const std::vector<std::vector<uint8_t>> expected = {
        {0x90, 60, 100}, {0x90, 62, 90}, {0xF0, 0x7D, 1, 2, 0xF7}, {0xF8}, {0x80, 60, 0}};
    ASSERT_EQ(g_in.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_in[i].second, expected[i]) << i;
        EXPECT_GE(g_in[i].first + 50000000ull, before) << i;
        if (i) { EXPECT_GE(g_in[i].first, g_in[i - 1].first) << i; }
    }
}

TEST(MidiKernJack, AnotherClientsMessagesArriveParsedAndInOrder) {
    JackServer server(1024, 48000);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    Peers peers;
    ASSERT_TRUE(peers.Open());
    SenderReachesOurInput(peers.sender);
}

// The server the ports were listed on went away and another came up (a restart): the ports,
// matched by name, open on the new one, both ways. Our client went with the old server, and
// libjack frees such a client once another one opens.
TEST(MidiKernJack, AfterARestartThePortsOpenOnTheNewServer) {
    {
        JackServer first(1024, 48000);
        ASSERT_TRUE(first.Running()) << "no JACK server: " << first.Reason();
        Peers peers;
        ASSERT_TRUE(peers.Open());
        // Alone in its process, the case builds the tables here, on this server.
        ASSERT_GT(plat::midi::InPortCount(), 0);
    }
    JackServer second(1024, 48000);
    ASSERT_TRUE(second.Running()) << "no JACK server: " << second.Reason();
    Peers peers;
    ASSERT_TRUE(peers.Open());
    MidiRecorder& recorder = peers.recorder;
    int32_t error = -1;
    plat::midi::MidiOut* out = Peers::OpenRecorderOut(&error);
    ASSERT_NE(out, nullptr) << error;
    const uint8_t note[] = {0x90, 64, 101};
    EXPECT_TRUE(plat::midi::Send(out, note, 3, plat::midi::NowNs()));
    EXPECT_TRUE(kortest::WaitUntil([&] { return !recorder.Events().empty(); }));
    plat::midi::CloseOut(out);
    const std::vector<MidiRecorder::Event> got = recorder.Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 64, 101}));
    SenderReachesOurInput(peers.sender);
}

TEST(MidiKernAlsa, TheSequencersThroughPortOpensAndTakesEvents) {
    if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq)";
    int32_t device = -1;
    for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
        if (plat::midi::OutPortKind(i) == plat::midi::PortKind::Alsa &&
            std::string(plat::midi::OutPortName(i)).find("Midi Through") != std::string::npos)
            device = i;
    if (device < 0) GTEST_SKIP() << "the sequencer has no Midi Through port (snd-seq-dummy not loaded)";
    ASSERT_EQ(InitMidiEngine(0), 1);
    ASSERT_EQ(initMidiDevice(device, kMidiDevCounted), 0);
    const MidiJobEvent ev = {{0, 0, 0, 0}, 0x403C90, 0};
    EXPECT_EQ(playEvent(&ev, device), 0);
    EXPECT_EQ(closeMidiDevice(device, kMidiDevCounted), 0);
    EXPECT_EQ(playEvent(&ev, device), -1);
}

// The tables are built once a process; a new set of virtual ports (a test's set-up after
// another's) replaces the old in them while none of their ports is open, and starts empty.
TEST(MidiPortTable, ANewSetOfVirtualPortsIsListedWhileNoPortIsOpen) {
    const auto indexOf = [](const std::string& name) {
        for (int32_t i = 0; i < plat::midi::OutPortCount(); ++i)
            if (plat::midi::OutPortName(i) == name) return i;
        return -1;
    };
    const char* first[] = {"Virtual A"};
    plat::midi::VirtualSetPorts(first, 1);
    const int32_t a = indexOf("Virtual A");
    ASSERT_GE(a, 0);
    int32_t error = -1;
    plat::midi::MidiOut* port = plat::midi::OpenOut(a, &error);
    ASSERT_NE(port, nullptr) << error;
    const uint8_t note[] = {0x90, 60, 100};
    ASSERT_TRUE(plat::midi::Send(port, note, 3, 0));
    const char* second[] = {"Virtual B"};
    plat::midi::VirtualSetPorts(second, 1);
    EXPECT_EQ(indexOf("Virtual A"), a) << "a port of the table is open";
    EXPECT_EQ(indexOf("Virtual B"), -1);
    plat::midi::CloseOut(port);

    plat::midi::VirtualSetPorts(second, 1);
    EXPECT_EQ(indexOf("Virtual A"), -1);
    const int32_t b = indexOf("Virtual B");
    ASSERT_GE(b, 0);
    std::vector<plat::midi::VirtualMessage> got(4);
    EXPECT_EQ(plat::midi::VirtualTakeOutput(a, got.data(), 4), 0) << "what the old port kept went with it";
    EXPECT_EQ(plat::midi::VirtualTakeOutput(b, got.data(), 4), 0);
}

// The clock on its own thread: a reset, a flush and a close return only once the clock has
// applied them, so nothing of the dropped jobs reaches the port afterwards.
TEST(MidiKernClockThread, ResetFlushAndCloseTakeEffectAtATickBoundary) {
    const char* names[] = {"Loop"};
    plat::midi::VirtualSetPorts(names, 1);
    ASSERT_EQ(InitMidiEngine(0), 1);
    ASSERT_EQ(initMidiDevice(0, kMidiDevCounted), 0);
    const PositionLimits limits = {1000, 0, 1000, 1};
    ASSERT_EQ(startMidiTimer(&limits), 0);
    std::vector<plat::midi::VirtualMessage> got(512);
    auto take = [&] { return plat::midi::VirtualTakeOutput(0, got.data(), int32_t(got.size())); };
    auto ticks = [] {
        EngineStatus s;
        while (checkMidiPlayback(&s) == 2) {
        }
        return s.es_TickCount;
    };
    auto waitTicks = [&](uint32_t n) {
        const uint32_t from = ticks();
        return kortest::WaitUntil([&] { return ticks() - from >= n; });
    };
    const MidiJobEvent every[] = {{{0, 0, 0xFFFF, 0}, 0x3C90, 0}};  // once a tick while it loops
    for (int i = 0; i < 8; ++i) ASSERT_GT(startMidiJob(1, kMidiJobLoop, every, 0), 0);
    ASSERT_TRUE(waitTicks(5));
    resetMidiJobs();
    take();
    ASSERT_TRUE(waitTicks(10));
    EXPECT_EQ(take(), 0);

    const MidiJobEvent later[] = {{{0, 0xFFFF, 999, 0}, 0x7F3C90, 0}, {{0, 0xFFFF, 999, 0}, 0x3C80, 0}};
    ASSERT_GT(startMidiJob(2, kMidiJobLoop, later, 0), 0);
    flushAllJobs();  // the note-off only, at once
    ASSERT_EQ(take(), 1);
    EXPECT_EQ(got[0].vm_Bytes[0], 0x80);

    for (int i = 0; i < 8; ++i) startMidiJob(1, kMidiJobLoop, every, 0);
    ASSERT_TRUE(waitTicks(5));
    EXPECT_EQ(closeMidiDevice(0, kMidiDevCounted), 0);
    take();
    ASSERT_TRUE(waitTicks(10));
    EXPECT_EQ(take(), 0);  // the jobs wait for the device
    EXPECT_EQ(stopMidi(), 0);
}

}  // namespace
