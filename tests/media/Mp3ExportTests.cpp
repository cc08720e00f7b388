// The MP3 exporter: files mpg123 decodes to exactly the frames written (the info frame carries
// delay and padding), ffprobe's bit rate and format, our own reader equal to mpg123 without gap
// removal; the bit-rate tables, options, the settings dialog's answers, failed writes and a
// missing encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MediaTestEnv.h"
#include "core/services/DialogsService.h"
#include "media/Exporter.h"
#include "media/Mp3Export.h"
#include "media/RuntimeLibrary.h"
#include "support/Services.h"

using namespace mediatest;

namespace {

// Tests that need another sample size overwrite wf_Bits afterwards; the byte rate and block size
// then keep their 16-bit values.
ReaderWaveFormat Pcm16(int32_t rate, int32_t channels) {
    return ReaderWaveFormat{1, uint16_t(channels), uint32_t(rate), uint32_t(rate * channels * 2), uint16_t(channels * 2),
                            16, 0};
}

// Goes through a short-lived exporter, since the settings are shared by the exporters of kind 1
// and outlive it. Call it before Export, which creates its own.
void SetMp3Options(int32_t kbit, int32_t mode, int32_t fast = 0, int32_t emphasis = 0) {
    VideoExport2* e = CreateExporter(1);
    ASSERT_NE(e, nullptr);
    const Mp3Options o{kbit, mode, fast, emphasis, 1};
    EXPECT_EQ(e->SetOptions(&o, sizeof o), kReaderOk);
    delete e;
}

int32_t Export(const std::string& path, const ReaderWaveFormat& f, const std::vector<int16_t>& s, int32_t block) {
    return ExportSamples(1, path, f, s, block);
}

// One export and what its file must show; kbit and mode are the request, the last two fields the
// result.
struct ExportCase {
    const char* name;
    int32_t rate, channels, kbit, mode;
    int64_t frames;   // not a multiple of the frame: the last partial frame must arrive
    int32_t fileKbit; // what the stream holds
    int32_t fileChannels;
};

class Mp3ExportFiles : public ::testing::TestWithParam<ExportCase> {};

// Decodes the same file twice with mpg123: with gap removal to check the exact length and sound,
// and without it as the reference for our reader, which keeps the delay and padding.
TEST_P(Mp3ExportFiles, ExactLengthBitRateAndOurReader) {
    kortest::ServiceScope services;
    const ExportCase c = GetParam();
    SetMp3Options(c.kbit, c.mode);
    const std::string mp3 = Folder() + c.name + ".mp3";
    const std::vector<int16_t> src = Tone(c.frames, c.channels, c.rate);
    ASSERT_EQ(Export(mp3, Pcm16(c.rate, c.channels), src, 3001), kReaderOk);

    // mpg123 removes the delay and padding the info frame names: the frames written, exactly.
    const std::string gapless = Folder() + c.name + "-gapless.wav";
    ASSERT_TRUE(Ok("mpg123 -q -w '" + gapless + "' '" + mp3 + "'"));
    const Sndfile g = ReadWithSndfile(gapless);
    ASSERT_TRUE(g.opened);
    EXPECT_EQ(g.info.frames, c.frames);
    EXPECT_EQ(g.info.channels, c.fileChannels);
    EXPECT_EQ(g.info.samplerate, c.rate);
    // The tone comes through (a mono file holds the mean of a stereo input).
    if (c.fileChannels == c.channels) {
        // Signal-to-noise ratio against the source, sample by sample. It works only because gap
        // removal lines both up at frame 0; a delay left in would count as error.
        double err = 0, sig = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            err += std::pow(double(g.shorts[i]) - src[i], 2);
            sig += double(src[i]) * src[i];
        }
        // 20 dB means the error holds less than a hundredth of the signal's energy. The floor of
        // 1.0 avoids a division by zero when the two are identical.
        EXPECT_GT(10 * std::log10(sig / std::max(err, 1.0)), 20.0);
    }

    const std::string probe = mediatest::Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,bit_rate,"
                                  "sample_rate,channels -of default=nw=1 '" + mp3 + "'");
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=" + std::to_string(c.fileKbit * 1000)), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(c.fileChannels)), std::string::npos) << probe;

    // Our reader: every frame as mpg123 decodes it without gap removal, the info frame skipped.
    const std::string all = Folder() + c.name + "-all.wav";
    ASSERT_TRUE(Ok("mpg123 -q --no-gapless -w '" + all + "' '" + mp3 + "'"));
    const Sndfile want = ReadWithSndfile(all);
    Opened r;
    ASSERT_TRUE(OpenReader(mp3, &r));
    EXPECT_EQ(r.info.ri_Length, want.info.frames);
    // The encoder's delay and padding are still in this length, so it can exceed the frames
    // written but not fall short of them.
    EXPECT_GE(r.info.ri_Length, c.frames);
    EXPECT_EQ(r.info.ri_BitRate, c.fileKbit);
    const std::vector<uint8_t> got = ReadAll(r.reader, r.info, 4000);
    // Sizes must agree before memcmp, which reads got.size() bytes from both sides.
    ASSERT_EQ(got.size(), want.shorts.size() * 2);
    EXPECT_EQ(std::memcmp(got.data(), want.shorts.data(), got.size()), 0);
}

// The requests do not always survive: 256 kbit/s at 16 kHz is lowered to 160, the top of the table
// below 32 kHz, and mode 3 turns a stereo source into one channel. The last case has 2000 samples,
// one frame of 1152 and 848 of the next.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Mp3ExportFiles,
    ::testing::Values(ExportCase{"joint192", 44100, 2, 192, 1, 44100 * 3 + 777, 192, 2},
                      ExportCase{"stereo320_48k", 48000, 2, 320, 0, 48000 + 5, 320, 2},
                      ExportCase{"downmix128", 44100, 2, 128, 3, 30000, 128, 1},
                      ExportCase{"mono64_22k", 22050, 1, 64, 1, 22050 + 100, 64, 1},
                      ExportCase{"mpeg2_lowered_16k", 16000, 2, 256, 1, 16000 * 2 + 1, 160, 2},
                      ExportCase{"short_partial", 32000, 2, 96, 1, 2000, 96, 2}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

TEST(Mp3Export, RefusedInputsAndBitRates) {
    kortest::ServiceScope services;
    struct Row {
        int32_t rate, channels, bits, kbit, rc;
    };
    // The same bit rate can pass or fail by sample rate: 144 is refused at 44100 Hz but taken at
    // 22050 Hz, and 8 is refused at 48000 Hz but taken at 24000 Hz. A rate above the low table's
    // top, such as 320 at 22050 Hz, is no error. Only the 24-bit row gives kReaderInvalidArg.
    const Row rows[] = {
        {44100, 2, 24, 192, kReaderInvalidArg}, {11025, 2, 16, 64, kReaderFailed}, {44100, 3, 16, 192, kReaderFailed},
        {44100, 2, 16, 144, kReaderFailed},     {22050, 2, 16, 144, kReaderOk},    {22050, 1, 16, 320, kReaderOk},
        {48000, 1, 16, 8, kReaderFailed},       {24000, 1, 16, 8, kReaderOk},
    };
    for (const Row& r : rows) {
        // Set anew for each row, before the exporter is created, because the bit rate comes from
        // the shared settings and not from the format.
        SetMp3Options(r.kbit, 1);
        ReaderWaveFormat f = Pcm16(r.rate, r.channels);
        f.wf_Bits = uint16_t(r.bits);
        VideoExport2* e = CreateExporter(1);
        const std::string path = Folder() + "refused.mp3";
        EXPECT_EQ(OpenExporter(e, path.c_str(), &f), r.rc) << r.rate << " " << r.channels << " " << r.kbit;
        // Called after refused opens too, so its result is not checked here.
        e->Close(nullptr);
        delete e;
    }
    VideoExport2* e = CreateExporter(1);
    // A missing format gives the general failure, not the bad-argument code of a wrong sample
    // size.
    EXPECT_EQ(OpenExporter(e, (Folder() + "none.mp3").c_str(), nullptr), kReaderFailed) << "no source format";
    EXPECT_EQ(e->Close(nullptr), kReaderFailed) << "nothing open";
    // With nothing open the write must be refused before the null sample and count pointers
    // matter.
    EXPECT_EQ(e->Write(ExportBlock{kExportAudioFrames, 0, nullptr, 0, nullptr}), kReaderFailed);
    delete e;
}

TEST(Mp3Export, OptionsDescriptionAndTheSettingsDialog) {
    kortest::ServiceScope services;
    VideoExport2* e = CreateExporter(1);
    ASSERT_NE(e, nullptr);
    // A null block is refused with its own code even though a size is given.
    EXPECT_EQ(e->SetOptions(nullptr, 4), kReaderNoPointer);
    // The last value, 7, is not kept: GetOptions returns 1 in that field.
    const Mp3Options set{224, 0, 1, 3, 7};
    ASSERT_EQ(e->SetOptions(&set, sizeof set), kReaderOk);
    const void* block = nullptr;
    int32_t bytes = 0;
    ASSERT_EQ(e->GetOptions(&block, &bytes), kReaderOk);
    // Five 32-bit fields, which the copy below relies on.
    ASSERT_EQ(bytes, 20);
    Mp3Options back{};
    std::memcpy(&back, block, sizeof back);
    EXPECT_EQ(back.mo_BitRate, 224);
    EXPECT_EQ(back.mo_Mode, 0);
    EXPECT_EQ(back.mo_Fast, 1);
    EXPECT_EQ(back.mo_Emphasis, 3);
    EXPECT_EQ(back.mo_Form, 1);

    struct DescRow {
        int32_t channels, mode;
        const char* text;
    };
    // Mono appears for two reasons: mode 3 with a stereo source, and a mono source whatever the
    // mode, as in the last row with mode 1.
    for (const DescRow& d : {DescRow{2, 0, "MP3 224 kBit/s Stereo"}, DescRow{2, 1, "MP3 224 kBit/s Joint Stereo"},
                             DescRow{2, 3, "MP3 224 kBit/s Mono"}, DescRow{1, 1, "MP3 224 kBit/s Mono"}}) {
        const Mp3Options o{224, d.mode, 0, 0, 1};
        e->SetOptions(&o, sizeof o);
        const ReaderWaveFormat f = Pcm16(44100, d.channels);
        // Describe depends on both the options and the source format, so both are set before it.
        e->SetStreamInfo(&f, 0);
        ExportDescription desc{};
        ASSERT_EQ(e->Describe(&desc, nullptr), kReaderOk);
        EXPECT_STREQ(desc.ed_Text, d.text);
        EXPECT_EQ(desc.ed_BitRate, 224);
        // Compared for equality, so an extra flag fails as well as a missing one.
        EXPECT_EQ(desc.ed_Valid, kEdStreamType | kEdDescription | kEdBitRate);
    }

    // The dialog gets the MPEG-1 table, the current values and the emphasis as its combo index;
    // its answers become the shared settings.
    static std::vector<int32_t> offered;
    // Static like the list above, so the lambda can reach both without a capture; one with
    // captures would not convert to a plain function pointer.
    static int32_t seen[5];
    svc::dialogs::Patch().RunBitrateDialog = [](const int32_t* rates, int32_t count, int32_t current, int32_t* fast,
                                                int32_t* encoder, int32_t* mode, int32_t* emphasis) {
        // Copied during the call, since the checks run after the dialog has returned.
        offered.assign(rates, rates + count);
        seen[0] = current, seen[1] = *fast, seen[2] = *encoder, seen[3] = *mode, seen[4] = *emphasis;
        *fast = 0, *mode = 1, *emphasis = 1;
        // The return value is the chosen bit rate; the other answers go back through the pointers.
        return 96;
    };
    const Mp3Options start{160, 3, 1, 3, 1};
    // Options and source format must be in place before Configure, which takes the current values
    // from the first and the table from the second.
    e->SetOptions(&start, sizeof start);
    const ReaderWaveFormat cd = Pcm16(44100, 2);
    e->SetStreamInfo(&cd, 0);
    ASSERT_EQ(e->Configure(nullptr, nullptr, 0), kReaderOk);
    EXPECT_EQ(offered, (std::vector<int32_t>{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}));
    EXPECT_EQ(seen[0], 160);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[2], 0);
    EXPECT_EQ(seen[3], 3);
    // Emphasis 3 is shown as index 2, because the MPEG value 2 is reserved and has no entry. On
    // the way back index 1 becomes emphasis 1.
    EXPECT_EQ(seen[4], 2);
    // Fetched again because the answers were stored after the earlier copy was made.
    e->GetOptions(&block, &bytes);
    std::memcpy(&back, block, sizeof back);
    EXPECT_EQ(back.mo_BitRate, 96);
    EXPECT_EQ(back.mo_Mode, 1);
    EXPECT_EQ(back.mo_Fast, 0);
    EXPECT_EQ(back.mo_Emphasis, 1);
    // Below 32 kHz the MPEG-2 table is offered.
    const ReaderWaveFormat low = Pcm16(22050, 1);
    e->SetStreamInfo(&low, 0);
    // The replaced dialog runs a second time and refills the list, now for a 22050 Hz source.
    e->Configure(nullptr, nullptr, 0);
    EXPECT_EQ(offered.front(), 8);
    EXPECT_EQ(offered.back(), 160);
    delete e;
}

TEST(Mp3Export, EmphasisAndFastReachTheFile) {
    kortest::ServiceScope services;
    // The last two arguments turn on the fast setting and emphasis 1, both 0 by default.
    SetMp3Options(128, 1, 1, 1);
    const std::string mp3 = Folder() + "emph.mp3";
    ASSERT_EQ(Export(mp3, Pcm16(44100, 2), Tone(44100, 2, 44100), 44100), kReaderOk);
    const std::vector<uint8_t> b = ReadBytes(mp3);
    // Stops the test before the header bytes are indexed if the file is too short.
    ASSERT_GT(b.size(), 4u);
    // The first frame header's emphasis bits.
    EXPECT_EQ(b[0], 0xFF);
    // The low two bits of the fourth header byte hold the emphasis; 1 must arrive there unchanged.
    EXPECT_EQ(b[3] & 3, 1);
    // In test mode mpg123 decodes the file without playing it.
    EXPECT_TRUE(Ok("mpg123 -q -t '" + mp3 + "'"));
}

TEST(Mp3Export, AFailedWriteFailsWriteOrClose) {
    kortest::ServiceScope services;
    SetMp3Options(320, 0);
    // Four seconds at 320 kbit/s make about 160000 bytes, and the device refuses them all. The
    // error may surface in a write or only in Close; ExportSamples reports either.
    EXPECT_EQ(Export("/dev/full", Pcm16(44100, 2), Tone(44100 * 4, 2, 44100), 4096), kReaderFailed);
}

TEST(Mp3Export, MissingEncoderLeavesTheListNamingIt) {
    kortest::ServiceScope services;
    // Null means the exporter is available, so this also shows that the encoder was present before
    // it is hidden.
    EXPECT_EQ(ExportUnavailableText(1), nullptr);
    HideRuntimeLibrary(Mp3EncoderLibrary());
    EXPECT_EQ(CreateExporter(1), nullptr);
    const char* text = ExportUnavailableText(1);
    // The library is made visible again before the ASSERT, which could otherwise end the test with
    // it still hidden.
    HideRuntimeLibrary(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("libmp3lame.so.0"), std::string::npos) << text;
    // Creation must work again at once, so the earlier failure may not be cached.
    VideoExport2* back = CreateExporter(1);
    EXPECT_NE(back, nullptr);
    delete back;
    // Every kind the list offers either makes its exporter or says what it lacks.
    for (int32_t kind : {1, 2}) {
        VideoExport2* e = CreateExporter(kind);
        // Kinds whose library is absent on this machine pass too, as long as they give a reason.
        EXPECT_TRUE(e || ExportUnavailableText(kind)) << kind;
        delete e;
    }
}

}  // namespace
