#pragma once
// How a MIDI object plays its MIDI data: per channel whether it plays, on which output
// channel, with which transpose, program and bank; the MIDI track of the source file; the
// options and the quantize choice. The edits keep the resend mask the player reads (the output
// channels whose settings go out again) and the "channel settings changed" option.
//
// Fields: MidiTranspose, MidiOutChannel and MidiProgram are rows 0..2 of ple_ChannelMap, the
// bank pairs {low, high} its rows 3..4; MidiChannelMask is ple_Short1, MidiTrackSelect
// ple_Short2, MidiOptions ple_Byte1, the quantize index the low four bits of ple_Byte2, the
// resend mask the extension's oe_MidiResend.
//
// thread: ui. Each edit is a store of one byte or word.
#include <cstdint>

struct PlayListEntry;

constexpr int32_t kMidiChannels = 16;
constexpr uint8_t kMidiNone = 255;
// MidiOptions bits.
constexpr uint8_t kMidiRelativeQuantize = 1, kMidiBypassEffects = 2, kMidiMuteControllers = 4, kMidiMuteSysEx = 8,
                  kMidiSettingsChanged = 0x80;
constexpr int32_t kMidiQuantizeChoices = 9;

int32_t MidiTranspose(const PlayListEntry* ple, int32_t channel);
int32_t MidiOutChannel(const PlayListEntry* ple, int32_t channel);
int32_t MidiProgram(const PlayListEntry* ple, int32_t channel);
int32_t MidiBank(const PlayListEntry* ple, int32_t channel, bool high);
uint16_t MidiChannelMask(const PlayListEntry* ple);
int32_t MidiTrackSelect(const PlayListEntry* ple);   // -1 all tracks
uint8_t MidiOptions(const PlayListEntry* ple);
int32_t MidiQuantize(const PlayListEntry* ple);      // choice times 4
uint16_t MidiResendMask(const PlayListEntry* ple);

// The edits of channel row `channel`; with `linked` every channel takes the value.
void SetMidiChannelOn(PlayListEntry* ple, int32_t channel, bool on, bool linked);
void SetMidiOutChannel(PlayListEntry* ple, int32_t channel, int32_t out, bool linked);
// Held within -127..127; the stored value.
int32_t SetMidiTranspose(PlayListEntry* ple, int32_t channel, int32_t value, bool linked);
// choice 0 "no change" (255), else program choice - 1.
void SetMidiProgramChoice(PlayListEntry* ple, int32_t channel, int32_t choice, bool linked);
// 0..127 stored, anything else 255; the stored value.
int32_t SetMidiBank(PlayListEntry* ple, int32_t channel, bool high, int32_t value, bool linked);
// All tracks (-1) or one (0-based, held within the file's track count when known, 0 unknown).
// Every resend bit and all channels are set when the choice changes.
void SetMidiTrackSelect(PlayListEntry* ple, int32_t track, int32_t fileTracks);
void SetMidiOption(PlayListEntry* ple, uint8_t bit, bool on);
void SetMidiQuantizeChoice(PlayListEntry* ple, int32_t choice);

// The 128 program names, "1 Acoustic Grand" .. "128 Gunshot" (shared with the track properties).
const char* MidiProgramName(int32_t program);
