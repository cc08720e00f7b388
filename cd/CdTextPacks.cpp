/*
 * Turns the texts of up to eight language blocks into one run of 18-byte CD-TEXT packs.
 * EncodeCdTextPacks goes through the pack types of each block in ascending order and lets
 * AppendCdTextItemPacks chain the item texts into packs taken from the caller's buffer. The size
 * information needs totals known only once all blocks are laid out, so its packs are reserved
 * first and filled afterwards, and the checksums come last. The CRC table is shared by all calls
 * and built on first use.
 */
#include "cd/CdTextPacks.h"

#include <cstring>

namespace {

uint16_t g_crc[256];
bool g_crcReady = false;

// The row's position is the genre code GetCdTextGenre hands out, so inserting or reordering rows
// changes what a stored code means.
const char* const kGenres[kCdTextGenres] = {
    "Not used",      "Not defined",   "Adult Contemporary", "Alternative Rock", "Childrens Music", "Classical",
    "Contemporary Christian", "Country", "Dance", "Easy Listening", "Erotic", "Folk", "Gospel", "Hip Hop", "Jazz",
    "Latin", "Musical", "New Age", "Opera", "Operetta", "Pop Music", "RAP", "Reggae", "Rock Music",
    "Rhythm & Blues", "Sound Effects", "Sound Track", "Spoken Word", "World Music",
};

// Cleared on hand-out, so the unused tail of a type's last pack is zero padding. Null when the
// buffer is full.
uint8_t* NewPack(CdTextPackBuffer* out) {
    if (out->pb_Count >= kCdTextMaxPacks) return nullptr;
    uint8_t* p = out->pb_Packs[out->pb_Count++];
    std::memset(p, 0, kCdTextPackBytes);
    return p;
}

}  // namespace

void InitCdTextCrcTable() {
    for (int v = 0; v < 256; ++v) {
        uint16_t c = uint16_t(v << 8);
        // Entry v is the remainder of v followed by eight zero bits: v = 1 has become 0x8000 after
        // seven rounds, and the eighth drops the top bit and leaves 0x1021.
        for (int i = 0; i < 8; ++i) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        g_crc[v] = c;
    }
    g_crcReady = true;
}

int32_t GetCdTextGenre(int32_t index, int32_t* code, const char** name) {
    if (index < 0 || index >= kCdTextGenres) return 0;
    if (code) *code = index;
    if (name) *name = kGenres[index];
    return 1;
}

// Header and data must be final by now: a later change to either leaves the checksum stale.
void SetCdTextPackCrc(uint8_t* pack) {
    if (!g_crcReady) InitCdTextCrcTable();
    uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) crc = uint16_t((crc << 8) ^ g_crc[((crc >> 8) ^ pack[i]) & 0xFF]);
    crc = uint16_t(~crc);
    pack[16] = uint8_t(crc >> 8);
    pack[17] = uint8_t(crc);
}

// The texts run on as one byte stream, each closed by its zero byte. Disc text "AB" and track 1
// "C", with 1 as the last track, give A B 0 C 0 and seven padding zeros in a single pack.
int32_t AppendCdTextItemPacks(int32_t block, uint8_t type, int32_t* sequence, int32_t firstTrack, int32_t lastTrack,
                              const char* const* texts, CdTextPackBuffer* out) {
    int32_t item = 0, sent = 0;
    const char* text = texts[0] ? texts[0] : "";
    int32_t at = type == 0x87 ? 2 : 0;
    bool more = true;
    while (more) {
        uint8_t* p = NewPack(out);
        if (!p) return kCdTextTooLong;
        p[0] = type;
        p[1] = uint8_t(item);
        p[2] = uint8_t(*sequence);
        ++*sequence;
        // Low four bits: how many characters of the current item earlier packs took, held at 15. A
        // 20-character title puts 12 into its first pack, so the next one says 12 and carries the
        // other 8 and the zero.
        p[3] = uint8_t(((block & 7) << 4) | (sent < 15 ? sent : 15));
        // The genre pack's code sits in front of its text; the caller fills it.
        for (; at < 12; ++at) {
            const char c = text[sent];
            p[4 + at] = uint8_t(c);
            ++sent;
            if (c) continue;
            // The item's end: the next item's text follows in the same pack.
            if (item == 0) item = firstTrack;
            else ++item;
            // Disc-only types pass 0 as first track, so item is still 0 after the disc text and
            // the run ends here.
            if (item == 0 || item > lastTrack || item >= kCdTextItems) {
                more = false;
                break;
            }
            text = texts[item] ? texts[item] : "";
            sent = 0;
        }
        at = 0;
    }
    return 0;
}

int32_t EncodeCdTextPacks(int32_t blocks, const CdTextBlock* first, CdTextPackBuffer* out) {
    std::memset(out, 0, sizeof *out);
    if (blocks < 0 || blocks > kCdTextMaxBlocks || (blocks && !first)) return kCdTextBadBlocks;
    uint8_t size[kCdTextMaxBlocks][36] = {};
    int32_t sizePacks[kCdTextMaxBlocks] = {};
    for (int32_t b = 0; b < blocks; ++b) {
        const CdTextBlock& k = first[b];
        uint8_t* si = size[b];
        si[0] = k.cb_CharacterCode;
        si[1] = k.cb_FirstTrack;
        si[2] = k.cb_LastTrack;
        si[3] = k.cb_CopyProtection;
        si[28 + b] = k.cb_Language;
        if (!(k.cb_Types & 0x8000)) return kCdTextBadBlocks;
        int32_t seq = 0;
        const int32_t blockStart = out->pb_Count;
        const uint8_t types[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8D, 0x8E, 0x8F};
        for (uint8_t type : types) {
            if (!(k.cb_Types & (1u << (type - 0x80)))) continue;
            const int32_t before = out->pb_Count;
            int32_t r = 0;
            const char* const* table = nullptr;
            switch (type) {
                case 0x80: table = k.cb_Titles; break;
                case 0x81: table = k.cb_Performers; break;
                case 0x82: table = k.cb_SongWriters; break;
                case 0x83: table = k.cb_Composers; break;
                case 0x84: table = k.cb_Arrangers; break;
                case 0x85: table = k.cb_Messages; break;
                case 0x8D: table = k.cb_Closed; break;
                case 0x8E: table = k.cb_Codes; break;
                default: break;
            }
            if (table) {
                r = AppendCdTextItemPacks(b, type, &seq, k.cb_FirstTrack, k.cb_LastTrack, table, out);
            } else if (type == 0x86) {
                r = AppendCdTextItemPacks(b, type, &seq, 0, 0, &k.cb_DiscId, out);
            } else if (type == 0x87) {
                r = AppendCdTextItemPacks(b, type, &seq, 0, 0, &k.cb_SuppGenre, out);
                if (!r) {
                    // Appending left these two data bytes of the type's first pack free for the
                    // code, high byte first.
                    out->pb_Packs[before][4] = uint8_t(k.cb_GenreCode >> 8);
                    out->pb_Packs[before][5] = uint8_t(k.cb_GenreCode);
                }
            } else {
                for (int32_t i = 0; i < 3 && !r; ++i) {
                    uint8_t* p = NewPack(out);
                    if (!p) {
                        r = kCdTextTooLong;
                        break;
                    }
                    p[0] = 0x8F;
                    p[1] = uint8_t(i);
                    p[2] = uint8_t(seq++);
                    p[3] = uint8_t((b & 7) << 4);
                }
                sizePacks[b] = out->pb_Count - 3;
            }
            if (r) return r;
            // At most 256 packs keep the sequence number, which restarts at 0 in each block,
            // within its one byte.
            if (out->pb_Count - blockStart > kCdTextPacksPerBlock) return kCdTextTooLong;
            // Bytes 4 to 19 count the packs per type, 20 to 27 hold the last sequence number per
            // block and 28 to 35 the language per block.
            si[4 + (type - 0x80)] = uint8_t(out->pb_Count - before);
            si[20 + b] = uint8_t(seq - 1);
        }
    }
    // Every block's size information names every block's last sequence number and language.
    for (int32_t b = 0; b < blocks; ++b)
        for (int32_t o = 0; o < blocks; ++o) {
            size[b][20 + o] = size[o][20 + o];
            size[b][28 + o] = size[o][28 + o];
        }
    for (int32_t b = 0; b < blocks; ++b)
        if (first[b].cb_Types & 0x8000)
            for (int32_t i = 0; i < 3; ++i) std::memcpy(out->pb_Packs[sizePacks[b] + i] + 4, size[b] + 12 * i, 12);
    // Only now, because the genre code and the size data were written into packs that already
    // existed.
    for (int32_t i = 0; i < out->pb_Count; ++i) SetCdTextPackCrc(out->pb_Packs[i]);
    return 0;
}

void CdTextLatin1(const char* utf8, char* out, int32_t size) {
    if (!out || size <= 0) return;
    int32_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*s && n < size - 1) {
        uint32_t c = *s++;
        if (c >= 0x80) {
            int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            if (extra < 0) {
                out[n++] = '?';
                continue;
            }
            c &= 0x3F >> extra;
            // Bytes C3 A9: the lead byte leaves 3, and 3 << 6 | 0x29 gives 0xE9. The text's
            // closing zero is no continuation byte, so a sequence cut short stops here and becomes
            // '?'.
            for (; extra > 0 && (*s & 0xC0) == 0x80; --extra) c = (c << 6) | (*s++ & 0x3F);
            if (extra > 0 || c > 0xFF) c = '?';
        }
        out[n++] = char(c);
    }
    out[n] = 0;
}
