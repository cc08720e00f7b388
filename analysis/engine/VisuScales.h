#pragma once
// What the analyzer windows draw their levels with: the scale marks of the level axis and the
// ".pal" palettes. Plain data, no windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VisuScaleMark {
    int32_t pixel = 0;  // along the axis, from its start coordinate
    int32_t level = 0;  // dB
    std::string text;
    int32_t kind = 0;   // 1 grid line, 2 label
};

// The marks of peakMin..peakMax on the axis start..end: every 5 dB (10 below 2.5 pixels per
// dB), labels every 10 dB; nonlinear puts -10..peakMax on the upper 45 % every 2 dB. False
// (marks untouched) for an empty range.
bool BuildVisuScaleMarks(std::vector<VisuScaleMark>& marks, int32_t peakMin, int32_t peakMax, int32_t start,
                         int32_t end, bool horizontal, bool nonlinear, bool reference);
// The pixel of a level between the marks; below the first or above the last their pixel;
// fallback without marks.
int32_t VisuLevelToPixel(const std::vector<VisuScaleMark>& marks, float level, int32_t fallback);

// A palette text of at most 256 lines "red green blue" (0..255 each) into count colours
// (0x00BBGGRR): line i covers the entries up to trunc(factor x i), entry 0 stays 0, the last
// line fills the rest. False for a factor outside 0.1..10.
bool ParseVisuPalette(const char* text, size_t size, uint32_t* colours, int32_t count, float factor);
// The two halves of it, for a palette stretched by several factors: the colours of the lines up
// to the first bad one (at most 256; their count), and those lines over count colours.
int32_t ReadVisuPaletteLines(const char* text, size_t size, uint32_t* lines);
bool StretchVisuPalette(const uint32_t* lines, int32_t lineCount, uint32_t* colours, int32_t count, float factor);
