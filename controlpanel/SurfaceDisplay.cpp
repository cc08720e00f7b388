/*
 * Turns host feedback and control moves into what the surface shows: LCD text and meter modes as
 * SysEx, V-pot rings as plain controller messages, and time and assignment digits as controller
 * messages that need the feedback flag. Strip names and scheduled fader values are parked in
 * gRefresh and drained by RunDisplayTimeouts, which also steps a running scroll, so that tick has
 * to keep coming. WriteStripLabels picks the upper line from the assignment mode and fader count
 * in Surface(), and sets the ring mode that VPotRingByte reads. LCD text passes through
 * WriteLcdText, which cuts it at the line's end.
 */
#include "controlpanel/SurfaceDisplay.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "controlpanel/SurfacePorts.h"
#include "platform/midi/MidiPorts.h"

namespace panel {

namespace {

// Track number on the first strip; the label layouts count up from it across the eight strips.
std::atomic<int32_t> gBankOffset{1};
std::atomic<int32_t> gRingMode{1};
// Atomic because WriteStripLabels can raise it on the input thread while the ui tick takes it.
std::atomic<bool> gRewriteAllNames{false};
// The label writer runs on the input thread and on the ui thread (bank feedback); the band or
// aux name it keeps between writes is its own.
std::mutex gLabelLock;
std::string gLabelPrefix;

// Refresh state: ui thread only.
struct Refresh {
    bool valuesPending = false;
    double values[8] = {};
    // Arrival time of the first value not yet shown, in milliseconds; -1 when the strip has
    // nothing waiting.
    int64_t valueTimes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool namesPending = false;
    // Eight characters per strip, filled as two halves of four and not zero-terminated, so reads
    // need a length limit.
    char names[64];
    int64_t nameTimes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    Refresh() { std::memset(names, ' ', sizeof names); }
};
Refresh gRefresh;

// The feedback object's time display and scroll (ui thread).
struct TimeDisplay {
    int32_t format = 0;
    // Groups still to come for the chosen format; at 0 further groups are ignored.
    int32_t expected = 0;
    int32_t groups[4] = {};
    std::string scroll;  // characters still to scroll in
    // Entry k goes to controller 0x49 - k; a new character enters at entry 9.
    uint8_t window[10] = {};
    int64_t nextStep = -1;
};
TimeDisplay gTime;

constexpr int64_t kWaitMs = 200;
constexpr int64_t kScrollStepMs = 200;

int64_t NowMs() { return int64_t(plat::midi::NowNs() / 1000000u); }

uint8_t Device() { return SurfaceModel(); }

void SendSysEx(const std::vector<uint8_t>& m) { SendLongMessage(m.data(), uint32_t(m.size())); }

// Start of a SysEx message for the model that answered; the caller appends the data and the
// closing 0xF7.
std::vector<uint8_t> Header(uint8_t type) { return {0xF0, 0x00, 0x00, 0x66, Device(), type}; }

void Gated(uint8_t controller, uint8_t value) {
    SendGatedShortMessage(0xB0u | uint32_t(controller) << 8 | uint32_t(value & 0x7F) << 16);
}

std::string Format(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Cells are seven characters; a wider value would spill into the next strip's.
std::string Cell(std::string text) {
    if (text.size() > size_t(kStripCellChars)) text.resize(size_t(kStripCellChars));
    return text;
}

// Puts the next character in the last place, sends all ten places, then shifts the window left to
// make room for the next step. When the text runs out nextStep becomes -1 and its last ten
// characters stay on the display.
void ScrollStep() {
    TimeDisplay& t = gTime;
    if (t.scroll.empty()) {
        t.nextStep = -1;
        return;
    }
    const char c = t.scroll.front();
    t.scroll.erase(0, 1);
    // Letters are sent as their code less 64, so 'K' (75) becomes 11; a space needs its own case
    // because 32 - 64 would wrap.
    t.window[9] = c == ' ' ? 0 : uint8_t(uint8_t(c) - 64);
    for (int32_t k = 0; k < 10; ++k) Gated(uint8_t(0x49 - k), t.window[k]);
    std::memmove(t.window, t.window + 1, 9);
    t.nextStep = t.scroll.empty() ? -1 : NowMs() + kScrollStepMs;
}

// The branch taken must match the layout's placeholders: seventeen arguments for eq, a prefix and
// eight numbers with a prefix, else eight numbers. A layout from another table would make snprintf
// read arguments of the wrong type.
std::string Labels(const char* layout, int32_t n, const char* prefix, const char* suffix, bool eq) {
    char text[256];
    if (eq)
        std::snprintf(text, sizeof text, layout, prefix, n, suffix, n + 1, suffix, n + 2, suffix, n + 3, suffix,
                      n + 4, suffix, n + 5, suffix, n + 6, suffix, n + 7, suffix);
    else if (prefix)
        std::snprintf(text, sizeof text, layout, prefix, n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7);
    else
        std::snprintf(text, sizeof text, layout, n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7);
    return text;
}

// The layout row of a bank's first track: 5, 7, 9, above 9, any other.
int32_t LayoutRow(int32_t n) { return n == 5 ? 0 : n == 7 ? 1 : n == 9 ? 2 : n > 9 ? 3 : 4; }

const char* const kFaderLayouts[5] = {
    " %dVol   %dVol   %dVol   %dVol   %dVol   %dVol  %dVol  %dVol",
    " %dVol   %dVol   %dVol   %dVol  %dVol  %dVol  %dVol  %dVol",
    " %dVol   %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol",
    " %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol",
    " %dVol   %dVol   %dVol   %dVol   %dVol   %dVol   %dVol   %dVol",
};
const char* const kPanLayouts[5] = {
    " %dPan   %dPan   %dPan   %dPan   %dPan   %dPan  %dPan  %dPan",
    " %dPan   %dPan   %dPan   %dPan  %dPan  %dPan  %dPan  %dPan",
    " %dPan   %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan",
    " %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan",
    " %dPan   %dPan   %dPan   %dPan   %dPan   %dPan   %dPan   %dPan",
};
const char* const kEqLayouts[5] = {
    "%s %dEq%s  %dEq%s    %dEq%s    %dEq%s    %dEq%s    %dEq%s   %dEq%s   %dEq%s",
    "%s %dEq%s  %dEq%s    %dEq%s    %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s",
    "%s %dEq%s  %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s",
    "%s %dEq%s %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s",
    "%s %dEq%s  %dEq%s    %dEq%s    %dEq%s    %dEq%s    %dEq%s    %dEq%s    %dEq%s",
};
const char* const kAuxLayouts[5] = {
    "%s %dAux  %dAux   %dAux   %dAux   %dAux   %dAux  %dAux  %dAux",
    "%s %dAux  %dAux   %dAux   %dAux  %dAux  %dAux  %dAux  %dAux",
    "%s %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux",
    "%s %dAux %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux",
    "%s %dAux  %dAux   %dAux   %dAux   %dAux   %dAux   %dAux   %dAux",
};

void UpperLine(const std::string& text) { WriteLcdText(text, 1, 0, LcdClear::UpperLine); }

}  // namespace

int32_t BankOffset() { return gBankOffset.load(std::memory_order_relaxed); }
void SetBankOffset(int32_t first) { gBankOffset.store(first, std::memory_order_relaxed); }
int32_t VPotRingMode() { return gRingMode.load(std::memory_order_relaxed); }

void WriteLcdText(const std::string& text, int32_t line, int32_t position, LcdClear clear) {
    if (clear != LcdClear::None) {
        std::vector<uint8_t> m = Header(0x12);
        m.push_back(0x00);
        // Clearing is itself a text message from position 0, filled with 0x14.
        m.insert(m.end(), clear == LcdClear::Display ? 111 : kLcdLineChars, 0x14);
        m.push_back(0xF7);
        SendSysEx(m);
    }
    std::string t = text;
    if (position < 0) position = 0;
    // Text is cut so that it cannot run into the other line: ten characters at position 49 become
    // seven. A position past the end moves to the last column and leaves one character.
    if (position + int32_t(t.size()) > kLcdLineChars) {
        if (position > kLcdLineChars - 1) position = kLcdLineChars - 1;
        t.resize(size_t(kLcdLineChars - position));
    }
    std::vector<uint8_t> m = Header(0x12);
    m.push_back(uint8_t(line == 2 ? position + kLcdLineChars : position));
    // A byte with its top bit set would end the message on the wire.
    for (char c : t) m.push_back(uint8_t(c) < 0x80 ? uint8_t(c) : uint8_t('?'));
    m.push_back(0xF7);
    SendSysEx(m);
}

void ClearLcd() { WriteLcdText("", 1, 0, LcdClear::Display); }

// Sends one message for the whole surface with flag 0x02, then one per strip with its mode. Flags
// 0x04, 0x08 and 0x20 become mode bits 1, 2 and 4: 0x39 clears the LCD, sends 0 for the surface
// and gives each strip mode 6.
void SetMeterModes(uint32_t flags) {
    if (flags & 0x10) ClearLcd();
    std::vector<uint8_t> g = Header(0x21);
    g.push_back((flags & 0x02) ? 1 : 0);
    g.push_back(0xF7);
    SendSysEx(g);
    const uint8_t m = uint8_t(((flags & 0x04) ? 1 : 0) + ((flags & 0x08) ? 2 : 0) + ((flags & 0x20) ? 4 : 0));
    for (uint8_t s = 0; s < 8; ++s) {
        std::vector<uint8_t> strip = Header(0x20);
        strip.insert(strip.end(), {s, m, 0xF7});
        SendSysEx(strip);
    }
}

// Letters are sent as their code less 0x40, so "pa" goes out as 0x30 and 0x21. A mode outside 0 to
// 5 shows "de".
void ShowAssignment(int32_t mode) {
    static const char* const kTexts[6] = {"pa", "tr", "eq", "in", "au", "pl"};
    const char* t = mode >= 0 && mode <= 5 ? kTexts[mode] : "de";
    Gated(0x4B, uint8_t(t[0] - 0x40));
    Gated(0x4A, uint8_t(t[1] - 0x40));
}

// A fader count other than 0 takes precedence over the assignment mode, so callers that want the
// mode's labels set the count to 0 first. The lock covers the whole call, which keeps the stored
// prefix and the line built from it together.
void WriteStripLabels(int32_t selector) {
    std::lock_guard<std::mutex> lock(gLabelLock);
    SurfaceState& s = Surface();
    const int32_t n = BankOffset();
    const int32_t row = LayoutRow(n);
    const int32_t faders = s.faderDisplayCount.load(std::memory_order_relaxed);
    const int32_t mode = s.assignmentMode.load(std::memory_order_relaxed);
    if (faders != 0) {
        // An even count asks the tick to write the host's strip names and makes the count odd, so
        // the next call shows volume labels. After StoreStripName sets 2, one call gives names and
        // the following one, at 3, gives "1Vol" onward.
        if (faders % 2 == 0) {
            ForceStripNames();
            s.faderDisplayCount.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        UpperLine(Labels(kFaderLayouts[row], n, nullptr, nullptr, false));
        ShowAssignment(mode);
        gRingMode.store(1, std::memory_order_relaxed);
        return;
    }
    static const char* const kBands[4] = {"Hi", "MH", "LM", "Lo"};
    switch (mode) {
    case 0:
        UpperLine(Labels(kPanLayouts[row], n, nullptr, nullptr, false));
        ShowAssignment(0);
        gRingMode.store(1, std::memory_order_relaxed);
        return;
    case 1: case 3:
        ShowAssignment(mode);
        gRingMode.store(1, std::memory_order_relaxed);
        UpperLine("");
        return;
    case 2: {
        const char* suffix = "F";
        // Selectors 0 to 3 choose a band and also set the assignment display and ring mode.
        // Selectors 4 to 7 choose the same bands with an "F" after each "Eq" and leave both alone:
        // 5 gives "MH" and "1EqF".
        if (selector >= 0 && selector <= 3) {
            gLabelPrefix = kBands[selector];
            suffix = "";
            ShowAssignment(2);
            gRingMode.store(1, std::memory_order_relaxed);
        } else if (selector >= 4 && selector <= 7) {
            gLabelPrefix = kBands[selector - 4];
        }
        UpperLine(Labels(kEqLayouts[row], n, gLabelPrefix.c_str(), suffix, true));
        return;
    }
    case 4:
        ShowAssignment(4);
        gRingMode.store(2, std::memory_order_relaxed);
        // Selector 2 gives the prefix "3"; 6, which bank feedback passes, keeps the prefix of the
        // last write.
        if (selector >= 0 && selector <= 5) gLabelPrefix = std::string(1, char('1' + selector));
        UpperLine(Labels(kAuxLayouts[row], n, gLabelPrefix.c_str(), nullptr, false));
        return;
    default:
        UpperLine("");
        return;
    }
}

void StoreStripName(int32_t strip, bool secondHalf, const char chars[4]) {
    if (strip < 0 || strip > 7) return;
    Refresh& r = gRefresh;
    Surface().faderDisplayCount.store(2, std::memory_order_relaxed);
    // The wait runs from the first change, so a stream of new names cannot postpone the write; the
    // newest characters are the ones shown.
    if (secondHalf && r.nameTimes[strip] == -1) r.nameTimes[strip] = NowMs();
    std::memcpy(r.names + strip * 8 + (secondHalf ? 4 : 0), chars, 4);
    if (secondHalf) r.namesPending = true;
}

void ForceStripNames() { gRewriteAllNames.store(true, std::memory_order_relaxed); }

void ResetDisplayState() {
    Refresh& r = gRefresh;
    r.valuesPending = r.namesPending = false;
    for (int32_t i = 0; i < 8; ++i) {
        r.values[i] = 0;
        r.valueTimes[i] = r.nameTimes[i] = -1;
    }
    std::memset(r.names, ' ', sizeof r.names);
}

// Each waiting strip is handled by its own time, and a pending flag drops on the first pass that
// finds no strip waiting.
void RunDisplayTimeouts() {
    Refresh& r = gRefresh;
    const int64_t now = NowMs();
    if (r.valuesPending) {
        int32_t counted = 0;
        for (int32_t i = 0; i < 8; ++i) {
            if (r.valueTimes[i] == -1) continue;
            ++counted;
            if (now - kWaitMs >= r.valueTimes[i]) {
                // Shown directly; scheduling again here would restart the wait and the value would
                // never appear.
                ShowFaderValue(17 + i, r.values[i], false);
                r.valueTimes[i] = -1;
            }
        }
        if (counted == 0) r.valuesPending = false;
    }
    // Read once, so that the loop and the reset after it act on the same answer.
    const bool all = gRewriteAllNames.load(std::memory_order_relaxed);
    if (r.namesPending || all) {
        int32_t counted = 0;
        for (int32_t i = 0; i < 8; ++i) {
            if (!all && r.nameTimes[i] == -1) continue;
            ++counted;
            if (!all && now - kWaitMs < r.nameTimes[i]) continue;
            // A name fills its own seven-character cell, right-aligned.
            const char* name = r.names + i * 8;
            // The eighth stored character has no room in the cell, and a zero byte ends the name
            // early: "Bass" followed by zeros is written as three spaces and "Bass".
            const size_t length = strnlen(name, size_t(kStripCellChars));
            std::string text(size_t(kStripCellChars) - length, ' ');
            text.append(name, length);
            WriteLcdText(text, 1, i * kStripCellChars, LcdClear::None);
            if (!all) r.nameTimes[i] = -1;
        }
        if (all) gRewriteAllNames.store(false, std::memory_order_relaxed);
        else if (counted == 0) r.namesPending = false;
    }
    if (gTime.nextStep >= 0 && now >= gTime.nextStep) ScrollStep();
}

// Maps 0 to 127 onto positions 1 to 11: 0 gives 1, 64 gives 6, and 127 gives 12, which is held at
// 11. The middle value 63 also sets 0x40, and ring mode 2 adds 0x20.
uint8_t VPotRingByte(int32_t value) {
    int32_t p = value * 11 / 127 + 1;
    if (p > 11) p = 11;
    if (value == 63) p += 0x40;
    if (VPotRingMode() == 2) p += 0x20;
    return uint8_t(p & 0x7F);
}

std::string VPotValueText(int32_t value, double number) {
    if (number < -999) return Cell(Format(" %.2f", value));
    // Keeps tiny negative numbers from printing as "-0.00".
    if (number > -0.01 && number < 0.01) number = 0;
    if (number >= 0 && number < 10) return Cell(Format(" %.2f  ", number));
    if (number > -10 && number < 0) return Cell(Format(" %.2f", number));
    // Numbers of -10 and below land here too: -45.5 prints one character too many and Cell drops
    // the trailing space.
    if (number <= 99) return Cell(Format(" %.2f ", number));
    if (number <= 999) return Cell(Format(" %.1f ", number));
    return Cell(Format(" %.0f ", number));
}

void ShowVPotValue(int32_t id, int32_t value, double number) {
    const int32_t i = id - 97;
    if (i < 0 || i > 15) return;
    // The ring is sent whatever the feedback flag says; the text is held back while meters use the
    // LCD.
    SendShortMessage(0xB0u | uint32_t(0x30 + i) << 8 | uint32_t(VPotRingByte(value)) << 16);
    if (!Surface().lcdMetersOn.load(std::memory_order_relaxed))
        WriteLcdText(VPotValueText(value, number), 2, i * kStripCellChars, LcdClear::None);
}

// Digits past the second decimal are blanked rather than rounded for numbers from 0 to 10, so
// 5.129 shows as 5.12. The number must be finite, because the fixed positions 5 and 6 exist only
// in a text with digits and decimals.
std::string FaderValueText(double number) {
    if (number > -0.01 && number < 0.01) number = 0;
    std::string t;
    if (number >= 0 && number < 10) {
        t = Format(" %.4f", number);
        t[6] = t[5] = ' ';
    } else if (number > -10 && number < 0) {
        t = Format(" %.3f", number);
    } else {
        t = Format(" %.3f", number);
        t[6] = ' ';
    }
    return Cell(t);
}

void ShowFaderValue(int32_t id, double number, bool schedule) {
    const int32_t i = id - 17;
    if (schedule) {
        if (i < 0 || i > 7) return;
        Refresh& r = gRefresh;
        // A moving fader keeps its first time and replaces its value, so it shows the latest one
        // each period.
        if (r.valueTimes[i] == -1) r.valueTimes[i] = NowMs();
        r.values[i] = number;
        r.valuesPending = true;
        return;
    }
    if (!Surface().lcdMetersOn.load(std::memory_order_relaxed))
        WriteLcdText(FaderValueText(number), 2, i * kStripCellChars, LcdClear::None);
}

void SetTimeDisplayFormat(int32_t format) {
    gTime.format = format;
    if (format == 223) gTime.expected = 4;
    else if (format == 221 || format == 222 || format == 224 || format == 225) gTime.expected = 3;
}

void PutTimeGroup(int32_t group) {
    TimeDisplay& t = gTime;
    if (t.expected <= 0) return;
    // Groups arrive last first. With three expected they fill entries 2, 1 and 0, and the display
    // is written when entry 0 is in; entry 3 then keeps its earlier value.
    t.groups[t.expected - 1] = group;
    if (--t.expected == 0) ShowTimeDigits(t.groups[0], t.groups[1], t.groups[2], t.groups[3]);
}

// Controllers count up from 0x40 starting with the ones of g1, so 12 in g1 sends 2, 1 and 0 to
// 0x40, 0x41 and 0x42. Signs are dropped.
void ShowTimeDigits(int32_t g1, int32_t g2, int32_t g3, int32_t g4) {
    auto digit = [](int32_t g, int32_t place) { return uint8_t(std::abs(g) / place % 10); };
    const uint8_t digits[10] = {digit(g1, 1), digit(g1, 10), digit(g1, 100), digit(g2, 1), digit(g2, 10),
                                digit(g3, 1), digit(g3, 10), digit(g4, 1),   digit(g4, 10), digit(g4, 100)};
    for (int32_t k = 0; k < 10; ++k) Gated(uint8_t(0x40 + k), uint8_t(0x30 + digits[k]));
}

void ShowScrollMessage(int32_t number) {
    TimeDisplay& t = gTime;
    for (int32_t k = 0; k < 10; ++k) Gated(uint8_t(0x40 + k), 0);
    std::memset(t.window, 0, sizeof t.window);
    t.scroll = number == 401 ? "KORAVANT CONTROL PANEL" : "default";
    // The first character goes out at once; the tick brings the others.
    ScrollStep();
}

void ResetFeedbackObjects() { gTime = TimeDisplay{}; }

}  // namespace panel
