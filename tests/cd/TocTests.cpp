// The TOC of a CD to be written: its sealed file form (digest checked by md5sum, one changed
// byte refused), plain texts, the line reader; the audio image headers of files made by sox
// and by hand; the TOC text reader's addresses, disc lines, errors and placements into the
// model, its normalisation; the writer's lines and exact round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cd/AudioImageHeader.h"
#include "cd/TocArchive.h"
#include "cd/TocModel.h"
#include "cd/TocSession.h"
#include "support/TempFolders.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "resources/StringTable.h"
#include "support/Services.h"
#include "support/Shell.h"

namespace {

// Takes the place of the user's message boxes while a test runs: it records the text and answers
// at once, so no test waits for a click, and the tests can check what was shown.
class Boxes : public UserServices {
public:
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        shown.push_back(text);
        return kIdOk;
    }
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        shown.push_back(text);
        return 1;
    }
    std::vector<std::string> shown;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a shell command or reader on the next line sees all the bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector instead of an error, so callers check the
// size or contents.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TocTest : public ::testing::Test {
protected:
    // The order matters: the services are reset first, since a later reset could undo the string
    // loader patched in here. The loader lets the code under test find its real message texts.
    void SetUp() override {
        kortest::ResetServices();
        svc::settings::Patch().LoadResString = [](int32_t id) { return FindResourceString(uint32_t(id)); };
        InstallUserServices(&boxes_);
        std::string tmplPath = kortest::TempTemplate("kor_toc_XXXXXX");
        // mkdtemp writes the chosen name over the X characters in place, so it needs the string's
        // own writable buffer and not a constant.
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The slash at the end lets tests append a bare file name to dir_.
        dir_ = std::string(tmpl) + "/";
    }
    // boxes_ is a member of the fixture, so its pointer is withdrawn here, before the fixture and
    // the boxes are destroyed.
    void TearDown() override {
        InstallUserServices(nullptr);
        kortest::ResetServices();
        std::filesystem::remove_all(dir_);
    }
    // A model read from the text (header added), with the ids of the messages shown.
    bool Read(const std::string& body, CdDataList* list, std::vector<uint32_t>* ids, bool onTheFly = false) {
        TocArchive a;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns bool. Sox below has the same limit.
        EXPECT_TRUE(a.LoadBytes(Bytes(body)));
        TocLineList lines;
        lines.ReadAll(a);
        TocReadOptions o;
        // Tests whose FILE lines name files that do not exist, such as "a", pass true; those that
        // use real files from Sox leave it false.
        o.onTheFly = onTheFly;
        return ReadToc(list, &lines, o, ids);
    }
    // Makes a 440 Hz sine file in dir_ and returns its full path. The format holds sox's options
    // for the output file, so it must stand before the path. The default 0.1 s at 44100 Hz gives
    // 4410 samples per channel.
    std::string Sox(const std::string& name, const std::string& format, double seconds = 0.1) {
        const std::string path = dir_ + name;
        EXPECT_TRUE(kortest::Sh("sox -n " + format + " '" + path + "' synth " + std::to_string(seconds) + " sine 440"))
            << path;
        return path;
    }
    Boxes boxes_;
    std::string dir_;
};

// ---- the stored form ----------------------------------------------------------------------

TEST_F(TocTest, OurDigestIsMd5sumsAndASealedFileReadsBackExactly) {
    // The lengths 0, 3, 204, 64 and 55 sit around MD5's 64-byte block. 55 bytes plus the 0x80 byte
    // and the 8-byte length fill exactly one block; 64 bytes fill a block, so the padding needs
    // another one.
    for (const std::string& text : {std::string(""), std::string("abc"), std::string(200, 'x') + "tail",
                                    std::string(64, 'q'), std::string(55, 'z')}) {
        WriteFile(dir_ + "m", Bytes(text));
        Md5 md5;
        Md5Init(&md5);
        // Feeding the text in two parts makes the second update start with a partly filled block:
        // 204 bytes go in as 102 and 102, 55 as 27 and 28.
        Md5Update(&md5, text.data(), text.size() / 2);
        Md5Update(&md5, text.data() + text.size() / 2, text.size() - text.size() / 2);
        uint8_t d[16];
        Md5Final(&md5, d);
        // 32 digits and the closing zero. Each snprintf writes two digits and a zero, and the next
        // one overwrites that zero.
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        EXPECT_EQ(kortest::Out("md5sum '" + dir_ + "m' | cut -c1-32"), hex) << text.size();
    }
    // Sealed: UTF-16 text, then the digest of those bytes in reverse order.
    const std::string text = "TABLE OF CONTENTS (TOC) FILE\r\nTITLE \"Caf\xC3\xA9 \xF0\x9F\x8E\xB5\"\r\n";
    TocArchive out;
    out.BeginStore();
    ASSERT_TRUE(out.Write(text));
    ASSERT_TRUE(out.StoreFile((dir_ + "a.tcx").c_str()));
    std::vector<uint8_t> sealed = ReadFile(dir_ + "a.tcx");
    const size_t units = text.size() - 1 - 2;  // é: one unit of two bytes; the note: two of four
    // With numbers: the text has 50 bytes of UTF-8, which make 47 units, so the sealed file is 94
    // + 16 = 110 bytes long.
    ASSERT_EQ(sealed.size(), units * 2 + 16);
    // Unsealing works in place, so it gets a copy; the sealed bytes are needed again for the
    // digest and for the damaged variants below.
    std::vector<uint8_t> plain = sealed;
    ASSERT_TRUE(UnsealTocArchive(plain.data(), plain.size()));
    // T followed by a zero byte: the text is UTF-16 with the low byte first, and no byte order
    // mark stands in front of it.
    EXPECT_EQ(plain[0], 'T');
    EXPECT_EQ(plain[1], 0);
    EXPECT_NE(sealed[0], 'T') << "scrambled";
    // The last 16 bytes are the digest and not text, so they are left out of what md5sum reads.
    WriteFile(dir_ + "utf16", std::vector<uint8_t>(plain.begin(), plain.end() - 16));
    std::string reversed;
    for (size_t i = 0; i < 16; ++i) {
        char h[3];
        // The digest is taken from the sealed bytes, last one first: of 110 bytes, byte 109 gives
        // the first two digits and byte 94 the last two.
        std::snprintf(h, sizeof h, "%02x", sealed[sealed.size() - 1 - i]);
        reversed += h;
    }
    EXPECT_EQ(kortest::Out("md5sum '" + dir_ + "utf16' | cut -c1-32"), reversed);

    TocArchive in;
    ASSERT_TRUE(in.LoadFile((dir_ + "a.tcx").c_str()));
    EXPECT_TRUE(in.WasSealed());
    EXPECT_EQ(in.Text(), text);

    // A plain file's bytes that are no UTF-8 (a Latin-1 file name, a cut or overlong sequence, an
    // encoded surrogate) come back as the same bytes: a FILE line must still name the same file.
    const std::string raw = "FILE \"/m\xE9lodie\xFF.wav\" \xC3 \xE0\x80\x80 \xED\xA0\x80 \xF0\x9F\x8E\r\n";
    TocArchive plain1;
    ASSERT_TRUE(plain1.LoadBytes(Bytes(raw)));
    TocArchive resealed;
    resealed.BeginStore();
    ASSERT_TRUE(resealed.Write(plain1.Text()));
    std::vector<uint8_t> again;
    ASSERT_TRUE(resealed.Seal(&again));
    TocArchive back;
    ASSERT_TRUE(back.LoadBytes(again));
    EXPECT_TRUE(back.WasSealed());
    // Compared with the loaded text and not with raw, because loading a plain text puts the header
    // line in front of it.
    EXPECT_EQ(back.Text(), plain1.Text());

    // Any changed byte: not sealed, not text, so nothing.
    for (size_t at : {size_t(0), sealed.size() / 2, sealed.size() - 1}) {
        std::vector<uint8_t> bad = sealed;
        // Flips one bit. With 110 bytes the offsets are 0, 55 and 109: the first text byte, one in
        // the middle of the text, and the last byte of the digest.
        bad[at] ^= 0x01;
        TocArchive b;
        EXPECT_FALSE(b.LoadBytes(bad)) << at;
        EXPECT_TRUE(b.Text().empty()) << at;
    }
}

TEST_F(TocTest, PlainTextsReadBehindTheHeaderLine) {
    struct Case { std::string bytes; bool taken; };
    // The last case gives its length of 10 explicitly, since the zero byte inside would otherwise
    // end the string after "TITLE ". All the other cases are taken as plain text.
    const Case cases[] = {
        {"INDEX AT 0\r\n", true},
        {"FILE \"/m\xE9lodie.wav\"\n", true},             // FILE first: plain even with Latin-1 bytes
        {"TITLE \"M\xC3\xA9lodie\"\nINDEX AT 0\n", true},   // accented UTF-8 is plain text too
        {std::string("TITLE \0\xff\xfe\x80", 10), false},   // neither sealed nor text
    };
    for (const Case& c : cases) {
        TocArchive a;
        EXPECT_EQ(a.LoadBytes(Bytes(c.bytes)), c.taken) << c.bytes;
        if (c.taken) {
            // The header line is added with CR LF, but the text's own line ends stay as they were,
            // here a bare LF in two of the cases.
            EXPECT_EQ(a.Text(), "TABLE OF CONTENTS (TOC) FILE\r\n" + c.bytes);
        }
        EXPECT_FALSE(a.WasSealed());
    }
    // A text over the bound is refused whole, never cut.
    TocArchive big;
    big.BeginStore();
    // One byte under the bound is taken; the two bytes of the next write would pass the bound by
    // one.
    EXPECT_TRUE(big.Write(std::string(kTocTextMax - 1, 'a')));
    EXPECT_FALSE(big.Write("bc"));
    std::vector<uint8_t> none;
    // The failed write is remembered: sealing and storing refuse as well, and no file is created,
    // so a shortened TOC cannot reach the disk unnoticed.
    EXPECT_FALSE(big.Seal(&none));
    EXPECT_FALSE(big.StoreFile((dir_ + "big.tcx").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "big.tcx"));
}

TEST_F(TocTest, LinesAreNumberedByTheirEndsAndCleanedOfBlanks) {
    TocArchive a;
    const std::string long600 = "INDEX AT " + std::string(600, '1');
    ASSERT_TRUE(a.LoadBytes(Bytes("\n\n  INDEX\t AT   0  \r\n; note\n  X  \n\n\n\n" + long600 + "\nlast")));
    TocLineList lines;
    lines.ReadAll(a);
    uint32_t n = 0;
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const std::string* l = lines.First(&n); l; l = lines.Next(&n)) got.emplace_back(n, *l);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], std::make_pair(1u, std::string("TABLE OF CONTENTS (TOC) FILE")));
    EXPECT_EQ(got[1], std::make_pair(4u, std::string("INDEX AT 0")));
    EXPECT_EQ(got[2], std::make_pair(6u, std::string("X")));
    EXPECT_EQ(got[3].first, 10u);
    // 9 + 600 = 609 characters are cut to 511.
    EXPECT_EQ(got[3].second.size(), 511u);
    EXPECT_EQ(got[4], std::make_pair(11u, std::string("last")));
    // Removing the line under the cursor keeps the walk going.
    ASSERT_NE(lines.First(&n), nullptr);
    ASSERT_NE(lines.Next(&n), nullptr);
    EXPECT_TRUE(lines.Remove(n));
    ASSERT_NE(lines.Next(&n), nullptr);
    EXPECT_EQ(n, 6u);
    // Number 6 is taken: Add returns false, yet the new text replaces the old, as Find shows
    // below. Line numbers start at 1, so 0 is refused.
    EXPECT_FALSE(lines.Add("again", 6));
    EXPECT_FALSE(lines.Add("zero", 0));
    EXPECT_EQ(*lines.Find(6), "again");
}

// ---- audio image headers ------------------------------------------------------------------

std::vector<uint8_t> Riff(const char* magic, const char* form, bool bigEndian, uint16_t tag, uint16_t channels,
                          uint32_t rate, uint16_t bits, uint32_t dataBytes, bool listFirst = false,
                          bool extensible = false) {
    // Builds a small RIFF-style file in memory: 12 bytes of form header, an optional LIST chunk,
    // the fmt chunk and the data chunk. The samples start at 12 + 24 + 8 = 44, at 58 with the 14
    // bytes of the LIST chunk, and at 68 with the longer fmt chunk; the test below expects these
    // offsets.
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        // Writes the number byte by byte in the byte order asked for, whatever the order of the
        // machine the test runs on.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(bigEndian ? v >> 8 : v));
        b.push_back(uint8_t(bigEndian ? v : v >> 8));
    };
    // Copies exactly four characters and no closing zero, so a shorter name must be filled with
    // blanks, as in "AVI ".
    auto tagOf = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tagOf(magic);
    // Holds the place of the total size, which is not known until every chunk is written; it is
    // filled in at the end.
    u32(0);
    tagOf(form);
    if (listFirst) {
        tagOf("LIST");
        // An odd size on purpose: RIFF chunks are padded to an even length and the pad byte is not
        // counted. The chunk holds 5 bytes, INFO and x, then a zero; a reader that overlooks the
        // pad looks for fmt one byte too early.
        u32(5);
        b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    tagOf("fmt ");
    // The extensible form is the plain 16 bytes, a 2-byte length and 22 further bytes (2 + 4 +
    // 16), which makes 40. The tag argument is not used then, since the real format stands in the
    // GUID.
    u32(extensible ? 40 : 16);
    u16(extensible ? 0xFFFE : tag);
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per sample of all channels: for 44100 Hz, two channels and 16
    // bits that is 176400 and 4.
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    if (extensible) {
        u16(22);
        u16(bits);
        u32(3);
        const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        b.insert(b.end(), guid, guid + 16);
    }
    tagOf("data");
    u32(dataBytes);
    // No pad byte follows the data, so dataBytes has to be even for a well-formed file; the
    // callers pass 2352 or 100.
    b.resize(b.size() + dataBytes, 0x11);
    // The size field does not count the tag and itself, 8 bytes together: a file of 44 + 2352 =
    // 2396 bytes stores 2388.
    const uint32_t riffSize = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(bigEndian ? riffSize >> (24 - 8 * i) : riffSize >> (8 * i));
    return b;
}

TEST_F(TocTest, AudioImageHeadersOfEachKind) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;  // empty: made by sox below
        int32_t ok;
        uint64_t offset, size;
        bool bigEndian, header;
        std::string message;  // start of the box shown
    };
    // These files have to exist before the loop runs, because the cases without bytes find them by
    // name in dir_.
    const std::string soxWav = Sox("sox.wav", "-r 44100 -c 2 -b 16 -e signed");
    const std::string soxAiff = Sox("sox.aiff", "-r 44100 -c 2 -b 16 -e signed");
    const std::string soxAifc = Sox("sox.aifc", "-r 44100 -c 2 -b 16 -e signed");
    const std::string mono = Sox("mono.wav", "-r 44100 -c 1 -b 16");
    const std::string rate48 = Sox("r48.wav", "-r 48000 -c 2 -b 16");
    // 0.1 s at 44100 Hz is 4410 samples of 4 bytes (two channels of 16 bits), 17640 bytes.
    const uint64_t soxBytes = 4410 * 4;
    // Accepted headers describe 44100 Hz, stereo, 16-bit integer samples, in either byte order. A
    // missing header is no refusal in itself: 4704 bytes without one count as raw audio from
    // offset 0 with headerFound false, while the 25 bytes of text are refused.
    const Case cases[] = {
        {"sox.wav", {}, 1, 44, soxBytes, false, true, ""},
        {"sox.aiff", {}, 1, 0, soxBytes, true, true, ""},
        {"list.wav", Riff("RIFF", "WAVE", false, 1, 2, 44100, 16, 2352, true), 1, 58, 2352, false, true, ""},
        {"big.wav", Riff("RIFX", "WAVE", true, 1, 2, 44100, 16, 2352), 1, 44, 2352, true, true, ""},
        {"ext.wav", Riff("RIFF", "WAVE", false, 1, 2, 44100, 16, 2352, false, true), 1, 68, 2352, false, true, ""},
        {"mono.wav", {}, 0, 0, 0, false, false, "File "},
        {"r48.wav", {}, 0, 0, 0, false, false, "File "},
        {"clip.avi", Riff("RIFF", "AVI ", false, 1, 2, 44100, 16, 100), 0, 0, 0, false, false, "RIFF file "},
        {"float.wav", Riff("RIFF", "WAVE", false, 3, 2, 44100, 16, 100), 0, 0, 0, false, false, "File "},
        {"sox.aifc", {}, 0, 0, 0, false, false, "File "},
        {"notes.txt", Bytes("just some text, no audio\n"), 0, 0, 0, false, false, "File "},
        {"image.bin", std::vector<uint8_t>(4704, 7), 1, 0, 4704, false, false, ""},
    };
    for (const Case& c : cases) {
        const std::string path = dir_ + c.name;
        if (!c.bytes.empty()) WriteFile(path, c.bytes);
        boxes_.shown.clear();
        AudioImageHeader h;
        EXPECT_EQ(ReadAudioImageHeader(path.c_str(), &h), c.ok) << c.name;
        if (c.ok) {
            // sox decides which chunks it puts before the samples, so the exact offset is not
            // fixed here. It must lie behind the 12 bytes of the form header; the check after the
            // loop pins it down.
            if (c.name == "sox.aiff") {
                EXPECT_GT(h.dataOffset, 12u) << c.name;
            } else {
                EXPECT_EQ(h.dataOffset, c.offset) << c.name;
            }
            EXPECT_EQ(h.dataSize, c.size) << c.name;
            EXPECT_EQ(h.bigEndian, c.bigEndian) << c.name;
            EXPECT_EQ(h.headerFound, c.header) << c.name;
            EXPECT_TRUE(boxes_.shown.empty()) << c.name;
        } else {
            // Fatal, since the next lines read shown[0]. A refused file gives one box, not
            // several.
            ASSERT_EQ(boxes_.shown.size(), 1u) << c.name;
            // rfind with position 0 looks at the start of the text and nowhere else, so this means
            // "begins with".
            EXPECT_EQ(boxes_.shown[0].rfind(c.message, 0), 0u) << c.name << ": " << boxes_.shown[0];
            EXPECT_NE(boxes_.shown[0].find(c.name), std::string::npos) << boxes_.shown[0];
        }
    }
    // The AIFF's samples start where sox's own reader finds them: the file's end less the data.
    AudioImageHeader h;
    ASSERT_EQ(ReadAudioImageHeader(soxAiff.c_str(), &h), 1);
    EXPECT_EQ(h.dataOffset + h.dataSize, std::filesystem::file_size(soxAiff));
    // A data chunk that claims more than the file holds is damaged, not read past the end.
    std::vector<uint8_t> cut = Riff("RIFF", "WAVE", false, 1, 2, 44100, 16, 2352);
    // The data chunk still claims 2352 bytes, but 2252 are left behind its header.
    cut.resize(cut.size() - 100);
    WriteFile(dir_ + "cut.wav", cut);
    EXPECT_EQ(ReadAudioImageHeader((dir_ + "cut.wav").c_str(), &h), 0);
}

// ---- the TOC text -------------------------------------------------------------------------

TEST_F(TocTest, AddressesAndDiscLines) {
    struct Case { std::string line; bool ok; uint32_t start; uint32_t message; };
    // 02:00:00 is 2 * 60 * 75 = 9000 frames, and 9000 * 2352 = 21168000 bytes. Seconds stop at 59
    // and frames at 74. 500:00:00 would be 2250000 frames or 5292000000 bytes, more than the
    // 4294967295 that 32 bits can hold.
    const Case cases[] = {
        {"INDEX AT 02:00:00", true, 9000 * 2352, 0},
        {"INDEX AT 9000", true, 9000 * 2352, 0},
        {"INDEX AT 2 : 00 : 00 ; blanks and a comment", true, 9000 * 2352, 0},
        {"INDEX AT 00:60:00", false, 0, 8108},
        {"INDEX AT 00:00:75", false, 0, 8108},
        {"INDEX AT 65536:00:00", false, 0, 8108},
        {"INDEX AT 500:00:00", false, 0, 8108},  // its bytes pass 32 bits
        {"INDEX AT 00:02", false, 0, 8106},
        {"INDEX AT", false, 0, 8106},
        {"INDEX AT 00:02:00:01", false, 0, 8106},
        {"INDEX 5", false, 0, 8118},
        {"INDEX AT 5 stray", false, 0, 8104},
        {"INDEX AT 5 \"unterminated", false, 0, 8128},
    };
    for (const Case& c : cases) {
        CdDataList list;
        std::vector<uint32_t> ids;
        // INDEX AT 0 comes first so that the tested line gives the second index. The file covers
        // 10000000 samples, or 40000000 bytes, and so reaches past 21168000; an index behind the
        // last audio would be dropped by the normalisation.
        const std::string body = "FILE \"x\" AT 0 TO 10000000\nINDEX AT 0\n" + c.line + "\n";
        EXPECT_EQ(Read(body, &list, &ids, true), c.ok) << c.line;
        if (c.ok) {
            ASSERT_EQ(list.Indexes().size(), 2u) << c.line;
            EXPECT_EQ(list.Indexes()[1]->start, c.start) << c.line;
        } else {
            // A bad line gives its own message first, and the reading as a whole ends with 8132.
            ASSERT_GE(ids.size(), 2u) << c.line;
            EXPECT_EQ(ids[0], c.message) << c.line;
            EXPECT_EQ(ids.back(), 8132u) << c.line;
        }
    }
    // Files take sample addresses: MM:SS:FF counts frames of 588 samples.
    CdDataList files;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(Read("FILE \"a\" AT 02:00:00 TO 100\nFILE \"b\" AT 9000 TO 100\n", &files, &ids, true));
    std::vector<uint32_t> starts;
    for (CdData* e = files.First(); e; e = files.After(e))
        if (e->kind == kCdAudioFileKind) starts.push_back(e->start / 4);
    // 02:00:00 is 9000 * 588 = 5292000 samples, while the bare 9000 is already a sample count. So
    // "b" comes first in the chain, which is ordered by position and not by line. Dividing by 4
    // turns bytes into samples.
    EXPECT_EQ(starts, (std::vector<uint32_t>{9000, 5292000}));

    CdDataList disc;
    ASSERT_TRUE(Read("CATALOG 12345\nTITLE \"\"\nSTARTINDEX 3\nLASTSESSION open\nLASTSECTOR AT 01:00:00\n"
                     "TITLE \"Say \"\"hi\"\"\"\nARTIST \"ignored\"\nINDEX AT 0\nFILE \"a\" TO 588\n",
                     &disc, &ids, true));
    // Five digits are filled up to thirteen with zeros on the left. Fourteen digits, tried further
    // down, are too many and give 8124.
    EXPECT_STREQ(disc.catalog, "0000000012345");
    EXPECT_EQ(disc.firstTrack, 3);
    EXPECT_EQ(disc.lastSessionMode, 2);
    // One minute is 60 * 75 = 4500 frames.
    EXPECT_EQ(disc.lastSector, 4500u);
    EXPECT_EQ(disc.title, "Say \"hi\"") << "an empty TITLE drops neither itself nor the lines after it";
    CdDataList bad;
    ids.clear();
    EXPECT_FALSE(Read("CATALOG 12345678901234\n", &bad, &ids, true));
    EXPECT_EQ(ids, (std::vector<uint32_t>{8124, 8132}));
    // Without a header line a sealed text is refused; a plain one always has it.
    TocArchive sealed;
    sealed.BeginStore();
    sealed.Write(std::string("INDEX AT 0\r\nFILE \"a\" TO 588\r\n"));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(sealed.Seal(&bytes));
    TocArchive back;
    // The archive itself takes the text, since its digest is right. The refusal comes from
    // ReadToc, which finds no header line and reports the closing message alone.
    ASSERT_TRUE(back.LoadBytes(bytes));
    TocLineList lines;
    lines.ReadAll(back);
    CdDataList none;
    ids.clear();
    TocReadOptions o;
    o.onTheFly = true;
    EXPECT_FALSE(ReadToc(&none, &lines, o, &ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{8132}));
}

// The chain after reading: (kind, start, length) per element, in bytes.
struct El {
    // In the cases below kind 1 is an index: its start is where its pause begins and its length is
    // the length of that pause, 0 without one. Kind 3 is a piece of an audio file.
    int kind;
    uint32_t start, length;
    bool operator==(const El& o) const { return kind == o.kind && start == o.start && length == o.length; }
};
// gtest finds this function by argument lookup, so it has to stay in the namespace of El; without
// it a failed comparison would print raw bytes.
void PrintTo(const El& e, std::ostream* os) { *os << "{" << e.kind << ", " << e.start << ", " << e.length << "}"; }
std::vector<El> Chain(const CdDataList& l) {
    std::vector<El> out;
    for (CdData* e = l.First(); e; e = l.After(e)) out.push_back({e->kind, e->start, e->length});
    return out;
}

TEST_F(TocTest, PlacementAndNormalisation) {
    constexpr uint32_t F = 2352;
    struct Case { const char* name; std::string body; bool ok; std::vector<El> chain; uint32_t firstMessage; };
    // FILE lines count samples, 588 to a frame, so TO 2940 is 5 frames; INDEX and PAUSE count
    // frames. In the first case sample 3000 is byte 12000, or 5.1 frames, and the index takes the
    // 5 whole frames before it as its pause. In the overlap case c, sorted before b, lies wholly
    // inside a and shrinks to length 0, and b keeps the one frame behind a.
    const Case cases[] = {
        {"no index: one track from 0", "FILE \"a\" AT 3000 TO 588\n", true,
         {{1, 0, 5 * F}, {3, 12000, F}}, 0},
        {"an index inside a file splits it", "FILE \"a\" AT 0 TO 2940\nINDEX AT 0\nINDEX AT 2\n", true,
         {{1, 0, 0}, {3, 0, 2 * F}, {1, 2 * F, 0}, {3, 2 * F, 3 * F}}, 0},
        {"two indexes at one point", "FILE \"a\" TO 2940\nINDEX AT 0 \"first\" COPYPROT\nINDEX AT 0 \"second\"\n", true,
         {{1, 0, 0}, {3, 0, 5 * F}}, 0},
        {"a trailing index disappears", "FILE \"a\" TO 588\nINDEX AT 0\nINDEX AT 10\n", true,
         {{1, 0, 0}, {3, 0, F}}, 0},
        {"a pause before its index, in any order",
         "INDEX AT 3\nPAUSE AT 1\nFILE \"a\" TO 2940\nINDEX AT 0\n", true,
         {{1, 0, 0}, {3, 0, F}, {1, F, 2 * F}, {3, F, 2 * F}, {3, 3 * F, 2 * F}}, 0},
        {"a pause inside a pause", "FILE \"a\" AT 0 TO 2940\nINDEX AT 0\nINDEX AT 4\nPAUSE AT 2\nPAUSE AT 3\n", true,
         {{1, 0, 0}, {3, 0, 2 * F}, {1, 2 * F, 2 * F}, {3, 2 * F, 2 * F}, {3, 4 * F, F}}, 0},
        {"sub-indexes inside a pause go",
         "FILE \"a\" AT 0 TO 2940\nINDEX AT 0\nSUBINDEX AT 1\nINDEX AT 4\nPAUSE AT 1\nSUB-INDEX AT 2\n", true,
         {{1, 0, 0}, {3, 0, F}, {1, F, 3 * F}, {3, F, F}, {3, 2 * F, 2 * F}, {3, 4 * F, F}}, 0},
        {"a pause with no index after it", "FILE \"a\" TO 2940\nINDEX AT 0\nPAUSE AT 3\n", false, {}, 8120},
        {"overlapping files are cut", "FILE \"a\" AT 0 TO 1176\nFILE \"b\" AT 588 TO 1176\nFILE \"c\" AT 100 TO 200\n",
         true, {{1, 0, 0}, {3, 0, 2 * F}, {3, 2 * F, 0}, {3, 2 * F, F}}, 8116},
        {"an index not at the start", "FILE \"a\" AT 0 TO 2940\nINDEX AT 2\nSUBINDEX AT 0\n", false, {}, 8706},
    };
    for (const Case& c : cases) {
        CdDataList list;
        std::vector<uint32_t> ids;
        EXPECT_EQ(Read(c.body, &list, &ids, true), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(Chain(list), c.chain) << c.name;
        }
        if (c.firstMessage) {
            ASSERT_FALSE(ids.empty()) << c.name;
            EXPECT_EQ(ids[0], c.firstMessage) << c.name;
        } else {
            // gtest evaluates the streamed part after a failure and not otherwise, so ids[0] is
            // read when ids has an element.
            EXPECT_TRUE(ids.empty()) << c.name << " " << ids[0];
        }
    }
}

TEST_F(TocTest, WrittenLinesReadBackToTheSameText) {
    const std::string wav = Sox("one.wav", "-r 44100 -c 2 -b 16 -e signed", 3.0);
    // 40 bytes for OFFSET to skip, then 100 frames of silence. FROM 588 TO 1176 in the TOC takes
    // the second of these frames.
    WriteFile(dir_ + "raw.bin", std::vector<uint8_t>(100 * 2352 + 4 * 10, 0));
    const std::string body =
        "CATALOG 4006381333931\nSTARTINDEX 2\nLASTSECTOR AT 360000\nTITLE \"The \"\"Best\"\"\"\n"
        "FILE \"" + wav + "\" AT 0\n"
        "INDEX AT 0 PREEMPHASIS ISRC DEA123456789 \"Opening\"\n"
        "SUBINDEX AT 00:01:00 \"Middle\"\n"
        "PAUSE AT 00:02:00\nINDEX AT 00:02:10 COPYPROT\n"
        "FILE \"" + dir_ + "raw.bin\" OFFSET 40 FROM 588 TO 1176\n";
    CdDataList list;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(Read(body, &list, &ids));
    std::string text;
    ASSERT_TRUE(WriteToc(list, true, &text));
    // The writer uses its own order and units: CATALOG moves behind LASTSECTOR, tracks are written
    // as MM:SS:FF and files as sample counts. The 3 s file of 132300 samples is split at each
    // mark: 1 s is 44100, the pause at 150 frames is 88200, the index at 160 frames is 94080.
    // raw.bin, given without an address, follows at 132300.
    const std::string expected =
        "TABLE OF CONTENTS (TOC) FILE\r\nCOPYRIGHT POINT SOFTWARE & SYSTEMS GMBH\r\n"
        "STARTINDEX 2\r\nLASTSECTOR AT 360000\r\nCATALOG 4006381333931\r\nTITLE \"The \"\"Best\"\"\"\r\n"
        "INDEX AT 00:00:00 PREEMPHASIS ISRC DEA123456789 \"Opening\"\r\n"
        "FILE \"" + wav + "\" AT 0 FROM 0 TO 44100\r\n"
        "SUBINDEX AT 00:01:00 \"Middle\"\r\n"
        "FILE \"" + wav + "\" AT 44100 FROM 44100 TO 88200\r\n"
        "PAUSE AT 00:02:00\r\nINDEX AT 00:02:10 COPYPROT\r\n"
        "FILE \"" + wav + "\" AT 88200 FROM 88200 TO 94080\r\n"
        "FILE \"" + wav + "\" AT 94080 FROM 94080 TO 132300\r\n"
        "FILE \"" + dir_ + "raw.bin\" AT 132300 OFFSET 40 FROM 588 TO 1176\r\n";
    EXPECT_EQ(text, expected);

    // Sealed, stored, loaded and written again: the same text.
    TocArchive out;
    out.BeginStore();
    ASSERT_TRUE(out.Write(text));
    ASSERT_TRUE(out.StoreFile((dir_ + "t.tcx").c_str()));
    CdDataList again;
    ASSERT_TRUE(ReadTocFile(&again, (dir_ + "t.tcx").c_str(), TocReadOptions{}, &ids));
    std::string second;
    ASSERT_TRUE(WriteToc(again, true, &second));
    EXPECT_EQ(second, text);
    EXPECT_TRUE(ids.empty());

    // The argument counts frames, 4500 to a minute. Minutes may grow to three digits; the second
    // value is the last frame before 100 minutes.
    EXPECT_EQ(FormatMsf(105 * 4500), "105:00:00");
    EXPECT_EQ(FormatMsf(4500 * 99 + 75 * 59 + 74), "99:59:74");
    // A bad ISRC is reported and the line still read.
    CdDataList isrc;
    // The ISRC has the right length of 12 characters but ends in a letter. The field stays empty,
    // and the title behind it on the line is still read.
    ASSERT_TRUE(Read("FILE \"a\" TO 588\nINDEX AT 0 ISRC DEA12345678X \"t\"\n", &isrc, &ids, true));
    EXPECT_EQ(ids, (std::vector<uint32_t>{8126}));
    EXPECT_EQ(isrc.Indexes()[0]->title, "t");
    EXPECT_STREQ(isrc.Indexes()[0]->isrc, "");
}

}  // namespace

namespace {

// ---- the session ----------------------------------------------------------------------------

constexpr uint32_t kAllCaps = kCdWriteDiscAtOnce | kCdWriteIsrc | kCdWriteCatalog | kCdWriteIndices | 0x400;

TEST_F(TocTest, TheSessionOfATocAndTheRedBookChecks) {
    std::vector<uint32_t> ids;
    bool adjusted = false;
    CdSessionRecord s;
    CdSessionOptions o;
    {
        // Two tracks: a 2 s first pause holding audio, ISRC, sub-indexes, the disc padded by LASTSECTOR.
        CdDataList list;
        // The file's 588000 samples are 1000 frames. The pause from 0 to 150 holds the start of
        // its audio, and LASTSECTOR moves the disc's end from 1000 to 2000.
        ASSERT_TRUE(Read("CATALOG 12345\nLASTSECTOR AT 2000\nFILE \"a\" AT 0 TO 588000\nPAUSE AT 0\n"
                         "INDEX AT 150 PREEMPHASIS ISRC DEA123456789\nSUBINDEX AT 300\nSUBINDEX AT 310\n"
                         "INDEX AT 600 COPYPROT\n",
                         &list, &ids, true));
        ASSERT_EQ(BuildCdSession(&list, kAllCaps, o, &s, &adjusted, &ids), 1);
        EXPECT_FALSE(adjusted);
        EXPECT_TRUE(ids.empty());
        EXPECT_STREQ(s.catalog, "0000000012345");
        ASSERT_EQ(s.tracks.size(), 2u);
        EXPECT_EQ(s.tracks[0].pregap, 150);
        EXPECT_EQ(s.tracks[0].start, 150);
        // Copying counts as permitted unless the index says COPYPROT. Track 2 has that word and
        // nothing else, so its flags are 0.
        EXPECT_EQ(s.tracks[0].flags, kCdTrackPreEmphasis | kCdTrackCopyPermitted);
        // The sub-indexes are frames counted from the start of the disc, not from the start of the
        // track at 150.
        EXPECT_EQ(s.tracks[0].indices, (std::vector<int32_t>{300, 310}));
        EXPECT_STREQ(s.tracks[0].isrc, "DEA123456789");
        EXPECT_EQ(s.tracks[1].start, 600);
        EXPECT_EQ(s.tracks[1].flags, 0u);
        EXPECT_EQ(s.leadOut, 2000) << "LASTSECTOR past the audio's 1000 frames";
    }
    // A result of 1 means the session can be used. 0 with adjusted set means the model was changed
    // to fit and must be built again; 0 without it means the TOC cannot be used as it stands.
    struct Case {
        const char* name;
        std::string body;
        uint32_t caps;
        int32_t result;
        bool adjusted;
        std::vector<uint32_t> messages;
    };
    // The long file, about 34013 frames, reaches past the last index at 150 + 300 * 99 = 29850,
    // and the tracks are 300 frames apart, so their number alone is the fault. For the sub-indexes
    // the limit is 98, because index numbers end at 99 and 01 is the track's own start.
    std::string hundred = "FILE \"a\" TO 20000000\nPAUSE AT 0\n", subs = "FILE \"a\" TO 20000000\nINDEX AT 0\nPAUSE AT 0\nINDEX AT 150\n";
    for (int i = 0; i < 100; ++i) hundred += "INDEX AT " + std::to_string(150 + 300 * i) + "\n";
    for (int i = 0; i < 99; ++i) subs += "SUBINDEX AT " + std::to_string(151 + i) + "\n";
    // The cases sit on both sides of the limits: a first pause of 150 frames at least, with a mere
    // notice above 225, and tracks of 300 frames at least (449 - 150 = 299). In the empty track
    // case "a" ends at frame 150 and "b" starts at 900, so no audio lies between.
    const Case cases[] = {
        {"100 indexes", hundred, kAllCaps, 0, false, {8700}},
        {"99 sub-indexes", subs, kAllCaps, 0, false, {8702}},
        {"first pause 225", "FILE \"a\" TO 588000\nPAUSE AT 0\nINDEX AT 225\n", kAllCaps, 1, false, {}},
        {"first pause 226", "FILE \"a\" TO 588000\nPAUSE AT 0\nINDEX AT 226\n", kAllCaps, 1, false, {8134}},
        {"first pause 149: raised", "FILE \"a\" TO 588000\nPAUSE AT 0\nINDEX AT 149\n", kAllCaps, 0, true, {8122}},
        {"a track of 299 frames: lengthened", "FILE \"a\" TO 588000\nPAUSE AT 0\nINDEX AT 150\nINDEX AT 449\n", kAllCaps, 0, true,
         {8122}},
        {"an empty track", "FILE \"a\" TO 88200\nPAUSE AT 0\nINDEX AT 150\nINDEX AT 450\nINDEX AT 900\nFILE \"b\" AT 529200 TO 600000\n",
         kAllCaps, 0, false, {8708}},
        {"ISRC without the capability", "FILE \"a\" TO 588000\nPAUSE AT 0\nINDEX AT 150 ISRC DEA123456789\n",
         kAllCaps & ~kCdWriteIsrc, 1, false, {8160}},
    };
    for (const Case& c : cases) {
        CdDataList list;
        ids.clear();
        ASSERT_TRUE(Read(c.body, &list, &ids, true)) << c.name;
        // Drops whatever the reading reported, so that the comparison below sees the messages of
        // the build and no others.
        ids.clear();
        EXPECT_EQ(BuildCdSession(&list, c.caps, o, &s, &adjusted, &ids), c.result) << c.name;
        EXPECT_EQ(adjusted, c.adjusted) << c.name;
        EXPECT_EQ(ids, c.messages) << c.name;
        if (!c.adjusted) continue;
        // The model was moved to what the Red Book wants; built again it passes as it stands.
        ids.clear();
        // The same list is built again without reading the text anew: the correction was made in
        // the model itself.
        ASSERT_EQ(BuildCdSession(&list, c.caps, o, &s, &adjusted, &ids), 1) << c.name;
        EXPECT_FALSE(adjusted);
        EXPECT_GE(s.tracks[0].pregap, kCdMinFirstPause) << c.name;
        for (size_t t = 0; t + 1 < s.tracks.size(); ++t)
            EXPECT_GE(s.tracks[t + 1].start - s.tracks[t + 1].pregap - s.tracks[t].start, kCdMinTrackFrames) << c.name;
    }
}

}  // namespace

#include <cdio/cdio.h>
#include <cdio/memory.h>

#include "cd/CdWriter.h"
#include "cd/TocWrite.h"

namespace {

// ---- writing to the disc image recorder -----------------------------------------------------

class Cancelling : public CdWriterContext {
public:
    // The count goes up before the limit is looked at, so pumps grows even when cancelling is off.
    // A negative cancelAfter does not cancel; 3 lets three calls pass and cancels from the fourth
    // on.
    bool PumpCancelled() override { return ++pumps > cancelAfter && cancelAfter >= 0; }
    int pumps = 0, cancelAfter = -1;
};

class TocWriteTest : public TocTest {
protected:
    // The base class comes first because it creates dir_, which the image recorder then uses as
    // its folder for Disc.bin and Disc.cue.
    void SetUp() override {
        TocTest::SetUp();
        SetImageRecorderCount(1);
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        ImageRecorderSetup(0).folder = dir_;
    }
    void TearDown() override {
        // The recorder's setup outlives the fixture, so it is put back before the base class
        // deletes the folder it points to.
        ImageRecorderSetup(0) = CdImageRecorderSetup{};
        TocTest::TearDown();
    }
    std::string Raw(const std::string& path) { return kortest::Out("sox '" + path + "' -t raw -e signed -b 16 -L - | md5sum | cut -c1-32"); }
};

TEST_F(TocWriteTest, TheImageHoldsTheTracksPausesAndAudioOfTheToc) {
    // Track 1 after a silent 2 s pause: 6 s of a WAVE file; track 2 with a 1 s pause holding the
    // end of that file, then 2 s of a big-endian AIFF file; a sub-index; the disc padded to 900.
    const std::string wav = Sox("a.wav", "-r 44100 -c 2 -b 16 -e signed", 6.0);
    const std::string aiff = Sox("b.aiff", "-r 44100 -c 2 -b 16 -e signed", 2.0);
    // The WAVE file's 6 s are 450 frames, at 150 to 600. The AIFF file has no address and follows
    // with its 150 frames at 600 to 750, so frames 750 to 900 are padding. Track 1 runs from 150
    // to the pause at 450, exactly the 300 frames a track needs.
    const std::string toc = "CATALOG 4006381333931\nLASTSECTOR AT 900\n"
                            "FILE \"" + wav + "\" AT 00:02:00\nFILE \"" + aiff + "\"\n"
                            "PAUSE AT 0\nINDEX AT 150 ISRC DEA123456789\nSUBINDEX AT 200\n"
                            "PAUSE AT 450\nINDEX AT 525 PREEMPHASIS ISRC DEA123456790\n";
    CdDataList list;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(Read(toc, &list, &ids));
    Cancelling context;
    std::string error;
    ASSERT_EQ(WriteTocToRecorder(&list, &context, -1, CdWriteRequest{}, &error, &ids), kCdWriteOk) << error;
    // A write that succeeds also leaves a message, 8742, and no other one.
    EXPECT_EQ(ids, (std::vector<uint32_t>{8742}));

    const std::string bin = dir_ + "Disc.bin", cue = dir_ + "Disc.cue";
    ASSERT_EQ(std::filesystem::file_size(bin), 900u * 2352);
    // The audio: 150 silent frames, the WAVE file, the AIFF file as little-endian (sox's reading),
    // silence to the disc's end.
    ASSERT_TRUE(kortest::Sh("sox '" + wav + "' -t raw -e signed -b 16 -L " + dir_ + "a.raw"));
    ASSERT_TRUE(kortest::Sh("sox '" + aiff + "' -t raw -e signed -b 16 -L " + dir_ + "b.raw"));
    std::vector<uint8_t> expect(150 * 2352, 0);
    for (const char* part : {"a.raw", "b.raw"}) {
        const std::vector<uint8_t> raw = ReadFile(dir_ + part);
        expect.insert(expect.end(), raw.begin(), raw.end());
    }
    // Checks that both parts have the expected length, 750 frames together, before the padding to
    // 900; otherwise the resize would hide a short or long conversion.
    ASSERT_EQ(expect.size(), (150 + 8 * 75) * 2352u);
    expect.resize(900 * 2352, 0);
    WriteFile(dir_ + "expect.raw", expect);
    EXPECT_EQ(kortest::Out("md5sum < '" + bin + "' | cut -c1-32"), kortest::Out("md5sum < '" + dir_ + "expect.raw' | cut -c1-32"));

    CdIo_t* cdio = cdio_open_cue(cue.c_str());
    ASSERT_NE(cdio, nullptr) << kortest::Out("cat '" + cue + "'");
    EXPECT_EQ(cdio_get_num_tracks(cdio), 2);
    // The track's address is its index 01, and the pregap call gives the start of the pause, index
    // 00. For track 2 these are 525 and 450.
    EXPECT_EQ(cdio_get_track_lsn(cdio, 1), 150);
    EXPECT_EQ(cdio_get_track_lsn(cdio, 2), 525);
    EXPECT_EQ(cdio_get_track_pregap_lsn(cdio, 2), 450);
    EXPECT_EQ(cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK), 900);
    EXPECT_EQ(cdio_get_track_preemphasis(cdio, 2), CDIO_TRACK_FLAG_TRUE);
    // libcdio hands over a copy that the caller must release with cdio_free; the same holds for
    // the ISRC strings below.
    char* mcn = cdio_get_mcn(cdio);
    EXPECT_STREQ(mcn, "4006381333931");
    cdio_free(mcn);
    for (int t : {1, 2}) {
        char* isrc = cdio_get_track_isrc(cdio, track_t(t));
        EXPECT_STREQ(isrc, t == 1 ? "DEA123456789" : "DEA123456790");
        cdio_free(isrc);
    }
    cdio_destroy(cdio);
    const std::string cueText = kortest::Out("cat '" + cue + "'");
    // The sub-index at frame 200 is 2 s (150 frames) and 50 frames. It is number 02, since 01 is
    // the start of the track.
    EXPECT_NE(cueText.find("    INDEX 02 00:02:50"), std::string::npos) << cueText;
    // cd-info reads the same starts (MSF counted from the lead-in's 150 frames), flags and lead-out.
    const std::string info = kortest::Out("cd-info --no-device-info --no-cddb --cue-file '" + cue + "'");
    // With 150 frames added the starts are 300, 675 and 1050 frames, which is 4, 9 and 14 seconds.
    // The last column is pre-emphasis, set for track 2. Blanks have to match too, as the lines are
    // searched as they stand.
    for (const char* line : {"CD-ROM Track List (1 - 2)", "  1: 00:04:00  000150 audio  false  yes   2        no",
                             "  2: 00:09:00  000525 audio  false  yes   2        yes", "170: 00:14:00  000900 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
}

TEST_F(TocWriteTest, CancelOrAFailedReadLeavesNoImage) {
    const std::string wav = Sox("a.wav", "-r 44100 -c 2 -b 16 -e signed", 8.0);
    CdDataList list;
    std::vector<uint32_t> ids;
    ASSERT_TRUE(Read("FILE \"" + wav + "\" AT 00:02:00\nPAUSE AT 0\nINDEX AT 150\n", &list, &ids));
    Cancelling context;
    context.cancelAfter = 3;
    std::string error;
    EXPECT_EQ(WriteTocToRecorder(&list, &context, -1, CdWriteRequest{}, &error, &ids), kCdWriteCancelled);
    // The fourth call was reached, so the writing stopped because the context asked for it and not
    // before.
    EXPECT_GT(context.pumps, 3);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "Disc.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "Disc.cue"));

    // The file shrinks after the TOC was read: a read error, and again no image.
    std::filesystem::resize_file(wav, 1000);
    // pumps is already past 3 from the first run, so the limit itself must be switched off, or
    // this write would be cancelled at its first call.
    context.cancelAfter = -1;
    ids.clear();
    EXPECT_EQ(WriteTocToRecorder(&list, &context, -1, CdWriteRequest{}, &error, &ids), kCdWriteFailed);
    // The read error 3024 comes first, then 8744 for the failed write. The list still describes
    // the file at its full length, so the loss shows up while writing.
    EXPECT_EQ(ids, (std::vector<uint32_t>{3024, 8744}));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "Disc.bin"));
}

}  // namespace
