#pragma once
// "Room Simulator" (template 2187): the room simulation's editor over the effect's parameters,
// each change heard from the next buffer. Two tabs: the reverb page (banks of the data folder's
// "fx-preset/RoomSim/" and its subfolders or the loaded projects, the impulse response, the hall
// envelope, damping, mix and pre-delay, whole ".rms" and parameter ".rsp" presets) and the
// advanced page (envelope time, latency, quality, the defaults for new rooms, surround batch).
// Cancel puts back every parameter and buffer of the opening as one change. Window tier, ui
// thread only.
#include <cstdint>
#include <string>

#include "platform/ui/Types.h"

class CAudioEffect;
struct DspHostService;

constexpr int32_t kRoomSimDialogId = 2187;
// Controls of the window and its pages.
constexpr int32_t kRsTabId = 3963, kRsPlayId = 3964;
constexpr int32_t kRsBankId = 4117, kRsWholeListId = 483, kRsWholeSaveId = 191, kRsWholeLoadId = 190,
                  kRsWholeDeleteId = 194, kRsFileId = 319, kRsFileLoadId = 334, kRsPreDelayId = 3970,
                  kRsPreDelayTextId = 3969, kRsLinId = 384, kRsLogId = 385, kRsParamListId = 484,
                  kRsParamSaveId = 193, kRsParamLoadId = 192, kRsParamDeleteId = 195, kRsEarlyEditId = 303,
                  kRsLateId = 837, kRsLateEditId = 251, kRsLengthId = 838, kRsLengthEditId = 304, kRsLowId = 839,
                  kRsLowEditId = 258, kRsHighId = 840, kRsHighEditId = 254, kRsDryId = 841, kRsDryEditId = 302,
                  kRsWetId = 842, kRsWetEditId = 248, kRsOutId = 843, kRsOutEditId = 249, kRsBypassId = 301,
                  kRsResetEnvelopeId = 237, kRsMeterAnchorId = 2417, kRsMeterResetId = 236;
// The FFT equaliser on the wet signal: its switch and the button that opens its curve editor.
constexpr int32_t kRsFftId = 305, kRsFftEqId = 3968;
constexpr int32_t kRsEnvTimeEditId = 3976, kRsLatencyId = 3975, kRsQualityNormalId = 3978,
                  kRsQualityHighResampleId = 3979, kRsQualityFullId = 375, kRsGetId = 270, kRsSetId = 271,
                  kRsSurroundId = 561;
// The impulse response's graph (its margins included: the graph itself starts 20 pixels right
// and 15 down), its zoom and scroll, and the impulse's own play button.
constexpr int32_t kRsGraphId = 114, kRsZoomAllId = 3965, kRsZoomOutId = 335, kRsZoomInId = 336, kRsZoomMaxId = 3966,
                  kRsScrollDownId = 1141, kRsScrollUpId = 1142, kRsScrollId = 3967, kRsImpulsePlayId = 329;

// A whole (.rms, withImpulse) or parameter (.rsp) preset written from the effect, with its
// companions: the FFT equaliser curve (path + "x") and the freehand envelope (path + "y");
// false when a file could not be written.
bool SaveRoomPreset(CAudioEffect* fx, const std::string& path, bool withImpulse);
// Reads one into the effect (values clamped to their ranges, the old "db"/"orig" keys below
// version 6031); a whole preset's "ImpulseResponseFile" goes to buffer 17; a missing "x" gives
// a flat curve, a missing or unusable "y" keeps the envelope. False when the file does not
// exist.
bool LoadRoomPreset(CAudioEffect* fx, const std::string& path, bool withImpulse);

// The running window's meters after one timer tick: the input, output and (wetDb may be null)
// reverberated levels they show (dB); false when `dialog` is not the running room simulator.
bool RoomSimShownLevels(HWND dialog, float* inDb, float* outDb, float* wetDb = nullptr);

// Chains the editor of the room simulation's engine into the DSP host entries.
void InstallRoomSimEditor(DspHostService& host);
