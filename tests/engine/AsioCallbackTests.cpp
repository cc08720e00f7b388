// The driver's full buffer callback and the monitor matrix on the stepped virtual driver:
// recording from input pairs, monitoring (plain gains, through a track's equalizer, direct
// monitoring requests), the fade-out, silence, lost-buffer detection on a stepped clock, and
// no heap call on the callback's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DSP/equalizers/EqDesign.h"
#include "core/CommandIds.h"
#include "core/ProgramState.h"
#include "core/TestEnv.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordFill.h"
#include "engine/render/RtEqualizer.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/TrackChain.h"
#include "engine/render/VipTrackMix.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "support/AllocationCount.h"
#include "platform/audio/JackServer.h"
#include "support/Services.h"
#include "support/WaitUntil.h"

namespace {

// Set just around the callback body in the heap test, so allocations made by the test's own setup
// are not counted. The flag is process-wide: while it is set, a heap call on another thread would
// count too.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gAllocations{0};
// The comma expression installs the hook during static initialization, before a test body runs.
// The hook itself must not allocate, or it would call itself again.
const bool gHooked = (kortest::SetAllocationHook([] {
                          if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1);
                      }),
                      true);

// Input channel c at frame position p: a distinct value per channel and frame.
float InputValue(int32_t channel, int64_t position) {
    // The values run from -0.03 (channel 0, frame 0) to 0.195 (channel 3, frame 330), far from
    // full scale, so sums of monitored inputs and play data stay below 1.0 in these tests.
    return 0.02f * float(channel + 1) + 0.0005f * float(position % 331) - 0.05f;
}
// Integer inputs: even 16-bit values in the top bits, so halves are exact.
int32_t InputInt16(int32_t channel, int64_t position) { return 2 * (int32_t(position % 1000) * (channel + 1) - 900); }

// The sample depends on channel and absolute frame position alone, not on how the stream is cut
// into buffers. A test can therefore recompute the expected input from the frame index of an
// output or a recording.
void Generator(void*, void* data, int32_t frames, int32_t channel, int32_t type, int64_t position) {
    for (int32_t i = 0; i < frames; ++i) {
        if (type == plat::kAsioFloat32LSB) {
            const float v = InputValue(channel, position + i);
            std::memcpy(static_cast<uint8_t*>(data) + 4 * i, &v, 4);
        } else if (type == plat::kAsioInt32LSB) {
            // The 16-bit value sits in the upper half and the lower 16 bits are zero, so shifting
            // right by 16 gives it back exactly. The largest value for four channels, 6192, still
            // fits after the multiplication.
            const int32_t v = InputInt16(channel, position + i) * 65536;
            std::memcpy(static_cast<uint8_t*>(data) + 4 * i, &v, 4);
        } else {
            const int16_t v = int16_t(InputInt16(channel, position + i));
            std::memcpy(static_cast<uint8_t*>(data) + 2 * i, &v, 2);
        }
    }
}

// Time for the lost-buffer test in nanoseconds. It is a global because the clock seam gets a
// lambda without captures.
int64_t gNowNs = 0;

// A unit the host serves, with its buffers of 16-bit or float samples.
struct Unit {
    // Takes over the global PlayUnits slot and links header, instance and buffer to each other.
    // The sample format follows isFloat: 32-bit float or 16-bit integer.
    Unit(int32_t slot, int32_t pair, int32_t channels, bool isFloat, int32_t buffers, int32_t frames)
        : u(&PlayUnits[slot]) {
        *u = PlayUnit{};
        u->pu_Handle = plat::kReservedWaveHandle;
        u->pu_State = kPuRunning;
        u->pu_Device = pair;
        u->pu_Channels = channels;
        u->pu_SampleFormat = isFloat ? kFmtFloat : kFmt16;
        u->pu_BytesPerSample = isFloat ? 4 : 2;
        u->pu_Bits = isFloat ? 32 : 16;
        u->pu_BufferCount = buffers;
        // Bytes of one interleaved buffer: 256 frames of 16-bit stereo take 256 * 2 * 2 = 1024.
        const int32_t bytes = frames * channels * u->pu_BytesPerSample;
        // All three vectors get their final size before an address is taken. The unit keeps raw
        // pointers into them, so resizing one later would leave those pointers dangling.
        data.resize(size_t(buffers));
        headers.resize(size_t(buffers));
        instances.resize(size_t(buffers));
        for (int32_t i = 0; i < buffers; ++i) {
            data[i].assign(size_t(bytes), 0);
            headers[i] = {};
            headers[i].wh_Data = reinterpret_cast<char*>(data[i].data());
            headers[i].wh_BufferLength = uint32_t(bytes);
            instances[i] = {};
            instances[i].wi_Size = 64;
            instances[i].wi_Unit = u;
            instances[i].wi_Header = &headers[i];
            instances[i].wi_Index = int16_t(i);
            headers[i].wh_User = reinterpret_cast<uintptr_t>(&instances[i]);
            u->pu_Header[i] = &headers[i];
            u->pu_Buffer[i] = headers[i].wh_Data;
            u->pu_Instance[i] = &instances[i];
        }
        // Comes last, when the format, buffer count and headers are in place, so that QueueAll
        // starts from a reset queue.
        IO_AsioResetPlayQueue(u);
    }
    // Clears the global slot, because its pointers lead into vectors that are freed right after. A
    // unit local to a test body goes away before TearDown closes the driver.
    ~Unit() { *u = PlayUnit{}; }
    // The index counts interleaved samples, not frames: in a stereo buffer the right sample of
    // frame 10 is number 21.
    void Set(int32_t buffer, int32_t sample, float v) {
        if (u->pu_SampleFormat == kFmtFloat) std::memcpy(data[buffer].data() + 4 * sample, &v, 4);
        else {
            // Full scale is 32768, so v must stay below 1.0; exactly 1.0 would not fit in 16 bits.
            const int16_t x = int16_t(std::lrint(v * 32768.0f));
            std::memcpy(data[buffer].data() + 2 * sample, &x, 2);
        }
    }
    void QueueAll() {
        for (int32_t i = 0; i < u->pu_BufferCount; ++i) IO_AsioQueuePlayBuffer(u, i);
    }
    // Points into the global PlayUnits array and is not owned; the three vectors below own the
    // memory that the slot refers to.
    PlayUnit* u;
    std::vector<std::vector<uint8_t>> data;
    std::vector<plat::WaveHeader> headers;
    std::vector<WaveInstance> instances;
};

struct Marker {
    ProjektInfo* pi;
    std::string name;
    int32_t position;
};
// These are globals because the service hooks are lambdas without captures. Tests that use the
// lists rely on them being cleared first: gMarkers in SetUp, gRecorded in the test itself.
std::vector<Marker> gMarkers;
std::vector<std::vector<uint8_t>> gRecorded[2];
ProjektInfo* gMixerProject = nullptr;

// Fixture around the global engine state: SetUp prepares a stepped driver with four float inputs
// and outputs and an empty project, and each test adjusts the configuration before calling Open.
// Tracks and project belong to the fixture, so they outlive the driver, which TearDown closes
// first.
class Callback : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        kortest::ResetServices();
        ClearEngineMessages();
        // Saved before anything is changed, since the settings are globals shared with other
        // tests.
        savedPlay = PlaySettings;
        savedDither = DitherMode;
        // Without dither the converted samples are predictable and can be compared exactly or
        // within tiny tolerances.
        DitherMode = kDitherNone;
        config = plat::VirtualDriverConfig{};
        // In stepped mode the tests run the buffer switches themselves through VirtualDriverStep,
        // so the number of callbacks is known.
        config.vdc_Stepped = 1;
        config.vdc_BufferFrames = 256;
        config.vdc_Rate = 48000;
        config.vdc_Inputs = config.vdc_Outputs = 4;
        config.vdc_SampleType = plat::kAsioFloat32LSB;
        config.vdc_Generator = Generator;
        std::strcpy(IoSettings.AsioDriverName, "Virtual");
        IoSettings.Flags4 = kFlags4AsioMode | kFlags4AsioMonitor;
        AsioPlayPairs = {};
        AsioRecordPairs = {};
        // Selects the full callback as the buffer body; TearDown puts the default body back.
        AsioBufferBody = IO_AsioBufferCallback;
        gNowNs = 0;
        gMarkers.clear();
        project = std::make_unique<ProjektInfo>();
        // Starts the project from zero bytes; the kind, rate, master section and track list the
        // tests need are then set on top. The list has to be initialized before AddTrack links
        // into it.
        std::memset(static_cast<void*>(project.get()), 0, sizeof(ProjektInfo));
        project->pi_Kind = kProjektVip;
        project->pi_Rate = 48000;
        InitMasterSection(&project->pi_Master);
        project->pi_Master.ms_Device = 7;  // not an output here: the fader does not scale
        ListInitUnlocked(&project->pi_Tracks, nullptr);
        gMixerProject = project.get();
        // The hook reads the project through a global, which must point to the new project before
        // the driver opens and is nulled again in TearDown.
        svc::mixer::Patch().GetMixerProject = [] { return gMixerProject; };
        PlaySettings.Flags3 |= kFlags3RecordMonitor;
    }
    void TearDown() override {
        // The driver closes before the settings, the project pointer and the services are reset,
        // so that closing still works with the state it was opened with.
        IO_CloseAsioDriver();
        AsioBufferBody = IO_AsioDefaultBufferBody;
        IoSettings.Flags4 = 0x40000;
        IoSettings.AsioDriverName[0] = 0;
        PlaySettings = savedPlay;
        DitherMode = savedDither;
        AsioHost.ah_RecordOn = 0;
        RecordStateFlags = 0;
        gMixerProject = nullptr;
        kortest::ResetServices();
    }
    // Hands the configuration over first, because the driver is loaded with it. The output
    // gathered so far is then taken and dropped, so later takes hold just the frames the test
    // steps: three steps of 256 give 768.
    bool Open() {
        plat::VirtualSetDriverConfig(config);
        if (IO_OpenAsioDriver(0, 0) != 1) return false;
        for (int32_t c = 0; c < 4; ++c) plat::VirtualTakeDriverOutput(c);
        return true;
    }
    // A track monitoring input pair `in` to output pair `out`.
    SampleInfo* AddTrack(int32_t in, int32_t out, int32_t mode) {
        // Each track has its own heap object, so the returned pointer and the list links stay
        // valid when the vector grows.
        tracks.push_back(std::make_unique<SampleInfo>());
        SampleInfo* si = tracks.back().get();
        std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
        InitTrackRtBlock(&si->si_Rt);
        si->si_Channels = 2;
        // Full volume: together with the centred pan left by the zeroing, a stereo track gets the
        // gain 1.0.
        si->si_Volume = si->si_Volume2 = 32767;
        for (RubberBand& b : si->si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        si->si_Flags = kTrackMonitorSwitch;
        si->si_TrackSettings[kTsRecordDevice] = in;
        si->si_TrackSettings[kTsOutputDevice] = out;
        si->si_TrackSettings[kTsInputMode] = mode;
        // The cast relies on the list node being at the very start of SampleInfo. The project's
        // list just links the track; the fixture owns it.
        ListPushBack(&project->pi_Tracks, reinterpret_cast<ListNode*>(si), nullptr);
        return si;
    }
    // Gain of the matrix, or NaN without one.
    static float Gain(int32_t row, int32_t column) {
        // Each acquire is paired with a release, also when no matrix was returned. The gain is
        // copied out in between, because the pointer is to be used only while held.
        const AsioMonitorMatrix* m = IO_AsioAcquireMonitorMatrix();
        // Gains are stored row by row: with four columns, row 2 and column 1 is element 9. NaN
        // equals nothing, so a comparison fails when the matrix is missing or too small.
        const float g = m && row < m->amm_Rows && column < m->amm_Columns ? m->amm_Gain[row * m->amm_Columns + column]
                                                                            : std::nanf("");
        IO_AsioReleaseMonitorMatrix();
        return g;
    }
    static std::vector<std::string> Status() {
        // ShowStatus takes a lambda without captures, which can still reach a static variable. The
        // pointer is set anew on each call and refers to the local vector just while the messages
        // are drained.
        static std::vector<std::string>* texts;
        std::vector<std::string> out;
        texts = &out;
        EngineMessageSink sink;
        sink.ShowStatus = [](int32_t kind, const char* t) { texts->push_back(std::to_string(kind) + " " + t); };
        DrainEngineMessages(sink);
        return out;
    }

    plat::VirtualDriverConfig config;
    PlaybackSettings savedPlay{};
    int32_t savedDither = 0;
    std::unique_ptr<ProjektInfo> project;
    std::vector<std::unique_ptr<SampleInfo>> tracks;
};

// Feeds the interval check directly with made-up times. Each case sits one microsecond on either
// side of a limit, so a changed comparison or rounding shows up.
TEST(AsioIntervals, LostBuffersByTheLongIntervalAndByTheSumOfEight) {
    struct Case {
        const char* name;
        std::vector<int32_t> intervalsUs;
        int32_t lostAt;  // index of the interval counted lost, -1 none
    };
    // 256 frames at 44100 Hz: E = 5805 us, 2E - 100 = 11510, 9E = 52245.
    const Case cases[] = {
        {"one interval of 11510 us", {5805, 11510}, 1},
        {"11509 us is not lost", {5805, 11509, 5805}, -1},
        {"eight of 6531 us sum to 52248", {6531, 6531, 6531, 6531, 6531, 6531, 6531, 6531, 6531}, 8},
        {"eight of 6530 us sum to 52240", {6530, 6530, 6530, 6530, 6530, 6530, 6530, 6530, 6530, 6530}, -1},
    };
    for (const Case& c : cases) {
        AsioIntervalHistory h = {};
        int64_t now = 1000000000;
        EXPECT_EQ(IO_AsioCheckInterval(&h, now, 256, 44100.0), 0) << c.name << ": the first callback";
        int32_t lostAt = -1;
        for (size_t i = 0; i < c.intervalsUs.size(); ++i) {
            now += int64_t(c.intervalsUs[i]) * 1000;
            // Keeps the first loss only, but goes on feeding the history to the end of the case.
            if (IO_AsioCheckInterval(&h, now, 256, 44100.0) && lostAt < 0) lostAt = int32_t(i);
        }
        EXPECT_EQ(lostAt, c.lostAt) << c.name;
    }
}

TEST_F(Callback, LostBufferIsCountedReportedAndMarkedInTheRecording) {
    config.vdc_Rate = 44100;
    ASSERT_TRUE(Open());
    AsioCallbackTestSeam.NowNs = [] { return gNowNs; };
    svc::recording::Patch().AddErrorMarker = [](ProjektInfo* pi, const char* name, int32_t pos) {
        gMarkers.push_back({pi, name, pos});
    };
    // Eight queued buffers outlast the five callbacks, so the queue cannot run dry and the one
    // underrun expected below stems from the lost buffer.
    Unit unit(5, 0, 2, false, 8, 256);
    unit.QueueAll();
    IO_AsioStartPlayback(nullptr, 0);
    RecordUnit& main = RecordUnits[0];
    main = RecordUnit{};
    main.ru_Handle = plat::kReservedWaveHandle;
    main.ru_State = kRuRunning;
    main.ru_Main = 1;
    main.ru_Device = 3;  // no input pair: it records nothing, but owns the recording's markers
    main.ru_Project = project.get();
    // The marker is expected at exactly this record position.
    main.ru_RecordPos = 4410;
    AsioHost.ah_RecordOn = 1;
    RecordStateFlags = kRecordStateActive;
    // The first step only gives the check its starting time, so four intervals are judged. 11509
    // us stays below the limit of 11510 and the last one reaches it: one loss in total. Four
    // intervals are too few for the sum of eight.
    for (int64_t step : {5805, 5805, 11509, 5805, 11510}) {
        gNowNs += step * 1000;
        // One buffer per step, because the clock has to move between two callbacks.
        ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    }
    EXPECT_EQ(AsioHost.ah_LostBuffers, 1);
    EXPECT_EQ(unit.u->pu_Underruns, 1);
    EXPECT_EQ(Status(), std::vector<std::string>{std::to_string(kStatusLostAsioBuffer) + " Lost ASIO Buffer: 1"});
    ASSERT_EQ(gMarkers.size(), 1u);
    EXPECT_EQ(gMarkers[0].pi, project.get());
    EXPECT_EQ(gMarkers[0].name, "E0");
    EXPECT_EQ(gMarkers[0].position, 4410);
    EXPECT_EQ(main.ru_ErrorMarker, 1);
    // Clears the global unit, which still points to the fixture's project.
    main = RecordUnit{};
}

TEST_F(Callback, InputPairsRecordStereoInterleavedAndMonoAsTheMean) {
    config.vdc_SampleType = plat::kAsioInt32LSB;
    ASSERT_TRUE(Open());
    // Copies the bytes as soon as a buffer is posted. wh_User tells the units apart: 1 goes to the
    // first list, 2 to the second.
    svc::recording::Patch().PostRecordBuffer = [](uintptr_t, uintptr_t, plat::WaveHeader* h) {
        for (int32_t k = 0; k < 2; ++k)
            if (h->wh_User == uintptr_t(k + 1))
                gRecorded[k].emplace_back(h->wh_Data, h->wh_Data + h->wh_BytesRecorded);
    };
    struct Setup {
        int32_t pair, channels, bits;
    };
    const Setup setups[2] = {{0, 1, 16}, {1, 2, 32}};  // 24 bits need a 24-bit driver
    // Owns the record buffers. When the outer vector grows, the inner ones are moved and keep
    // their storage, so the pointers in the headers stay valid.
    std::vector<std::vector<char>> memory;
    for (int32_t k = 0; k < 2; ++k) {
        gRecorded[k].clear();
        RecordUnit& u = RecordUnits[setups[k].pair];
        u = RecordUnit{};
        IO_InitRecordFill(&u);
        u.ru_Handle = plat::kReservedWaveHandle;
        u.ru_State = kRuRunning;
        u.ru_Device = setups[k].pair;
        u.ru_Channels = setups[k].channels;
        u.ru_Bits = setups[k].bits;
        u.ru_BytesPerSample = setups[k].bits / 8;
        u.ru_BufferCount = 4;
        // 200 bytes for the mono 16-bit unit and 800 for the stereo 32-bit one. A switch of 256
        // frames is no multiple of 100, so the fill has to carry on across buffer ends.
        u.ru_BufferBytes = 100 * u.ru_BytesPerSample * u.ru_Channels;  // buffers end inside a switch
        for (int32_t i = 0; i < 4; ++i) {
            memory.emplace_back(size_t(u.ru_BufferBytes));
            u.ru_Buffer[i] = memory.back().data();
            u.ru_Header[i].wh_Data = u.ru_Buffer[i];
            u.ru_Header[i].wh_BufferLength = uint32_t(u.ru_BufferBytes);
            u.ru_Header[i].wh_User = uintptr_t(k + 1);
            // The header must be complete by now, since this call makes the buffer available for
            // filling.
            IO_AddRecordBuffer(&u, i);
        }
    }
    RecordingRunning = 1;
    AsioHost.ah_RecordOn = 1;
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    // 256 frames fill two buffers of 100 frames each unit; 56 wait in the third.
    for (int32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(gRecorded[k].size(), 2u) << k;
        const int32_t bps = setups[k].bits / 8, ch = setups[k].channels;
        for (int32_t f = 0; f < 200; ++f)
            for (int32_t c = 0; c < ch; ++c) {
                // Frame 150 is frame 50 of the second buffer; for the right channel in 32-bit
                // stereo its offset is (50 * 2 + 1) * 4 = 404 bytes.
                const uint8_t* p = gRecorded[k][f / 100].data() + size_t((f % 100) * ch + c) * bps;
                int32_t v;
                if (bps == 2) v = int16_t(p[0] | p[1] << 8);
                else std::memcpy(&v, p, 4), v >>= 16;
                const int32_t left = InputInt16(2 * setups[k].pair, f), right = InputInt16(2 * setups[k].pair + 1, f);
                // Both inputs are even, so the mean has no rounding: frame 1 of pair 0 gives
                // (-1798 + -1796) / 2 = -1797.
                const int32_t expect = ch == 1 ? (left + right) / 2 : (c == 0 ? left : right);
                ASSERT_EQ(v, expect) << "unit " << k << " frame " << f << " channel " << c;
            }
    }
    for (int32_t k = 0; k < 2; ++k) {
        // The fill state is reset while the unit still has its fields, and both happen before the
        // buffers in memory are freed.
        IO_ResetRecordFill(&RecordUnits[setups[k].pair]);
        RecordUnits[setups[k].pair] = RecordUnit{};
    }
    RecordingRunning = 0;
}

TEST_F(Callback, MatrixGainsFollowInputModePanVolumeAndMute) {
    ASSERT_TRUE(Open());
    AddTrack(1, 0, kInputMonoSum);
    SampleInfo* panned = AddTrack(0, 1, kInputStereo);
    panned->si_Pan = -16384;
    // Armed and switched to monitoring, yet muted: the mute has to win. It shares output pair 0
    // with the mono sum, so a leak would change the gains expected there.
    SampleInfo* muted = AddTrack(0, 0, kInputStereo);
    muted->si_Flags |= kTrackArmed;
    muted->si_Rt.tr_Flags |= kMixerMute;
    EXPECT_EQ(IO_UpdateAsioMonitorMatrix(project.get(), 1), 4);
    struct Entry {
        int32_t row, column;
        float gain;
    };
    const Entry expect[] = {
        {2, 0, 0.5f}, {2, 1, 0.5f}, {3, 0, 0.5f}, {3, 1, 0.5f},  // mono sum of pair 1 to pair 0
        {0, 2, 1.0f}, {1, 3, 0.5f},                              // pan -16384 halves the right side
    };
    // Checks all 16 cells, so a gain in a wrong place fails as well as a missing one.
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            float want = 0.0f;
            for (const Entry& e : expect)
                if (e.row == r && e.column == c) want = e.gain;
            EXPECT_FLOAT_EQ(Gain(r, c), want) << "row " << r << " column " << c << " (the muted track adds nothing)";
        }
    // A volume below unity scales both rows; without the monitoring bit nothing is built.
    panned->si_Volume = 0;
    IO_RefreshAsioMonitorMatrix(project.get(), 1);
    // The expected gains match (volume + 32768) / 65535: 32767 gives 1.0 and 0 gives 0.500008. On
    // the right side the pan factor 0.5 multiplies it to about 0.25.
    EXPECT_NEAR(Gain(0, 2), 32768.0f / 65535.0f, 1e-6);
    EXPECT_NEAR(Gain(1, 3), 0.5f * 32768.0f / 65535.0f, 1e-6);
    EXPECT_EQ(IO_UpdateAsioMonitorMatrix(nullptr, 1), 0);
    AsioMonitoring = 0;
    EXPECT_EQ(IO_UpdateAsioMonitorMatrix(project.get(), 1), 0);
}

TEST_F(Callback, MonoSumMonitoringReachesTheOutputsWithThePlayDataAdded) {
    ASSERT_TRUE(Open());
    AddTrack(1, 0, kInputMonoSum);
    ASSERT_EQ(IO_UpdateAsioMonitorMatrix(project.get(), 1), 4);
    Unit unit(5, 0, 1, false, 4, 256);  // mono 16-bit: both sides
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t i = 0; i < 256; ++i) unit.Set(b, i, float(b * 256 + i) / 4096.0f);
    unit.QueueAll();
    IO_AsioStartPlayback(nullptr, 0);
    ASSERT_EQ(plat::VirtualDriverStep(3), 3);  // the first buffer is before the play start
    const std::vector<float> l = plat::VirtualTakeDriverOutput(0), r = plat::VirtualTakeDriverOutput(1);
    const std::vector<float> other = plat::VirtualTakeDriverOutput(2);
    ASSERT_EQ(l.size(), 768u);
    for (int32_t i = 0; i < 768; ++i) {
        // Pair 1 is inputs 2 and 3, each at half gain, and the sum goes to both outputs. The
        // monitored part is there from the first callback, while the play data starts 256 frames
        // later.
        const float in = 0.5f * InputValue(2, i) + 0.5f * InputValue(3, i);
        const float play = i < 256 ? 0.0f : float(i - 256) / 4096.0f;
        ASSERT_NEAR(l[i], in + play, 2e-6) << i;
        ASSERT_NEAR(r[i], in + play, 2e-6) << i;
        ASSERT_EQ(other[i], 0.0f) << "pair 1 has neither monitoring nor a unit";
    }
}

TEST_F(Callback, SoftwareMonitoringRunsEachTracksEqualizerOnItsOwnCopy) {
    IoSettings.Flags4 |= kFlags4SoftwareMonitor;
    ASSERT_TRUE(Open());
    SampleInfo* eq = AddTrack(0, 0, kInputStereo);
    // Track equalizers are off by default here, so the bit has to be cleared for the stage to run.
    eq->si_Rt.tr_Flags &= ~kRtEqualizerOff;
    eq->si_Rt.tr_Equalizer.eq_Bands[0] = EqBand{9.0f, 3000.0f, 1.0f, 0};
    DesignEqBands(eq->si_Rt.tr_Equalizer.eq_Bands, eq->si_Rt.tr_Equalizer.eq_States, 4);
    const uint8_t order[] = {kStageEqualizer, kStageVolume, kStagePan, 0};
    std::memcpy(eq->si_Rt.tr_EffectOrder, order, sizeof order);
    // Copied after the bands are designed and before the first callback, so the reference filter
    // starts from the same coefficients and state as the track.
    TrackRtBlock reference = eq->si_Rt;
    AddTrack(0, 0, kInputLeftOnly);  // a second track on the same pair, plain
    // Two stereo tracks make four rows although they share one input pair: with software
    // monitoring the rows are track signals, not driver inputs. The plain track must come through
    // unfiltered.
    ASSERT_EQ(IO_UpdateAsioMonitorMatrix(project.get(), 1), 4);
    EXPECT_FLOAT_EQ(Gain(0, 0), 1.0f) << "row 0: the first track's left signal";
    EXPECT_FLOAT_EQ(Gain(2, 0), 1.0f) << "row 2: the second track's left signal";
    ASSERT_EQ(plat::VirtualDriverStep(4), 4);
    const std::vector<float> l = plat::VirtualTakeDriverOutput(0), r = plat::VirtualTakeDriverOutput(1);
    ASSERT_EQ(l.size(), 1024u);
    std::vector<float> block(512);
    double differs = 0;
    for (int32_t b = 0; b < 4; ++b) {
        for (int32_t i = 0; i < 256; ++i) {
            block[2 * i] = InputValue(0, b * 256 + i);
            block[2 * i + 1] = InputValue(1, b * 256 + i);
        }
        // The filter state in the reference carries over from block to block, so the blocks have
        // to be processed in stream order, just once each.
        RunTrackEqFloat(&reference, block.data(), 256, 2);
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t k = b * 256 + i;
            // The second track sends its left input to both sides, hence InputValue(0, k) is added
            // on the right as well.
            ASSERT_NEAR(l[k], block[2 * i] + InputValue(0, k), 1e-5) << k;
            ASSERT_NEAR(r[k], block[2 * i + 1] + InputValue(0, k), 1e-5) << k;
            differs = std::max(differs, std::fabs(double(block[2 * i]) - InputValue(0, k)));
        }
    }
    // Without this the comparison would also pass if neither path filtered anything.
    EXPECT_GT(differs, 0.01) << "the equalizer changed the signal";
}

TEST_F(Callback, FadeOutGivesSixMillisecondsUnderARampThenSilence) {
    // Runs the fade with and without the monitor matrix. The driver is opened and closed in each
    // pass, so that it opens with the flags of that pass.
    for (bool monitoring : {false, true}) {
        SCOPED_TRACE(monitoring ? "monitoring on" : "monitoring off");
        IoSettings.Flags4 = kFlags4AsioMode | (monitoring ? uint32_t(kFlags4AsioMonitor) : 0u);
        ASSERT_TRUE(Open());
        Unit unit(5, 0, 2, true, 2, 256);
        for (int32_t i = 0; i < 512; ++i) unit.Set(0, i, 0.5f);
        unit.QueueAll();
        IO_AsioStartPlayback(nullptr, 0);
        ASSERT_EQ(plat::VirtualDriverStep(1), 1);  // before the play start
        AsioHost.ah_FadeOut = 1;
        ASSERT_EQ(plat::VirtualDriverStep(2), 2);
        EXPECT_EQ(AsioHost.ah_FadeOut, 0) << "the request is answered";
        EXPECT_EQ(AsioHost.ah_PlayOn, 0);
        // 288 float samples of 4 bytes, which is 144 stereo frames: the first buffer of 256 frames
        // is only partly used.
        EXPECT_EQ(unit.u->pu_AsioConsumed[0], 288 * 4) << "the rest stays queued";
        const std::vector<float> l = plat::VirtualTakeDriverOutput(0), r = plat::VirtualTakeDriverOutput(1);
        ASSERT_EQ(l.size(), 768u);
        for (int32_t f = 0; f < 512; ++f) {
            // The ramp falls with every interleaved sample, so the right side is one step lower
            // than the left: frame 0 has 0.5 and 0.5 * 287 / 288, about 0.4983. From frame 144 on
            // both are zero.
            const float wl = f < 144 ? 0.5f * (1.0f - float(2 * f) / 288.0f) : 0.0f;
            const float wr = f < 144 ? 0.5f * (1.0f - float(2 * f + 1) / 288.0f) : 0.0f;
            ASSERT_NEAR(l[256 + f], wl, 1e-6) << f;
            ASSERT_NEAR(r[256 + f], wr, 1e-6) << f;
        }
        IO_CloseAsioDriver();
    }
}

TEST_F(Callback, AnOutputPairWithoutUnitIsDigitalSilenceInItsType) {
    config.vdc_SampleType = plat::kAsioInt16LSB;
    // Monitoring is off and no unit is queued, so no source writes to these outputs.
    IoSettings.Flags4 = kFlags4AsioMode;
    ASSERT_TRUE(Open());
    for (int32_t c = 0; c < 4; ++c) {
        auto* p = static_cast<int16_t*>(IO_AsioChannelBuffer(0, c, 0, nullptr));
        ASSERT_NE(p, nullptr);
        // If the callback merely skipped an idle pair, this old value would remain and be heard.
        // The same buffer index is read again after the step.
        for (int32_t i = 0; i < 256; ++i) p[i] = 1234;  // what the driver left there
    }
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    for (int32_t c = 0; c < 4; ++c) {
        auto* p = static_cast<int16_t*>(IO_AsioChannelBuffer(0, c, 0, nullptr));
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0) << c << " " << i;
    }
}

TEST_F(Callback, DirectMonitoringSendsChangedPairsOnlyAndFallsBackToSoftware) {
    config.vdc_DirectMonitor = 1;
    IoSettings.Flags4 |= kFlags4DirectMonitor;
    ASSERT_TRUE(Open());
    std::vector<plat::AsioInputMonitor> sent = plat::VirtualTakeMonitorRequests();
    // The first build has nothing to compare with, so every combination is sent, even though all
    // gains are zero.
    ASSERT_EQ(sent.size(), 8u) << "the build at open: four inputs to two output pairs, all new";
    for (const auto& s : sent) {
        EXPECT_EQ(s.aim_Gain, 0);
        EXPECT_EQ(s.aim_State, 0);
        EXPECT_EQ(s.aim_Pan, (s.aim_Input & 1) ? 0x7FFFFFFF : 0) << "silent pairs pan by the input's side";
    }
    EXPECT_EQ(IO_AsioDirectMonitoringActive(), 1);
    AddTrack(0, 1, kInputStereo);
    IO_UpdateAsioMonitorMatrix(project.get(), 1);
    sent = plat::VirtualTakeMonitorRequests();
    ASSERT_EQ(sent.size(), 2u) << "the two gains that changed";
    struct Want {
        int32_t input, output, gain, state, pan;
    };
    // Gain 1.0 is sent as 0x20000000. The output is named by the first channel of its pair, and
    // the side comes from the pan: 0 for left, 0x7FFFFFFF for right.
    const Want want[] = {{0, 2, 0x20000000, 1, 0}, {1, 2, 0x20000000, 1, 0x7FFFFFFF}};
    for (const Want& w : want) {
        bool found = false;
        // The order of the requests is left open; each wanted one is searched for.
        for (const auto& s : sent)
            if (s.aim_Input == w.input && s.aim_Output == w.output) {
                found = true;
                EXPECT_EQ(s.aim_Gain, w.gain) << w.input << ">" << w.output;
                EXPECT_EQ(s.aim_State, w.state) << w.input << ">" << w.output;
                EXPECT_EQ(s.aim_Pan, w.pan) << w.input << ">" << w.output;
            }
        EXPECT_TRUE(found) << w.input << ">" << w.output;
    }
    IO_RefreshAsioMonitorMatrix(project.get(), 1);
    EXPECT_TRUE(plat::VirtualTakeMonitorRequests().empty()) << "nothing changed";
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    for (float v : plat::VirtualTakeDriverOutput(2)) ASSERT_EQ(v, 0.0f) << "the driver monitors, not the callback";
    IO_CloseAsioDriver();
    sent = plat::VirtualTakeMonitorRequests();
    EXPECT_EQ(sent.size(), 2u) << "closing switches the two routed inputs off";
    for (const auto& s : sent) EXPECT_EQ(s.aim_Gain, 0);

    // A driver without the request: software monitoring serves, with a status text.
    config.vdc_DirectMonitor = 0;
    // Drops earlier messages, so that the single status text expected below belongs to this
    // opening.
    ClearEngineMessages();
    // Reopens with the same flags and the track still in the project; just the driver's support
    // for the request is gone.
    ASSERT_TRUE(Open());
    IO_UpdateAsioMonitorMatrix(project.get(), 1);
    EXPECT_EQ(IO_AsioDirectMonitoringActive(), 0);
    const std::vector<std::string> status = Status();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("monitored in software"), std::string::npos) << status[0];
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    const std::vector<float> l = plat::VirtualTakeDriverOutput(2);
    ASSERT_EQ(l.size(), 256u);
    // Output 2 is the left side of pair 1 and carries input 0 at full gain. The driver's frame
    // position starts again at 0 after reopening.
    for (int32_t i = 0; i < 256; ++i) ASSERT_NEAR(l[i], InputValue(0, i), 1e-6) << i;
}

TEST_F(Callback, SteadyStateCallbackMakesNoHeapCall) {
    IoSettings.Flags4 |= kFlags4SoftwareMonitor;
    config.vdc_KeepOutput = 0;
    ASSERT_TRUE(Open());
    SampleInfo* t = AddTrack(0, 0, kInputMonoSum);
    t->si_Rt.tr_Flags &= ~kRtEqualizerOff;
    t->si_Pan = 9000;
    AddTrack(0, 1, kInputStereo);
    IO_UpdateAsioMonitorMatrix(project.get(), 1);
    Unit unit(5, 0, 2, false, 10, 256);
    unit.QueueAll();
    IO_AsioStartPlayback(nullptr, 0);
    // Static, because the wrapper below is assigned to a plain function pointer and cannot
    // capture. TearDown replaces the wrapper.
    static void (*inner)(int32_t, int32_t);
    inner = AsioBufferBody;
    AsioBufferBody = [](int32_t index, int32_t direct) {
        gCounting = true;
        inner(index, direct);
        gCounting = false;
    };
    gAllocations = 0;
    // One callback before the play start and ten for the queued buffers leave a twelfth, and the
    // test queues nothing again, so an emptied queue is covered too.
    ASSERT_EQ(plat::VirtualDriverStep(12), 12);
    EXPECT_EQ(gAllocations.load(), 0);
}

// The test's own client feeds a ramp into the host's first inputs and reads the host's first
// output: the ramp comes back, monitored through the matrix, sample for sample.
TEST_F(Callback, JackInputFedByAnotherClientReturnsMonitored) {
    JackServer server(256, 48000);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    struct Peer {
        plat::AsioDriver* d = nullptr;
        plat::AsioBufferInfo b[2] = {{0, 0, {}}, {1, 0, {}}};  // out_1 feeds, in_1 reads
        int64_t counter = 0;
        // The counter moves only while this is set, so the ramp begins at value(0) once the
        // connections stand.
        std::atomic<bool> feed{false};  // from freewheel on: one graph order throughout
        std::mutex m;
        std::vector<float> got;
    } peer;
    // Runs from -500/1024 to 499/1024 and repeats every 1000 frames. The divisor is a power of
    // two, so floats hold each value exactly. Static, so the callback can use it without a
    // capture.
    static auto value = [](int64_t n) { return float(int32_t(n % 1000) - 500) / 1024.0f; };
    // Sets the client name before this driver is loaded. The host gets another name below, because
    // both clients live in this process and the connections address them by name.
    setenv("KORAVANT_JACK_CLIENT", "korpeer", 1);
    peer.d = plat::AsioLoadDriver("JACK");
    ASSERT_TRUE(peer.d && peer.d->Init(0));
    plat::AsioCallbacks cb = {};
    cb.ac_User = &peer;
    cb.ac_BufferSwitch = [](void* user, int32_t index, int32_t) {
        auto* p = static_cast<Peer*>(user);
        auto* out = static_cast<float*>(p->b[0].abi_Buffers[index]);
        for (int32_t i = 0; i < 256; ++i) out[i] = p->feed ? value(p->counter++) : 0.0f;
        const auto* in = static_cast<const float*>(p->b[1].abi_Buffers[index]);
        std::lock_guard<std::mutex> g(p->m);
        int32_t from = 0;
        while (p->got.empty() && from < 256 && in[from] == 0.0f) ++from;
        // The size is checked before the insert, so up to 255 samples more than 48000 can be
        // collected.
        if (p->got.size() < 48000) p->got.insert(p->got.end(), in + from, in + 256);
    };
    ASSERT_EQ(peer.d->CreateBuffers(peer.b, 2, 256, &cb), plat::kAsioOk);
    ASSERT_EQ(peer.d->Start(), plat::kAsioOk);

    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    std::strcpy(IoSettings.AsioDriverName, "JACK");
    ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1);
    AddTrack(0, 0, kInputStereo);
    ASSERT_GT(IO_UpdateAsioMonitorMatrix(project.get(), 1), 0);
    ASSERT_TRUE(server.Connect("korpeer:out_1", "korhost:in_1"));
    ASSERT_TRUE(server.Connect("korhost:out_1", "korpeer:in_1"));
    ASSERT_TRUE(server.Freewheel(true));
    peer.feed = true;
    EXPECT_TRUE(kortest::WaitUntil([&] {
        // The driver's callback appends to the same vector, so even reading its size needs the
        // lock.
        std::lock_guard<std::mutex> g(peer.m);
        return peer.got.size() >= 48000;
    }));
    EXPECT_TRUE(server.Freewheel(false));
    IO_CloseAsioDriver();
    // Stopped before the driver is released, since the callback uses peer, which lives on this
    // stack frame.
    peer.d->Stop();
    peer.d->Exit();
    plat::AsioUnloadDriver(peer.d);
    std::lock_guard<std::mutex> g(peer.m);
    ASSERT_GE(peer.got.size(), 48000u);
    // Inverts value to find where in the ramp the first kept sample lies: -0.48828125 * 1024 + 500
    // = 0. The delay of the round trip therefore does not matter, only that no sample is missing
    // or altered.
    const int64_t k = std::lround(peer.got[0] * 1024.0f) + 500;
    EXPECT_EQ(JackServer::FollowsRamp(peer.got, 0, peer.got.size(), k, value), "");
}

} // namespace
