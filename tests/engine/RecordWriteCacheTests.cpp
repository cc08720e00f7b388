// The record write cache with synthetic producers (the recorder is not there yet) and a
// synthetic cache thread, and the large copies between file-backed samples.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../core/SampleFixture.h"
#include "../support/Services.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/services/DialogsService.h"
#include "core/services/RecordingService.h"
#include "engine/playback/RecordWriteCache.h"
#include "platform/base/DirectIo.h"
#include "platform/base/Thread.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Produces the same bytes for the same seed, so a test can rebuild or compare data without storing
// it. The top byte is used because the low bits of such a generator repeat after short periods;
// the unsigned overflow is intended.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 7;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = uint8_t(x >> 24);
    }
    return b;
}

// Counts calls from the patched services. The lambdas have no captures, so the counters live at
// namespace scope, and SetUp clears them for each test.
struct Counters {
    int32_t stopFlags = 0, failures = 0, waitShown = 0, waitClosed = 0;
} g_count;

// Gives the tests takes that belong to open wave projects, because the cache drops queued entries
// whose take is no longer in one. The usual path is Take, Record, a flush call, then OnDisk
// against the expected bytes.
class RecordCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        g_count = Counters{};
        svc::recording::Patch().RaiseRecordStopFlags = [] { ++g_count.stopFlags; };
        svc::recording::Patch().ReportRecordWriteFailure = [](SampleInfo*, int32_t, int32_t) { ++g_count.failures; };
        svc::dialogs::Patch().ShowAbortProgress = [](const char*, float) { ++g_count.waitShown; };
        svc::dialogs::Patch().CloseAbortProgress = [] { ++g_count.waitClosed; };
        SetRecordCacheThread(nullptr);
        // The queue is shared by all tests in the process. This flush removes leftovers and uses
        // up a pending count of unwritten bytes, which would otherwise show up in the first flush
        // a test makes.
        FlushRecordCache();
    }
    void TearDown() override {
        SetRecordCacheThread(nullptr);
        // Has to run while the projects are still linked and the samples exist, because a queued
        // entry refers to its take.
        FlushRecordCache();
        SetDriveQueryHooksForTests(nullptr);
        // The global list links nodes inside these projects, so they must be taken out before
        // projects_ frees them. Projects that a test has already closed are skipped and not
        // unlinked twice.
        for (auto& p : projects_)
            if (IsOpenWaveProjekt(p.get())) ListUnlink(AsNode(p.get()), &Global->sb_Projekts);
        kortest::ResetServices();
    }

    // A 16-bit stereo take with a 44-byte header, in an open wave project.
    SampleInfo* Take(int64_t frames, const char* folder = nullptr) {
        // The folder stays set in the fixture, so later takes of the same test land there too.
        if (folder) fixture_.folder = folder;
        // The sample count covers both channels, hence frames * 2; one 16-bit stereo frame is 4
        // bytes.
        SampleInfo* si = fixture_.MakeFileSample(16, 2, frames * 2, 44);
        auto pi = std::make_unique<ProjektInfo>();
        // Must come before the list is initialised, or it would wipe the list head again. Fields
        // not set below stay zero.
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Length = int32_t(frames);
        pi->pi_Rate = 44100;
        pi->pi_Format = kSfFile | kSfStereo;
        ListPushBack(&Global->sb_ProjektList, AsNode(pi.get()), &Global->sb_Projekts);
        // Moving the unique_ptr does not move the project itself, so the list links made above
        // stay valid, also when the vector grows.
        projects_.push_back(std::move(pi));
        return si;
    }
    // Only unlinks the project. The take and its file stay alive in the fixture, so a test can
    // still check that nothing was written to it.
    void Close(SampleInfo* take) {
        ProjektInfo* pi = FindProjektForSample(take);
        ASSERT_NE(pi, nullptr);
        ListUnlink(AsNode(pi), &Global->sb_Projekts);
    }

    // Queues `bytes` at `position` in record-buffer pieces and keeps what the disk must end with.
    void Record(SampleInfo* take, Bytes& expect, int64_t position, const Bytes& bytes, int32_t piece) {
        // Positions that were never recorded become zeros in the expected data, so the file must
        // hold zeros there as well.
        if (int64_t(expect.size()) < position + int64_t(bytes.size())) expect.resize(size_t(position) + bytes.size());
        std::memcpy(expect.data() + position, bytes.data(), bytes.size());
        for (size_t at = 0; at < bytes.size(); at += size_t(piece)) {
            // The last piece may be shorter: 90001 bytes in pieces of 4097 make 21 full pieces and
            // one of 3964.
            const int32_t n = int32_t(std::min(bytes.size() - at, size_t(piece)));
            // Most callers pass a temporary that is gone once Record returns, long before the
            // flush. The disk comparisons therefore also prove that the queue holds its own copy.
            ASSERT_EQ(QueueRecordWrite(take, bytes.data() + at, n, position + int64_t(at)), 1);
        }
    }
    Bytes OnDisk(SampleInfo* take, size_t n) {
        Bytes all = fixture_.FileData(take);
        // Cuts the data to the compared length or pads a shorter file with zeros, so that both
        // sides have the same size.
        all.resize(n);
        return all;
    }

    kortest::SampleFixture fixture_;
    // Owns the projects, while the global list merely links them. Declared after fixture_, so the
    // projects are destroyed before the samples in their track lists.
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
};

TEST_F(RecordCacheTest, FlushesTheLargestTakeFirstInMergedRunsAndTheDiskHoldsTheQueue) {
    SampleInfo* small = Take(400000);
    SampleInfo* large = Take(400000);
    Bytes expectSmall, expectLarge;
    // Odd piece sizes and a position off the sectors: head, whole sectors and tail all occur.
    Record(small, expectSmall, 1002, Pattern(30000, 1), 3000);
    Record(large, expectLarge, 6, Pattern(90001, 2), 4097);
    EXPECT_EQ(RecordQueuedBytes(), 30000 + 90001);

    ASSERT_EQ(FlushLargestRecordQueue(), 1);
    EXPECT_EQ(RecordQueuedBytesOfTrack(large), 0) << "the larger queue goes first, all of it in one flush";
    EXPECT_EQ(RecordQueuedBytesOfTrack(small), 30000);
    // The value is the end of the written range in whole frames: 90007 / 4 gives 22501, and the 3
    // bytes left over do not count. The 6 bytes skipped at the start are included.
    EXPECT_EQ(RecordFramesWritten(large), (6 + 90001) / 4);
    EXPECT_EQ(OnDisk(large, expectLarge.size()), expectLarge);

    ASSERT_EQ(FlushLargestRecordQueue(), 1);
    EXPECT_EQ(RecordQueuedBytes(), 0);
    EXPECT_EQ(OnDisk(small, expectSmall.size()), expectSmall);
    EXPECT_EQ(FlushLargestRecordQueue(), 0);
}

TEST_F(RecordCacheTest, AGapOrAFullBufferEndsARun) {
    SampleInfo* take = Take(1000000);
    Bytes expect;
    Record(take, expect, 0, Pattern(8000, 3), 2000);
    Record(take, expect, 20000, Pattern(4000, 4), 2000);  // not where the first run ends
    ASSERT_EQ(FlushRecordQueueOfTrack(take), 1);
    // The first flush writes the 8000 bytes from position 0 and stops, because the next entry
    // starts at 20000. Those 4000 bytes need a second flush.
    EXPECT_EQ(RecordQueuedBytesOfTrack(take), 4000);
    EXPECT_EQ(RecordFramesWritten(take), 8000 / 4);
    ASSERT_EQ(FlushRecordQueueOfTrack(take), 1);
    EXPECT_EQ(OnDisk(take, expect.size()), expect);

    // 1.5 MB contiguous takes more than one buffer of 512 KB.
    Record(take, expect, 24000, Pattern(1500000, 5), 65536);
    int32_t flushes = 0;
    while (FlushRecordQueueOfTrack(take)) ++flushes;
    // 1500000 / 524288 is about 2.9, so at least three flushes are needed. The pieces of 65536
    // bytes fit a buffer exactly eight at a time.
    EXPECT_GE(flushes, 3);
    EXPECT_EQ(OnDisk(take, expect.size()), expect);
}

TEST_F(RecordCacheTest, OneBufferLargerThanTheWriteBufferIsStillWritten) {
    SampleInfo* take = Take(1000000);
    Bytes expect;
    // One entry of 700000 bytes exceeds the 524288-byte write buffer. It must neither be dropped
    // nor wait forever for a buffer that can hold it, and a single flush has to finish it.
    Record(take, expect, 10, Pattern(700000, 6), 700000);
    ASSERT_EQ(FlushRecordQueueOfTrack(take), 1);
    EXPECT_EQ(RecordQueuedBytes(), 0);
    EXPECT_EQ(OnDisk(take, expect.size()), expect);
}

TEST_F(RecordCacheTest, WritesOnTmpfs) {
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs";
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/dev/shm/korrec-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string folder = std::string(templ) + "/";
    SampleInfo* take = Take(200000, folder.c_str());
    // Older kernels refuse the unbuffered mode on tmpfs, newer ones take it: both must write.
    plat::UnbufferedFile f;
    ASSERT_TRUE(f.Open(take->si_Extension->sie_Path));
    f.Close();
    Bytes expect;
    Record(take, expect, 3, Pattern(50000, 7), 5000);
    // FlushRecordCache returns the number of bytes that could not be written, so 0 means that the
    // whole queue reached the file.
    EXPECT_EQ(FlushRecordCache(), 0);
    EXPECT_EQ(OnDisk(take, expect.size()), expect);
    std::filesystem::remove_all(folder);
}

TEST(DirectIoTest, UnbufferedHandleOnADiskAndTheBlockSize) {
    const std::string folder = kortest::MakeTempFolder("korio");
    const std::string path = folder + "f.raw";
    { std::FILE* f = std::fopen(path.c_str(), "wb"); std::fclose(f); }
    const int32_t block = plat::LogicalBlockSize(path.c_str());
    EXPECT_GE(block, 512);
    // A power of two has a single bit set, so 4096 & 4095 is 0. Rounding offsets with a mask
    // depends on this.
    EXPECT_EQ(block & (block - 1), 0);
    // Paths whose device cannot be determined fall back to 512, so callers get a usable block size
    // and need no error branch.
    EXPECT_EQ(plat::LogicalBlockSize("/no/such/path"), 512);
    EXPECT_EQ(plat::LogicalBlockSize("mem:/x"), 512);
    plat::UnbufferedFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    // Past 4 GB: offsets are 64-bit (a sparse file).
    auto* buffer = static_cast<uint8_t*>(plat::AllocPageAligned(4096));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer) % plat::MemoryPageSize(), 0u);
    std::memset(buffer, 0x5A, 4096);
    // The cast comes before the shift, because 5 << 30 does not fit a 32-bit int. The offset is
    // 5368709120.
    const int64_t far = int64_t(5) << 30;
    EXPECT_EQ(file.WriteAt(buffer, 4096, far), 4096);
    // An unaligned write on an unbuffered handle still reaches the file.
    EXPECT_EQ(file.WriteAt(buffer + 1, 100, 7), 100);
    file.Close();
    plat::FreePageAligned(buffer);
    // The far write alone decides the size; the small one at offset 7 falls into the hole before
    // it.
    EXPECT_EQ(std::filesystem::file_size(path), uint64_t(far + 4096));
    std::filesystem::remove_all(folder);
}

TEST_F(RecordCacheTest, RefusalsAndTheDirectWritePastSixteenMegabytes) {
    SampleInfo* take = Take(6000000);
    const Bytes piece = Pattern(1 << 20, 8);
    // Disk full: free space minus 1024 bytes would be passed.
    static int64_t free;
    // Static, because the hook lambda has no capture. With 1500 bytes free and 1024 held back, 476
    // bytes may still be queued and 477 are refused.
    free = 1500;
    DriveQueryHooks hooks{[](const char*) { return free; }, nullptr};
    SetDriveQueryHooksForTests(&hooks);
    EXPECT_EQ(QueueRecordWrite(take, piece.data(), 477, 0), 0);
    EXPECT_EQ(QueueRecordWrite(take, piece.data(), 476, 0), 1);
    // The hooks object is a local of this test, so the pointer to it must be withdrawn before the
    // function ends.
    SetDriveQueryHooksForTests(nullptr);
    EXPECT_EQ(QueueRecordWrite(nullptr, piece.data(), 10, 0), 0);
    EXPECT_EQ(QueueRecordWrite(take, nullptr, 10, 0), 0);
    FlushRecordCache();

    // More than 16 MB queued: the next buffer goes straight to the file.
    for (int64_t i = 0; i <= 16; ++i) ASSERT_EQ(QueueRecordWrite(take, piece.data(), int32_t(piece.size()), i << 20), 1);
    const int64_t queued = RecordQueuedBytes();
    EXPECT_GT(queued, 0x1000000);
    const Bytes direct = Pattern(4000, 9);
    ASSERT_EQ(QueueRecordWrite(take, direct.data(), 4000, int64_t(17) << 20), 1);
    // An unchanged queue size shows that the buffer was neither queued nor traded for an older
    // entry.
    EXPECT_EQ(RecordQueuedBytes(), queued);
    // The written position jumps to 17829792 / 4 = 4457448 frames although the 17 MB before it are
    // still queued. It marks the furthest end written, not an unbroken range.
    EXPECT_EQ(RecordFramesWritten(take), ((int64_t(17) << 20) + 4000) / 4);
    Bytes disk = fixture_.FileData(take);
    ASSERT_GE(disk.size(), (size_t(17) << 20) + 4000);
    EXPECT_EQ(0, std::memcmp(disk.data() + (size_t(17) << 20), direct.data(), 4000));

    // With the record encoder running the recorder is told to stop instead.
    svc::recording::Patch().RecordEncoderRecording = [] { return 1; };
    // While the encoder records, the direct write is not used: the call returns 0 and raises the
    // stop flags once.
    EXPECT_EQ(QueueRecordWrite(take, direct.data(), 4000, int64_t(18) << 20), 0);
    EXPECT_EQ(g_count.stopFlags, 1);
    svc::recording::Patch().RecordEncoderRecording = nullptr;
    EXPECT_EQ(FlushRecordCache(), 0);
    EXPECT_EQ(RecordQueuedBytes(), 0);
}

TEST_F(RecordCacheTest, EntriesOfAClosedTakeAreDroppedWithoutTouchingIt) {
    SampleInfo* gone = Take(100000);
    SampleInfo* kept = Take(100000);
    Bytes expectGone, expectKept;
    Record(gone, expectGone, 0, Pattern(60000, 10), 6000);
    Record(kept, expectKept, 0, Pattern(1000, 11), 1000);
    Close(gone);
    // The closed take has the larger queue, 60000 bytes against 1000, and would be chosen first.
    // Its entries are discarded and the same call goes on to write the other take.
    ASSERT_EQ(FlushLargestRecordQueue(), 1);
    EXPECT_EQ(RecordQueuedBytes(), 0);
    EXPECT_EQ(OnDisk(kept, expectKept.size()), expectKept);
    // The closed take's file still holds the zeros it was created with, so none of its queued
    // bytes got there.
    EXPECT_EQ(OnDisk(gone, 1000), Bytes(1000, 0));
}

TEST_F(RecordCacheTest, ShortWritesAreReportedNotLost) {
    SampleInfo* take = Take(100000);
    Bytes expect;
    Record(take, expect, 0, Pattern(20000, 12), 5000);
    fixture_.ReopenFile(take, true);
    // The reopened file refuses the writes, so all four pieces of 5000 bytes are counted as lost.
    // The queue is emptied all the same; failed entries are not kept for another try.
    EXPECT_EQ(FlushRecordCache(), 20000);
    EXPECT_EQ(RecordQueuedBytes(), 0);
    EXPECT_GE(g_count.failures, 1);
    EXPECT_NE(kortest::ReadCrashLog().find("Record write failed"), std::string::npos);
    fixture_.ReopenFile(take, false);
    EXPECT_EQ(FlushRecordCache(), 0) << "the count is reported once";
}

// A cache thread driven by the test: each WaitIdle is one step of its work.
struct FakeCacheThread {
    int32_t progressSteps = 0;  // WaitIdle calls that flush one entry before reporting busy
    bool idleAfter = false;     // after them: idle (true) or stalled (false)
    int32_t waits = 0, pauses = 0, resumes = 0, wakes = 0;
    int32_t preloadWas = 1;
};
FakeCacheThread g_thread;

// The functions are matched by position: wait for idle, pause the preload, resume it, wake the
// thread. Pausing returns the former state, and resuming adds that value to the counter, so a lost
// or zero state would show up in the test.
const RecordCacheThread kFakeThread{
    [](uint32_t) {
        ++g_thread.waits;
        if (g_thread.progressSteps > 0) {
            --g_thread.progressSteps;
            // Shrinks the queue before reporting busy, which is how the caller can tell a working
            // thread from a stalled one.
            FlushLargestRecordQueue();
            return false;
        }
        return g_thread.idleAfter;
    },
    [] {
        ++g_thread.pauses;
        return g_thread.preloadWas;
    },
    [](int32_t was) { g_thread.resumes += was; },
    [] { ++g_thread.wakes; },
};

// Checks that FlushRecordCache writes the remainder itself, whatever the thread reports. Even an
// answer of idle comes while bytes are still queued: after two busy steps the takes of 40000 and
// 30000 bytes are on disk, and the other 30000 are left.
TEST_F(RecordCacheTest, EndOfRecordingNeverLeavesBytesQueued) {
    struct Case {
        const char* name;
        int32_t progressSteps;
        bool idleAfter;
        bool waitWindow;
    };
    const Case cases[] = {
        {"idle at once", 0, true, false},
        {"stalled at once", 0, false, false},
        {"busy, then stalls while the queue shrinks", 2, false, true},
        {"busy, then idle", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SampleInfo*> takes;
        std::vector<Bytes> expect(4);
        for (int t = 0; t < 4; ++t) {
            takes.push_back(Take(100000));
            Record(takes.back(), expect[t], 0, Pattern(10000 * (t + 1), 20 + t), 2500);
        }
        g_thread = FakeCacheThread{};
        g_thread.progressSteps = c.progressSteps;
        g_thread.idleAfter = c.idleAfter;
        g_count.waitShown = g_count.waitClosed = 0;
        // Installed after the takes were queued, so the wake calls counted below come from the
        // flush and not from queueing.
        SetRecordCacheThread(&kFakeThread);
        EXPECT_EQ(FlushRecordCache(), 0);
        EXPECT_EQ(RecordQueuedBytes(), 0);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(OnDisk(takes[t], expect[t].size()), expect[t]);
        // The wait window depends on the thread having been seen at work. A thread that is idle or
        // stalled from the start must not make it flash up.
        EXPECT_EQ(g_count.waitShown > 0, c.waitWindow);
        // Each window shown must be closed again, also when the thread stalls in the middle.
        EXPECT_EQ(g_count.waitShown, g_count.waitClosed);
        EXPECT_EQ(g_thread.pauses, 1);
        EXPECT_EQ(g_thread.resumes, 1) << "the background preload comes back";
        EXPECT_GE(g_thread.wakes, 1);
        SetRecordCacheThread(nullptr);
    }
}

// --- large copies ---

class LargeCopyTest : public RecordCacheTest {
protected:
    void SetUp() override {
        // Called by hand because this override replaces the base fixture's SetUp; the service
        // patches and the empty queue come from there.
        RecordCacheTest::SetUp();
        plat::SetMainThread();
        ContinueProcessing = 1;
    }
    SampleInfo* Filled(int64_t frames, uint32_t seed) {
        const Bytes data = Pattern(size_t(frames) * 4, seed);
        return fixture_.MakeFileSample(16, 2, frames * 2, 44, &data);
    }
};

// A chunk is 4194304 bytes, so 12000000 bytes make two full chunks and a last one of 3611392. The
// copy loop thus has to handle a partial chunk.
constexpr int64_t kBig = 3'000'000;  // frames: 12 MB, three chunks

// In the same-file cases source and target overlap, so the direction matters. Moving up must start
// at the end and moving down at the beginning, or later chunks would read frames that were already
// overwritten.
TEST_F(LargeCopyTest, ForwardAndBackwardCopiesMoveTheFrames) {
    struct Case {
        const char* name;
        bool backward, sameFile;
        int64_t from, to;
    };
    const Case cases[] = {
        {"forward to another file", false, false, 5, 1000},
        {"backward to another file", true, false, 5, 1000},
        {"backward to a higher place in the same file", true, true, 0, 1'500'001},
        {"forward to a lower place in the same file", false, true, 1'500'001, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra 1600000 frames leave room for the largest target: 1500001 + 2999999 is
        // 4500000, below the 4600000 in the file.
        SampleInfo* src = Filled(kBig + 1'600'000, 30);
        SampleInfo* dst = c.sameFile ? src : Filled(kBig + 1'600'000, 31);
        const Bytes before = fixture_.FileData(src);
        Bytes expect = fixture_.FileData(dst);
        const int64_t n = kBig - 1;
        // memmove gives the right result for overlapping ranges too, which makes it a fair
        // reference for both directions.
        std::memmove(expect.data() + c.to * 4, before.data() + c.from * 4, size_t(n) * 4);
        const int32_t r = c.backward ? CopySampleRangeBackward(src, dst, c.from, c.to, n, 0, 0)
                                     : CopySampleRangeForward(src, dst, c.from, c.to, n, 0, 0);
        EXPECT_EQ(r, kLargeCopyDone);
        EXPECT_TRUE(fixture_.FileData(dst) == expect);
    }
}

TEST_F(LargeCopyTest, BackwardCopyOfOneChannelLeavesTheOtherAlone) {
    for (uint32_t keep : {uint32_t(kSsKeepRight), uint32_t(kSsKeepLeft)}) {
        SampleInfo* src = Filled(kBig, 40);
        SampleInfo* dst = Filled(kBig, 41);
        // The keep bits are set on the source sample, although it is the target's channel that has
        // to stay unchanged.
        src->si_State |= keep;
        const Bytes s = fixture_.FileData(src), d = fixture_.FileData(dst);
        ASSERT_EQ(CopySampleRangeBackward(src, dst, 0, 7, kBig - 7, 0, 0), kLargeCopyDone);
        const Bytes out = fixture_.FileData(dst);
        // Keeping the right channel means that the left one, channel 0, is copied, and the other
        // way round.
        const int moved = keep == kSsKeepRight ? 0 : 1;
        int64_t wrong = 0;
        for (int64_t f = 7; f < kBig; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                // Target frame f comes from source frame f - 7 in the copied channel and from the
                // old target in the other. Each sample is 2 bytes inside the 4-byte frame.
                const uint8_t* want = (ch == moved ? s.data() + (f - 7) * 4 : d.data() + f * 4) + ch * 2;
                wrong += std::memcmp(out.data() + f * 4 + ch * 2, want, 2) != 0;
            }
        EXPECT_EQ(wrong, 0) << "keep bits " << keep;
    }
}

// Both samples must be in files and have the same channel layout. A RAM sample on either side, or
// stereo to mono, gives a separate result code, so the caller can tell it from an abort and copy
// in another way.
TEST_F(LargeCopyTest, SamplesThatDoNotQualifyAreLeftToTheCaller) {
    SampleInfo* file = Filled(1000, 50);
    SampleInfo* ram = fixture_.MakeRamSample(16, 2, 2000);
    SampleInfo* mono = fixture_.MakeFileSample(16, 1, 1000, 44);
    EXPECT_EQ(CopySampleRangeForward(file, ram, 0, 0, 100, 0, 0), kLargeCopyNotPossible);
    EXPECT_EQ(CopySampleRangeBackward(ram, file, 0, 0, 100, 0, 0), kLargeCopyNotPossible);
    EXPECT_EQ(CopySampleRangeForward(file, mono, 0, 0, 100, 0, 0), kLargeCopyNotPossible);
}

class EscapeUser : public kortest::RecordingUser {
public:
    // Up at the check before the first write, down at the one after it, then released.
    bool EscapeDown() override { return ++presses == 2; }
    // Counts how often the key was queried, not how often it was pressed: only the second query
    // reports it as down.
    int32_t presses = 0;
    bool OwnWindowActive() override { return true; }
};

TEST_F(LargeCopyTest, EscapeEndsTheCopyAsAbortedAfterTheFirstChunk) {
    SampleInfo* src = Filled(kBig, 60);
    SampleInfo* dst = Filled(kBig, 61);
    const Bytes s = fixture_.FileData(src), d = fixture_.FileData(dst);
    EscapeUser user;
    user.choiceAnswer = 0;  // "abort" twice
    // Cancelling is switched on just around the copy and off again before the checks, so that the
    // global does not affect later tests.
    CancelEnabled = 1;
    const int32_t r = CopySampleRangeForward(src, dst, 0, 0, kBig, 0, 1);
    CancelEnabled = 0;
    EXPECT_EQ(r, kLargeCopyAborted);
    EXPECT_EQ(user.questions.size(), 2u);
    const Bytes out = fixture_.FileData(dst);
    const size_t chunk = 0x400000;
    // An aborted copy is not rolled back. The first 4 MB, or 1048576 frames, keep the new data,
    // and the target is unchanged from there on.
    EXPECT_EQ(0, std::memcmp(out.data(), s.data(), chunk)) << "the first chunk is copied";
    EXPECT_EQ(0, std::memcmp(out.data() + chunk, d.data() + chunk, out.size() - chunk)) << "nothing after it";
}

}  // namespace
