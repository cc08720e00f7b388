// Recording through a private JACK server (dummy backend) in the driver role: a second
// client plays a ramp into the program's input ports; the take holds the ramp without a gap.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "RecordFixture.h"
#include "engine/devices/AsioHost.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/JackServer.h"

namespace rectest {
namespace {

int16_t JackRamp(int64_t n, int32_t channel) { return int16_t((n + channel * 1000) % 32768); }

struct Writer {
    plat::AsioDriver* d = nullptr;
    plat::AsioBufferInfo b[2] = {{0, 0, {}}, {0, 1, {}}};
    std::atomic<int64_t> next{0};
    // In freewheel the server does not wait for the test's thread to hand record buffers back:
    // the writer holds its cycle while more than a few buffers are unhandled, so the program
    // never runs out of buffers however the machine is loaded (it would drop, as it should).
    std::atomic<bool> pace{false};
    int64_t paceBase = 0;
    int64_t handledBase = 0;
    std::atomic<int64_t> handled{0};
};

class RecordJackTest : public RecordFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RecordJackTest, ARampIntoTheInputPortsIsTakenWithoutGap) {
    const int32_t rate = GetParam();
    JackServer server(256, rate);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    static Writer writer;
    writer.d = nullptr;
    writer.next = 0;
    writer.pace = false;
    writer.handled = 0;
    setenv("KORAVANT_JACK_CLIENT", "korwrite", 1);
    writer.d = plat::AsioLoadDriver("JACK");
    ASSERT_TRUE(writer.d && writer.d->Init(0));
    plat::AsioCallbacks cb = {};
    cb.ac_BufferSwitch = [](void*, int32_t index, int32_t) {
        if (writer.pace) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((writer.next - writer.paceBase) - (writer.handled - writer.handledBase) * kFrames >= 3 * kFrames &&
                   std::chrono::steady_clock::now() < end)
                sched_yield();
        }
        const int64_t next = writer.next;
        for (int32_t c = 0; c < 2; ++c) {
            auto* out = static_cast<float*>(writer.b[c].abi_Buffers[index]);
            for (int32_t i = 0; i < 256; ++i) out[i] = float(JackRamp(next + i, c)) / 32768.0f;
        }
        writer.next = next + 256;
    };
    ASSERT_EQ(writer.d->CreateBuffers(writer.b, 2, 256, &cb), plat::kAsioOk);
    ASSERT_EQ(writer.d->Start(), plat::kAsioOk);

    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    DeviceSettings d = IoSettings;
    std::strcpy(d.AsioDriverName, "JACK");
    d.Flags4 = kFlags4AsioMode;
    IO_ApplyDeviceSettings(d);
    AsioPlayPairs = {};
    AsioRecordPairs = {};
    ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1);
    ASSERT_EQ(IO_GetAsioSampleRate(), rate);
    BuildRecordDeviceMap();
    ASSERT_TRUE(server.Connect("korwrite:out_1", "korhost:in_1"));
    ASSERT_TRUE(server.Connect("korwrite:out_2", "korhost:in_2"));
    // The freewheel client opens now, so that turning freewheel on after the start is one request.
    ASSERT_TRUE(server.Freewheel(false));

    RecordUnit* u = &RecordUnits[0];
    SampleInfo* take = MakeTake("jack.wav", 2, 16, rate);
    SetUnitTake(u, 0, take, projects_[0].get());
    ASSERT_TRUE(StartUnit(u, rate, kRkAlways | kRkFile | kRkStereo, 1, 12));
    EXPECT_EQ(u->ru_Handle, plat::kReservedWaveHandle);
    IO_MarkRecordStart(nullptr, 0);
    ASSERT_TRUE(server.Freewheel(true));
    writer.handledBase = writer.handled = u->ru_NextSequence;
    writer.paceBase = writer.next;
    writer.pace = true;
    constexpr int32_t kBuffers = 60;
    const bool recorded = kortest::WaitUntil([&] { return u->ru_NextSequence > kBuffers; },
                                             [&] {
                                                 DispatchRecordBuffers();
                                                 writer.handled = u->ru_NextSequence;
                                             });
    writer.pace = false;
    EXPECT_TRUE(server.Freewheel(false));
    Stop(u);
    IO_CloseAsioDriver();
    writer.d->Stop();
    writer.d->Exit();
    plat::AsioUnloadDriver(writer.d);
    ASSERT_TRUE(recorded);

    const std::vector<uint8_t> data = WavData(PathOf(take));
    ASSERT_GE(data.size(), size_t(kBuffers) * kFrames * 4);
    auto value = [&](size_t frame, int32_t c) { return int16_t(data[4 * frame + 2 * c] | data[4 * frame + 2 * c + 1] << 8); };
    // Silence until the connection holds, then the ramp frame by frame.
    size_t first = 0;
    const size_t frames = data.size() / 4;
    while (first < frames && value(first, 0) == 0 && value(first, 1) == 0) ++first;
    ASSERT_LT(first, size_t(kFrames) * 8);
    const int64_t k = value(first, 0);
    size_t bad = frames;
    for (size_t f = first; f < frames && bad == frames; ++f)
        if (value(f, 0) != JackRamp(k + int64_t(f - first), 0) || value(f, 1) != JackRamp(k + int64_t(f - first), 1))
            bad = f;
    EXPECT_EQ(bad, frames) << "the ramp breaks at frame " << bad << " of " << frames;
    EXPECT_EQ(std::atoll(Shell("soxi -s '" + PathOf(take) + "'").c_str()), int64_t(frames));
}

INSTANTIATE_TEST_SUITE_P(Rates, RecordJackTest, ::testing::Values(44100, 48000));

}  // namespace
}  // namespace rectest
