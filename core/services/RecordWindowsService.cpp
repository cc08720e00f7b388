/*
 * Lets recording code reach the record windows without depending on them: each call looks up its
 * own entry in g_table and forwards its arguments unchanged. Entries are tested one by one at
 * every call, so a partly filled table works. Where an entry is null, actions do nothing and the
 * open and busy queries answer 0, so callers see closed, idle windows.
 */
#include "core/services/RecordWindowsService.h"

KOR_SERVICE_STORAGE(RecordWindowsService, recordwindows)

namespace svc::recordwindows {

int32_t AskKeepRecording(ProjektInfo* pi) {
    if (g_table.AskKeepRecording) return g_table.AskKeepRecording(pi);
    // With nobody to ask, the answer must be 1, since 0 would tell the caller to discard the
    // takes.
    return 1;
}

void ShowRecordDisplay(ProjektInfo* pi, int32_t syncWait) {
    if (g_table.ShowRecordDisplay) g_table.ShowRecordDisplay(pi, syncWait);
}

void CloseRecordDisplay() {
    if (g_table.CloseRecordDisplay) g_table.CloseRecordDisplay();
}

int32_t IsRecordDisplayOpen() {
    if (g_table.IsRecordDisplayOpen) return g_table.IsRecordDisplayOpen();
    return 0;
}

void RunRecordDialog(ProjektInfo* pi) {
    if (g_table.RunRecordDialog) g_table.RunRecordDialog(pi);
}

int32_t IsRecordDialogOpen() {
    if (g_table.IsRecordDialogOpen) return g_table.IsRecordDialogOpen();
    return 0;
}

void NextTakeName(ProjektInfo* pi, int32_t advance) {
    if (g_table.NextTakeName) g_table.NextTakeName(pi, advance);
}

void ArmNextPunchPair(ProjektInfo* pi, int32_t position) {
    if (g_table.ArmNextPunchPair) g_table.ArmNextPunchPair(pi, position);
}

int32_t IsRecordDialogBusy() {
    if (g_table.IsRecordDialogBusy) return g_table.IsRecordDialogBusy();
    return 0;
}

void PressRecordDialogButton() {
    if (g_table.PressRecordDialogButton) g_table.PressRecordDialogButton();
}

void ResetRecordDialogButton() {
    if (g_table.ResetRecordDialogButton) g_table.ResetRecordDialogButton();
}

void RunRecordCapabilities(int32_t device, int32_t index) {
    if (g_table.RunRecordCapabilities) g_table.RunRecordCapabilities(device, index);
}

void RunExtendedRecordOptions(ProjektInfo* pi) {
    // A null pi is passed on as it is; it means the options are opened without a project.
    if (g_table.RunExtendedRecordOptions) g_table.RunExtendedRecordOptions(pi);
}

}  // namespace svc::recordwindows
