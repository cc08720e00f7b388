// WAVE files written from wave projects, checked by libsndfile and soxi: formats, lengths
// and every sample value; files replaced only when the whole write succeeded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RiffWalker.h"
#include "WavTestEnv.h"
#include "core/ByteOrder.h"
#include "core/TestEnv.h"
#include "core/SampleFile.h"
#include "core/UserServices.h"
#include "core/services/MarkersService.h"
#include "project/WavWrite.h"

using namespace wavtest;

namespace {

// Builds wave projects with known sample values, has them written as WAVE files or raw channel
// data, and compares the result with what a RIFF walker, libsndfile and soxi read back. The
// fixture gives the tests a temporary folder and keeps a list of the projects made there, so that
// they are deleted before the folder goes. Expected values are computed again from TestValue or
// from the same formula that filled the track, not taken from the project. Failure tests compare
// the bytes of the old file before and after, and look for leftovers in the folder. Header repair
// works on damaged files without a project.
class WavWrite : public ::testing::Test {
protected:
    // SetUpProcess comes first because making a project needs the process wiring.
    void SetUp() override {
        SetUpProcess();
        folder = MakeTempFolder("korwav");
    }
    // Projects are deleted while their sample files still exist, and the marker writer that one
    // test installs is taken out again so that later saves do not append its chunk.
    void TearDown() override {
        for (ProjektInfo* pi : projects) DeleteProjekt(pi);
        svc::markers::Patch().WriteWaveMarkerChunks = nullptr;
        std::filesystem::remove_all(folder);
    }
    // Like MakeProject, but the project is also listed for TearDown, so a test may leave early
    // through an ASSERT without deleting it. A project that could not be made gives null and is
    // not listed.
    ProjektInfo* Make(const char* name, int32_t bits, int32_t channels, int32_t tracks, int64_t frames, bool ram,
                      int32_t rate = 44100) {
        ProjektInfo* pi = MakeProject(folder, name, bits, channels, tracks, frames, ram, rate);
        if (pi) projects.push_back(pi);
        return pi;
    }
    // Sorted because directory iteration has no fixed order and the tests compare the whole list.
    std::vector<std::string> FolderEntries() {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Ends in a separator: the tests append bare file names to it.
    std::string folder;
    std::vector<ProjektInfo*> projects;
};

// Value of frame f, channel c of the project as the file must hold it.
float ExpectedValue(int32_t bits, int32_t channels, int32_t tracks, int64_t f, int32_t c) {
    // Two mono tracks become the two channels of the file, so the channel picks the track and the
    // frame is the index within it.
    if (tracks == 2) return TestValue(bits, c, f);
    // One track holds its channels interleaved: for stereo, frame 3 of channel 1 is index 3 * 2 +
    // 1 = 7.
    return TestValue(bits, 0, f * channels + c);
}

// One layout to write and what the outside tools must call it. The channels are those interleaved
// within one track, so two mono tracks have channels 1 and still give a stereo file.
struct WriteCase {
    int32_t bits, channels, tracks;
    bool ram;
    int sfSubtype;
    const char* soxEncoding;
};

class WavWriteFormats : public WavWrite, public ::testing::WithParamInterface<WriteCase> {};

// Saves one layout and checks it three ways: the raw fmt fields, each sample through libsndfile,
// and the summary that soxi prints. At the end the project itself is read again to see that the
// save left its samples as they were.
TEST_P(WavWriteFormats, OutsideToolsReadFormatLengthAndSamples) {
    const WriteCase c = GetParam();
    const int64_t frames = 70001;  // several blocks, odd data sizes for 8 bits
    ProjektInfo* pi = Make("take", c.bits, c.channels, c.tracks, frames, c.ram);
    ASSERT_NE(pi, nullptr);
    // Taken before the save, for the comparison at the end of the test.
    const std::vector<float> before = TrackValues(FirstTrack(pi));
    const std::string path = folder + "out.wav";
    ASSERT_EQ(SaveWaveFile(path.c_str(), pi), 1);

    kortest::RiffFile riff = kortest::ReadRiff(path, "WAVE");
    // The message after the check is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(riff.errors.empty()) << riff.errors.front();
    const int32_t fileChannels = c.tracks == 2 ? 2 : c.channels;
    const int32_t bytes = c.bits == 8 ? 1 : c.bits == 16 ? 2 : c.bits == 24 ? 3 : 4;
    if (const kortest::RiffNode* fmt = riff.root.Child("fmt ")) {
        // The format tag is the low half of the first four little-endian bytes, hence the mask;
        // the upper half is the channel count. Tag 3 is IEEE float, tag 1 is PCM.
        EXPECT_EQ(riff.U32(fmt->dataOffset) & 0xFFFF, c.bits == 32 ? 3u : 1u);
        EXPECT_EQ(riff.U32(fmt->dataOffset + 12) & 0xFFFF, uint32_t(bytes * fileChannels));  // block align
        // Bytes per second: 24-bit stereo gives 3 * 2 * 44100 = 264600.
        EXPECT_EQ(riff.U32(fmt->dataOffset + 8), uint32_t(bytes * fileChannels * 44100));
    } else {
        ADD_FAILURE() << "no fmt chunk";
    }

    SndfileView v = ReadWithSndfile(path);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(v.info.format & SF_FORMAT_SUBMASK, c.sfSubtype);
    EXPECT_EQ(v.info.channels, fileChannels);
    EXPECT_EQ(v.info.samplerate, 44100);
    // Must stop the test on a mismatch, since the loop below indexes the buffers by this frame
    // count.
    ASSERT_EQ(v.info.frames, frames);
    // Mismatches are counted and checked once; an expectation per sample could print thousands of
    // failures.
    int64_t wrong = 0;
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t ch = 0; ch < fileChannels; ++ch) {
            const float x = ExpectedValue(c.bits, c.channels, c.tracks, f, ch);
            const size_t at = size_t(f * fileChannels + ch);
            if (c.bits == 32) {
                wrong += v.floats[at] != x;
            } else {
                // 24-bit test values are fractions in steps of 2^-23 and are scaled back to
                // integers; 8-bit and 16-bit values already are integers.
                const int64_t integer = c.bits == 24 ? int64_t(std::lround(double(x) * 8388608.0)) : int64_t(x);
                // libsndfile puts integer samples in the top bits, and unsigned 8-bit ones come
                // back signed. A 16-bit value of -2 is thus expected as 0xFFFE0000. The shift is
                // done unsigned so that negative values are shifted as plain bits.
                wrong += v.ints[at] != int32_t(uint32_t(integer) << (32 - c.bits));
            }
        }
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(Soxi(path, "-c"), std::to_string(fileChannels));
    EXPECT_EQ(Soxi(path, "-s"), std::to_string(frames));
    EXPECT_EQ(Soxi(path, "-b"), std::to_string(c.bits));
    // soxi prints a phrase for the encoding, so one word of it is looked for instead of the whole
    // text.
    EXPECT_NE(Soxi(path, "-e").find(c.soxEncoding), std::string::npos) << Soxi(path, "-e");
    // Converted in place for the write, restored afterwards.
    EXPECT_EQ(TrackValues(FirstTrack(pi)), before);
}

// Each width occurs as one mono track, one interleaved stereo track and two mono tracks. The
// 24-bit cases are RAM projects; the other widths mix RAM and file-backed ones.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WavWriteFormats,
    ::testing::Values(WriteCase{8, 1, 1, true, SF_FORMAT_PCM_U8, "Unsigned"},
                      WriteCase{8, 1, 1, false, SF_FORMAT_PCM_U8, "Unsigned"},
                      WriteCase{8, 1, 2, false, SF_FORMAT_PCM_U8, "Unsigned"},
                      WriteCase{8, 2, 1, true, SF_FORMAT_PCM_U8, "Unsigned"},
                      WriteCase{16, 1, 1, true, SF_FORMAT_PCM_16, "Signed"},
                      WriteCase{16, 2, 1, false, SF_FORMAT_PCM_16, "Signed"},
                      WriteCase{16, 1, 2, false, SF_FORMAT_PCM_16, "Signed"},
                      WriteCase{16, 1, 2, true, SF_FORMAT_PCM_16, "Signed"},
                      WriteCase{24, 1, 1, true, SF_FORMAT_PCM_24, "Signed"},
                      WriteCase{24, 2, 1, true, SF_FORMAT_PCM_24, "Signed"},
                      WriteCase{24, 1, 2, true, SF_FORMAT_PCM_24, "Signed"},
                      WriteCase{32, 1, 1, true, SF_FORMAT_FLOAT, "Floating"},
                      WriteCase{32, 2, 1, false, SF_FORMAT_FLOAT, "Floating"},
                      WriteCase{32, 1, 2, true, SF_FORMAT_FLOAT, "Floating"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) {
        const WriteCase& c = info.param;
        // Test names must be unique and made of letters, digits and underscores: 16 bits, one
        // channel, two tracks and a file give 16bit_mono_2tracks_file.
        return std::to_string(c.bits) + "bit_" + (c.channels == 1 ? "mono_" : "stereo_") + std::to_string(c.tracks) +
               (c.tracks == 1 ? "track_" : "tracks_") + (c.ram ? "ram" : "file");
    });

// A "cue " chunk as the marker writer of the editing layer would put it after the data.
int32_t WriteOneCue(ProjektInfo*, plat::MmioFile* file, const char*, int32_t) {
    // The chunk size 28 is the four-byte count plus one cue point of 24 bytes; with the eight-byte
    // chunk header that makes 36. The bytes not listed are zero.
    uint8_t cue[36] = {'c', 'u', 'e', ' ', 28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 100, 0, 0, 0, 'd', 'a', 't', 'a'};
    // Sample offset of the cue point, the same 100 as its position field.
    cue[32] = 100;
    return plat::MmioWrite(file, cue, 36) == 36;
}

// Saves a project with broadcast data and a marker writer installed, then checks that both chunks
// come after the data and that the samples and broadcast fields still read correctly.
TEST_F(WavWrite, MarkersAndBroadcastFollowTheDataAndReadersKeepTheSamples) {
    // Broadcast data live in the extension of a file-backed track.
    ProjektInfo* file = Make("bwffile", 16, 2, 1, 5000, false);
    ASSERT_NE(file, nullptr);
    SampleInfo* si = FirstTrack(file);
    BroadcastInfo* bi = GetTrackBroadcast(si);
    ASSERT_NE(bi, nullptr);
    std::snprintf(bi->Description, sizeof bi->Description, "Interview, take 3");
    std::snprintf(bi->Originator, sizeof bi->Originator, "Field recorder");
    // Needs more than 32 bits, so both halves of the time reference in the file are tested: high
    // 1, low 0x23456789.
    bi->TimeReference = 0x123456789ull;
    // The state flag is set along with the fields, before the coding history is appended and the
    // file is saved.
    si->si_State |= kSsBroadcast;
    AppendCodingHistory(file);
    svc::markers::Patch().WriteWaveMarkerChunks = WriteOneCue;

    const std::string path = folder + "bwf.wav";
    ASSERT_EQ(SaveWaveFile(path.c_str(), file), 1);
    kortest::RiffFile riff = kortest::ReadRiff(path, "WAVE");
    ASSERT_TRUE(riff.errors.empty()) << riff.errors.front();
    EXPECT_EQ(riff.root.ChildIds(), (std::vector<std::string>{"fmt ", "data", "cue ", "bext"}));

    SndfileView v = ReadWithSndfile(path);
    ASSERT_TRUE(v.opened);
    ASSERT_EQ(v.info.frames, 5000);
    // 5000 stereo frames are 10000 interleaved values, compared in libsndfile's left-aligned form.
    for (int64_t i = 0; i < 10000; ++i) ASSERT_EQ(v.ints[size_t(i)], int32_t(uint32_t(int32_t(TestValue(16, 0, i))) << 16));
    EXPECT_EQ(Soxi(path, "-s"), "5000");

    // ReadWithSndfile has closed its handle by now, so the file is opened again to ask for the
    // broadcast data.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &v.info);
    ASSERT_NE(f, nullptr);
    SF_BROADCAST_INFO info{};
    ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &info, sizeof info), SF_TRUE);
    sf_close(f);
    EXPECT_STREQ(info.description, "Interview, take 3");
    EXPECT_STREQ(info.originator, "Field recorder");
    EXPECT_EQ((uint64_t(info.time_reference_high) << 32) | info.time_reference_low, 0x123456789ull);
    EXPECT_EQ(info.version, 1);
    EXPECT_NE(std::string(info.coding_history).find("A=PCM,F=44100,W=16,M=stereo,T="), std::string::npos);
}

// Runs through three causes of failure, a layout that cannot be written, a write that breaks off
// and a missing folder, and ends with a save that succeeds over the same old file.
TEST_F(WavWrite, FailedWritesLeaveTheExistingFileAndNoTemporaryFile) {
    const std::string path = folder + "keep.wav";
    WriteBytes(path, std::vector<uint8_t>(100, 0x5A));
    const std::vector<uint8_t> old = ReadBytes(path);

    // More than two tracks: no layout, nothing may replace the file.
    ProjektInfo* three = Make("three", 16, 1, 3, 1000, true);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(SaveWaveFile(path.c_str(), three), 0);
    EXPECT_EQ(ReadBytes(path), old);

    // A write that runs into the file-size limit.
    ProjektInfo* big = Make("big", 16, 2, 1, 40000, true);
    ASSERT_NE(big, nullptr);
    // The default action of this signal ends the process; ignored, the write past the limit
    // returns an error that the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The project needs 40000 * 2 * 2 = 160000 data bytes, so the write breaks off part way.
    // Lowering just the soft limit lets it be raised again afterwards.
    small.rlim_cur = 50000;
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t limited = SaveWaveFile(path.c_str(), big);
    // The same failure where no old file exists: nothing may appear under the new name.
    const int32_t fresh = SaveWaveFile((folder + "new.wav").c_str(), big);
    // The limit is lifted before any result is checked, because it holds for the whole process and
    // the last save in this test has to get past it.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(limited, 0);
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(ReadBytes(path), old);

    // A folder that does not exist.
    EXPECT_EQ(SaveWaveFile((folder + "missing/x.wav").c_str(), big), 0);
    // Only the old file is left: no temporary, no half-written new file.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"keep.wav"}));

    // The same project saved over the old file replaces it completely.
    ASSERT_EQ(SaveWaveFile(path.c_str(), big), 1);
    EXPECT_EQ(ReadWithSndfile(path).info.frames, 40000);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"keep.wav"}));
}

namespace {

// The child's writer: the whole new file goes out, then the parent hears of it and kills the
// child before the rename; or it stops half way through the data.
struct KilledSave {
    ProjektInfo* pi;
    int ready;   // write end: one byte once the new bytes are on disk
    int hold;    // read end: never written, so the child waits here until it is killed
    bool halfWay;
};

// Runs in the forked child as the writer callback of WriteFileSafely and does not return, so the
// step after the callback is not reached. The exit codes tell where a child ended by itself: 3 the
// write failed, 4 the pipe, 5 the wait ended, 6 WriteFileSafely came back.
int32_t WriteThenWaitToBeKilled(plat::MmioHandle h, const char* path, void* context) {
    auto* k = static_cast<KilledSave*>(context);
    if (k->halfWay) {
        // Less than the 800000 data bytes of the whole project, and not a valid WAVE file, so it
        // would show at once if it took the old file's place.
        std::vector<uint8_t> junk(300000, 0xA5);
        plat::MmioWrite(h, junk.data(), int32_t(junk.size()));
    } else if (!WriteWaveFile(k->pi, h, path)) {
        // _exit leaves without running the exit handlers and stream flushes that the child
        // inherited from the test process.
        _exit(3);
    }
    // The bytes must be out before the parent is told, or the kill could come earlier than the
    // state under test.
    plat::MmioFlush(h);
    char c = 1;
    if (write(k->ready, &c, 1) != 1) _exit(4);
    // Blocks, as nothing is written to this pipe and its write end is still open.
    read(k->hold, &c, 1);
    _exit(5);
}

} // namespace

// A save killed (SIGKILL) before it completes leaves the old file as it was, byte for byte.
TEST_F(WavWrite, KilledSaveLeavesTheOldFileUnchanged) {
    ProjektInfo* pi = Make("killed", 16, 2, 1, 200000, false);
    ASSERT_NE(pi, nullptr);
    const std::string path = folder + "old.wav";
    // The old file has 5000 frames and the new one would have 200000, so the frame count alone
    // tells them apart at the end.
    ASSERT_EQ(SaveWaveFile(path.c_str(), Make("first", 16, 1, 1, 5000, true)), 1);
    const std::vector<uint8_t> old = ReadBytes(path);
    for (bool halfWay : {false, true}) {
        SCOPED_TRACE(halfWay ? "half way through the data" : "just before the rename");
        int ready[2], hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            KilledSave k{pi, ready[1], hold[0], halfWay};
            WriteFileSafely(path.c_str(), WriteThenWaitToBeKilled, &k);
            _exit(6);
        }
        char c = 0;
        const ssize_t got = read(ready[0], &c, 1);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that the file is compared in its final state.
        waitpid(child, &status, 0);
        for (int fd : {ready[0], ready[1], hold[0], hold[1]}) close(fd);
        ASSERT_EQ(got, 1) << "the child ended early, status " << status;
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(ReadWithSndfile(path).info.frames, 5000);
    }
}

// The target path is the file that backs the project's own track; writing there would destroy the
// samples being read.
TEST_F(WavWrite, RefusesToWriteOverTheProjectsOwnSampleFile) {
    ProjektInfo* pi = Make("own", 16, 1, 1, 3000, false);
    ASSERT_NE(pi, nullptr);
    const std::string own = FirstTrack(pi)->si_Extension->sie_Path;
    // Cached pages go to disk before the snapshot, so that a later flush of them cannot look like
    // damage.
    WriteAllPagesForProjekt(pi);
    const std::vector<uint8_t> before = ReadBytes(own);
    EXPECT_EQ(SaveWaveFile(own.c_str(), pi), 0);
    EXPECT_EQ(ReadBytes(own), before);
}

// Writes a track's samples alone into a file and returns its bytes.
std::vector<uint8_t> ChannelBytes(const std::string& path, ProjektInfo* pi, int32_t conversion) {
    char p[kSamplePathBuffer];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    plat::MmioHandle h = OpenMmioFile(p, kOfCreate | kOfReadWrite, 0);
    const int32_t ok = WriteChannelData(pi, FirstTrack(pi), h, p, conversion);
    // Closed before the file is read back, so that all written bytes are in it.
    CloseMmioFile(h);
    // A failed write gives an empty vector, which the callers' size checks catch.
    return ok ? ReadBytes(path) : std::vector<uint8_t>();
}

// Conversion 0 must give the signed bytes as they are, conversion 1 the same values moved up by
// 128: -128 becomes 0 and 127 becomes 255.
TEST_F(WavWrite, ChannelDataGivesSignedOrUnsignedBytesFromRamAndFileTracks) {
    for (bool ram : {true, false}) {
        ProjektInfo* pi = Make(ram ? "ram8" : "file8", 8, 1, 1, 70000, ram);
        ASSERT_NE(pi, nullptr);
        const std::vector<uint8_t> s = ChannelBytes(folder + "signed.raw", pi, 0);
        const std::vector<uint8_t> u = ChannelBytes(folder + "unsigned.raw", pi, 1);
        ASSERT_EQ(s.size(), 70000u);
        ASSERT_EQ(u.size(), 70000u);
        int64_t wrong = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const int32_t v = int32_t(TestValue(8, 0, int64_t(i)));
            wrong += int8_t(s[i]) != v || u[i] != uint8_t(v + 128);
        }
        EXPECT_EQ(wrong, 0) << (ram ? "RAM" : "file");
    }
}

// A float project whose samples reach `peak`.
ProjektInfo* FloatProject(std::vector<ProjektInfo*>& list, const std::string& folder, float peak, int32_t channels) {
    ProjektInfo* pi = MakeProject(folder, "float", 32, channels, 1, 20000, true);
    if (!pi) return nullptr;
    // Listed at once, so that TearDown deletes it whatever happens later in the test.
    list.push_back(pi);
    VPointer* vp = CreateSamplePointer(FirstTrack(pi), 0, kVpWrite, "TEST", __LINE__, 0);
    const int64_t n = FirstTrack(pi)->si_Size;
    // Replaces the values from MakeProject by a ramp that repeats after 401 samples: index 0 gives
    // -peak, 200 gives 0 and 400 gives +peak. The size counts both channels of a stereo track.
    for (int64_t i = 0; i < n; ++i) WriteSampleFwd(vp, peak * float((i % 401) - 200) / 200.0f);
    FreeVPointer(vp, "TEST", __LINE__);
    return pi;
}

// A peak above 1 makes the export scale the samples down; one below leaves them at their level.
struct ExportCase {
    int32_t bits;
    float peak;
    int32_t channels;
};

class FloatExport : public WavWrite, public ::testing::WithParamInterface<ExportCase> {};

// Exports a float project and compares each integer in the file with the value computed here from
// gain, scale and rounding.
TEST_P(FloatExport, PcmFileAtFullScaleOrBelow) {
    const ExportCase c = GetParam();
    ProjektInfo* pi = FloatProject(projects, folder, c.peak, c.channels);
    ASSERT_NE(pi, nullptr);
    const std::string path = folder + "export.wav";
    ASSERT_EQ(ExportFloatAsPcm(pi, c.bits, path.c_str()), 1);

    kortest::RiffFile riff = kortest::ReadRiff(path, "WAVE");
    ASSERT_TRUE(riff.errors.empty()) << riff.errors.front();
    std::vector<std::string> ids = riff.root.ChildIds();
    // Three ids are needed before the first three can be copied out below.
    ASSERT_GE(ids.size(), 3u);
    // The marker chunks follow the data.
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"fmt ", "Afra", "data"}));
    // 20-bit samples take three bytes, as 24-bit ones do.
    const int32_t bytes = c.bits == 16 ? 2 : 3;
    const kortest::RiffNode* fmt = riff.root.Child("fmt ");
    ASSERT_NE(fmt, nullptr);
    EXPECT_EQ(riff.U32(fmt->dataOffset + 12) & 0xFFFF, uint32_t(bytes * c.channels));
    // The upper half of these four bytes is the bits per sample, which stays 20 for 20-bit files
    // although each sample fills 24.
    EXPECT_EQ(riff.U32(fmt->dataOffset + 12) >> 16, uint32_t(c.bits));
    const kortest::RiffNode* afra = riff.root.Child("Afra");
    ASSERT_NE(afra, nullptr);
    // This field repeats the size of the data: 24-bit stereo gives 20000 * 3 * 2 = 120000.
    EXPECT_EQ(riff.U32(afra->dataOffset + 4), uint32_t(20000 * bytes * c.channels));

    SndfileView v = ReadWithSndfile(path);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.info.channels, c.channels);
    ASSERT_EQ(v.info.frames, 20000);
    // A peak of 2.0 gives a gain of 0.5; a peak of 0.5 is not raised.
    const double gain = c.peak > 1.0f ? 1.0 / c.peak : 1.0;
    // Undoes libsndfile's left alignment, down to 16 bits or to the 24 bits of a three-byte
    // sample.
    const int32_t shift = c.bits == 16 ? 16 : 8;
    const double scale = c.bits == 16 ? 32768.0 : c.bits == 20 ? 524288.0 : 8388608.0;
    // A 20-bit value sits in the upper bits of its 24, so file values move in steps of 16: 0.5
    // becomes 262144 and is stored as 4194304.
    const int32_t step = c.bits == 20 ? 16 : 1;
    int64_t wrong = 0;
    for (size_t i = 0; i < v.ints.size(); ++i) {
        const double x = double(c.peak * float((int64_t(i) % 401) - 200) / 200.0f) * gain;
        const double top = scale - 1;
        // Positive full scale does not fit the integer range: at 16 bits 1.0 gives 32768 and is
        // limited to 32767, while -1.0 keeps -32768.
        const int64_t q = int64_t(std::clamp(std::nearbyint(x * scale), -scale, top)) * step;
        const int64_t got = int64_t(v.ints[i] >> shift);
        wrong += std::llabs(got - q) > step;  // the scale factor is applied in single precision
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Soxi(path, "-b"), std::to_string(c.bits));
}

INSTANTIATE_TEST_SUITE_P(BitsAndPeaks, FloatExport,
                         ::testing::Values(ExportCase{16, 2.0f, 1}, ExportCase{16, 0.5f, 2}, ExportCase{20, 0.5f, 1},
                                           ExportCase{24, 2.0f, 2}, ExportCase{24, 0.5f, 1}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) {
                             const ExportCase& c = info.param;
                             // The peak goes into the name as a percentage, since a decimal point
                             // is not allowed there: 0.5 becomes peak50pct.
                             return std::to_string(c.bits) + "bit_peak" + std::to_string(int(c.peak * 100)) + "pct_" +
                                    (c.channels == 1 ? "mono" : "stereo");
                         });

TEST_F(WavWrite, FloatExportRefusesWhatIsNotOneFloatTrack) {
    ProjektInfo* sixteen = Make("s16", 16, 1, 1, 100, true);
    ProjektInfo* two = Make("two", 32, 1, 2, 100, true);
    ASSERT_TRUE(sixteen && two);
    // Collects the message boxes, so that the refusals can be counted and their text read.
    kortest::RecordingUser user;
    EXPECT_EQ(ExportFloatAsPcm(sixteen, 16, (folder + "a.wav").c_str()), 0);
    EXPECT_EQ(ExportFloatAsPcm(two, 16, (folder + "b.wav").c_str()), 0);
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].text, "Export only allowed with Mono or Stereo projects");
    EXPECT_FALSE(plat::FileExists((folder + "a.wav").c_str()));
}

// The repair is called with the project file's name, which is not on disk, and must rewrite the 44
// header bytes of the sample file beside it.
TEST_F(WavWrite, HeaderRepairCoversTheWholeFramesToTheEnd) {
    // A stereo 16-bit sample file whose header is destroyed; 1001 data bytes (250 frames and a bit).
    std::vector<uint8_t> bytes(44 + 1001, 0);
    for (size_t i = 0; i < 44; ++i) bytes[i] = uint8_t(0xA0 + i);
    for (size_t i = 44; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
    WriteBytes(folder + "song.WAV", bytes);
    const RepairHeader header{1, 16, 48000, kSfWave | kSfStereo | kSdkExistingFile};
    ASSERT_EQ(RepairSampleFileHeaders((folder + "song.HDP").c_str(), &header), 1);

    SndfileView v = ReadWithSndfile(folder + "song.WAV");
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.info.channels, 2);
    EXPECT_EQ(v.info.samplerate, 48000);
    EXPECT_EQ(v.info.frames, 250);
    EXPECT_EQ(v.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    const std::vector<uint8_t> after = ReadBytes(folder + "song.WAV");
    // The header is replaced in place: the file keeps its length, and the odd byte behind the last
    // whole frame stays too.
    ASSERT_EQ(after.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), after.begin() + 44));
    // Only existing files are repaired.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"song.WAV"}));
}

// A cut file whose chunks still stand keeps its data where they are: here an extensible
// float file with a chunk before its data, whose samples a 44-byte header would shift by
// half a frame.
TEST_F(WavWrite, HeaderRepairKeepsTheDataWhereTheyStandAndTheFmtForm) {
    const std::string path = folder + "deep.WAV";
    std::vector<double> samples(2000);
    // Even indexes are the left channel and odd ones the right, with different signs and levels,
    // so a shift by one channel would show.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -0.25 : 0.5) * double(i % 97) / 97.0;
    ASSERT_TRUE(WriteWithSndfile(path, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 48000, samples));
    std::vector<uint8_t> bytes = ReadBytes(path);
    // The first chunk starts after the twelve bytes of RIFF tag, size and WAVE tag.
    size_t data = 12;
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0) data += 8 + GetU32(bytes.data(), int32_t(data + 4));
    ASSERT_LT(data, bytes.size());
    const uint8_t junk[] = {'j', 'u', 'n', 'k', 2, 0, 0, 0, 1, 2};
    // Goes in front of the data chunk's own header, so the samples start ten bytes later than
    // libsndfile put them.
    bytes.insert(bytes.begin() + long(data), std::begin(junk), std::end(junk));
    data += sizeof junk;
    // A frame has eight bytes, two floats. The offset is that of the data tag, but its chunk
    // header is eight bytes too, so the remainder is the same for the samples.
    ASSERT_NE((data - 44) % 8, 0u) << "the canonical header would shift by a part of a frame";
    bytes.resize(data + 8 + 8 * 700 + 5);  // cut inside frame 700
    PutU32(bytes.data(), 4, uint32_t(data + 8 + 8 * 1000 - 8));  // the sizes still say 1000 frames
    WriteBytes(path, bytes);
    const RepairHeader header{1, 32, 48000, kSfWave | kSfStereo | kSdkExistingFile};
    ASSERT_EQ(RepairSampleFileHeaders((folder + "deep.HDP").c_str(), &header), 1);

    const SndfileView v = ReadWithSndfile(path);
    ASSERT_TRUE(v.opened);
    EXPECT_EQ(v.info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(v.info.channels, 2);
    // The five bytes of the cut frame do not count.
    EXPECT_EQ(v.info.frames, 700);
    int64_t wrong = 0;
    // The second bound keeps the loop inside the buffer if fewer than 700 frames were read.
    for (size_t i = 0; i < 1400 && i < v.floats.size(); ++i) wrong += v.floats[i] != float(samples[i]);
    EXPECT_EQ(wrong, 0);
    const std::vector<uint8_t> after = ReadBytes(path);
    // From the first sample to the end, including the five loose bytes, nothing may have moved or
    // changed.
    EXPECT_TRUE(std::equal(bytes.begin() + long(data) + 8, bytes.end(), after.begin() + long(data) + 8));
}

} // namespace
