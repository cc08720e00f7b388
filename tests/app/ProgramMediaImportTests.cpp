// Media files only the codec layer decodes, named on the command line, open through the
// program's real start-up as new wave projects holding every sample ffmpeg decodes from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "ProgramVipFixture.h"
#include "app/Startup.h"
#include "app/doc/ProjectWindows.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/PaneCoords.h"
#include "platform/ui/TestDialog.h"
#include "view/ZoomScroll.h"

namespace {

// Only the exit status counts here: true for 0, with all output thrown away.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// One case of the table at the end of the test: how the file is made and what the opened project
// has to look like. The rate and channels must agree with what the command produces, because they
// are compared with the project.
struct MediaFile {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // Must contain the mark, of which the first occurrence is replaced by the quoted path; without
    // one, the replace call throws.
    const char* make;  // %o: the output file
    const char* extension;
    int32_t rate, channels;
    bool floats;  // a 32-bit float project
};

// Serves the parameterized test and the plain one for six channels. The plain one has no
// parameter, so it must not call GetParam.
class ProgramMediaImportTest : public apptest::ProgramFixture, public ::testing::WithParamInterface<MediaFile> {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        UseVirtualDevice();
    }
};

TEST_P(ProgramMediaImportTest, OpensAsAWaveProjectWithFfmpegsSamples) {
    const MediaFile m = GetParam();
    const std::string path = dir_ + "clip" + m.extension, raw = dir_ + "clip.raw";
    std::string make = m.make;
    make.replace(make.find("%o"), 2, "'" + path + "'");
    ASSERT_TRUE(Shell(make)) << make;
    // The reference is decoded in the sample width the project is expected to use, so the values
    // can be compared exactly, without scaling.
    ASSERT_TRUE(Shell("ffmpeg -v quiet -y -i '" + path + "' -f " + (m.floats ? "f32le" : "s16le") + " '" + raw + "'"));
    const std::string bytes = apptest::ReadAll(raw);

    CKor4Doc* doc = OpenOnCommandLine(path);
    ASSERT_NE(doc, nullptr);
    ProjektInfo* pi = apptest::ShownProject(doc);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Kind, kProjektWave);
    EXPECT_EQ(pi->pi_Rate, m.rate);
    SampleInfo* si = FirstTrack(pi);
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->si_Channels, m.channels);
    EXPECT_EQ(si->si_Bits, m.floats ? 32 : 16);
    const size_t width = m.floats ? 4 : 2;
    // The size counts the samples of all channels, not frames: the Flac24 case has 0.3 s x 96000 =
    // 28800 frames, which is 57600 samples or 230400 raw bytes.
    ASSERT_EQ(int64_t(bytes.size() / width), si->si_Size) << "every decoded sample, no more";
    VPointer* vp = CreateSamplePointer(si, 0, kVpRead, "TEST", __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    int64_t wrong = 0;
    for (int64_t i = 0; i < si->si_Size; ++i) {
        // Each call delivers the next sample in interleaved order, so it must be called exactly
        // once per turn to stay in step with the raw bytes.
        const float got = ReadSampleFwd(vp);
        float want;
        if (m.floats) {
            std::memcpy(&want, bytes.data() + 4 * i, 4);
        } else {
            int16_t s;
            std::memcpy(&s, bytes.data() + 2 * i, 2);
            // 16-bit samples are compared as floats at their integer scale, not normalized to 1.
            want = float(s);
        }
        // The counter rises only on a mismatch. The first three are reported one by one and the
        // rest are just counted, which keeps a totally wrong file from flooding the log.
        if (got != want && wrong++ < 3) ADD_FAILURE() << "sample " << i << ": " << got << " for " << want;
    }
    FreeVPointer(vp, "TEST", __LINE__);
    EXPECT_EQ(wrong, 0);
}

// The sine source is mono, so cases without "-ac 2" expect one channel. The two sources deeper
// than 16 bits, 24-bit FLAC and 64-bit float, are the ones expected as float projects.
INSTANTIATE_TEST_SUITE_P(
    Media, ProgramMediaImportTest,
    ::testing::Values(
        MediaFile{"Wma", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.7 -ac 2 -c:a wmav2 %o", ".wma", 44100, 2,
                  false},
        MediaFile{"Aac", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=48000:d=0.7 -c:a aac %o", ".m4a", 48000, 1, false},
        MediaFile{"Flac24", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=96000:d=0.3 -ac 2 -sample_fmt s32 -c:a flac %o",
                  ".flac", 96000, 2, true},
        MediaFile{"AiffCIma4", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=32000:d=0.4 -ac 2 -c:a adpcm_ima_qt -f aiff %o",
                  ".aifc", 32000, 2, false},
        MediaFile{"Wave64BitFloat", "ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050:d=0.3 -c:a pcm_f64le %o", ".wav",
                  22050, 1, true}),
    [](const ::testing::TestParamInfo<MediaFile>& info) { return std::string(info.param.name); });

TEST_F(ProgramMediaImportTest, ManyChannelsAreRefusedWithAMessageThatSaysWhy) {
    const std::string path = dir_ + "six.flac";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.2 -ac 6 -c:a flac '" + path + "'"));
    apptest::RecordingUser user;
    UserServices* old = GetUserServices();
    // Installed before start-up, because the file is opened, and refused, inside InitInstance.
    InstallUserServices(&user);
    app_->m_Args = {path};
    // Start-up itself still has to succeed; refusing the file only leaves the program without a
    // document.
    ASSERT_TRUE(app_->InitInstance());
    InstallUserServices(old);
    EXPECT_TRUE(GetProjectTemplate()->GetDocuments().empty());
    bool said = false;
    for (const std::string& t : user.texts) said = said || t.find("6 channels") != std::string::npos;
    EXPECT_TRUE(said) << (user.texts.empty() ? "no message" : user.texts.front());
}

// Dropped on a track of a virtual project, a file only the codec layer decodes is inserted
// there as an object of every decoded frame, like a dropped wave file.
class ProgramMediaDropTest : public apptest::ProgramVipFixture {};

TEST_F(ProgramMediaDropTest, ADroppedMediaFileIsInsertedAtTheDropPlace) {
    const std::string path = dir_ + "drop.flac";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=0.5 -ac 2 -c:a flac '" + path + "'"));
    // The track begins with one object from 0 to 30000, so the drop at 40000 lands behind it and
    // the new object is the second span.
    OpenVip("Track 1 \"Lead\"\n1 1 0 30000 0 30000\n");
    if (HasFatalFailure()) return;
    SampleInfo* track = FirstTrack(pi_);
    ASSERT_NE(track, nullptr);
    PaneView* pv = &track->si_Panes[0];
    // A fixed range is set and the messages are pumped before the drop position is converted to a
    // pixel.
    SetVisibleRange(pi_, 0, 88200);
    Pump();
    ASSERT_TRUE(ui::test::DropFiles(view_->Handle(), {path}, SamplePosToPixel(pv, 40000), pv->pv_Top + pv->pv_Height / 4));
    Pump();
    const std::vector<apptest::Span> spans = apptest::Spans(track);
    ASSERT_EQ(spans.size(), 2u);
    // The drop arrives as a pixel, so the start can be off by the samples one pixel covers: a pane
    // 882 pixels wide would allow 100 + 1.
    EXPECT_NEAR(spans[1].start, 40000, 88200 / pv->pv_Width + 1) << "within a pixel of the drop";
    // Object lengths count frames: half a second at 44100 Hz is 22050, although the stereo file
    // holds twice as many samples.
    EXPECT_EQ(spans[1].end - spans[1].start, 22050);
}

}  // namespace
