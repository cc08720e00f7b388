#include "controls/SkinLayout.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Memory.h"
#include "platform/base/Mmio.h"

namespace controls {

namespace {

constexpr MemType kLayoutTextType = 12;

// A line's key: the text before its first '=' (none without one). Keys that must begin the
// line are compared with it, so every chain of them costs one search of the line.
struct LineKey {
    const char* line;
    const char* eq;  // the first '=', or null
    size_t length;   // of the key

    explicit LineKey(const char* l) : line(l), eq(std::strchr(l, '=')), length(eq ? size_t(eq - l) : 0) {}
    // As "key=" at the start of the line.
    bool Is(const char* key, size_t n) const { return eq && length == n && std::memcmp(line, key, n) == 0; }
    // As LayoutReadInt's match: one more character after the '='.
    bool IsInt(const char* key, size_t n) const { return Is(key, n) && eq[1]; }
};

template <size_t N>
bool Is(const LineKey& k, const char (&key)[N]) {
    return k.Is(key, N - 1);
}
template <size_t N>
bool IsInt(const LineKey& k, const char (&key)[N]) {
    return k.IsInt(key, N - 1);
}

// LayoutReadInt's reading of the value after a matched key.
void ReadIntValue(const LineKey& k, int32_t* out) {
    long v = 0;
    if (LayoutScanLongs(k.eq + 1, &v, 1) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
}

// LayoutReadColor from the line's first '=' on: key directly before a '=' with more after it.
int32_t ReadColourAt(const LineKey& lk, const char* key, size_t n, int32_t* out) {
    for (const char* e = lk.eq; e; e = std::strchr(e + 1, '=')) {
        if (size_t(e - lk.line) < n || !e[1] || e[-1] != key[n - 1] || std::memcmp(e - n, key, n) != 0) continue;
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
    if (Is(lk, "bbox")) {
        k->code = kLkBbox;
        k->count = ReadRect(value, line, st->w, st->h, k->raw);
        if (k->count < 2) return false;
        st->w = k->raw[2] - k->raw[0];
        st->h = k->raw[3] - k->raw[1];
        offsetRect();
        return true;
    }
    if (Is(lk, "bbox2") || Is(lk, "bbox3") || Is(lk, "vbox")) {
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
        const char* key;
        size_t length;
        int32_t code, lo, hi;
        bool clamp;  // else a value outside lo..hi changes nothing
    };
    auto readInt = [&](const IntKey& ik) -> int {
        if (!lk.IsInt(ik.key, ik.length)) return 0;
        int32_t v = INT32_MIN;
        ReadIntValue(lk, &v);
        if (v == INT32_MIN) return -1;  // unreadable: the old value stays
        if (!ik.clamp && (v < ik.lo || v > ik.hi)) return -1;
        k->code = ik.code;
        k->value = LayoutClamp(v, ik.lo, ik.hi);
        return 1;
    };
    static const IntKey kInts[] = {
        {"textsize", 8, kLkTextSize, 1, 3, false},
        {"textoptions", 11, kLkTextOptions, 0, 3, true},
    };
    for (const IntKey& ik : kInts)
        if (int r = readInt(ik)) return r > 0;
    // No colour key stands before a line's first '='.
    if (!lk.eq) return false;
    struct ColourKey {
        const char* key;
        size_t length;
        int32_t code;
    };
    static const ColourKey kColours[] = {
        {"textcolorRGB", 12, kLkTextColor},         {"textcolorRGBdefault", 19, kLkTextColorDefault},
        {"fillcolorRGB", 12, kLkFillColor},         {"fillcolorRGBdefault", 19, kLkFillColorDefault},
        {"fillcolor2RGB", 13, kLkFillColor2},       {"transparency", 12, kLkTransparency},
    };
    for (const ColourKey& ck : kColours)
        if (ReadColourAt(lk, ck.key, ck.length, &k->value)) {
            k->code = ck.code;
            k->slot = st->lastBitmap;
            return true;
        }
    if (Is(lk, "text")) {
        k->code = kLkText;
        if (LayoutReadQuoted(line, "text", k->text, int32_t(sizeof k->text))) return true;
        if (IsInt(lk, "text")) {
            int32_t v = 1;
            ReadIntValue(lk, &v);
            if (v == 0 && value[0] == '0') {
                k->textZero = 1;
                return true;
            }
        }
        return false;
    }
    static const ColourKey kScroll[] = {
        {"clr_scroll", 10, kLkClrScroll}, {"clr_scrollsmall", 15, kLkClrScrollSmall},
        {"clr_outlight", 12, kLkClrOutLight}, {"clr_outdark", 11, kLkClrOutDark},
    };
    for (const ColourKey& ck : kScroll)
        if (ReadColourAt(lk, ck.key, ck.length, &k->value)) {
            k->code = ck.code;
            return true;
        }
    static const IntKey kLater[] = {
        {"frames", 6, kLkFrames, 0, 3, true},
        {"visualgroup", 11, kLkVisualGroup, -kLayoutMaxCoord, kLayoutMaxCoord, true},
        {"controltype", 11, kLkControlType, 0, 2, false},
        {"y_hide", 6, kLkYHide, 0, kLayoutMaxSize, true},
    };
    for (const IntKey& ik : kLater)
        if (int r = readInt(ik)) return r > 0;
    if (lk.length == 7 && std::memcmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '7') {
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
    if (IsInt(lk, "x_offset") || IsInt(lk, "y_offset")) {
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
    if (IsInt(lk, "track")) {
        ReadIntValue(lk, &v);
        st->attempted = false;
        if (v == INT32_MIN) return;
        st->trackFilter = v;
        st->badIdentity = v < 0 || v > kLayoutMaxTrack;
        return;
    }
    if (IsInt(lk, "column")) {
        ReadIntValue(lk, &v);
        st->attempted = false;
        if (v == INT32_MIN) return;
        const int32_t columns = table ? std::max(1, table[st->row].columns) : INT32_MAX;
        st->column = v;
        st->badIdentity = v < 0 || v >= columns;
        return;
    }
    if (IsInt(lk, "skin")) {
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

int32_t SctrlElementIndexByName(const SctrlElement* table, const char* name) {
    if (!table || !name) return 0;
    const int first = Folded(name[0]);
    if (strcasecmp(table[0].section, name) == 0) return 0;
    for (int32_t i = 1; table[i].elementId != 0; ++i)
        if (Folded(table[i].section[0]) == first && strcasecmp(table[i].section, name) == 0) return i;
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
        if (*p < '0' || *p > '9') return done;
        // Out of range: the nearest end of long, as the C library's conversion gives.
        constexpr unsigned long kMagnitudeMax = static_cast<unsigned long>(LONG_MAX) + 1;
        unsigned long magnitude = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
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
    const LineKey lk(line);
    return n ? ReadColourAt(lk, key, n, out) : 0;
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
