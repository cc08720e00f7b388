// A wave project written through the exporters: the span's frames exactly (checked by
// libsndfile and sox), the feed that keeps 24-bit and float samples whole, the temporary file
// that leaves the old target alone when a write fails or Escape stops the export, and the CD
// track spans.
#include <gtest/gtest.h>

#include <filesystem>

#include "../project/ProjectTestEnv.h"
#include "MediaTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/devices/SampleConvert.h"
#include "media/ExportDither.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "project/AudioLoad.h"

using namespace mediatest;

namespace {

// Every test works in a directory named after itself, so a listing of it shows what that one test
// left. Projects come in through Open, which notes them for TearDown; a test that deleted one
// itself would have it deleted twice.
class ProjectExport : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        kortest::ResetServices();
        // Spans are compared bit for bit: no dither noise, whatever an earlier test left.
        FillDitherTable(kDitherNone, 0.5);
        dir_ = Folder() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Runs after the test body even when an ASSERT has left it early, so the tests need no
        // cleanup of their own for projects.
        for (ProjektInfo* pi : opened_) DeleteProjekt(pi);
        InstallUserServices(nullptr);
        kortest::ResetServices();
    }
    // Returns null when the load fails, and then notes nothing for TearDown. A path of kMaxPath
    // characters or more would be cut by snprintf.
    ProjektInfo* Open(const std::string& file) {
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        ProjektInfo* pi = LoadAudioFile(path, 0, kLoadHdProjekt, 0, nullptr, nullptr, nullptr, 0);
        if (pi) opened_.push_back(pi);
        return pi;
    }
    // Export with a fresh exporter told the project's format, as the export command does.
    int32_t Export(ProjektInfo* pi, int32_t kind, const std::string& path, int64_t start, int64_t end) {
        VideoExport2* e = CreateExporter(kind);
        // -100 is this helper's own result for an exporter that could not be made, so a caller
        // comparing with an export result fails there instead of using a null pointer.
        if (!e) return -100;
        const ReaderWaveFormat f = ProjectPcmFormat(pi);
        e->SetStreamInfo(&f, 0);
        const int32_t r = ExportProjectSpan(pi, e, kind, path.c_str(), start, end);
        delete e;
        return r;
    }
    // The folder's files but the source's own.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        // The stem leaves out the extension, so src.wav is skipped while target.wav and a leftover
        // temporary file of another name are listed.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            if (e.path().stem() != "src") names.push_back(e.path().filename().string());
        // A directory iterator promises no order; sorting lets the tests compare the list as a
        // whole.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Ends in a slash, so file names are simply appended.
    std::string dir_;
    std::vector<ProjektInfo*> opened_;
};

// The span's frames, bit for bit, in the project's own width (float stays float).
TEST_F(ProjectExport, TheSpanIsWrittenExactlyInTheProjectsWidth) {
    struct Case {
        const char* name;
        const char* soxFormat;
        int32_t channels;
        int32_t subformat;
    };
    for (const Case& c : {Case{"s16", "-b 16", 2, SF_FORMAT_PCM_16}, Case{"mono16", "-b 16", 1, SF_FORMAT_PCM_16},
                          Case{"s24", "-b 24", 2, SF_FORMAT_PCM_24}, Case{"f32", "-e floating-point -b 32", 2, SF_FORMAT_FLOAT}}) {
        SCOPED_TRACE(c.name);
        const std::string src = dir_ + c.name + ".wav", out = dir_ + c.name + "-out.wav";
        ASSERT_TRUE(Ok("sox -n -r 48000 -c " + std::to_string(c.channels) + " " + c.soxFormat + " '" + src +
                       "' synth 1.5 sine 440 sine 660 gain -3"));
        ProjektInfo* pi = Open(src);
        ASSERT_NE(pi, nullptr);
        // Across a block boundary of the writer, off any page edge.
        const int64_t start = 1001, end = 70001;
        // The source holds 1.5 * 48000 = 72000 frames, so the span 1001 to 70001 lies inside it
        // and has 69000 frames.
        ASSERT_EQ(Export(pi, 0, out, start, end), kExportWritten);
        // The source is read again by libsndfile and not taken from the project, so a fault in
        // loading shows as well as one in writing.
        const Sndfile in = ReadWithSndfile(src), got = ReadWithSndfile(out);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.info.frames, end - start);
        EXPECT_EQ(got.info.channels, c.channels);
        EXPECT_EQ(got.info.samplerate, 48000);
        // The mask drops the container bits and leaves the sample coding, which tells 24-bit
        // integers from 32-bit floats.
        EXPECT_EQ(got.info.format & SF_FORMAT_SUBMASK, c.subformat);
        // Values are interleaved, so a frame position is multiplied by the channels: frame 1001 is
        // value 2002 in stereo and value 1001 in mono.
        const size_t first = size_t(start * c.channels);
        for (size_t i = 0; i < got.floats.size(); ++i)
            ASSERT_EQ(got.floats[i], in.floats[first + i]) << "value " << i;
        EXPECT_EQ(mediatest::Run("soxi -s '" + out + "'"), std::to_string(end - start));
    }
}

// A codec target of the wave exporter: the format tag ffprobe reads, the length our reader
// takes from the file, sox's at least as long within one codec block.
TEST_F(ProjectExport, ACodecTargetIsWrittenWithTheSpansLength) {
    const std::string src = dir_ + "src.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 2 sine 440 sine 660 gain -3"));
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    for (const auto& [tag, name] : {std::pair<uint16_t, const char*>{0x11, "0x0011"}, {6, "0x0006"}}) {
        SCOPED_TRACE(name);
        const std::string out = dir_ + std::string("codec-") + name + ".wav";
        VideoExport2* e = CreateExporter(0);
        ASSERT_NE(e, nullptr);
        // The target is the project's PCM format with another tag; block size and byte rate still
        // hold the PCM values when Configure gets it.
        ReaderWaveFormat target = ProjectPcmFormat(pi);
        target.wf_Tag = tag;
        ASSERT_EQ(e->Configure(&target, nullptr, 0), kReaderOk);
        const ReaderWaveFormat f = ProjectPcmFormat(pi);
        // The exporter now knows both sides: Configure gave it the format to write, this call the
        // format of the samples it will be fed.
        e->SetStreamInfo(&f, 0);
        EXPECT_EQ(ExportProjectSpan(pi, e, 0, out.c_str(), 1001, 70001), kExportWritten);
        delete e;
        EXPECT_EQ(mediatest::Run("ffprobe -v error -select_streams a -show_entries stream=codec_tag -of "
                                 "default=nw=1:nk=1 '" + out + "'"),
                  name);
        Opened r;
        ASSERT_TRUE(OpenReader(out, &r));
        EXPECT_EQ(r.info.ri_Length, 69000);
        // A codec stores whole blocks, and sox may count the padding of the last one. Anything
        // from 69000 to 71047 frames passes, while a lost block at the end would not.
        const int64_t sox = std::atoll(mediatest::Run("soxi -s '" + out + "'").c_str());
        EXPECT_GE(sox, 69000);
        EXPECT_LT(sox, 69000 + 2048);
    }
}

// One exporter writes the files of several CD tracks one after another (Open, Write, Close
// again), each with its own span's length.
TEST_F(ProjectExport, OneExporterWritesOneFileAfterAnother) {
    const std::string src = dir_ + "src.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 2 sine 440 sine 660 gain -3"));
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    struct Case {
        int32_t kind;
        const char* ext;
    };
    // The spans meet at 30000 and end at the source's 2 * 44100 = 88200 frames. Their lengths
    // differ (30000 and 58200), so a frame count carried over from the first file would show in
    // the second.
    const ExportSpan spans[2] = {{0, 30000}, {30000, 88200}};
    for (const Case& c : {Case{0, ".wav"}, Case{1, ".mp3"}, Case{2, ".mpg"}, Case{5, ".aif"}, Case{7, ".ogg"}}) {
        SCOPED_TRACE(c.ext);
        VideoExport2* e = CreateExporter(c.kind);
        ASSERT_NE(e, nullptr);
        const ReaderWaveFormat f = ProjectPcmFormat(pi);
        e->SetStreamInfo(&f, 0);
        for (int32_t n = 0; n < 2; ++n) {
            const std::string out = CdTrackPath(dir_ + "cd" + c.ext, n + 1);
            ASSERT_EQ(ExportProjectSpan(pi, e, c.kind, out.c_str(), spans[n].es_Start, spans[n].es_End), kExportWritten);
            const int64_t frames = spans[n].es_End - spans[n].es_Start;
            if (c.kind == 1) {
                // MP3 codes 1152 frames at a time here and 30000 is no multiple of that, so an
                // exact count after decoding means the padding has been cut off again.
                ASSERT_TRUE(Ok("mpg123 -q -w '" + dir_ + "dec.wav' '" + out + "'"));
                EXPECT_EQ(ReadWithSndfile(dir_ + "dec.wav").info.frames, frames);
            } else {
                Opened r;
                ASSERT_TRUE(OpenReader(out, &r));
                // Kind 2 is expected in whole blocks of 1152 frames, rounded up: 30000 gives 27
                // blocks, 31104 frames, and 58200 gives 51 blocks, 58752 frames. The other kinds
                // read here must give the span's exact length.
                EXPECT_EQ(r.info.ri_Length, c.kind == 2 ? (frames + 1151) / 1152 * 1152 : frames);
            }
        }
        delete e;
    }
}

// Fails the n-th write (or the close), after writing its bytes, like a full disk.
class FailingExporter final : public VideoExport2 {
public:
    // Writes are counted from 1, so a failWrite of 0 never matches and no write fails.
    FailingExporter(int32_t failWrite, bool failClose) : failWrite_(failWrite), failClose_(failClose) {}
    int32_t Configure(const void*, void*, uint32_t) override { return kReaderOk; }
    int32_t SetStreamInfo(const ReaderWaveFormat*, int32_t) override { return kReaderOk; }
    int32_t Describe(ExportDescription*, ReaderWaveFormat*) override { return kReaderOk; }
    int32_t Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat*, int32_t) override {
        file_ = std::fopen(path, "wb");
        return file_ ? kReaderOk : kReaderFailed;
    }
    int32_t Close(ProjektInfo*) override {
        // The file is closed before a failure is reported, so the handle is not leaked, and a
        // second Close finds null and skips fclose.
        if (file_) std::fclose(file_);
        file_ = nullptr;
        return failClose_ ? kReaderFailed : kReaderOk;
    }
    int32_t Write(const ExportBlock& b) override {
        // Four bytes a frame fits the 16-bit stereo sources of these tests; another format would
        // need another size.
        std::fwrite(b.eb_Data, 4, size_t(b.eb_Frames), file_);
        return ++writes_ == failWrite_ ? kReaderFailed : kReaderOk;
    }
    int32_t SetOptions(const void*, int32_t) override { return kReaderOk; }
    int32_t GetOptions(const void**, int32_t*) override { return kReaderOk; }
    int32_t writes_ = 0;

private:
    int32_t failWrite_;
    bool failClose_;
    FILE* file_ = nullptr;
};

TEST_F(ProjectExport, AFailedWriteOrCloseLeavesTheOldTargetAndNoTemporaryFile) {
    const std::string src = dir_ + "src.wav", target = dir_ + "target.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 3 sine 440"));
    WriteBytes(target, {'o', 'l', 'd'});
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    // The first pair fails at the second block, with a part already written; the second lets all
    // writes succeed and fails when the file is closed. Both must end the same way.
    for (const auto& [failWrite, failClose] : {std::pair{2, false}, std::pair{0, true}}) {
        SCOPED_TRACE(failWrite);
        FailingExporter e(failWrite, failClose);
        EXPECT_EQ(ExportProjectSpan(pi, &e, 1, target.c_str(), 0, pi->pi_Length), kExportFailed);
        EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(Files(), (std::vector<std::string>{"target.wav"}));
    }
    // The project's own sample file is never written over.
    FailingExporter own(0, false);
    EXPECT_TRUE(IsProjectSourceFile(pi, src.c_str()));
    EXPECT_EQ(ExportProjectSpan(pi, &own, 1, src.c_str(), 0, pi->pi_Length), kExportFailed);
    // No write at all means the refusal came before any sample was handed over, not after a failed
    // attempt.
    EXPECT_EQ(own.writes_, 0);
    FailingExporter fine(0, false);
    EXPECT_EQ(ExportProjectSpan(pi, &fine, 1, target.c_str(), 0, pi->pi_Length), kExportWritten);
    // The same project and target still export after the failures: 3 * 44100 = 132300 frames of 4
    // bytes replace the three old ones.
    EXPECT_EQ(ReadBytes(target).size(), size_t(pi->pi_Length) * 4);
    EXPECT_EQ(Files(), (std::vector<std::string>{"target.wav"}));
}

// Escape is down at the second block; the two abort questions are answered "Cancel".
class EscapeUser final : public UserServices {
public:
    int32_t MessageBox(const char*, uint32_t, int32_t) override { return kIdOk; }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        questions.push_back(text);
        return 0;
    }
    // True at the second poll alone, so the first block goes through and later polls see the key
    // released.
    bool EscapeDown() override { return ++polls == 2; }
    bool OwnWindowActive() override { return true; }
    int32_t polls = 0;
    std::vector<std::string> questions;
};

TEST_F(ProjectExport, EscapeStopsTheExportAndLeavesNothingBehind) {
    const std::string src = dir_ + "src.wav", target = dir_ + "target.ogg";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + src + "' synth 3 sine 440"));
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    EscapeUser user;
    // Installed after the source is loaded, so polls during loading cannot use up the count that
    // places Escape at the second block.
    InstallUserServices(&user);
    EXPECT_EQ(Export(pi, 7, target, 0, pi->pi_Length), kExportCancelled);
    // The object lives on this test's stack and must be taken out before it goes; TearDown would
    // come too late for that.
    InstallUserServices(nullptr);
    EXPECT_EQ(user.questions, (std::vector<std::string>{"Abort action ?", "Abort action ?"}));
    EXPECT_EQ(Files(), std::vector<std::string>{});
    EXPECT_EQ(ContinueProcessing, 1) << "the next operation starts unstopped";
}

TEST_F(ProjectExport, CdTracksRunFromMarkerToMarkerInsideTheSpan) {
    const std::string src = dir_ + "src.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 1 -b 16 '" + src + "' synth 1 sine 440"));
    ProjektInfo* pi = Open(src);
    ASSERT_NE(pi, nullptr);
    // The ASSERT leaves the lambda and not the test, so the calls after a failed mark still run.
    auto mark = [&](int32_t at, uint32_t flags) {
        PlayListEntry* m = NewCursorEntry(pi, CursorRequest{at, "m", 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flags;
    };
    // The markers are set out of order on purpose of the expected lists below, which run by
    // position: 1000, 10000, 30000.
    mark(30000, kMarkerCdTrack);
    mark(1000, kMarkerCdTrack);
    mark(5000, 0);  // a plain marker divides nothing
    mark(10000, kMarkerCdTrack);
    mark(40000, kMarkerCdEnd);
    struct Case {
        int64_t start, end;
        std::vector<std::pair<int64_t, int64_t>> spans;
    };
    // A track already running at the span's start is cut to it: from 2000 the first piece is 2000
    // to 10000, and the last stops at 35000, ahead of the end marker. The whole file gives nothing
    // before 1000 or after 40000. An empty span, or one starting at the end marker, gives no
    // tracks.
    for (const Case& c : {Case{0, 44100, {{1000, 10000}, {10000, 30000}, {30000, 40000}}},
                          Case{2000, 35000, {{2000, 10000}, {10000, 30000}, {30000, 35000}}},
                          Case{10000, 10000, {}}, Case{40000, 44100, {}}}) {
        SCOPED_TRACE(c.start);
        std::vector<std::pair<int64_t, int64_t>> got;
        for (const ExportSpan& s : CdTrackSpans(pi, c.start, c.end)) got.push_back({s.es_Start, s.es_End});
        EXPECT_EQ(got, c.spans);
    }
    // The number takes two digits and goes before the extension. The dot in the directory b.c is
    // not taken for one, so a name without an extension gets the number at its end.
    EXPECT_EQ(CdTrackPath("/a/b.c/song.mp3", 3), "/a/b.c/song_03.mp3");
    EXPECT_EQ(CdTrackPath("/a/b.c/song", 12), "/a/b.c/song_12");
}

}  // namespace
