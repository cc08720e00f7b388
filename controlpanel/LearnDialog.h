#pragma once
// The learn dialog "MIDI Controller Setup ": the setup file, the surface's ports and the
// activate box; controls taught by example (the last short message shown, Learn, Forget; SysEx
// by five equal repetitions; the four setup-switch messages are learned like controls, and
// the edited setup can be stored into a slot A-D); OK makes the edited setup current, tells the host (1156, 1155)
// and keeps it in the profile; Cancel goes back to the setup file as it was.
//
// Threads: while the dialog is open the input thread hands it every message instead of
// matching controls, by posting (never waiting for the ui thread); the dialog works on
// WorkingSetup on the ui thread.
#include <cstdint>

#include "platform/ui/Types.h"

namespace panel {

// Control ids of the dialog.
enum : int32_t {
    kLdSetupList = 180,
    kLdInputList = 178,
    kLdOutputList = 179,
    kLdActivate = 4045,
    kLdControlList = 1182,
    kLdLearnedBytes = 1183,
    kLdLearn = 1186,
    kLdForget = 1187,
    kLdKind = 1151,
    kLdChannel = 1152,
    kLdData1Label = 1164,
    kLdData1 = 1153,
    kLdData2Label = 1165,
    kLdData2 = 1154,
    kLdHexStatus = 1155,
    kLdHexData1 = 1156,
    kLdHexData2 = 1157,
    kLdSlotList = 1190,   // A-D
    kLdStoreSlot = 1191,  // the edited setup into the chosen slot's profile section
};
// Commands of the dialog's menu (the panel window's File menu forwards the first two).
enum : UINT {
    kCmdOpenSetup = 32789,
    kCmdSaveSetupAs = 32790,
    kCmdSaveSetup = 32795,
    kCmdHelp = 57670,
};
constexpr int32_t kSysExRepeats = 5;

// thread: ui. Opens the dialog modally, or only brings an open one to the top.
void OpenLearnDialog();
// thread: ui. The open dialog's window, or null.
HWND LearnDialogWindow();
// thread: any. True while a dialog is open: the input path then hands it every message.
bool LearnDialogOpen();
// thread: input. A short message (not clock or active sensing) for the dialog's display.
void PostIncomingMessage(int32_t status, int32_t data1, int32_t data2);
// thread: input. A SysEx message of at most 32 bytes from its 0xF0, for learning.
void PostSysExMessage(const uint8_t* bytes, uint32_t length);

// The SysEx learning by repetition (ui thread): the selected control takes the pattern at the
// fifth message equal to the first but for one byte; true when it was learned.
bool LearnSysExMessage(const uint8_t* bytes, uint32_t length, int32_t selectedId);
void ResetSysExLearning();

}  // namespace panel
