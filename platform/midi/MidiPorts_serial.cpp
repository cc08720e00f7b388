// Serial MIDI ports: raw MIDI bytes on terminal devices (a MIDI interface on a serial line, a
// surface on a USB serial adapter). The devices and their rate come from the panel's profile,
// [Serial MIDI] "Ports" (paths separated by ';') and "Baud" (31,250 unless set); each path is
// one output and one input, shown by its path. A writer thread per output sends each message
// at its stamp; a reader thread per input hands the bytes to the layer's parser.
#include <poll.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Serial.h"
#include "platform/midi/MidiBackend.h"

namespace plat {
namespace midi {
namespace {

constexpr uint32_t kMidiBaud = 31250;

struct SerialConfig {
    std::vector<std::string> paths;
    uint32_t baud = kMidiBaud;
};

const SerialConfig& Config() {
    static const SerialConfig* config = [] {
        auto* c = new SerialConfig;
        const std::string profile = plat::ConfigFolder() + "KorControlpanel.ini";
        char text[2048] = {};
        plat::IniGetString(profile.c_str(), "Serial MIDI", "Ports", "", text, int(sizeof text));
        std::string all = text;
        for (size_t start = 0; start <= all.size();) {
            const size_t end = std::min(all.find(';', start), all.size());
            std::string path = all.substr(start, end - start);
            while (!path.empty() && path.back() == ' ') path.pop_back();
            while (!path.empty() && path.front() == ' ') path.erase(0, 1);
            if (!path.empty() && c->paths.size() < 16) c->paths.push_back(path);  // as many as there are lines
            start = end + 1;
        }
        const int32_t baud = plat::IniGetInt(profile.c_str(), "Serial MIDI", "Baud", int32_t(kMidiBaud));
        if (baud > 0) c->baud = uint32_t(baud);
        return c;
    }();
    return *config;
}

// One terminal per path, shared by its output and input (the device is opened for us alone).
struct Line {
    SerialDevice device;
    int32_t users = 0;
};
std::mutex gLineLock;
Line gLines[16];

SerialDevice* AcquireLine(int32_t ref, int32_t* error) {
    const SerialConfig& c = Config();
    if (ref < 0 || ref >= int32_t(c.paths.size())) {
        *error = 2;
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(gLineLock);
    Line& line = gLines[ref];
    if (line.users == 0) {
        if (!line.device.Open(c.paths[size_t(ref)], nullptr)) {
            *error = 2;
            return nullptr;
        }
        if (!line.device.ApplyRawRate(c.baud)) {
            line.device.Close();
            *error = 3;
            return nullptr;
        }
    }
    ++line.users;
    return &line.device;
}

void ReleaseLine(int32_t ref) {
    std::lock_guard<std::mutex> hold(gLineLock);
    if (ref < 0 || ref >= 16 || gLines[ref].users == 0) return;
    if (--gLines[ref].users == 0) gLines[ref].device.Close();
}

void Nap(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

// The thread of an open port over its line; the line is held while the thread may use it.
class LineThread {
public:
    ~LineThread() { Stop(); }
    template <class Body>
    bool Start(int32_t ref, int32_t* error, Body body) {
        device_ = AcquireLine(ref, error);
        if (!device_) return false;
        ref_ = ref;
        run_ = true;
        thread_ = std::thread(body);
        return true;
    }
    void Stop() {
        if (run_.exchange(false) && thread_.joinable()) thread_.join();
        if (device_) ReleaseLine(ref_);
        device_ = nullptr;
    }
    bool Running() const { return run_.load(std::memory_order_acquire); }
    SerialDevice* Device() const { return device_; }

private:
    SerialDevice* device_ = nullptr;
    int32_t ref_ = -1;
    std::atomic<bool> run_{false};
    std::thread thread_;
};

class SerialOut : public MidiOut {
public:
    ~SerialOut() override { line_.Stop(); }
    uint64_t Delay() const override { return 0; }
    bool Start(int32_t ref, int32_t* error) {
        // A byte takes 10 bits on the line.
        writeMsPerByte_ = 10000.0 / double(Config().baud);
        return line_.Start(ref, error, [this] { Run(); });
    }

private:
    void Run() {
        MidiCell cell;
        while (line_.Running()) {
            if (!ring.Pop(&cell)) {
                Nap(500000);
                continue;
            }
            // Sent at its stamp: a message for later waits (while the port stays open).
            while (line_.Running() && cell.stamp > NowNs() && !SteppedClockOn()) Nap(200000);
            uint32_t written = 0;
            const uint64_t timeoutMs = uint64_t(double(cell.count) * writeMsPerByte_ * 3) + 100;
            if (!line_.Device()->Write(cell.bytes, cell.count, timeoutMs, &written) || written != cell.count)
                dropped.fetch_add(1, std::memory_order_relaxed);
        }
    }

    LineThread line_;
    double writeMsPerByte_ = 0.32;
};

class SerialIn : public MidiIn {
public:
    ~SerialIn() override { line_.Stop(); }
    bool Start(int32_t ref, int32_t* error) { return line_.Start(ref, error, [this] { Run(); }); }
    void Stop() { line_.Stop(); }

private:
    void Run() {
        uint8_t bytes[512];
        while (line_.Running()) {
            pollfd p{line_.Device()->Fd(), POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready <= 0) continue;
            // A device that hung up gives nothing more; its reader only waits for the close.
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                Nap(20000000);
                continue;
            }
            uint32_t n = 0;
            if (line_.Device()->Read(bytes, sizeof bytes, &n) && n > 0) Queue(bytes, n, NowNs());
        }
    }

    LineThread line_;
};

}  // namespace

void SerialList(std::vector<BackendPort>& out) {
    const SerialConfig& c = Config();
    for (size_t i = 0; i < c.paths.size(); ++i) out.push_back({c.paths[i], PortKind::Serial, int32_t(i)});
}

MidiOut* SerialOpen(int32_t ref, int32_t* error) {
    auto port = std::make_unique<SerialOut>();
    if (!port->Start(ref, error)) return nullptr;
    return port.release();
}

void SerialClose(MidiOut* port) { delete port; }

void SerialInList(std::vector<BackendPort>& out) { SerialList(out); }

MidiIn* SerialInOpen(int32_t ref, int32_t* error) {
    auto port = std::make_unique<SerialIn>();
    if (!port->Start(ref, error)) return nullptr;
    return port.release();
}

void SerialInClose(MidiIn* port) {
    if (auto* serial = dynamic_cast<SerialIn*>(port)) serial->Stop();
}

}  // namespace midi
}  // namespace plat
