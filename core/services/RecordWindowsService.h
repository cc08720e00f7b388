#pragma once
// Service: Record windows. What starting and stopping a recording asks of the record windows: the
// keep question after the stop, the record display window, the modal record dialog, the next
// take name and the next punch pair.
// Provider: record windows
// thread: ui.
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;

struct RecordWindowsService {
    // "Recording finished": 1 keep the takes, 0 discard them. none: 1, the takes are kept.
    int32_t (*AskKeepRecording)(ProjektInfo* pi) = nullptr;
    // Shows the record display window for the project (syncWait 1: waiting for the sync start).
    // none: nothing.
    void (*ShowRecordDisplay)(ProjektInfo* pi, int32_t syncWait) = nullptr;
    // Closes the record display window. none: nothing.
    void (*CloseRecordDisplay)() = nullptr;
    // 1 while the record display window is open. none: 0.
    int32_t (*IsRecordDisplayOpen)() = nullptr;
    // Runs the modal record dialog for the project. none: nothing.
    void (*RunRecordDialog)(ProjektInfo* pi) = nullptr;
    // 1 while the record dialog is open. none: 0.
    int32_t (*IsRecordDialogOpen)() = nullptr;
    // The take name advances after kept takes (advance: a higher number). none: nothing, the
    // objects are named by their take number.
    void (*NextTakeName)(ProjektInfo* pi, int32_t advance) = nullptr;
    // After a punch pass: the next punch pair behind the position becomes the active one.
    // none: nothing, the pair stays.
    void (*ArmNextPunchPair)(ProjektInfo* pi, int32_t position) = nullptr;
    // 1 while the record dialog is busy (starting or stopping). none: 0.
    int32_t (*IsRecordDialogBusy)() = nullptr;
    // Presses the open record dialog's record button. none: nothing.
    void (*PressRecordDialogButton)() = nullptr;
    // Playback stopped: the open record dialog's record button is unchecked and its controls
    // follow the state. none: nothing.
    void (*ResetRecordDialogButton)() = nullptr;
    // The record capabilities dialog for a record device (its number and its index). none:
    // nothing.
    void (*RunRecordCapabilities)(int32_t device, int32_t index) = nullptr;
    // The record dialog's extended options for the project (null: none). none: nothing.
    void (*RunExtendedRecordOptions)(ProjektInfo* pi) = nullptr;
};
KOR_SERVICE(RecordWindowsService, recordwindows)

namespace svc::recordwindows {
int32_t AskKeepRecording(ProjektInfo* pi);
void ShowRecordDisplay(ProjektInfo* pi, int32_t syncWait);
void CloseRecordDisplay();
int32_t IsRecordDisplayOpen();
void RunRecordDialog(ProjektInfo* pi);
int32_t IsRecordDialogOpen();
void NextTakeName(ProjektInfo* pi, int32_t advance);
void ArmNextPunchPair(ProjektInfo* pi, int32_t position);
int32_t IsRecordDialogBusy();
void PressRecordDialogButton();
void ResetRecordDialogButton();
void RunRecordCapabilities(int32_t device, int32_t index);
void RunExtendedRecordOptions(ProjektInfo* pi);
}  // namespace svc::recordwindows
