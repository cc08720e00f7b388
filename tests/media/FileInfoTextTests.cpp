// The import dialog's information text for a table of files made by the outside tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MediaTestEnv.h"
#include "controls/units/TimeUnits.h"
#include "media/FileInfoText.h"

using namespace mediatest;

namespace {

// Builds audio, MIDI and plain byte files in the test folder and compares the text that
// BuildFileInfoText gives for them. Info returns that text and hands the function's result out as
// the previewable flag. SizeLine builds the expected size line from a byte count. Where an outside
// encoder decides a detail, a test looks for fragments; elsewhere it compares the whole text or
// its beginning.
std::string Info(const std::string& path, int32_t* previewable = nullptr) {
    std::string text;
    const int32_t r = BuildFileInfoText(path.c_str(), &text);
    if (previewable) *previewable = r;
    return text;
}

// The number is worded by FormatByteSize, so a test states the byte count it expects and not its
// spelling.
std::string SizeLine(int64_t bytes) {
    char t[kTimeTextSize];
    return std::string("   File Size:\t") + FormatByteSize(t, bytes);
}

TEST(FileInfoText, PcmWaveAndItsPartFiles) {
    const std::string wav = Folder() + "info.wav";
    ASSERT_TRUE(Ok("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440"));
    const int64_t size = int64_t(ReadBytes(wav).size());
    int32_t previewable = 0;
    const std::string text = Info(wav, &previewable);
    EXPECT_EQ(previewable, 1);
    // Cutting at "   Audio" leaves the format block alone. The rate is 44100 * 16 * 2 = 1411200
    // bits per second, shown as 1411.
    EXPECT_EQ(text.substr(0, text.find("   Audio")),
              "   File type:\tMicrosoft Wave\n   Codec:\tPCM\n   Format:\t44100 Hz, 16 Bit, Stereo, 1411 kBit/s\n\n");
    // The dot groups thousands: one second at 44100 Hz is 44.100 samples.
    EXPECT_NE(text.find("   Audio Length:\t00:00:01:00  (44.100 Samples)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   File Size:\t"), std::string::npos);

    // Part files W01 and W02 beside it: their sizes and frames count in.
    const std::string parts = Folder() + "parts.wav";
    // 8000 Hz * 0.125 s gives 1000 frames of 2 bytes. The parts of 200 and 300 bytes add 100 and
    // 150 frames, which makes the 1.250 expected below.
    ASSERT_TRUE(Ok("sox -n -r 8000 -c 1 -b 16 '" + parts + "' synth 0.125 sine 300"));
    WriteBytes(Folder() + "parts.W01", std::vector<uint8_t>(200, 0));
    WriteBytes(Folder() + "parts.W02", std::vector<uint8_t>(300, 0));
    // Were this part counted, it would add 2000 frames; the missing W03 ends the row of parts.
    WriteBytes(Folder() + "parts.W04", std::vector<uint8_t>(4000, 0));  // after a gap: not counted
    // The parts count with their full 500 bytes, so no header is taken off them.
    const int64_t all = int64_t(ReadBytes(parts).size()) + 500;
    const std::string withParts = Info(parts);
    EXPECT_NE(withParts.find("(1.250 Samples)"), std::string::npos) << withParts;
    EXPECT_NE(withParts.find(SizeLine(all)), std::string::npos) << withParts;
    EXPECT_GT(size, 0);
}

TEST(FileInfoText, FloatWaveThroughTheProbe) {
    const std::string wav = Folder() + "float.wav";
    ASSERT_TRUE(Ok("sox -n -r 48000 -c 2 -b 32 -e floating-point '" + wav + "' synth 0.5 sine 440"));
    const std::string text = Info(wav);
    // rfind with position 0 can match just at the start, so this tests a prefix. A float wave
    // shows no codec line, and its rate is 48000 * 32 * 2 = 3072000 bits per second.
    EXPECT_EQ(text.rfind("   File type:\tMicrosoft Wave\n   Format:\t48000 Hz, 32 Bit (Float), Stereo, 3072 kBit/s\n\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("(24.000 Samples)"), std::string::npos) << text;
}

TEST(FileInfoText, CompressedAndBroadcastWaves) {
    const std::string adpcm = Folder() + "adpcm.wav";
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.5:r=22050 -c:a adpcm_ms '" + adpcm + "'"));
    const std::string a = Info(adpcm);
    // The codec's name is left open; the test requires the line to follow the file type directly.
    EXPECT_NE(a.find("   File type:\tMicrosoft Wave\n   Codec:\t"), std::string::npos) << a;
    // ADPCM shows its stored 4 bits per sample, not the width after decoding. The bit rate after
    // "Mono" is left unchecked.
    EXPECT_NE(a.find("   Format:\t22050 Hz, 4 Bit, Mono, "), std::string::npos) << a;

    const std::string bwf = Folder() + "bwf.wav";
    // The shell's printf turns the escaped \n into a real line break, so the description holds two
    // lines. The text must show just the first, "Take one", or the tab-separated layout would be
    // broken.
    ASSERT_TRUE(Ok("ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.25:r=48000 -c:a pcm_s16le -write_bext 1 "
                   "-metadata \"description=$(printf 'Take one\\nsecond line')\" -metadata originator=Koravant '" + bwf + "'"));
    const std::string b = Info(bwf);
    EXPECT_NE(b.find("   File type:\tBroadcast Wave "), std::string::npos) << b;
    EXPECT_NE(b.find("   Description:\tTake one\n   Originator:\tKoravant\n   Format:\t48000 Hz, 16 Bit, Mono, 768 kBit/s\n"
                     "   Audio Length:\t"),
              std::string::npos)
        << b;
    EXPECT_NE(b.find("(12.000 Samples)"), std::string::npos) << b;
}

TEST(FileInfoText, OtherReadersMidiAndUnknownFiles) {
    struct Row {
        const char* name;
        std::string make;  // shell command with %s for the path; empty: bytes written below
        // Fragments that must all occur in the text. The MP3 row names no exact sample count,
        // because encoding to whole MPEG frames changes the length.
        std::vector<std::string> parts;
    };
    const std::vector<Row> rows = {
        {"tone.mp3", "sox -n -r 44100 -c 2 -b 16 -t wav - synth 1 sine 440 | lame --quiet -b 128 - '%s'",
         {"   File type:\tMPEG Layer 3\n", "   Format:\t", "   Audio Length:\t00:00:01"}},
        {"tone.ogg", "sox -n -r 48000 -c 1 -b 16 -t wav - synth 2 sine 440 | oggenc -Q -o '%s' -",
         {"   File type:\tOgg Vorbis\n", "(96.000 Samples)"}},
        {"tone.aif", "sox -n -r 96000 -c 2 -b 24 '%s' synth 0.5 sine 440", {"   File type:\tAIFF\n", "(48.000 Samples)"}},
    };
    for (const Row& r : rows) {
        const std::string path = Folder() + r.name;
        char command[1024];
        // The row's command serves as the format string, so it may hold one %s for the path, and a
        // literal percent sign would have to be doubled.
        std::snprintf(command, sizeof command, r.make.c_str(), path.c_str());
        ASSERT_TRUE(Ok(command)) << r.name;
        const std::string text = Info(path);
        for (const std::string& p : r.parts) EXPECT_NE(text.find(p), std::string::npos) << r.name << ": " << text;
    }

    // One track, 120 BPM, two notes, ending after one beat (500 ms).
    const std::vector<uint8_t> midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 16, 0x00, 0x90, 60, 100, 0x00, 64, 100,
                                       0x83, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    WriteBytes(Folder() + "song.mid", midi);
    // The header's 0x01E0 is 480 ticks per beat, and the delta 0x83 0x60 is 3 * 128 + 96 = 480,
    // thus one beat. With no tempo event the MIDI default of 120 BPM applies. The second note has
    // no status byte of its own and relies on running status, yet must be counted.
    EXPECT_EQ(Info(Folder() + "song.mid"), "   File type:\tMIDI  (Format 0)\n   Tracks:\t1\n   Tempo:\t120.000 BPM\n\n"
                                           "   Audio Length:\t00:00:01:00  (2 Notes)\n" + SizeLine(int64_t(midi.size())));

    int32_t previewable = -1;
    WriteBytes(Folder() + "data.xyz", std::vector<uint8_t>(3000, 7));
    // An unknown type is named by its extension in capitals and still gets a size line.
    EXPECT_EQ(Info(Folder() + "data.xyz", &previewable), "   File type:\tXYZ\n" + SizeLine(3000));
    EXPECT_EQ(previewable, 1);
    WriteBytes(Folder() + "piece.mus", std::vector<uint8_t>(10, 0));
    EXPECT_EQ(Info(Folder() + "piece.mus", &previewable), "   File type:\tMUS\n" + SizeLine(10));
    EXPECT_EQ(previewable, 0);  // described, never previewed
    WriteBytes(Folder() + "noext", std::vector<uint8_t>(10, 0));
    // Without an extension the type stays blank, but the line itself and the size remain.
    EXPECT_EQ(Info(Folder() + "noext", &previewable), "   File type:\t\n" + SizeLine(10));
    EXPECT_EQ(previewable, 0);
    // A missing file gives an empty text, not a partial one.
    EXPECT_EQ(Info(Folder() + "missing.wav", &previewable), "");
}

}  // namespace
