/*
 * Turns a level range into positioned, labelled scale marks, finds the pixel of a level from those
 * marks, and reads palette text into colour tables. Levels are interpolated between neighbouring
 * marks, so a value lands on the same bent axis as the scale without knowing its formula. A
 * palette passes through two stages: the text becomes at most 256 packed colours, which are then
 * spread over a table of the wanted size. Nothing is kept between calls, and the caller owns the
 * buffers.
 */
#include "analysis/engine/VisuScales.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool BuildVisuScaleMarks(std::vector<VisuScaleMark>& marks, int32_t lo, int32_t hi, int32_t start, int32_t end,
                         bool horizontal, bool nonlinear, bool reference) {
    const int32_t range = hi - lo, length = end - start;
    if (range <= 0) return false;
    int32_t step = 5, labelStep = 10;
    if (length > 0 && double(length) / range < 2.5) step = 10;
    marks.clear();
    const double base = lo < -10 ? 0.55 : 0.0;
    // Runs up to a step past hi and clamps, so the last mark sits exactly on hi: -60..3 in steps
    // of 5 ends with -5, 0, 3. The body may change step for the marks that follow.
    for (int32_t v0 = lo; v0 < hi + step; v0 += step) {
        const int32_t v = std::min(v0, hi);
        double fraction;
        if (!nonlinear) {
            fraction = double(v - lo) / range;
            if (v == lo && lo == -10) step = labelStep = 2;
        } else if (v <= lo) {
            fraction = 0;
            if (v >= -10) step = labelStep = 2;
        } else if (v < -10) {
            // From lo -60, level -35 lies halfway to -10 and gets 0.55 x 25 / 50 = 0.275 of the
            // axis.
            fraction = base * (v - lo) / (-10.0 - lo);
            step = 5, labelStep = 10;
        } else {
            fraction = base + (1 - base) * (v + 10) / double(hi + 10);
            step = labelStep = 2;
        }
        VisuScaleMark m;
        m.level = v;
        m.pixel = int32_t(fraction * length + start);
        char text[32];
        if (!horizontal && !(v == 0 || (v < 0 && v == hi))) std::snprintf(text, sizeof text, "%d", v);
        else if (v == 0 && reference) std::snprintf(text, sizeof text, "[%d dB]", v);
        else std::snprintf(text, sizeof text, "%d dB", v);
        m.text = text;
        // The two ends get no grid line, but they get a label even off the label step, as 3 does
        // in -60..3.
        if (lo < v && v < hi) m.kind |= 1;
        if (v % labelStep == 0 || v == lo || v == hi) m.kind |= 2;
        marks.push_back(m);
        if (v == hi) break;
    }
    return true;
}

int32_t VisuLevelToPixel(const std::vector<VisuScaleMark>& marks, float v, int32_t fallback) {
    if (marks.empty()) return fallback;
    if (v <= float(marks.front().level)) return marks.front().pixel;
    // Marks must ascend in level. With -10 at pixel 100 and -5 at 150, level -8 gives 50 x 2 / 5 +
    // 100 = 120.
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        const VisuScaleMark &a = marks[i], &b = marks[i + 1];
        if (v < float(b.level) && b.level > a.level)
            return int32_t(double(b.pixel - a.pixel) * (v - a.level) / double(b.level - a.level) + a.pixel);
    }
    return marks.back().pixel;
}

namespace {

// One "%d" of sscanf as the C library reads it, at p up to end: white space skipped, a sign,
// the digits taken as a long (saturated on overflow), the long cut to an int. False (p where
// the number should start) when none does. A line read this way costs a fraction of sscanf's.
bool ScanLineInt(const char*& p, const char* end, int& value) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
    if (q >= end || unsigned(*q - '0') > 9) return false;
    unsigned long long magnitude = 0;
    bool overflow = false;
    constexpr unsigned long long kLimit = (unsigned long long)LONG_MAX + 1;
    for (; q < end && unsigned(*q - '0') <= 9; ++q) {
        // Further digits are still skipped, or the rest of a too long number would be read as the
        // next one.
        if (overflow) continue;
        if (magnitude > (ULLONG_MAX - 9) / 10) overflow = true;
        else magnitude = magnitude * 10 + unsigned(*q - '0'), overflow = magnitude > kLimit;
    }
    long number;
    if (negative) number = overflow ? LONG_MIN : magnitude == kLimit ? LONG_MIN : -static_cast<long>(magnitude);
    else number = overflow || magnitude > (unsigned long long)LONG_MAX ? LONG_MAX : static_cast<long>(magnitude);
    value = static_cast<int>(number);
    p = q;
    return true;
}

}  // namespace

// A blank line or a value outside 0..255 ends the palette there; text after the third number is
// ignored. lines needs room for 256 entries, and those from the returned count on stay unwritten.
int32_t ReadVisuPaletteLines(const char* text, size_t size, uint32_t* lines) {
    size_t at = 0;
    int32_t i = 0;
    for (; i < 256 && at < size; ++i) {
        // A line's first 256 characters count. A 0 among them ends the numbers as it ended
        // sscanf's text: it is neither space, sign nor digit.
        const char* line = text + at;
        const void* nl = std::memchr(line, '\n', size - at);
        const size_t length = nl ? size_t(static_cast<const char*>(nl) - line) : size - at;
        at += nl ? length + 1 : length;
        const char* end = line + std::min(length, size_t(256));
        int r, g, b;
        if (!ScanLineInt(line, end, r) || !ScanLineInt(line, end, g) || !ScanLineInt(line, end, b) || r < 0 ||
            r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
            break;
        lines[i] = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    }
    return i;
}

bool StretchVisuPalette(const uint32_t* lines, int32_t lineCount, uint32_t* colours, int32_t count, float factor) {
    // Written as a negated range so that a NaN factor fails too.
    if (!(factor >= 0.1f && factor <= 10.0f) || !colours || count <= 0) return false;
    std::fill(colours, colours + count, 0u);
    int32_t i = 0, d = 0, c = 0;
    uint32_t last = 0;
    for (; i < 256 && i < lineCount && (c = int32_t(factor * float(i))) < count; ++i) {
        last = lines[i];
        if (c > d && d + 1 < count) std::fill(colours + d + 1, colours + std::min(c, count - 1) + 1, last);
        d = c;
    }
    if (i > 0)
        for (int32_t k = i; d < count - 1; ++k) {
            const int32_t e = int32_t(factor * float(k));
            if (e >= count) break;
            // Only entries after the last line's: a factor below 1 would reach back to entry 0.
            if (e > d) colours[e] = last, d = e;
        }
    return true;
}

bool ParseVisuPalette(const char* text, size_t size, uint32_t* colours, int32_t count, float factor) {
    if (!(factor >= 0.1f && factor <= 10.0f) || !colours || count <= 0) return false;
    // Left uninitialised: the count handed on keeps the stretch to the entries that were read.
    uint32_t lines[256];
    return StretchVisuPalette(lines, ReadVisuPaletteLines(text, size, lines), colours, count, factor);
}
