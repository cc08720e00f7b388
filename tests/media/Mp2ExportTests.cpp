// The MPEG (Layer II) exporter: streams ffprobe and mpg123 read with the rate, channels, bit rate
// and every frame written (the last one filled up with silence), our own reader equal to mpg123;
// the MPEG-2 table below 32 kHz, options and description, failed writes and a missing encoder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstring>
#include <vector>

#include "MediaTestEnv.h"
#include "media/CodecLayer.h"
#include "media/Exporter.h"
#include "media/Mp2Export.h"
#include "media/RuntimeLibrary.h"
#include "support/Services.h"

using namespace mediatest;

namespace {

constexpr int32_t kKindMpeg = 2;
// Samples per channel in a Layer II frame, the same for MPEG-1 and for the lower MPEG-2 rates.
constexpr int64_t kFrame = 1152;

// The byte rate and block size follow from 16-bit samples: 44100 Hz stereo gives 176400 bytes a
// second and 4 bytes a frame.
ReaderWaveFormat Pcm16(int32_t rate, int32_t channels) {
    return ReaderWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * channels * 2), uint16_t(channels * 2),
                            16, 0};
}

// The options are set on an exporter that is deleted at once. They still reach the one Export
// creates later because exporters of this kind share their settings, so this call must come before
// Export.
void SetMp2Options(int32_t kbit, int32_t mode) {
    VideoExport2* e = CreateExporter(kKindMpeg);
    ASSERT_NE(e, nullptr);
    const Mp2Options o{kbit, mode, 1};
    EXPECT_EQ(e->SetOptions(&o, sizeof o), kReaderOk);
    delete e;
}

int32_t Export(const std::string& path, const ReaderWaveFormat& f, const std::vector<int16_t>& s, int32_t block) {
    return ExportSamples(kKindMpeg, path, f, s, block);
}

struct Mp2Case {
    const char* name;
    int32_t rate, channels, kbit, mode;
    int64_t frames;  // not a multiple of the frame: the last partial frame must arrive
    // What the stream must hold, which can differ from what was asked for: 320 kbit/s in mode 3
    // from a stereo source at 32 kHz comes out as 192 kbit/s with one channel.
    int32_t fileKbit, fileChannels;
    int32_t headerMode;  // the frames' mode field: 0 stereo, 1 joint stereo, 3 mono
};

class Mp2ExportFiles : public ::testing::TestWithParam<Mp2Case> {};

// Checks one export three ways: by walking the raw frame headers, by asking ffprobe and mpg123,
// and by comparing our reader's bytes with mpg123's output.
TEST_P(Mp2ExportFiles, ToolsAndOurReaderSeeEveryFrame) {
    kortest::ServiceScope services;
    const Mp2Case c = GetParam();
    SetMp2Options(c.kbit, c.mode);
    const std::string mp2 = Folder() + c.name + ".mpg";
    const std::vector<int16_t> src = Tone(c.frames, c.channels, c.rate);
    // 3001 is no multiple of 1152 (two frames and 697 samples over), so the exporter has to carry
    // a partial frame from one write to the next.
    ASSERT_EQ(Export(mp2, Pcm16(c.rate, c.channels), src, 3001), kReaderOk);
    // Rounds up, since a partial frame is filled and written whole: 88977 samples make 77.2
    // frames, so 78 are expected.
    const int64_t whole = (c.frames + kFrame - 1) / kFrame;
    // The frames' channel modes. A joint-stereo stream marks the frames that need no joint
    // coding as stereo, frame by frame.
    const std::vector<uint8_t> bytes = ReadBytes(mp2);
    std::vector<int32_t> modes;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        // The walk relies on computed lengths instead of searching, so a wrong length or stray
        // bytes between frames would normally show here as a missing sync byte.
        ASSERT_EQ(bytes[at], 0xFF) << "a frame at " << at;
        modes.push_back(bytes[at + 3] >> 6);
        // Frame length in bytes plus the padding bit: 256 kbit/s at 44100 Hz gives 36864000 /
        // 44100 = 835, or 836 when the frame is padded.
        at += size_t(144000 * c.fileKbit / c.rate + ((bytes[at + 2] >> 1) & 1));
    }
    EXPECT_EQ(int64_t(modes.size()), whole);
    if (c.headerMode == 1) {
        // Without this check a stream marked as plain stereo throughout would satisfy the sum
        // below.
        EXPECT_NE(std::count(modes.begin(), modes.end(), 1), 0) << "joint stereo is used";
        EXPECT_EQ(std::count(modes.begin(), modes.end(), 1) + std::count(modes.begin(), modes.end(), 0), whole);
    } else {
        EXPECT_EQ(std::count(modes.begin(), modes.end(), c.headerMode), whole);
    }
    // ffmpeg's demuxer takes a first frame whose mode differs from the next one's for junk.
    const int64_t probed = whole - (modes.size() > 1 && modes[0] != modes[1] ? 1 : 0);

    // The frame count is reported only because -count_frames makes ffprobe read the whole stream.
    const std::string probe = mediatest::Run("ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=codec_name,"
                                  "bit_rate,sample_rate,channels,nb_read_frames -of default=nw=1 '" + mp2 + "'");
    EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=" + std::to_string(c.fileKbit * 1000)), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(c.fileChannels)), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(probed)), std::string::npos) << probe;

    const std::string wav = Folder() + c.name + ".wav";
    ASSERT_TRUE(Ok("mpg123 -q -w '" + wav + "' '" + mp2 + "'"));
    const Sndfile want = ReadWithSndfile(wav);
    ASSERT_TRUE(want.opened);
    // The silence that fills the last frame is counted here, so the length is a whole number of
    // frames and not c.frames.
    EXPECT_EQ(want.info.frames, whole * kFrame);
    EXPECT_EQ(want.info.channels, c.fileChannels);
    EXPECT_EQ(want.info.samplerate, c.rate);
    double energy = 0;
    for (int16_t v : want.shorts) energy += double(v) * v;
    // A sine of amplitude 9000 has a mean square of about 40 million, so the limit leaves ample
    // room for coding loss but rejects silence.
    EXPECT_GT(energy / double(want.shorts.size()), 1e6) << "the tone comes through";

    Opened r;
    ASSERT_TRUE(OpenReader(mp2, &r));
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    EXPECT_EQ(r.info.ri_BitRate, c.fileKbit);
    // Pieces of 4000 frames do not line up with the 1152-sample frames, so reads begin and end
    // inside them.
    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 4000);
    // Must stop the test on a mismatch, because memcmp below reads got.size() bytes from both
    // buffers.
    ASSERT_EQ(got.size(), want.shorts.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), want.shorts.data(), got.size()), 0);
}

// The cases cover both bit-rate tables, rates lowered to what the stream allows, and mono from
// either a mono source or mode 3. The last has 1252 samples, one full frame and 100 samples of a
// second.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Mp2ExportFiles,
    ::testing::Values(Mp2Case{"stereo256", 44100, 2, 256, 0, 44100 * 2 + 777, 256, 2, 0},
                      Mp2Case{"stereo384_48k", 48000, 2, 384, 0, 48000 + 5, 384, 2, 0},
                      Mp2Case{"joint192", 44100, 2, 192, 1, 44100 + 333, 192, 2, 1},
                      Mp2Case{"downmix_lowered", 32000, 2, 320, 3, 30000, 192, 1, 3},
                      Mp2Case{"mono64_22k", 22050, 1, 64, 1, 22050 + 100, 64, 1, 3},
                      Mp2Case{"mpeg2_lowered_16k", 16000, 2, 256, 0, 16000 * 2 + 1, 160, 2, 0},
                      Mp2Case{"mpeg2_joint48_24k", 24000, 2, 48, 1, 24000 * 2 + 7, 48, 2, 1},
                      Mp2Case{"short_partial", 24000, 2, 96, 0, 1152 + 100, 96, 2, 0}),
    [](const ::testing::TestParamInfo<Mp2Case>& info) { return std::string(info.param.name); });

TEST(Mp2Export, RefusedInputsOptionsAndDescription) {
    kortest::ServiceScope services;
    SetMp2Options(48, 0);
    EXPECT_EQ(Export(Folder() + "lowtable.mpg", Pcm16(44100, 2), Tone(100, 2, 44100), 100), kReaderOk)
        << "48 kbit/s is in the MPEG-1 table";
    // 144 kbit/s belongs only to the table used below 32 kHz, so the same setting fails at 44100
    // Hz and works at 22050 Hz.
    SetMp2Options(144, 0);
    EXPECT_EQ(Export(Folder() + "mpeg1-144.mpg", Pcm16(44100, 2), Tone(100, 2, 44100), 100), kReaderFailed);
    EXPECT_EQ(Export(Folder() + "mpeg2-144.mpg", Pcm16(22050, 2), Tone(100, 2, 22050), 100), kReaderOk);
    EXPECT_EQ(Export(Folder() + "rate.mpg", Pcm16(11025, 2), Tone(100, 2, 11025), 100), kReaderFailed);
    EXPECT_EQ(Export(Folder() + "three.mpg", Pcm16(44100, 3), Tone(100, 3, 44100), 100), kReaderFailed);
    VideoExport2* e = CreateExporter(kKindMpeg);
    ASSERT_NE(e, nullptr);
    ReaderWaveFormat f8 = Pcm16(44100, 2);
    f8.wf_Bits = 8;
    // A wrong sample size is reported as a bad argument, unlike the refused rates and channel
    // counts above.
    EXPECT_EQ(OpenExporter(e, (Folder() + "8bit.mpg").c_str(), &f8), kReaderInvalidArg);
    EXPECT_EQ(e->Close(nullptr), kReaderFailed) << "nothing open";

    // The last field goes in as 0 and is expected back as 1: the exporter sets it itself.
    const Mp2Options o{224, 1, 0};
    EXPECT_EQ(e->SetOptions(&o, sizeof o), kReaderOk);
    const void* block = nullptr;
    int32_t bytes = 0;
    EXPECT_EQ(e->GetOptions(&block, &bytes), kReaderOk);
    // Three 32-bit fields; the cast below depends on this size.
    ASSERT_EQ(bytes, 12);
    const Mp2Options back = *static_cast<const Mp2Options*>(block);
    EXPECT_EQ(back.mp_BitRate, 224);
    EXPECT_EQ(back.mp_Mode, 1);
    EXPECT_EQ(back.mp_Form, 1);
    const ReaderWaveFormat stereo = Pcm16(44100, 2);
    e->SetStreamInfo(&stereo, 0);
    ExportDescription d{};
    EXPECT_EQ(e->Describe(&d, nullptr), kReaderOk);
    EXPECT_STREQ(d.ed_Text, "MPEG 224 kBit/s  JS");
    EXPECT_EQ(d.ed_StreamType, 97);
    EXPECT_EQ(d.ed_BitRate, 224);
    // A mono source overrides the joint-stereo mode in the text, though the options are unchanged.
    const ReaderWaveFormat mono = Pcm16(44100, 1);
    e->SetStreamInfo(&mono, 0);
    EXPECT_EQ(e->Describe(&d, nullptr), kReaderOk);
    EXPECT_STREQ(d.ed_Text, "MPEG 224 kBit/s Mono");
    delete e;
}

TEST(Mp2Export, AFailedWriteFailsWriteOrClose) {
    kortest::ServiceScope services;
    SetMp2Options(384, 0);
    // Every write to /dev/full fails for lack of space. Buffering may delay the error until Close,
    // and ExportSamples returns whichever failure comes first.
    EXPECT_EQ(Export("/dev/full", Pcm16(44100, 2), Tone(44100 * 2, 2, 44100), 4096), kReaderFailed);
    // Files end at 16 KB: the stream stops fitting part of the way.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ would end the test process; ignored, it lets the write past
    // the limit fail with an error instead.
    void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    // Four seconds at 384 kbit/s need about 192000 bytes, far more than the 16384 allowed.
    const int32_t rc = Export(Folder() + "limited.mp2", Pcm16(44100, 2), Tone(44100 * 4, 2, 44100), 4096);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, was);
    EXPECT_EQ(rc, kReaderFailed);
}

TEST(Mp2Export, MissingCodecLayerLeavesTheListNamingIt) {
    kortest::ServiceScope services;
    EXPECT_EQ(ExportUnavailableText(kKindMpeg), nullptr);
    HideRuntimeLibrary(codec::CodecLibraryName());
    EXPECT_EQ(CreateExporter(kKindMpeg), nullptr);
    const char* text = ExportUnavailableText(kKindMpeg);
    // Restored before the checks, so that a failing ASSERT does not leave the library hidden for
    // later tests.
    HideRuntimeLibrary(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(codec::CodecLibraryName()), std::string::npos) << text;
    // A failed attempt must not be remembered: once the library can be found again, the exporter
    // is created.
    VideoExport2* back = CreateExporter(kKindMpeg);
    EXPECT_NE(back, nullptr);
    delete back;
}

}  // namespace
