#pragma once
// The record windows the recorder opens around a recording: the small record display while a
// VIP records without the record dialog, the "Recording finished" question, the extended
// record options and the record capabilities of an input device. The providers of
// svc::recordwindows (app/WiringWindow.cpp installs them).
// thread: ui.
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;

namespace recui {

// Dialog numbers.
constexpr int32_t kRecordDisplayId = 257;
constexpr int32_t kKeepRecordingId = 198;
constexpr int32_t kExtendedOptionsId = 705;
constexpr int32_t kRecordCapsId = 145;

// The record display (at most one): shown for pi, "Waiting for Sync" while syncWait.
void ShowRecordDisplay(ProjektInfo* pi, int32_t syncWait);
void CloseRecordDisplay();
int32_t IsRecordDisplayOpen();
HWND RecordDisplayWindow();
// The refresh of the record buffer handler and the timer: record, free and remaining time; the
// display stops the recording at the record length or when the space runs out.
void UpdateRecordDisplay();

// "Recording finished": 1 keep, 0 discard.
int32_t AskKeepRecording(ProjektInfo* pi);
// The take name in the record windows after a change (number > 0: advanced).
void ShowTakeName(HWND dialog, int32_t editId, ProjektInfo* pi, int32_t number);
// "Extended record options": IDOK or IDCANCEL.
int32_t RunExtendedRecordOptions();
// "Record Capabilities" of a record device list index (< 0: [Special] RecordDevice).
int32_t RunRecordCapsDialog(int32_t deviceIndex);

// The texts of the keep question (ids of dialog 198).
constexpr int32_t kKeepText = 288;
constexpr int32_t kKeepSamples = 205, kKeepMs = 206, kKeepSmpte = 207, kKeepBars = 689;

}  // namespace recui
