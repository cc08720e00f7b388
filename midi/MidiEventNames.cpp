/*
 * Turns raw MIDI bytes into the texts of an event list row and turns chosen names back into status
 * bytes. A status byte is first reduced to a kind number, which selects the row's layout and, less
 * one, the event name; the reverse look-up relies on the same order of names. Controller names
 * come from a table built at first use, and a separate look-up maps a note division to its row in
 * the quantize table.
 */
#include "midi/MidiEventNames.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

// The position carries meaning: entry k belongs to kind k + 1 of MidiStatusKind, and
// EventNameToStatus computes the status from k. Reordering entries here means changing both.
const char* const kMidiEventNames[kMidiEventKinds] = {
    "Note Off", "Note On", "Poly Key", "Ctrl Ch",  "Prog Ch",   "Chan.Pr.", "PitchW Ch", "SysEx",     "MTC QF",   "Song Pos.",
    "Song Sel.", "Tune Req.", "SysExEnd", "TimingClk", "Start", "Continue", "Stop",      "Act.Sens.", "SysReset"};

namespace {

const std::array<std::string, 128>& ControllerNames() {
    // Built once and kept for the program's life, so the c_str pointers MidiControllerName hands
    // out stay valid.
    static const std::array<std::string, 128> names = [] {
        std::array<std::string, 128> n;
        // Each number gets a default first, such as "3 -undef." or "20-undef."; the later steps
        // overwrite those that have a name, so this loop must run first.
        for (int i = 0; i < 128; ++i) n[size_t(i)] = std::to_string(i) + (i < 10 ? " -undef." : "-undef.");
        const std::pair<int, const char*> named[] = {
            {1, "1 -Mod. Ctrl"}, {2, "2 -BreathCtrl"}, {4, "4 -Foot Ctrl"}, {5, "5 -Port. Time"}, {6, "6 -Data MSB"},
            {7, "7 -Main Vol"}, {8, "8 -Bal. Ctrl"}, {10, "10-Pan Ctrl"}, {11, "11-Expr. Ctrl"}, {16, "16-GP #1"},
            {17, "17-GP #2"}, {18, "18-GP #3"}, {19, "19-GP #4"}, {64, "64-DamperPed"}, {65, "65-Port. 1/0"},
            {66, "66-Sost. 1/0"}, {67, "67-Soft Ped."}, {69, "69-Hold2 1/0"}, {80, "80-GP #5"}, {81, "81-GP #6"},
            {82, "82-GP #7"}, {83, "83-GP #8"}, {91, "91-ExtEffDpt"}, {92, "92-Trem. Dpt"}, {93, "93-Chor. Dpt"},
            {94, "94-Cel.  Dpt"}, {95, "95-Phas. Dpt"}, {96, "96-Data Incr"}, {97, "97-Data Decr"}, {98, "98-NRP# LSB"},
            {99, "99-NRP# MSB"}, {100, "100-RP# LSB"}, {101, "101-RP# MSB"}, {121, "ResetCtrls"}, {122, "LocalCtrl"},
            {123, "AllNoteOff"}, {124, "OMNI Off"}, {125, "OMNI On"}, {126, "MONO On"}, {127, "POLY On"}};
        for (const auto& [i, text] : named) n[size_t(i)] = text;
        for (int i = 32; i < 64; ++i) n[size_t(i)] = std::to_string(i) + "-LSB Ctrl" + std::to_string(i - 32);
        // The table has it so.
        n[40] = "30-LSB Ctrl8";
        return n;
    }();
    return names;
}

// Cut to the field as snprintf would cut it.
void Put(char* field, size_t size, const char* text) {
    // With a size of 0, size - 1 would wrap to a huge value and the terminator would land outside
    // the field.
    if (size == 0) return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

}  // namespace

// Kinds 1 to 7 are the channel messages, 8 to 19 the system messages; 0 means a data byte or an
// undefined status.
int32_t MidiStatusKind(uint8_t status) {
    if (status < 0x80) return 0;
    // The channel nibble drops out: 0x93 gives 9 - 7 = 2, Note On.
    if (status < 0xF0) return (status >> 4) - 7;
    switch (status) {
    case 0xF0: return 8;
    case 0xF1: return 9;
    case 0xF2: return 10;
    case 0xF3: return 11;
    case 0xF6: return 12;
    case 0xF7: return 13;
    case 0xF8: return 14;
    case 0xFA: return 15;
    case 0xFB: return 16;
    case 0xFC: return 17;
    case 0xFE: return 18;
    case 0xFF: return 19;
    // 0xF4, 0xF5, 0xF9 and 0xFD end here.
    default: return 0;
    }
}

const char* MidiStatusChannelText(uint8_t status) {
    static const char* const channels[16] = {"1", "2", "3", "4", "5", "6", "7", "8",
                                             "9", "10", "11", "12", "13", "14", "15", "16"};
    // The low nibble counts channels from 0 and the text from 1, so 0x93 gives "4". System
    // messages use that nibble for their type and get an empty text.
    return status >= 0x80 && status < 0xF0 ? channels[status & 15] : "";
}

const char* MidiControllerName(int32_t controller) {
    return controller >= 0 && controller < 128 ? ControllerNames()[size_t(controller)].c_str() : nullptr;
}

void FormatEventRow(MidiEventRow* row, int32_t ticks, uint8_t status, uint8_t data1, uint8_t data2,
                    int32_t partnerTicks, const MidiRowTimeBase& base) {
    // Clearing first lets every branch below fill only the fields its message has; the others read
    // as empty strings and a length of 0.
    std::memset(row, 0, sizeof *row);
    int32_t t = ticks;
    // A negative partner means an unpaired event. Either end of a note gives the same row: ticks
    // 480 with partner 96 shows start 96 and length 384.
    if (partnerTicks >= 0) {
        t = std::min(ticks, partnerTicks);
        row->er_Length = std::abs(partnerTicks - ticks);
    }
    row->er_Ticks = t;
    if (!base.rt_Format) {
        // Both factors are held to at least 1, so the divisions below never divide by zero.
        const int32_t quarter = std::max(1, base.rt_TicksPerQuarter), bar = quarter * std::max(1, base.rt_BeatsPerBar);
        char text[48];
        // Bars and beats count from 1, ticks from 0. With 384 ticks per quarter and 4 beats, t =
        // 2000 gives 2000 / 1536 + 1 = 2, 464 / 384 + 1 = 2 and 80, so "002:02:080".
        std::snprintf(text, sizeof text, "%03d:%02d:%03d", t / bar + 1, (t % bar) / quarter + 1, t % quarter);
        Put(row->er_Time, sizeof row->er_Time, text);
    } else {
        // Ticks times microseconds per tick times 0.001 hands the formatter milliseconds.
        base.rt_Format(t * base.rt_TickMicros * 0.001, row->er_Time, int32_t(sizeof row->er_Time));
    }
    char* type = row->er_Type;
    const size_t typeSize = sizeof row->er_Type;
    if (status < 0x80) {
        Put(type, typeSize, "bad status byte");
        // Time and length are already set; channel and data stay empty.
        return;
    }
    const int32_t kind = MidiStatusKind(status);
    static const char* const kNotes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    auto number = [](char* field, size_t size, int v) { std::snprintf(field, size, "%d", v); };
    switch (kind) {
    case 0: Put(type, typeSize, "undef."); break;
    case 1:
    case 2:
    case 3:
        Put(type, typeSize, kMidiEventNames[kind - 1]);
        // Octaves start at -2, so note 60 reads "C3".
        std::snprintf(row->er_Data1, sizeof row->er_Data1, "%s%d", kNotes[data1 % 12], data1 / 12 - 2);
        number(row->er_Data2, sizeof row->er_Data2, data2);
        break;
    case 4:
        // Controllers 121 to 127 are channel mode messages, so their own name takes the type
        // column and the first data column stays empty.
        if (data1 >= 121 && data1 <= 127) {
            Put(type, typeSize, MidiControllerName(data1));
        } else {
            Put(type, typeSize, "Ctrl Ch");
            // A data byte above 127 has no controller name; MidiControllerName would return null,
            // which Put can't take.
            Put(row->er_Data1, sizeof row->er_Data1, data1 < 121 ? MidiControllerName(data1) : "illegal value");
        }
        number(row->er_Data2, sizeof row->er_Data2, data2);
        break;
    case 5:
    case 6:
    case 8:
    case 9:
        Put(type, typeSize, kMidiEventNames[kind - 1]);
        number(row->er_Data1, sizeof row->er_Data1, data1);
        break;
    case 7:
        Put(type, typeSize, "PitchW Ch");
        number(row->er_Data1, sizeof row->er_Data1, data1);
        number(row->er_Data2, sizeof row->er_Data2, data2);
        break;
    case 10:
        Put(type, typeSize, "Song Pos.");
        number(row->er_Data1, sizeof row->er_Data1, data1);
        number(row->er_Data2, sizeof row->er_Data2, data2);
        break;
    case 11:
        Put(type, typeSize, "Song Sel.");
        number(row->er_Data1, sizeof row->er_Data1, data1);
        break;
    // 0xF7 is worded differently here than in kMidiEventNames, so this row text does not lead back
    // through EventNameToStatus.
    case 13: Put(type, typeSize, "unknown message"); break;
    default: Put(type, typeSize, kMidiEventNames[kind - 1]); break;
    }
    Put(row->er_Channel, sizeof row->er_Channel, MidiStatusChannelText(status));
}

// Returns 0 for a null or unknown name, which cannot be mistaken for a status since those start at
// 0x80.
uint8_t EventNameToStatus(const char* name, uint8_t channel) {
    static const uint8_t kSystem[12] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    if (!name) return 0;
    for (int32_t k = 0; k < kMidiEventKinds; ++k) {
        if (std::strcmp(name, kMidiEventNames[k]) != 0) continue;
        // The first seven names are channel messages: "Note On" is k = 1, and with channel 2 gives
        // 0x92. The rest ignore the channel and index kSystem from k - 7.
        return k < 7 ? uint8_t((0x80 + 16 * k) | (channel & 15)) : kSystem[k - 7];
    }
    return 0;
}

int32_t FindEventNameIndex(const char* text) {
    for (int32_t k = 0; text && k < kMidiEventKinds; ++k)
        if (std::strcmp(text, kMidiEventNames[k]) == 0) return k;
    // Null or unknown text falls back to index 3, "Ctrl Ch".
    return 3;
}

int32_t QuantIndex(int32_t divisor, uint8_t tuplet) {
    for (int32_t i = 0; i < kQuantizeRows; ++i)
        if (kQuantizeTable[i].qr_Divisor == divisor && kQuantizeTable[i].qr_Tuplet == tuplet) return i;
    // Without an exact match, the same divisor with tuplet 0 is taken, and failing that row 0, so
    // the result can always index the table.
    for (int32_t i = 0; i < kQuantizeRows; ++i)
        if (kQuantizeTable[i].qr_Divisor == divisor && kQuantizeTable[i].qr_Tuplet == 0) return i;
    return 0;
}
