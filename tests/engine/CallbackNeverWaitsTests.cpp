// The driver callback never waits: while another thread holds every lock of the program (the
// five program locks and their state section, the read-ahead cache's lock, the queueing turn,
// the playback queue's turn, and at last the device lock), buffer switches of the stepped
// virtual driver run on this thread and return. Without the device lock they play, with it
// they give their buffer up; neither makes a blocking lock entry in the driver-callback role.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "core/Locks.h"
#include "core/TestEnv.h"
#include "core/ThreadRoles.h"
#include "engine/devices/AsioCallback.h"
#include "engine/devices/AsioHost.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "support/Services.h"

namespace {

constexpr int32_t kBufferFrames = 256;

// Another thread that takes every lock (the device lock only when asked) and keeps them until
// it is destroyed. No sleeps: it says when it holds them, and waits to be told to let go.
class LockHolder {
public:
    explicit LockHolder(bool deviceLock) {
        std::future<void> held = held_.get_future();
        std::future<void> release = release_.get_future();
        thread_ = std::thread([deviceLock, release = std::move(release), this]() mutable {
            for (int i = 0; i < kProgramLocks; ++i) LockProgramLock(i);
            HoldPlayCacheLock(1);
            HoldAsioQueueing(1);
            auto* queue = new PlaybackQueueTurn;
            if (deviceLock) IO_EnterDeviceLock();
            LockStateSection().Enter();
            held_.set_value();
            release.wait();
            LockStateSection().Leave();
            if (deviceLock) IO_LeaveDeviceLock();
            delete queue;
            HoldAsioQueueing(0);
            HoldPlayCacheLock(0);
            for (int i = kProgramLocks - 1; i >= 0; --i) ReleaseProgramLock(i);
        });
        held.wait();
    }
    ~LockHolder() {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> held_, release_;
    std::thread thread_;
};

int32_t LockFailures() {
    const LockFailureCounts c = GetLockFailureCounts();
    return c.listAccess + c.dspLock + c.pageAccess + c.playLock + c.playBufferLock;
}

class CallbackNeverWaits : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        kortest::ResetServices();
        plat::VirtualDriverConfig config;
        config.vdc_Stepped = 1;
        config.vdc_BufferFrames = kBufferFrames;
        config.vdc_Rate = 48000;
        config.vdc_SampleType = plat::kAsioFloat32LSB;
        plat::VirtualSetDriverConfig(config);
        std::strcpy(IoSettings.AsioDriverName, "Virtual");
        IoSettings.Flags4 = kFlags4AsioMode;
        AsioPlayPairs = {};
        AsioRecordPairs = {};
        AsioBufferBody = IO_AsioBufferCallback;
        ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1);
        for (int32_t c = 0; c < 2; ++c) plat::VirtualTakeDriverOutput(c);
    }
    void TearDown() override {
        IO_CloseAsioDriver();
        AsioBufferBody = IO_AsioDefaultBufferBody;
        IoSettings.Flags4 = 0x40000;
        IoSettings.AsioDriverName[0] = 0;
        kortest::ResetServices();
    }
};

TEST_F(CallbackNeverWaits, WhileAnotherThreadHoldsEveryLock) {
    const int32_t blocking = CallbackBlockingLockEntries(), failures = LockFailures();
    const int32_t misses = AsioHost.ah_LockMisses;
    const int64_t samples = AsioHost.ah_TotalSamples;
    {
        // Everything but the device lock: the switches run their whole body.
        LockHolder holder(false);
        ASSERT_EQ(plat::VirtualDriverStep(4), 4);
        EXPECT_EQ(AsioHost.ah_LockMisses, misses);
        EXPECT_EQ(AsioHost.ah_TotalSamples, samples + 4 * kBufferFrames) << "the body ran";
    }
    {
        // The device lock too: each switch tries it a bounded number of times, then gives its
        // buffer up as silence and a lost buffer.
        LockHolder holder(true);
        ASSERT_EQ(plat::VirtualDriverStep(3), 3);
        EXPECT_EQ(AsioHost.ah_LockMisses, misses + 3);
        EXPECT_EQ(AsioHost.ah_TotalSamples, samples + 4 * kBufferFrames) << "no body ran";
        for (int32_t c = 0; c < 2; ++c)
            for (float v : plat::VirtualTakeDriverOutput(c)) ASSERT_EQ(v, 0.0f) << "channel " << c;
    }
    EXPECT_EQ(CallbackBlockingLockEntries(), blocking) << "no blocking lock entry in the driver callback";
    EXPECT_EQ(LockFailures(), failures) << "no program lock was tried";
    // Once the locks are free the next switch plays again.
    ASSERT_EQ(plat::VirtualDriverStep(1), 1);
    EXPECT_EQ(AsioHost.ah_TotalSamples, samples + 5 * kBufferFrames);
}

}  // namespace
