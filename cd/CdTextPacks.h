#pragma once
// CD-TEXT packs for a disc's lead-in: up to 8 language blocks of titles, performers, song
// writers, composers, arrangers, messages, disc id, genre, closed information and codes, encoded
// into 18-byte packs with their size information and CRCs (the published CD-TEXT form), and the
// genre list the CD-TEXT dialog offers.
// thread: any. Not real-time safe. Failures: the result codes below, the buffer partly filled.
#include <cstdint>

constexpr int32_t kCdTextMaxBlocks = 8, kCdTextMaxPacks = 3640, kCdTextPacksPerBlock = 256, kCdTextItems = 100;
constexpr int32_t kCdTextPackBytes = 18, kCdTextGenres = 29;
// EncodeCdTextPacks results.
constexpr int32_t kCdTextBadBlocks = 22, kCdTextTooLong = 28;

struct CdTextBlock {
    uint32_t cb_Types;  // bit n: packs of type 0x80 + n; bit 15 (size information) is required
    uint8_t cb_FirstTrack;
    uint8_t cb_LastTrack;
    uint8_t cb_Language;
    uint8_t cb_CharacterCode;
    uint8_t cb_CopyProtection;
    // Item 0 the disc, t track t; null is an empty text. Single-byte texts.
    const char* cb_Titles[kCdTextItems];
    const char* cb_Performers[kCdTextItems];
    const char* cb_SongWriters[kCdTextItems];
    const char* cb_Composers[kCdTextItems];
    const char* cb_Arrangers[kCdTextItems];
    const char* cb_Messages[kCdTextItems];
    const char* cb_DiscId;
    const char* cb_SuppGenre;
    const char* cb_Closed[kCdTextItems];
    const char* cb_Codes[kCdTextItems];  // catalogue number (0) and ISRCs
    uint16_t cb_GenreCode;
    const char* cb_GenreName;  // kept with the code; not encoded
};

struct CdTextPackBuffer {
    int32_t pb_Count;
    uint8_t pb_Packs[kCdTextMaxPacks][kCdTextPackBytes];
};

// Builds the CRC table; once before encoding (EncodeCdTextPacks also makes sure of it).
void InitCdTextCrcTable();
// 1 and the row for index 0..28, else 0.
int32_t GetCdTextGenre(int32_t index, int32_t* code, const char** name);
// 0, kCdTextBadBlocks (more than 8 blocks, or one without bit 15) or kCdTextTooLong (more than
// 3640 packs in all, or more than 256 in a block). The buffer is cleared first.
int32_t EncodeCdTextPacks(int32_t blocks, const CdTextBlock* first, CdTextPackBuffer* out);
// The packs of one type over the items disc, first..last (first = last = 0 for disc-only
// types); the genre type's first pack starts its text at data byte 2. 0 or kCdTextTooLong.
int32_t AppendCdTextItemPacks(int32_t block, uint8_t type, int32_t* sequence, int32_t firstTrack, int32_t lastTrack,
                              const char* const* texts, CdTextPackBuffer* out);
// Bytes 16-17: the ones' complement of CRC-16 (0x1021) over bytes 0-15, high byte first.
void SetCdTextPackCrc(uint8_t* pack);
// UTF-8 to the packs' ISO-8859-1; a character outside it becomes '?'. Cut to size - 1 bytes.
void CdTextLatin1(const char* utf8, char* out, int32_t size);
