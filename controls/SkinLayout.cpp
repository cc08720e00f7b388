#include "controls/SkinLayout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <utility>
#include <vector>

#include "core/Memory.h"
#include "platform/base/Mmio.h"

namespace controls {

namespace {

constexpr MemType kLayoutTextType = 12;

// The keys that must begin a line, told apart by one lookup per line.
enum LineKeyId : uint8_t {
    kKeyNone, kKeyXOffset, kKeyYOffset, kKeyTrack, kKeyColumn, kKeySkin, kKeyBbox, kKeyBbox2, kKeyBbox3,
    kKeyVbox, kKeyTextSize, kKeyTextOptions, kKeyText, kKeyFrames, kKeyVisualGroup, kKeyControlType, kKeyYHide,
    kKeyBitmap,
};

struct KeyName {
    const char* name;
    LineKeyId id;
};

template <size_t N>
LineKeyId Find(const char* key, size_t n, const KeyName (&names)[N]) {
    for (const KeyName& k : names)
        if (k.name[0] == key[0] && std::memcmp(k.name, key, n) == 0) return k.id;
    return kKeyNone;
}

LineKeyId Classify(const char* key, size_t n) {
    static const KeyName k4[] = {{"skin", kKeySkin}, {"bbox", kKeyBbox}, {"vbox", kKeyVbox}, {"text", kKeyText}};
    static const KeyName k5[] = {{"track", kKeyTrack}, {"bbox2", kKeyBbox2}, {"bbox3", kKeyBbox3}};
    static const KeyName k6[] = {{"column", kKeyColumn}, {"frames", kKeyFrames}, {"y_hide", kKeyYHide}};
    static const KeyName k8[] = {{"x_offset", kKeyXOffset}, {"y_offset", kKeyYOffset}, {"textsize", kKeyTextSize}};
    static const KeyName k11[] = {
        {"textoptions", kKeyTextOptions}, {"visualgroup", kKeyVisualGroup}, {"controltype", kKeyControlType}};
    switch (n) {
        case 4: return Find(key, n, k4);
        case 5: return Find(key, n, k5);
        case 6: return Find(key, n, k6);
        case 7: return std::memcmp(key, "bitmap", 6) == 0 && key[6] >= '0' && key[6] <= '7' ? kKeyBitmap : kKeyNone;
        case 8: return Find(key, n, k8);
        case 11: return Find(key, n, k11);
        default: return kKeyNone;
    }
}

// A line's key: the text before its first '=' (none without one).
struct LineKey {
    const char* line;
    const char* eq;  // the first '=', or null
    size_t length;   // of the key
    LineKeyId id;

    explicit LineKey(const char* l)
        : line(l), eq(std::strchr(l, '=')), length(eq ? size_t(eq - l) : 0), id(eq ? Classify(l, length) : kKeyNone) {}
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
    if (LayoutScanLongs(k.eq + 1, &v, 1) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
}

// LayoutReadColor from the line's first '=' on: key directly before a '=' with more after it.
int32_t ReadColourAt(const char* line, const char* eq, const char* key, size_t n, int32_t* out) {
    for (const char* e = eq; e; e = std::strchr(e + 1, '=')) {
        if (size_t(e - line) < n || !e[1] || e[-1] != key[n - 1] || std::memcmp(e - n, key, n) != 0) continue;
        long c[3] = {};
        if (LayoutScanLongs(e + 1, c, 3) != 3) return 0;
        if (c[0] < 0 || c[0] > 255 || c[1] < 0 || c[1] > 255 || c[2] < 0 || c[2] > 255) return 0;
        if (out) *out = int32_t(c[0] + c[1] * 256 + c[2] * 65536);
        return 1;
    }
    return 0;
}

// As strcasecmp folds a letter.
int Folded(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// "l,t,r,b" or, with a '+' in rest, "l,t,w,h"; two numbers take the remembered size. A
// rectangle never turns inside out.
int32_t ReadRect(const char* value, const char* rest, int32_t w, int32_t h, int32_t out[4]) {
    long v[4] = {};
    const int n = LayoutScanLongs(value, v, 4);
    if (n < 2) return n < 0 ? 0 : n;
    int32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
    out[0] = b[0];
    out[1] = b[1];
    if (n < 4) {
        out[2] = b[0] + w;
        out[3] = b[1] + h;
    } else if (std::strchr(rest, '+')) {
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
    *k = LayoutKey{};
    const char* value = lk.eq ? lk.eq + 1 : "";
    auto offsetRect = [&] {
        std::copy(k->raw, k->raw + 4, k->rect);
        k->rect[0] = LayoutClamp(int64_t(k->rect[0]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[2] = LayoutClamp(int64_t(k->rect[2]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[1] = LayoutClamp(int64_t(k->rect[1]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[3] = LayoutClamp(int64_t(k->rect[3]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
    };
    if (lk.Is(kKeyBbox)) {
        k->code = kLkBbox;
        k->count = ReadRect(value, line, st->w, st->h, k->raw);
        if (k->count < 2) return false;
        st->w = k->raw[2] - k->raw[0];
        st->h = k->raw[3] - k->raw[1];
        offsetRect();
        return true;
    }
    if (lk.Is(kKeyBbox2) || lk.Is(kKeyBbox3) || lk.Is(kKeyVbox)) {
        k->code = line[0] == 'v' ? kLkVbox : line[4] == '2' ? kLkBbox2 : kLkBbox3;
        long v[4] = {};
        const int n = LayoutScanLongs(value, v, 4);
        if (n < 2) return false;
        k->count = n;
        for (int i = 0; i < 4; ++i) k->raw[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
        offsetRect();
        return true;
    }
    struct IntKey {
        LineKeyId key;
        int32_t code, lo, hi;
        bool clamp;  // else a value outside lo..hi changes nothing
    };
    auto readInt = [&](const IntKey& ik) -> int {
        if (!lk.IsInt(ik.key)) return 0;
        int32_t v = INT32_MIN;
        ReadIntValue(lk, &v);
        if (v == INT32_MIN) return -1;  // unreadable: the old value stays
        if (!ik.clamp && (v < ik.lo || v > ik.hi)) return -1;
        k->code = ik.code;
        k->value = LayoutClamp(v, ik.lo, ik.hi);
        return 1;
    };
    static const IntKey kInts[] = {
        {kKeyTextSize, kLkTextSize, 1, 3, false},
        {kKeyTextOptions, kLkTextOptions, 0, 3, true},
    };
    for (const IntKey& ik : kInts)
        if (int r = readInt(ik)) return r > 0;
    static const ColourKey kColours[] = {
        Ck("textcolorRGB", kLkTextColor),         Ck("textcolorRGBdefault", kLkTextColorDefault),
        Ck("fillcolorRGB", kLkFillColor),         Ck("fillcolorRGBdefault", kLkFillColorDefault),
        Ck("fillcolor2RGB", kLkFillColor2),       Ck("transparency", kLkTransparency),
    };
    static const ColourKey kScroll[] = {
        Ck("clr_scroll", kLkClrScroll), Ck("clr_scrollsmall", kLkClrScrollSmall),
        Ck("clr_outlight", kLkClrOutLight), Ck("clr_outdark", kLkClrOutDark),
    };
    // No colour key stands before a line's first '='; when no '=' follows a character some key
    // ends in, none of them is looked for.
    if (!lk.eq) return false;
    static const auto kColourEnds = [] {
        std::array<bool, 256> ends{};
        for (const ColourKey& ck : kColours) ends[static_cast<unsigned char>(ck.key[ck.length - 1])] = true;
        for (const ColourKey& ck : kScroll) ends[static_cast<unsigned char>(ck.key[ck.length - 1])] = true;
        return ends;
    }();
    bool colours = false;
    for (const char* e = lk.eq; e && !colours; e = std::strchr(e + 1, '='))
        colours = e > line && kColourEnds[static_cast<unsigned char>(e[-1])];
    for (const ColourKey& ck : kColours)
        if (colours && ReadColourAt(lk.line, lk.eq, ck.key, ck.length, &k->value)) {
            k->code = ck.code;
            k->slot = st->lastBitmap;
            return true;
        }
    if (lk.Is(kKeyText)) {
        k->code = kLkText;
        if (LayoutReadQuoted(line, "text", k->text, int32_t(sizeof k->text))) return true;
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
    for (const ColourKey& ck : kScroll)
        if (colours && ReadColourAt(lk.line, lk.eq, ck.key, ck.length, &k->value)) {
            k->code = ck.code;
            return true;
        }
    static const IntKey kLater[] = {
        {kKeyFrames, kLkFrames, 0, 3, true},
        {kKeyVisualGroup, kLkVisualGroup, -kLayoutMaxCoord, kLayoutMaxCoord, true},
        {kKeyControlType, kLkControlType, 0, 2, false},
        {kKeyYHide, kLkYHide, 0, kLayoutMaxSize, true},
    };
    for (const IntKey& ik : kLater)
        if (int r = readInt(ik)) return r > 0;
    if (lk.Is(kKeyBitmap)) {
        k->code = kLkBitmap;
        k->slot = line[6] - '0';
        st->lastBitmap = k->slot;
        const char* comma = std::strchr(value, ',');
        // As "%99s" reads the name: the first word of at most 99 characters.
        const char* end = comma ? comma : value + std::strlen(value);
        const char* from = value;
        while (from < end && std::isspace(static_cast<unsigned char>(*from))) ++from;
        size_t n = 0;
        while (from + n < end && n < size_t(kLayoutMaxLine) && !std::isspace(static_cast<unsigned char>(from[n]))) ++n;
        std::memcpy(k->text, from, n);
        k->text[n] = 0;
        if (!n || !LayoutPlainName(k->text)) k->text[0] = 0;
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
        if (strcasecmp(name, "dialog") == 0) {
            st->dialog = true;
            st->xOffset = st->yOffset = 0;
            st->dialogControl = mode->OpenDialog();
        } else {
            st->row = mode->OpenSection(name);
        }
        return;
    }
    const LineKey lk(line);
    if (lk.IsInt(kKeyXOffset) || lk.IsInt(kKeyYOffset)) {
        int32_t v = INT32_MIN;
        ReadIntValue(lk, &v);
        if (v != INT32_MIN) (line[0] == 'x' ? st->xOffset : st->yOffset) = LayoutClamp(v, -kLayoutMaxCoord, kLayoutMaxCoord);
        return;
    }
    LayoutKey key;
    if (st->dialog) {
        if (st->dialogControl && DecodeKey(st, lk, &key) && mode->Key(key)) return;
        mode->DialogLine(line);
        return;
    }
    if (!st->row) return;
    int32_t v = INT32_MIN;
    if (lk.IsInt(kKeyTrack)) {
        ReadIntValue(lk, &v);
        st->attempted = false;
        if (v == INT32_MIN) return;
        st->trackFilter = v;
        st->badIdentity = v < 0 || v > kLayoutMaxTrack;
        return;
    }
    if (lk.IsInt(kKeyColumn)) {
        ReadIntValue(lk, &v);
        st->attempted = false;
        if (v == INT32_MIN) return;
        const int32_t columns = table ? std::max(1, table[st->row].columns) : INT32_MAX;
        st->column = v;
        st->badIdentity = v < 0 || v >= columns;
        return;
    }
    if (lk.IsInt(kKeySkin)) {
        ReadIntValue(lk, &v);
        st->attempted = false;
        if (v != INT32_MIN) st->variant = v;
        return;
    }
    if (!st->attempted) {
        st->attempted = true;
        st->taken = !st->badIdentity && mode->Take(st->row, st->trackFilter, st->column, st->variant);
    }
    // Keys of a section without target still move the remembered size.
    const bool decoded = DecodeKey(st, lk, &key);
    if (st->taken && decoded) mode->Key(key);
}

}  // namespace

int32_t LayoutClamp(int64_t v, int32_t lo, int32_t hi) {
    return int32_t(v < lo ? lo : v > hi ? hi : v);
}

int32_t SctrlElementIndexById(const SctrlElement* table, int32_t id) {
    if (!table) return 0;
    for (int32_t i = 1; table[i].elementId != 0; ++i)
        if (table[i].elementId == id) return i;
    return 0;
}

namespace {

// The lengths of a table's section names, measured once per table: names of another length
// never compare equal, in any locale, so most rows are passed over without folding a letter.
const std::vector<uint8_t>& SectionLengths(const SctrlElement* table) {
    static std::vector<std::pair<const SctrlElement*, std::vector<uint8_t>>> tables;
    for (const auto& t : tables)
        if (t.first == table) return t.second;
    std::vector<uint8_t> lengths;
    for (int32_t i = 0; i == 0 || table[i].elementId != 0; ++i)
        lengths.push_back(uint8_t(strnlen(table[i].section, sizeof table[i].section)));
    tables.emplace_back(table, std::move(lengths));
    return tables.back().second;
}

}  // namespace

int32_t SctrlElementIndexByName(const SctrlElement* table, const char* name) {
    if (!table || !name) return 0;
    const int first = Folded(name[0]);
    if (strcasecmp(table[0].section, name) == 0) return 0;
    const std::vector<uint8_t>& lengths = SectionLengths(table);
    const size_t n = std::strlen(name);
    for (int32_t i = 1; table[i].elementId != 0; ++i)
        if (lengths[size_t(i)] == n && Folded(table[i].section[0]) == first && strcasecmp(table[i].section, name) == 0)
            return i;
    return 0;
}

int32_t SctrlElementCount(const SctrlElement* table) {
    if (!table) return 0;
    int32_t i = 1;
    while (table[i].elementId != 0) ++i;
    return i;
}

int32_t LayoutScanLongs(const char* text, long* values, int32_t count) {
    const char* p = text;
    int32_t done = 0;
    for (; done < count; ++done) {
        if (done) {
            // The ',' of the format: the next character itself.
            if (*p != ',') return done;
            ++p;
        }
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) return done ? done : -1;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        if (unsigned(*p - '0') > 9) return done;
        // Out of range: the nearest end of long, as the C library's conversion gives.
        constexpr unsigned long kMagnitudeMax = static_cast<unsigned long>(LONG_MAX) + 1;
        unsigned long magnitude = 0;
        for (; unsigned(*p - '0') <= 9; ++p)
            magnitude = magnitude > (kMagnitudeMax - unsigned(*p - '0')) / 10 ? kMagnitudeMax
                                                                              : magnitude * 10 + unsigned(*p - '0');
        values[done] = negative ? (magnitude == kMagnitudeMax ? LONG_MIN : -long(magnitude))
                                : (magnitude >= kMagnitudeMax ? LONG_MAX : long(magnitude));
    }
    return done;
}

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
    if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
    return std::strstr(name, "..") == nullptr;
}

void ParseLayoutText(const char* text, int32_t length, const SctrlElement* table, LayoutMode* mode) {
    if (!text || !mode || length <= 0 || length >= kLayoutMaxBytes) return;
    ParseState st;
    // The text ends at its first zero byte. Lines end at '\r' or '\n'; the next of each is
    // looked up only once the reading has passed the last one found.
    if (const void* zero = std::memchr(text, 0, size_t(length))) length = int32_t(static_cast<const char*>(zero) - text);
    const char* const stop = text + length;
    const char* cr = text - 1;
    const char* lf = text - 1;
    auto next = [stop](const char* from, char c) {
        const void* at = std::memchr(from, c, size_t(stop - from));
        return at ? static_cast<const char*>(at) : stop;
    };
    for (const char* p = text; p < stop;) {
        if (*p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        if (cr < p) cr = next(p, '\r');
        if (lf < p) lf = next(p, '\n');
        const char* end = std::min(cr, lf);
        if (*p != ';' && end - p <= kLayoutMaxLine) {
            char line[kLayoutMaxLine + 1];
            std::memcpy(line, p, size_t(end - p));
            line[end - p] = 0;
            ParseLine(table, mode, &st, line);
        }
        p = end;
    }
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
