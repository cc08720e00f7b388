#include "controls/SkinLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/Memory.h"
#include "platform/base/Mmio.h"

namespace controls {

namespace {

constexpr MemType kLayoutTextType = 12;

// A line is held against every key of the chain: most differ at the first letter, which is
// checked before the string calls.
bool KeyIs(const char* line, const char* key) {
    if (key[0] && line[0] != key[0]) return false;
    const size_t n = std::strlen(key);
    return std::strncmp(line, key, n) == 0 && line[n] == '=';
}

// As strcasecmp folds a letter.
int Folded(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// "l,t,r,b" or, with a '+' in rest, "l,t,w,h"; two numbers take the remembered size. A
// rectangle never turns inside out.
int32_t ReadRect(const char* value, const char* format, const char* rest, int32_t w, int32_t h, int32_t out[4]) {
    long v[4] = {};
    const int n = std::sscanf(value, format, &v[0], &v[1], &v[2], &v[3]);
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
// the value is unusable).
bool DecodeKey(ParseState* st, const char* line, LayoutKey* k) {
    *k = LayoutKey{};
    const char* eq = std::strchr(line, '=');
    const char* value = eq ? eq + 1 : "";
    auto offsetRect = [&] {
        std::copy(k->raw, k->raw + 4, k->rect);
        k->rect[0] = LayoutClamp(int64_t(k->rect[0]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[2] = LayoutClamp(int64_t(k->rect[2]) + st->xOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[1] = LayoutClamp(int64_t(k->rect[1]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
        k->rect[3] = LayoutClamp(int64_t(k->rect[3]) + st->yOffset, -kLayoutMaxCoord, kLayoutMaxCoord);
    };
    if (KeyIs(line, "bbox")) {
        k->code = kLkBbox;
        k->count = ReadRect(value, "%ld,%ld,%ld,%ld", line, st->w, st->h, k->raw);
        if (k->count < 2) return false;
        st->w = k->raw[2] - k->raw[0];
        st->h = k->raw[3] - k->raw[1];
        offsetRect();
        return true;
    }
    if (KeyIs(line, "bbox2") || KeyIs(line, "bbox3") || KeyIs(line, "vbox")) {
        k->code = line[0] == 'v' ? kLkVbox : line[4] == '2' ? kLkBbox2 : kLkBbox3;
        long v[4] = {};
        const int n = std::sscanf(value, k->code == kLkVbox ? "%ld, %ld, %ld, %ld" : "%ld,%ld,%ld,%ld", &v[0], &v[1],
                                  &v[2], &v[3]);
        if (n < 2) return false;
        k->count = n;
        for (int i = 0; i < 4; ++i) k->raw[i] = LayoutClamp(v[i], -kLayoutMaxCoord, kLayoutMaxCoord);
        offsetRect();
        return true;
    }
    struct IntKey {
        const char* key;
        int32_t code, lo, hi;
        bool clamp;  // else a value outside lo..hi changes nothing
    };
    static const IntKey kInts[] = {
        {"textsize", kLkTextSize, 1, 3, false},
        {"textoptions", kLkTextOptions, 0, 3, true},
    };
    auto readInt = [&](const IntKey& ik) -> int {
        int32_t v = INT32_MIN;
        if (!LayoutReadInt(line, ik.key, &v)) return 0;
        if (v == INT32_MIN) return -1;  // unreadable: the old value stays
        if (!ik.clamp && (v < ik.lo || v > ik.hi)) return -1;
        k->code = ik.code;
        k->value = LayoutClamp(v, ik.lo, ik.hi);
        return 1;
    };
    for (const IntKey& ik : kInts)
        if (int r = readInt(ik)) return r > 0;
    struct ColourKey {
        const char* key;
        int32_t code;
    };
    static const ColourKey kColours[] = {
        {"textcolorRGB", kLkTextColor},         {"textcolorRGBdefault", kLkTextColorDefault},
        {"fillcolorRGB", kLkFillColor},         {"fillcolorRGBdefault", kLkFillColorDefault},
        {"fillcolor2RGB", kLkFillColor2},       {"transparency", kLkTransparency},
    };
    for (const ColourKey& ck : kColours)
        if (LayoutReadColor(line, ck.key, &k->value)) {
            k->code = ck.code;
            k->slot = st->lastBitmap;
            return true;
        }
    if (KeyIs(line, "text")) {
        k->code = kLkText;
        if (LayoutReadQuoted(line, "text", k->text, int32_t(sizeof k->text))) return true;
        int32_t v = 1;
        if (LayoutReadInt(line, "text", &v) && v == 0 && value[0] == '0') {
            k->textZero = 1;
            return true;
        }
        return false;
    }
    static const ColourKey kScroll[] = {
        {"clr_scroll", kLkClrScroll}, {"clr_scrollsmall", kLkClrScrollSmall},
        {"clr_outlight", kLkClrOutLight}, {"clr_outdark", kLkClrOutDark},
    };
    for (const ColourKey& ck : kScroll)
        if (LayoutReadColor(line, ck.key, &k->value)) {
            k->code = ck.code;
            return true;
        }
    static const IntKey kLater[] = {
        {"frames", kLkFrames, 0, 3, true},
        {"visualgroup", kLkVisualGroup, -kLayoutMaxCoord, kLayoutMaxCoord, true},
        {"controltype", kLkControlType, 0, 2, false},
        {"y_hide", kLkYHide, 0, kLayoutMaxSize, true},
    };
    for (const IntKey& ik : kLater)
        if (int r = readInt(ik)) return r > 0;
    if (std::strncmp(line, "bitmap", 6) == 0 && line[6] >= '0' && line[6] <= '7' && line[7] == '=') {
        k->code = kLkBitmap;
        k->slot = line[6] - '0';
        st->lastBitmap = k->slot;
        const char* comma = std::strchr(value, ',');
        char name[kLayoutMaxLine + 1] = {};
        std::memcpy(name, value, std::min<size_t>(comma ? size_t(comma - value) : std::strlen(value), kLayoutMaxLine));
        if (std::sscanf(name, "%99s", k->text) != 1 || !LayoutPlainName(k->text)) k->text[0] = 0;
        if (comma) {
            const int32_t n = ReadRect(comma + 1, "%ld, %ld, %ld, %ld", comma + 1, st->w, st->h, k->raw);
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
        char name[kLayoutMaxLine + 1] = {};
        std::memcpy(name, line + 1, size_t(close - line - 1));
        if (strcasecmp(name, "dialog") == 0) {
            st->dialog = true;
            st->xOffset = st->yOffset = 0;
            st->dialogControl = mode->OpenDialog();
        } else {
            st->row = mode->OpenSection(name);
        }
        return;
    }
    int32_t v = INT32_MIN;
    if (LayoutReadInt(line, "x_offset", &v) || LayoutReadInt(line, "y_offset", &v)) {
        if (v != INT32_MIN) (line[0] == 'x' ? st->xOffset : st->yOffset) = LayoutClamp(v, -kLayoutMaxCoord, kLayoutMaxCoord);
        return;
    }
    LayoutKey key;
    if (st->dialog) {
        if (st->dialogControl && DecodeKey(st, line, &key) && mode->Key(key)) return;
        mode->DialogLine(line);
        return;
    }
    if (!st->row) return;
    v = INT32_MIN;
    if (LayoutReadInt(line, "track", &v)) {
        st->attempted = false;
        if (v == INT32_MIN) return;
        st->trackFilter = v;
        st->badIdentity = v < 0 || v > kLayoutMaxTrack;
        return;
    }
    if (LayoutReadInt(line, "column", &v)) {
        st->attempted = false;
        if (v == INT32_MIN) return;
        const int32_t columns = table ? std::max(1, table[st->row].columns) : INT32_MAX;
        st->column = v;
        st->badIdentity = v < 0 || v >= columns;
        return;
    }
    if (LayoutReadInt(line, "skin", &v)) {
        st->attempted = false;
        if (v != INT32_MIN) st->variant = v;
        return;
    }
    if (!st->attempted) {
        st->attempted = true;
        st->taken = !st->badIdentity && mode->Take(st->row, st->trackFilter, st->column, st->variant);
    }
    // Keys of a section without target still move the remembered size.
    const bool decoded = DecodeKey(st, line, &key);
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

int32_t LayoutReadInt(const char* line, const char* key, int32_t* out) {
    if (key[0] && line[0] != key[0]) return 0;
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != '=' || !line[n + 1]) return 0;
    long v = 0;
    if (std::sscanf(line + n + 1, "%ld", &v) == 1 && out) *out = LayoutClamp(v, -kLayoutMaxCoord * 4, kLayoutMaxCoord * 4);
    return 1;
}

int32_t LayoutReadColor(const char* line, const char* key, int32_t* out) {
    const size_t n = std::strlen(key);
    for (const char* p = std::strstr(line, key); p; p = std::strstr(p + 1, key)) {
        if (p[n] != '=' || !p[n + 1]) continue;
        long r = 0, g = 0, b = 0;
        if (std::sscanf(p + n + 1, "%ld,%ld,%ld", &r, &g, &b) != 3) return 0;
        if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return 0;
        if (out) *out = int32_t(r + g * 256 + b * 65536);
        return 1;
    }
    return 0;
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
    int32_t i = 0;
    while (i < length) {
        if (text[i] == '\0') break;
        if (text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < length && text[end] && text[end] != '\r' && text[end] != '\n') ++end;
        if (text[i] != ';' && end - i <= kLayoutMaxLine) {
            char line[kLayoutMaxLine + 1] = {};
            std::memcpy(line, text + i, size_t(end - i));
            ParseLine(table, mode, &st, line);
        }
        i = end;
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
