// The virtual device in both roles: wave devices with a clock thread or a stepped clock, and
// the "Virtual" low-latency driver.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AsioDriver.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/audio/WaveStream.h"
#include "platform/base/Thread.h"

namespace plat {
namespace audio {
namespace {

// ---------------------------------------------------------------------------------------
// Sample helpers: one frame of doubles in [-1, 1) to and from the device bytes.
double ReadSample(const uint8_t* p, int32_t bits, bool isFloat) {
    // Float samples pass through unscaled, so values beyond [-1, 1) survive here; the integer
    // cases divide by their full scale, and the lowest code becomes exactly -1.
    if (isFloat) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    switch (bits) {
    // 8-bit samples are unsigned with the midpoint at 128, so 128 reads as 0 and 0 reads as -1.
    // The wider integer widths are signed.
    case 8: return (p[0] - 128) / 128.0;
    case 16: return static_cast<int16_t>(p[0] | (p[1] << 8)) / 32768.0;
    case 24: {
        // The three bytes go into the top of a 32-bit word and the signed shift right brings them
        // back down, which extends the sign: FF FF FF becomes 0xFFFFFF00 and then -1, not
        // 16777215.
        int32_t v = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
        return v / 8388608.0;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v / 2147483648.0;
    }
    }
}

// The inverse of ReadSample for the same `bits` and `isFloat`. Integer formats saturate; float
// output is stored as given, without clamping.
void WriteSample(uint8_t* p, int32_t bits, bool isFloat, double x) {
    if (isFloat) {
        float f = static_cast<float>(x);
        std::memcpy(p, &f, 4);
        return;
    }
    double scale = bits == 8 ? 128.0 : bits == 16 ? 32768.0 : bits == 24 ? 8388608.0 : 2147483648.0;
    double v = std::nearbyint(x * scale);
    // Full scale has no positive code: at 16 bits x = 1.0 scales to 32768 and is held at 32767,
    // while -1.0 gives -32768. The clamp has to come before the cast, because converting an
    // out-of-range double to int32_t is undefined.
    v = std::clamp(v, -scale, scale - 1);
    int32_t i = static_cast<int32_t>(v);
    switch (bits) {
    case 8: p[0] = static_cast<uint8_t>(i + 128); break;
    case 16: p[0] = uint8_t(i); p[1] = uint8_t(i >> 8); break;
    case 24: p[0] = uint8_t(i); p[1] = uint8_t(i >> 8); p[2] = uint8_t(i >> 16); break;
    default: std::memcpy(p, &i, 4); break;
    }
}

// A WAV file read whole into doubles.
struct WavData {
    int32_t channels = 0;
    std::vector<double> samples;
};

// The top byte is widened to unsigned first; as a promoted int, a value of 128 or more would be
// shifted into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Walks the RIFF chunks until it meets a data chunk with a usable fmt chunk before it, and
// converts that data to doubles. Returns false when the file can't be opened, isn't RIFF/WAVE or
// holds no such data. The sample rate is not kept, so Generate uses one file frame per device
// frame whatever rate the stream runs at.
bool ReadWav(const char* path, WavData* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) || std::memcmp(all.data() + 8, "WAVE", 4)) return false;
    size_t pos = 12;
    int32_t channels = 0, bits = 0;
    bool isFloat = false;
    while (pos + 8 <= all.size()) {
        uint32_t size = Le32(&all[pos + 4]);
        size_t body = pos + 8;
        // A chunk can claim more bytes than the file has, for example when it was cut short; reads
        // stay within what is there.
        size_t avail = std::min<size_t>(size, all.size() - body);
        if (!std::memcmp(&all[pos], "fmt ", 4) && avail >= 16) {
            uint16_t tag = Le16(&all[body]);
            channels = Le16(&all[body + 2]);
            bits = Le16(&all[body + 14]);
            // An extensible header keeps the real format code in the first two bytes of its
            // subformat field, at offset 24 of the chunk body, so at least 26 bytes must be
            // present before it is read.
            isFloat = tag == kWaveFormatFloat || (tag == kWaveFormatExtensible && avail >= 26 && Le16(&all[body + 24]) == 3);
        } else if (!std::memcmp(&all[pos], "data", 4) && channels > 0 && bits >= 8) {
            int32_t bps = bits / 8;
            // A trailing partial frame is dropped: 1001 bytes of 16-bit stereo give 250 frames,
            // and the last byte is ignored.
            size_t frames = avail / (size_t(bps) * channels);
            out->channels = channels;
            out->samples.resize(frames * channels);
            for (size_t i = 0; i < frames * channels; ++i)
                out->samples[i] = ReadSample(&all[body + i * bps], bits, isFloat);
            return true;
        }
        // RIFF chunks are padded to an even length and the pad byte is not part of the size: a
        // 5-byte chunk is followed by the next one 6 bytes after its body starts.
        pos = body + size + (size & 1);
    }
    return false;
}

void PutLe32(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24); }
void PutLe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// A WAV file written as the device plays; sizes patched at close.
class WavWriter {
public:
    // Writes a plain 44-byte header whose two size fields stay zero until Close fills them in, so
    // the file describes its data correctly only after Close.
    bool Open(const char* path, const WaveFormat& f) {
        file_ = std::fopen(path, "wb");
        if (!file_) return false;
        uint8_t h[44] = {};
        std::memcpy(h, "RIFF", 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLe32(h + 16, 16);
        PutLe16(h + 20, FormatIsFloat(&f) ? kWaveFormatFloat : kWaveFormatPcm);
        PutLe16(h + 22, f.wf_Channels);
        PutLe32(h + 24, f.wf_SamplesPerSec);
        PutLe32(h + 28, f.wf_SamplesPerSec * f.wf_BlockAlign);
        PutLe16(h + 32, f.wf_BlockAlign);
        PutLe16(h + 34, f.wf_BitsPerSample);
        std::memcpy(h + 36, "data", 4);
        std::fwrite(h, 1, 44, file_);
        return true;
    }
    void Write(const void* data, size_t bytes) {
        // Does nothing without an open file, so Capture can call it for streams that have no WAV
        // path. Only blocks written in full are counted towards the sizes that Close records.
        if (file_ && std::fwrite(data, 1, bytes, file_) == bytes) bytes_ += bytes;
    }
    void Close() {
        // Shutdown closes the file and the destructor calls this again; the null check makes the
        // second call do nothing.
        if (!file_) return;
        uint8_t v[4];
        // The RIFF size covers everything after its own 8-byte prefix: the other 36 header bytes
        // plus the data. With 1000 data bytes, offset 4 gets 1036 and offset 40 gets 1000.
        PutLe32(v, static_cast<uint32_t>(bytes_ + 36));
        std::fseek(file_, 4, SEEK_SET);
        std::fwrite(v, 1, 4, file_);
        PutLe32(v, static_cast<uint32_t>(bytes_));
        std::fseek(file_, 40, SEEK_SET);
        std::fwrite(v, 1, 4, file_);
        std::fclose(file_);
        file_ = nullptr;
    }
    ~WavWriter() { Close(); }
private:
    FILE* file_ = nullptr;
    size_t bytes_ = 0;
};

// ---------------------------------------------------------------------------------------
// Configuration and captured output.
std::mutex gConfigLock;
// What the program plays through when nothing was configured: output is not kept, or a
// session would grow the capture (on the clock thread) for as long as it plays.
VirtualDeviceConfig BuiltInDevice() {
    VirtualDeviceConfig c;
    c.vd_KeepOutput = 0;
    return c;
}
VirtualDriverConfig BuiltInDriver() {
    VirtualDriverConfig c;
    c.vdc_KeepOutput = 0;
    return c;
}
std::vector<VirtualDeviceConfig> gDevices(1, BuiltInDevice());
VirtualDriverConfig gDriverConfig = BuiltInDriver();
std::map<uint32_t, std::vector<uint8_t>> gCaptured;
class VirtualStream;
// Output streams that keep what they play, under gConfigLock.
std::vector<VirtualStream*> gKeeping;
std::map<int32_t, std::vector<float>> gDriverCaptured;

// Device volumes (left low word, right high word), applied to what the devices play.
constexpr uint32_t kMaxVolumeDevices = 64;
std::atomic<uint32_t> gVolume[kMaxVolumeDevices];
struct VolumeInit {
    // Atomics with static storage begin at zero, which would mean silence on both sides, so each
    // device is set to full volume before the program plays anything.
    VolumeInit() {
        for (auto& v : gVolume) v = 0xFFFFFFFFu;
    }
} gVolumeInit;

class VirtualStream;
// Guards gStepped, gAdvancing and gAdvancingThread. VirtualStep releases it while a stream
// advances, so completion callbacks can open and close stepped streams.
std::mutex gSteppedLock;
std::vector<VirtualStream*> gStepped;
// The stream a step advances now: a close waits for that step before the stream goes.
VirtualStream* gAdvancing = nullptr;
// Lets Shutdown recognise a close made from a callback inside the step itself, where waiting for
// that step to end would never finish.
std::thread::id gAdvancingThread;
std::condition_variable gAdvanced;
// The stepped clock stands in for a device thread, so a step allocates nothing: it copies the
// streams into a fixed array (opens beyond it are refused).
constexpr size_t kMaxStepped = 256;

VirtualCallHook gCallHook = nullptr;
void* gCallHookUser = nullptr;
// Copies the hook and its user pointer together under the lock and calls after releasing it, so a
// hook may call the configuration functions, which take the same lock.
void CallHook(VirtualCall call, uint32_t device, bool input) {
    VirtualCallHook hook;
    void* user;
    {
        std::lock_guard<std::mutex> g(gConfigLock);
        hook = gCallHook;
        user = gCallHookUser;
    }
    if (hook) hook(user, call, device, input);
}

// Returns a copy, so an open stream keeps the settings it was opened with when the list is
// replaced. An index past the end yields the struct's default values, not an error.
VirtualDeviceConfig DeviceConfig(uint32_t device) {
    std::lock_guard<std::mutex> g(gConfigLock);
    return device < gDevices.size() ? gDevices[device] : VirtualDeviceConfig{};
}

class VirtualStream : public WaveStream {
public:
    VirtualStream(bool input, uint32_t device, const VirtualDeviceConfig& c, const WaveFormat& f, WaveCallback cb,
                  uintptr_t inst)
        : WaveStream(input, f, cb, inst), device_(device), config_(c) {}

    // Acquires what the stream needs and starts its clock last, so the capture room, the WAV file
    // and the input samples are ready before the first Advance. On false some of these may already
    // be in place; OpenStream then calls Shutdown to undo them.
    bool Begin() {
        if (!isInput && config_.vd_OutputWav[0] && !wav_.Open(config_.vd_OutputWav, format)) return false;
        // The default room of 64 << 20 bytes is 67108864; 16-bit stereo at 44100 Hz uses 176400
        // bytes a second, so it lasts about 380 seconds between two calls to VirtualTakeOutput.
        if (!isInput && config_.vd_KeepOutput) {
            // Made here, not on the clock thread: the clock only copies into it.
            capture_.reserve(size_t(std::max(0, config_.vd_KeepBytes)));
            std::lock_guard<std::mutex> g(gConfigLock);
            gKeeping.push_back(this);
        }
        if (isInput && config_.vd_InputWav[0] && !ReadWav(config_.vd_InputWav, &input_)) return false;
        if (config_.vd_Stepped) {
            std::lock_guard<std::mutex> g(gSteppedLock);
            // VirtualStep copies gStepped into an array of kMaxStepped entries without a check of
            // its own; this refusal is what keeps that copy in bounds.
            if (gStepped.size() >= kMaxStepped) return false;
            gStepped.push_back(this);
        } else {
            // Set before the thread exists, since ClockLoop ends at once if it finds this false.
            running_ = true;
            thread_ = std::thread([this] { ClockLoop(); });
        }
        return true;
    }

    // Stops the clock first, then closes the WAV file and hands over the capture, so no Advance
    // can write to either afterwards. Also works on a stream whose Begin failed partway: removing
    // an unregistered stream changes nothing and a thread that never started is not joinable.
    void Shutdown() override {
        CallHook(VirtualCall::Close, device_, isInput);
        if (config_.vd_Stepped) {
            std::unique_lock<std::mutex> g(gSteppedLock);
            // Leaving the list first keeps later steps from picking this stream up; the wait then
            // covers a step already inside Advance on another thread. wait releases gSteppedLock
            // meanwhile, which VirtualStep needs to clear gAdvancing.
            gStepped.erase(std::remove(gStepped.begin(), gStepped.end(), this), gStepped.end());
            gAdvanced.wait(g, [this] { return gAdvancing != this || gAdvancingThread == std::this_thread::get_id(); });
        } else if (thread_.joinable()) {
            {
                // Changed under clockLock_ so that the change can't fall between the loop's test
                // of running_ and its wait, where the notification would be lost.
                std::lock_guard<std::mutex> g(clockLock_);
                running_ = false;
            }
            clockCv_.notify_all();
            thread_.join();
        }
        wav_.Close();
        if (!isInput && config_.vd_KeepOutput) {
            std::lock_guard<std::mutex> g(gConfigLock);
            gKeeping.erase(std::remove(gKeeping.begin(), gKeeping.end(), this), gKeeping.end());
            MoveCaptureLocked();
        }
    }

    // Under gConfigLock: what this stream kept goes to its device's capture.
    void MoveCaptureLocked() {
        std::lock_guard<std::mutex> c(captureLock_);
        auto& v = gCaptured[device_];
        v.insert(v.end(), capture_.begin(), capture_.end());
        capture_.clear();
    }
    uint32_t Device() const { return device_; }

    // Cuts short the idle wait in ClockLoop when there may be new work. A wait for the next period
    // isn't shortened, since its predicate looks only at running_.
    void Wake() override { clockCv_.notify_all(); }

    // The stream is marked not started before its headers go back, and the position returns to
    // zero last. Bytes already captured are left alone.
    int32_t Reset() override {
        CallHook(VirtualCall::Reset, device_, isInput);
        started = false;
        ReturnAll();
        position = 0;
        return kWaveOk;
    }
    int32_t Stop() override {
        started = false;
        // A partly filled header comes back with what it holds.
        WaveHeader* h = nullptr;
        {
            std::lock_guard<std::mutex> g(m);
            // A header that has received nothing yet stays in the queue. The byte count is stored
            // while the header is still the head and headOffset refers to it.
            if (head && headOffset > 0) {
                h = head;
                h->wh_BytesRecorded = headOffset;
                PopHead();
            }
        }
        // Called after m is released, so code run by the completion can use the stream's queue
        // again without deadlock.
        if (h) Complete(h);
        return kWaveOk;
    }

    // Moves `frames` of the clock; returns the headers completed.
    int32_t Advance(int32_t frames) {
        // Recording needs an explicit start, while playback runs whenever headers are queued and
        // it isn't paused.
        if (isInput ? !started.load() : paused.load()) return 0;
        const uint32_t align = format.wf_BlockAlign;
        uint32_t left = static_cast<uint32_t>(frames) * align;
        int32_t completed = 0;
        while (left > 0) {
            WaveHeader* done = nullptr;
            {
                std::lock_guard<std::mutex> g(m);
                if (!head) break;
                uint32_t avail = head->wh_BufferLength - headOffset;
                // Rounded down to whole frames, so a sample group is never split between two
                // steps.
                uint32_t take = std::min(avail, left) / align * align;
                if (take == 0 && avail >= align) take = align;
                // Also reached by the tail of a header that isn't a whole number of frames: 10
                // bytes with 4-byte frames transfer 8, and the next pass finds 2 left. Without
                // this exit the loop would make no progress.
                if (take == 0) {  // a header shorter than one frame: hand it back
                    done = PopHead();
                } else {
                    char* p = head->wh_Data + headOffset;
                    if (isInput) Generate(p, take / align);
                    else {
                        // Volume is applied in the header's own memory and before Capture, so both
                        // the kept bytes and the WAV file hold what the device would play at that
                        // volume.
                        ApplyVolume(reinterpret_cast<uint8_t*>(p), take);
                        Capture(p, take);
                    }
                    headOffset += take;
                    left -= std::min(left, take);
                    // Moves after Generate has run, so a generator sees the index of the first
                    // frame it fills.
                    position += take / align;
                    if (headOffset >= head->wh_BufferLength) {
                        if (isInput) head->wh_BytesRecorded = headOffset;
                        done = PopHead();
                    }
                }
            }
            if (done) {
                // Runs without m held. The next pass takes the lock again and reads the head
                // afresh, so headers queued or removed during the completion are seen.
                Complete(done);
                ++completed;
            }
        }
        return completed;
    }

private:
    void ApplyVolume(uint8_t* p, uint32_t bytes) {
        const uint32_t v = device_ < kMaxVolumeDevices ? gVolume[device_].load() : 0xFFFFFFFFu;
        // Full volume on both sides leaves the bytes exactly as queued, with no trip through
        // doubles.
        if (v == 0xFFFFFFFFu) return;
        const int32_t ch = format.wf_Channels, bits = format.wf_BitsPerSample, bps = bits / 8;
        const bool isFloat = FormatIsFloat(&format) != 0;
        // Low word for even channels, high word for odd ones: 0x8000FFFF plays the left at 1.0 and
        // the right at about 0.5. With more than two channels the pair repeats.
        const double gain[2] = {(v & 0xFFFF) / 65535.0, (v >> 16) / 65535.0};
        for (uint32_t at = 0; at + uint32_t(bps) <= bytes; at += uint32_t(bps)) {
            const int32_t c = int32_t(at / uint32_t(bps)) % ch;
            WriteSample(p + at, bits, isFloat, ReadSample(p + at, bits, isFloat) * gain[c % 2]);
        }
    }

    void Capture(const char* p, uint32_t bytes) {
        if (config_.vd_KeepOutput) {
            std::lock_guard<std::mutex> g(captureLock_);
            // Within the room made at open; what would not fit is dropped, never allocated.
            const size_t n = std::min<size_t>(bytes, capture_.capacity() - capture_.size());
            capture_.insert(capture_.end(), p, p + n);
        }
        // The WAV file has no size limit of its own: it goes on receiving data after the memory
        // capture is full, and also when vd_KeepOutput is off.
        wav_.Write(p, bytes);
    }

    // Sources are tried in order: the WAV file, then the generator, then silence. Called from
    // Advance with m held, so a generator must not call back into this stream's queue.
    void Generate(char* p, uint32_t frames) {
        const int32_t ch = format.wf_Channels, bits = format.wf_BitsPerSample, bps = bits / 8;
        const bool isFloat = FormatIsFloat(&format);
        const int64_t pos = position.load();
        if (!input_.samples.empty()) {
            const size_t fileFrames = input_.samples.size() / input_.channels;
            for (uint32_t i = 0; i < frames; ++i) {
                // The position wraps at the file's length: with a 1000-frame file, stream frame
                // 2300 reads file frame 300.
                size_t fi = static_cast<size_t>((pos + i) % fileFrames);
                for (int32_t c = 0; c < ch; ++c) {
                    // Channels the file lacks repeat its last one, so a mono file feeds both sides
                    // of a stereo stream.
                    double x = input_.samples[fi * input_.channels + std::min(c, input_.channels - 1)];
                    WriteSample(reinterpret_cast<uint8_t*>(p) + (size_t(i) * ch + c) * bps, bits, isFloat, x);
                }
            }
        } else if (config_.vd_Generator) {
            config_.vd_Generator(config_.vd_GeneratorUser, p, static_cast<int32_t>(frames), ch, bits, isFloat, pos);
        } else {
            // Unsigned 8-bit silence is the midpoint 0x80; zero bytes would be the lowest sample
            // value.
            std::memset(p, bits == 8 ? 0x80 : 0, size_t(frames) * format.wf_BlockAlign);
        }
    }

    // Holds clockLock_ except while waiting or advancing. Deadlines are added up from `next` and
    // not from the time of waking, so small delays don't build up: after a late wake the next wait
    // is shorter.
    void ClockLoop() {
        const int32_t period = std::max(16, config_.vd_PeriodFrames);
        // With the default 256 frames at 44100 Hz a step is 5804988 ns, about 5.8 ms.
        const auto step = std::chrono::nanoseconds(int64_t(1e9 * period / format.wf_SamplesPerSec));
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lk(clockLock_);
        while (running_) {
            // Idle devices wait for work instead of ticking.
            bool idle;
            {
                std::lock_guard<std::mutex> g(m);
                idle = !head || (isInput ? !started.load() : paused.load());
            }
            if (idle) {
                // Wake notifies without taking clockLock_, so it can arrive just before this wait
                // begins; the 20 ms limit bounds how long new work then goes unnoticed.
                clockCv_.wait_for(lk, std::chrono::milliseconds(20));
                // The schedule restarts from now; otherwise the idle time would count as lateness
                // and the clock would rush through the first headers to catch up.
                next = std::chrono::steady_clock::now();
                continue;
            }
            next += step;
            clockCv_.wait_until(lk, next, [this] { return !running_; });
            if (!running_) break;
            // Released because Advance runs completion callbacks, and another thread closing the
            // stream must be able to take the lock to clear running_.
            lk.unlock();
            Advance(period);
            lk.lock();
        }
    }

    uint32_t device_;
    VirtualDeviceConfig config_;
    std::vector<uint8_t> capture_;
    // The innermost lock: Capture takes it under m, and MoveCaptureLocked under gConfigLock.
    // Nothing else is locked while it is held.
    std::mutex captureLock_;
    WavWriter wav_;
    WavData input_;
    std::thread thread_;
    // Guards running_ and pairs with clockCv_. The header queue is guarded by m instead.
    std::mutex clockLock_;
    std::condition_variable clockCv_;
    bool running_ = false;
};

uint32_t Count() {
    std::lock_guard<std::mutex> g(gConfigLock);
    return static_cast<uint32_t>(gDevices.size());
}

// The format checks come before the query test, so a query gives the same format answer as a real
// open but creates no stream and calls no hook.
int32_t OpenStream(bool input, WaveStream** out, uint32_t device, const WaveFormat* f, WaveCallback cb,
                   uintptr_t inst, uint32_t flags) {
    VirtualDeviceConfig c = DeviceConfig(device);
    if (f->wf_Channels > c.vd_Channels) return kWaveErrBadFormat;
    if (c.vd_Rate != 0 && static_cast<int32_t>(f->wf_SamplesPerSec) != c.vd_Rate) return kWaveErrBadFormat;
    if (flags & kWaveQuery) return kWaveOk;
    CallHook(VirtualCall::Open, device, input);
    auto* s = new VirtualStream(input, device, c, *f, cb, inst);
    if (!s->Begin()) {
        // Takes back what Begin had registered before the stream is deleted, so gKeeping holds no
        // stale pointer. The Close hook therefore also runs for an open that failed.
        s->Shutdown();
        delete s;
        return kWaveErrFailed;
    }
    *out = s;
    return kWaveOk;
}

// The entries are matched to WaveBackendOps by position alone, playback calls first and recording
// calls after them; they must stay in the order of its members.
const WaveBackendOps kOps = {
    Count,
    [](uint32_t device, WaveOutCaps* caps) -> int32_t {
        VirtualDeviceConfig c = DeviceConfig(device);
        *caps = {};
        CopyName(caps->wc_Name, kWaveNameChars, c.vd_Name);
        caps->wc_Channels = static_cast<uint16_t>(c.vd_Channels);
        caps->wc_Formats = 0xFFFFFFFF;
        // Volume is offered just for devices that have a slot in gVolume, in line with the get and
        // set calls below, which refuse the others.
        caps->wc_Support = kWaveCapsPosition | (device < kMaxVolumeDevices ? kWaveCapsVolume | kWaveCapsLrVolume : 0u);
        return kWaveOk;
    },
    [](WaveStream** s, uint32_t d, const WaveFormat* f, WaveCallback cb, uintptr_t inst, uint32_t flags) {
        return OpenStream(false, s, d, f, cb, inst, flags);
    },
    Count,
    [](uint32_t device, WaveInCaps* caps) -> int32_t {
        VirtualDeviceConfig c = DeviceConfig(device);
        *caps = {};
        CopyName(caps->wc_Name, kWaveNameChars, c.vd_Name);
        CopyName(caps->wc_Driver, kWaveNameChars, "Virtual");
        caps->wc_Channels = static_cast<uint16_t>(c.vd_Channels);
        caps->wc_Formats = 0xFFFFFFFF;
        return kWaveOk;
    },
    [](WaveStream** s, uint32_t d, const WaveFormat* f, WaveCallback cb, uintptr_t inst, uint32_t flags) {
        return OpenStream(true, s, d, f, cb, inst, flags);
    },
    [](uint32_t device, uint32_t* volume) -> int32_t {
        if (device >= kMaxVolumeDevices) return kWaveErrNotSupported;
        *volume = gVolume[device];
        return kWaveOk;
    },
    [](uint32_t device, uint32_t volume) -> int32_t {
        if (device >= kMaxVolumeDevices) return kWaveErrNotSupported;
        gVolume[device] = volume;
        return kWaveOk;
    },
};

// ---------------------------------------------------------------------------------------
// The driver role.
int32_t TypeBytes(int32_t type) {
    switch (type) {
    case kAsioInt16LSB: return 2;
    case kAsioInt24LSB: return 3;
    case kAsioFloat64LSB: return 8;
    case kAsioInt32LSB: case kAsioFloat32LSB: case kAsioInt32LSB16: case kAsioInt32LSB18: case kAsioInt32LSB20:
    case kAsioInt32LSB24: return 4;
    default: return 0;
    }
}

float TypeToFloat(const uint8_t* p, int32_t type) {
    switch (type) {
    case kAsioInt16LSB: return static_cast<float>(ReadSample(p, 16, false));
    case kAsioInt24LSB: return static_cast<float>(ReadSample(p, 24, false));
    case kAsioFloat32LSB: return static_cast<float>(ReadSample(p, 32, true));
    case kAsioFloat64LSB: { double d; std::memcpy(&d, p, 8); return static_cast<float>(d); }
    case kAsioInt32LSB16: case kAsioInt32LSB18: case kAsioInt32LSB20: case kAsioInt32LSB24: {
        // These types hold a 16, 18, 20 or 24-bit value in the low bits of a 32-bit word, so it is
        // shifted up to 32-bit full scale: 16384 in the 16-bit form becomes 1073741824, or 0.5.
        // The shift is done in 64 bits so that larger words don't overflow.
        int shift = type == kAsioInt32LSB16 ? 16 : type == kAsioInt32LSB18 ? 14 : type == kAsioInt32LSB20 ? 12 : 8;
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(double(int64_t(v) << shift) / 2147483648.0);
    }
    default: return static_cast<float>(ReadSample(p, 32, false));
    }
}

class VirtualDriver;
std::vector<AsioInputMonitor> gMonitorRequests;
// Guards gDriver, and VirtualDriverStep holds it through its switches. The monitor requests are
// under gConfigLock instead.
std::mutex gDriverLock;
VirtualDriver* gDriver = nullptr;

class VirtualDriver : public AsioDriver {
public:
    int32_t Init(uintptr_t) override {
        std::lock_guard<std::mutex> g(gConfigLock);
        // Takes a copy, so a later VirtualSetDriverConfig has no effect on this driver until Init
        // runs again.
        c_ = gDriverConfig;
        if (!TypeBytes(c_.vdc_SampleType)) {
            CopyName(error_, 124, "Sample type not supported by the virtual driver");
            return 0;
        }
        rate_ = c_.vdc_Rate;
        return 1;
    }
    void Exit() override { Stop(); DisposeBuffers(); }
    void GetDriverName(char name[32]) override { CopyName(name, 32, "Virtual"); }
    int32_t GetDriverVersion() override { return 1; }
    void GetErrorMessage(char message[124]) override { CopyName(message, 124, error_); }
    int32_t Start() override {
        // There must be buffers and a plain switch callback, even if the time-info callback is the
        // one Switch will use.
        if (infos_.empty() || !callbacks_.ac_BufferSwitch) return kAsioErrBadMode;
        if (running_) return kAsioOk;
        // Set before the thread starts because Loop tests it first. In stepped mode this is all
        // that happens, and VirtualDriverStep then drives Switch.
        running_ = true;
        if (!c_.vdc_Stepped) thread_ = std::thread([this] { Loop(); });
        return kAsioOk;
    }
    int32_t Stop() override {
        if (!running_) return kAsioOk;
        running_ = false;
        // Waits for a switch in progress, so once Stop returns the clock thread no longer touches
        // the buffers or the callbacks.
        if (thread_.joinable()) thread_.join();
        return kAsioOk;
    }
    int32_t GetChannels(int32_t* in, int32_t* out) override { *in = c_.vdc_Inputs; *out = c_.vdc_Outputs; return kAsioOk; }
    int32_t GetLatencies(int32_t* in, int32_t* out) override {
        *in = *out = c_.vdc_BufferFrames;
        return kAsioOk;
    }
    int32_t GetBufferSize(int32_t* mn, int32_t* mx, int32_t* pref, int32_t* gran) override {
        *mn = *mx = *pref = c_.vdc_BufferFrames;
        *gran = 0;
        return kAsioOk;
    }
    // With a fixed rate just the current one is accepted, compared exactly; zero and negative
    // rates are refused either way.
    int32_t CanSampleRate(double r) override { return (!c_.vdc_FixedRate || r == rate_) && r > 0 ? kAsioOk : kAsioErrNoClock; }
    int32_t GetSampleRate(double* r) override { *r = rate_; return kAsioOk; }
    int32_t SetSampleRate(double r) override {
        if (CanSampleRate(r) != kAsioOk) return kAsioErrNoClock;
        // Loop works out its step once as it begins, so a running clock keeps its pace until the
        // next Start, while the time info reports the new rate from the next switch on.
        rate_ = r;
        return kAsioOk;
    }
    int32_t GetSamplePosition(int64_t* frames, int64_t* ns) override {
        *frames = position_.load();
        *ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        return kAsioOk;
    }
    int32_t GetChannelInfo(AsioChannelInfo* info) override {
        int32_t n = info->aci_IsInput ? c_.vdc_Inputs : c_.vdc_Outputs;
        if (info->aci_Channel < 0 || info->aci_Channel >= n) return kAsioErrBadParameter;
        // A channel counts as active when the current buffer set includes it, whether or not the
        // driver is running.
        info->aci_IsActive = 0;
        for (auto& b : infos_)
            if (b.abi_IsInput == info->aci_IsInput && b.abi_Channel == info->aci_Channel) info->aci_IsActive = 1;
        info->aci_Group = 0;
        info->aci_SampleType = c_.vdc_SampleType;
        std::snprintf(info->aci_Name, 32, "Virtual %s %d", info->aci_IsInput ? "In" : "Out", info->aci_Channel + 1);
        return kAsioOk;
    }
    // Replaces the earlier buffer set. The size must equal the configured one, the only size
    // GetBufferSize offers. A bad channel anywhere in the list drops the whole set.
    int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t frames, const AsioCallbacks* cb) override {
        if (running_) return kAsioErrBadMode;
        if (frames != c_.vdc_BufferFrames || count < 0 || !cb) return kAsioErrBadParameter;
        DisposeBuffers();
        const size_t bytes = size_t(frames) * TypeBytes(c_.vdc_SampleType);
        for (int32_t i = 0; i < count; ++i) {
            int32_t n = infos[i].abi_IsInput ? c_.vdc_Inputs : c_.vdc_Outputs;
            if (infos[i].abi_Channel < 0 || infos[i].abi_Channel >= n) {
                DisposeBuffers();
                return kAsioErrBadParameter;
            }
            // One zeroed block holds both halves of a channel: 512 frames of 4 bytes make 2048
            // bytes a half, so the block is 4096 and the second half starts at 2048. The pointers
            // handed out survive growth of memory_, since moving an inner vector keeps its
            // storage.
            memory_.emplace_back(bytes * 2, 0);
            infos[i].abi_Buffers[0] = memory_.back().data();
            infos[i].abi_Buffers[1] = memory_.back().data() + bytes;
            infos_.push_back(infos[i]);
        }
        callbacks_ = *cb;
        return kAsioOk;
    }
    int32_t DisposeBuffers() override {
        // Stops first because Switch walks infos_ and writes into memory_ on the clock thread.
        if (running_) Stop();
        infos_.clear();
        memory_.clear();
        return kAsioOk;
    }
    int32_t ControlPanel() override { return kAsioErrNotPresent; }
    int32_t Future(int32_t selector, void* param) override {
        if (selector != kAsioFutureInputMonitor || !c_.vdc_DirectMonitor) return kAsioErrNotSupported;
        if (!param) return kAsioErrBadParameter;
        std::lock_guard<std::mutex> g(gConfigLock);
        gMonitorRequests.push_back(*static_cast<const AsioInputMonitor*>(param));
        return kAsioOk;
    }
    int32_t OutputReady() override { return kAsioErrNotPresent; }
    int32_t LostBuffers() override { return lost_.load(); }

    // Runs one buffer period: fills the inputs of the current half, calls the program, captures
    // the outputs of the same half, then flips. With 512 frames the first three calls report
    // positions 0, 512 and 1024 and halves 0, 1 and 0. Returns 1 for a switch run, 0 when stopped.
    int32_t Switch() {
        if (!running_) return 0;
        const int32_t frames = c_.vdc_BufferFrames, bps = TypeBytes(c_.vdc_SampleType);
        for (auto& b : infos_) {
            if (!b.abi_IsInput) continue;
            auto* p = static_cast<uint8_t*>(b.abi_Buffers[index_]);
            if (c_.vdc_Generator)
                c_.vdc_Generator(c_.vdc_GeneratorUser, p, frames, b.abi_Channel, c_.vdc_SampleType, position_.load());
            else
                std::memset(p, 0, size_t(frames) * bps);
        }
        AsioTime t = {};
        t.at_Flags = kAsioSamplePositionValid | kAsioSystemTimeValid | kAsioSampleRateValid;
        t.at_SamplePosition = position_.load();
        t.at_SampleRate = rate_;
        GetSamplePosition(&t.at_SamplePosition, &t.at_SystemTimeNs);
        if (callbacks_.ac_BufferSwitchTimeInfo)
            callbacks_.ac_BufferSwitchTimeInfo(callbacks_.ac_User, &t, index_, 1);
        else
            callbacks_.ac_BufferSwitch(callbacks_.ac_User, index_, 1);
        if (c_.vdc_KeepOutput) {
            // Taken after the callback has returned, so the program may call Future from inside
            // it, which needs the same lock.
            std::lock_guard<std::mutex> g(gConfigLock);
            for (auto& b : infos_) {
                if (b.abi_IsInput) continue;
                auto& v = gDriverCaptured[b.abi_Channel];
                auto* p = static_cast<const uint8_t*>(b.abi_Buffers[index_]);
                for (int32_t i = 0; i < frames; ++i) v.push_back(TypeToFloat(p + size_t(i) * bps, c_.vdc_SampleType));
            }
        }
        // Position and half advance only once the callback and the capture are done with them.
        // Start doesn't reset either, so a restarted driver carries on from where it stopped.
        position_ += frames;
        index_ ^= 1;
        return 1;
    }

    ~VirtualDriver() override { Exit(); }

private:
    // Like the wave clock, keeps absolute deadlines, so lateness of up to one step is made up by
    // shorter sleeps.
    void Loop() {
        const auto step = std::chrono::nanoseconds(int64_t(1e9 * c_.vdc_BufferFrames / rate_));
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            next += step;
            std::this_thread::sleep_until(next);
            auto now = std::chrono::steady_clock::now();
            if (now - next > step) {  // the clock fell behind: those buffers are lost
                // With 512 frames at 44100 Hz a step is about 11.6 ms; waking 30 ms late counts 2
                // lost buffers. The schedule then restarts from now, so the missed switches aren't
                // run in a burst.
                lost_ += static_cast<int32_t>((now - next) / step);
                next = now;
            }
            Switch();
        }
    }

    VirtualDriverConfig c_;
    double rate_ = 44100;
    char error_[124] = "";
    std::vector<AsioBufferInfo> infos_;
    std::vector<std::vector<uint8_t>> memory_;
    AsioCallbacks callbacks_ = {};
    // Atomic because Stop clears it on the caller's thread while Loop and Switch read it on the
    // clock thread.
    std::atomic<bool> running_{false};
    std::atomic<int64_t> position_{0};
    std::atomic<int32_t> lost_{0};
    int32_t index_ = 0;
    std::thread thread_;
};

} // namespace

const WaveBackendOps& VirtualWaveOps() { return kOps; }

// The newest driver becomes the one VirtualDriverStep runs. gDriver doesn't own it; the caller
// does.
AsioDriver* NewVirtualDriver() {
    auto* d = new VirtualDriver;
    std::lock_guard<std::mutex> g(gDriverLock);
    gDriver = d;
    return d;
}
void ForgetVirtualDriver(AsioDriver* d) {
    std::lock_guard<std::mutex> g(gDriverLock);
    // An older driver being forgotten must not clear a newer one. Call this before the driver is
    // deleted, or gDriver would be left pointing at freed memory.
    if (gDriver == d) gDriver = nullptr;
}

} // namespace audio

void VirtualSetWaveDevices(const VirtualDeviceConfig* configs, int32_t count) {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    // The entries are copied, so the caller's array can go afterwards. A zero or negative count
    // leaves no devices at all.
    audio::gDevices.assign(configs, configs + std::max(0, count));
}

void VirtualSetCallHook(VirtualCallHook hook, void* user) {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    audio::gCallHook = hook;
    audio::gCallHookUser = user;
}

void VirtualSetDriverConfig(const VirtualDriverConfig& config) {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    audio::gDriverConfig = config;
}

int32_t VirtualStep(int32_t frames) {
    audio::VirtualStream* streams[audio::kMaxStepped];
    size_t n = 0;
    {
        std::lock_guard<std::mutex> g(audio::gSteppedLock);
        // Works from a snapshot, so callbacks can change gStepped during the step. A stream opened
        // meanwhile first moves on the next call.
        for (auto* s : audio::gStepped) streams[n++] = s;
    }
    int32_t completed = 0;
    for (size_t i = 0; i < n; ++i) {
        {
            // A stream closed since the copy is gone, or about to go.
            std::lock_guard<std::mutex> g(audio::gSteppedLock);
            // Checked again for each stream because a callback of an earlier one may have closed
            // it. Marking it as advancing under the same lock leaves no gap in which Shutdown on
            // another thread could miss the step.
            if (std::find(audio::gStepped.begin(), audio::gStepped.end(), streams[i]) == audio::gStepped.end()) continue;
            audio::gAdvancing = streams[i];
            audio::gAdvancingThread = std::this_thread::get_id();
        }
        // Runs without gSteppedLock, since the completion callbacks may open or close streams.
        // gAdvancing has room for one stream, so steps must not overlap on two threads.
        completed += streams[i]->Advance(frames);
        {
            std::lock_guard<std::mutex> g(audio::gSteppedLock);
            // Cleared under the lock before the notification, so a Shutdown waiting for this
            // stream sees the change when it wakes.
            audio::gAdvancing = nullptr;
        }
        audio::gAdvanced.notify_all();
    }
    return completed;
}

int32_t VirtualDriverStep(int32_t buffers) {
    // Held through the whole run, so ForgetVirtualDriver waits until the steps are over. The
    // program's callback must not create or forget a virtual driver from inside a step.
    std::lock_guard<std::mutex> g(audio::gDriverLock);
    int32_t run = 0;
    if (audio::gDriver)
        for (int32_t i = 0; i < buffers; ++i) run += audio::gDriver->Switch();
    return run;
}

std::vector<uint8_t> VirtualTakeOutput(uint32_t device) {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    // Streams still open hand over what they hold first, so the result has the output of closed
    // streams followed by that of open ones. The lock order is gConfigLock, then captureLock_, as
    // in Shutdown.
    for (audio::VirtualStream* s : audio::gKeeping)
        if (s->Device() == device) s->MoveCaptureLocked();
    std::vector<uint8_t> out;
    // The swap leaves an empty entry behind, so the next call returns just what was played since.
    // A device with no capture gives an empty vector.
    out.swap(audio::gCaptured[device]);
    return out;
}

std::vector<AsioInputMonitor> VirtualTakeMonitorRequests() {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    std::vector<AsioInputMonitor> out;
    out.swap(audio::gMonitorRequests);
    return out;
}

std::vector<float> VirtualTakeDriverOutput(int32_t channel) {
    std::lock_guard<std::mutex> g(audio::gConfigLock);
    std::vector<float> out;
    // Switch appends a whole buffer under this same lock, so the result holds complete buffers
    // even while the driver runs.
    out.swap(audio::gDriverCaptured[channel]);
    return out;
}

} // namespace plat
