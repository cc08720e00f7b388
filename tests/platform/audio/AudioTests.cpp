// The audio stand-ins: the virtual device in both roles, ALSA's "null" device, a JACK client
// on a private dummy server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AsioDriver.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/audio/WaveDevice.h"
#include "platform/audio/JackServer.h"
#include "platform/base/TempDir.h"
#include "platform/base/Thread.h"
#include "support/AllocationCount.h"
#include "support/WaitUntil.h"

using namespace plat;

namespace {

// One callback as it arrived. The flags are copied at that moment, because the header itself may
// change later.
struct Completion {
    uint32_t message;
    WaveHeader* header;
    uint32_t flags;
};
// Guards gDone, which callbacks fill, possibly from a device's own thread, while the test reads
// it.
std::mutex gLock;
std::vector<Completion> gDone;

// Callback shared by most tests. It records each message, not just finished buffers, and accepts a
// null header by storing flags of 0. gDone outlives a single test, so it has to be cleared before
// a test counts on it.
void Record(WaveHandle, uint32_t message, uintptr_t, WaveHeader* h) {
    std::lock_guard<std::mutex> g(gLock);
    gDone.push_back({message, h, h ? h->wh_Flags : 0});
}
// Returns a copy in order of arrival, so the caller can inspect it without holding the lock. Its
// size also serves to count messages, such as open and close.
std::vector<WaveHeader*> DoneHeaders(uint32_t message) {
    std::lock_guard<std::mutex> g(gLock);
    std::vector<WaveHeader*> v;
    for (auto& c : gDone)
        if (c.message == message) v.push_back(c.header);
    return v;
}

// The derived fields follow from the arguments: 2 channels of 16 bits give a block of 4 bytes, and
// at 44100 Hz 176400 bytes a second. Odd sizes are not refused here, so a test can build a format
// for the device to refuse.
WaveFormat Pcm(int32_t channels, int32_t rate, int32_t bits) {
    WaveFormat f = {};
    f.wf_FormatTag = kWaveFormatPcm;
    f.wf_Channels = uint16_t(channels);
    f.wf_SamplesPerSec = uint32_t(rate);
    f.wf_BitsPerSample = uint16_t(bits);
    f.wf_BlockAlign = uint16_t(channels * bits / 8);
    f.wf_AvgBytesPerSec = f.wf_BlockAlign * f.wf_SamplesPerSec;
    return f;
}

// Buffers of 16-bit stereo frames whose samples count up from `first`.
struct Buffers {
    // The count runs on from one buffer to the next, so swapped or repeated buffers show up in the
    // output. With 4 buffers of 4096 frames the second starts at 8193. Each header points into
    // data, so this object must outlive any use of its buffers by the device.
    Buffers(int32_t count, int32_t frames, int16_t first = 1) : data(count), headers(count) {
        int16_t v = first;
        for (int32_t i = 0; i < count; ++i) {
            data[i].resize(size_t(frames) * 2);
            for (auto& s : data[i]) s = v++;
            headers[i] = {};
            headers[i].wh_Data = reinterpret_cast<char*>(data[i].data());
            headers[i].wh_BufferLength = uint32_t(frames * 4);
        }
    }
    std::vector<std::vector<int16_t>> data;
    std::vector<WaveHeader> headers;
};

// First in the file: nothing is configured yet, so this is the device the program plays
// through. It plays in real time for as long as the program runs; keeping what it played
// would grow without end.
TEST(VirtualBuiltIn, PlaysWithoutKeepingTheOutput) {
    SelectWaveBackend(WaveBackend::Virtual);
    const WaveFormat f = Pcm(2, 44100, 16);
    WaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Record, 0, 0), kWaveOk);
    Buffers b(1, 512);
    WaveOutPrepareHeader(h, &b.headers[0]);
    ASSERT_EQ(WaveOutWrite(h, &b.headers[0]), kWaveOk);
    // This device runs on its own clock, so the test waits for the flag. 512 frames take about 12
    // ms at 44100 Hz.
    EXPECT_TRUE(kortest::WaitUntil([&] { return (b.headers[0].wh_Flags & kWhdrDone) != 0; }));
    EXPECT_TRUE(VirtualTakeOutput(0).empty());
    WaveOutClose(h);
    // Drops the messages recorded here so that they do not count in a later test.
    std::lock_guard<std::mutex> g(gLock);
    gDone.clear();
}

// One virtual device whose clock moves only when a test calls VirtualStep, which makes completions
// and positions exact. Device 0 is the only valid number, and it runs at 44100 Hz.
class VirtualWave : public ::testing::Test {
protected:
    void SetUp() override {
        SelectWaveBackend(WaveBackend::Virtual);
        VirtualDeviceConfig c;
        c.vd_Stepped = 1;
        c.vd_Rate = 44100;
        VirtualSetWaveDevices(&c, 1);
        // Throws away any output kept from an earlier test.
        VirtualTakeOutput(0);
        std::lock_guard<std::mutex> g(gLock);
        gDone.clear();
    }
    WaveFormat f = Pcm(2, 44100, 16);
};

// gCountHeap is the gate and gHeapCalls the count. They are atomic because allocations can come
// from any thread, and relaxed order is enough since no other data depends on them.
std::atomic<int32_t> gCountHeap{0}, gHeapCalls{0};
// The global object below installs the hook while the program's globals are built, before any test
// runs. The hook stays in place, so outside the gated stretch it must count nothing.
struct HeapHook {
    HeapHook() {
        kortest::SetAllocationHook([] {
            if (gCountHeap.load(std::memory_order_relaxed)) gHeapCalls.fetch_add(1, std::memory_order_relaxed);
        });
    }
} gHeapHook;

// The room for the kept output is made at open: the clock only copies into it.
TEST_F(VirtualWave, KeepingTheOutputAllocatesNothingOnTheClock) {
    WaveHandle h = 0;
    // An empty callback instead of Record, because Record appends to a vector and its own
    // allocations would be counted during the steps.
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, [](WaveHandle, uint32_t, uintptr_t, WaveHeader*) {}, 0, 0), kWaveOk);
    Buffers b(4, 4096);
    for (auto& hdr : b.headers) {
        ASSERT_EQ(WaveOutPrepareHeader(h, &hdr), kWaveOk);
        ASSERT_EQ(WaveOutWrite(h, &hdr), kWaveOk);
    }
    gHeapCalls = 0;
    gCountHeap = 1;
    // Each step plays exactly one buffer of 4096 frames.
    for (int32_t i = 0; i < 4; ++i) VirtualStep(4096);
    gCountHeap = 0;
    // Checked after the gate is closed, so that allocations by the test framework stay out of the
    // count.
    EXPECT_EQ(gHeapCalls.load(), 0);
    const std::vector<uint8_t> out = VirtualTakeOutput(0);
    // 4 buffers of 4096 frames at 4 bytes a frame make 65536 bytes.
    ASSERT_EQ(out.size(), size_t(4) * 4096 * 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(out.data() + size_t(i) * 4096 * 4, b.data[i].data(), 4096 * 4), 0) << i;
    WaveOutClose(h);
}

TEST_F(VirtualWave, SteppedClockCompletesBuffersInOrderWithPositions) {
    WaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Record, 7, 0), kWaveOk);
    Buffers b(3, 100);
    for (auto& hdr : b.headers) {
        ASSERT_EQ(WaveOutPrepareHeader(h, &hdr), kWaveOk);
        ASSERT_EQ(WaveOutWrite(h, &hdr), kWaveOk);
        EXPECT_TRUE(hdr.wh_Flags & kWhdrInQueue);
    }
    // A buffer still in the queue belongs to the device, so unpreparing it is refused.
    EXPECT_EQ(WaveOutUnprepareHeader(h, &b.headers[0]), kWaveErrStillPlaying);

    // 150 frames finish the first buffer of 100 and half of the second. VirtualStep returns the
    // number of buffers completed, here 1, while the position counts all 150 frames.
    EXPECT_EQ(VirtualStep(150), 1);
    WaveTime t = {kTimeSamples, 0};
    ASSERT_EQ(WaveOutGetPosition(h, &t), kWaveOk);
    EXPECT_EQ(t.wt_Value, 150u);
    t = {kTimeBytes, 0};
    WaveOutGetPosition(h, &t);
    // The same position in bytes: 150 frames of 4 bytes.
    EXPECT_EQ(t.wt_Value, 600u);

    // Only 150 frames are left, so the position stops at 300 although the step asks for 1000.
    EXPECT_EQ(VirtualStep(1000), 2);  // runs dry after the third
    t = {kTimeSamples, 0};
    WaveOutGetPosition(h, &t);
    EXPECT_EQ(t.wt_Value, 300u);
    auto done = DoneHeaders(kWomDone);
    ASSERT_EQ(done.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i], &b.headers[i]);
        EXPECT_EQ(b.headers[i].wh_Flags & (kWhdrDone | kWhdrInQueue), kWhdrDone);
    }
    std::vector<uint8_t> out = VirtualTakeOutput(0);
    // Three buffers of 400 bytes and nothing more: the part of the step after the queue ran dry
    // adds no silence to the kept output.
    ASSERT_EQ(out.size(), 3u * 400);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(out.data() + i * 400, b.data[i].data(), 400), 0);
    EXPECT_EQ(WaveOutClose(h), kWaveOk);
    EXPECT_EQ(DoneHeaders(kWomOpen).size(), 1u);
    EXPECT_EQ(DoneHeaders(kWomClose).size(), 1u);
}

TEST_F(VirtualWave, DeviceVolumeScalesWhatItPlaysPerChannel) {
    WaveOutCaps caps;
    ASSERT_EQ(WaveOutGetDevCaps(0, &caps), kWaveOk);
    EXPECT_EQ(caps.wc_Support & (kWaveCapsVolume | kWaveCapsLrVolume), kWaveCapsVolume | kWaveCapsLrVolume);
    uint32_t volume = 0;
    ASSERT_EQ(WaveOutGetVolume(0, &volume), kWaveOk);
    EXPECT_EQ(volume, 0xFFFFFFFFu) << "full volume leaves the samples alone";
    // The low 16 bits are the left channel and the high 16 bits the right.
    ASSERT_EQ(WaveOutSetVolume(0, 0x0000FFFFu), kWaveOk);  // left full, right silent
    WaveOutGetVolume(0, &volume);
    EXPECT_EQ(volume, 0x0000FFFFu);
    EXPECT_EQ(WaveOutSetVolume(7, 0), kWaveErrBadDevice);
    WaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Record, 0, 0), kWaveOk);
    // Two stereo frames, with left and right equal so that any difference in the output comes from
    // the volume.
    std::vector<int16_t> frames = {1000, 1000, -2000, -2000};
    WaveHeader hdr{};
    hdr.wh_Data = reinterpret_cast<char*>(frames.data());
    hdr.wh_BufferLength = 8;
    WaveOutPrepareHeader(h, &hdr);
    ASSERT_EQ(WaveOutWrite(h, &hdr), kWaveOk);
    EXPECT_EQ(VirtualStep(2), 1);
    WaveOutClose(h);
    // The volume is set by device number, not by handle, so it is put back to full here. The
    // output taken below was scaled when it was played and still shows the silent right channel.
    WaveOutSetVolume(0, 0xFFFFFFFFu);
    std::vector<uint8_t> out = VirtualTakeOutput(0);
    ASSERT_EQ(out.size(), 8u);
    int16_t v[4];
    std::memcpy(v, out.data(), 8);
    EXPECT_EQ(v[0], 1000);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], -2000);
    EXPECT_EQ(v[3], 0);
}

TEST_F(VirtualWave, PauseHoldsAndResetHandsEverythingBack) {
    WaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Record, 0, 0), kWaveOk);
    Buffers b(2, 64);
    for (auto& hdr : b.headers) {
        WaveOutPrepareHeader(h, &hdr);
        WaveOutWrite(h, &hdr);
    }
    WaveOutPause(h);
    // A paused device completes nothing, even though the step is long enough for a whole buffer.
    EXPECT_EQ(VirtualStep(64), 0);
    WaveOutRestart(h);
    // Half of the first buffer, so the reset meets one buffer partly played and one not begun.
    // Both must come back, in the order they were queued.
    EXPECT_EQ(VirtualStep(32), 0);
    ASSERT_EQ(WaveOutReset(h), kWaveOk);
    auto done = DoneHeaders(kWomDone);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], &b.headers[0]);
    // Starts at 99 so that the 0 expected below must have been written by the call.
    WaveTime t = {kTimeSamples, 99};
    WaveOutGetPosition(h, &t);
    EXPECT_EQ(t.wt_Value, 0u);
    // Only the 32 frames after the restart were played. The paused step added nothing, and the
    // reset did not discard what was kept.
    EXPECT_EQ(VirtualTakeOutput(0).size(), 32u * 4);
    WaveOutClose(h);
}

// A reset hands back what is queued and returns only once the buffer the clock's thread was
// reporting meanwhile has been reported too: nothing comes back after it.
TEST_F(VirtualWave, ResetReturnsAfterTheBufferBeingReported) {
    // Lets the test stop the clock's thread inside a callback. inside tells that the callback has
    // been entered, release lets it go on, and reported counts the buffers whose callback is
    // nearly finished.
    struct Held {
        Event inside{true}, release{true};
        std::atomic<int32_t> reported{0};
    } held;
    // It captures nothing and reaches held through the user value given at open.
    auto report = [](WaveHandle, uint32_t message, uintptr_t user, WaveHeader* hdr) {
        auto* h = reinterpret_cast<Held*>(user);
        if (message != kWomDone) return;
        // Only buffer 0 waits here; buffer 1 is reported straight through. The wait has a time
        // limit, so a failing test ends instead of hanging.
        if (hdr->wh_User == 0) {
            h->inside.Set();
            h->release.Wait(kortest::kEventWaitMs);
        }
        // Counted after the wait, so the first buffer is missing from the count for as long as it
        // is held.
        h->reported.fetch_add(1);
    };
    WaveHandle h = 0;
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, report, reinterpret_cast<uintptr_t>(&held), 0), kWaveOk);
    Buffers b(2, 64);
    for (int32_t i = 0; i < 2; ++i) {
        b.headers[i].wh_User = uintptr_t(i);
        WaveOutPrepareHeader(h, &b.headers[i]);
        WaveOutWrite(h, &b.headers[i]);
    }
    // Needs its own thread, because the callback blocks inside VirtualStep until the test releases
    // it.
    auto clock = std::async(std::launch::async, [] { return VirtualStep(64); });
    ASSERT_TRUE(held.inside.Wait(kortest::kEventWaitMs));
    // Takes the count at the moment the reset returns. If the reset did not wait for the held
    // callback, it could return 1 instead of 2.
    auto reset = std::async(std::launch::async, [&] {
        WaveOutReset(h);
        return held.reported.load();
    });
    // The queued buffer comes back from the reset while the first is still being reported.
    EXPECT_TRUE(kortest::WaitUntil([&] { return held.reported.load() == 1; }));
    held.release.Set();
    EXPECT_EQ(reset.get(), 2);
    // The step finished one buffer itself; the other was handed back by the reset.
    EXPECT_EQ(clock.get(), 1);
    WaveOutClose(h);
}

TEST_F(VirtualWave, RefusalsAndBadCalls) {
    WaveHandle h = 0;
    // One format with the wrong rate, one with too many channels and one with an unsupported
    // sample size.
    WaveFormat other = Pcm(2, 48000, 16), wide = Pcm(4, 44100, 16), odd = Pcm(2, 44100, 12);
    EXPECT_EQ(WaveOutOpen(&h, 0, &other, Record, 0, 0), kWaveErrBadFormat);
    // With kWaveQuery the call only asks whether the format would do, so it needs neither a place
    // for the handle nor a callback.
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &wide, nullptr, 0, kWaveQuery), kWaveErrBadFormat);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &odd, nullptr, 0, kWaveQuery), kWaveErrBadFormat);
    EXPECT_EQ(WaveOutOpen(nullptr, 0, &f, nullptr, 0, kWaveQuery), kWaveOk);
    EXPECT_EQ(WaveOutOpen(&h, 5, &f, Record, 0, 0), kWaveErrBadDevice);
    // The handle is judged first: the null header does not change the error.
    EXPECT_EQ(WaveOutWrite(12345, nullptr), kWaveErrBadHandle);
    ASSERT_EQ(WaveOutOpen(&h, 0, &f, Record, 0, 0), kWaveOk);
    Buffers b(1, 16);
    EXPECT_EQ(WaveOutWrite(h, &b.headers[0]), kWaveErrUnprepared);
    EXPECT_EQ(WaveInAddBuffer(h, &b.headers[0]), kWaveErrBadHandle);  // an output handle
    WaveOutClose(h);
    // The handle is no longer valid after the first close, so a second close reports it as bad.
    EXPECT_EQ(WaveOutClose(h), kWaveErrBadHandle);
}

// Writes a 16-bit WAV whose samples count up.
void WriteRampWav(const std::string& path, int32_t channels, int32_t frames) {
    std::vector<int16_t> s(size_t(frames) * channels);
    // For 2000 samples the ramp goes from -5000 to 997, well inside 16 bits, and no two samples
    // are equal, so a shift by even one sample is seen.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i * 3 - 5000);
    FILE* fp = std::fopen(path.c_str(), "wb");
    // Writes the bytes as they lie in memory, which matches the little-endian WAV layout on a
    // little-endian machine.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, fp); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, fp); };
    // The 36 covers the rest of the header after this size field: 4 for "WAVE", 24 for the format
    // chunk and 8 for the head of the data chunk. With 2000 samples the field holds 4036.
    std::fwrite("RIFF", 1, 4, fp); u32(uint32_t(36 + s.size() * 2)); std::fwrite("WAVEfmt ", 1, 8, fp);
    u32(16); u16(1); u16(uint16_t(channels)); u32(44100); u32(44100u * 2 * channels); u16(uint16_t(2 * channels)); u16(16);
    std::fwrite("data", 1, 4, fp); u32(uint32_t(s.size() * 2));
    std::fwrite(s.data(), 2, s.size(), fp);
    std::fclose(fp);
}

TEST_F(VirtualWave, InputFromWavFileFillsHeadersAndStopReturnsThePartOne) {
    TempDir dir;
    const std::string wav = dir / "in.wav";
    WriteRampWav(wav, 2, 1000);
    VirtualDeviceConfig c;
    c.vd_Stepped = 1;
    std::snprintf(c.vd_InputWav, sizeof c.vd_InputWav, "%s", wav.c_str());
    // Replaces the device the fixture made with one that reads its input from the file.
    VirtualSetWaveDevices(&c, 1);
    WaveHandle h = 0;
    ASSERT_EQ(WaveInOpen(&h, 0, &f, Record, 0, 0), kWaveOk);
    std::vector<int16_t> got(2 * 300 * 2, 0);
    WaveHeader hdr[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Buffer 1 starts 600 samples in, which is 300 stereo frames, so the two buffers lie end
        // to end in got.
        hdr[i].wh_Data = reinterpret_cast<char*>(got.data() + i * 600);
        hdr[i].wh_BufferLength = 300 * 4;
        WaveInPrepareHeader(h, &hdr[i]);
        WaveInAddBuffer(h, &hdr[i]);
    }
    EXPECT_EQ(VirtualStep(300), 0);  // not started
    WaveInStart(h);
    // 400 frames fill the first buffer of 300 and put 100 in the second. Only the full one
    // completes; the stop returns the other with 100 frames, or 400 bytes.
    EXPECT_EQ(VirtualStep(400), 1);
    WaveInStop(h);
    auto done = DoneHeaders(kWimData);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(hdr[0].wh_BytesRecorded, 1200u);
    EXPECT_EQ(hdr[1].wh_BytesRecorded, 400u);
    // The ramp must start at its first sample, so the step before WaveInStart used up no input,
    // and it must run on without a gap from one buffer into the next.
    for (int i = 0; i < 400 * 2; ++i) ASSERT_EQ(got[i], int16_t(i * 3 - 5000)) << i;
    WaveInClose(h);
}

TEST(VirtualDriver, SteppedSwitchesAlternateHalvesAndCaptureOutput) {
    VirtualDriverConfig c;
    c.vdc_Stepped = 1;
    c.vdc_BufferFrames = 64;
    c.vdc_Rate = 48000;
    c.vdc_SampleType = kAsioFloat32LSB;
    VirtualSetDriverConfig(c);
    VirtualTakeDriverOutput(0);
    AsioDriver* d = AsioLoadDriver("virtual");
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->Init(0));
    // The first entry is an input channel and the second an output channel. The callback writes to
    // the second one.
    AsioBufferInfo b[2] = {{1, 0, {}}, {0, 0, {}}};
    struct State { std::vector<int32_t> indexes; AsioBufferInfo* b; } st{{}, b};
    AsioCallbacks cb = {};
    cb.ac_User = &st;
    cb.ac_BufferSwitch = [](void* u, int32_t index, int32_t) {
        auto* s = static_cast<State*>(u);
        // Pushed before the samples are computed, so the first switch writes 1/8, the second 2/8
        // and the third 3/8.
        s->indexes.push_back(index);
        auto* out = static_cast<float*>(s->b[1].abi_Buffers[index]);
        for (int i = 0; i < 64; ++i) out[i] = float(s->indexes.size()) / 8.0f;
    };
    ASSERT_EQ(d->CreateBuffers(b, 2, 64, &cb), kAsioOk);
    EXPECT_EQ(d->CreateBuffers(b, 2, 65, &cb), kAsioErrBadParameter);
    // Created again after the refused call, so that the driver has valid buffers when it starts.
    ASSERT_EQ(d->CreateBuffers(b, 2, 64, &cb), kAsioOk);
    ASSERT_EQ(d->Start(), kAsioOk);
    EXPECT_EQ(VirtualDriverStep(3), 3);
    EXPECT_EQ(st.indexes, (std::vector<int32_t>{0, 1, 0}));
    int64_t pos = 0, ns = 0;
    d->GetSamplePosition(&pos, &ns);
    EXPECT_EQ(pos, 192);
    std::vector<float> out = VirtualTakeDriverOutput(0);
    ASSERT_EQ(out.size(), 192u);
    EXPECT_EQ(out[0], 0.125f);
    // The last of 3 times 64 frames, so it comes from the third switch: 3/8.
    EXPECT_EQ(out[191], 0.375f);
    EXPECT_EQ(d->ControlPanel(), kAsioErrNotPresent);
    d->Stop();
    d->Exit();
    AsioUnloadDriver(d);
    EXPECT_EQ(AsioLoadDriver("nonesuch"), nullptr);
}

TEST(AlsaBackend, EnumeratesAndPlaysToTheNullDevice) {
    // The device number depends on what the machine lists, so it is looked up by name and used for
    // both the capabilities and the open.
    int32_t dev = plat::audio::AlsaFindDevice("null", false);
    ASSERT_GE(dev, 0) << "alsa-lib lists no \"null\" PCM (package libasound2-data)";
    SelectWaveBackend(WaveBackend::Alsa);
    EXPECT_GT(WaveOutGetNumDevs(), 0u);
    WaveOutCaps caps;
    ASSERT_EQ(WaveOutGetDevCaps(uint32_t(dev), &caps), kWaveOk);
    EXPECT_GT(std::strlen(caps.wc_Name), 0u);
    WaveFormat f = Pcm(2, 48000, 16);
    WaveHandle h = 0;
    {
        // The inner block ends the lock before the device is opened. Record takes the same mutex,
        // so holding it here could block the callback.
        std::lock_guard<std::mutex> g(gLock);
        gDone.clear();
    }
    int32_t r = WaveOutOpen(&h, uint32_t(dev), &f, Record, 0, 0);
    // The assertion below leaves the test at once, so the virtual backend is selected first for
    // the tests that follow.
    if (r != kWaveOk) SelectWaveBackend(WaveBackend::Virtual);
    ASSERT_EQ(r, kWaveOk) << "alsa-lib cannot open \"null\"";
    Buffers b(3, 1024);
    for (auto& hdr : b.headers) {
        WaveOutPrepareHeader(h, &hdr);
        ASSERT_EQ(WaveOutWrite(h, &hdr), kWaveOk);
    }
    EXPECT_TRUE(kortest::WaitUntil([] { return DoneHeaders(kWomDone).size() >= 3; }));
    auto done = DoneHeaders(kWomDone);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2], &b.headers[2]);
    EXPECT_EQ(WaveOutClose(h), kWaveOk);
    SelectWaveBackend(WaveBackend::Virtual);
}

TEST(JackDriver, SamplesWrittenByOneClientArriveAtAnotherClientsPort) {
    JackServer server(256, 48000);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();

    // One end of the connection. The driver calls back on its own thread, so frames and keep are
    // atomic and got is guarded by m. The callbacks hold a pointer to it, so it must stay in place
    // until its driver is stopped.
    struct Side {
        AsioDriver* d = nullptr;
        AsioBufferInfo b = {};
        std::atomic<int64_t> frames{0};
        std::vector<float> got;
        std::mutex m;
        std::atomic<bool> keep{false};
    };
    Side writer, reader;
    auto open = [](Side& s, const char* client, int32_t isInput, plat::AsioCallbacks cb) {
        // The client name must be set before the driver loads, because both sides load the same
        // driver and the port names used in Connect begin with it.
        setenv("KORAVANT_JACK_CLIENT", client, 1);
        s.d = AsioLoadDriver("JACK");
        if (!s.d || !s.d->Init(0)) return false;
        s.b = {isInput, 0, {}};
        int32_t mn, mx, pref, gran;
        s.d->GetBufferSize(&mn, &mx, &pref, &gran);
        cb.ac_User = &s;
        return s.d->CreateBuffers(&s.b, 1, pref, &cb) == kAsioOk;
    };
    AsioCallbacks wcb = {};
    wcb.ac_BufferSwitch = [](void* u, int32_t index, int32_t) {
        auto* s = static_cast<Side*>(u);
        auto* out = static_cast<float*>(s->b.abi_Buffers[index]);
        // The values run from 1/1024 to 1000/1024. None is 0, so silence cannot pass for signal,
        // and division by 1024 is exact in a float. The 256 is the period the server was started
        // with.
        for (int i = 0; i < 256; ++i) out[i] = float((s->frames + i) % 1000 + 1) / 1024.0f;
        s->frames += 256;
    };
    AsioCallbacks rcb = {};
    rcb.ac_BufferSwitch = [](void* u, int32_t index, int32_t) {
        auto* s = static_cast<Side*>(u);
        auto* in = static_cast<float*>(s->b.abi_Buffers[index]);
        std::lock_guard<std::mutex> g(s->m);
        // The size is checked before a whole period is added, so got ends at 48128 samples: 188
        // periods of 256.
        if (s->keep && s->got.size() < 48000) s->got.insert(s->got.end(), in, in + 256);
    };
    ASSERT_TRUE(open(writer, "korwriter", 0, wcb));
    ASSERT_TRUE(open(reader, "korreader", 1, rcb));
    int32_t in = 0, out = 0;
    writer.d->GetChannels(&in, &out);
    EXPECT_GE(out, 2);
    double rate = 0;
    writer.d->GetSampleRate(&rate);
    EXPECT_EQ(rate, 48000.0);
    // The rate belongs to the server, so a client cannot change it.
    EXPECT_EQ(writer.d->SetSampleRate(44100), kAsioErrNoClock);
    ASSERT_EQ(writer.d->Start(), kAsioOk);
    ASSERT_EQ(reader.d->Start(), kAsioOk);
    ASSERT_TRUE(server.Connect("korwriter:out_1", "korreader:in_1"));
    // From the switch to freewheel on, every period reaches the reader.
    ASSERT_TRUE(server.Freewheel(true));
    // Set only after freewheel is on, so that got holds one unbroken run of periods.
    reader.keep = true;
    EXPECT_TRUE(kortest::WaitUntil([&] {
        std::lock_guard<std::mutex> g(reader.m);
        return reader.got.size() >= 48000;
    }));
    EXPECT_TRUE(server.Freewheel(false));
    writer.d->Stop();
    reader.d->Stop();
    std::lock_guard<std::mutex> g(reader.m);
    ASSERT_GE(reader.got.size(), 48000u);
    // The reader joins the ramp at some unknown point, and its first sample tells where. A first
    // sample of 5/1024 gives k = 4, and value(4) is 5/1024 again.
    const int64_t k = std::lround(reader.got[0] * 1024.0f) - 1;
    auto value = [](int64_t n) { return float(n % 1000 + 1) / 1024.0f; };
    EXPECT_EQ(JackServer::FollowsRamp(reader.got, 0, reader.got.size(), k, value), "");
    writer.d->Exit();
    reader.d->Exit();
    AsioUnloadDriver(writer.d);
    AsioUnloadDriver(reader.d);
}

} // namespace
