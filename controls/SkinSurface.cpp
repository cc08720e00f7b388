/*
 * Looks up values in the skin's ini file and cuts pictures out of larger ones. Each lookup builds
 * the file path afresh, reads the text twice to learn whether the key exists, then splits it into
 * four bounded integers. The rectangle and colour readers are built on that four-number reader and
 * add only an offset or a range check. The picture cutter is separate: it checks the source,
 * assembles a complete packed picture in memory and hands it to the target in one call. Nothing is
 * cached between calls.
 */
#include "controls/SkinSurface.h"

#include "controls/DIB.h"
#include "controls/services/SkinService.h"
#include "platform/base/Ini.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace controls {

namespace {

constexpr int kValueChars = 128;

// The path of the ini file, or an empty string when no bitmap folder is set; ReadValue takes the
// empty string as a missing key.
std::string SurfaceFile() {
    char folder[512] = {};
    svc::skins::GetBitmapsFolder(folder, int32_t(sizeof folder));
    folder[sizeof folder - 1] = 0;
    if (!folder[0]) return {};
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + "Surface.ini";
}

// Reads the value; false when the key is missing. Two reads with different defaults tell a
// missing key from one that holds the default's text.
bool ReadValue(const char* section, const char* key, char* buffer) {
    const std::string file = SurfaceFile();
    if (file.empty() || !section || !key) return false;
    // The two defaults differ, so equal results can only come from the file. For a missing key the
    // buffers hold "\x01" and "\x02" and the comparison fails.
    char other[kValueChars];
    plat::IniGetString(file.c_str(), section, key, "\x01", buffer, kValueChars);
    plat::IniGetString(file.c_str(), section, key, "\x02", other, kValueChars);
    return std::strcmp(buffer, other) == 0;
}

// Sign and digits up to the first non-digit; saturates instead of overflowing.
int32_t ParseInt(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The 64-bit sum stops taking digits once it passes INT32_MAX, so it cannot overflow however
    // long the number is. "99999999999" stops at 9999999999 and returns 2147483647.
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v <= INT32_MAX) v = v * 10 + (*s - '0');
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int32_t(v);
}

// Parts that are empty or missing read as 0 and keep their place: "10,,30" gives 10, 0, 30, 0.
// Text after the fourth number is ignored.
void SplitValues(const char* text, int32_t values[4]) {
    for (int i = 0; i < 4; ++i) values[i] = 0;
    const char* p = text;
    for (int i = 0; i < 4 && *p; ++i) {
        values[i] = ParseInt(p);
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
}

}  // namespace

int32_t ReadSurfaceValues(const char* section, const char* key, int32_t values[4]) {
    char text[kValueChars];
    if (!ReadValue(section, key, text)) {
        values[0] = 0;
        values[1] = 0;
        values[2] = 1;
        values[3] = 1;
        return 0;
    }
    SplitValues(text, values);
    return 1;
}

int32_t ReadSurfaceRect(const char* section, const char* key, RECT* rect) {
    int32_t offset[4] = {};
    const bool hasOffset = ReadSurfaceValues(section, "SectionOffset", offset) != 0;
    int32_t v[4];
    const int32_t found = ReadSurfaceValues(section, key, v);
    // The bottom is tested as written, before the shift. With offset 10,20 the key 5,5,25,15
    // becomes 15,25,35,35; only the first two offset numbers count. A missing key keeps its
    // 0,0,1,1 unshifted.
    if (found && v[3] > 0 && hasOffset) {
        // 64-bit sums so a hostile offset cannot overflow.
        auto shift = [](int32_t a, int32_t b) {
            const int64_t s = int64_t(a) + b;
            return int32_t(s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : s);
        };
        v[0] = shift(v[0], offset[0]);
        v[2] = shift(v[2], offset[0]);
        v[1] = shift(v[1], offset[1]);
        v[3] = shift(v[3], offset[1]);
    }
    if (rect) *rect = RECT{v[0], v[1], v[2], v[3]};
    return found;
}

int32_t ReadSurfaceColor(const char* section, const char* key, COLORREF* colour) {
    if (!colour) return 0;
    int32_t v[4];
    if (!ReadSurfaceValues(section, key, v)) return 0;
    auto byte = [](int32_t c) { return c >= 0 && c <= 255; };
    // A missing fourth part reads as 0, so "255,128,0" passes while "255,128,0,7" leaves the
    // colour alone. The result is 1 in both cases, so callers should preset *colour.
    if (byte(v[0]) && byte(v[1]) && byte(v[2]) && v[3] == 0) *colour = RGB(uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]));
    return 1;
}

int32_t CopyPictureRect(CDIB* target, const CDIB* source, int32_t left, int32_t top, int32_t right,
                        int32_t bottom) {
    if (!target || !source || !source->Header() || !source->Bits()) return 0;
    const BITMAPINFOHEADER& sh = source->Header()->bmiHeader;
    const int32_t srcW = sh.biWidth;
    const int32_t srcH = sh.biHeight < 0 ? -sh.biHeight : sh.biHeight;
    if (left < 0 || left > right || right > srcW || top < 0 || top > bottom || bottom > srcH) return 0;
    const int32_t bits = sh.biBitCount;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
    const int32_t width = right - left;
    const int32_t height = bottom - top;
    const int32_t srcRow = DibRowBytes(srcW, bits);
    const int32_t row = DibRowBytes(width, bits);
    // The header's dimensions are checked against the bytes really held before a row address is
    // computed from them.
    if (size_t(srcRow) * size_t(srcH) > source->BitsSize()) return 0;

    // Header, colour table and rows as one packed picture, so a failure leaves the target as it was.
    const uint32_t colours = GetDibColorCount(&sh) > 256 ? 256 : GetDibColorCount(&sh);
    const size_t headerBytes = 40 + size_t(colours) * 4;
    std::vector<uint8_t> packed(headerBytes + size_t(row) * size_t(height));
    BITMAPINFOHEADER h = sh;
    h.biSize = 40;
    // The height is written positive, so the new picture is bottom-up whichever way the source is
    // stored.
    h.biWidth = width;
    h.biHeight = height;
    h.biCompression = BI_RGB;
    h.biClrUsed = colours;
    h.biSizeImage = uint32_t(row) * uint32_t(height);
    std::memcpy(packed.data(), &h, 40);
    std::memcpy(packed.data() + 40, source->Header()->bmiColors, size_t(colours) * 4);
    // Rows are stored bottom-up: the cut's bottom row is srcH - bottom rows above the source's.
    const uint8_t* from = source->Bits() + size_t(left) * size_t(bits / 8);
    uint8_t* to = packed.data() + headerBytes;
    const bool topDown = sh.biHeight < 0;
    if (!topDown && row == srcRow) {
        std::memcpy(to, from + size_t(srcH - height - top) * size_t(srcRow), size_t(row) * size_t(height));
    } else {
        for (int32_t r = 0; r < height; ++r) {
            // Rows are written from the cut's bottom up. With srcH 10, top 2 and bottom 5, the
            // first row comes from stored row 4 of a top-down source and stored row 5 of a
            // bottom-up one: the same picture line.
            const int32_t srcIndex = topDown ? bottom - 1 - r : srcH - height - top + r;
            std::memcpy(to + size_t(r) * size_t(row), from + size_t(srcIndex) * size_t(srcRow),
                        size_t(width) * size_t(bits / 8));
        }
    }
    // An empty cut has no pixel rows to pack, so the target is created from its dimensions and
    // bytes per pixel alone.
    if (width == 0 || height == 0) return target->Create(width, height, bits / 8);
    return target->CreateFromPacked(packed.data(), packed.size());
}

}  // namespace controls
