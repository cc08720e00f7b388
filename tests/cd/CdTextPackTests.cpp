// CD-TEXT packs: the published examples byte for byte, the CRC, the limits, and libcdio's
// CD-TEXT parser reading our packs back to the texts they were made from.
#include <gtest/gtest.h>

#include <cdio/cdtext.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cd/CdTextPacks.h"

namespace {

// Bit n of the type mask selects pack type 0x80 + n, so 0x0001 gives titles (0x80) and 0x0080 the
// genre (0x87). Bit 0x8000 is added here because the encoder refuses a block without size
// information (0x8F).
std::unique_ptr<CdTextBlock> Block(uint32_t types, uint8_t first, uint8_t last) {
    auto b = std::make_unique<CdTextBlock>();
    // Zeroing leaves each text pointer null, so a test sets only the texts it is about; unset ones
    // are encoded as empty texts.
    std::memset(b.get(), 0, sizeof *b);
    b->cb_Types = types | 0x8000;
    b->cb_FirstTrack = first;
    b->cb_LastTrack = last;
    return b;
}
// Bytes 4 to 15 are the text part of an 18-byte pack: four header bytes stand before it and the
// two CRC bytes after it.
std::vector<uint8_t> Data(const CdTextPackBuffer& out, int pack) {
    return std::vector<uint8_t>(out.pb_Packs[pack] + 4, out.pb_Packs[pack] + 16);
}
std::vector<uint8_t> Bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST(CdTextPacks, ADiscTitleWithEmptyTrackTitlesFillsOnePack) {
    auto b = Block(0x0001, 1, 2);
    b->cb_Titles[0] = "abc";
    auto out = std::make_unique<CdTextPackBuffer>();
    ASSERT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), 0);
    // "abc" with its terminator and one terminator for each of the two empty track titles make 6
    // bytes, so one title pack. The three size packs bring the count to 4.
    ASSERT_EQ(out->pb_Count, 4);
    const uint8_t* p = out->pb_Packs[0];
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(Data(*out, 0), Bytes({'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(out->pb_Packs[i][0], 0x8F);
        EXPECT_EQ(out->pb_Packs[i][1], i - 1);
        EXPECT_EQ(out->pb_Packs[i][2], i);
    }
    // The size information: first and last track, the counts of 0x80 and 0x8F, the last
    // sequence number of block 0.
    const std::vector<uint8_t> size1 = Data(*out, 1), size2 = Data(*out, 2);
    EXPECT_EQ(size1[1], 1);
    EXPECT_EQ(size1[2], 2);
    EXPECT_EQ(size1[4], 1);
    // The size information runs on over its packs, 12 bytes in each, so offset 19 of the whole is
    // byte 7 of the second pack. The counts start at offset 4 for type 0x80, which puts 0x8F at 4
    // + 15 = 19.
    EXPECT_EQ(size2[19 - 12], 3);
    EXPECT_EQ(size2[20 - 12], 3);
}

TEST(CdTextPacks, ALongTitleGoesOnInTheNextPackWithItsCharacterPosition) {
    auto b = Block(0x0001, 1, 1);
    b->cb_Titles[1] = "ABCDEFGHIJKLMNOPQRST";
    auto out = std::make_unique<CdTextPackBuffer>();
    ASSERT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), 0);
    EXPECT_EQ(out->pb_Packs[0][1], 0) << "the disc's empty text starts the first pack";
    EXPECT_EQ(Data(*out, 0), Bytes({0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}));
    EXPECT_EQ(out->pb_Packs[1][1], 1);
    // The low four bits of header byte 3 count the characters of this text already sent. The
    // disc's terminator takes one byte of pack 0, which leaves room for 11 letters, A to K.
    EXPECT_EQ(out->pb_Packs[1][3] & 0x0F, 11);
    EXPECT_EQ(Data(*out, 1), Bytes({'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 0, 0, 0}));

    const std::string forty(40, 'x');
    // The block keeps only the pointer, so the string has to outlive the encoding.
    b->cb_Titles[1] = forty.c_str();
    // Encoding again into the same buffer starts over at pack 0 and does not append.
    ASSERT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), 0);
    EXPECT_EQ(out->pb_Packs[1][3] & 0x0F, 11);
    // Pack 0 carried 11 characters and pack 1 another 12, but four bits can't hold 23.
    EXPECT_EQ(out->pb_Packs[2][3] & 0x0F, 15) << "23 sent: the position stops at 15";
    EXPECT_EQ(out->pb_Packs[3][3] & 0x0F, 15);
}

TEST(CdTextPacks, TheGenrePackCarriesItsCodeBeforeItsText) {
    auto b = Block(0x0080, 1, 1);
    b->cb_GenreCode = 5;
    b->cb_SuppGenre = "xyz";
    auto out = std::make_unique<CdTextPackBuffer>();
    ASSERT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), 0);
    EXPECT_EQ(out->pb_Packs[0][0], 0x87);
    // The code takes two bytes, high byte first, and the text follows in the same pack.
    EXPECT_EQ(Data(*out, 0), Bytes({0, 5, 'x', 'y', 'z', 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CdTextPacks, TheCrcIsTheComplementOfCrc16OverTheFirst16Bytes) {
    uint8_t pack[18] = {0x80, 0, 0, 0, 'a', 'b', 'c'};
    SetCdTextPackCrc(pack);
    // The CRC is worked out here bit by bit, polynomial 0x1021 from a start value of 0, so the
    // check doesn't lean on the code under test. The pack stores the complement, high byte first.
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc ^= uint16_t(pack[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    EXPECT_EQ(pack[16], uint8_t(~crc >> 8));
    EXPECT_EQ(pack[17], uint8_t(~crc & 0xFF));
}

TEST(CdTextPacks, TheLimitsRefuseBlocksAndPacks) {
    std::vector<CdTextBlock> blocks(9);
    std::memset(blocks.data(), 0, sizeof(CdTextBlock) * 9);
    for (auto& b : blocks) b.cb_Types = 0x8000;
    auto out = std::make_unique<CdTextPackBuffer>();
    EXPECT_EQ(EncodeCdTextPacks(9, blocks.data(), out.get()), kCdTextBadBlocks);
    EXPECT_EQ(out->pb_Count, 0) << "nine blocks give no pack";
    // This assignment also clears bit 0x8000.
    blocks[0].cb_Types = 0x0001;
    EXPECT_EQ(EncodeCdTextPacks(1, blocks.data(), out.get()), kCdTextBadBlocks) << "no size information";
    // 99 messages of 511 characters: 43 packs each, more than 256 in the block.
    const std::string message(511, 'm');
    auto b = Block(0x0020, 1, 99);
    for (int t = 0; t <= 99; ++t) b->cb_Messages[t] = message.c_str();
    EXPECT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), kCdTextTooLong);
    // The buffer holds 3640 packs and no more.
    out->pb_Count = kCdTextMaxPacks;
    int32_t seq = 0;
    const char* texts[1] = {"a"};
    EXPECT_EQ(AppendCdTextItemPacks(0, 0x80, &seq, 0, 0, texts, out.get()), kCdTextTooLong);
    out->pb_Count = kCdTextMaxPacks - 1;
    EXPECT_EQ(AppendCdTextItemPacks(0, 0x80, &seq, 0, 0, texts, out.get()), 0) << "the 3640th pack fits";
}

TEST(CdTextPacks, LibcdioReadsOurPacksBackToTheSameTexts) {
    auto b = Block(0x0003, 1, 3);
    b->cb_CharacterCode = 0;  // ISO-8859-1
    b->cb_Language = 9;       // English
    // libcdio's parser does not count an empty text as an item, so every text here has one.
    const char* titles[] = {"Disc Title", "One", "A title longer than one pack of twelve", "3"};
    const char* performers[] = {"The Band", "Alice", "Bob", "Carol"};
    for (int i = 0; i < 4; ++i) {
        b->cb_Titles[i] = titles[i];
        b->cb_Performers[i] = performers[i];
    }
    auto out = std::make_unique<CdTextPackBuffer>();
    ASSERT_EQ(EncodeCdTextPacks(1, b.get(), out.get()), 0);
    cdtext_t* text = cdtext_init();
    // The packs lie one after another in the array, so libcdio can read them as one run of bytes.
    ASSERT_EQ(cdtext_data_init(text, &out->pb_Packs[0][0], size_t(out->pb_Count) * kCdTextPackBytes), 0);
    for (int t = 0; t <= 3; ++t) {
        const char* title = cdtext_get_const(text, CDTEXT_FIELD_TITLE, track_t(t));
        const char* performer = cdtext_get_const(text, CDTEXT_FIELD_PERFORMER, track_t(t));
        // A missing text comes back as null; turning it into an empty string makes the comparison
        // fail instead of crashing.
        EXPECT_EQ(std::string(title ? title : ""), titles[t]) << t;
        EXPECT_EQ(std::string(performer ? performer : ""), performers[t]) << t;
    }
    cdtext_destroy(text);
}

TEST(CdTextPacks, GenresAndLatin1) {
    int32_t code = -1;
    const char* name = nullptr;
    ASSERT_TRUE(GetCdTextGenre(24, &code, &name));
    EXPECT_EQ(code, 24);
    EXPECT_STREQ(name, "Rhythm & Blues");
    EXPECT_FALSE(GetCdTextGenre(29, &code, &name));
    EXPECT_FALSE(GetCdTextGenre(-1, &code, &name));
    char out[16];
    CdTextLatin1("Caf\xC3\xA9 \xE2\x82\xAC!", out, sizeof out);
    EXPECT_STREQ(out, "Caf\xE9 ?!") << "é kept, the euro sign has no ISO-8859-1 byte";
    // A size of 4 leaves room for three characters and the terminator.
    CdTextLatin1("abcdef", out, 4);
    EXPECT_STREQ(out, "abc");
}

}  // namespace
