// CD import's engine half on disc images made at test time: the drive map file, the drive
// object's table, the copy engine in each copy mode against the BIN, stopping, a failed sink
// write, and the sink's WAVE header and peak records.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cd/CdCopy.h"
#include "cd/CdDrives.h"
#include "media/Exporter.h"
#include "support/Shell.h"
#include "support/WaitUntil.h"
#include "support/TempFolders.h"

namespace {

using kortest::Sh;

// Exercises the CD copy chain on generated disc images: a drive map stored and read back, a drive
// object that reads a cue sheet's table, and a copy job that moves sectors from that drive into a
// CFormatSave sink. The fixture gives each test its own folder, and MakeImage keeps the raw image
// in bin_ for comparison with the copied file. Recorder turns the job's callbacks into a string of
// letters and can stop the copy, while FullDisk is an exporter whose writes fail. Drive and sink
// are built before the job, which works through their addresses.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the file is complete on return.
// Existing content is replaced.
void WriteAll(const std::string& path, const std::string& s) { std::ofstream(path, std::ios::binary) << s; }

class CdCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = kortest::TempTemplate("kor_cd_XXXXXX");
        // mkdtemp fills in the X's in place, so it needs this writable buffer, and dir_ can only
        // be built after the call.
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = std::string(tmpl) + "/";
        ASSERT_TRUE(Sh("sox --version")) << "sox (package sox) is not installed";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Two tone tracks of 100 and 130 sectors; track 2 from sector 100.
    std::string MakeImage() {
        std::string bin;
        for (int hz : {500, 700}) {
            const std::string raw = dir_ + "t.raw";
            // The s suffix gives the length in samples: 100 * 588 = 58800 frames, or 235200 bytes
            // at 4 bytes a stereo frame. EXPECT is used because ASSERT returns without a value,
            // which a function returning a string does not allow.
            EXPECT_TRUE(Sh("sox -r 44100 -c 2 -n -b 16 -e signed -t raw '" + raw + "' synth " +
                           std::to_string((hz == 500 ? 100 : 130) * 588) + "s sine " + std::to_string(hz) +
                           " gain -2"));
            bin += ReadAll(raw);
        }
        bin_ = bin;
        WriteAll(dir_ + "img.bin", bin);
        // Cue times count 75 frames a second, so 00:01:25 is 75 + 25 = sector 100, right behind
        // track 1. The BIN is named relative to the sheet.
        WriteAll(dir_ + "img.cue",
                 "FILE \"img.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n    INDEX 01 00:01:25\n");
        return dir_ + "img.cue";
    }
    std::string dir_, bin_;
};

// A map with one changed and one plain drive goes through the file into a second map. That second
// map then takes the bad texts: each failed Read must return 0 and leave the two loaded drives in
// place.
TEST_F(CdCopyTest, TheDriveMapFileRoundTripsAndRefusesBadLines) {
    CMapDrive map(0);
    TDriveInfo a = MakeImageDriveInfo("/discs/one.cue");
    a.di_SectorsPerRead = 40;
    a.di_SyncSectors = 3;
    a.di_CopyMode = kCopySectorSync;
    a.di_Enhanced = 1;
    a.di_ReadSpeed = 352800;
    a.di_TextFlag = 0;
    ASSERT_TRUE(map.AppendInfo(a));
    ASSERT_TRUE(map.AppendInfo(MakeImageDriveInfo("/discs/a|b.cue")));
    const std::string path = dir_ + "CDImport.cfg";
    ASSERT_TRUE(map.Store(path.c_str()));
    CMapDrive back(0);
    ASSERT_TRUE(back.Read(path.c_str()));
    ASSERT_EQ(back.GetMaxDrives(), 2);
    const TDriveInfo* r = back.GetInfo(0);
    EXPECT_EQ(std::string(r->di_Address), "/discs/one.cue");
    EXPECT_EQ(std::string(r->di_Name), "one");
    EXPECT_EQ(r->di_AliasType, kCdImageAliasType);
    EXPECT_EQ(r->di_SectorsPerRead, 40);
    EXPECT_EQ(r->di_SyncSectors, 3);
    EXPECT_EQ(r->di_CopyMode, kCopySectorSync);
    EXPECT_EQ(r->di_Enhanced, 1);
    EXPECT_EQ(r->di_ReadSpeed, 352800);
    EXPECT_EQ(r->di_TextFlag, 0);
    EXPECT_EQ(std::string(back.GetInfo(1)->di_Address), "/discs/a|b.cue") << "the address may hold the separator";
    // The name is the file name without its extension. Its bar became an underscore, because a bar
    // inside the name would push the address, the last field, out of place.
    EXPECT_EQ(std::string(back.GetInfo(1)->di_Name), "a_b");
    EXPECT_EQ(back.GetInfo(2), nullptr);

    const std::string header = "CDImport drive map 1\n";
    struct Case { const char* why; std::string text; };
    const std::string many = [&] {
        std::string s = header;
        for (int i = 0; i < kCdMaxDrives + 1; ++i) s += "Drive=1,27,1,0,0,0,0,1|Image|x|/x.cue\n";
        return s;
    }();
    // Each text breaks one rule, so a refusal points to that rule. The first four numbers of a
    // drive line are kind, sectors per read, sync sectors and copy mode.
    const Case bad[] = {
        {"another form", "Drives 1\nDrive=1,27,1,0,0,0,0,1|Image|x|/x.cue\n"},
        {"kind 22", header + "Drive=22,27,1,0,0,0,0,1|Image|x|/x.cue\n"},
        {"1000 sectors per read", header + "Drive=1,1000,1,0,0,0,0,1|Image|x|/x.cue\n"},
        {"no sync sectors", header + "Drive=1,27,0,0,0,0,0,1|Image|x|/x.cue\n"},
        {"copy mode 3", header + "Drive=1,27,1,3,0,0,0,1|Image|x|/x.cue\n"},
        {"missing fields", header + "Drive=1,27,1|Image|x|/x.cue\n"},
        {"no address", header + "Drive=1,27,1,0,0,0,0,1|Image|x|\n"},
        {"an overlong line", header + "Drive=1,27,1,0,0,0,0,1|Image|x|/" + std::string(3000, 'a') + "\n"},
        {"an unknown line", header + "Speed=4\n"},
        {"more drives than the map holds", many},
    };
    for (const Case& c : bad) {
        WriteAll(path, c.text);
        EXPECT_EQ(back.Read(path.c_str()), 0) << c.why;
        EXPECT_EQ(back.GetMaxDrives(), 2) << c.why << ": the map stays as it was";
    }
}

TEST_F(CdCopyTest, TheDriveObjectReadsTheImagesTable) {
    CSCSICD cd(MakeImageDriveInfo(MakeImage().c_str()));
    EXPECT_TRUE(cd.GetDriveState().ds_DiscPresent);
    ASSERT_EQ(cd.ReadMaxTracks(), 2);
    TTrackList t;
    t.tl_Track = 2;
    ASSERT_TRUE(cd.ReadTrackInfo(&t));
    // The sheet gives no end for track 2, so its length has to come from the image size: 230
    // sectors less 100 leaves 130.
    EXPECT_EQ(t.tl_Start, 100);
    EXPECT_EQ(t.tl_Length, 130);
    EXPECT_EQ(t.tl_Data, 0);
    EXPECT_EQ(cd.MediaChanged(), 0);
    WriteAll(dir_ + "img.cue", "FILE \"img.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    // Asking also settles the change: the next call gives 0 again, so a caller that drops this
    // answer is not told a second time.
    EXPECT_EQ(cd.MediaChanged(), 1) << "a changed cue sheet is a new disc";
    EXPECT_EQ(cd.MediaChanged(), 0);
    cd.ReadDisc();
    EXPECT_EQ(cd.ReadMaxTracks(), 1);
    std::filesystem::remove(dir_ + "img.cue");
    EXPECT_FALSE(cd.GetDriveState().ds_DiscPresent) << "a removed image is no disc";
}

// Counts what the engine tells; stops after `stopAfter` progress calls when asked.
class Recorder : public CDAC {
public:
    using CDAC::CDAC;
    void OnStart() override { events += "S"; }
    void OnProgress(float p) override {
        last = p;
        // The counter is raised before the compare, so stopAfter = 2 stops inside the second call.
        // The default -1 never matches, since progress counts up from 0.
        if (++progress == stopAfter) StopCopy();
    }
    void OnReadOn() override { events += "R"; }
    void OnReadOff() override { events += "r"; }
    void OnSyncOn() override { events += "Y"; }
    void OnSyncOff() override { events += "y"; }
    void OnEnd() override { events += "E"; }
    std::string events;
    float last = -1;
    int progress = 0, stopAfter = -1;
};

struct ModeCase {
    const char* name;
    int32_t mode, enhanced, sectorsPerRead;
    const char* events;
};

class CdCopyModeTest : public CdCopyTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CdCopyModeTest, TheCopiedTrackIsTheBinsTrackBitForBit) {
    const ModeCase& m = GetParam();
    TDriveInfo info = MakeImageDriveInfo(MakeImage().c_str());
    info.di_CopyMode = m.mode;
    info.di_Enhanced = m.enhanced;
    info.di_SectorsPerRead = m.sectorsPerRead;
    CSCSICD cd(info);
    const std::string out = dir_ + "t2.wav";
    {
        // The inner scope destroys the sink before the file is read back. Until then part of the
        // track may sit in its buffer, which is why written and buffered frames are added to reach
        // 130 * 588 = 76440.
        CFormatSave sink(nullptr, 0, out.c_str(), 0);
        ASSERT_EQ(sink.Lasterror(), 0);
        Recorder job(&cd, &sink, 100, 130, 0, 1, 0, 0);
        EXPECT_TRUE(job.Copy());
        EXPECT_EQ(job.Lasterror(), 0);
        EXPECT_EQ(job.events, m.events);
        EXPECT_FLOAT_EQ(job.last, 100.0f);
        EXPECT_EQ(sink.FramesWritten() + sink.BufferedFrames(), 130 * 588);
    }
    SF_INFO sf{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &sf);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> s(size_t(sf.frames) * 2);
    sf_readf_short(f, s.data(), sf.frames);
    sf_close(f);
    EXPECT_EQ(sf.frames, 130 * 588);
    EXPECT_EQ(sf.samplerate, 44100);
    EXPECT_TRUE(std::memcmp(s.data(), bin_.data() + 100 * 2352, 130 * 2352) == 0);
    EXPECT_EQ(std::filesystem::file_size(out), 46u + 130u * 2352) << "RIFF 12, \"fmt \" 8 + 18, \"data\" 8";
}

// 130 sectors divide by neither 27 nor 3, leaving 22 and 1 over, so the end of the track is tested
// with a remainder. The letters for sync on and off are expected in the two kCopySectorSync cases
// alone.
INSTANTIATE_TEST_SUITE_P(Modes, CdCopyModeTest,
                         ::testing::Values(ModeCase{"Normal", kCopyNormal, 0, 27, "SRrE"},
                                           ModeCase{"Burst", kCopyBurst, 0, 27, "SRrE"},
                                           ModeCase{"ThreeSectorReads", kCopyNormal, 0, 3, "SRrE"},
                                           ModeCase{"SectorSync", kCopySectorSync, 0, 27, "SRYyrE"},
                                           ModeCase{"Enhanced", kCopySectorSync, 1, 27, "SRYyrE"}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(CdCopyTest, StopCopyEndsTheCopyWithTheAbortCode) {
    TDriveInfo info = MakeImageDriveInfo(MakeImage().c_str());
    info.di_SectorsPerRead = 10;
    CSCSICD cd(info);
    CFormatSave sink(nullptr, 0, (dir_ + "stop.wav").c_str(), 0);
    Recorder job(&cd, &sink, 0, 230, 0, 1, 0, 0);
    // Two blocks of 10 sectors have reached the sink by the second progress call, so a stop there
    // must leave exactly 20 * 588 = 11760 frames.
    job.stopAfter = 2;
    EXPECT_FALSE(job.Copy());
    EXPECT_EQ(job.Lasterror(), kDacAborted);
    EXPECT_EQ(sink.FramesWritten() + sink.BufferedFrames(), 20 * 588) << "nothing after the stop is written";
}

// Cancel after the worker read the last block: the blocks still waiting are dropped, and the
// copy says so instead of reporting a whole track.
TEST_F(CdCopyTest, AStopAfterTheLastReadStillEndsWithTheAbortCode) {
    TDriveInfo info = MakeImageDriveInfo(MakeImage().c_str());
    info.di_SectorsPerRead = 10;
    CSCSICD cd(info);
    CFormatSave sink(nullptr, 0, (dir_ + "late.wav").c_str(), 0);
    Recorder job(&cd, &sink, 0, 30, 0, 1, 0, 0);
    std::atomic<int> wakes{0};
    // The wake function is a plain pointer, so the lambda captures nothing and gets the counter as
    // its argument. The counter is atomic because the worker raises it while this thread waits.
    ASSERT_TRUE(job.StartCopy([](void* w) { ++*static_cast<std::atomic<int>*>(w); }, &wakes));
    ASSERT_TRUE(kortest::WaitUntil([&] { return wakes.load() == 4; })) << "three blocks and the end";
    job.StopCopy();
    // Drain reports 1 for an aborted copy as well, so success has to be read from Lasterror.
    EXPECT_EQ(job.Drain(), 1);
    EXPECT_EQ(job.Lasterror(), kDacAborted);
    EXPECT_EQ(sink.FramesWritten() + sink.BufferedFrames(), 0);
}

// An exporter whose disk is full.
class FullDisk : public VideoExport2 {
public:
    // The setup calls report success, so the sink opens without an error and Write is the first
    // call to fail.
    int32_t Configure(const void*, void*, uint32_t) override { return 0; }
    int32_t SetStreamInfo(const ReaderWaveFormat*, int32_t) override { return 0; }
    int32_t Describe(ExportDescription*, ReaderWaveFormat*) override { return 0; }
    int32_t Open(const char*, int32_t, int32_t, int32_t, const ReaderWaveFormat*, int32_t) override { return 0; }
    int32_t Close(ProjektInfo*) override { return 0; }
    int32_t Write(const ExportBlock&) override {
        ++writes;
        return -1;
    }
    int32_t SetOptions(const void*, int32_t) override { return 0; }
    int32_t GetOptions(const void**, int32_t*) override { return 0; }
    int writes = 0;
};

TEST_F(CdCopyTest, AFailedSinkWriteEndsTheCopy) {
    CSCSICD cd(MakeImageDriveInfo(MakeImage().c_str()));
    FullDisk disk;
    CFormatSave sink(&disk, 1, (dir_ + "full.mp3").c_str(), 0);
    ASSERT_EQ(sink.Lasterror(), 0);
    Recorder job(&cd, &sink, 0, 230, 0, 1, 0, 0);
    EXPECT_FALSE(job.Copy());
    EXPECT_EQ(job.Lasterror(), kDacWriteError);
    EXPECT_EQ(disk.writes, 1) << "the copy ends at the first failed block; the buffer is not kept full";
    EXPECT_LT(job.last, 100.0f);
}

TEST_F(CdCopyTest, TheSinkFlushesWholeBuffersAndWritesOnePeakRecordPer128Frames) {
    const std::string out = dir_ + "peaks.wav";
    std::vector<int16_t> frames(size_t(16384 + 100) * 2, 0);
    for (size_t i = 0; i < 16384; ++i) {
        // One sample of -1000 at frame 5 of each 128-frame block has to win over the 10s around
        // it, which shows that peaks are taken as absolute values.
        frames[2 * i] = int16_t(i % 128 == 5 ? -1000 : 10);  // left: 1000 in every block
        frames[2 * i + 1] = int16_t(i < 128 ? -32768 : i < 256 ? 0 : 200);
    }
    {
        CFormatSave sink(nullptr, 0, out.c_str(), 1);
        ASSERT_EQ(sink.Lasterror(), 0);
        sink.WriteFrames(16384, frames.data());
        EXPECT_EQ(sink.BytesWritten(), 65536) << "exactly one flush";
        EXPECT_EQ(sink.BufferedFrames(), 0);
        sink.WriteFrames(100, frames.data() + 16384 * 2);
        EXPECT_EQ(sink.BufferedFrames(), 100);
    }
    const std::string peaks = ReadAll(dir_ + "peaks.H0");
    ASSERT_EQ(peaks.size(), 512u + 4u) << "128 records of the flush, then the last partial block's";
    // A record is 4 bytes, left peak then right peak as 16-bit values, so peak(2, 1) reads at byte
    // 2 * 4 + 2 = 10. memcpy avoids a misaligned read.
    auto peak = [&](size_t block, int ch) {
        int16_t v;
        std::memcpy(&v, peaks.data() + block * 4 + size_t(ch) * 2, 2);
        return v;
    };
    EXPECT_EQ(peak(0, 0), 1000);
    EXPECT_EQ(peak(0, 1), 32767) << "-32768 counts as full scale";
    EXPECT_EQ(peak(1, 1), 0) << "silence";
    EXPECT_EQ(peak(2, 1), 200);
    EXPECT_EQ(peak(128, 0), 0) << "the silent partial block";
    EXPECT_EQ(peak(128, 1), 0);
}

TEST(CdBlockPeaks, TheRecordsCountWholeAndPartialBlocks) {
    struct Row { int32_t samples, bytes; };
    // Samples count both channels: 256 are 128 frames and fill one 4-byte record, while 258 are
    // 129 frames and start a second. The buffer has at least two samples, so the row with 0 still
    // passes a real pointer.
    for (const Row r : {Row{256, 4}, Row{2, 4}, Row{258, 8}, Row{32768, 512}, Row{0, 0}}) {
        std::vector<int16_t> b(size_t(std::max(r.samples, 2)), 7);
        EXPECT_EQ(ComputeBlockPeaks(b.data(), r.samples), r.bytes) << r.samples;
    }
}

}  // namespace
