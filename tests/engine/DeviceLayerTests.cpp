// The device layer: driver sample types, record fill buffers and the overflow list, the
// wave-in worker on the virtual device, multichannel pair entries, and the low-latency host
// on the virtual driver and on a private JACK server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ProgramState.h"
#include "core/TestEnv.h"
#include "core/services/CommandsService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/AsioConvert.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/PlayUnit.h"
#include "engine/devices/RecordFill.h"
#include "engine/devices/SampleConvert.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/JackServer.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/TempDir.h"
#include "platform/base/Thread.h"
#include "support/WaitUntil.h"
#include "support/Services.h"
#include "JackReader.h"

namespace {

// ---------------------------------------------------------------------------------------
// Driver sample types.
struct TypeRow {
    int32_t type;
    // Width on the engine's side, 16, 24 or 32; the width on the driver's side follows from the
    // type.
    int32_t bits;
    int32_t value;             // engine integer
    std::vector<uint8_t> out;  // driver bytes
    int32_t back;              // what the input path gives for those bytes; 0x7FFFFFFF: pair not offered
};

// The narrow types sit at the low end of a 32-bit word. At 18 bits 0x1234 is shifted left by 2 to
// 0x48D0, at 20 bits by 4 to 0x12340. From 32 bits down to 20 the low 12 bits are lost, so
// 0x12345678 goes out as 0x12345 and comes back as 0x12345000. For the float types 16384 is 0.5,
// stored as 0x3F000000.
const std::vector<TypeRow> kTypeRows = {
    {plat::kAsioInt16LSB, 16, 0x1234, {0x34, 0x12}, 0x1234},
    {plat::kAsioInt16MSB, 16, 0x1234, {0x12, 0x34}, 0x1234},
    {plat::kAsioInt24LSB, 16, 0x1234, {0x00, 0x34, 0x12}, 0x1234},
    {plat::kAsioInt24LSB, 24, -0x123456, {0xAA, 0xCB, 0xED}, -0x123456},
    {plat::kAsioInt24MSB, 24, 0x123456, {0x12, 0x34, 0x56}, 0x123456},
    {plat::kAsioInt32LSB, 16, -2, {0x00, 0x00, 0xFE, 0xFF}, -2},
    {plat::kAsioInt32LSB, 24, 0x123456, {0x00, 0x56, 0x34, 0x12}, 0x7FFFFFFF},
    {plat::kAsioInt32LSB, 32, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
    {plat::kAsioInt32MSB, 32, 0x12345678, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
    {plat::kAsioFloat32LSB, 16, 16384, {0x00, 0x00, 0x00, 0x3F}, 16384},
    {plat::kAsioFloat32MSB, 16, -16384, {0xBF, 0x00, 0x00, 0x00}, -16384},
    {plat::kAsioFloat32LSB, 32, 0x40000000, {0x00, 0x00, 0x00, 0x3F}, 0x40000000},
    {plat::kAsioFloat64LSB, 32, 0x40000000, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 0x40000000},
    {plat::kAsioInt32LSB16, 16, 0x1234, {0x34, 0x12, 0x00, 0x00}, 0x1234},
    {plat::kAsioInt32LSB18, 16, 0x1234, {0xD0, 0x48, 0x00, 0x00}, 0x1234},
    {plat::kAsioInt32LSB20, 16, 0x1234, {0x40, 0x23, 0x01, 0x00}, 0x1234},
    {plat::kAsioInt32LSB24, 16, 0x1234, {0x00, 0x34, 0x12, 0x00}, 0x1234},
    {plat::kAsioInt32LSB24, 24, 0x123456, {0x56, 0x34, 0x12, 0x00}, 0x7FFFFFFF},
    {plat::kAsioInt32LSB20, 32, 0x12345678, {0x45, 0x23, 0x01, 0x00}, 0x12345000},
    {plat::kAsioInt32MSB24, 16, 0x1234, {0x00, 0x12, 0x34, 0x00}, 0x1234},
    {plat::kAsioInt32MSB20, 32, -0x1000, {0xFF, 0xFF, 0xFF, 0xFF}, -0x1000},
};

// Copies the low bytes of the integer, which on a little-endian machine drops the top byte of a
// 24-bit value.
void StoreEngine(uint8_t* p, int32_t bits, int32_t v) { std::memcpy(p, &v, size_t(bits / 8)); }
int32_t LoadEngine(const uint8_t* p, int32_t bits) {
    int32_t v = 0;
    std::memcpy(&v, p, size_t(bits / 8));
    // Shifting up and back down restores the sign of narrow samples: the bytes AA CB ED load as
    // 0x00EDCBAA and come out as -0x123456.
    return bits == 32 ? v : (v << (32 - bits)) >> (32 - bits);
}

TEST(AsioSampleTypes, EveryTypeBothWays) {
    for (const TypeRow& r : kTypeRows) {
        SCOPED_TRACE(::testing::Message() << "type " << r.type << " bits " << r.bits);
        const int32_t bytes = IO_AsioSampleBytes(r.type);
        ASSERT_EQ(size_t(bytes), r.out.size());
        // Two samples, the second through the interleave stride.
        uint8_t src[16] = {};
        StoreEngine(src, r.bits, r.value);
        StoreEngine(src + 2 * (r.bits / 8), r.bits, r.value);
        // Sixteen bytes hold exactly two samples of the widest type, the 8-byte float, so a wider
        // type in the table would need larger buffers here.
        uint8_t drv[16] = {};
        uint8_t* at = drv;
        ASSERT_EQ(IO_IntegerToAsioOutput(r.type, &at, src, 2, r.bits, 1), 1);
        // The driver's side is packed even though the engine's side is interleaved, so the pointer
        // moves by two samples and not by four.
        EXPECT_EQ(at, drv + 2 * bytes);
        EXPECT_EQ(std::vector<uint8_t>(drv, drv + bytes), r.out);
        EXPECT_EQ(std::memcmp(drv, drv + bytes, size_t(bytes)), 0);

        uint8_t copy[16];
        std::memcpy(copy, drv, sizeof copy);
        uint8_t scratch[16];
        uint8_t eng[16] = {};
        const uint8_t* from = copy;
        const int32_t ok = IO_AsioInputToInteger(r.type, &from, eng, 2, r.bits, 1, scratch);
        // The marker stands for a pair of type and width that the output path offers and the input
        // path refuses; a row can therefore not use this number as a real result.
        if (r.back == 0x7FFFFFFF) {
            EXPECT_EQ(ok, 0);
            continue;
        }
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(from, copy + 2 * bytes);
        EXPECT_EQ(LoadEngine(eng, r.bits), r.back);
        EXPECT_EQ(LoadEngine(eng + 2 * (r.bits / 8), r.bits), r.back);
        EXPECT_EQ(std::memcmp(copy, drv, sizeof copy), 0) << "scratch given: the driver buffer stays as it was";
    }
}

TEST(AsioSampleTypes, UnsupportedTypesWriteNothing) {
    for (int32_t type : {4, 5, 6, 7, 12, 13, 14, 15, 21, 22, 23, 28, 64}) {
        // A refused type shows in three ways: a sample size of 0, a return value of 0, and a
        // pointer and buffer left as they were. A caller that steps along by the pointer thus
        // stays in place.
        EXPECT_EQ(IO_AsioSampleBytes(type), 0);
        uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        uint8_t* at = buf;
        int16_t s[2] = {1, 2};
        float f[2] = {0.5f, 0.25f};
        EXPECT_EQ(IO_IntegerToAsioOutput(type, &at, s, 2, 16, 0), 0);
        EXPECT_EQ(IO_FloatToAsioOutput(type, &at, f, 2, 0, nullptr), 0);
        const uint8_t* from = buf;
        EXPECT_EQ(IO_AsioInputToFloat(type, &from, f, 2, 0, nullptr), 0);
        EXPECT_EQ(at, buf);
        EXPECT_EQ(buf[0], 9);
    }
}

TEST(AsioSampleTypes, FloatOutputLimitsAndSilence) {
    const int32_t savedMode = DitherMode;
    DitherMode = kDitherNone;
    struct Row { int32_t type; float x; int32_t expect; };
    // Integer types are limited at the positive end, so 1.0 gives 32767 at 16 bits. The 20-bit
    // type reaches -2^19 = -524288 in a sign-extended 32-bit word, which is why the result is
    // loaded with the container's width and not with 20 bits.
    for (const Row& r : {Row{plat::kAsioInt16LSB, 1.0f, 32767}, Row{plat::kAsioInt16LSB, -1.0f, -32768},
                         Row{plat::kAsioInt24LSB, 0.99999f, 8388524}, Row{plat::kAsioInt32LSB, 1.0f, 2147483647},
                         Row{plat::kAsioInt32LSB20, -1.0f, -524288}}) {
        float x = r.x;
        uint8_t out[8] = {};
        uint8_t* at = out;
        ASSERT_EQ(IO_FloatToAsioOutput(r.type, &at, &x, 1, 0, nullptr), 1);
        const int32_t bytes = IO_AsioSampleBytes(r.type);
        EXPECT_EQ(LoadEngine(out, bytes * 8), r.expect) << r.type;
    }
    // With dither on, silence stays silent and sound gets the table's noise.
    DitherMode = kDitherTriangular;
    FillDitherNoiseTable(kDitherTriangular, 1.0);
    // The output starts at 7, so the zeros checked below must have been written. 0.25 is exactly
    // 8192 at 16 bits, so without noise the count of differing samples would be 0.
    std::vector<float> zeros(512, 0.0f), tone(512, 0.25f);
    std::vector<int16_t> out(512, 7);
    uint8_t* at = reinterpret_cast<uint8_t*>(out.data());
    ASSERT_EQ(IO_FloatToAsioOutput(plat::kAsioInt16LSB, &at, zeros.data(), 512, 0, nullptr), 1);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    at = reinterpret_cast<uint8_t*>(out.data());
    IO_FloatToAsioOutput(plat::kAsioInt16LSB, &at, tone.data(), 512, 0, nullptr);
    int32_t differing = 0;
    for (int16_t v : out) differing += v != 8192;
    EXPECT_GT(differing, 0);
    DitherMode = savedMode;
}

TEST(AsioSampleTypes, FloatInputsMixAndAdd) {
    // A stereo pair recorded into a mono unit: left converted, right mixed in.
    int16_t left[2] = {1000, -1001}, right[2] = {3000, 3001};
    int16_t mono[2] = {};
    const uint8_t* from = reinterpret_cast<const uint8_t*>(left);
    ASSERT_EQ(IO_AsioInputToInteger(plat::kAsioInt16LSB, &from, mono, 2, 16, 0, nullptr), 1);
    from = reinterpret_cast<const uint8_t*>(right);
    // The mix leaves the mean of both channels in the unit: (1000 + 3000) / 2 = 2000 and (-1001 +
    // 3001) / 2 = 1000. The left channel has to be converted first, because the mix reads what is
    // already in the destination.
    ASSERT_EQ(IO_AsioInputMixToInteger(plat::kAsioInt16LSB, &from, mono, 2, 16, 0, nullptr), 1);
    EXPECT_EQ(mono[0], 500 + 1500);
    EXPECT_EQ(mono[1], -500 + 1500);

    int32_t shifted = -0x1234 * 16;  // Int32LSB20 at 16 bits: the sample shifted right by 4
    int16_t one = 0;
    from = reinterpret_cast<const uint8_t*>(&shifted);
    IO_AsioInputToInteger(plat::kAsioInt32LSB20, &from, &one, 1, 16, 0, nullptr);
    EXPECT_EQ(one, -0x1234);

    struct Row { int32_t type; std::vector<uint8_t> in; float expect; };
    for (const Row& r : {Row{plat::kAsioInt16LSB, {0x00, 0x40}, 0.5f}, Row{plat::kAsioInt24LSB, {0, 0, 0xC0}, -0.5f},
                         Row{plat::kAsioInt32MSB, {0x20, 0, 0, 0}, 0.25f}, Row{plat::kAsioInt32LSB16, {0x00, 0x40, 0, 0}, 0.5f},
                         Row{plat::kAsioFloat64LSB, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, 0.25f}}) {
        std::vector<uint8_t> in = r.in;
        float f[2] = {1.0f, 1.0f};
        from = in.data();
        ASSERT_EQ(IO_AsioInputToFloat(r.type, &from, f, 1, 0, nullptr), 1);
        EXPECT_EQ(f[0], r.expect) << r.type;
        in = r.in;
        from = in.data();
        // f[0] still holds the value converted above, so adding it again at gain 2 gives three
        // times the value. The bytes were copied afresh because no scratch buffer is given, and
        // without one the driver's bytes need not survive a conversion.
        ASSERT_EQ(IO_AsioInputAddToFloat(r.type, &from, f, 1, 0, 2.0f, nullptr), 1);
        EXPECT_EQ(f[0], 3 * r.expect) << r.type;
    }
    // The source steps over every second float: 1 + 0.5 * 0.5 = 1.25 and 1 + 0.25 * 0.5 = 1.125.
    // If a 9.0 from the other channel were read, the sums would be far off.
    float stereo[4] = {0.5f, 9.0f, 0.25f, 9.0f}, dst[2] = {1.0f, 1.0f};
    from = reinterpret_cast<const uint8_t*>(stereo);
    ASSERT_EQ(IO_AsioInputAddToFloat(kAsioTypeStereoFloat, &from, dst, 2, 0, 0.5f, nullptr), 1);
    EXPECT_EQ(dst[0], 1.25f);
    EXPECT_EQ(dst[1], 1.125f);
}

// ---------------------------------------------------------------------------------------
// Record fill buffers.
struct Posted {
    // One finished buffer as it looked when it was posted. The bytes are copied because the unit
    // may refill the same memory as soon as the buffer is given back.
    int32_t index;
    int32_t bytes;
    int32_t sequence;
    std::vector<uint8_t> data;
};
// Guards gPosted. In the wave-in tests the posts come from another thread, so a reader that runs
// beside them takes this lock.
std::mutex gPostLock;
std::vector<Posted> gPosted;
// When set, a posted buffer goes straight back to its unit, so that a few buffers can carry a long
// recording.
bool gGiveBack = false;

// Takes the place of the service that receives finished record buffers. The header's address is
// looked up in the units' own header arrays, which yields both the unit and the buffer index, so a
// header that is not part of a unit is ignored.
void RecordPost(uintptr_t, plat::WaveHandle, plat::WaveHeader* h) {
    for (RecordUnit& u : RecordUnits)
        for (int32_t i = 0; i < kRecordUnitBuffers; ++i)
            if (&u.ru_Header[i] == h) {
                {
                    std::lock_guard<std::mutex> g(gPostLock);
                    gPosted.push_back({i, int32_t(h->wh_BytesRecorded), u.ru_BufferRecord[i].rbr_Sequence,
                                       std::vector<uint8_t>(h->wh_Data, h->wh_Data + h->wh_BytesRecorded)});
                }
                // Called after the lock's block has ended: giving a buffer back can post another
                // one at once, and gPostLock cannot be taken twice by the same thread.
                if (gGiveBack) IO_WaveInAddBuffer(&u, 0, h);
                return;
            }
}

// Runs on one record unit outside the program's normal start-up. Tests either feed bytes by hand
// through the fill functions or open a virtual device; in both cases the finished buffers end up
// in gPosted.
class RecordFillTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        kortest::ResetServices();
        svc::recording::Patch().PostRecordBuffer = RecordPost;
        gPosted.clear();
        gGiveBack = false;
        // With no buffer available, data is taken into overflow nodes only while a recording runs,
        // so most tests need this set.
        RecordingRunning = 1;
        RecordStateFlags = 0;
        u = &RecordUnits[3];
        *u = RecordUnit{};
        IO_InitRecordFill(u);
    }
    void TearDown() override {
        // The fill state is reset while the unit's buffers still exist, and the unit is cleared
        // after they are deleted, because it holds the only pointers to them.
        IO_ResetRecordFill(u);
        IO_FreeRecordOverflowPool();
        for (int32_t i = 0; i < kRecordUnitBuffers; ++i)
            if (u->ru_Buffer[i]) delete[] u->ru_Buffer[i];
        *u = RecordUnit{};
        RecordingRunning = 0;
        kortest::ResetServices();
    }
    // The memory belongs to the fixture and is freed in TearDown. A second call without a TearDown
    // in between would overwrite the pointers to the first set. The buffers are not yet available
    // for filling; that takes IO_AddRecordBuffer.
    void MakeBuffers(int32_t count, int32_t bytes) {
        u->ru_BufferCount = count;
        u->ru_BufferBytes = bytes;
        for (int32_t i = 0; i < count; ++i) {
            u->ru_Buffer[i] = new char[size_t(bytes)];
            u->ru_Header[i].wh_Data = u->ru_Buffer[i];
            u->ru_Header[i].wh_BufferLength = uint32_t(bytes);
        }
    }
    plat::WaveHandle OpenSteppedInput(const TempDir& dir, const std::vector<int16_t>& samples);
    // Device data: bytes counting on from `next`, placed piece by piece.
    int32_t Feed(int32_t bytes) {
        // The fill functions run under the device lock, as they do when a driver's callback
        // delivers data.
        DeviceLockGuard lock;
        int32_t placed = 0;
        while (placed < bytes) {
            int32_t room = 0;
            char* to = IO_GetRecordFillBuffer(u, &room);
            // Null means there is no place for the data. The returned total is then smaller than
            // the request, which is how the tests notice a refusal.
            if (!to) break;
            const int32_t n = std::min(room, bytes - placed);
            // The counter is one byte wide and wraps at 256, so the data expected at stream
            // position n starts with n % 256. It advances for bytes that were placed, not for
            // refused ones.
            for (int32_t i = 0; i < n; ++i) to[i] = char(next++);
            IO_ReturnRecordFillBuffer(u, to, n);
            placed += n;
        }
        return placed;
    }
    static bool Counts(const std::vector<uint8_t>& d, uint8_t first) {
        for (size_t i = 0; i < d.size(); ++i)
            if (d[i] != uint8_t(first + i)) return false;
        return true;
    }
    RecordUnit* u = nullptr;
    uint8_t next = 0;
};

TEST_F(RecordFillTest, DeviceDataSplitsAcrossUnitBuffersAndFlushHandsBackThePartOne) {
    MakeBuffers(3, 1000);
    RecordingRunning = 0;
    EXPECT_EQ(Feed(10), 0) << "no buffer given back and no recording: nowhere to go";
    RecordingRunning = 1;
    for (int32_t i = 0; i < 3; ++i) IO_AddRecordBuffer(u, i);
    // 1000 bytes fill buffer 0, which is posted at once, and the other 500 stay in buffer 1 until
    // the flush.
    EXPECT_EQ(Feed(1500), 1500);
    ASSERT_EQ(gPosted.size(), 1u);
    EXPECT_EQ(gPosted[0].index, 0);
    EXPECT_EQ(gPosted[0].bytes, 1000);
    EXPECT_EQ(gPosted[0].sequence, 1);
    EXPECT_TRUE(Counts(gPosted[0].data, 0));
    EXPECT_EQ(u->ru_Header[0].wh_Flags & (plat::kWhdrDone | plat::kWhdrInQueue), plat::kWhdrDone);
    // The flush posts the half-filled buffer 1 with its 500 bytes, starting at stream position
    // 1000, and then the untouched buffer 2 with none, so the unit keeps no buffer back.
    IO_AsioFlushRecordBuffers(u);
    ASSERT_EQ(gPosted.size(), 3u);
    EXPECT_EQ(gPosted[1].bytes, 500);
    EXPECT_TRUE(Counts(gPosted[1].data, uint8_t(1000)));
    EXPECT_EQ(gPosted[2].bytes, 0) << "an empty available buffer comes back with 0 bytes";
}

TEST_F(RecordFillTest, OverflowIsDeliveredInOrderWithItsSequenceNumbers) {
    MakeBuffers(3, 1000);
    for (int32_t i = 0; i < 3; ++i) IO_AddRecordBuffer(u, i);
    ASSERT_EQ(Feed(3000), 3000);
    ASSERT_EQ(Feed(2500), 2500);  // two full nodes and half of a third
    EXPECT_EQ(u->ru_OverflowCount, 3);
    // The account covers the node headers as well as the data, and a node counts with its full
    // size from the moment it is made, even when it is half full.
    EXPECT_EQ(RecordOverflowMemSize, 3 * (1000 + int32_t(offsetof(RecordOverflowNode, ron_Data))));
    ASSERT_EQ(gPosted.size(), 3u);
    // The oldest waiting node goes into whichever buffer comes back first. Buffer 1 therefore gets
    // sequence 4 with the data from byte 3000 on, which starts at 3000 % 256 = 184, although
    // buffer 0 has the lower index.
    IO_AddRecordBuffer(u, 1);
    IO_AddRecordBuffer(u, 0);
    ASSERT_EQ(gPosted.size(), 5u);
    EXPECT_EQ(gPosted[3].index, 1);
    EXPECT_EQ(gPosted[3].sequence, 4);
    EXPECT_TRUE(Counts(gPosted[3].data, uint8_t(3000 % 256)));
    EXPECT_EQ(gPosted[4].sequence, 5);
    IO_AddRecordBuffer(u, 2);  // the third node is still filling: the buffer becomes available
    EXPECT_EQ(gPosted.size(), 5u);
    // An offset of 0 marks a buffer that is available and empty. It must not receive newer bytes
    // while an older node is still filling, or the stream would be out of order.
    EXPECT_EQ(u->ru_FillOffset[2], 0);
    ASSERT_EQ(Feed(500), 500);  // completes the node, which moves into the empty buffer at once
    ASSERT_EQ(gPosted.size(), 6u);
    EXPECT_EQ(gPosted[5].index, 2);
    EXPECT_EQ(gPosted[5].sequence, 6);
    EXPECT_TRUE(Counts(gPosted[5].data, uint8_t(5000 % 256)));
    EXPECT_EQ(u->ru_OverflowCount, 0);
    EXPECT_EQ(RecordOverflowMemSize, 0);
}

TEST_F(RecordFillTest, OverflowPast32MegabytesAbortsTheRecording) {
    kortest::ClearCrashLog();
    MakeBuffers(1, 1 << 20);
    IO_AddRecordBuffer(u, 0);
    const int32_t node = (1 << 20) + int32_t(offsetof(RecordOverflowNode, ron_Data));
    int32_t nodes = 0;
    Feed(1 << 20);  // the one unit buffer, posted
    while (Feed(1 << 20) == (1 << 20) && nodes < 64) ++nodes;
    EXPECT_GE(nodes, 9) << "above 8 MB nodes are still made while memory suffices";
    // A node is made as long as the total before it is below 32 MB. Since a node is slightly
    // larger than 1 MB, 31 of them are still below the limit with a small header, the 32nd is
    // made, and the 33rd is refused; the formula is that division rounded up.
    EXPECT_EQ(nodes, (0x2000000 + node - 1) / node);
    EXPECT_EQ(RecordStateFlags & (kRecordStateAbort1 | kRecordStateAbort2), kRecordStateAbort1 | kRecordStateAbort2);
    // The abort releases the queued nodes, so both the account and the unit's count are back at
    // zero and the second part below starts from an empty list.
    EXPECT_EQ(RecordOverflowMemSize, 0);
    EXPECT_EQ(u->ru_OverflowCount, 0);
    EXPECT_NE(kortest::ReadCrashLog().find("Abort Recording, No Memory for OverflowBuffer, RecordOverflowMemSize: "),
              std::string::npos);
    // Fewer buffers lost matter only above 8 MB: three lost buffers stop the overflow there.
    RecordStateFlags = 0;
    u->ru_LostBuffers = 3;
    // Eight nodes of just over 1 MB bring the total past 8 MB, so the ninth call is the first one
    // for which the lost buffers count.
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(Feed(1 << 20), 1 << 20);
    Feed(1 << 20);
    EXPECT_TRUE(RecordStateFlags & kRecordStateAbort1);
}

// The driver's callback holds the device lock for its whole buffer: while a device thread fills
// the unit, the main thread hands buffers back and tops the pool up without waiting for it.
TEST_F(RecordFillTest, ARunningUnitTakesBuffersBackWhileTheCallbackHoldsTheDeviceLock) {
    MakeBuffers(3, 1000);
    // The running state changes how a returned buffer is handled: it is only marked, and the
    // device side takes it at its next fill.
    u->ru_State = kRuRunning;
    ASSERT_EQ(IO_FillRecordOverflowPool(1000, 4), 1);
    // The main thread's calls, on their own thread: each must return while the lock is held.
    // (One that waits for the lock finishes only once it is left, before the fixture goes.)
    std::vector<std::future<void>> calls;
    // Declared after the list of futures and so destroyed before it. The destructor of a future
    // from std::async waits for its thread, and a call stuck on the device lock could not finish
    // if the lock were still held then.
    DeviceLockGuard callback;  // this thread is the device side from here on
    auto mainThread = [&calls](auto work) {
        calls.push_back(std::async(std::launch::async, work));
        // The time limit turns a call that waits for the lock into a failed check instead of a
        // hang.
        return calls.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    ASSERT_TRUE(mainThread([&] {
        for (int32_t i = 0; i < 3; ++i) IO_AddRecordBuffer(u, i);
    }));
    // -2 stands for a buffer that was handed back but not yet taken over by the device side.
    EXPECT_EQ(u->ru_FillOffset[0], -2) << "taken at the next fill";
    ASSERT_EQ(Feed(3000), 3000);
    ASSERT_EQ(Feed(2500), 2500);  // two full nodes and half of a third, from the pool
    ASSERT_EQ(gPosted.size(), 3u);
    // Four nodes were put in the pool and the 2500 bytes took three, two of them full and one half
    // full.
    EXPECT_EQ(IO_RecordOverflowPoolCount(), 1);
    ASSERT_TRUE(mainThread([&] {
        IO_AddRecordBuffer(u, 1);
        IO_AddRecordBuffer(u, 0);
        // The second argument is the total to reach, not a number to add: the pool holds 1 node
        // and has 8 afterwards.
        EXPECT_EQ(IO_FillRecordOverflowPool(1000, 8), 1);
        EXPECT_EQ(IO_RecordOverflowPoolCount(), 8);
    }));
    EXPECT_EQ(gPosted.size(), 3u) << "nothing moves on the main thread";
    ASSERT_EQ(Feed(500), 500);  // the returned buffers take the two full nodes, oldest first
    ASSERT_EQ(gPosted.size(), 5u);
    // Here the buffers were marked before the device side looked, so they are taken by index and
    // not by the order of their return: buffer 0 gets sequence 4 although buffer 1 came back
    // first. The data order is the same in both cases.
    EXPECT_EQ(gPosted[3].index, 0);
    EXPECT_EQ(gPosted[3].sequence, 4);
    EXPECT_TRUE(Counts(gPosted[3].data, uint8_t(3000 % 256)));
    EXPECT_EQ(gPosted[4].index, 1);
    EXPECT_EQ(gPosted[4].sequence, 5);
    EXPECT_TRUE(Counts(gPosted[4].data, uint8_t(4000 % 256)));
    EXPECT_EQ(u->ru_OverflowCount, 1) << "the third node is full and waits for a buffer";
    // The 8 nodes of the pool and the 2 just emptied. They are kept for reuse, so the callback's
    // side does not have to free memory.
    EXPECT_EQ(IO_RecordOverflowPoolCount(), 10) << "delivered nodes go back to the pool";
    ASSERT_TRUE(mainThread([&] { IO_AddRecordBuffer(u, 2); }));
    IO_AsioFlushRecordBuffers(u);  // the stop takes what was handed back, then posts the rest
    ASSERT_EQ(gPosted.size(), 6u);
    EXPECT_EQ(gPosted[5].index, 2);
    EXPECT_EQ(gPosted[5].sequence, 6);
    EXPECT_TRUE(Counts(gPosted[5].data, uint8_t(5000 % 256)));
    EXPECT_EQ(u->ru_OverflowCount, 0);
}

TEST_F(RecordFillTest, InconsistentReturnsAreReportedAndChangeNothing) {
    kortest::ClearCrashLog();
    MakeBuffers(2, 100);
    IO_AddRecordBuffer(u, 0);
    int32_t room = 0;
    char* to = IO_GetRecordFillBuffer(u, &room);
    ASSERT_EQ(room, 100);
    // Three returns that do not fit what was handed out: a pointer one byte before the fill
    // position, one byte more than the room of 100, and a negative count. Accepting one of them
    // would move the offset out of step with the data.
    IO_ReturnRecordFillBuffer(u, to - 1, 10);
    IO_ReturnRecordFillBuffer(u, to, 101);
    IO_ReturnRecordFillBuffer(u, to, -1);
    EXPECT_EQ(u->ru_FillOffset[0], 0);
    EXPECT_NE(kortest::ReadCrashLog().find("ASIO: IO_ReturnRecordFillBuffer"), std::string::npos);
    // With no buffer marked as being filled, a return has nothing to refer to, even though its
    // pointer and count were good before.
    u->ru_FillIndex = -1;
    kortest::ClearCrashLog();
    IO_ReturnRecordFillBuffer(u, to, 10);
    EXPECT_NE(kortest::ReadCrashLog().find("ASIO: IO_ReturnRecordFillBuffer"), std::string::npos);
}

// Wave-in from a WAV file through the worker into the unit's buffers.
void WriteWav(const std::string& path, const std::vector<int16_t>& s, int32_t channels) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, fp); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, fp); };
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples. The numbers are written as they
    // lie in memory, which the format expects to be little-endian.
    std::fwrite("RIFF", 1, 4, fp); u32(uint32_t(36 + s.size() * 2)); std::fwrite("WAVEfmt ", 1, 8, fp);
    u32(16); u16(1); u16(uint16_t(channels)); u32(44100); u32(44100u * 2 * channels); u16(uint16_t(2 * channels)); u16(16);
    std::fwrite("data", 1, 4, fp); u32(uint32_t(s.size() * 2));
    std::fwrite(s.data(), 2, s.size(), fp);
    std::fclose(fp);
}

plat::WaveFormat Pcm(int32_t channels, int32_t rate, int32_t bits) {
    plat::WaveFormat f = {};
    f.wf_FormatTag = plat::kWaveFormatPcm;
    f.wf_Channels = uint16_t(channels);
    f.wf_SamplesPerSec = uint32_t(rate);
    f.wf_BitsPerSample = uint16_t(bits);
    // The two derived fields must agree with the others: stereo at 16 bits gives 2 * 16 / 8 = 4
    // bytes a frame, and at 44100 Hz 176400 bytes a second.
    f.wf_BlockAlign = uint16_t(channels * bits / 8);
    f.wf_AvgBytesPerSec = f.wf_BlockAlign * f.wf_SamplesPerSec;
    return f;
}

// A stepped virtual input playing `samples` (stereo 16-bit) into the unit, with four 6000-byte
// buffers; the handle, or 0 when the open failed.
plat::WaveHandle RecordFillTest::OpenSteppedInput(const TempDir& dir, const std::vector<int16_t>& samples) {
    WriteWav(dir / "take.wav", samples, 2);
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    plat::VirtualDeviceConfig c;
    c.vd_Stepped = 1;
    std::snprintf(c.vd_InputWav, sizeof c.vd_InputWav, "%s", (dir / "take.wav").c_str());
    plat::VirtualSetWaveDevices(&c, 1);
    IO_Devices = {1, 0, 1, 0};
    IoSettings.Flags4 = 0;
    // 6000 bytes do not divide the 16384-byte blocks the device delivers, so blocks are split
    // across buffers and a buffer is filled from two blocks.
    MakeBuffers(4, 6000);
    u->ru_Channels = 2;
    u->ru_BytesPerSample = 2;
    u->ru_Bits = 16;
    const plat::WaveFormat f = Pcm(2, 44100, 16);
    plat::WaveHandle h = 0;
    return IO_WaveInOpen(u, &h, 0, &f, 0, 0) == 0 ? h : 0;
}

// Also while the worker's turn at the queue is held: the capture callback, on its own thread,
// queues its buffers without waiting for it, and the worker takes them in order afterwards.
TEST_F(RecordFillTest, WaveInFromWavFileReachesTheRecordBuffersInOrder) {
    for (const bool turnHeld : {false, true}) {
        SCOPED_TRACE(turnHeld ? "worker's turn held" : "free running");
        // The fixture was set up once before the body; this pair gives both passes a fresh unit
        // and an empty list of posts.
        TearDown();
        SetUp();
        TempDir dir;
        std::vector<int16_t> samples(2 * 20000);
        // The offset differs between the passes, so samples left over from the first one could not
        // be taken for the second one's.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 7 + (turnHeld ? 5 : 11));
        const plat::WaveHandle h = OpenSteppedInput(dir, samples);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(u->ru_Handle, h);
        ASSERT_TRUE(u->ru_HeaderBlock);
        // Four bytes a frame times 4096 frames, so one step of the device below fills one header.
        EXPECT_EQ(u->ru_HeaderBlock->rhb_BufferSize, 4 * 4096);
        EXPECT_EQ(WaveInHeadersOwned, 6);
        EXPECT_TRUE(IO_WaveInThreadRunning());
        for (int32_t i = 0; i < 4; ++i) IO_AddRecordBuffer(u, i);
        // The steps deliver 65536 bytes and the four buffers hold 24000, so the recording works
        // only if posted buffers are given back while it runs.
        gGiveBack = true;
        u->ru_State = kRuRunning;
        ASSERT_EQ(IO_WaveInStart(u, 0), 0);
        auto steps = [] {
            for (int32_t k = 0; k < 4; ++k) plat::VirtualStep(4096);
        };
        if (!turnHeld) {
            steps();
        } else {
            // Made before the turn, so that a callback stuck on it is let go before it is waited for.
            std::future<void> device;
            const WaveInQueueTurn turn;
            device = std::async(std::launch::async, steps);
            // The wait must succeed while this thread has the turn; it proves that the capture
            // callback does not need it.
            ASSERT_EQ(device.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_EQ(WaveInHeadersOwned, 2) << "four buffers queued, none taken off yet";
        }
        // The worker re-adds each header, so the device never runs dry.
        EXPECT_TRUE(kortest::WaitUntil([] { return WaveInHeadersOwned >= 6; }));
        ASSERT_TRUE(IO_WaitWaveInIdle(kortest::kEventWaitMs));
        EXPECT_EQ(WaveInHeadersOwned, 6);
        plat::WaveTime t = {plat::kTimeSamples, 0};
        IO_WaveInGetPosition(u, h, &t);
        EXPECT_EQ(t.wt_Value, 4u * 4096);
        std::vector<uint8_t> all;
        {
            std::lock_guard<std::mutex> g(gPostLock);
            int32_t seq = 0;
            for (auto& p : gPosted) {
                // Gaps, repeats and swapped buffers would all break the run 1, 2, 3 and so on.
                EXPECT_EQ(p.sequence, ++seq);
                all.insert(all.end(), p.data.begin(), p.data.end());
            }
        }
        // 4 * 4096 * 4 = 65536 bytes arrived, which fill ten buffers of 6000. The last 5536 bytes
        // are still in a part-filled buffer and are not posted yet.
        ASSERT_EQ(all.size(), size_t(4 * 4096 * 4 / 6000 * 6000));
        EXPECT_EQ(std::memcmp(all.data(), samples.data(), all.size()), 0);

        // The unit is marked as stopping before the device is stopped and reset, and the close
        // comes last; the worker thread is stopped only after the handle and its headers are gone.
        u->ru_UnitFlags |= kRuStopping;
        IO_WaveInStop(u);
        IO_WaveInReset(u);
        ASSERT_EQ(IO_WaveInClose(u), 0);
        EXPECT_EQ(u->ru_Handle, 0u);
        EXPECT_EQ(u->ru_HeaderBlock, nullptr);
        EXPECT_EQ(IO_CloseInProgress & kClosingWaveIn, 0);
        IO_StopWaveInThread();
        EXPECT_FALSE(IO_WaveInThreadRunning());
    }
}

TEST_F(RecordFillTest, FourChannelDeviceGivesChannelsTwoAndThreeToTheExtraPair) {
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    plat::VirtualDeviceConfig c;
    c.vd_Channels = 4;
    c.vd_Stepped = 1;
    plat::VirtualSetWaveDevices(&c, 1);
    IoSettings.Flags4 = kFlags4Extensible;
    IO_InitMultiChannelMMEIn();
    ASSERT_EQ(IO_Devices.InExtra, 1);
    AudioDeviceEntry* base = GetAudioInDeviceEntry(0);
    AudioDeviceEntry* extra = GetAudioInDeviceEntry(1);
    EXPECT_EQ(base->ade_GroupFlags, kAdeGroupBase);
    EXPECT_EQ(extra->ade_GroupFlags, kAdeGroupExtra);
    EXPECT_EQ(extra->ade_Link, 0);
    // Opening a device would set this bit. It is set by hand because the split below is called
    // directly, and it marks which pairs belong to the open group.
    base->ade_GroupFlags |= kAdeGroupOpen;
    extra->ade_GroupFlags |= kAdeGroupOpen;

    RecordUnit* units[2] = {&RecordUnits[0], &RecordUnits[1]};
    std::vector<std::vector<char>> memory;
    for (int32_t k = 0; k < 2; ++k) {
        RecordUnit* x = units[k];
        *x = RecordUnit{};
        IO_InitRecordFill(x);
        x->ru_Device = k;
        x->ru_Channels = 2;
        x->ru_BytesPerSample = 2;
        x->ru_BufferCount = 1;
        // 10 frames of two 16-bit channels are exactly 40 bytes, so a single split fills each
        // buffer and posts it.
        x->ru_BufferBytes = 40;
        memory.emplace_back(40);
        // The address stays good when the outer vector grows, because moving the inner vectors
        // leaves their storage where it is.
        x->ru_Buffer[0] = memory.back().data();
        x->ru_Header[0].wh_Data = x->ru_Buffer[0];
        x->ru_UnitFlags = kRuMultiFrames | kRuSharedDevice;
        IO_AddRecordBuffer(x, 0);
    }
    units[0]->ru_UnitFlags |= kRuOpenedShared;
    int16_t frames[10 * 4];
    // Hundreds give the channel and units the frame, so a sample that lands in the wrong place can
    // be told by its value.
    for (int32_t i = 0; i < 10; ++i)
        for (int32_t ch = 0; ch < 4; ++ch) frames[i * 4 + ch] = int16_t(100 * ch + i);
    plat::WaveHeader h = {};
    h.wh_Data = reinterpret_cast<char*>(frames);
    h.wh_BytesRecorded = sizeof frames;
    {
        DeviceLockGuard lock;
        IO_SplitMultiChannelInput(units[0], &h);
    }
    ASSERT_EQ(gPosted.size(), 2u);
    for (int32_t k = 0; k < 2; ++k) {
        // The base unit first (channels 0 and 1), then the extra pair's (2 and 3).
        const auto* s = reinterpret_cast<const int16_t*>(gPosted[k].data.data());
        for (int32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(s[2 * i], int16_t(100 * (2 * k) + i));
            EXPECT_EQ(s[2 * i + 1], int16_t(100 * (2 * k + 1) + i));
        }
    }
    // These two units are not the one the fixture looks after, so their fill state and pointers
    // are cleared here before the local memory goes away.
    for (RecordUnit* x : units) {
        IO_ResetRecordFill(x);
        *x = RecordUnit{};
    }
    *base = AudioDeviceEntry{};
    *extra = AudioDeviceEntry{};
    IO_Devices.InExtra = 0;
    IoSettings.Flags4 = 0x40000;
}

// ---------------------------------------------------------------------------------------
// Multichannel pair entries of play devices.
TEST(MultiChannelProbe, PairEntriesNamesAndLimits) {
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
    IoSettings.Flags4 = kFlags4Extensible;
    // The table holds 64 entries in total. A device with 8 channels asks for three pairs beyond
    // its first, so 62 devices leave two free entries, both taken by device 0, and 64 leave none.
    // The last column counts device 0's extra entries, without its own first pair.
    struct Row { int32_t devices; int32_t channels; int32_t extra; int32_t firstPairs; };
    for (const Row& r : {Row{2, 8, 6, 3}, Row{64, 8, 0, 0}, Row{62, 8, 2, 2}, Row{61, 8, 3, 3}, Row{3, 6, 6, 2},
                         Row{2, 4, 2, 1}, Row{2, 2, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << r.devices << " devices of " << r.channels);
        std::vector<plat::VirtualDeviceConfig> c(size_t(r.devices));
        for (auto& d : c) d.vd_Channels = r.channels;
        std::snprintf(c[0].vd_Name, sizeof c[0].vd_Name, "%s", "Eight Channel Interface Model X");  // 31 characters
        plat::VirtualSetWaveDevices(c.data(), r.devices);
        ClearAudioOutDeviceTables();
        IO_InitMultiChannelMMEOut();
        EXPECT_EQ(IO_Devices.OutReal, r.devices);
        EXPECT_EQ(IO_Devices.OutExtra, r.extra);
        if (!r.firstPairs) continue;
        AudioDeviceEntry* base = GetAudioOutDeviceEntry(0);
        EXPECT_EQ(base->ade_GroupFlags, kAdeGroupBase);
        EXPECT_EQ(base->ade_PairCount, r.firstPairs);
        // The base entry links to its first extra pair, which comes right after the real devices,
        // and the extra entries link back to the base, entry 0.
        EXPECT_EQ(base->ade_Link, r.devices);
        for (int32_t k = 0; k < r.firstPairs; ++k) {
            AudioDeviceEntry* x = GetAudioOutDeviceEntry(r.devices + k);
            EXPECT_EQ(x->ade_GroupFlags, kAdeGroupExtra);
            EXPECT_EQ(x->ade_Link, 0);
            EXPECT_EQ(x->ade_PairCount, r.firstPairs);
        }
        if (r.firstPairs >= 2) {
            plat::WaveOutCaps caps;
            ASSERT_EQ(IO_GetWaveOutDevCaps(r.devices + 1, &caps), 0);
            // A name has room for 31 characters. The suffix with the channel numbers needs 6, so
            // the device's name is cut to 25. Entry devices + 1 is the second extra pair, channels
            // 5 and 6.
            EXPECT_STREQ(caps.wc_Name, "Eight Channel Interface M (5+6)");
            ASSERT_EQ(IO_GetWaveOutDevCaps(0, &caps), 0);
            EXPECT_STREQ(caps.wc_Name, "Eight Channel Interface Model X");
        }
    }
    IoSettings.Flags4 = 0;
    plat::VirtualDeviceConfig one;
    plat::VirtualSetWaveDevices(&one, 1);
    IO_InitMultiChannelMMEOut();
    EXPECT_EQ(IO_Devices.OutExtra, 0) << "without the extensible bit no pairs are made";
    ClearAudioOutDeviceTables();
    IoSettings.Flags4 = 0x40000;
}

// Stepped virtual devices: 0 with four channels (its extra pair is entry 2) and stereo 1, each
// entry with the play unit of its own number; the settings come back afterwards.
struct PairedDevices {
    PairedDevices() {
        plat::SelectWaveBackend(plat::WaveBackend::Virtual);
        IoSettings.Flags4 = kFlags4Extensible;
        plat::VirtualDeviceConfig c[2];
        c[0].vd_Channels = 4;
        c[0].vd_Stepped = c[1].vd_Stepped = 1;
        plat::VirtualSetWaveDevices(c, 2);
        ClearAudioOutDeviceTables();
        IO_InitMultiChannelMMEOut();
        AudioDeviceEntry none[3] = {};
        SetAudioOutDeviceTable(none, nullptr, 3, 0);
        PlayMode = 1;
        // A constructor cannot use ASSERT, which returns from the function, so the result is kept
        // here and the tests assert it before they go on.
        ready = IO_Devices.OutExtra == 1 && GetPlayUnitForDevice(2) == &PlayUnits[2];
    }
    ~PairedDevices() {
        PlayMode = savedMode;
        ClearAudioOutDeviceTables();
        IoSettings.Flags4 = 0x40000;
    }
    // Read before the constructor body sets PlayMode, since member initialisers run first wherever
    // they stand in the struct.
    const int32_t savedMode = PlayMode;
    bool ready = false;
};

// The sender interleaves its group's pairs into one wide buffer: a mono member fills both of
// its slots, a pair whose entry is not in the group is silent.
TEST(MultiChannelProbe, SenderInterleavesTheGroupsPairs) {
    const PairedDevices devices;
    ASSERT_TRUE(devices.ready);

    constexpr int32_t kFrames = 8;
    // Room for four channels, of which the base unit fills the first half with its own stereo
    // frames. The sender spreads these out in place, so the buffer must be as large as the
    // device's frames and not the unit's.
    std::vector<int16_t> wide(kFrames * 4), mono(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        wide[2 * i] = int16_t(100 + i);
        wide[2 * i + 1] = int16_t(200 + i);
        mono[i] = int16_t(300 + i);
    }
    const std::vector<int16_t> original = wide;
    plat::WaveFormat f = Pcm(4, 44100, 16);
    f.wf_FormatTag = plat::kWaveFormatExtensible;
    f.wf_SubFormat = plat::kWaveFormatPcm;
    // Front left and right plus back left and right, four bits for the four channels.
    f.wf_ChannelMask = 0x33;
    plat::WaveHandle h = 0;
    ASSERT_EQ(plat::WaveOutOpen(&h, 0, &f, nullptr, 0, 0), plat::kWaveOk);
    plat::WaveHeader hdr = {};
    hdr.wh_Data = reinterpret_cast<char*>(wide.data());
    // The header covers 8 frames of 8 bytes, the full width, while the base unit's own
    // pu_BufferBytes below counts 4 bytes a frame.
    hdr.wh_BufferLength = kFrames * 8;
    plat::WaveOutPrepareHeader(h, &hdr);

    PlayUnit& base = PlayUnits[0];
    PlayUnit& extra = PlayUnits[2];
    base = PlayUnit{};
    extra = PlayUnit{};
    base.pu_Device = 0;
    base.pu_Handle = h;
    base.pu_State = kPuRunning;
    base.pu_Channels = 2;
    base.pu_BytesPerSample = 2;
    base.pu_BufferCount = 1;
    base.pu_BufferBytes = kFrames * 4;
    base.pu_Buffer[0] = hdr.wh_Data;
    base.pu_Header[0] = &hdr;
    base.pu_Flags = kPuFlagGroup | kPuFlagSender;
    extra.pu_Device = 2;
    extra.pu_State = kPuRunning;
    extra.pu_Channels = 1;
    extra.pu_BytesPerSample = 2;
    extra.pu_BufferCount = 1;
    extra.pu_BufferBytes = kFrames * 2;
    extra.pu_Buffer[0] = reinterpret_cast<char*>(mono.data());
    extra.pu_Flags = kPuFlagGroup | kPuFlagSharedNoWrite;
    GetAudioOutDeviceEntry(0)->ade_GroupFlags |= kAdeGroupOpen;
    GetAudioOutDeviceEntry(2)->ade_GroupFlags |= kAdeGroupOpen;
    // Empties what the device has collected so far, so the sizes checked below belong to this
    // test's frames alone.
    plat::VirtualTakeOutput(0);

    // The call names the extra unit, but the buffer sent is the base unit's, because that one
    // carries the sender flag and the header.
    ASSERT_EQ(IO_SendMultiChannelBuffer(&extra, 0), 1);
    plat::VirtualStep(kFrames);
    std::vector<uint8_t> out = plat::VirtualTakeOutput(0);
    ASSERT_EQ(out.size(), size_t(kFrames * 8));
    const auto* s = reinterpret_cast<const int16_t*>(out.data());
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(s[4 * i], 100 + i);
        EXPECT_EQ(s[4 * i + 1], 200 + i);
        EXPECT_EQ(s[4 * i + 2], 300 + i);
        EXPECT_EQ(s[4 * i + 3], 300 + i);
    }
    // The extra pair leaves the group: its slots go silent.
    wide = original;
    // The pair's data is still in its unit; the missing bit alone must silence channels 2 and 3.
    // The wide buffer was refilled just above because the first send had spread its frames.
    GetAudioOutDeviceEntry(2)->ade_GroupFlags &= ~kAdeGroupOpen;
    ASSERT_EQ(IO_SendMultiChannelBuffer(&base, 0), 1);
    plat::VirtualStep(kFrames);
    out = plat::VirtualTakeOutput(0);
    ASSERT_EQ(out.size(), size_t(kFrames * 8));
    s = reinterpret_cast<const int16_t*>(out.data());
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(s[4 * i], 100 + i);
        EXPECT_EQ(s[4 * i + 2], 0);
        EXPECT_EQ(s[4 * i + 3], 0);
    }
    plat::WaveOutClose(h);
    base = PlayUnit{};
    extra = PlayUnit{};
}

// ---------------------------------------------------------------------------------------
// The system open, reset and close of a play device leave the device lock to the audio threads.

// Holds the first such call of a virtual output device until released.
struct HeldCall {
    explicit HeldCall(plat::VirtualCall c) : call(c) {}
    static void Hook(void* user, plat::VirtualCall call, uint32_t, bool input) {
        auto* h = static_cast<HeldCall*>(user);
        // The exchange lets the first matching call through to the wait and no later one, even
        // when calls come from several threads. Calls on the input side are ignored.
        if (input || call != h->call || !h->armed.exchange(false)) return;
        h->entered.Set();
        // The wait has a time limit, so a test that fails to release the call ends with a failure
        // rather than a hang.
        h->release.Wait(kortest::kEventWaitMs);
    }
    plat::VirtualCall call;
    std::atomic<bool> armed{true};
    plat::Event entered{true}, release{true};
};

// Runs `work` on a stand-in for the main thread while the device holds `call`, and tries the
// device lock from this thread meanwhile; true when it was free (`meanwhile` runs holding it).
template <class Meanwhile>
bool LockFreeDuring(plat::VirtualCall call, const std::function<void()>& work, Meanwhile meanwhile) {
    HeldCall held(call);
    plat::VirtualSetCallHook(HeldCall::Hook, &held);
    auto done = std::async(std::launch::async, work);
    bool free = false;
    // The lock is tried only after the worker is known to be inside the device call; an earlier
    // try could succeed before the work had begun and prove nothing.
    if (held.entered.Wait(kortest::kEventWaitMs) && IO_TryEnterDeviceLock()) {
        free = true;
        meanwhile();
        IO_LeaveDeviceLock();
    }
    // Must come before waiting for the worker, which is still held inside the call.
    held.release.Set();
    // The worker is finished before the hook is taken out and before the held call goes out of
    // scope, because the hook works on that local object.
    done.get();
    plat::VirtualSetCallHook(nullptr, nullptr);
    return free;
}

TEST(PlayDeviceLock, OpenResetAndCloseRunWithTheLockFree) {
    const PairedDevices devices;
    ASSERT_TRUE(devices.ready);
    PlayUnit& base = PlayUnits[0];
    PlayUnit& plain = PlayUnits[1];
    PlayUnit& extra = PlayUnits[2];
    base = plain = extra = PlayUnit{};
    base.pu_Device = 0;
    plain.pu_Device = 1;
    extra.pu_Device = 2;
    const plat::WaveFormat f = Pcm(2, 44100, 16);
    plat::WaveHeader hdr = {};
    // The bits announce an open or close that runs without the lock, so that a thread holding the
    // lock meanwhile can see that the device is changing.
    auto busy = [] { return IO_CloseInProgress & (kOpeningWaveOut | kClosingWaveOut); };
    // Written on the worker's thread and read here after LockFreeDuring has waited for that
    // thread.
    int32_t r = -1;

    plat::WaveHandle h = 0;
    EXPECT_TRUE(LockFreeDuring(plat::VirtualCall::Open, [&] { r = IO_WaveOutOpen(&plain, &h, 1, &f, 0, 0); },
                               [&] { EXPECT_EQ(busy(), kOpeningWaveOut); }));
    ASSERT_EQ(r, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(busy(), 0);
    plain.pu_Handle = h;
    EXPECT_TRUE(LockFreeDuring(plat::VirtualCall::Reset, [&] { r = IO_WaveOutReset(&plain); }, [] {}));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(LockFreeDuring(plat::VirtualCall::Close, [&] { r = IO_WaveOutClose(&plain); }, [&] {
        EXPECT_EQ(busy(), kClosingWaveOut);
        // The unit still holds its old handle in the test's eyes, yet a write under the lock is
        // refused while the close is under way.
        EXPECT_EQ(IO_WaveOutWrite(&plain, h, &hdr), plat::kWaveErrBadHandle) << "no write reaches a closing device";
    }));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(busy(), 0);

    // The extra pair opens the group on its device; the base unit holds the handle it shares.
    h = 0;
    EXPECT_TRUE(LockFreeDuring(plat::VirtualCall::Open, [&] { r = IO_WaveOutOpen(&extra, &h, 2, &f, 0, 0); }, [] {}));
    ASSERT_EQ(r, 0);
    // Opening through the extra pair also gives the handle to the base unit, which joins the group
    // without the right to write on its own.
    EXPECT_EQ(base.pu_Handle, h);
    EXPECT_EQ(base.pu_Flags & (kPuFlagGroup | kPuFlagSharedNoWrite), kPuFlagGroup | kPuFlagSharedNoWrite);
    EXPECT_EQ(extra.pu_Flags & kPuFlagGroup, kPuFlagGroup);
    EXPECT_TRUE(GetAudioOutDeviceEntry(2)->ade_GroupFlags & kAdeGroupOpen);
    extra.pu_Handle = h;
    // Set by hand so that the close has a sender flag to clear, which the checks at the end look
    // for.
    extra.pu_Flags |= kPuFlagSender;
    plat::WaveTime t = {plat::kTimeSamples, 0};
    EXPECT_TRUE(LockFreeDuring(plat::VirtualCall::Close, [&] { r = IO_WaveOutClose(&extra); }, [&] {
        EXPECT_EQ(base.pu_Handle, 0u) << "taken out of the base unit before the close";
        EXPECT_EQ(IO_WaveOutGetPosition(&extra, &t), plat::kWaveErrBadHandle);
    }));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(base.pu_Flags & (kPuFlagGroup | kPuFlagSharedNoWrite | kPuFlagSender), 0);
    EXPECT_EQ(extra.pu_Flags & (kPuFlagGroup | kPuFlagSender), 0);
    EXPECT_FALSE(GetAudioOutDeviceEntry(2)->ade_GroupFlags & kAdeGroupOpen);
    // A second close fails, which shows that the system handle was really closed and not just
    // forgotten by the units.
    EXPECT_EQ(plat::WaveOutClose(h), plat::kWaveErrBadHandle) << "the group's handle was closed";

    base = plain = extra = PlayUnit{};
}

// A group's handle, shared by the base unit and its extra pair, stays open until both let go:
// the one left still reaches the device, and the system closes it once, after the last.
TEST(SharedDeviceHandle, ClosesAfterItsLastUserOnBothSides) {
    struct Closes {
        // Counts the closes that reach the system, output in the first slot and input in the
        // second, so a close that merely drops one user of a shared handle leaves the count alone.
        static void Hook(void* user, plat::VirtualCall call, uint32_t, bool input) {
            if (call == plat::VirtualCall::Close) ++static_cast<int32_t*>(user)[input ? 1 : 0];
        }
    };
    const PairedDevices devices;
    ASSERT_TRUE(devices.ready);
    IO_InitMultiChannelMMEIn();
    ASSERT_EQ(IO_Devices.InExtra, 1);
    ASSERT_EQ(GetRecordUnitForDevice(2), &RecordUnits[2]);
    const plat::WaveFormat f = Pcm(2, 44100, 16);
    // Both orders are needed because the two units are not alike: the extra pair is the one that
    // opened the device.
    for (const bool baseFirst : {true, false}) {
        SCOPED_TRACE(baseFirst ? "base unit closes first" : "extra pair closes first");
        int32_t closes[2] = {0, 0};
        plat::VirtualSetCallHook(Closes::Hook, closes);

        // Play: the extra pair opens the group, the base unit shares it.
        PlayUnit& base = PlayUnits[0];
        PlayUnit& extra = PlayUnits[2];
        base = extra = PlayUnit{};
        base.pu_Device = 0;
        extra.pu_Device = 2;
        ASSERT_EQ(IO_WaveOutOpen(&extra, &extra.pu_Handle, 2, &f, 0, 0), 0);
        ASSERT_EQ(IO_WaveOutOpen(&base, &base.pu_Handle, 0, &f, 0, 0), 0);
        ASSERT_NE(extra.pu_Handle, 0u);
        ASSERT_EQ(base.pu_Handle, extra.pu_Handle);
        const plat::WaveHandle out = base.pu_Handle;
        PlayUnit& first = baseFirst ? base : extra;
        PlayUnit& last = baseFirst ? extra : base;
        ASSERT_EQ(IO_WaveOutClose(&first), 0);
        first.pu_Handle = 0;
        EXPECT_EQ(closes[0], 0);
        EXPECT_EQ(last.pu_Handle, out);
        // 16 frames of four channels; the write goes to the device at full width, whichever unit
        // is left.
        std::vector<int16_t> frames(4 * 16, 7);
        plat::WaveHeader hdr = {};
        hdr.wh_Data = reinterpret_cast<char*>(frames.data());
        hdr.wh_BufferLength = uint32_t(frames.size() * 2);
        plat::VirtualTakeOutput(0);
        ASSERT_EQ(IO_WaveOutPrepareHeader(nullptr, out, &hdr), 0);
        ASSERT_EQ(IO_WaveOutWrite(&last, out, &hdr), 0);
        plat::VirtualStep(16);
        EXPECT_EQ(plat::VirtualTakeOutput(0).size(), frames.size() * 2);
        ASSERT_EQ(IO_WaveOutUnprepareHeader(nullptr, out, &hdr), 0);
        ASSERT_EQ(IO_WaveOutClose(&last), 0);
        EXPECT_EQ(closes[0], 1);
        EXPECT_EQ(plat::WaveOutClose(out), plat::kWaveErrBadHandle);
        base = extra = PlayUnit{};

        // Record: the extra pair opens the group and queues its headers, the base unit shares it.
        RecordUnit& rbase = RecordUnits[0];
        RecordUnit& rextra = RecordUnits[2];
        for (RecordUnit* x : {&rbase, &rextra}) {
            *x = RecordUnit{};
            IO_InitRecordFill(x);
        }
        rbase.ru_Device = 0;
        rextra.ru_Device = 2;
        ASSERT_EQ(IO_WaveInOpen(&rextra, &rextra.ru_Handle, 2, &f, 0, 0), 0);
        // The base unit is told that the device is already open for the group, so its open joins
        // the existing handle instead of making a second one.
        rbase.ru_UnitFlags = kRuOpenedShared;
        ASSERT_EQ(IO_WaveInOpen(&rbase, &rbase.ru_Handle, 0, &f, 0, 0), 0);
        ASSERT_NE(rextra.ru_Handle, 0u);
        ASSERT_EQ(rbase.ru_Handle, rextra.ru_Handle);
        ASSERT_TRUE(rextra.ru_HeaderBlock);
        const plat::WaveHandle in = rbase.ru_Handle;
        RecordUnit& rfirst = baseFirst ? rbase : rextra;
        RecordUnit& rlast = baseFirst ? rextra : rbase;
        ASSERT_EQ(IO_WaveInClose(&rfirst), 0);
        EXPECT_EQ(closes[1], 0);
        EXPECT_EQ(rlast.ru_Handle, in);
        // The opener owned the header block. If it closes first, the block passes to the other
        // unit, since the device still writes into those headers.
        EXPECT_TRUE(rlast.ru_HeaderBlock) << "the headers the device holds stay with the unit still using it";
        if (!baseFirst) {
            // The device goes on reporting its headers under the closed opener's name: the
            // unit still using it records their frames.
            svc::recording::Patch().PostRecordBuffer = RecordPost;
            gPosted.clear();
            gGiveBack = true;
            RecordingRunning = 1;
            // 64 bytes are 16 stereo frames, so one step of 4096 frames is more than enough to
            // fill and post the buffer.
            std::vector<char> fill(64);
            rlast.ru_Channels = 2;
            rlast.ru_BytesPerSample = 2;
            rlast.ru_BufferCount = 1;
            rlast.ru_BufferBytes = int32_t(fill.size());
            rlast.ru_Buffer[0] = fill.data();
            rlast.ru_Header[0].wh_Data = fill.data();
            rlast.ru_Header[0].wh_BufferLength = uint32_t(fill.size());
            IO_AddRecordBuffer(&rlast, 0);
            rlast.ru_State = kRuRunning;
            ASSERT_EQ(IO_WaveInStart(&rlast, 0), 0);
            plat::VirtualStep(4096);
            EXPECT_TRUE(kortest::WaitUntil([] {
                std::lock_guard<std::mutex> g(gPostLock);
                return !gPosted.empty();
            }, [] {})) << "the unit left in the group gets the device's frames";
            // The unit stops taking frames before the local buffer goes out of scope at the end of
            // this block.
            rlast.ru_State = 0;
            RecordingRunning = 0;
            gGiveBack = false;
            ASSERT_EQ(IO_WaveInStop(&rlast), 0);
        }
        plat::WaveTime t = {plat::kTimeSamples, 0};
        EXPECT_EQ(IO_WaveInGetPosition(&rlast, in, &t), 0);
        ASSERT_EQ(IO_WaveInReset(&rlast), 0);
        ASSERT_EQ(IO_WaveInClose(&rlast), 0);
        EXPECT_EQ(closes[1], 1);
        EXPECT_EQ(rlast.ru_HeaderBlock, nullptr);
        EXPECT_EQ(plat::WaveInClose(in), plat::kWaveErrBadHandle);
        // The hook counts into an array local to this pass, so it has to be removed before the
        // pass ends.
        plat::VirtualSetCallHook(nullptr, nullptr);
        for (RecordUnit* x : {&rbase, &rextra}) {
            IO_ResetRecordFill(x);
            *x = RecordUnit{};
        }
    }
    IO_StopWaveInThread();
    for (int32_t d : {0, 2}) *GetAudioInDeviceEntry(d) = AudioDeviceEntry{};
    IO_Devices.InExtra = 0;
}

// ---------------------------------------------------------------------------------------
// The low-latency host.
struct HostUnit {
    // Stands in for a play unit set up by the program: it claims a slot of PlayUnits, gives it the
    // reserved handle of the low-latency mode and links buffers, headers and instances to one
    // another.
    explicit HostUnit(int32_t slot, int32_t buffers, int32_t bytes) : unit(&PlayUnits[slot]) {
        *unit = PlayUnit{};
        unit->pu_Handle = plat::kReservedWaveHandle;
        unit->pu_State = kPuRunning;
        unit->pu_Channels = 2;
        unit->pu_Bits = 16;
        unit->pu_BytesPerSample = 2;
        unit->pu_BufferCount = buffers;
        unit->pu_BufferBytes = bytes;
        // The vectors get their final size before addresses of their elements are stored below;
        // growing them later would leave the unit with dangling pointers.
        data.resize(size_t(buffers));
        headers.resize(size_t(buffers));
        instances.resize(size_t(buffers));
        for (int32_t i = 0; i < buffers; ++i) {
            data[i].assign(size_t(bytes) / 2, 0);
            headers[i] = {};
            headers[i].wh_Data = reinterpret_cast<char*>(data[i].data());
            headers[i].wh_BufferLength = uint32_t(bytes);
            instances[i] = {};
            instances[i].wi_Size = 64;
            instances[i].wi_Unit = unit;
            instances[i].wi_Header = &headers[i];
            instances[i].wi_Index = int16_t(i);
            // From a header alone the host can get to its unit and buffer index: wh_User leads to
            // the instance, which names both.
            headers[i].wh_User = reinterpret_cast<uintptr_t>(&instances[i]);
            unit->pu_Header[i] = &headers[i];
            unit->pu_Buffer[i] = headers[i].wh_Data;
            unit->pu_Instance[i] = &instances[i];
        }
        IO_AsioResetPlayQueue(unit);
    }
    // The body runs before the vectors are destroyed, so the global unit gives up its pointers
    // while their targets still exist.
    ~HostUnit() { *unit = PlayUnit{}; }
    PlayUnit* unit;
    std::vector<std::vector<int16_t>> data;
    std::vector<plat::WaveHeader> headers;
    std::vector<WaveInstance> instances;
};

std::atomic<int32_t> gDoneCount{0};
std::vector<int32_t> gCommands;

// Runs the low-latency host on a stepped virtual driver, so buffer switches happen when a test
// asks for them. A test changes config first and then calls Open, which hands it to the driver.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        kortest::ResetServices();
        // Replaces the notice for a finished play buffer with a counter; nothing is refilled, so a
        // queue runs empty after the buffers a test put in.
        svc::commands::Patch().PostBufferDone = [](uintptr_t, void*) { ++gDoneCount; };
        ClearEngineMessages();
        gDoneCount = 0;
        gCommands.clear();
        plat::VirtualDriverConfig c;
        c.vdc_Stepped = 1;
        c.vdc_BufferFrames = 256;
        config = c;
        std::strcpy(IoSettings.AsioDriverName, "Virtual");
        IoSettings.Flags4 = kFlags4AsioMode | kFlags4AsioMonitor;
        AsioPlayPairs = {};
        AsioRecordPairs = {};
    }
    void TearDown() override {
        IO_CloseAsioDriver();
        IoSettings.Flags4 = 0x40000;
        IoSettings.AsioDriverName[0] = 0;
        kortest::ResetServices();
    }
    bool Open() {
        plat::VirtualSetDriverConfig(config);
        return IO_OpenAsioDriver(0, 0) == 1;
    }
    plat::VirtualDriverConfig config;
};

TEST_F(HostTest, RatesOutsideTheRangeBecome44100) {
    // A driver that reports no rate and one that reports 192000 are both treated as 44100, while
    // 48000 is taken over as it is.
    for (auto [rate, expect] : {std::pair{0.0, 44100.0}, std::pair{192000.0, 44100.0}, std::pair{48000.0, 48000.0}}) {
        config.vdc_Rate = rate;
        ASSERT_TRUE(Open());
        EXPECT_EQ(AsioHost.ah_SampleRate, expect);
        EXPECT_EQ(IO_GetAsioSampleRate(), int32_t(expect));
        IO_CloseAsioDriver();
    }
}

TEST_F(HostTest, BuffersOnlyForActivePairs) {
    config.vdc_Inputs = 12;
    config.vdc_Outputs = 4;
    AsioRecordPairs.apl_Count = 2;
    AsioRecordPairs.apl_Pair[0] = 0;
    AsioRecordPairs.apl_Pair[1] = 5;
    ASSERT_TRUE(Open());
    ASSERT_EQ(AsioHost.ah_InputBuffers, 4);
    std::vector<int32_t> channels;
    for (int32_t i = 0; i < 4; ++i) channels.push_back(AsioHost.ah_BufferInfo[i].abi_Channel);
    // Pair p stands for channels 2p and 2p + 1, so pairs 0 and 5 need channels 0, 1, 10 and 11.
    EXPECT_EQ(channels, (std::vector<int32_t>{0, 1, 10, 11}));
    EXPECT_EQ(AsioHost.ah_OutputBuffers, 4) << "the play pairs default to the first four (two exist)";
    // The device counts follow from the driver's channels, 12 / 2 = 6 and 4 / 2 = 2, not from the
    // pairs that have buffers.
    EXPECT_EQ(IO_GetWaveInDeviceCount(), 6);
    EXPECT_EQ(IO_GetWaveOutDeviceCount(), 2);
    EXPECT_EQ(AsioMonitoring, 1);
}

TEST_F(HostTest, PlayBufferTakenInPiecesIsDoneAfterTheLastPiece) {
    ASSERT_TRUE(Open());
    HostUnit hu(7, 2, 4096);
    IO_AsioQueuePlayBuffer(hu.unit, 0);
    IO_AsioQueuePlayBuffer(hu.unit, 1);
    EXPECT_TRUE(hu.headers[0].wh_Flags & plat::kWhdrInQueue);
    // Taken after the queueing, for the takes and returns below play the part of the callback,
    // which holds this lock.
    DeviceLockGuard lock;
    // 4096 bytes are four pieces of 1000 and one of 96. The byte count is a request on the way in
    // and the amount granted on the way out, and a piece does not reach over into the next buffer.
    for (int32_t piece = 1; piece <= 5; ++piece) {
        int32_t bytes = 1000;
        char* p = IO_AsioTakePlayData(hu.unit, &bytes);
        ASSERT_EQ(p, hu.headers[0].wh_Data + (piece - 1) * 1000);
        EXPECT_EQ(bytes, piece < 5 ? 1000 : 96);
        EXPECT_EQ(IO_AsioReturnPlayData(hu.unit, p, bytes), piece == 5 ? 1 : 0);
    }
    EXPECT_EQ(gDoneCount, 1);
    EXPECT_EQ(hu.headers[0].wh_Flags & (plat::kWhdrDone | plat::kWhdrInQueue), plat::kWhdrDone);
    int32_t bytes = 10;
    EXPECT_EQ(IO_AsioTakePlayData(hu.unit, &bytes), hu.headers[1].wh_Data);
    EXPECT_EQ(IO_AsioReturnPlayData(hu.unit, hu.headers[1].wh_Data + 1, 10), 0) << "a pointer off the read offset";
    // The flush finishes a buffer that was handed out but not played: its done notice still comes,
    // so its owner gets it back, and the queue is empty afterwards.
    IO_AsioFlushPlayQueue(hu.unit);
    EXPECT_EQ(gDoneCount, 2);
    bytes = 10;
    EXPECT_EQ(IO_AsioTakePlayData(hu.unit, &bytes), nullptr);
}

// Recording while playing: the playback thread queues while the driver's callback, holding the
// device lock for its whole buffer, plays; the queue never makes the callback wait.
TEST_F(HostTest, PlayBuffersAreQueuedWhileTheCallbackHoldsTheDeviceLock) {
    ASSERT_TRUE(Open());
    HostUnit hu(7, 3, 400);
    std::vector<std::future<void>> calls;  // left after the lock, should one of them wait for it
    DeviceLockGuard callback;
    auto queue = [&](int32_t b) {
        calls.push_back(std::async(std::launch::async, [&hu, b] { IO_AsioQueuePlayBuffer(hu.unit, b); }));
        return calls.back().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    // Rounds past the queue's length: the buffers come out in the order they went in.
    const int32_t order[] = {2, 0, 1};
    for (int32_t round = 0; round < 5; ++round) {
        for (int32_t b : order) ASSERT_TRUE(queue(b)) << round;
        for (int32_t b : order) {
            int32_t bytes = 400;
            char* p = IO_AsioTakePlayData(hu.unit, &bytes);
            ASSERT_EQ(p, hu.headers[b].wh_Data) << round;
            // The whole buffer is taken and returned in one piece, so each return finishes a
            // buffer: 5 rounds of 3 make the 15 notices counted below.
            EXPECT_EQ(IO_AsioReturnPlayData(hu.unit, p, bytes), 1);
        }
    }
    EXPECT_EQ(gDoneCount, 15);
    int32_t bytes = 400;
    EXPECT_EQ(IO_AsioTakePlayData(hu.unit, &bytes), nullptr);
}

TEST_F(HostTest, DriverSwitchesPlayQueuedUnitDataOnItsPair) {
    ASSERT_TRUE(Open());
    // A buffer is 256 stereo frames of 4 bytes, exactly one driver switch.
    HostUnit hu(8, 2, 256 * 4);
    for (int32_t b = 0; b < 2; ++b)
        for (int32_t i = 0; i < 512; ++i) hu.data[b][i] = int16_t((b * 512 + i) * 37 - 9000);
    plat::WaveHandle h = 0;
    const plat::WaveFormat f = Pcm(2, 44100, 16);
    ASSERT_EQ(IO_WaveOutOpen(hu.unit, &h, 0, &f, 0, 0), 0);
    // In this mode there is no system device behind a unit; the reserved handle marks it as played
    // by the host.
    EXPECT_EQ(h, plat::kReservedWaveHandle);
    for (auto& hdr : hu.headers) {
        ASSERT_EQ(IO_WaveOutPrepareHeader(hu.unit, h, &hdr), 0);
        ASSERT_EQ(IO_WaveOutWrite(hu.unit, h, &hdr), 0);
    }
    plat::VirtualTakeDriverOutput(0);
    plat::VirtualTakeDriverOutput(1);
    IO_AsioStartPlayback(nullptr, 0);
    EXPECT_EQ(plat::VirtualDriverStep(4), 4);  // one buffer of silence before the play start
    // The first switch is silent, the second and third play the two buffers, and the fourth finds
    // the queue empty and is silent again. In frames that is 0 to 255, 256 to 767 and 768 to 1023.
    EXPECT_EQ(gDoneCount, 2);
    std::vector<float> left = plat::VirtualTakeDriverOutput(0), right = plat::VirtualTakeDriverOutput(1);
    ASSERT_EQ(left.size(), 4u * 256);
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(left[i], 0.0f);
    for (int32_t i = 0; i < 512; ++i) {
        // The unit's data is interleaved, so left takes the even samples and right the odd ones,
        // scaled by 32768.
        ASSERT_EQ(left[256 + i], float(int16_t((i) * 2 * 37 - 9000)) / 32768.0f) << i;
        ASSERT_EQ(right[256 + i], float(int16_t((i * 2 + 1) * 37 - 9000)) / 32768.0f) << i;
    }
    for (int32_t i = 768; i < 1024; ++i) ASSERT_EQ(left[i], 0.0f);
    plat::WaveTime t = {};
    IO_WaveOutGetPosition(hu.unit, &t);
    EXPECT_GE(int32_t(t.wt_Value), 512);
}

TEST_F(HostTest, MessagesWatchdogAndFormatQueries) {
    EXPECT_EQ(IO_CheckAsioWatchdog(), 1) << "not running";
    config.vdc_SampleType = plat::kAsioInt16LSB;
    config.vdc_FixedRate = 1;
    config.vdc_Rate = 44100;
    ASSERT_TRUE(Open());
    EXPECT_EQ(IO_CheckAsioWatchdog(), 1) << "no callback came yet";
    // Message 1 asks whether the selector in the next argument is handled. The answers must fit
    // the messages themselves: 4 is denied here and returns 0 when it is sent below.
    for (int32_t sel : {2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(IO_AsioMessage(nullptr, 1, sel), 1) << sel;
    for (int32_t sel : {4, 10, 0}) EXPECT_EQ(IO_AsioMessage(nullptr, 1, sel), 0) << sel;
    EXPECT_EQ(IO_AsioMessage(nullptr, 2, 0), 2);
    EXPECT_EQ(IO_AsioMessage(nullptr, 4, 512), 0);
    EXPECT_EQ(IO_AsioMessage(nullptr, 3, 0), 1);
    EngineMessageSink sink;
    sink.RunCommand = [](int32_t c) { gCommands.push_back(c); };
    // The reset request was only queued by the message call. The command runs when the queue is
    // drained, outside the driver's call.
    DrainEngineMessages(sink);
    EXPECT_EQ(gCommands, (std::vector<int32_t>{33961})) << "the reset request reaches the main frame";

    EXPECT_EQ(IO_GetAsioInputBits(), 16);
    plat::WaveFormat f24 = Pcm(2, 44100, 24), f16 = Pcm(2, 44100, 16);
    // The driver's sample type sets the limit: with 16-bit samples a 24-bit input format is
    // refused.
    EXPECT_EQ(IO_WaveInQueryFormat(nullptr, 0, &f24), -1);
    EXPECT_EQ(IO_WaveInQueryFormat(nullptr, 0, &f16), 0);
    // An external clock keeps the driver at its rate.
    plat::WaveFormat f48 = Pcm(2, 48000, 16);
    plat::WaveHandle h = 0;
    // The open succeeds although the driver cannot follow to 48000. A caller learns the rate in
    // force from the host or from the return value of IO_SetPlaySampleRate, which is 44100 here.
    EXPECT_EQ(IO_WaveOutOpen(nullptr, &h, 0, &f48, 0, 0), 0);
    EXPECT_EQ(h, plat::kReservedWaveHandle);
    EXPECT_EQ(AsioHost.ah_SampleRate, 44100.0);
    EXPECT_EQ(IO_SetPlaySampleRate(0, 48000, 0), 44100);
    EXPECT_TRUE(IO_IsAsioMode());
}

TEST_F(HostTest, NoDriverLeavesTheModeAndRestoresBufferSizes) {
    std::strcpy(IoSettings.AsioDriverName, "None");
    EXPECT_EQ(IO_OpenAsioDriver(0, 0), 0);
    EXPECT_EQ(IO_CheckInputPath(1), 0);
    EXPECT_FALSE(IO_IsAsioMode());
    EXPECT_EQ(IoSettings.Flags4 & kFlags4AsioMonitor, 0u);
    // A name that no driver has must end like "None": no driver object and a host that is not
    // running.
    std::strcpy(IoSettings.AsioDriverName, "Nonesuch");
    EXPECT_EQ(IO_OpenAsioDriver(0, 0), 0);
    EXPECT_EQ(AsioDriverObject, nullptr);
    EXPECT_EQ(AsioHost.ah_Running, 0);
}

TEST(JackHost, UnitBuffersArriveAtAJackPortWithoutLoss) {
    kortest::UsePrivateConfigFolder();
    JackServer server(256, 48000);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    // 150000 frames are about 3 seconds at 48000 Hz, or 586 periods of 256, long enough to go
    // through the four buffers many times.
    jacktest::JackReader reader(150000);
    ASSERT_TRUE(reader.Start());

    // Sets the name the host registers under; the port names in the Connect call below depend on
    // it.
    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    std::strcpy(IoSettings.AsioDriverName, "JACK");
    IoSettings.Flags4 = kFlags4AsioMode;
    AsioPlayPairs = {};
    AsioRecordPairs = {};
    ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1);
    EXPECT_EQ(IO_GetAsioBufferSize(), 256);
    EXPECT_EQ(IO_GetAsioSampleRate(), 48000);
    ASSERT_TRUE(server.Connect("korhost:out_1", "korread:in_1"));

    // Four buffers of a ramp, each refilled with the ramp's next part and queued again as
    // soon as it is done.
    static HostUnit* unit;
    static int32_t counter;
    HostUnit hu(9, 4, 1024 * 4);
    unit = &hu;
    counter = 0;
    static std::atomic<int32_t> served{0};
    served = 0;
    auto fill = [](int32_t b) {
        // Left and right get the same value, so it does not matter which of the two ports the
        // reader is connected to. The ramp wraps at 32768 and so stays within the positive 16-bit
        // range.
        for (int32_t i = 0; i < 1024; ++i, ++counter)
            unit->data[b][2 * i] = unit->data[b][2 * i + 1] = int16_t(counter % 32768);
    };
    for (int32_t b = 0; b < 4; ++b) fill(b);
    static void (*refill)(int32_t) = fill;
    kortest::ResetServices();
    svc::commands::Patch().PostBufferDone = [](uintptr_t, void* h) {
        auto* hdr = static_cast<plat::WaveHeader*>(h);
        ++served;
        // The header's position in the vector is the buffer's index, since headers and data are
        // filled in step.
        const int32_t b = int32_t(hdr - unit->headers.data());
        refill(b);
        IO_AsioQueuePlayBuffer(unit->unit, b);
    };
    // Four buffers of 1024 frames cover 16 periods of 256, which is the time a refill has before
    // the queue would run dry.
    for (int32_t b = 0; b < 4; ++b) IO_AsioQueuePlayBuffer(hu.unit, b);
    // From the switch to freewheel on, every period runs both clients in graph order.
    ASSERT_TRUE(server.Freewheel(true));
    IO_AsioStartPlayback(nullptr, 0);
    EXPECT_TRUE(kortest::WaitUntil([&] {
        return reader.Size() >= 150000;
    }));
    // Playback is stopped and the driver closed while the unit, its buffers and the patched
    // service still exist, because a late callback would use them.
    IO_AsioStopPlayback(hu.unit);
    EXPECT_TRUE(server.Freewheel(false));
    IO_CloseAsioDriver();
    reader.Stop();
    kortest::ResetServices();
    IoSettings.Flags4 = 0x40000;
    IoSettings.AsioDriverName[0] = 0;

    EXPECT_EQ(AsioHost.ah_LostBuffers, 0) << "the host's callback never gave a buffer up";
    // 150000 frames need about 146 buffers of 1024; more than 30 is a loose bound that still shows
    // that the four buffers were refilled many times.
    EXPECT_GT(served.load(), 30);
    std::lock_guard<std::mutex> g(reader.m);
    ASSERT_GE(reader.got.size(), 150000u);
    // The ramp goes on sample by sample from the play start on.
    const int64_t k = std::lround(reader.got[0] * 32768.0f);
    // The expected ramp starts from the first sample the reader got and wraps like the filler, so
    // a dropped or repeated buffer shows as a jump.
    auto value = [](int64_t n) { return float(int16_t(n % 32768)) / 32768.0f; };
    EXPECT_EQ(JackServer::FollowsRamp(reader.got, 0, reader.got.size(), k, value), "");
}

} // namespace
