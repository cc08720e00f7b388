/*
 * Reads and edits a MIDI object's channel settings in place, in the entry's channel map and a few
 * small fields beside it. Getters answer a neutral value for a null object or a channel outside
 * 0..15, and setters then store nothing. Most channel edits go through Rows, which turns a linked
 * edit into one store per channel. Edits that the player must hear about also set resend bits,
 * which are numbered by output channel and not by row; they only accumulate here, nothing in this
 * code clears them.
 */
#include "edit/MidiObjectSettings.h"

#include <algorithm>

#include "core/PlayListEntry.h"

namespace {

// Indexed by the 0-based program, while the text starts with the number one higher: index 0 is "1
// Acoustic Grand".
constexpr const char* kProgramNames[128] = {
    "1 Acoustic Grand", "2 Bright Acoustic", "3 Electric Grand", "4 Honky-Tonk", "5 Electric Piano 1",
    "6 Electric Piano 2", "7 Harpsichord", "8 Clav", "9 Celesta", "10 Glockenspiel", "11 Music Box",
    "12 Vibraphone", "13 Marimba", "14 Xylophone", "15 Tubular Bells", "16 Dulcimer", "17 Drawbar Organ",
    "18 Percussive Organ", "19 Rock Organ", "20 Church Organ", "21 Reed Organ", "22 Accoridan", "23 Harmonica",
    "24 Tango Accordian", "25 Nylon Guitar", "26 Steel Guitar", "27 Jazz Guitar", "28 Clean Guitar",
    "29 Muted Guitar", "30 Overdriven Guitar", "31 Distortion Guitar", "32 Guitar Harmonics", "33 Acoustic Bass",
    "34 Fingered Bass", "35 Picked Bass", "36 Fretless Bass", "37 Slap Bass 1", "38 Slap Bass 2",
    "39 Synth Bass 1", "40 Synth Bass 2", "41 Violin", "42 Viola", "43 Cello", "44 Contrabass",
    "45 Tremolo Strings", "46 Pizzicato Strings", "47 Orchestral Strings", "48 Timpani", "49 String Ensemble 1",
    "50 String Ensemble 2", "51 SynthStrings 1", "52 SynthStrings 2", "53 Choir Aahs", "54 Voice Oohs",
    "55 Synth Voice", "56 Orchestra Hit", "57 Trumpet", "58 Trombone", "59 Tuba", "60 Muted Trumpet",
    "61 French Horn", "62 Brass Section", "63 SynthBrass 1", "64 SynthBrass 2", "65 Soprano Sax", "66 Alto Sax",
    "67 Tenor Sax", "68 Baritone Sax", "69 Oboe", "70 English Horn", "71 Bassoon", "72 Clarinet", "73 Piccolo",
    "74 Flute", "75 Recorder", "76 Pan Flute", "77 Blown Bottle", "78 Skakuhachi", "79 Whistle", "80 Ocarina",
    "81 Lead 1 (square)", "82 Lead 2 (sawtooth)", "83 Lead 3 (calliope)", "84 Lead 4 (chiff)",
    "85 Lead 5 (charang)", "86 Lead 6 (voice)", "87 Lead 7 (fifths)", "88 Lead 8 (bass+lead)",
    "89 Pad 1 (new age)", "90 Pad 2 (warm)", "91 Pad 3 (polysynth)", "92 Pad 4 (choir)", "93 Pad 5 (bowed)",
    "94 Pad 6 (metallic)", "95 Pad 7 (halo)", "96 Pad 8 (sweep)", "97 FX 1 (rain)", "98 FX 2 (soundtrack)",
    "99 FX 3 (crystal)", "100 FX 4 (atmosphere)", "101 FX 5 (brightness)", "102 FX 6 (goblins)",
    "103 FX 7 (echoes)", "104 FX 8 (sci-fi)", "105 Sitar", "106 Banjo", "107 Shamisen", "108 Koto",
    "109 Kalimba", "110 Bagpipe", "111 Fiddle", "112 Shanai", "113 Tinkle Bell", "114 Agogo", "115 Steel Drums",
    "116 Woodblock", "117 Taiko Drum", "118 Melodic Tom", "119 Synth Drum", "120 Reverse Cymbal",
    "121 Guitar Fret Noise", "122 Breath Noise", "123 Seashore", "124 Bird Tweet", "125 Telephone Ring",
    "126 Helicopter", "127 Applause", "128 Gunshot",
};

bool Valid(const PlayListEntry* o, int32_t c) { return o && c >= 0 && c < kMidiChannels; }
// The banks, two bytes a channel, fill rows 3 and 4 of the map: addressed through the whole map.
size_t BankOffset(int32_t c, bool high) { return 3 * sizeof(PlayListEntry::ple_ChannelMap[0]) + size_t(2 * c + (high ? 1 : 0)); }
// With rows of 16 bytes, the high bank of channel 9 lies at 48 + 2 * 9 + 1 = 67, which is in row
// 4.
uint8_t* Bank(PlayListEntry* o, int32_t c, bool high) { return reinterpret_cast<uint8_t*>(&o->ple_ChannelMap) + BankOffset(c, high); }

void Resend(PlayListEntry* o, uint16_t bits) {
    // Bits are added to those still waiting; without an extension to hold the mask the request is
    // dropped.
    if (ObjectExtension* ext = GetObjectExtension(o)) ext->oe_MidiResend = uint16_t(ext->oe_MidiResend | bits);
}
// The & 15 keeps the shift inside the 16-bit mask whatever the map byte holds: a stored 18 gives
// bit 2.
uint16_t OutBit(const PlayListEntry* o, int32_t c) { return uint16_t(1u << (MidiOutChannel(o, c) & 15)); }
void MarkChanged(PlayListEntry* o) { o->ple_Byte1 = uint8_t(o->ple_Byte1 | kMidiSettingsChanged); }

// The rows an edit of row c reaches.
template <typename F>
void Rows(int32_t c, bool linked, F f) {
    for (int32_t i = 0; i < kMidiChannels; ++i)
        if (linked || i == c) f(i);
}

}  // namespace

// The byte is read back as signed: a transpose of -12 is stored as 244 and returned as -12.
int32_t MidiTranspose(const PlayListEntry* o, int32_t c) { return Valid(o, c) ? int8_t(o->ple_ChannelMap[0][c]) : 0; }
int32_t MidiOutChannel(const PlayListEntry* o, int32_t c) { return Valid(o, c) ? o->ple_ChannelMap[1][c] : 0; }
int32_t MidiProgram(const PlayListEntry* o, int32_t c) { return Valid(o, c) ? o->ple_ChannelMap[2][c] : kMidiNone; }
// kMidiNone is both the answer for a bad channel and the stored "no bank" value, so a caller
// cannot tell the two apart.
int32_t MidiBank(const PlayListEntry* o, int32_t c, bool high) {
    return Valid(o, c) ? reinterpret_cast<const uint8_t*>(&o->ple_ChannelMap)[BankOffset(c, high)] : kMidiNone;
}
uint16_t MidiChannelMask(const PlayListEntry* o) { return o ? uint16_t(o->ple_Short1) : 0; }
int32_t MidiTrackSelect(const PlayListEntry* o) { return o ? o->ple_Short2 : -1; }
uint8_t MidiOptions(const PlayListEntry* o) { return o ? o->ple_Byte1 : 0; }
// The high four bits of the byte are masked off; index 3 gives 12.
int32_t MidiQuantize(const PlayListEntry* o) { return o ? (o->ple_Byte2 & 0xF) * 4 : 0; }
uint16_t MidiResendMask(const PlayListEntry* o) { return o && o->ple_Extension ? o->ple_Extension->oe_MidiResend : 0; }

void SetMidiChannelOn(PlayListEntry* o, int32_t c, bool on, bool linked) {
    if (!Valid(o, c)) return;
    if (linked) {
        // Only switching off asks for a resend; switching on just changes the mask.
        if (!on) Resend(o, 0xFFFF);
        o->ple_Short1 = int16_t(on ? 0xFFFF : 0);
        return;
    }
    const uint16_t bit = uint16_t(1u << c);
    // The bit is that of the output channel the row plays on, which can differ from c.
    if (!on) Resend(o, OutBit(o, c));
    o->ple_Short1 = int16_t(on ? (MidiChannelMask(o) | bit) : (MidiChannelMask(o) & ~bit));
}

void SetMidiOutChannel(PlayListEntry* o, int32_t c, int32_t out, bool linked) {
    if (!Valid(o, c) || out < 0 || out >= kMidiChannels) return;
    Rows(c, linked, [&](int32_t i) {
        // A row already on this output is skipped, so a linked edit asks for a resend only where
        // something changes.
        if (MidiOutChannel(o, i) == out) return;
        // Must come before the store, because OutBit reads the map: moving a row from output 2 to
        // 5 marks bit 2, the channel being left.
        Resend(o, OutBit(o, i));
        o->ple_ChannelMap[1][i] = uint8_t(out);
    });
}

int32_t SetMidiTranspose(PlayListEntry* o, int32_t c, int32_t value, bool linked) {
    if (!Valid(o, c)) return 0;
    // The limits keep the value within a signed byte; 200 is stored and returned as 127.
    const int32_t v = std::clamp(value, -127, 127);
    Rows(c, linked, [&](int32_t i) {
        o->ple_ChannelMap[0][i] = uint8_t(int8_t(v));
        Resend(o, OutBit(o, i));
    });
    MarkChanged(o);
    return v;
}

void SetMidiProgramChoice(PlayListEntry* o, int32_t c, int32_t choice, bool linked) {
    if (!Valid(o, c)) return;
    // Choice 10 stores program 9, whose name is "10 Glockenspiel"; 0 and anything above 128 store
    // kMidiNone.
    const uint8_t program = choice >= 1 && choice <= 128 ? uint8_t(choice - 1) : kMidiNone;
    Rows(c, linked, [&](int32_t i) { o->ple_ChannelMap[2][i] = program; });
    MarkChanged(o);
}

int32_t SetMidiBank(PlayListEntry* o, int32_t c, bool high, int32_t value, bool linked) {
    if (!Valid(o, c)) return kMidiNone;
    const uint8_t v = value >= 0 && value <= 127 ? uint8_t(value) : kMidiNone;
    // Only the low or the high byte is written, the other half of the pair stays as it was.
    Rows(c, linked, [&](int32_t i) { *Bank(o, i, high) = v; });
    MarkChanged(o);
    return v;
}

void SetMidiTrackSelect(PlayListEntry* o, int32_t track, int32_t fileTracks) {
    if (!o) return;
    // Track 20 of a file with 16 tracks becomes 15. With an unknown track count the limit is the
    // largest value the 16-bit field can hold.
    if (track >= 0) track = std::clamp(track, 0, fileTracks > 0 ? fileTracks - 1 : 0x7FFF);
    else track = -1;
    // This stands before the comparison, so choosing the same track again also switches every
    // channel on, but asks for no resend.
    o->ple_Short1 = int16_t(0xFFFF);
    if (track == MidiTrackSelect(o)) return;
    o->ple_Short2 = int16_t(track);
    Resend(o, 0xFFFF);
}

void SetMidiOption(PlayListEntry* o, uint8_t bit, bool on) {
    if (!o) return;
    o->ple_Byte1 = uint8_t(on ? (o->ple_Byte1 | bit) : (o->ple_Byte1 & ~bit));
    // The bypass touches every channel, so all are sent again. The test is for equality: a call
    // that combines this bit with others only stores them.
    if (bit == kMidiBypassEffects) {
        MarkChanged(o);
        Resend(o, 0xFFFF);
    }
}

void SetMidiQuantizeChoice(PlayListEntry* o, int32_t choice) {
    if (!o || choice < 0 || choice >= kMidiQuantizeChoices) return;
    // The high four bits belong to something else and are kept: 0x35 with choice 2 becomes 0x32.
    o->ple_Byte2 = uint8_t((o->ple_Byte2 & 0xF0) | choice);
}

// An empty text, not null, for anything outside the table, such as kMidiNone.
const char* MidiProgramName(int32_t program) { return program >= 0 && program < 128 ? kProgramNames[program] : ""; }
