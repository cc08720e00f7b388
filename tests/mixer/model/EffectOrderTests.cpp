// The effect order's codes and its preset files: the FX Inserts entry a stored order gets, the
// ".eo1" reader on written and on damaged or foreign fixtures, the ".eo2" code lists.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/EffectOrder.h"
#include "platform/base/LineReader.h"

namespace {

using Codes = std::vector<int>;

// Reads up to the first zero byte or the array's end, since a zero ends an order shorter than the
// array. Bytes behind that zero are not compared by tests that go through here.
Codes AsCodes(const uint8_t* order) {
    Codes c;
    for (int32_t i = 0; i < kEffectOrderBytes && order[i]; ++i) c.push_back(order[i]);
    return c;
}
// Clears the whole array first, so the codes are followed by zeros and AsCodes stops at the right
// place. Codes beyond the array's size are dropped.
void FromCodes(uint8_t* order, const Codes& c) {
    std::memset(order, 0, kEffectOrderBytes);
    for (size_t i = 0; i < c.size() && i < size_t(kEffectOrderBytes); ++i) order[i] = uint8_t(c[i]);
}

// The readers as they were when each word was compared with every code's key word: the
// reference the code-by-code readers must answer as.
namespace whole {

// Borrows the string, which must outlive the LineReader that pulls from it; `at` is the count of
// bytes already handed out.
struct Text {
    const std::string* s;
    size_t at = 0;
};
// The read callback for LineReader: copies at most what is left, moves on by that much and returns
// 0 once the text is used up.
int64_t ReadText(void* source, void* buffer, int64_t length) {
    Text* t = static_cast<Text*>(source);
    const size_t n = std::min(size_t(length), t->s->size() - t->at);
    std::memcpy(buffer, t->s->data() + t->at, n);
    t->at += n;
    return int64_t(n);
}
// Drops overlong lines whole and goes on to the next one, so no part of such a line is taken for a
// word. The limit of 254 fits the callers' 256-byte buffers.
bool NextLine(plat::LineReader& lines, char* line) {
    bool tooLong = false;
    while (lines.Next(line, 254, &tooLong))
        if (!tooLong) return true;
    return false;
}
// Returns 1 only when `word` was filled. Blank, comment, header and '=' lines return 0, and `word`
// must have room for the whole line plus its zero.
int32_t ParseLine(const char* line, const char* header, int32_t* version, char* word) {
    if (!line[0] || line[0] == '\n' || line[0] == '\r' || line[0] == '#' || line[0] == ';') return 0;
    // The header is searched anywhere in the line, so "TrackEffectOrder=1 MasterEffectOrder=2"
    // sets version 1 for the track reader and 2 for the master reader. It has to come before the
    // '=' test below, which would drop every header.
    if (const char* h = std::strstr(line, header)) {
        *version = std::atoi(h + std::strlen(header));
        return 0;
    }
    if (std::strchr(line, '=')) return 0;
    // The word ends at the first blank or line end: "vOLUME trailing words" gives "vOLUME", while
    // " Pan" gives length 0 and counts as no word.
    size_t n = std::strcspn(line, " \r\n");
    std::memcpy(word, line, n);
    word[n] = 0;
    return n ? 1 : 0;
}
// Permutes `order` in place: each word found in it is swapped to the next front position, and
// `placed` is the index of the last one filled. With Pan, Pan, Gain on {72, 75, ...}, the first
// Pan moves 75 to index 0, the second finds it at 0, below the new `placed` of 1, and takes the
// step back, so Gain (72) gets index 1.
void ReadTrack(uint8_t* order, const std::string& text) {
    Text t{&text};
    plat::LineReader lines(ReadText, &t);
    int32_t version = 0, placed = -1;
    const int32_t n = OrderLength(order);
    char line[256], word[256];
    while (NextLine(lines, line)) {
        // The version is 0 until a header is met, so words before it are ignored. A later header
        // with another version switches the reading off again.
        if (ParseLine(line, "TrackEffectOrder=", &version, word) != 1 || version != 1) continue;
        for (int32_t i = 0; i < n; ++i) {
            // The first code with this key wins. A code without a key word has an empty key, which
            // can't equal a word of at least one letter, so it is moved only when another code
            // swaps with it.
            if (strcasecmp(EffectOrderKey(order[i]), word) != 0) continue;
            placed = placed < 0 ? 0 : placed + 1;
            if (placed >= n) break;
            if (i >= placed) std::swap(order[placed], order[i]);
            else --placed;
            break;
        }
    }
}
// Builds the list from nothing instead of permuting one: codes are appended in file order and
// repeats are kept. The count limit is tested before a line is fetched, and the bytes not filled
// stay zero.
void ReadMaster(uint8_t* codes, const std::string& text) {
    Text t{&text};
    plat::LineReader lines(ReadText, &t);
    std::memset(codes, 0, kEffectOrderBytes);
    int32_t version = 0, count = 0;
    char line[256], word[256];
    while (count < kMaxOrderCodes && NextLine(lines, line)) {
        if (ParseLine(line, "MasterEffectOrder=", &version, word) != 1 || version != 2) continue;
        for (int32_t k = 0; kMasterKeyList[k]; ++k)
            if (strcasecmp(EffectOrderKey(kMasterKeyList[k]), word) == 0) {
                codes[count++] = kMasterKeyList[k];
                break;
            }
    }
}

}  // namespace whole

// Gives each test a directory named after it, removed again afterwards, so the files of one test
// are not seen by another.
class EffectOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kor_order_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Each call overwrites the same p.eo, so a path returned earlier now leads to the new text.
    std::string File(const std::string& text) {
        const std::string path = (dir_ / "p.eo").string();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a reader opens it. Binary mode keeps "\r\n" as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST(EffectOrderCodes, AStoredOrderGetsFxInsertsAfterItsLastPan) {
    // Fills every place an order has, so an insertion would push a code out or take the ending
    // zero. Pan (75) stands in it, which shows that the length decides here and not a lack of pan.
    const Codes nineteen = {72, 75, 70, 4, 69, 2, 39, 74, 71, 38, 73, 11, 32, 35, 36, 37, 76, 75, 2};
    struct Case {
        const char* name;
        Codes in, out;
    } cases[] = {
        {"after the last pan", {72, 75, 2, 75, 71}, {72, 75, 2, 75, 200, 71}},
        {"appended without pan", {72, 2, 71}, {72, 2, 71, 200}},
        {"kept when present", {200, 72, 75}, {200, 72, 75}},
        {"empty order", {}, {200}},
        {"nineteen codes unchanged", nineteen, nineteen},
    };
    for (const Case& c : cases) {
        uint8_t order[kEffectOrderBytes];
        FromCodes(order, c.in);
        EnsureFxInsertsEntry(order);
        EXPECT_EQ(AsCodes(order), c.out) << c.name;
        EXPECT_EQ(order[kEffectOrderBytes - 1], 0) << c.name;
    }
    EXPECT_STREQ(EffectOrderName(200), "FX Inserts");
    EXPECT_STREQ(EffectOrderName(30), "???");
    EXPECT_STREQ(EffectOrderKey(30), "");
    EXPECT_TRUE(IsMixerStageCode(73) && IsMixerStageCode(200) && !IsMixerStageCode(2) && !IsMixerStageCode(76));
}

TEST_F(EffectOrderTest, TrackPresetsRoundTripAndMoveNamedCodesToTheFront) {
    uint8_t written[kEffectOrderBytes];
    // The new track order reversed; with twelve codes none keeps its index, so a reader that moved
    // nothing could not pass.
    FromCodes(written, {73, 38, 71, 74, 39, 200, 2, 69, 4, 70, 75, 72});
    const std::string path = (dir_ / "t.eo1").string();
    ASSERT_EQ(WriteTrackOrderFile(written, path.c_str()), 1);
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "TrackEffectOrder=1");

    uint8_t order[kEffectOrderBytes];
    std::memcpy(order, kNewTrackOrder, sizeof order);
    ASSERT_EQ(ReadTrackOrderFile(order, path.c_str()), 1);
    EXPECT_EQ(AsCodes(order), AsCodes(written)) << "the same codes in the file's order";

    // `want` follows from swaps, not from a shift. Volume (71, index 9) trades with 72 at index 0,
    // then Gain (72, now at 9) trades with 75 at index 1, which leaves 75 at index 9. A key whose
    // code is not in the order uses up no front position.
    struct Case {
        const char* name;
        std::string text;
        Codes want;
    } cases[] = {
        {"two keys", "TrackEffectOrder=1\nVolume\nGain\n", {71, 72, 70, 4, 69, 2, 200, 39, 74, 75, 38, 73}},
        {"no header", "Volume\nGain\n", {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"another version", "TrackEffectOrder=2\nVolume\n", {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"comments, blanks, keys, case and a word after a blank",
         "; comment\n#x\n\nTrackEffectOrder=1\nfoo=bar\nNoSuchStage\nvOLUME trailing words\r\n",
         {71, 75, 70, 4, 69, 2, 200, 39, 74, 72, 38, 73}},
        {"a key named twice keeps its place", "TrackEffectOrder=1\nPan\nPan\nGain\n",
         {75, 72, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"a line longer than 254 characters is one line",
         "TrackEffectOrder=1\n" + std::string(300, 'x') + "Volume\nPan\n", {75, 72, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73}},
        {"the key of a code not in the order", "TrackEffectOrder=1\nFFTFilter\nVolume\n",
         {71, 75, 70, 4, 69, 2, 200, 39, 74, 72, 38, 73}},
    };
    for (const Case& c : cases) {
        // Reading permutes what the buffer holds, so each case has to start again from the new
        // track order.
        std::memcpy(order, kNewTrackOrder, sizeof order);
        // The result is 1 for a file that could be opened, even when no line of it was used, as
        // with the missing header.
        ASSERT_EQ(ReadTrackOrderFile(order, File(c.text).c_str()), 1) << c.name;
        EXPECT_EQ(AsCodes(order), c.want) << c.name;
    }
    std::memcpy(order, kNewTrackOrder, sizeof order);
    EXPECT_EQ(ReadTrackOrderFile(order, (dir_ / "missing.eo1").string().c_str()), 0);
    EXPECT_EQ(std::memcmp(order, kNewTrackOrder, sizeof order), 0) << "a missing file changes nothing";
}

TEST_F(EffectOrderTest, MasterPresetsHoldOnlyMasterKeysAndAtMostNineteen) {
    const uint8_t chain[] = {2, 69, 30, 71, 38};  // 30: room simulation, no key word
    const std::string path = (dir_ / "m.eo2").string();
    ASSERT_EQ(WriteMasterOrderFile(chain, 5, path.c_str()), 1);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A code without a key word is written as an empty line. The reader skips that line, so 30
    // does not survive the round trip and four codes come back.
    EXPECT_EQ(text, "MasterEffectOrder=2\nEqualizer\nDistortion\n\nVolume\nDirectXPost\n");
    uint8_t codes[kEffectOrderBytes];
    ASSERT_EQ(ReadMasterOrderFile(codes, path.c_str()), 1);
    EXPECT_EQ(AsCodes(codes), (Codes{2, 69, 71, 38}));

    std::string many = "MasterEffectOrder=2\nGain\nPan\n";  // track stages: not in the key list
    for (int i = 0; i < 30; ++i) many += "Equalizer\n";
    ASSERT_EQ(ReadMasterOrderFile(codes, File(many).c_str()), 1);
    EXPECT_EQ(AsCodes(codes).size(), 19u);
    EXPECT_EQ(codes[19], 0);
    // `codes` still holds nineteen entries from the read before, so a zero in front also shows
    // that the reader clears the array.
    ASSERT_EQ(ReadMasterOrderFile(codes, File("TrackEffectOrder=1\nEqualizer\n").c_str()), 1);
    EXPECT_EQ(codes[0], 0) << "a track preset names no master code";
}

// Random presets of key words in mixed case, near misses (a letter more or less, another key's
// length), headers of both kinds and versions, comments, '=' lines and overlong lines, read
// into the fixed orders and random ones (codes repeated, codes without a key word).
TEST_F(EffectOrderTest, PresetsReadAsWhenEveryWordMetEveryKey) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Each code here must have a key word, because `word` below shortens and indexes it. The picks
    // of 18 are this array's length and must change with it.
    const int keyed[] = {2, 4, 11, 32, 35, 36, 37, 38, 39, 69, 70, 71, 72, 73, 74, 75, 76, 200};
    auto word = [&] {
        std::string w = EffectOrderKey(keyed[pick(18)]);
        // Flipping bit 0x20 changes the case of an ASCII letter, here for about one character in
        // three.
        for (char& ch : w)
            if (pick(3) == 0) ch = char(ch ^ 0x20);
        // Three of the eight picks leave the key as it is. Case 2 adds only what ends a word, a
        // blank or a carriage return, so the key must still be recognised; the others mostly spoil
        // it.
        switch (pick(8)) {
        case 0: w.pop_back(); break;
        case 1: w += char('a' + pick(26)); break;
        case 2: w += pick(2) ? " tail" : "\r"; break;
        case 3: w[size_t(pick(int(w.size())))] = char('A' + pick(26)); break;
        case 4: w = std::string(size_t(1 + pick(12)), char('a' + pick(26))); break;
        default: break;
        }
        return w;
    };
    const char* lines[] = {"TrackEffectOrder=1", "TrackEffectOrder=2", "MasterEffectOrder=2", "MasterEffectOrder=1",
                           "x=Volume", "; Volume", "#Gain", "", " Pan", "TrackEffectOrder=1 MasterEffectOrder=2"};
    int placedAny = 0;
    for (int run = 0; run < 400; ++run) {
        std::string text;
        const int count = pick(40);
        for (int l = 0; l < count; ++l) {
            const int kind = pick(10);
            // Six lines in ten are words, three are fixed lines and one starts with 250 to 259
            // z's, which puts its length on either side of the 254 limit.
            if (kind < 6) text += word();
            else if (kind < 9) text += lines[pick(10)];
            else text += std::string(250 + size_t(pick(10)), 'z') + word();
            text += pick(5) ? "\n" : "\r\n";
        }
        const std::string path = File(text);
        uint8_t randomOrder[kEffectOrderBytes] = {};
        const int length = pick(kMaxOrderCodes + 1);
        // One code in four is drawn from 1 to 250 and may lack a key word. Zero is left out
        // because it would end the order early.
        for (int i = 0; i < length; ++i) randomOrder[i] = uint8_t(pick(4) ? keyed[pick(18)] : 1 + pick(250));
        // Each of these arrays is copied at full size, so a list added here needs at least
        // kEffectOrderBytes bytes.
        for (const uint8_t* fixed : {kNewTrackOrder, kFileTrackOrder, kNewObjectOrder, kMasterKeyList,
                                     static_cast<const uint8_t*>(randomOrder)}) {
            uint8_t got[kEffectOrderBytes], want[kEffectOrderBytes];
            std::memcpy(got, fixed, sizeof got);
            std::memcpy(want, fixed, sizeof want);
            ASSERT_EQ(ReadTrackOrderFile(got, path.c_str()), 1);
            whole::ReadTrack(want, text);
            ASSERT_EQ(AsCodes(got), AsCodes(want)) << text;
            placedAny += std::memcmp(got, fixed, sizeof got) != 0;
        }
        uint8_t got[kEffectOrderBytes], want[kEffectOrderBytes];
        ASSERT_EQ(ReadMasterOrderFile(got, path.c_str()), 1);
        whole::ReadMaster(want, text);
        // Compares the unused bytes too, so the reader must clear the tail and not merely end the
        // list.
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << text;
        placedAny += got[0] != 0;
    }
    // Up to six reads per run can count, 2400 in all. Without this floor the comparisons could
    // agree simply because neither reader did anything.
    EXPECT_GT(placedAny, 400) << "the presets moved or named codes often enough to tell";
}

}  // namespace
