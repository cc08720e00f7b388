/*
 * Names the controls of a setup, finds the control that an id or a MIDI message stands for, and
 * keeps the setup in force where another thread can read it. Incoming messages are first brought
 * to one form by NormalizeMidiMessage, then looked up by FindControlByMessage. The setup in force
 * is never edited in place: SetCurrentSetup fills another record, publishes its pointer and
 * retires the old one, which is reused or freed only when no SetupReader is counted. The working
 * setup is a separate copy without such protection.
 */
#include "controlpanel/Setup.h"

#include <cstring>
#include <memory>
#include <vector>
#include "platform/base/Untraced.h"

namespace panel {
namespace {

// One control's id and names. The strings are literals, so entries can hold bare pointers to them
// and setups can be copied by plain assignment.
struct VocabularyRow {
    int32_t id;
    const char* key;
    const char* display;
};

// Table slots 1 to 146, in slot order (message lookup takes the first match, id lookup the last).
constexpr VocabularyRow kTableVocabulary[146] = {
    {251, "PLAY", "Play"},
    {252, "STOP", "Stop"},
    {253, "FFWD", "Fast FWD"},
    {254, "REW", "Rewind"},
    {255, "REC", "Record"},
    {226, "TRACKGROUP_1", "undefined"},
    {227, "TRACKGROUP_2", "undefined"},
    {228, "TRACKGROUP_3", "undefined"},
    {229, "TRACKGROUP_4", "undefined"},
    {257, "HWC_MIXERTRACK_1UP", "Mixertrack 1UP"},
    {258, "HWC_MIXERTRACK_1DOWN", "Mixertrack 1DOWN"},
    {259, "HWC_MIXERTRACK_8UP", "Mixertrack 8UP"},
    {260, "HWC_MIXERTRACK_8DOWN", "Mixertrack 8DOWN"},
    {182, "SCRUB", "Scrub"},
    {184, "SHUTTLEWHEEL_FWD", "Scrubwheel FWD"},
    {185, "SHUTTLEWHEEL_REW", "Scrubwheel REW"},
    {261, "HWC_ZOOM", "Zoom"},
    {262, "HWC_ZOOM_LEFT", "Zoom left"},
    {263, "HWC_ZOOM_RIGHT", "Zoom right"},
    {264, "HWC_ZOOM_UP", "Zoom up"},
    {265, "HWC_ZOOM_DOWN", "Zoom down"},
    {33, "MUTE_1", "Mute 1"},
    {34, "MUTE_2", "Mute 2"},
    {35, "MUTE_3", "Mute 3"},
    {36, "MUTE_4", "Mute 4"},
    {37, "Mute_5", "Mute 5"},
    {38, "MUTE_6", "Mute 6"},
    {39, "MUTE_7", "Mute 7"},
    {40, "MUTE_8", "Mute 8"},
    {49, "SOLO_1", "Solo 1"},
    {50, "SOLO_2", "Solo 2"},
    {51, "SOLO_3", "Solo 3"},
    {52, "SOLO_4", "Solo 4"},
    {53, "SOLO_5", "Solo 5"},
    {54, "SOLO_6", "Solo 6"},
    {55, "SOLO_7", "Solo 7"},
    {56, "SOLO_8", "Solo 8"},
    {113, "SELECT_1", "Select 1"},
    {114, "SELECT_2", "Select 2"},
    {115, "SELECT_3", "Select 3"},
    {116, "SELECT_4", "Select 4"},
    {117, "SELECT_5", "Select 5"},
    {118, "SELECT_6", "Select 6"},
    {119, "SELECT_7", "Select 7"},
    {120, "SELECT_8", "Select 8"},
    {97, "VPOT_1", "Poti 1"},
    {98, "VPOT_2", "Poti 2"},
    {99, "VPOT_3", "Poti 3"},
    {100, "VPOT_4", "Poti 4"},
    {101, "VPOT_5", "Poti 5"},
    {102, "VPOT_6", "Poti 6"},
    {103, "VPOT_7", "Poti 7"},
    {104, "VPOT_8", "Poti 8"},
    {174, "FADER_MASTER", "Fader Master"},
    {266, "HWC_ASSIG_TRACK", "undefined"},
    {267, "HWC_ASSIG_PANSURR", "Assig. Pan"},
    {268, "HWC_ASSIG_EQ", "Assig. Eq"},
    {269, "HWC_ASSIG_AUXSEND", "Assig. Aux"},
    {270, "HWC_ASSIG_PLUGIN", "undefined"},
    {271, "HWC_ASSIG_INSTR", "undefined"},
    {186, "VPOT_PUSH_1", "Poti Touch 1"},
    {187, "VPOT_PUSH_2", "Poti Touch 2"},
    {188, "VPOT_PUSH_3", "Poti Touch 3"},
    {189, "VPOT_PUSH_4", "Poti Touch 4"},
    {190, "VPOT_PUSH_5", "Poti Touch 5"},
    {191, "VPOT_PUSH_6", "Poti Touch 6"},
    {192, "VPOT_PUSH_7", "Poti Touch 7"},
    {193, "VPOT_PUSH_8", "Poti Touch 8"},
    {81, "RECRDY_1", "Record Ready 1"},
    {82, "RECRDY_2", "Record Ready 2"},
    {83, "RECRDY_3", "Record Ready 3"},
    {84, "RECRDY_4", "Record Ready 4"},
    {85, "RECRDY_5", "Record Ready 5"},
    {86, "RECRDY_6", "Record Ready 6"},
    {87, "RECRDY_7", "Record Ready 7"},
    {88, "RECRDY_8", "Record Ready 8"},
    {146, "SHIFT", "Shift"},
    {271, "FUNKTION_1", "Marker 1"},
    {272, "FUNKTION_2", "Marker 2"},
    {273, "FUNKTION_3", "Marker 3"},
    {274, "FUNKTION_4", "Marker 4"},
    {275, "FUNKTION_5", "Marker 5"},
    {276, "FUNKTION_6", "Marker 6"},
    {277, "FUNKTION_7", "Marker 7"},
    {278, "FUNKTION_8", "Marker 8"},
    {279, "HWC_MARKER", "Marker Mode"},
    {280, "HWC_NUDGE", "undefined"},
    {281, "HWC_CYCLE", "Loop Mode"},
    {282, "HWC_DROP", "undefined"},
    {283, "HWC_REPLACE", "undefined"},
    {284, "HWC_CLICK", "undefined"},
    {285, "HWC_SOLO", "Solo"},
    {286, "HWC_NEXT_MARKER", "Next Marker"},
    {287, "HWC_PREV_MARKER", "Prev. Marker"},
    {288, "HWC_UTIL_ENTER", "Enter"},
    {289, "HWC_UTIL_CANCEL", "Cancel"},
    {290, "HWC_UTIL_SAVE", "Save"},
    {291, "HWC_UTIL_UNDO", "Undo/Redo"},
    {292, "HWC_ACTIV_METER", "Activate Lcd Meter"},
    {129, "FADERTOUCH_1", "Fadertouch 1"},
    {130, "FADERTOUCH_2", "Fadertouch 2"},
    {131, "FADERTOUCH_3", "Fadertouch 3"},
    {132, "FADERTOUCH_4", "Fadertouch 4"},
    {133, "FADERTOUCH_5", "Fadertouch 5"},
    {134, "FADERTOUCH_6", "Fadertouch 6"},
    {135, "FADERTOUCH_7", "Fadertouch 7"},
    {136, "FADERTOUCH_8", "Fadertouch 8"},
    {293, "HWC_AUTO_READ", "Automation Read"},
    {294, "HWC_AUTO_WRITE", "Automation"},
    {295, "HWC_AUTO_TRIM", "undefined"},
    {296, "HWC_AUTO_TOUCH", "Automation Pan Touch"},
    {297, "HWC_AUTO_LATCH", "undefined"},
    {298, "HWC_AUTO_GROUP", "undefined"},
    {299, "HWC_CURSOR_LEFT", "Cursor left"},
    {300, "HWC_CURSOR_RIGHT", "Cursor right"},
    {301, "HWC_CURSOR_UP", "Track selection up"},
    {302, "HWC_CURSOR_DOWN", "Track selection down"},
    {303, "HWC_GLOBAL_VIEW", "Mixer"},
    {304, "HWC_GV_MIDITRACKS", "undefined"},
    {305, "HWC_GV_INPUTS", "undefined"},
    {306, "HWC_GV_AUDIOTRACKS", "undefined"},
    {307, "HWC_GV_AUDIOINSTR", "undefined"},
    {308, "HWC_GV_AUX", "undefined"},
    {309, "HWC_GV_BUSSES", "undefined"},
    {310, "HWC_GV_OUTPUTS", "undefined"},
    {311, "HWC_GV_USER", "Crossfade Editor Mode"},
    {320, "HWC_CF_LENGTH_OUT", "undefined"},
    {321, "HWC_CF_LENGTH_IN", "undefined"},
    {322, "HWC_CF_OVERLAP_OUT", "undefined"},
    {323, "HWC_CF_OVERLAP_IN", "undefined"},
    {324, "HWC_CF_LINLOG_OUT", "undefined"},
    {325, "HWC_CF_LINLOG_IN", "undefined"},
    {326, "HWC_CF_PEGEL_OUT", "undefined"},
    {327, "HWC_CF_RIGHTPEGEL", "undefined"},
    {328, "HWC_CF_POSPLUS_OUT", "undefined"},
    {329, "HWC_CF_POSPLUS_IN", "undefined"},
    {330, "HWC_CF_POSMINUS_OUT", "undefined"},
    {331, "HWC_CF_POSMINUS_IN", "undefined"},
    {332, "HWC_CF_POSGET_OUT", "undefined"},
    {333, "HWC_CF_POSGET_IN", "undefined"},
    {371, "HWC_MODI_ALT", "Cut"},
    {372, "HWC_MODI_OPTION", "Option"},
    {373, "HWC_MODI_CONTROL", "Control"},
    {374, "HWC_NEXT_OBJECT", "Next Object"},
    {375, "HWC_PREV_OBJECT", "Prev. Object"},
    {376, "HWC_SNAPSHOT", "undefined"},
};
// The 32 fixed controls: buttons 1 to 16, faders 1 to 16.
constexpr VocabularyRow kFixedVocabulary[32] = {
    {1, "Taster 1", "Taster 1"},
    {2, "Taster 2", "Taster 2"},
    {3, "Taster 3", "Taster 3"},
    {4, "Taster 4", "Taster 4"},
    {5, "Taster 5", "Taster 5"},
    {6, "Taster 6", "Taster 6"},
    {7, "Taster 7", "Taster 7"},
    {8, "Taster 8", "Taster 8"},
    {9, "Taster 9", "Link Master Volume"},
    {10, "Taster 10", "Normalize Master"},
    {11, "Taster 11", "Shift Mode 1"},
    {12, "Taster 12", "Shift Mode 2"},
    {13, "Taster 13", "Shift Mode 3"},
    {14, "Taster 14", "Shift Mode 4"},
    {15, "Taster 15", "Stop at position"},
    {16, "Taster 16", "Play/Stop"},
    {17, "Fader 1", "Fader 1"},
    {18, "Fader 2", "Fader 2"},
    {19, "Fader 3", "Fader 3"},
    {20, "Fader 4", "Fader 4"},
    {21, "Fader 5", "Fader 5"},
    {22, "Fader 6", "Fader 6"},
    {23, "Fader 7", "Fader 7"},
    {24, "Fader 8", "Fader 8"},
    {25, "Fader 9", "Master Volume left"},
    {26, "Fader 10", "Master Volume right"},
    {27, "Fader 11", "Master Eq LO Gain/Freq."},
    {28, "Fader 12", "Master Eq LM Gain/Freq."},
    {29, "Fader 13", "Master Eq HM Gain/Freq."},
    {30, "Fader 14", "Master Eq HI Gain/Freq."},
    {31, "Fader 15", "Master Stereo Enhancer"},
    {32, "Fader 16", "Pitch Faktor"},
};

// Touches id and names only, which lets ApplyControlVocabulary run after a setup was read from a
// file without losing what was learned.
void SetNames(ControlEntry* c, const VocabularyRow& row) {
    c->controlId = row.id;
    c->keyName = row.key;
    c->displayName = row.display;
}

void ClearMessage(ControlEntry* c) {
    c->midiStatus = c->midiData1 = c->midiData2 = 0;
}

// Direction rule of the jog wheel: the learned data2 says which relative values it takes.
bool JogMatches(const ControlEntry& c, int32_t data2) {
    // The ranges overlap at 64. A learned 1 takes 0 to 64, a learned 100 takes 64 to 127, and a
    // learned 64 takes everything. With 0 learned, the control id decides the side.
    const int32_t learned = c.midiData2;
    if (learned == 0) return c.controlId == kShuttleRew ? data2 >= 64 : data2 <= 64;
    if (learned < 64) return data2 <= 64;
    if (learned == 64) return true;
    return data2 >= 64;
}

// The status must agree in full, channel included. With bendAlone set, a pitch bend needs nothing
// more, since its data1 is only the low part of the position and says nothing about the control.
bool MessageMatches(const ControlEntry& c, int32_t status, int32_t data1, bool bendAlone) {
    if (c.midiStatus != status) return false;
    return (bendAlone && (status & 0xF0) == 0xE0) || c.midiData1 == data1;
}

}  // namespace

// Ids are 0 and the name pointers null here; ApplyControlVocabulary has to run before the names
// can be used.
ControllerSetup EmptySetup() {
    ControllerSetup s;
    std::memset(&s, 0, sizeof s);
    return s;
}

void ApplyControlVocabulary(ControllerSetup* setup) {
    if (!setup) return;
    for (int32_t i = 0; i < kLearnedControls; ++i) SetNames(&setup->learned[i], kFixedVocabulary[i]);
    // Row i goes to slot i + 1, so slot 0 stays outside the vocabulary, as do the slots after 146.
    for (int32_t i = 0; i < kVocabularySlots; ++i) SetNames(&setup->controlTable[i + 1], kTableVocabulary[i]);
}

void ClearLearnedValues(ControllerSetup* setup) {
    if (!setup) return;
    for (ControlEntry& c : setup->learned) ClearMessage(&c);
    for (int32_t i = 1; i < kTableSlots; ++i) ClearMessage(&setup->controlTable[i]);
}

const ControlEntry* FindControlById(const ControllerSetup* setup, int32_t id) {
    if (!setup) return nullptr;
    // The fixed controls lie in id order, so id 17 is learned[16] and no search is needed.
    if (id >= 1 && id <= kLearnedControls) return &setup->learned[id - 1];
    if (id <= 0) return nullptr;  // empty slots carry 0
    // The loop runs on after a hit because the last slot must win. Id 271 stands in the table
    // twice, as HWC_ASSIG_INSTR and as FUNKTION_1, and the later FUNKTION_1 is the answer.
    const ControlEntry* found = nullptr;
    for (int32_t i = 1; i < kTableSlots; ++i)
        if (setup->controlTable[i].controlId == id) found = &setup->controlTable[i];
    return found;
}

// The cast only gives back the write access the caller already had, as the setup came in
// non-const.
ControlEntry* FindControlById(ControllerSetup* setup, int32_t id) {
    return const_cast<ControlEntry*>(FindControlById(static_cast<const ControllerSetup*>(setup), id));
}

namespace {
// Untraced: a pass over the program's own table of ids, the same for every file a setup is
// read from or written to, whose compares (some 800 a pass, several passes a load) tell a
// fuzzer nothing and were much of a setup file's read.
template <typename Index, typename Setup>
KOR_UNTRACED Index IndexById(Setup* setup) {
    // Starts with all pointers null, so ids without a control, and a null setup, give null. The
    // index points into the setup it was made from and is good only while that record stays in
    // place.
    Index index{};
    if (!setup) return index;
    for (int32_t i = 1; i < kTableSlots; ++i) {
        const int32_t id = setup->controlTable[i].controlId;
        // Later slots overwrite earlier ones, which gives the same last-wins answer as
        // FindControlById. The upper bound keeps the write inside byId; the lower one leaves ids 1
        // to 32 to the fixed controls below.
        if (id > kLearnedControls && id <= kMaxControlId) index.byId[id] = &setup->controlTable[i];
    }
    for (int32_t id = 1; id <= kLearnedControls; ++id) index.byId[id] = &setup->learned[id - 1];
    return index;
}
}  // namespace

KOR_UNTRACED ControlIdIndex IndexControlsById(ControllerSetup* setup) { return IndexById<ControlIdIndex>(setup); }
KOR_UNTRACED ConstControlIdIndex IndexControlsById(const ControllerSetup* setup) { return IndexById<ConstControlIdIndex>(setup); }

// Messages are compared by status and data1, so this puts what identifies a control there and
// leaves the value in data2. Anything outside 0x80 to 0xEF comes back unchanged, as do polyphonic
// pressure and control change.
ShortMessage NormalizeMidiMessage(int32_t status, int32_t data1, int32_t data2) {
    ShortMessage m{status, data1, data2};
    if (status < 0x80 || status > 0xEF) return m;
    switch (status & 0xF0) {
    case 0x80:
        // The channel is kept: 0x83, 60, 64 becomes 0x93, 60, 0, the same form as a note-on with
        // velocity 0.
        m.status = 0x90 | (status & 0x0F);
        m.data2 = 0;
        break;
    case 0x90:
        m.data2 = data2 == 0 ? 0 : 127;
        break;
    case 0xC0:
    case 0xD0:
        // The only data byte is the value, so it moves to data2. 0xC2 with program 5 becomes 0xC2,
        // 2, 5, and every program on that channel then finds the same control.
        m.data2 = data1;
        m.data1 = status & 0x0F;
        break;
    case 0xE0:
        m.data1 = 0;
        break;
    default:
        break;
    }
    return m;
}

// Expects a message already normalised. The status 0 test matters because unlearned entries carry
// status 0 and would otherwise match. Fixed controls are tried before the table, so they win when
// both have learned the same message.
const ControlEntry* FindControlByMessage(const ControllerSetup* setup, int32_t status, int32_t data1, int32_t data2) {
    if (!setup || status == 0) return nullptr;
    for (int32_t i = 0; i < 16; ++i)
        if (MessageMatches(setup->learned[i], status, data1, false)) return &setup->learned[i];
    // The faders accept a pitch bend by status alone, whereas the buttons above also compare
    // data1.
    for (int32_t i = 16; i < kLearnedControls; ++i)
        if (MessageMatches(setup->learned[i], status, data1, true)) return &setup->learned[i];
    for (const ControlEntry& c : setup->controlTable) {
        if (!MessageMatches(c, status, data1, true)) continue;
        const bool jog = c.controlId == kShuttleFwd || c.controlId == kShuttleRew;
        // A wheel entry for the other direction is passed over, not taken as a failure, so the
        // scan can still reach its counterpart. With both directions learned on one controller,
        // data2 alone tells them apart. Pitch bends skip this rule.
        if (jog && (status & 0xF0) != 0xE0 && !JogMatches(c, data2)) continue;
        return &c;
    }
    return nullptr;
}

int32_t MatchSysExPattern(const ControlEntry& message, ControlEntry* pattern) {
    // Rejects a message without SysEx bytes or longer than the matcher's pattern before any bytes
    // are read.
    if (!pattern || message.sysExLength <= 0 || message.sysExLength > midictl::kSysExPatternBytes) return -1;
    midictl::SysExPattern p{pattern->sysExLength, pattern->sysExValuePos, pattern->sysExFlags, {}};
    std::memcpy(p.sp_Bytes, pattern->sysExBytes, sizeof p.sp_Bytes);
    const int32_t value = midictl::MatchSysExPattern(message.sysExBytes, message.sysExLength, &p);
    // Written back whatever the result, so a position the matcher works out is kept for the next
    // call. The pattern must therefore be an entry the caller may change.
    pattern->sysExValuePos = p.sp_ValueOffset;
    return value;
}

// Builds from zero and takes over only the slot number and the switch messages' status and data1.
// For i = 4, button 5 gets 0x90, 5 and fader 5 gets 0xB0, 5. The table stays empty and unnamed
// until ApplyControlVocabulary runs.
ControllerSetup MakeDefaultSetup(const ControllerSetup& given) {
    ControllerSetup s = EmptySetup();
    for (int32_t i = 0; i < 16; ++i) {
        s.learned[i].midiStatus = 0x90;
        s.learned[i].midiData1 = i + 1;
        s.learned[16 + i].midiStatus = 0xB0;
        s.learned[16 + i].midiData1 = i + 1;
    }
    SetSetupName(&s, "Peavey PC 1600x");
    s.setupNumber = given.setupNumber;
    for (int32_t i = 0; i < kSwitchMessages; ++i) {
        s.switchMessages[i].midiStatus = given.switchMessages[i].midiStatus;
        s.switchMessages[i].midiData1 = given.switchMessages[i].midiData1;
    }
    return s;
}

void SetSetupName(ControllerSetup* setup, const char* name) {
    if (!setup) return;
    // Zeroing the whole field and copying at most 259 characters leaves a terminator even after a
    // cut. The name must not point into this same field, which is emptied before the copy; a null
    // name leaves it empty.
    std::memset(setup->setupName, 0, sizeof setup->setupName);
    if (name) std::strncpy(setup->setupName, name, sizeof setup->setupName - 1);
}

// --- the two instances ----------------------------------------------------------------------

namespace {

// Owns every setup record. What current points to is owned by live, and a replaced record moves on
// to retired, then to spares or to its end.
struct Instances {
    std::atomic<const ControllerSetup*> current{nullptr};
    // One count for all records: a single reader holds back the reuse of every retired record,
    // whichever one it reads.
    std::atomic<int32_t> readers{0};
    std::vector<std::unique_ptr<ControllerSetup>> retired;  // ui thread only
    std::unique_ptr<ControllerSetup> live;                  // owner of `current`
    // Retired records no reader holds, to take the next copies: two, as a load while a reader
    // holds the record in force takes one and the next load gives both back.
    std::unique_ptr<ControllerSetup> spares[2];
    ControllerSetup working = EmptySetup();
    Instances() {
        live = std::make_unique<ControllerSetup>(EmptySetup());
        // Set before anyone can read it, so current is never null and the readers need no test.
        current.store(live.get());
    }
};

Instances& I() {
    // Built on first use; the language makes that first call safe to race from several threads.
    static Instances i;
    return i;
}

}  // namespace

// The count and the pointer use the default sequentially consistent order, on which the check in
// SetCurrentSetup depends. The record stays valid for as long as this object lives, so pointers
// found in it must not outlive the reader.
SetupReader::SetupReader() {
    Instances& i = I();
    i.readers.fetch_add(1);             // before the load: the ui thread then sees the reader
    setup_ = i.current.load();
}

SetupReader::~SetupReader() {
    // Frees nothing, so the reading thread never pays for it; retired records wait for the next
    // SetCurrentSetup.
    I().readers.fetch_sub(1);
}

// Takes no reader count, so the reference should not be kept across SetCurrentSetup, which may
// reuse or free the record behind it.
const ControllerSetup& CurrentSetup() {
    return *I().current.load();
}

void SetCurrentSetup(const ControllerSetup& setup) {
    Instances& i = I();
    // A record no reader can reach any more takes the copy: a setup loaded after another
    // allocates nothing, nor one loaded while a reader holds the setup in force.
    std::unique_ptr<ControllerSetup> next = std::move(i.spares[1] ? i.spares[1] : i.spares[0]);
    // The copy is complete before the pointer is published, and it goes to a record other than the
    // one in force, so passing CurrentSetup() itself works.
    if (next) *next = setup;
    else next = std::make_unique<ControllerSetup>(setup);
    i.current.store(next.get());
    // The old record must move to retired before live is assigned; otherwise that assignment would
    // free it while a reader may still hold it.
    i.retired.push_back(std::move(i.live));
    i.live = std::move(next);
    // A reader that came after the store holds the new record; one from before is counted.
    if (i.readers.load() == 0) {
        // Without readers, two records take turns: the first call allocates one and keeps the old
        // one as a spare, the second fills that spare and keeps the other. With a reader present
        // this is skipped, and retired grows until a later call finds none.
        for (std::unique_ptr<ControllerSetup>& spare : i.spares)
            if (!spare && !i.retired.empty()) {
                spare = std::move(i.retired.back());
                i.retired.pop_back();
            }
        // Only records beyond the two spares are left to free here.
        i.retired.clear();
    }
}

// Changes made here do not reach the readers until the setup is handed to SetCurrentSetup.
ControllerSetup& WorkingSetup() {
    return I().working;
}

// Searches the working setup, not the one in force, so writing through the result edits what the
// dialog works on.
ControlEntry* FindControlById(int32_t id) {
    return FindControlById(&I().working, id);
}

}  // namespace panel
