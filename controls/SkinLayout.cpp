#include "controls/SkinLayout.h"

#include "core/ThreadSpare.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "platform/base/Mmio.h"
#include "platform/base/Untraced.h"

namespace controls {

namespace {

constexpr MemType kLayoutTextType = 12;

// The keys that must begin a line, told apart by one lookup per line.
enum LineKeyId : uint8_t {
    kKeyNone, kKeyXOffset, kKeyYOffset, kKeyTrack, kKeyColumn, kKeySkin, kKeyBbox, kKeyBbox2, kKeyBbox3,
    kKeyVbox, kKeyTextSize, kKeyTextOptions, kKeyText, kKeyFrames, kKeyVisualGroup, kKeyControlType, kKeyYHide,
    kKeyBitmap,
};

// The keys a section without target still decodes: they move the remembered size.
constexpr auto kMovesSize = [] {
    std::array<bool, kKeyBitmap + 1> m{};
    m[kKeyBbox] = m[kKeyBitmap] = true;
    return m;
}();

// Character classes as tables: a look-up is no comparison, and a traced build pays for every
// comparison a byte loop makes. The tables are filled at start-up, so they stay look-ups.
struct CharClasses {
    // isspace's characters: the six of the C locale, the only ones in any locale of the C
    // library (its other white space lies beyond one byte).
    bool space[256];
    bool digit[256];
    bool lineBreak[256];
    bool comma[256];
    bool minus[256];
    bool sign[256];       // '+' or '-'
    bool nameStop[256];   // where a look at a bitmap name stops: its end, a separator or a dot
    bool comment[256];  // a line beginning with it is skipped
    bool opens[256];    // a line beginning with it may open a section or set an offset
};
CharClasses MakeClasses() {
    CharClasses c{};
    for (unsigned char ch : {' ', '\t', '\n', '\v', '\f', '\r'}) c.space[ch] = true;
    for (int ch = '0'; ch <= '9'; ++ch) c.digit[ch] = true;
    c.lineBreak[static_cast<unsigned char>('\r')] = c.lineBreak[static_cast<unsigned char>('\n')] = true;
    c.comma[static_cast<unsigned char>(',')] = true;
    c.minus[static_cast<unsigned char>('-')] = true;
    c.sign[static_cast<unsigned char>('-')] = c.sign[static_cast<unsigned char>('+')] = true;
    for (unsigned char ch : {'\0', '/', '\\', ':', '.'}) c.nameStop[ch] = true;
    c.comment[static_cast<unsigned char>(';')] = true;
    for (unsigned char ch : {'[', 'x', 'y'}) c.opens[ch] = true;
    return c;
}
const CharClasses kClasses = MakeClasses();
bool IsSpace(char c) { return kClasses.space[static_cast<unsigned char>(c)]; }

static_assert(std::endian::native == std::endian::little, "keys are packed as little-endian words");

// Eight bytes from p as one word; comparing words costs one comparison where a byte loop or
// memcmp costs one per byte.
uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// The trailing zeros of a word that is not zero. std::countr_zero tests for zero first, and a
// traced build pays for the test; here it is never needed.
int LowestSet(uint64_t m) { return __builtin_ctzll(m); }
// The trailing zeros of any word, 64 for zero, with no test: the ones below the lowest set bit
// counted.
int TrailingZeros(uint64_t m) { return __builtin_popcountll((m - 1) & ~m); }
// The first c from p on before the line's end (its zero), or null, eight bytes a step: one
// traced comparison a step, where strchr's checks cost a scan of their own. Only for the
// lines of a LayoutLines: they lie in a text followed by kLayoutMaxLine + 1 zeros, so a word
// read from before a line's end stays inside the copy.
const char* InLine(const char* p, char c) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    for (;; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        // The bytes equal to c or zero marked by their high bits; the lowest mark is exact.
        const uint64_t a = w ^ pattern;
        const uint64_t marks = ((a - kOnes) & ~a & kHighs) | ((w - kOnes) & ~w & kHighs);
        if (!marks) continue;
        const char* at = p + (LowestSet(marks) >> 3);
        return *at ? at : nullptr;
    }
}

constexpr uint64_t kByteOnes = 0x0101010101010101ull, kByteHighs = 0x8080808080808080ull,
                   kByteLows = 0x7F7F7F7F7F7F7F7Full;
// The bytes of w below n (1 <= n <= 128) marked by their high bits, exactly: no carry crosses
// a byte, so every mark is true (the searches above only trust their lowest).
constexpr uint64_t BytesBelow(uint64_t w, unsigned n) {
    return ~(((w & kByteLows) + kByteOnes * (0x80 - n)) | w) & kByteHighs;
}
constexpr uint64_t BytesEqual(uint64_t w, char c) {
    return BytesBelow(w ^ (kByteOnes * static_cast<unsigned char>(c)), 1);
}
// '\t', '\n', '\v', '\f' and '\r'.
constexpr uint64_t ControlSpaces(uint64_t w) { return BytesBelow(w, 14) & ~BytesBelow(w, 9); }

// The value of the first k (0..7) digits of x, each byte a digit's value, the first the most
// significant: the digits moved to the top with zeros before them (two shifts, so that none
// is by 64 for k = 0), then summed pairwise, by fours and by eights.
uint64_t DigitsValue(uint64_t x, unsigned k) {
    uint64_t v = (x << (8 * (7 - k))) << 8;
    v = ((v & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// LayoutScanLongs. In a line of a LayoutLines (kInLine), a number of up to seven digits is found
// and read eight bytes a step: one traced comparison a number, where the byte loop made one a
// digit and two more on its end. The ',' between numbers is tested after a number, so the first
// needs no test of its own.
template <bool kInLine>
int32_t ScanLongs(const char* text, long* values, int32_t count) {
    // Classes looked up, not compared: a traced build pays for every comparison.
    auto at = [](const char* p) { return static_cast<unsigned char>(*p); };
    if (count <= 0) return 0;
    const char* p = text;
    for (int32_t done = 0;;) {
        while (kClasses.space[at(p)]) ++p;
        const char* const start = p;
        const bool negative = kClasses.minus[at(p)];
        p += kClasses.sign[at(p)] ? 1 : 0;
        const char* const first = p;
        bool read = false;
        if constexpr (kInLine) {
            const uint64_t x = Word(p) ^ (kByteOnes * '0');
            // The first byte that is no digit (8 for none).
            const unsigned k = unsigned(TrailingZeros(~BytesBelow(x, 10) & kByteHighs)) >> 3;
            if (k - 1 < 7) {
                const long m = long(DigitsValue(x, k)), sign = -long(negative);
                values[done] = (m ^ sign) - sign;
                p += k;
                read = true;
            }
        }
        // No digit, or eight and more: byte by byte.
        if (!read) {
            unsigned long magnitude = 0;
            for (; kClasses.digit[at(p)]; ++p) magnitude = magnitude * 10 + unsigned(*p - '0');
            // No number: -1 when the text ended before the first.
            if (p == first) return done || *start ? done : -1;
            // Out of range: the nearest end of long, as the C library's conversion gives.
            // Eighteen digits never reach it.
            constexpr unsigned long kMagnitudeMax = static_cast<unsigned long>(LONG_MAX) + 1;
            if (p - first > 18) {
                magnitude = 0;
                for (const char* d = first; d < p; ++d)
                    magnitude = magnitude > (kMagnitudeMax - unsigned(*d - '0')) / 10 ? kMagnitudeMax
                                                                                      : magnitude * 10 + unsigned(*d - '0');
                values[done] = negative ? (magnitude == kMagnitudeMax ? LONG_MIN : -long(magnitude))
                                        : (magnitude >= kMagnitudeMax ? LONG_MAX : long(magnitude));
            } else {
                values[done] = negative ? -long(magnitude) : long(magnitude);
            }
        }
        if (++done == count) return count;
        // The ',' of the format: the next character itself.
        if (!kClasses.comma[at(p)]) return done;
        ++p;
    }
}

// Where the bitmap key's name at p ends: its first white space, ',' or zero, eight bytes a
// step (a line holds no '\n' or '\r', but they are stops as well).
size_t NameWordLength(const char* p) {
    for (size_t n = 0;; n += 8) {
        const uint64_t w = Word(p + n);
        const uint64_t stops = BytesBelow(w, 1) | ControlSpaces(w) | BytesEqual(w, ' ') | BytesEqual(w, ',');
        if (stops) return n + (unsigned(LowestSet(stops)) >> 3);
    }
}

// LayoutPlainName of the n (> 0) characters at p, followed by a character that is no '.':
// no separator, no ':' and no two dots in a row, eight bytes a step and one test at the end.
bool PlainNameInLine(const char* p, size_t n) {
    uint64_t refused = 0;
    size_t i = 0;
    for (; i + 8 < n; i += 8) {
        const uint64_t w = Word(p + i);
        refused |= BytesEqual(w, '/') | BytesEqual(w, '\\') | BytesEqual(w, ':') |
                   (BytesEqual(w, '.') & BytesEqual(Word(p + i + 1), '.'));
    }
    // The last one to eight characters: the marks of the bytes after them dropped.
    const uint64_t w = Word(p + i);
    const uint64_t last = BytesEqual(w, '/') | BytesEqual(w, '\\') | BytesEqual(w, ':') |
                          (BytesEqual(w, '.') & BytesEqual(Word(p + i + 1), '.'));
    refused |= last & (~uint64_t(0) >> (8 * (8 - (n - i))));
    return !refused;
}

// The word Word() reads from the first min(n, 8) characters of s followed by zeros.
constexpr uint64_t Packed(const char* s, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n && i < 8; ++i) w |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return w;
}
template <size_t N>
constexpr uint64_t P(const char (&s)[N]) {
    return Packed(s, N - 1);
}
// The last eight characters of a key of at least eight.
template <size_t N>
constexpr uint64_t Tail(const char (&s)[N]) {
    return Packed(s + N - 9, 8);
}

// a and b equal over n bytes.
bool SameBytes(const char* a, const char* b, size_t n) {
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (size_t i = 0; i + 8 < n; i += 8)
        if (Word(a + i) != Word(b + i)) return false;
    return Word(a + n - 8) == Word(b + n - 8);
}

// The line's key (its first n characters, the line at least eight bytes long) told apart by
// one switch on its packed characters.
LineKeyId Classify(const char* key, size_t n) {
    if (n == 0 || n > 11) return kKeyNone;
    const uint64_t head = n >= 8 ? Word(key) : Word(key) & ((uint64_t(1) << (8 * n)) - 1);
    switch (n) {
        case 4:
            switch (head) {
                case P("skin"): return kKeySkin;
                case P("bbox"): return kKeyBbox;
                case P("vbox"): return kKeyVbox;
                case P("text"): return kKeyText;
                default: return kKeyNone;
            }
        case 5:
            switch (head) {
                case P("track"): return kKeyTrack;
                case P("bbox2"): return kKeyBbox2;
                case P("bbox3"): return kKeyBbox3;
                default: return kKeyNone;
            }
        case 6:
            switch (head) {
                case P("column"): return kKeyColumn;
                case P("frames"): return kKeyFrames;
                case P("y_hide"): return kKeyYHide;
                default: return kKeyNone;
            }
        case 7:
            return (head & ((uint64_t(1) << 48) - 1)) == P("bitmap") && key[6] >= '0' && key[6] <= '7' ? kKeyBitmap
                                                                                                        : kKeyNone;
        case 8:
            switch (head) {
                case P("x_offset"): return kKeyXOffset;
                case P("y_offset"): return kKeyYOffset;
                case P("textsize"): return kKeyTextSize;
                default: return kKeyNone;
            }
        case 11: {
            const uint64_t tail = Word(key + 3);
            switch (head) {
                case P("textoptions"): return tail == Tail("textoptions") ? kKeyTextOptions : kKeyNone;
                case P("visualgroup"): return tail == Tail("visualgroup") ? kKeyVisualGroup : kKeyNone;
                case P("controltype"): return tail == Tail("controltype") ? kKeyControlType : kKeyNone;
                default: return kKeyNone;
            }
        }
        default: return kKeyNone;
    }
}

// A line's key: the text before its first '=' (none without one). The line is one of a
// LayoutLines, so it lies in a buffer of at least kLayoutMaxLine + 1 bytes (see InLine).
struct LineKey {
    const char* line;
    const char* eq;  // the first '=', or null
    size_t length;   // of the key
    LineKeyId id;

    explicit LineKey(const char* l)
        : line(l), eq(InLine(l, '=')), length(eq ? size_t(eq - l) : 0), id(eq ? Classify(l, length) : kKeyNone) {}
    // As "key=" at the start of the line.
    bool Is(LineKeyId k) const { return id == k; }
    // As LayoutReadInt's match: one more character after the '='.
    bool IsInt(LineKeyId k) const { return id == k && eq[1]; }
};

struct ColourKey {
    const char* key;
    size_t length;
    int32_t code;
};
template <size_t N>
constexpr ColourKey Ck(const char (&key)[N], int32_t code) {
    return ColourKey{key, N - 1, code};
}

// LayoutReadInt's reading of the value after a matched key.
void ReadIntValue(const LineKey& k, int32_t* out) {
    long v = 0;
    if (ScanLongs<true>(k.eq + 1, &v, 1) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
}

// Three components 0..255 as red + green * 256 + blue * 65536 (kInLine: as ScanLongs).
template <bool kInLine = false>
int32_t ReadColourValue(const char* value, int32_t* out) {
    long c[3] = {};
    if (ScanLongs<kInLine>(value, c, 3) != 3) return 0;
    if (c[0] < 0 || c[0] > 255 || c[1] < 0 || c[1] > 255 || c[2] < 0 || c[2] > 255) return 0;
    if (out) *out = int32_t(c[0] + c[1] * 256 + c[2] * 65536);
    return 1;
}

// A colour key's place: directly before a '=' with more after it.
bool ColourKeyAt(const char* line, const char* e, const char* key, size_t n) {
    return size_t(e - line) >= n && e[1] && e[-1] == key[n - 1] && SameBytes(e - n, key, n);
}

// LayoutReadColor from the line's first '=' on: the key's first place decides.
int32_t ReadColourAt(const char* line, const char* eq, const char* key, size_t n, int32_t* out) {
    for (const char* e = eq; e; e = std::strchr(e + 1, '='))
        if (ColourKeyAt(line, e, key, n)) return ReadColourValue(e + 1, out);
    return 0;
}

// The common colour keys in the order a line tries them; transparency is the last of those
// before the text key. None ends another, so at most one ends directly before any '='.
constexpr ColourKey kColourKeys[] = {
    Ck("textcolorRGB", kLkTextColor),   Ck("textcolorRGBdefault", kLkTextColorDefault),
    Ck("fillcolorRGB", kLkFillColor),   Ck("fillcolorRGBdefault", kLkFillColorDefault),
    Ck("fillcolor2RGB", kLkFillColor2), Ck("transparency", kLkTransparency),
    Ck("clr_scroll", kLkClrScroll),     Ck("clr_scrollsmall", kLkClrScrollSmall),
    Ck("clr_outlight", kLkClrOutLight), Ck("clr_outdark", kLkClrOutDark),
};
constexpr int32_t kColourKeyCount = int32_t(std::size(kColourKeys));
constexpr uint32_t kKeysBeforeText = (1u << 6) - 1;
constexpr size_t kShortestColourKey = 10;

// The colour keys by their last eight characters, hashed by a multiplier found once to put
// each distinct ending in a slot of its own: a sign is told apart by one look-up and one
// comparison of eight bytes.
struct ColourKeyTable {
    static constexpr int kBits = 6;
    uint64_t multiplier = 0;
    uint64_t tail[1 << kBits] = {};
    int8_t keys[1 << kBits][2] = {};  // the keys of the slot's ending, -1 after the last

    ColourKeyTable() {
        for (uint64_t m = 0x9E3779B97F4A7C15ull;; m += 2) {
            std::fill(&keys[0][0], &keys[0][0] + sizeof keys, int8_t(-1));
            bool perfect = true;
            for (int8_t c = 0; c < kColourKeyCount && perfect; ++c) {
                const ColourKey& ck = kColourKeys[c];
                const uint64_t t = Word(ck.key + ck.length - 8);
                const size_t s = Slot(m, t);
                if (keys[s][0] >= 0 && tail[s] != t) perfect = false;
                else if (keys[s][0] < 0) keys[s][0] = c, tail[s] = t;
                else if (keys[s][1] < 0) keys[s][1] = c;
                else perfect = false;
            }
            if (perfect) {
                multiplier = m;
                return;
            }
        }
    }
    static size_t Slot(uint64_t m, uint64_t w) { return size_t((w * m) >> (64 - kBits)); }
    // The colour key ending directly before e, a '=' with more after it; -1 for none.
    int32_t Before(const char* line, const char* e) const {
        if (size_t(e - line) < kShortestColourKey) return -1;
        const uint64_t w = Word(e - 8);
        const size_t s = Slot(multiplier, w);
        if (tail[s] != w) return -1;
        for (int8_t c : keys[s]) {
            if (c < 0) break;
            const ColourKey& ck = kColourKeys[c];
            if (size_t(e - line) >= ck.length && SameBytes(e - ck.length, ck.key, ck.length - 8)) return c;
        }
        return -1;
    }
};
const ColourKeyTable kColourKeyTable;

// Where each colour key first stands before a '=' with more after it: the first place
// decides, as LayoutReadColor's scan.
struct ColourPlaces {
    uint32_t found = 0;
    const char* at[kColourKeyCount];
    ColourPlaces(const char* line, const char* eq) {
        for (const char* e = eq; e; e = InLine(e + 1, '=')) {
            if (!e[1]) continue;
            const int32_t c = kColourKeyTable.Before(line, e);
            if (c >= 0 && !((found >> c) & 1)) {
                found |= 1u << c;
                at[c] = e;
            }
        }
    }
    // The first of the keys in mask, in their order, whose value reads.
    int32_t Read(uint32_t mask, int32_t* out) const {
        for (uint32_t m = found & mask; m; m &= m - 1) {
            const int32_t c = LowestSet(m);
            if (ReadColourValue<true>(at[c] + 1, out)) return c;
        }
        return -1;
    }
};

// As strcasecmp folds a letter.
int Folded(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// "l,t,r,b" or, with a '+' in rest, "l,t,w,h"; two numbers take the remembered size. A
// rectangle never turns inside out.
int32_t ReadRect(const char* value, const char* rest, int32_t w, int32_t h, int32_t out[4]) {
    long v[4] = {};
    const int n = ScanLongs<true>(value, v, 4);
    if (n < 2) return n < 0 ? 0 : n;
    int32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
    out[0] = b[0];
    out[1] = b[1];
    if (n < 4) {
        out[2] = b[0] + w;
        out[3] = b[1] + h;
    } else if (InLine(rest, '+')) {
        out[2] = b[0] + std::max(0, b[2]);
        out[3] = b[1] + std::max(0, b[3]);
    } else {
        out[2] = std::max(b[0], b[2]);
        out[3] = std::max(b[1], b[3]);
    }
    return n;
}

struct ParseState {
    bool dialog = false;
    bool dialogControl = false;
    int32_t row = 0;
    bool attempted = false, taken = false;
    int32_t trackFilter = -1, column = 0, variant = 0;
    bool badIdentity = false;
    int32_t w = 0, h = 0;
    int32_t lastBitmap = 0;
    int32_t xOffset = 0, yOffset = 0;

    void OpenSection() {
        const int32_t x = xOffset, y = yOffset;
        *this = ParseState{};
        xOffset = x;
        yOffset = y;
    }
};

// Decodes the common keys in their fixed order; false when the line holds none of them (or
// the value is unusable). Keys that begin the line are told apart by lk alone; the colour keys
// may stand anywhere before a '=', so they keep their places in the order.
bool DecodeKey(ParseState* st, const LineKey& lk, LayoutKey* k) {
    const char* line = lk.line;
    // The numbers cleared and the text emptied: every key that gives a text ends it itself.
    std::memset(k, 0, offsetof(LayoutKey, text));
    k->text[0] = 0;
    const char* value = lk.eq ? lk.eq + 1 : "";
    auto offsetRect = [&] {
        std::copy(k->raw, k->raw + 4, k->rect);
        k->rect[0] = LayoutClamp(int64_t(k->rect[0]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[2] = LayoutClamp(int64_t(k->rect[2]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[1] = LayoutClamp(int64_t(k->rect[1]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[3] = LayoutClamp(int64_t(k->rect[3]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
    };
    struct IntKey {
        int32_t code, lo, hi;
        bool clamp;  // else a value outside lo..hi changes nothing
    };
    // An integer key with a value: false when unreadable (the old value stays) or refused.
    auto readInt = [&](const IntKey& ik) {
        int32_t v = INT32_MIN;
        ReadIntValue(lk, &v);
        if (v == INT32_MIN) return false;
        if (!ik.clamp && (v < ik.lo || v > ik.hi)) return false;
        k->code = ik.code;
        k->value = LayoutClamp(v, ik.lo, ik.hi);
        return true;
    };
    // The keys that come before the colour keys.
    switch (lk.id) {
        case kKeyBbox:
            k->code = kLkBbox;
            k->count = ReadRect(value, line, st->w, st->h, k->raw);
            if (k->count < 2) return false;
            st->w = k->raw[2] - k->raw[0];
            st->h = k->raw[3] - k->raw[1];
            offsetRect();
            return true;
        case kKeyBbox2:
        case kKeyBbox3:
        case kKeyVbox: {
            k->code = lk.id == kKeyVbox ? kLkVbox : lk.id == kKeyBbox2 ? kLkBbox2 : kLkBbox3;
            long v[4] = {};
            const int n = ScanLongs<true>(value, v, 4);
            if (n < 2) return false;
            k->count = n;
            for (int i = 0; i < 4; ++i) k->raw[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
            offsetRect();
            return true;
        }
        case kKeyTextSize:
            if (lk.eq[1]) return readInt({kLkTextSize, 1, 3, false});
            break;
        case kKeyTextOptions:
            if (lk.eq[1]) return readInt({kLkTextOptions, 0, 3, true});
            break;
        default:
            break;
    }
    // No colour key stands before a line's first '='.
    if (!lk.eq) return false;
    const ColourPlaces colours(line, lk.eq);
    if (const int32_t c = colours.Read(kKeysBeforeText, &k->value); c >= 0) {
        k->code = kColourKeys[c].code;
        k->slot = st->lastBitmap;
        return true;
    }
    if (lk.Is(kKeyText)) {
        k->code = kLkText;
        // As LayoutReadQuoted(line, "text", ...): the line begins with "text=".
        if (value[0] == '"') {
            if (const char* close = InLine(value + 1, '"')) {
                const size_t len = std::min<size_t>(size_t(close - value - 1), sizeof k->text - 1);
                std::memcpy(k->text, value + 1, len);
                k->text[len] = 0;
                return true;
            }
        }
        if (lk.IsInt(kKeyText)) {
            int32_t v = 1;
            ReadIntValue(lk, &v);
            if (v == 0 && value[0] == '0') {
                k->textZero = 1;
                return true;
            }
        }
        return false;
    }
    if (const int32_t c = colours.Read(~kKeysBeforeText, &k->value); c >= 0) {
        k->code = kColourKeys[c].code;
        return true;
    }
    // The keys after them.
    switch (lk.id) {
        case kKeyFrames:
            if (lk.eq[1]) return readInt({kLkFrames, 0, 3, true});
            return false;
        case kKeyVisualGroup:
            if (lk.eq[1]) return readInt({kLkVisualGroup, -kLayoutMaxCoord, kLayoutMaxCoord, true});
            return false;
        case kKeyControlType:
            if (lk.eq[1]) return readInt({kLkControlType, 0, 2, false});
            return false;
        case kKeyYHide:
            if (lk.eq[1]) return readInt({kLkYHide, 0, kLayoutMaxSize, true});
            return false;
        default:
            break;
    }
    if (lk.Is(kKeyBitmap)) {
        k->code = kLkBitmap;
        k->slot = line[6] - '0';
        st->lastBitmap = k->slot;
        // As "%99s" reads the name before the first ',': the first word of at most 99
        // characters. A ',' or the end is no space, so the spaces before the word stop at them,
        // and the word ends at a space, a ',' or the end: no bound is compared per character.
        const char* from = value;
        while (IsSpace(*from)) ++from;
        // A line holds fewer than kLayoutMaxLine characters after the key, so the word does too.
        const size_t n = NameWordLength(from);
        // Nothing before the word's end is a ',': the first one is there or after a space.
        const char* comma = from[n] == ',' ? from + n : from[n] ? InLine(from + n, ',') : nullptr;
        std::memcpy(k->text, from, n);
        k->text[n] = 0;
        if (!n || !PlainNameInLine(from, n)) k->text[0] = 0;
        if (comma) {
            const int32_t n = ReadRect(comma + 1, comma + 1, st->w, st->h, k->raw);
            if (n >= 2) {
                k->hasRect = 1;
                k->count = n;
                std::copy(k->raw, k->raw + 4, k->rect);
                st->w = k->raw[2] - k->raw[0];
                st->h = k->raw[3] - k->raw[1];
            }
        }
        return true;
    }
    return false;
}

void ParseLine(const SctrlElement* table, LayoutMode* mode, ParseState* st, const char* line) {
    if (line[0] == '[') {
        st->OpenSection();
        const char* close = std::strrchr(line, ']');
        if (!close) return;
        char name[kLayoutMaxLine + 1];
        std::memcpy(name, line + 1, size_t(close - line - 1));
        name[close - line - 1] = 0;
        if (close - line - 1 == 6 && strcasecmp(name, "dialog") == 0) {
            st->dialog = true;
            st->xOffset = st->yOffset = 0;
            st->dialogControl = mode->OpenDialog();
        } else {
            st->row = mode->OpenSection(name);
        }
        return;
    }
    const LineKey lk(line);
    // The keys told apart by switches on the key's id: a traced build reports a switch over
    // small values without a report per case, where each comparison of a chain is one.
    switch (lk.id) {
        case kKeyXOffset:
        case kKeyYOffset: {
            if (!lk.eq[1]) break;
            int32_t v = INT32_MIN;
            ReadIntValue(lk, &v);
            if (v != INT32_MIN) (line[0] == 'x' ? st->xOffset : st->yOffset) = LayoutClamp(v, -kLayoutMaxCoord, kLayoutMaxCoord);
            return;
        }
        default:
            break;
    }
    LayoutKey key;
    if (st->dialog) {
        if (st->dialogControl && DecodeKey(st, lk, &key) && mode->Key(key)) return;
        mode->DialogLine(line);
        return;
    }
    if (!st->row) return;
    int32_t v = INT32_MIN;
    switch (lk.id) {
        case kKeyTrack:
            if (!lk.eq[1]) break;
            ReadIntValue(lk, &v);
            st->attempted = false;
            if (v == INT32_MIN) return;
            st->trackFilter = v;
            st->badIdentity = v < 0 || v > kLayoutMaxTrack;
            return;
        case kKeyColumn: {
            if (!lk.eq[1]) break;
            ReadIntValue(lk, &v);
            st->attempted = false;
            if (v == INT32_MIN) return;
            const int32_t columns = table ? std::max(1, table[st->row].columns) : INT32_MAX;
            st->column = v;
            st->badIdentity = v < 0 || v >= columns;
            return;
        }
        case kKeySkin:
            if (!lk.eq[1]) break;
            ReadIntValue(lk, &v);
            st->attempted = false;
            if (v != INT32_MIN) st->variant = v;
            return;
        default:
            break;
    }
    if (!st->attempted) {
        st->attempted = true;
        st->taken = !st->badIdentity && mode->Take(st->row, st->trackFilter, st->column, st->variant);
    }
    // Keys of a section without target still move the remembered size; only the rectangle
    // and bitmap keys change what the parse remembers.
    if (!st->taken && !kMovesSize[lk.id]) return;
    const bool decoded = DecodeKey(st, lk, &key);
    if (st->taken && decoded) mode->Key(key);
}

}  // namespace

int32_t LayoutClamp(int64_t v, int32_t lo, int32_t hi) {
    // v < lo ? lo : v > hi ? hi : v, by the signs of wide differences: a traced build pays for
    // every comparison, and a rectangle key clamps its numbers twice.
    const __int128 x = v;
    const __int128 over = x - hi;
    const __int128 capped = x - (over & ~(over >> 127));  // min(v, hi)
    const __int128 under = (x - lo) >> 127;               // all ones when v < lo
    return int32_t((__int128(lo) & under) | (capped & ~under));
}

int32_t SctrlElementIndexById(const SctrlElement* table, int32_t id) {
    if (!table) return 0;
    for (int32_t i = 1; table[i].elementId != 0; ++i)
        if (table[i].elementId == id) return i;
    return 0;
}

LayoutNameIndex::LayoutNameIndex(const char* const* names, int32_t count, bool foldCase) : m_FoldCase(foldCase) {
    size_t longest = 0;
    for (int32_t i = 0; i < count; ++i) longest = std::max(longest, std::strlen(names[i]));
    m_Start.assign(longest + 2, 0);
    for (int32_t i = 0; i < count; ++i) ++m_Start[std::strlen(names[i]) + 1];
    for (size_t n = 1; n < m_Start.size(); ++n) m_Start[n] += m_Start[n - 1];
    m_Names.resize(size_t(count));
    m_Index.resize(size_t(count));
    std::vector<int32_t> next(m_Start.begin(), m_Start.end() - 1);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = next[std::strlen(names[i])]++;
        m_Names[size_t(at)] = names[i];
        m_Index[size_t(at)] = i;
    }
    // The place where a length's names differ most: only the choice, never the answer, rests
    // on the C locale's folding.
    m_Probe.assign(longest + 1, 0);
    for (size_t n = 1; n <= longest; ++n) {
        size_t best = 0;
        for (size_t at = 0; at < n; ++at) {
            bool seen[256] = {};
            size_t kinds = 0;
            for (int32_t i = m_Start[n]; i < m_Start[n + 1]; ++i) {
                const unsigned char c = static_cast<unsigned char>(m_Names[size_t(i)][at]);
                const unsigned char f = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
                kinds += seen[f] ? 0 : 1;
                seen[f] = true;
            }
            if (kinds > best) {
                best = kinds;
                m_Probe[n] = uint8_t(std::min<size_t>(at, 255));
            }
        }
    }
}

int32_t LayoutNameIndex::Find(const char* name, size_t n) const {
    if (n + 1 >= m_Start.size()) return -1;
    if (!m_FoldCase) {
        for (int32_t i = m_Start[n], end = m_Start[n + 1]; i < end; ++i)
            if (SameBytes(m_Names[size_t(i)], name, n)) return m_Index[size_t(i)];
        return -1;
    }
    // Names of another length never compare equal, in any locale; one letter, folded as
    // strcasecmp folds it, rules out most of the rest.
    const size_t probe = m_Probe[n];
    const int letter = n ? Folded(name[probe]) : 0;
    for (int32_t i = m_Start[n], end = m_Start[n + 1]; i < end; ++i) {
        const char* candidate = m_Names[size_t(i)];
        if (n && Folded(candidate[probe]) != letter) continue;
        if (strcasecmp(candidate, name) == 0) return m_Index[size_t(i)];
    }
    return -1;
}

namespace {

// Each table's section names, indexed at the first lookup.
const LayoutNameIndex& SectionIndex(const SctrlElement* table) {
    static std::vector<std::pair<const SctrlElement*, std::unique_ptr<LayoutNameIndex>>> tables;
    for (const auto& t : tables)
        if (t.first == table) return *t.second;
    std::vector<const char*> names;
    for (int32_t i = 0; i == 0 || table[i].elementId != 0; ++i) names.push_back(table[i].section);
    tables.emplace_back(table, std::make_unique<LayoutNameIndex>(names.data(), int32_t(names.size())));
    return *tables.back().second;
}

}  // namespace

int32_t SctrlElementIndexByName(const SctrlElement* table, const char* name) {
    if (!table || !name) return 0;
    const int32_t i = SectionIndex(table).Find(name, std::strlen(name));
    return i > 0 ? i : 0;
}

int32_t SctrlElementCount(const SctrlElement* table) {
    if (!table) return 0;
    int32_t i = 1;
    while (table[i].elementId != 0) ++i;
    return i;
}

int32_t LayoutScanLongs(const char* text, long* values, int32_t count) { return ScanLongs<false>(text, values, count); }

int32_t LayoutReadInt(const char* line, const char* key, int32_t* out) {
    if (key[0] && line[0] != key[0]) return 0;
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=' || !line[n + 1]) return 0;
    long v = 0;
    if (LayoutScanLongs(line + n + 1, &v, 1) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
    return 1;
}

int32_t LayoutReadColor(const char* line, const char* key, int32_t* out) {
    const size_t n = std::strlen(key);
    return n ? ReadColourAt(line, std::strchr(line, '='), key, n, out) : 0;
}

LayoutLine::LayoutLine(const char* line) : m_Line(line), m_Eq(std::strchr(line, '=')) {
    for (const char* e = m_Eq; e; e = std::strchr(e + 1, '='))
        if (e[1]) {
            m_Signs[m_Count++] = e;
            if (e > line) {
                const unsigned char c = static_cast<unsigned char>(e[-1]);
                m_Ends[c >> 6] |= uint64_t(1) << (c & 63);
            }
        }
}

int32_t LayoutLine::ReadInt(std::string_view key, int32_t* out) const {
    // Without a '=' in the key, "key=" begins the line exactly when the key is the text before
    // the line's first '='.
    const size_t n = key.size();
    if (!m_Eq || size_t(m_Eq - m_Line) != n || !m_Eq[1] || !SameBytes(m_Line, key.data(), n)) return 0;
    long v = 0;
    if (LayoutScanLongs(m_Eq + 1, &v, 1) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
    return 1;
}

int32_t LayoutLine::ReadColor(std::string_view key, int32_t* out) const {
    const size_t n = key.size();
    if (!n) return 0;
    const unsigned char last = static_cast<unsigned char>(key[n - 1]);
    if (!((m_Ends[last >> 6] >> (last & 63)) & 1)) return 0;
    for (int32_t i = 0; i < m_Count; ++i)
        if (ColourKeyAt(m_Line, m_Signs[i], key.data(), n)) return ReadColourValue(m_Signs[i] + 1, out);
    return 0;
}

namespace {

// Over the program's own key lists: kept out of the fuzz builds' tracing.
KOR_UNTRACED std::vector<const char*> ChainNames(const LayoutKeyChain::Entry* entries, int32_t count,
                                                 std::vector<int32_t>* entry) {
    std::vector<const char*> names;
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].kind != LayoutKeyChain::kColour) {
            names.push_back(entries[i].key);
            entry->push_back(i);
        }
    return names;
}

}  // namespace

KOR_UNTRACED LayoutKeyChain::LayoutKeyChain(const Entry* entries, int32_t count)
    : m_Entries(entries),
      m_Names(ChainNames(entries, count, &m_NameEntry)),
      m_Index(m_Names.data(), int32_t(m_Names.size()), false) {
    for (int32_t i = 0; i < count && i < 64; ++i) {
        m_Lengths.push_back(std::strlen(entries[i].key));
        if (entries[i].kind == kColour && m_Lengths.back())
            m_ByLast[static_cast<unsigned char>(entries[i].key[m_Lengths.back() - 1])] |= uint64_t(1) << i;
    }
}

int32_t LayoutKeyChain::First(const LayoutLine& line, int32_t limit, int32_t* colour) const {
    // Keys are distinct, so only the entry of the line's own key can match as a key; the colour
    // entries before it are tried first.
    int32_t keyed = limit;
    if (const size_t n = line.KeyLength()) {
        const int32_t i = m_Index.Find(line.Text(), n);
        if (i >= 0) {
            const int32_t e = m_NameEntry[size_t(i)];
            if (e < limit && (m_Entries[e].kind == kBare || line.Equals()[1])) keyed = e;
        }
    }
    const uint64_t before = keyed >= 64 ? ~uint64_t(0) : (uint64_t(1) << keyed) - 1;
    // Each colour key's first place: the first place decides, as ReadColor's scan.
    uint64_t found = 0;
    const char* at[64];
    const char* const text = line.Text();
    for (int32_t s = 0; s < line.SignCount(); ++s) {
        const char* e = line.Sign(s);
        if (e == text) continue;
        for (uint64_t m = m_ByLast[static_cast<unsigned char>(e[-1])] & before & ~found; m; m &= m - 1) {
            const int c = LowestSet(m);
            const size_t n = m_Lengths[size_t(c)];
            if (size_t(e - text) >= n && SameBytes(e - n, m_Entries[c].key, n)) {
                found |= uint64_t(1) << c;
                at[c] = e;
            }
        }
    }
    for (uint64_t m = found; m; m &= m - 1) {
        const int c = LowestSet(m);
        if (ReadColourValue(at[c] + 1, colour)) return c;
    }
    return keyed < limit ? keyed : -1;
}

int32_t LayoutFindKey(const char* line, const char* const* keys, int32_t count) {
    const char* eq = std::strchr(line, '=');
    if (!eq || eq == line || !eq[1]) return -1;
    const size_t n = size_t(eq - line);
    for (int32_t i = 0; i < count; ++i)
        if (keys[i][0] == line[0] && std::strncmp(keys[i], line, n) == 0 && keys[i][n] == 0) return i;
    return -1;
}

int32_t LayoutReadQuoted(const char* line, const char* key, char* out, int32_t capacity) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=' || line[n + 1] != '"') return 0;
    const char* from = line + n + 2;
    const char* close = std::strchr(from, '"');
    if (!close) return 0;
    if (out && capacity > 0) {
        const size_t len = std::min<size_t>(size_t(close - from), size_t(capacity - 1));
        std::memcpy(out, from, len);
        out[len] = 0;
    }
    return 1;
}

bool LayoutPlainName(const char* name) {
    if (!name || !*name) return false;
    // One pass: it stops only at the end, a separator or a dot.
    for (const char* p = name;; ++p) {
        while (!kClasses.nameStop[static_cast<unsigned char>(*p)]) ++p;
        if (*p != '.') return *p == 0;
        if (p[1] == '.') return false;
    }
}

namespace {

// The bytes of w equal to '\r', '\n' or zero marked by their high bits: such a byte leaves a
// zero in w XOR it, and the lowest mark is exact (a false one only ever follows a true one).
uint64_t EndMarks(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t a = w ^ (kOnes * '\n'), b = w ^ (kOnes * '\r');
    return ((a - kOnes) & ~a & kHighs) | ((b - kOnes) & ~b & kHighs) | ((w - kOnes) & ~w & kHighs);
}

// Where the line at p ends: its first '\r', '\n' or zero, sixteen bytes a step. The copy of
// the text is followed by zeros, so no bound is compared; a traced build pays for every
// comparison, and this makes one a step.
const char* LineEnd(const char* p) {
    for (;; p += 16) {
        const uint64_t low = EndMarks(Word(p)), high = EndMarks(Word(p + 8));
        if (!(low | high)) continue;
        // The mark's byte without a choice between the words: no mark counts 64 zeros.
        const int a = TrailingZeros(low), b = TrailingZeros(high);
        return p + ((a + (b & -(a >> 6))) >> 3);
    }
}

}  // namespace

LayoutLines::LayoutLines() {
    ThreadSpare<Line>::Take(&m_Lines);
    ThreadSpare<char>::Take(&m_Text);
}

LayoutLines::~LayoutLines() {
    ThreadSpare<Line>::Leave(&m_Lines);
    ThreadSpare<char>::Leave(&m_Text);
}

void LayoutLines::Assign(const char* text, int32_t length) {
    m_Lines.clear();
    m_Text.clear();
    if (!text || length <= 0 || length >= kLayoutMaxBytes) return;
    // The text ends at its first zero byte; lines end at '\r' or '\n'.
    if (const void* zero = std::memchr(text, 0, size_t(length))) length = int32_t(static_cast<const char*>(zero) - text);
    // Each byte written once: the text copied, then only the zeros after it. The copy is split:
    // the zeros after it end its last line.
    m_Text.assign(text, text + length);
    m_Text.resize(size_t(length) + kLayoutMaxLine + 1);
    const char* const from = m_Text.data();
    const char* const stop = from + length;
    // A look-up used as a number is no comparison, where one tested is: a traced build pays
    // for every test, and these run for every line.
    auto is = [](const bool* cls, const char* c) { return size_t(cls[static_cast<unsigned char>(*c)]); };
    for (const char* p = from; p < stop;) {
        if (kClasses.lineBreak[static_cast<unsigned char>(*p)]) {
            ++p;
            continue;
        }
        const char* end = LineEnd(p);
        const unsigned char first = static_cast<unsigned char>(*p);
        // A comment counts as longer than any kept line: one test keeps the line.
        if ((size_t(end - p) | is(kClasses.comment, p) << 8) <= size_t(kLayoutMaxLine))
            m_Lines.push_back(Line{uint16_t(p - from), uint8_t(end - p), kClasses.opens[first], 0, 0});
        // The line's break, "\n", "\r" or a pair, passed without a test (the zeros after the text
        // are no break); longer runs go by the test above.
        p = end + is(kClasses.lineBreak, end);
        p += is(kClasses.lineBreak, p);
    }
    for (const Line& l : m_Lines) m_Text[size_t(l.at) + l.length] = 0;
    // Fewer lines than bytes, so every index fits.
    uint16_t skip = uint16_t(m_Lines.size());
    for (size_t i = m_Lines.size(); i-- > 0;) {
        m_Lines[i].skip = skip;
        // The line itself when it opens, by arithmetic.
        skip = uint16_t(skip + (uint16_t(i) - skip) * int(m_Lines[i].opens));
    }
}

void ParseLayoutLines(const LayoutLines& lines, const SctrlElement* table, LayoutMode* mode) {
    if (!mode) return;
    ParseState st;
    const size_t n = lines.m_Lines.size();
    for (size_t i = 0; i < n;) {
        const LayoutLines::Line& l = lines.m_Lines[i];
        // Outside the dialog section and the mode's sections only a section line and the
        // offsets (keys beginning with 'x' or 'y') change anything.
        if (!l.opens && !st.dialog && !st.row) {
            i = size_t(l.skip);
            continue;
        }
        ParseLine(table, mode, &st, lines.m_Text.data() + l.at);
        ++i;
    }
}

void ParseLayoutText(const char* text, int32_t length, const SctrlElement* table, LayoutMode* mode) {
    if (!text || !mode || length <= 0 || length >= kLayoutMaxBytes) return;
    ParseLayoutLines(LayoutLines(text, length), table, mode);
}

char* ReadLayoutFile(const char* path, int32_t* length) {
    if (length) *length = 0;
    if (!path || !length) return nullptr;
    plat::MmioHandle h = plat::MmioOpen(path, plat::kMmioRead);
    if (!h) return nullptr;
    char* text = nullptr;
    const int64_t size = plat::MmioSeek(h, 0, 2);
    if (size > 0 && size < kLayoutMaxBytes && plat::MmioSeek(h, 0, 0) == 0) {
        const int32_t n = int32_t(size);
        text = static_cast<char*>(MyGlobalAlloc(n + 1, kLayoutTextType));
        if (text && plat::MmioRead(h, text, n) == n) {
            text[n] = 0;
            *length = n;
        } else if (text) {
            MyGlobalFree(text, n + 1, kLayoutTextType);
            text = nullptr;
        }
    }
    plat::MmioClose(h);
    return text;
}

void FreeLayoutText(char* text, int32_t length) {
    if (text) MyGlobalFree(text, length + 1, kLayoutTextType);
}

}  // namespace controls
