/*
 * Turns the incoming messages of one MIDI input into a learned controller assignment.
 * StartControllerLearn clears the shared gLearn and runs the port for controller recording. Each
 * LearnController call then takes over the records gathered so far and feeds them to Take, which
 * counts matching messages in a row. gLearn lives between calls, so three matches in one call and
 * two in the next complete the five. StopControllerLearn ends the run and closes the port.
 */
#include "midi/MidiLearn.h"

#include <cstring>
#include <string>

#include "core/ResourceStrings.h"
#include "core/UserServices.h"

#include "midi/MidiInput.h"

namespace midictl {
namespace {

struct LearnState {
    uint32_t ls_Key = 0;  // the control change counted, or kLearnedSysEx
    int32_t ls_Count = 0;
    SysExPattern ls_Pattern{};
};
LearnState gLearn;

constexpr int32_t kLearnRepeats = 5;

const MidiSysExNode* FindSysEx(const MidiRecordList* list, uint32_t number) {
    for (const MidiSysExNode* n = list->rl_SysEx; n; n = n->sn_Next)
        if (n->sn_Number == number) return n;
    return nullptr;
}

void Take(uint32_t message, const MidiRecordList* list, bool split) {
    const uint8_t status = uint8_t(message);
    if ((status & 0xF0) == 0xB0) {
        // The key leaves out the value byte, so turning a knob keeps counting: 0x4007B0 and
        // 0x4107B0 both give 0x07B0. It stays below 0x10000 and so cannot collide with
        // kLearnedSysEx.
        const uint32_t key = message & 0xFFFF;
        if (gLearn.ls_Count > 0 && gLearn.ls_Key == key) {
            ++gLearn.ls_Count;
        } else {
            gLearn.ls_Key = key;
            gLearn.ls_Count = 1;
        }
        return;
    }
    // Notes and other messages leave the current run as it is; they do not break it.
    if (status != 0xF0) return;
    const MidiSysExNode* n = FindSysEx(list, message >> 8);
    if (!n || n->sn_Length < 1 || n->sn_Length > uint32_t(kSysExPatternBytes)) return;
    const int32_t length = int32_t(n->sn_Length);
    if (gLearn.ls_Count > 0 && gLearn.ls_Key == uint32_t(kLearnedSysEx) && gLearn.ls_Pattern.sp_Length == length) {
        // Matching works on a copy, so gLearn's pattern changes only when the message fits.
        SysExPattern trial = gLearn.ls_Pattern;
        if (MatchSysExPattern(n->sn_Data, length, &trial) >= 0) {
            gLearn.ls_Pattern = trial;
            ++gLearn.ls_Count;
            return;
        }
    }
    // A different length, a mismatch or a preceding control change starts a new run, with this
    // message as its first.
    gLearn.ls_Key = uint32_t(kLearnedSysEx);
    gLearn.ls_Count = 1;
    gLearn.ls_Pattern = SysExPattern{length, -1, split ? kPatternSplit : 0u, {}};
    std::memcpy(gLearn.ls_Pattern.sp_Bytes, n->sn_Data, size_t(length));
}

}  // namespace

int32_t StartControllerLearn(int32_t inputDevice) {
    gLearn = LearnState{};
    if (IO_OpenMidiIn(inputDevice, kInCtrlRecord) != 0) {
        IO_CloseAllMidiIn(kInUseRecord);
        // The text comes from the resource library: its "%s" is replaced here, never handed to printf.
        std::string text = LoadResString(19144, "Cannot open MIDI device:   %s");
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, MidiInDeviceName(inputDevice));
        ShowMessage(text.c_str(), kMbOk);
        return 0;
    }
    if (IO_StartMidiIn(inputDevice, 0, kInCtrlRecord) != 0) {
        IO_CloseAllMidiIn(kInUseRecord);
        IO_CloseMidiIn(inputDevice, kInCtrlRecord);
        return 0;
    }
    return 1;
}

int32_t StopControllerLearn(int32_t inputDevice) {
    if (IO_StopMidiIn(inputDevice, kInCtrlRecord) != 0) return 0;
    // Takes what arrived since the last LearnController call and hands its blocks back unread.
    if (MidiRecordList* l = IO_TakeMidiRecordList(1)) IO_FreeMidiRecordList(l);
    return IO_CloseMidiIn(inputDevice, kInCtrlRecord) == 0 ? 1 : 0;
}

int32_t LearnController(SysExPattern* patternOut, bool split) {
    MidiRecordList* list = IO_TakeMidiRecordList(1);
    if (list) {
        for (const MidiRecordBlock* b = list->rl_Blocks; b && gLearn.ls_Count < kLearnRepeats; b = b->rb_Next)
            for (int32_t i = 0; i < b->rb_Count && gLearn.ls_Count < kLearnRepeats; ++i)
                Take(b->rb_Events[i].re_Message, list, split);
        // The pattern bytes were copied into gLearn, so the nodes can go back now; events after
        // the fifth match go with them.
        IO_FreeMidiRecordList(list);
    }
    if (gLearn.ls_Count < kLearnRepeats) return -1;
    if (gLearn.ls_Key == uint32_t(kLearnedSysEx)) {
        if (patternOut) *patternOut = gLearn.ls_Pattern;
        return kLearnedSysEx;
    }
    return int32_t(gLearn.ls_Key);
}

}  // namespace midictl
