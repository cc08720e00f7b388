#pragma once
// Controller setups: which MIDI message of a controller stands for which control of the
// program. The fixed vocabulary of controls (ids, file keys, display names), the two setups
// the library keeps, and the lookups that learning, matching, files and feedback share.
#include <atomic>
#include <cstdint>

#include "platform/midi/SysExPattern.h"

namespace panel {

constexpr int32_t kLearnedControls = 32;    // buttons 1-16, faders 1-16
constexpr int32_t kTableSlots = 250;        // slots 1-146 carry the vocabulary
constexpr int32_t kVocabularySlots = 146;
constexpr int32_t kSwitchMessages = 4;      // slots A to D
constexpr int32_t kSetupNameLength = 260;   // titles are cut at 259 characters
constexpr int32_t kMaxControlId = 417;
constexpr int32_t kShuttleFwd = 184;
constexpr int32_t kShuttleRew = 185;

struct ControlEntry {
    int32_t midiStatus;      // 0 while nothing is learned
    int32_t midiData1;
    int32_t midiData2;       // the jog-wheel rule's direction value
    int32_t sysExLength;     // 0: a short message, no pattern
    int32_t sysExValuePos;   // -1 until determined
    uint32_t sysExFlags;     // bit 0: the value is split into two nibbles
    uint8_t sysExBytes[32];
    int32_t controlId;       // 0 for an empty slot
    const char* keyName;     // key in setup files
    const char* displayName; // "undefined" keeps it out of the learn dialog's list
};

// A plain value: assignment copies every field, the name with it.
struct ControllerSetup {
    ControlEntry learned[kLearnedControls];
    int32_t setupNumber;  // 1 to 4 for A to D
    char setupName[kSetupNameLength];
    ControlEntry switchMessages[kSwitchMessages];  // midiStatus and midiData1 only
    ControlEntry controlTable[kTableSlots];
};

struct ShortMessage {
    int32_t status, data1, data2;
};

// thread: any. The setup with every field 0.
ControllerSetup EmptySetup();
// Ids and names of the 32 fixed controls and table slots 1-146; learned values stay.
void ApplyControlVocabulary(ControllerSetup* setup);
// Learned status and data bytes 0 in the fixed controls and table slots 1-249; slot 0, the
// switch messages and the SysEx fields keep theirs.
void ClearLearnedValues(ControllerSetup* setup);
// Ids 1-32 select the fixed control; otherwise the last table slot (1-249) with the id.
ControlEntry* FindControlById(ControllerSetup* setup, int32_t id);
const ControlEntry* FindControlById(const ControllerSetup* setup, int32_t id);
// FindControlById's answer for every id 1 to kMaxControlId in one pass over the table (null: none).
struct ControlIdIndex {
    ControlEntry* byId[kMaxControlId + 1];
};
struct ConstControlIdIndex {
    const ControlEntry* byId[kMaxControlId + 1];
};
ControlIdIndex IndexControlsById(ControllerSetup* setup);
ConstControlIdIndex IndexControlsById(const ControllerSetup* setup);
// The form used for learning and matching: note off as note on with data2 0, note-on
// velocities as 0 or 127, program change and channel pressure with the channel in data1,
// pitch bend without its LSB.
ShortMessage NormalizeMidiMessage(int32_t status, int32_t data1, int32_t data2);
// The first control learned on the (normalised) message, or null.
const ControlEntry* FindControlByMessage(const ControllerSetup* setup, int32_t status, int32_t data1, int32_t data2);
// The matcher of the shared MIDI layer over two entries' SysEx fields; sets the pattern's
// value position when it was undetermined. 0-255, or -1.
int32_t MatchSysExPattern(const ControlEntry& message, ControlEntry* pattern);
// All zero but buttons on note-on 1-16 and faders on control change 1-16 of channel 1, named
// "Peavey PC 1600x"; slot number and switch messages taken from the given setup.
ControllerSetup MakeDefaultSetup(const ControllerSetup& given);
// Copies a title into a setup's name, cut to fit.
void SetSetupName(ControllerSetup* setup, const char* name);

// The setup in force. The input thread reads it under a SetupReader; the ui thread replaces
// it whole, so a match never sees a half-copied record.
class SetupReader {
public:
    SetupReader();
    ~SetupReader();
    SetupReader(const SetupReader&) = delete;
    SetupReader& operator=(const SetupReader&) = delete;
    const ControllerSetup& operator*() const { return *setup_; }
    const ControllerSetup* operator->() const { return setup_; }

private:
    const ControllerSetup* setup_;
};

// thread: ui. The setup in force, to read on the ui thread.
const ControllerSetup& CurrentSetup();
// thread: ui. Replaces the setup in force; the old record is freed once no reader holds it.
void SetCurrentSetup(const ControllerSetup& setup);
// thread: ui. The setup the learn dialog edits and FindControlById(id) searches.
ControllerSetup& WorkingSetup();
ControlEntry* FindControlById(int32_t id);

}  // namespace panel
