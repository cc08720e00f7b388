// The reader factory by extension and the exporter kinds.
#include <gtest/gtest.h>

#include <cstring>

#include "MediaTestEnv.h"
#include "core/SampleInfo.h"
#include "media/Exporter.h"
#include "media/ReaderFactory.h"
#include "project/FileProbe.h"

using namespace mediatest;

namespace {

// Checks tables keyed by file extension or export kind, and a probe that opens real files. The
// reader tests go from a name to a kind, then from a file made by sox to the format record.
// ProbeWithAudioReader reports through the global ImportFormat, so that record is reset before
// each file whose fields are compared. The exporter test reads four properties for a kind and then
// tries to create exporters.
TEST(ReaderFactory, KindsByExtension) {
    struct Row {
        const char* name;
        int32_t kind;
    };
    // The match is on the whole extension in either case: ".wave" gives 0 although ".wav" is
    // known, and the dot in "dir.mp3/a" belongs to a folder.
    const Row rows[] = {{"a.aif", kKindAiff}, {"a.AIFF", kKindAiff}, {"a.aifc", kKindAiff}, {"a.mov", kKindAiff},
                        {"a.qt", kKindAiff},  {"a.mp3", kKindMp3},   {"a.MP3X", kKindMp3},  {"a.mpg", kKindMpeg},
                        {"a.mpeg", kKindMpeg}, {"a.mus", kKindMpeg}, {"a.wav", kKindMpeg},  {"a.ogg", kKindOgg},
                        {"a.wave", 0},        {"a.flac", 0},         {"dir.mp3/a", 0},      {"", 0}};
    for (const Row& r : rows) {
        // Starting at -1 makes a 0 in the table prove that the factory wrote the kind for an
        // unknown extension.
        int32_t kind = -1;
        AudioReader2* reader = CreateAudioReader(r.name, &kind, 0);
        EXPECT_EQ(kind, r.kind) << r.name;
        delete reader;
    }
}

TEST(ReaderFactory, ProbeFillsTheProbedRecord) {
    for (int channels : {1, 2}) {
        const std::string path = Folder() + "probe" + std::to_string(channels) + ".aif";
        ASSERT_TRUE(Ok("sox -n -r 22050 -c " + std::to_string(channels) + " -b 16 '" + path + "' synth 0.1 sine 300"));
        ImportFormat = ImportFormatInfo{};
        ASSERT_EQ(ProbeWithAudioReader(path.c_str()), 1);
        EXPECT_EQ(ImportFormat.TypeCode, kFtAudioReader);
        EXPECT_EQ(ImportFormat.Channels, channels);
        EXPECT_EQ(ImportFormat.SampleRate, 22050);
        EXPECT_EQ(ImportFormat.BitsPerSample, 16);
        // 16 bits / 8 = 2 bytes, for stereo as well, so this is not the size of a frame.
        EXPECT_EQ(ImportFormat.BytesPerSample, 2);
        EXPECT_EQ(ImportFormat.DataLength, 0);
        EXPECT_EQ(ImportFormat.FormatFlags, (channels == 1 ? 0x20000060u : 0x200000A0u) | kSfSourceAiff);
    }
    const std::string text = Folder() + "text.aif";
    // The extension fits but the content does not, so a matching name alone must not make the
    // probe succeed.
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(ProbeWithAudioReader(text.c_str()), 0);
    EXPECT_EQ(ProbeWithAudioReader((Folder() + "missing.aif").c_str()), 0);
}

TEST(ExporterFactory, KindTables) {
    struct Row {
        int32_t kind;
        const char* ext;
        const char* name;
        int32_t filter, reload;
    };
    const Row rows[] = {{0, ".WAV", "Wave", 21265, 1},        {1, ".MP3", "MP3", 672, 1},
                        {2, ".MPG", "MPEG", 21432, 1},        {3, ".WMA", "Windows Media", 19402, 0},
                        {4, ".RA", "Real Audio", 19406, 0},   {5, ".AIF", "AIFF", 19403, 1},
                        {6, "WAV", "Wave", 21265, 0},         {7, ".OGG", "OGG Vorbis", 19410, 1},
                        {8, "WAV", "Wave", 21265, 0},         {-1, "WAV", "Wave", 21265, 0}};
    // Kinds 6, 8 and -1 share one fallback: "WAV" without the dot and no reload, unlike kind 0.
    for (const Row& r : rows) {
        EXPECT_STREQ(GetExportExtension(r.kind), r.ext) << r.kind;
        EXPECT_STREQ(GetExportKindName(r.kind), r.name) << r.kind;
        EXPECT_EQ(GetExportFilterStringId(r.kind), r.filter) << r.kind;
        EXPECT_EQ(IsReimportableExportKind(r.kind), r.reload) << r.kind;
    }
    EXPECT_EQ(CreateExporter(6), nullptr);
    EXPECT_EQ(CreateExporter(8), nullptr);
    VideoExport2* aiff = CreateExporter(5);
    EXPECT_NE(aiff, nullptr);
    delete aiff;
}

}  // namespace
