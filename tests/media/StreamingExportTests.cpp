// The Windows Media and Real Audio exporters: files ffprobe reads with the codec, rate, channels,
// length and clip texts written, decoded by ffmpeg to the source (resampled and mixed as the
// stream needs) within the codec's tolerance; the codec search, the built-in profiles, options
// blocks, Describe texts and the audience rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "media/Exporter.h"
#include "media/RealMediaExport.h"
#include "media/WindowsMediaExport.h"
#include "support/Services.h"
#include "support/SignalMatch.h"

using namespace mediatest;

namespace {

// Tag 1 is plain PCM, here with 16-bit samples. The sizes follow from that: 44100 Hz stereo has 4
// bytes to a frame and 176400 bytes a second.
ReaderWaveFormat Pcm(int32_t rate, int32_t channels) {
    return ReaderWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * channels * 2), uint16_t(channels * 2),
                            16, 0};
}

// Copies the bytes in the host's own order, which fits the s16le output of ffmpeg on a
// little-endian machine. An odd last byte is dropped, and an empty file skips the copy because its
// data pointers may be null.
std::vector<int16_t> ReadRaw(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Runs one exporter from set-up to Close. The samples are interleaved, so a frame position is
// multiplied by the channel count to find its data. Close runs even after a failed open or write,
// but the earlier error is the one returned.
int32_t ExportWith(VideoExport2* e, const std::string& path, const ReaderWaveFormat& f, const std::vector<int16_t>& s) {
    e->SetStreamInfo(&f, 0);
    int32_t rc = OpenExporter(e, path.c_str(), &f);
    const int64_t frames = int64_t(s.size()) / f.wf_Channels;
    // Blocks of 3001 frames do not line up with the codec's frames, so the exporter has to carry
    // remainders from one Write to the next. At 44100 Hz, 1.5 s is 66150 frames: 22 full blocks
    // and a last one of 128.
    for (int64_t at = 0; rc == kReaderOk && at < frames; at += 3001) {
        // Starts at -1 so that an exporter which reports success without setting the count fails
        // the check below.
        int32_t taken = -1;
        const int32_t n = int32_t(std::min<int64_t>(3001, frames - at));
        rc = e->Write(ExportBlock{kExportAudioFrames, at, s.data() + at * f.wf_Channels, n, &taken});
        if (rc == kReaderOk) {
            // The count comes back in bytes, not in frames, and must cover the whole block.
            EXPECT_EQ(taken, n * f.wf_BlockAlign);
        }
    }
    const int32_t closed = e->Close(nullptr);
    return rc != kReaderOk ? rc : closed;
}

// The options store a profile as its position in this list. A name that is not there gives -1,
// which the file test checks before using it.
int32_t ProfileIndex(const std::string& name) {
    const auto& list = WindowsMediaSystemProfiles();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int32_t(i);
    return -1;
}

// One export to run and what must come out of it. Kind 3 is Windows Media and kind 4 is Real
// Audio; the source may differ from the file in rate and channels, in which case the exporter has
// to convert.
struct FileCase {
    const char* name;
    int32_t kind;
    const char* profile;  // Windows Media: the system profile
    int32_t rate, channels;          // of the source
    const char* codec;
    int32_t fileRate, fileChannels;
    double minSnr;  // dB against the source in the stream's form
};

class StreamingExportFiles : public ::testing::TestWithParam<FileCase> {};

// Checks each file twice: ffprobe must report the right stream and clip texts, then the decoded
// sound must match a reference that sox makes from the same source.
TEST_P(StreamingExportFiles, ProbedAndDecodedAgainstTheSource) {
    kortest::ServiceScope services;
    const FileCase c = GetParam();
    VideoExport2* e = CreateExporter(c.kind);
    ASSERT_NE(e, nullptr) << "the codec libraries lack the muxer or encoder";
    if (c.kind == 3) {
        WindowsMediaExportSettings s;
        s.options.activeProfile = ProfileIndex(c.profile);
        ASSERT_GE(s.options.activeProfile, 0) << c.profile;
        s.clip = {"Tone & <Title>", "Kora Author", "A clip", "(c) Kora"};
        const std::vector<uint8_t> block = WindowsMediaOptionsBlock(s);
        ASSERT_EQ(e->SetOptions(block.data(), int32_t(block.size())), kReaderOk);
    } else {
        // The block is filled by offset: zeroed 256-byte text fields hold the title at 900 and the
        // author at 388, and snprintf keeps room for the terminator.
        std::vector<uint8_t> block(size_t(kRealOptionsBytes), 0);
        std::snprintf(reinterpret_cast<char*>(&block[900]), 256, "%s", "Tone & <Title>");
        std::snprintf(reinterpret_cast<char*>(&block[388]), 256, "%s", "Kora Author");
        block[1156] = 3;  // music
        block[1160] = 1;  // 28k modem
        ASSERT_EQ(e->SetOptions(block.data(), int32_t(block.size())), kReaderOk);
    }
    const int64_t frames = int64_t(c.rate) * 3 / 2;  // 1.5 s
    const std::vector<int16_t> src = Tone(frames, c.channels, c.rate);
    const std::string base = Folder() + c.name, out = base + (c.kind == 3 ? ".wma" : ".ra");
    ASSERT_EQ(ExportWith(e, out, Pcm(c.rate, c.channels), src), kReaderOk);
    delete e;

    // Containers differ in whether they call the writer author or artist, so both keys are asked
    // for and only the value is searched.
    const std::string probe = mediatest::Run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration:"
                                  "format_tags=title,author,artist -of default=nw=1 '" + out + "'");
    EXPECT_NE(probe.find("codec_name=" + std::string(c.codec)), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.fileRate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(c.fileChannels)), std::string::npos) << probe;
    EXPECT_NE(probe.find("Tone & <Title>"), std::string::npos) << probe;
    EXPECT_NE(probe.find("Kora Author"), std::string::npos) << probe;
    // The container's length (the RealMedia header states none for a sound stream).
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    if (c.kind == 3) {
        // Skips the nine characters of "duration=" before parsing. The tolerance is two codec
        // frames of 2048, about 0.093 s at 44100 Hz.
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), 1.5, 4096.0 / c.fileRate) << probe;
    }

    // The source in the stream's form, by sox without its random dither; the file decoded by ffmpeg.
    WriteBytes(base + "-src.raw", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(src.data()),
                                                        reinterpret_cast<const uint8_t*>(src.data() + src.size())));
    // Mixing to one channel is added only when the file has fewer channels than the source, as in
    // the 48 kHz stereo to mono case.
    ASSERT_TRUE(Ok("sox -D -t s16 -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " '" + base +
                   "-src.raw' -t s16 -r " + std::to_string(c.fileRate) + " -c " + std::to_string(c.fileChannels) +
                   " '" + base + "-want.raw'" + (c.fileChannels < c.channels ? " remix -" : "")));
    ASSERT_TRUE(Ok("ffmpeg -v error -y -i '" + out + "' -f s16le -acodec pcm_s16le '" + base + "-got.raw'"));
    const std::vector<int16_t> got = ReadRaw(base + "-got.raw");
    // Decoded: the frames written within one codec frame (2048 at these rates, 160 for
    // RealAudio 1.0) and the codec's delay.
    EXPECT_NEAR(double(got.size()) / c.fileChannels / c.fileRate, 1.5, c.kind == 3 ? 4096.0 / c.fileRate : 0.05);
    // The reference already has the file's rate and channel count, so what is left to measure is
    // mainly the loss in the exporter and codec.
    const double snr = kortest::BestSnr(ReadRaw(base + "-want.raw"), got, c.fileChannels, 4096);
    EXPECT_GT(snr, c.minSnr);
}

// The case name becomes both the test's suffix and the base of its files, so it must be unique and
// made of characters gtest accepts in a name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamingExportFiles,
    ::testing::Values(FileCase{"wma128", 3, "128 kBit/s, 44100 Hz, stereo", 44100, 2, "wmav2", 44100, 2, 30},
                      // 48 kHz stereo into a 44.1 kHz mono profile: resampled and mixed down.
                      FileCase{"wma64mono", 3, "64 kBit/s, 44100 Hz, mono", 48000, 2, "wmav2", 44100, 1, 30},
                      FileCase{"real144", 4, nullptr, 44100, 2, "ra_144", 8000, 1, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The codec search's rounding to 500 bit/s and its block-align preference.
TEST(WindowsMediaCodecSearch, RoundingAndBlockAlignPreference) {
    struct Case {
        int32_t bytesPerSecond;
        bool found;
    };
    // The wanted rate is 96000 bit/s. 11999 bytes are 95992 bits and round to 96000, so they
    // match; 11968 bytes are 95744 bits and round to 95500, so they do not.
    for (const Case& c : {Case{12000, true}, Case{11999, true}, Case{11968, false}}) {
        CodecFormat f;
        EXPECT_EQ(FindCodecFormat({{kWmaTag, 2, 44100, c.bytesPerSecond, 4096}}, kWmaTag, 96000, 44100, 2, 0, &f),
                  c.found ? 0 : kWmaCodecMissing)
            << c.bytesPerSecond;
    }
    // The last two formats have the largest block align but the wrong channel count or tag. They
    // would win the audio-only search if the filter came after the size comparison.
    const std::vector<CodecFormat> two = {{kWmaTag, 2, 44100, 12000, 4096}, {kWmaTag, 2, 44100, 12000, 2048},
                                          {kWmaTag, 1, 44100, 12000, 8192}, {0x0162, 2, 44100, 12000, 8192}};
    CodecFormat f;
    ASSERT_EQ(FindCodecFormat(two, kWmaTag, 96000, 44100, 2, 0, &f), 0);
    EXPECT_EQ(f.blockAlign, 4096) << "audio only keeps the largest";
    ASSERT_EQ(FindCodecFormat(two, kWmaTag, 96000, 44100, 2, 1, &f), 0);
    EXPECT_EQ(f.blockAlign, 2048) << "with video the smallest";
}

// A built-in type is a single bit, so 16 names one profile and 3 names none. A valid bit can still
// be refused, as 2 is.
TEST(WindowsMediaProfiles, BuiltInTypesAndSystemNames) {
    WindowsMediaProfile p;
    ASSERT_EQ(BuildWindowsMediaProfile(16, &p), 0);
    EXPECT_EQ(p.bitRate, 96000);
    EXPECT_EQ(p.rate, 44100);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(BuildWindowsMediaProfile(3, &p), kWmaCodecMissing) << "not a single bit";
    // The encoder opens at 24 kbit/s and more only.
    EXPECT_EQ(BuildWindowsMediaProfile(2, &p), kWmaCodecMissing);
    const auto& list = WindowsMediaSystemProfiles();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].name, "128 kBit/s, 44100 Hz, stereo");
    for (const auto& profile : list) EXPECT_FALSE(profile.video) << profile.name;
    // The number is the bit rate that leads the name; a name without one gives 0.
    EXPECT_EQ(WindowsMediaProfileNumber("64 kBit/s, 44100 Hz, mono"), 64);
    EXPECT_EQ(WindowsMediaProfileNumber("Custom Profile"), 0);
}

// Sends settings through the block into an exporter and back out, then spoils the block to see
// that it is refused.
TEST(WindowsMediaOptions, BlockRoundTripDescribeAndBadProfile) {
    kortest::ServiceScope services;
    WindowsMediaExportSettings s;
    s.options = {1, 0, 1, 0, ProfileIndex("96 kBit/s, 44100 Hz, stereo")};
    // The title is longer than its field on purpose: 300 characters are cut to 255, which leaves
    // one byte of a 256-byte field for the terminator.
    s.clip = {std::string(300, 't'), "a", "d", "c"};
    std::vector<uint8_t> block = WindowsMediaOptionsBlock(s);
    ASSERT_EQ(block.size(), size_t(kWmaOptionsBytes));
    VideoExport2* e = CreateExporter(3);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetOptions(block.data(), int32_t(block.size())), kReaderOk);
    const void* back = nullptr;
    int32_t bytes = 0;
    e->GetOptions(&back, &bytes);
    ASSERT_EQ(bytes, kWmaOptionsBytes);
    WindowsMediaExportSettings read;
    // The returned pointer is read before the exporter is deleted, and the test does not free it.
    ApplyWindowsMediaOptionsBlock(static_cast<const uint8_t*>(back), bytes, &read);
    EXPECT_EQ(read.clip.title, std::string(255, 't')) << "cut to its field";
    EXPECT_EQ(read.clip.copyright, "c");
    EXPECT_EQ(read.options.activeProfile, s.options.activeProfile);
    ExportDescription d{};
    ASSERT_EQ(e->Describe(&d, nullptr), kReaderOk);
    EXPECT_STREQ(d.ed_Text, "WMA  96 kBit/s");
    block[16] = 0xFF;  // a profile index past the list
    EXPECT_EQ(e->SetOptions(block.data(), int32_t(block.size())), kReaderFailed);
    delete e;
}

// Audiences are a bit mask. 0x43 sets bits 0, 1 and 6, whose names follow each other without a
// separator.
TEST(RealMediaSettings, DescribeTextAndTheOneAudienceRule) {
    EXPECT_EQ(RealDescribeText(0), "");
    EXPECT_EQ(RealDescribeText(0x43), "Real  28 kBit/s56 kBit/s256 kBit/s");
    EXPECT_EQ(RealDescribeText(0x1FF).size(), 67u) << "cut to the text field";
    // The arguments are the current mask, the clicked bit, its new state and whether multirate is
    // on. Without multirate the click replaces the mask, 0x1 becoming 0x2; with it the bit is
    // added, giving 0x3.
    EXPECT_EQ(RealAudiencesAfterClick(0x1, 1, true, false), 0x2u) << "one audience without multirate";
    EXPECT_EQ(RealAudiencesAfterClick(0x2, 1, false, false), 0x2u) << "the clicked one stays";
    EXPECT_EQ(RealAudiencesAfterClick(0x1, 1, true, true), 0x3u);
    EXPECT_EQ(RealAudiencesAfterClick(0x2, 1, false, true), 0x2u) << "never none";
    // Index -1 stands for the multirate box itself and sets bit 0, so 0x6 becomes 0x7.
    EXPECT_EQ(RealAudiencesAfterClick(0x6, -1, true, true), 0x7u) << "multirate counts as the first modem";
}

}  // namespace
