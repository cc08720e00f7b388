/*
 * Converts between the record dialog's raw values and what its controls and the record unit use:
 * formats, rates, channel modes, remaining time and time texts. The functions hold no state and
 * can be called in any order; two constant tables drive the format and rate lookups. The time
 * calculations yield milliseconds, which the formatters turn into text, and the parsers turn typed
 * text back into numbers, with -1 for rejected input.
 */
#include "ui/record/RecordDialogRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "engine/devices/RecordUnit.h"

namespace recdlg {

// The RAM entry must stay last: FormatIndexOf returns the last index for it and leaves it out of
// the search by kind, as it shares kind 0 with Wave.
const RecordFormat kRecordFormats[kRecordFormatCount] = {
    {"Wave", 0, 0}, {"MP3", 1, 0},  {"MPG", 2, 0},        {"WMA", 3, 0},
    {"Real Audio", 4, 0}, {"AIFF", 5, 0}, {"Ogg Vorbis", 7, 0}, {"RAM Wave", 0, 1},
};

const RateRadio kRateRadios[kRateRadioCount] = {
    {115, 11025}, {114, 16000}, {113, 22050}, {112, 32000}, {111, 44100},
    {110, 48000}, {121, 88200}, {122, 96000}, {124, 192000},
};

int32_t FormatIndexOf(int32_t kind, int32_t ram) {
    if (ram) return kRecordFormatCount - 1;
    for (int32_t i = 0; i < kRecordFormatCount - 1; ++i)
        if (kRecordFormats[i].rf_Kind == kind) return i;
    return 0;
}

bool IsMpegKind(int32_t kind) { return kind == 1 || kind == 2; }

int32_t ClampRecordRate(int32_t rate) { return std::clamp(rate, 5000, 192000); }

int32_t RateRadioFor(int32_t rate) {
    // Must precede the search, since both rates have table rows and would otherwise yield 115 or
    // 114.
    if (rate == 11025 || rate == 16000) return 0;
    for (const RateRadio& r : kRateRadios)
        if (r.rr_Rate == rate) return r.rr_Id;
    return 0;
}

int32_t RateForKind(int32_t kind, int32_t rate) {
    // Ogg Vorbis (kind 7) at 96000 drops to 44100 here but keeps 11025, which MP3 raises to 44100
    // in the next step.
    if (kind != 0 && kind != 5 && rate > 48000) rate = 44100;
    if (IsMpegKind(kind) && rate != 22050 && rate != 32000 && rate != 44100 && rate != 48000) rate = 44100;
    return rate;
}

UnitLayout RecordUnitLayout(int32_t channelMode, int32_t ram, bool waveFormat, bool encoder) {
    UnitLayout l{kRkMono | kRkMonoTrack, 1, 0};
    switch (channelMode) {
        case 2: l = {kRkStereo, 1, 0}; break;
        case 3: l = {kRkMono | kRkMonoTrack, 2, 0}; break;
        case 4: l = {kRkMono | kRkMonoTrack, 2, 1}; break;
        default: break;
    }
    // The target and option flags are added after the switch because its cases replace the whole
    // layout.
    l.ul_Kind |= ram ? kRkRam : kRkFile;
    if (waveFormat) l.ul_Kind |= kRkAlways;
    if (encoder) l.ul_Kind |= kRkEncoder;
    return l;
}

int32_t ChannelModeOfInput(int32_t inputKind) {
    switch (inputKind) {
        case 1: return 3;
        case 2: return 4;
        case 8: return 0;
        default: return 2;
    }
}

int32_t InputOfChannelMode(int32_t channelMode) {
    switch (channelMode) {
        case 0: return 8;
        case 3: return 1;
        case 4: return 2;
        default: return 4;
    }
}

int64_t FreeMilliseconds(int64_t freeBytes, int32_t bytesPerFrame, int32_t rate) {
    if (freeBytes < 0 || rate <= 0) return -1;
    // The subtraction can go negative on a nearly full disk, so it stops at 0, keeping "full"
    // distinct from -1. With 2812576 bytes free, 4 per frame and 44100 Hz, 441000 frames remain,
    // or 10000 ms.
    const int64_t frames = std::max<int64_t>(0, freeBytes - 0x100000) / std::max(1, bytesPerFrame);
    return frames * 1000 / rate;
}

int64_t RemainingMilliseconds(const RemainingTime& t) {
    if (t.rt_Rate <= 0) return 0;
    const int64_t frames = std::max<int64_t>(0, kTakeFrameLimit - t.rt_TakeFrames);
    // Elapsed time is subtracted because rt_TakeFrames dates from the start of recording. The free
    // space below is used as given, so it must be a current reading.
    int64_t left = frames * 1000 / t.rt_Rate - t.rt_ElapsedMs;
    const int64_t free = FreeMilliseconds(t.rt_FreeBytes, t.rt_BytesPerFrame, t.rt_Rate);
    if (free >= 0) left = std::min(left, free);
    if (t.rt_LengthActive) left = std::min(left, t.rt_LengthMs - t.rt_ElapsedMs);
    return std::max<int64_t>(0, left);
}

void FormatTimeCode(int64_t ms, char* out, size_t size) {
    ms = std::max<int64_t>(0, ms);
    const long long s = ms / 1000;
    std::snprintf(out, size, "%02lld:%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60,
                  static_cast<long long>((ms % 1000) * 25 / 1000));
}

namespace {
// Up to three numbers separated by ':'; the count, -1 for anything else.
int32_t ParseFields(const char* text, long long* v) {
    int32_t n = 0;
    const char* p = text;
    while (*p == ' ') ++p;
    if (!*p) return -1;
    while (*p) {
        // The count is tested before the store, as v holds three numbers. The cast keeps negative
        // char values out of isdigit.
        if (!std::isdigit(static_cast<unsigned char>(*p)) || n == 3) return -1;
        char* end = nullptr;
        v[n++] = std::strtoll(p, &end, 10);
        p = end;
        while (*p == ' ') ++p;
        if (*p == ':') ++p;
        else if (*p) return -1;
    }
    return n;
}
}  // namespace

int64_t ParseLengthText(const char* text) {
    long long v[3] = {0, 0, 0};
    const int32_t n = ParseFields(text, v);
    if (n < 1) return -1;
    long long seconds = 0;
    // Each further field shifts the earlier ones up by 60: "1:30" gives 1, then 90 seconds. Fields
    // may exceed 59, so "90" means the same.
    for (int32_t i = 0; i < n; ++i) seconds = seconds * 60 + v[i];
    return seconds * 1000;
}

void FormatLengthText(int64_t ms, char* out, size_t size) {
    const long long s = std::max<int64_t>(0, ms) / 1000;
    std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

int32_t ParseClockText(const char* text) {
    long long v[3] = {0, 0, 0};
    const int32_t n = ParseFields(text, v);
    if (n < 1 || n > 2 || v[0] > 23 || v[1] > 59) return -1;
    return int32_t(v[0] * 3600 + v[1] * 60);
}

void FormatClockText(int32_t seconds, char* out, size_t size) {
    // 86400 becomes 23:59, not 24:00, which ParseClockText would reject.
    seconds = std::clamp(seconds, 0, 86399);
    std::snprintf(out, size, "%02d:%02d", seconds / 3600, seconds / 60 % 60);
}

}  // namespace recdlg
